// Folder searches and their patterns.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "core/utf.h"
#include "files/paths.h"
#include "files_test_util.h"

using namespace files_test;

namespace {

// Collects a complete search into a set, which leaves order and repeated names unchecked. A
// pattern that matches nothing gives an empty set, and a failure other than ERROR_FILE_NOT_FOUND
// fails the test. The first record comes with the search handle itself, so it is stored before
// FindNextFileW is called.
std::set<std::string> Found(const char16_t* pattern) {
    std::set<std::string> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(pattern, &data);
    if (find == INVALID_HANDLE_VALUE) {
        EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND)) << wce::ToUtf8(pattern);
        return names;
    }
    do {
        names.insert(wce::ToUtf8(data.cFileName));
    } while (FindNextFileW(find, &data));
    // The loop also ends on a real error, so the code is checked to prove that the search simply
    // ran out of names.
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(FindClose(find));
    return names;
}

TEST(MatchesPattern, WildcardsAndTheDotRule) {
    // A pattern must cover the whole name, ignoring case, also for letters such as ä. A final ".*"
    // accepts a name without a dot, so "*.*" matches README and "a.*" matches "A", but not "ab". A
    // question mark takes exactly one character. In "*x*y" against "axbxcy" the first star takes
    // "a" and the second "bxc"; "axbxc" fails because nothing supplies the final y.
    const struct {
        const char16_t* pattern;
        const char16_t* name;
        bool matches;
    } cases[] = {
        {u"*", u"anything", true},
        {u"*.*", u"README", true},
        {u"*.*", u"a.b.c", true},
        {u"*.lrc", u"Song.LRC", true},
        {u"*.lrc", u"song.lrc.bak", false},
        {u"a.*", u"A", true},
        {u"a.*", u"ab", false},
        {u"?", u"", false},
        {u"?", u"x", true},
        {u"??", u"x", false},
        {u"a?c", u"ABC", true},
        {u"*b*", u"abc", true},
        {u"*b*", u"acd", false},
        {u"**x", u"yx", true},
        {u"ä*", u"Ärger", true},
        {u"song", u"SONG", true},
        {u"song", u"songs", false},
        {u"*.t?t", u"a.txt", true},
        {u"*x*y", u"axbxcy", true},
        {u"*x*y", u"axbxc", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wce::MatchesPattern(c.pattern, c.name), c.matches)
            << wce::ToUtf8(c.pattern) << " ~ " << wce::ToUtf8(c.name);
    }
}

class FindFiles : public testing::Test {
protected:
    // The names mix letter case, extensions, several dots, no dot and non-ASCII text, so that the
    // patterns tell them apart. Song.LRC holds five bytes and the other files none, which the size
    // checks rely on.
    void SetUp() override {
        MakeFolder(u"\\Lyrics");
        Put(u"\\Lyrics\\Song.LRC", "12345");
        Put(u"\\Lyrics\\song2.lrc", "");
        Put(u"\\Lyrics\\README", "");
        Put(u"\\Lyrics\\a.b.c", "");
        Put(u"\\Lyrics\\晚风.lrc", "");
        MakeFolder(u"\\Lyrics\\Old");
    }
};

TEST_F(FindFiles, PatternsAsATable) {
    using Names = std::set<std::string>;
    const Names all = {"Song.LRC", "song2.lrc", "README", "a.b.c", "晚风.lrc", "Old"};
    // Results carry the stored spelling whatever case the pattern uses. "song?.lrc" skips
    // Song.LRC, since the question mark needs a character before the dot. A pattern without
    // wildcards finds just the entry of that name, here also a folder, and a bare "*" searches the
    // root. Slashes and the "." and ".." parts are resolved before the folder is searched.
    const struct {
        const char16_t* pattern;
        Names names;
    } cases[] = {
        {u"\\Lyrics\\*", all},
        {u"\\lyrics\\*.*", all},
        {u"\\LYRICS\\*.LRC", {"Song.LRC", "song2.lrc", "晚风.lrc"}},
        {u"\\Lyrics\\song?.lrc", {"song2.lrc"}},
        {u"\\Lyrics\\S*", {"Song.LRC", "song2.lrc"}},
        {u"\\Lyrics\\readme.*", {"README"}},
        {u"\\Lyrics\\*.c", {"a.b.c"}},
        {u"\\Lyrics\\old", {"Old"}},
        {u"/Lyrics/./../Lyrics/晚*", {"晚风.lrc"}},
        {u"\\Lyrics\\nothing*", {}},
        {u"\\Lyrics\\song.lrc.bak", {}},
        {u"\\*", {"Lyrics"}},
        {u"*", {"Lyrics"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Found(c.pattern), c.names) << wce::ToUtf8(c.pattern);
}

TEST_F(FindFiles, EntriesCarryAttributesSizesAndTheOrderIsStable) {
    // This call replaces the attributes instead of adding to them: the equality check below
    // expects HIDDEN without the ARCHIVE bit that a new file gets.
    ASSERT_TRUE(SetFileAttributesW(u"\\Lyrics\\README", FILE_ATTRIBUTE_HIDDEN));
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(u"\\Lyrics\\*", &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    std::vector<std::u16string> order;
    do {
        std::u16string name = data.cFileName;
        order.push_back(name);
        if (name == u"Old") {
            EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
            EXPECT_EQ(data.nFileSizeLow, 0u);
        } else if (name == u"Song.LRC") {
            EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_ARCHIVE);
            EXPECT_EQ(data.nFileSizeLow, 5u);
            EXPECT_NE(data.ftLastWriteTime.dwHighDateTime, 0u);
        } else if (name == u"README") {
            EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_HIDDEN);
        }
    } while (FindNextFileW(find, &data));
    EXPECT_FALSE(FindNextFileW(find, &data)); // stays at the end
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_FILES));
    ASSERT_TRUE(FindClose(find));
    // Byte order would put the capitals of Old, README and Song.LRC before a.b.c. With case folded
    // the first letters run a, o, r, s. Song.LRC precedes song2.lrc because, after the shared
    // "song", the dot sorts below the digit 2.
    std::vector<std::u16string> expected = {u"a.b.c",    u"Old",       u"README",
                                            u"Song.LRC", u"song2.lrc", u"晚风.lrc"};
    EXPECT_EQ(order, expected); // by folded name
}

TEST_F(FindFiles, FailuresAndBadHandles) {
    WIN32_FIND_DATAW data;
    // A missing folder and a file used as a folder both count as a bad path. A pattern that ends
    // in a backslash has no name to look for and fails as well, with ERROR_FILE_NOT_FOUND for the
    // root.
    EXPECT_EQ(FindFirstFileW(u"\\Missing\\*", &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(FindFirstFileW(u"\\Lyrics\\Song.LRC\\*", &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(FindFirstFileW(u"\\", &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(FindFirstFileW(u"\\Lyrics\\", &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(FindFirstFileW(u"\\Lyrics\\a<b", &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_NAME));
    EXPECT_EQ(FindFirstFileW(nullptr, &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(FindFirstFileW(u"\\*", nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));

    HANDLE find = FindFirstFileW(u"\\Lyrics\\*", &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    // A null record fails this one call but leaves the search open, so the first FindClose still
    // succeeds and only the second one meets a dead handle.
    EXPECT_FALSE(FindNextFileW(find, nullptr));
    ASSERT_TRUE(FindClose(find));
    EXPECT_FALSE(FindClose(find));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(FindNextFileW(find, &data));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(FindClose(nullptr));

    HANDLE file = Open(u"\\Lyrics\\README", GENERIC_READ, 0);
    EXPECT_FALSE(FindClose(file)); // not a search: the file stays open
    EXPECT_FALSE(FindNextFileW(file, &data));
    DWORD read;
    char c;
    // README is empty, so this read delivers no bytes; its success shows that the refused
    // FindClose did not close the file handle.
    EXPECT_TRUE(ReadFile(file, &c, 1, &read, nullptr));
    Close(file);
}

// Every record of a search agrees with what the file's own look-up reports, with the
// attributes in either store, and a host link is described by what it points to.
class FindRecords : public testing::TestWithParam<bool> {
protected:
    // The store is chosen before the test body touches a file, and the other branch clears the
    // variable so that a value from outside cannot switch the "Host" run to the sidecar. TearDown
    // clears it for the tests that follow.
    void SetUp() override {
        if (GetParam())
            setenv("WCE_ATTRIBUTE_STORE", "sidecar", 1);
        else
            unsetenv("WCE_ATTRIBUTE_STORE");
    }
    void TearDown() override { unsetenv("WCE_ATTRIBUTE_STORE"); }
};

TEST_P(FindRecords, AgreeWithTheFilesOwnAttributes) {
    MakeFolder(u"\\Box");
    Put(u"\\Box\\plain.txt", "abc");
    Put(u"\\Box\\hidden.lrc", "12345678");
    Put(u"\\Box\\locked.lrc", "");
    MakeFolder(u"\\Box\\Sub");
    ASSERT_TRUE(SetFileAttributesW(u"\\Box\\hidden.lrc", FILE_ATTRIBUTE_HIDDEN));
    ASSERT_TRUE(
        SetFileAttributesW(u"\\Box\\locked.lrc", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM));
    ASSERT_TRUE(SetFileAttributesW(u"\\Box\\Sub", FILE_ATTRIBUTE_HIDDEN));
    // The target is relative, so the host resolves it beside the link, inside Box.
    ASSERT_EQ(symlink("hidden.lrc", (Root() + "/Box/link.lrc").c_str()), 0);

    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(u"\\Box\\*", &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    std::vector<std::u16string> names;
    do {
        names.push_back(data.cFileName);
        std::u16string path = u"\\Box\\" + names.back();
        WIN32_FILE_ATTRIBUTE_DATA own;
        // The second opinion comes from a look-up by the path built from the found name, which
        // must describe the same file as the search record does.
        ASSERT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &own));
        SCOPED_TRACE(wce::ToUtf8(path));
        EXPECT_EQ(data.dwFileAttributes, own.dwFileAttributes);
        EXPECT_EQ(data.nFileSizeLow, own.nFileSizeLow);
        EXPECT_EQ(data.ftCreationTime.dwLowDateTime, own.ftCreationTime.dwLowDateTime);
        EXPECT_EQ(data.ftLastWriteTime.dwLowDateTime, own.ftLastWriteTime.dwLowDateTime);
        EXPECT_EQ(data.ftLastWriteTime.dwHighDateTime, own.ftLastWriteTime.dwHighDateTime);
    } while (FindNextFileW(find, &data));
    ASSERT_TRUE(FindClose(find));
    // Folded order again: by bytes the capital S of Sub would come first.
    std::vector<std::u16string> expected = {u"hidden.lrc", u"link.lrc", u"locked.lrc", u"plain.txt",
                                            u"Sub"};
    EXPECT_EQ(names, expected);

    // The sidecar store keys attributes by path, so there the link keeps its own.
    find = FindFirstFileW(u"\\Box\\link.lrc", &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    // Without the sidecar, the hidden bit set on the target shows through the link. The size is
    // the target's in both runs: "12345678" is 8 bytes.
    EXPECT_EQ(data.dwFileAttributes,
              GetParam() ? DWORD(FILE_ATTRIBUTE_ARCHIVE) : DWORD(FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(data.nFileSizeLow, 8u);
    FindClose(find);
}

// Writes with plain host calls, so the platform layer is not told of the change. The callers pass
// O_APPEND or O_CREAT, and without O_TRUNC existing content stays.
void HostWrite(const std::string& path, const std::string& bytes, int flags) {
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | flags, 0666);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    close(fd);
}

// What a search reports of one name: its size, or -1 when it finds nothing.
long ListedSize(const char16_t* path, DWORD* attributes = nullptr) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(path, &data);
    if (find == INVALID_HANDLE_VALUE) return -1;
    // The record is already filled in, so the search can be closed before its fields are read.
    // When nothing is found, the caller's attributes stay as they were.
    FindClose(find);
    if (attributes) *attributes = data.dwFileAttributes;
    return long(data.nFileSizeLow);
}

// A search made again after the file changed behind the platform's back (appended on the
// host, its attributes set, written through another host link) reports the change.
TEST_P(FindRecords, FollowChangesAfterAnEarlierSearch) {
    MakeFolder(u"\\Box");
    MakeFolder(u"\\Other");
    Put(u"\\Box\\song.lrc", "abc");
    Put(u"\\Box\\linked.lrc", "abc");
    // A hard link in another folder: appending through it changes the file without touching an
    // entry of Box, so the state of that folder alone cannot reveal the change.
    ASSERT_EQ(link((Root() + "/Box/linked.lrc").c_str(), (Root() + "/Other/alias").c_str()), 0);
    DWORD attributes = 0;
    EXPECT_EQ(ListedSize(u"\\Box\\song.lrc", &attributes), 3);
    EXPECT_EQ(attributes, DWORD(FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_EQ(Found(u"\\Box\\*").size(), 2u);

    // Three bytes and five more make 8; the look-up uses another spelling to show that the fresh
    // size is found in any case.
    HostWrite(Root() + "/Box/song.lrc", "defgh", O_APPEND);
    EXPECT_EQ(ListedSize(u"\\Box\\SONG.LRC"), 8);
    ASSERT_TRUE(SetFileAttributesW(u"\\Box\\song.lrc", FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(ListedSize(u"\\Box\\song.lrc", &attributes), 8);
    EXPECT_EQ(attributes, DWORD(FILE_ATTRIBUTE_HIDDEN));

    EXPECT_EQ(ListedSize(u"\\Box\\linked.lrc"), 3);
    // The append through the alias adds four bytes to three, and the search in Box must report 7.
    HostWrite(Root() + "/Other/alias", "1234", O_APPEND);
    EXPECT_EQ(ListedSize(u"\\Box\\linked.lrc"), 7);
}

INSTANTIATE_TEST_SUITE_P(Stores, FindRecords, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Sidecar" : "Host"; });

// Names created, removed and renamed on the host after a first search are found, or not, by
// the next look-ups in any case, and case variants that only the host can hold keep their
// order: a search hands out all of them, a path takes the first in byte order.
TEST(FindAfterHostChanges, NamesCreatedRemovedAndRenamed) {
    MakeFolder(u"\\Box");
    Put(u"\\Box\\Old.lrc", "");
    Put(u"\\Box\\Gone.lrc", "");
    EXPECT_EQ(Found(u"\\Box\\*"), (std::set<std::string>{"Gone.lrc", "Old.lrc"}));
    // This miss comes first on purpose: a remembered "not there" must not hide the file that the
    // host creates next.
    EXPECT_EQ(ListedSize(u"\\Box\\NEW.LRC"), -1);

    HostWrite(Root() + "/Box/New.lrc", "12", O_CREAT);
    ASSERT_EQ(unlink((Root() + "/Box/Gone.lrc").c_str()), 0);
    ASSERT_EQ(rename((Root() + "/Box/Old.lrc").c_str(), (Root() + "/Box/Renamed.lrc").c_str()), 0);
    EXPECT_EQ(ListedSize(u"\\Box\\NEW.LRC"), 2);
    EXPECT_EQ(ListedSize(u"\\Box\\gone.lrc"), -1);
    EXPECT_EQ(GetFileAttributesW(u"\\Box\\OLD.LRC"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesW(u"\\Box\\renamed.LRC"), DWORD(FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_EQ(Found(u"\\Box\\*"), (std::set<std::string>{"New.lrc", "Renamed.lrc"}));

    // On a case-sensitive host this is a second file beside New.lrc. A capital N (0x4E) sorts
    // below a small n (0x6E), so New.lrc is handed out first and is also the one a path maps to.
    // The pattern has no wildcard, yet the search returns both.
    HostWrite(Root() + "/Box/new.lrc", "", O_CREAT);
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(u"\\Box\\NEW.lrc", &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_EQ(std::u16string(data.cFileName), u"New.lrc");
    ASSERT_TRUE(FindNextFileW(find, &data));
    EXPECT_EQ(std::u16string(data.cFileName), u"new.lrc");
    EXPECT_FALSE(FindNextFileW(find, &data));
    FindClose(find);
    std::string host;
    ASSERT_TRUE(wce::MapDevicePath(u"\\Box\\NEW.LRC", &host, nullptr));
    EXPECT_EQ(host, Root() + "/Box/New.lrc");
}

// A child forked after a search starts with its own view of the folders, and what it does
// there does not hide the changes it makes from the parent.
TEST(FindAfterHostChanges, AForkedChildLeavesTheParentsViewIntact) {
    MakeFolder(u"\\Box");
    // Searching before the fork means that the child inherits whatever the parent has learned of
    // the folder, including that it is empty.
    EXPECT_EQ(ListedSize(u"\\Box\\a.lrc"), -1);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int fd = open((Root() + "/Box/FromChild.lrc").c_str(), O_WRONLY | O_CREAT, 0666);
        close(fd);
        // The child leaves with _exit so that the copied process runs no test reporting or exit
        // handlers. Its result travels in the exit status: the new empty file has size 0 and gives
        // 0, while a miss gives -1 and so status 1.
        _exit(ListedSize(u"\\Box\\fromchild.lrc") == 0 ? 0 : 1);
    }
    int status = 0;
    // Waiting first ensures that the file exists before the parent searches again.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(ListedSize(u"\\Box\\FROMCHILD.LRC"), 0);
}

} // namespace
