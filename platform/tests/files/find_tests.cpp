// Folder searches and their patterns.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/utf.h"
#include "files/paths.h"
#include "files_test_util.h"

using namespace files_test;

namespace {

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
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(FindClose(find));
    return names;
}

TEST(MatchesPattern, WildcardsAndTheDotRule) {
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
    std::vector<std::u16string> expected = {u"a.b.c",    u"Old",       u"README",
                                            u"Song.LRC", u"song2.lrc", u"晚风.lrc"};
    EXPECT_EQ(order, expected); // by folded name
}

TEST_F(FindFiles, FailuresAndBadHandles) {
    WIN32_FIND_DATAW data;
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
    EXPECT_TRUE(ReadFile(file, &c, 1, &read, nullptr));
    Close(file);
}

} // namespace
