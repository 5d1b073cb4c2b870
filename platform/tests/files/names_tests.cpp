// Attributes and their persistence, folders, deleting, moving, copying and free space.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "files_test_util.h"
#include "wce/host.h"

using namespace files_test;

namespace {

// Formats a value as eight upper-case hexadecimal digits, the form in which the child process's
// line is compared; FILE_ATTRIBUTE_DIRECTORY (0x10) becomes "00000010". The buffer holds those
// eight digits and the terminator with room to spare.
std::string Hex(DWORD value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", unsigned(value));
    return text;
}

// Every attribute test runs over both stores: the host's extended attributes and the sidecar
// store used where the host file system has none.
class Attributes : public testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        // With the parameter false the variable stays unset and the default store is used, so only
        // the true case forces the sidecar.
        if (GetParam()) setenv("WCE_ATTRIBUTE_STORE", "sidecar", 1);
    }
    // Runs for both parameters; removing a variable that was never set is harmless, and later
    // tests in the same process must not inherit the sidecar setting.
    void TearDown() override { unsetenv("WCE_ATTRIBUTE_STORE"); }
};

// Sets attributes in this process, reads them back under other spellings of the name, then has a
// child process read them from the same root. The child shares no memory with this process, so its
// answer shows that the values reached the disk.
TEST_P(Attributes, PersistAndSurviveASecondProcess) {
    Put(u"\\File.txt", "f");
    MakeFolder(u"\\Folder");
    // A new file starts with ARCHIVE alone, while a folder, the root included, reports DIRECTORY
    // without ARCHIVE.
    EXPECT_EQ(GetFileAttributesW(u"\\file.txt"), FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(GetFileAttributesW(u"\\folder"), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributesW(u"\\"), FILE_ATTRIBUTE_DIRECTORY);

    // The five bits a file can keep: 0x1 + 0x2 + 0x4 + 0x20 + 0x100 = 0x127, so the child below
    // has to print "00000127".
    const DWORD all = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                      FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY;
    // DIRECTORY is not a settable bit. Passing it for a file does not make the call fail; the bit
    // is dropped and the file reads back as exactly the five others.
    ASSERT_TRUE(SetFileAttributesW(u"\\FILE.TXT", all | FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_EQ(GetFileAttributesW(u"\\File.txt"), all);
    // For a folder the filter works the other way round: TEMPORARY is dropped and DIRECTORY is
    // reported although it was not passed, so 0x102 goes in and 0x12 comes out.
    ASSERT_TRUE(SetFileAttributesW(u"\\Folder", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY));
    EXPECT_EQ(GetFileAttributesW(u"\\Folder"), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN);

    // Only the sidecar mode writes a store.
    EXPECT_EQ(std::filesystem::exists(Root() + "/.wce/attributes"), GetParam());

    Child file({"attributes", Root(), "\\file.TXT"});
    EXPECT_EQ(file.ReadLine(), Hex(all));
    Child folder({"attributes", Root(), "\\FOLDER"});
    EXPECT_EQ(folder.ReadLine(), Hex(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN));

    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(GetFileAttributesExW(u"\\file.txt", GetFileExInfoStandard, &data));
    EXPECT_EQ(data.dwFileAttributes, all);
    // Put wrote the single character "f", hence a size of one byte.
    EXPECT_EQ(data.nFileSizeLow, 1u);
    // GetFileExMaxInfoLevel only marks the end of the enumeration and is not a level that can be
    // queried, so it is refused like the null buffer below.
    EXPECT_FALSE(GetFileAttributesExW(u"\\file.txt", GetFileExMaxInfoLevel, &data));
    EXPECT_FALSE(GetFileAttributesExW(u"\\file.txt", GetFileExInfoStandard, nullptr));

    // NORMAL means "no attributes set" and has to be remembered as such. If the store treated it
    // like a file without a record, the file would read as ARCHIVE again, the state of a new file,
    // here or in the second process.
    ASSERT_TRUE(SetFileAttributesW(u"\\File.txt", FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetFileAttributesW(u"\\File.txt"), FILE_ATTRIBUTE_NORMAL);
    Child cleared({"attributes", Root(), "\\File.txt"});
    EXPECT_EQ(cleared.ReadLine(), Hex(FILE_ATTRIBUTE_NORMAL));
}

// Uses SYSTEM as a marker, because no new file gets it by itself: wherever it shows up it was
// carried over from the original file.
TEST_P(Attributes, FollowRenamesAndDoNotOutliveTheirFile) {
    MakeFolder(u"\\Old");
    Put(u"\\Old\\a.txt", "a");
    ASSERT_TRUE(SetFileAttributesW(u"\\Old\\a.txt", FILE_ATTRIBUTE_SYSTEM));
    // Only the folder is renamed, yet the file below it must keep its attributes. A store that
    // records paths therefore has to carry along the entries beneath a renamed folder too.
    ASSERT_TRUE(MoveFileW(u"\\Old", u"\\New"));
    EXPECT_EQ(GetFileAttributesW(u"\\New\\a.txt"), FILE_ATTRIBUTE_SYSTEM);
    ASSERT_TRUE(MoveFileW(u"\\New\\a.txt", u"\\b.txt"));
    EXPECT_EQ(GetFileAttributesW(u"\\b.txt"), FILE_ATTRIBUTE_SYSTEM);
    // Unlike the two moves, which leave SYSTEM (0x04) as it was, a copy also gains ARCHIVE, giving
    // 0x24.
    ASSERT_TRUE(CopyFileW(u"\\b.txt", u"\\c.txt", TRUE));
    EXPECT_EQ(GetFileAttributesW(u"\\c.txt"), FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);

    // Deleting must drop the stored attributes with the file. A leftover record would give the new
    // file of the same name SYSTEM instead of the ARCHIVE of a fresh file.
    ASSERT_TRUE(DeleteFileW(u"\\b.txt"));
    Put(u"\\b.txt", "new file, same name");
    EXPECT_EQ(GetFileAttributesW(u"\\b.txt"), FILE_ATTRIBUTE_ARCHIVE);
}

// Tries to write, delete and overwrite a read-only file, checks that its content survived all
// three, and then shows that clearing the attribute lifts the ban.
TEST_P(Attributes, ReadOnlyFilesRefuseWritesAndDeletion) {
    Put(u"\\ro.txt", "keep");
    ASSERT_TRUE(SetFileAttributesW(u"\\ro.txt", FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(Open(u"\\ro.txt", GENERIC_WRITE, 0), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(DeleteFileW(u"\\ro.txt"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    Put(u"\\other.txt", "other");
    // FALSE permits overwriting, so the refusal here comes from the target's READONLY attribute
    // and not from the target's existence.
    EXPECT_FALSE(CopyFileW(u"\\other.txt", u"\\ro.txt", FALSE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    // A refused open or copy must fail before it truncates anything; otherwise the call would
    // report an error and still lose the content.
    EXPECT_EQ(Get(u"\\ro.txt"), "keep");
    // READONLY restricts changes only, so opening for reading still works.
    HANDLE reader = Open(u"\\ro.txt", GENERIC_READ, FILE_SHARE_READ);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE);
    Close(reader);
    ASSERT_TRUE(SetFileAttributesW(u"\\ro.txt", FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_TRUE(DeleteFileW(u"\\ro.txt"));
}

// Runs each TEST_P above once per store. The lambda names the variants, giving for example
// Stores/Attributes.ReadOnlyFilesRefuseWritesAndDeletion/Sidecar.
INSTANTIATE_TEST_SUITE_P(Stores, Attributes, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Sidecar" : "Host"; });

// A plain TEST that does not use the fixture of the same name: it runs once, with the default
// store.
TEST(Attributes, BadInput) {
    // The error tells which part of the path is missing: ERROR_FILE_NOT_FOUND when only the last
    // component is absent, ERROR_PATH_NOT_FOUND when a folder on the way to it is.
    EXPECT_EQ(GetFileAttributesW(u"\\missing.txt"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(GetFileAttributesW(u"\\missing\\file.txt"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
    EXPECT_FALSE(SetFileAttributesW(u"\\missing.txt", 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    // The root exists and can be queried, but its attributes cannot be changed, so this is a
    // matter of access and not of a missing name.
    EXPECT_FALSE(SetFileAttributesW(u"\\", FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(SetFileAttributesW(nullptr, 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

// Walks through the ways creation and removal can fail, then empties the folder and removes it.
TEST(Folders, CreateAndRemove) {
    MakeFolder(u"\\Music");
    // Names are compared without regard to case, so \MUSIC is already taken by \Music. The root
    // counts as an existing folder as well.
    EXPECT_FALSE(CreateDirectoryW(u"\\MUSIC", nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    EXPECT_FALSE(CreateDirectoryW(u"\\", nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    EXPECT_FALSE(CreateDirectoryW(u"\\Missing\\Sub", nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
    Put(u"\\Music\\song.lrc", "s");
    // A file occupies its name just as a folder does, so the same error is returned although the
    // existing entry is of the other kind.
    EXPECT_FALSE(CreateDirectoryW(u"\\music\\SONG.LRC", nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));

    // Removal is not recursive: one file inside is enough to stop it. A file given as the target
    // gets its own error, ERROR_DIRECTORY, different from that for a missing name.
    EXPECT_FALSE(RemoveDirectoryW(u"\\music"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DIR_NOT_EMPTY));
    EXPECT_FALSE(RemoveDirectoryW(u"\\music\\song.lrc"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DIRECTORY));
    EXPECT_FALSE(RemoveDirectoryW(u"\\nothing"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(RemoveDirectoryW(u"\\"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    // Deleting the only file, under another spelling, is what makes the same RemoveDirectoryW call
    // succeed on the next line.
    ASSERT_TRUE(DeleteFileW(u"\\MUSIC\\Song.lrc"));
    EXPECT_TRUE(RemoveDirectoryW(u"\\music"));
    EXPECT_EQ(GetFileAttributesW(u"\\Music"), INVALID_FILE_ATTRIBUTES);
}

// DeleteFileW is for files only: an existing folder gives ERROR_ACCESS_DENIED, and missing names
// use the same file and path distinction as the attribute calls.
TEST(Delete, Failures) {
    MakeFolder(u"\\Folder");
    EXPECT_FALSE(DeleteFileW(u"\\folder"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(DeleteFileW(u"\\none.txt"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(DeleteFileW(u"\\none\\none.txt"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
}

// Moves a folder with content, then tries targets that must be refused, and last changes only the
// case of a name.
TEST(Move, FilesAndFolders) {
    MakeFolder(u"\\Src");
    MakeFolder(u"\\Src\\Deep");
    Put(u"\\Src\\Deep\\f.txt", "deep");
    Put(u"\\taken.txt", "taken");

    ASSERT_TRUE(MoveFileW(u"\\src", u"\\Dst"));
    EXPECT_EQ(Get(u"\\dst\\deep\\F.TXT"), "deep");
    EXPECT_EQ(GetFileAttributesW(u"\\Src"), INVALID_FILE_ATTRIBUTES);

    // MoveFileW does not replace an existing target, and the clash is found even though the case
    // differs. The content check afterwards shows that the target was left alone.
    EXPECT_FALSE(MoveFileW(u"\\Dst\\Deep\\f.txt", u"\\TAKEN.TXT"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(Get(u"\\taken.txt"), "taken");
    EXPECT_FALSE(MoveFileW(u"\\none.txt", u"\\x.txt"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(MoveFileW(u"\\taken.txt", u"\\none\\x.txt"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
    // The target lies inside the folder being moved, which only a case-insensitive comparison of
    // the two paths reveals. The move on the next line relies on the tree still being in place.
    EXPECT_FALSE(MoveFileW(u"\\Dst", u"\\dst\\deep\\inside"));
    EXPECT_TRUE(MoveFileW(u"\\Dst\\Deep\\f.txt", u"\\Dst\\f.txt"));

    // A change of case only renames the entry.
    ASSERT_TRUE(MoveFileW(u"\\taken.txt", u"\\Taken.TXT"));
    WIN32_FIND_DATAW data;
    // A search for an exact name returns the stored spelling, which the case-insensitive calls
    // cannot show. The FindNextFileW below proves that no second entry is left under the old
    // spelling.
    HANDLE find = FindFirstFileW(u"\\taken.txt", &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_EQ(std::u16string(data.cFileName), u"Taken.TXT");
    EXPECT_FALSE(FindNextFileW(find, &data));
    FindClose(find);
    // Source and target are the same entry here, so the move succeeds without change instead of
    // failing with ERROR_ALREADY_EXISTS.
    EXPECT_TRUE(MoveFileW(u"\\Taken.TXT", u"\\Taken.TXT"));
    EXPECT_EQ(Get(u"\\taken.txt"), "taken");
}

// The host's rename cannot cross file systems, so moving a file to a mount on another device has
// to transfer its content, while a folder is refused.
TEST(Move, AcrossHostFileSystems) {
    struct stat here, shm;
    // Comparing device numbers tells whether the root and /dev/shm really are separate file
    // systems. If they share one, a plain rename would do and the test would prove nothing.
    if (stat(Root().c_str(), &here) != 0 || stat("/dev/shm", &shm) != 0 ||
        here.st_dev == shm.st_dev) {
        GTEST_SKIP() << "needs /dev/shm on another file system";
    }
    // mkdtemp overwrites the six X characters in place, so this has to be a writable array and not
    // a pointer to a literal.
    char folder[] = "/dev/shm/wce-mount-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    ASSERT_TRUE(WceMountFolder(u"\\Ram", folder, FALSE));
    Put(u"\\a.txt", "moving");
    ASSERT_TRUE(SetFileAttributesW(u"\\a.txt", FILE_ATTRIBUTE_HIDDEN));
    EXPECT_TRUE(MoveFileW(u"\\a.txt", u"\\Ram\\a.txt"));
    EXPECT_EQ(Get(u"\\ram\\a.txt"), "moving");
    // The file arrives with ARCHIVE added to HIDDEN (0x02 becomes 0x22), as after a copy; a move
    // within one file system adds nothing.
    EXPECT_EQ(GetFileAttributesW(u"\\Ram\\a.txt"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(GetFileAttributesW(u"\\a.txt"), INVALID_FILE_ATTRIBUTES);
    MakeFolder(u"\\Tree");
    EXPECT_FALSE(MoveFileW(u"\\Tree", u"\\Ram\\Tree"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SAME_DEVICE));
    std::filesystem::remove_all(folder);
}

TEST(Copy, ContentTimesAndFailures) {
    Put(u"\\src.txt", "copied content");
    HANDLE h = Open(u"\\src.txt", GENERIC_WRITE, 0);
    // A fixed time in the past: a copy stamped with the moment of copying would not match it.
    const FILETIME written = {0x12345600, 0x01C75F00};
    ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &written));
    Close(h);

    ASSERT_TRUE(CopyFileW(u"\\SRC.TXT", u"\\Dst.txt", TRUE));
    EXPECT_EQ(Get(u"\\dst.txt"), "copied content");
    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(GetFileAttributesExW(u"\\dst.txt", GetFileExInfoStandard, &data));
    EXPECT_EQ(data.ftLastWriteTime.dwLowDateTime, written.dwLowDateTime);
    EXPECT_EQ(data.ftLastWriteTime.dwHighDateTime, written.dwHighDateTime);

    Put(u"\\dst.txt", "older");
    // TRUE means "fail if the target exists", so the older content has to stay; the same call with
    // FALSE replaces it.
    EXPECT_FALSE(CopyFileW(u"\\src.txt", u"\\dst.txt", TRUE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_EXISTS));
    EXPECT_EQ(Get(u"\\dst.txt"), "older");
    EXPECT_TRUE(CopyFileW(u"\\src.txt", u"\\dst.txt", FALSE));
    EXPECT_EQ(Get(u"\\dst.txt"), "copied content");

    // The two names differ only in case. The clash has to be noticed before the target is opened
    // for writing, since truncating the target would empty the source.
    EXPECT_FALSE(CopyFileW(u"\\src.txt", u"\\Src.txt", FALSE)); // onto itself
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(Get(u"\\src.txt"), "copied content");
    MakeFolder(u"\\Folder");
    // Folders are refused on either side of a copy, with the same error for source and target.
    EXPECT_FALSE(CopyFileW(u"\\Folder", u"\\folder2", FALSE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(CopyFileW(u"\\src.txt", u"\\Folder", FALSE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(CopyFileW(u"\\none.txt", u"\\x.txt", FALSE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(CopyFileW(u"\\src.txt", u"\\none\\x.txt", FALSE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
}

TEST(DiskSpace, OfTheHostFolder) {
    ULARGE_INTEGER available, total, free;
    ASSERT_TRUE(GetDiskFreeSpaceExW(u"\\", &available, &total, &free));
    EXPECT_GT(total.QuadPart, 0u);
    // Free space cannot exceed the total, and the space available to the caller can be less than
    // what is free, for instance under a quota or with reserved blocks. Only this order is
    // checked, as the figures depend on the host.
    EXPECT_LE(free.QuadPart, total.QuadPart);
    EXPECT_LE(available.QuadPart, free.QuadPart);
    // A null path is accepted, and any result the caller does not want may be null.
    EXPECT_TRUE(GetDiskFreeSpaceExW(nullptr, nullptr, &total, nullptr));
    EXPECT_FALSE(GetDiskFreeSpaceExW(u"\\missing", &available, &total, &free));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

} // namespace
