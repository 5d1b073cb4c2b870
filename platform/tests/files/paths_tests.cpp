// Device paths: case-insensitive look-up, normalisation, limits, invalid names, the private
// folder and mounts.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/utf.h"
#include "files/paths.h"
#include "files_test_util.h"
#include "wce/host.h"

using namespace files_test;

namespace {

// Maps a device path that is expected to be valid. EXPECT is used because ASSERT returns without a
// value and so cannot stand in a function that returns one; after a failure the caller's
// comparison still runs on whatever is in the string.
std::string HostOf(const char16_t* device) {
    std::string host;
    DWORD error = 0;
    EXPECT_TRUE(wce::MapDevicePath(device, &host, &error)) << "error " << error;
    return host;
}

// The counterpart of HostOf for paths that must be refused; it yields the error code. If the
// mapping succeeds by mistake, the test already fails here.
DWORD MapError(const char16_t* device) {
    std::string host;
    DWORD error = 0;
    EXPECT_FALSE(wce::MapDevicePath(device, &host, &error));
    return error;
}

// Creates names with German and Greek letters, then asks for them in the opposite case. Folding
// only ASCII letters would miss them, and each folder on the way has to be matched, not just the
// last name.
TEST(DevicePaths, EveryComponentIsFoundCaseInsensitivelyAndKeepsItsStoredCase) {
    MakeFolder(u"\\Music");
    MakeFolder(u"\\Music\\Ärger Überall");
    MakeFolder(u"\\Music\\Ärger Überall\\Ελληνικά");
    Put(u"\\Music\\Ärger Überall\\Ελληνικά\\Song.LRC", "[00:01.00]hello");

    const char16_t* asked = u"\\MUSIC\\ärger überall\\ΕΛΛΗΝΙΚΆ\\song.lrc";
    // The result is the host path in UTF-8 with the spelling found on disk, not the one that was
    // asked for; a case-sensitive host could not open it otherwise.
    EXPECT_EQ(HostOf(asked), Root() + "/Music/Ärger Überall/Ελληνικά/Song.LRC");
    EXPECT_EQ(Get(asked), "[00:01.00]hello");
    EXPECT_EQ(GetFileAttributesW(asked), FILE_ATTRIBUTE_ARCHIVE);

    WIN32_FIND_DATAW data;
    // Wildcard patterns follow the same case folding as plain names.
    HANDLE find = FindFirstFileW(u"\\music\\ÄRGER*", &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_EQ(std::u16string(data.cFileName), u"Ärger Überall");
    ASSERT_TRUE(FindClose(find));
    // Here the last component is matched by the search itself and the folders before it by the
    // path look-up, so both have to ignore case.
    find = FindFirstFileW(u"\\MUSIC\\ÄRGER ÜBERALL\\ελληνικά\\SONG.lrc", &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_EQ(std::u16string(data.cFileName), u"Song.LRC");
    ASSERT_TRUE(FindClose(find));

    // A new name keeps the case it was given, below a folder found in its stored case.
    Put(u"\\music\\NewFile.Txt", "x");
    EXPECT_TRUE(std::filesystem::exists(Root() + "/Music/NewFile.Txt"));
}

TEST(DevicePaths, NormalisesSeparatorsDotsAndRelativePaths) {
    MakeFolder(u"\\A");
    // Each expected value is the part after the root. ".." is resolved on the text:
    // \A\.\B\..\c.txt gives /A/c.txt although B is not created. Going above the root stays at the
    // root, a path without a leading separator starts there, and a missing last name still maps,
    // keeping the case given, while "a" becomes the stored "A".
    const struct {
        const char16_t* device;
        const char* host;
    } cases[] = {
        {u"\\", ""},
        {u"\\A\\.\\B\\..\\c.txt", "/A/c.txt"},
        {u"a/c.txt", "/A/c.txt"},
        {u"\\..\\..\\a\\\\c.txt", "/A/c.txt"},
        {u"/A/", "/A"},
        {u"\\A\\..", ""},
    };
    for (const auto& c : cases) {
        // The device path is converted to UTF-8 only to label a failure.
        EXPECT_EQ(HostOf(c.device), Root() + c.host) << wce::ToUtf8(c.device);
    }
}

// MAX_PATH is 260 and counts the terminator, so 259 characters are the longest usable path. The
// test builds exactly that and then adds one character.
TEST(DevicePaths, A259CharacterPathWorksAnd260FailsCleanly) {
    // "\" + 25 folders of "ddddddddd\" (10 characters each) = 251, then an 8-character name.
    std::u16string path = u"\\";
    // Each folder is created before the separator for the next one is added, because
    // CreateDirectoryW makes only the last component and needs its parent to exist.
    for (int i = 0; i < 25; ++i) {
        path += u"ddddddddd";
        ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr)) << i;
        path += u"\\";
    }
    std::u16string longest = path + u"file.txt";
    ASSERT_EQ(longest.size(), 259u);
    Put(longest.c_str(), "deep");
    EXPECT_EQ(Get(longest.c_str()), "deep");

    // The one extra character gives 251 + 9 = 260. The open, attribute, search and mapping calls
    // must all report the length, not a missing file.
    std::u16string tooLong = path + u"file.txt2";
    ASSERT_EQ(tooLong.size(), 260u);
    EXPECT_EQ(CreateFileW(tooLong.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILENAME_EXCED_RANGE));
    EXPECT_EQ(GetFileAttributesW(tooLong.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILENAME_EXCED_RANGE));
    WIN32_FIND_DATAW data;
    EXPECT_EQ(FindFirstFileW(tooLong.c_str(), &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILENAME_EXCED_RANGE));
    EXPECT_EQ(MapError(tooLong.c_str()), DWORD(ERROR_FILENAME_EXCED_RANGE));

    // A buffer of exactly MAX_PATH characters without a terminator is never read past.
    std::array<char16_t, MAX_PATH> unterminated;
    // The array has no room left for a terminator, so the length scan has to stop at its limit by
    // itself.
    unterminated.fill(u'a');
    EXPECT_EQ(MapError(unterminated.data()), DWORD(ERROR_FILENAME_EXCED_RANGE));
}

TEST(DevicePaths, BadInputFailsWithThePlatformsError) {
    // Besides null and the empty path, the entries cover reserved characters, a wildcard inside a
    // folder name, and control characters. The literal with \x01 is split in two because a
    // hexadecimal escape takes in all hex digits that follow: "\x01b" would be the single
    // character 0x1B.
    const struct {
        const char16_t* device;
        DWORD error;
    } cases[] = {
        {nullptr, ERROR_INVALID_PARAMETER},
        {u"", ERROR_PATH_NOT_FOUND},
        {u"\\a<b", ERROR_INVALID_NAME},
        {u"\\a>b", ERROR_INVALID_NAME},
        {u"\\c:\\x", ERROR_INVALID_NAME},
        {u"\\a\"b", ERROR_INVALID_NAME},
        {u"\\a|b", ERROR_INVALID_NAME},
        {u"\\a?b", ERROR_INVALID_NAME},
        {u"\\*\\b", ERROR_INVALID_NAME},
        {u"\\a\x01"
         u"b",
         ERROR_INVALID_NAME},
        {u"\\a\tb", ERROR_INVALID_NAME},
    };
    for (const auto& c : cases) {
        // The first entry is null and cannot be converted, so it gets a label of its own.
        std::string label = c.device ? wce::ToUtf8(c.device) : "null";
        EXPECT_EQ(MapError(c.device), c.error) << label;
        // Each bad path goes through the public calls as well as the mapping, so that none of them
        // can skip the check. For the open the error code is compared too; the others only have to
        // fail.
        EXPECT_EQ(Open(c.device, GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE) << label;
        EXPECT_EQ(GetLastError(), c.error) << label;
        EXPECT_EQ(GetFileAttributesW(c.device), INVALID_FILE_ATTRIBUTES) << label;
        EXPECT_FALSE(CreateDirectoryW(c.device, nullptr)) << label;
        EXPECT_FALSE(DeleteFileW(c.device)) << label;
        EXPECT_FALSE(MoveFileW(c.device, u"\\x")) << label;
        EXPECT_FALSE(CopyFileW(u"\\x", c.device, FALSE)) << label;
        EXPECT_EQ(_wfopen(c.device, u"w"), nullptr) << label;
    }
    std::string host;
    // Without a string to fill, the mapping has to fail even for a good path, and it must cope
    // with having no place to store the error.
    EXPECT_FALSE(wce::MapDevicePath(u"\\a", nullptr, nullptr));
}

// Puts a file into the private folder from the host side and then tries to list, query, delete and
// write there through device paths.
TEST(DevicePaths, ThePrivateFolderIsOutOfReach) {
    std::string folder = wce::PrivateFolder();
    EXPECT_EQ(folder, Root() + "/.wce");
    // Written with the host's own fopen, because the device calls are expected to refuse this
    // location.
    FILE* hive = std::fopen((folder + "/registry.reg").c_str(), "w");
    ASSERT_NE(hive, nullptr);
    std::fclose(hive);
    Put(u"\\visible.txt", "v");

    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(u"\\*", &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    // The first result is already the visible file and the next call finds nothing more, so the
    // root listing contains neither the private folder nor "." and ".." entries.
    EXPECT_EQ(std::u16string(data.cFileName), u"visible.txt");
    EXPECT_FALSE(FindNextFileW(find, &data));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_FILES));
    FindClose(find);
    // Asking for the folder by its exact name must not reveal it either.
    EXPECT_EQ(FindFirstFileW(u"\\.wce", &data), INVALID_HANDLE_VALUE);

    // The check has to ignore case like any other look-up; comparing only with ".wce" would let
    // ".WCE" through on its way to the same folder.
    EXPECT_EQ(MapError(u"\\.WCE\\registry.reg"), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_EQ(GetFileAttributesW(u"\\.wce"), INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(DeleteFileW(u"\\.wce\\registry.reg"));
    EXPECT_FALSE(MoveFileW(u"\\visible.txt", u"\\.wce\\stolen.txt"));
    EXPECT_TRUE(std::filesystem::exists(folder + "/registry.reg"));

    std::u16string device;
    // The reverse mapping refuses as well, so a host path inside the folder cannot be turned into
    // a device path.
    EXPECT_FALSE(wce::DevicePathFromHost(folder + "/registry.reg", &device));
}

TEST(DevicePaths, HostPathsMapBackToDevicePaths) {
    std::u16string device;
    // This direction works on the path text and keeps its case; the test does not create the file
    // it names.
    ASSERT_TRUE(wce::DevicePathFromHost(Root() + "/Music/Song.lrc", &device));
    EXPECT_EQ(device, u"\\Music\\Song.lrc");
    ASSERT_TRUE(wce::DevicePathFromHost(Root(), &device));
    EXPECT_EQ(device, u"\\");
    EXPECT_FALSE(wce::DevicePathFromHost("/elsewhere/file", &device));
    // The root's text is a prefix of this path too, but not up to a separator. Comparing
    // characters alone would accept "-sibling/file" as being inside the root.
    EXPECT_FALSE(wce::DevicePathFromHost(Root() + "-sibling/file", &device));
}

// Prepares a host folder with one file and one empty subfolder to serve as the source of a mount.
// It lies next to the device root, not below it, so device paths reach it only through a mount.
class Mounts : public testing::Test {
protected:
    void SetUp() override {
        rom_ = Root() + "-rom";
        std::filesystem::create_directories(rom_ + "/Fonts");
        // Created through the host, so the file is there before any mount exists and whatever the
        // mount later allows.
        FILE* f = std::fopen((rom_ + "/Module.dll").c_str(), "w");
        std::fputs("module", f);
        std::fclose(f);
    }
    void TearDown() override { std::filesystem::remove_all(rom_); }
    std::string rom_;
};

// Checks that reading, listing and copying out of the mount work, then goes through the calls that
// would change it, each of which must fail with ERROR_ACCESS_DENIED.
TEST_F(Mounts, AReadOnlyMountIsReadableAndRefusesEveryWrite) {
    ASSERT_TRUE(WceMountFolder(u"\\Windows", rom_.c_str(), TRUE));
    EXPECT_EQ(Get(u"\\WINDOWS\\module.DLL"), "module");
    EXPECT_EQ(GetFileAttributesW(u"\\windows"), FILE_ATTRIBUTE_DIRECTORY);
    // The mount adds READONLY to the file's usual ARCHIVE (0x20 becomes 0x21), but the mount point
    // itself shows plain DIRECTORY, both here and in the listing below.
    EXPECT_EQ(GetFileAttributesW(u"\\windows\\module.dll"),
              FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY);

    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(u"\\*", &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    // The mount point appears in its parent's listing, with the spelling passed to WceMountFolder.
    EXPECT_EQ(std::u16string(data.cFileName), u"Windows");
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
    FindClose(find);

    Put(u"\\outside.txt", "o");
    // The call under test is evaluated as the argument, before the body runs, so GetLastError
    // still holds that call's error provided nothing is inserted in between.
    auto denied = [](bool failed, const char* what) {
        EXPECT_TRUE(failed) << what;
        EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED)) << what;
    };
    denied(Open(u"\\Windows\\Module.dll", GENERIC_WRITE, 0) == INVALID_HANDLE_VALUE, "write open");
    denied(Open(u"\\Windows\\new.txt", GENERIC_WRITE, 0, CREATE_NEW) == INVALID_HANDLE_VALUE,
           "create");
    // Asks only for read access, so the refusal has to come from the disposition: truncating
    // changes the file whatever access was requested.
    denied(Open(u"\\Windows\\Module.dll", GENERIC_READ, 0, TRUNCATE_EXISTING) ==
               INVALID_HANDLE_VALUE,
           "truncate");
    denied(!DeleteFileW(u"\\Windows\\Module.dll"), "delete");
    denied(!CreateDirectoryW(u"\\Windows\\Sub", nullptr), "mkdir");
    // Fonts is empty, so ERROR_DIR_NOT_EMPTY cannot be the reason for the refusal.
    denied(!RemoveDirectoryW(u"\\Windows\\Fonts"), "rmdir");
    denied(!SetFileAttributesW(u"\\Windows\\Module.dll", 0), "attributes");
    // Moving out would remove the file from the mount, so it counts as a write; copying out,
    // further down, is allowed.
    denied(!MoveFileW(u"\\Windows\\Module.dll", u"\\moved.dll"), "move out");
    denied(!MoveFileW(u"\\outside.txt", u"\\Windows\\outside.txt"), "move in");
    denied(!CopyFileW(u"\\outside.txt", u"\\Windows\\copy.txt", FALSE), "copy in");
    denied(!RemoveDirectoryW(u"\\Windows"), "remove the mount point");
    // The C runtime function reports through errno instead of GetLastError, so the refusal has to
    // arrive there as EACCES.
    EXPECT_EQ(_wfopen(u"\\Windows\\Module.dll", u"a"), nullptr);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(Get(u"\\Windows\\Module.dll"), "module");

    ASSERT_TRUE(CopyFileW(u"\\Windows\\Module.dll", u"\\copy.dll", TRUE)); // reading is fine

    std::u16string device;
    // The reverse mapping knows the mounts too: a host path outside the root gets the device path
    // of the mount that contains it.
    ASSERT_TRUE(wce::DevicePathFromHost(rom_ + "/Module.dll", &device));
    EXPECT_EQ(device, u"\\Windows\\Module.dll");

    // Unmounting finds the mount regardless of case and cuts off access at once. The second
    // attempt has nothing left to remove and says so.
    ASSERT_TRUE(WceUnmountFolder(u"\\WINDOWS"));
    EXPECT_EQ(GetFileAttributesW(u"\\Windows\\Module.dll"), INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(WceUnmountFolder(u"\\Windows"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

TEST_F(Mounts, AWritableMountWritesIntoTheHostFolder) {
    // The mount point lies two levels deep and the test does not create \Storage Card first, so a
    // missing parent does not prevent mounting.
    ASSERT_TRUE(WceMountFolder(u"\\Storage Card\\Rom", rom_.c_str(), FALSE));
    Put(u"\\storage card\\rom\\fonts\\new.txt", "n");
    EXPECT_TRUE(std::filesystem::exists(rom_ + "/Fonts/new.txt"));
    EXPECT_TRUE(SetFileAttributesW(u"\\Storage Card\\Rom\\Fonts\\new.txt", FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(GetFileAttributesW(u"\\Storage Card\\Rom\\Fonts\\new.txt"), FILE_ATTRIBUTE_HIDDEN);
}

TEST_F(Mounts, BadMountsAreRefused) {
    // The first three calls fail on the device side: null, the root itself and the private folder.
    // The next three fail on the host side: null, a file in place of a folder and a missing
    // folder. The last mount has a character that is not allowed in names.
    EXPECT_FALSE(WceMountFolder(nullptr, rom_.c_str(), TRUE));
    EXPECT_FALSE(WceMountFolder(u"\\", rom_.c_str(), TRUE));
    EXPECT_FALSE(WceMountFolder(u"\\.wce", rom_.c_str(), TRUE));
    EXPECT_FALSE(WceMountFolder(u"\\Windows", nullptr, TRUE));
    EXPECT_FALSE(WceMountFolder(u"\\Windows", (rom_ + "/Module.dll").c_str(), TRUE));
    EXPECT_FALSE(WceMountFolder(u"\\Windows", (rom_ + "/missing").c_str(), TRUE));
    EXPECT_FALSE(WceMountFolder(u"\\a:b", rom_.c_str(), TRUE));
    EXPECT_FALSE(WceUnmountFolder(nullptr));
}

TEST_F(Mounts, ANewDeviceRootDropsTheMountsAndAResetKeepsThem) {
    ASSERT_TRUE(WceMountFolder(u"\\Windows", rom_.c_str(), TRUE));
    // A reset leaves the mount table alone, so the file is still readable through the same path;
    // choosing another root below clears it.
    WceResetDevice();
    EXPECT_EQ(Get(u"\\Windows\\Module.dll"), "module");
    std::string old = Root();
    std::string other = old + "-other";
    WceSetDeviceRoot(other.c_str());
    EXPECT_EQ(GetFileAttributesW(u"\\Windows"), INVALID_FILE_ATTRIBUTES);
    // Goes back to the first root before the temporary one is deleted, so that the device is not
    // left pointing at a removed folder.
    WceSetDeviceRoot(old.c_str());
    std::filesystem::remove_all(other);
}

} // namespace
