// The lyrics file search: the file-type test, the name scores, the title inside a lyrics
// file, the choice within one folder (direct lookups, then the scored enumeration) and the
// search of the song's folder before the lyrics folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quillora/lyrics/discovery.h"
#include "quillora/lyrics/lyrics_ctrl.h"

namespace {

using Bytes = std::string;

void WriteDeviceFile(const std::u16string& path, const Bytes& bytes, bool archive = true) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr));
    CloseHandle(file);
    ASSERT_TRUE(
        SetFileAttributesW(path.c_str(), archive ? FILE_ATTRIBUTE_ARCHIVE : FILE_ATTRIBUTE_NORMAL));
}

// The text in a byte code page.
Bytes Encode(const std::u16string& text, UINT codePage) {
    char bytes[MAX_PATH] = {};
    EXPECT_GT(WC2MB(bytes, text.c_str(), MAX_PATH, codePage), 0);
    return bytes;
}

void SetFileTypes(CLyricsCtrl& ctrl, const WCHAR* types) {
    DelDevideList(&ctrl.fileTypes);
    DevideStringBySymbolW(types, -1, u';', &ctrl.fileTypes);
}

TEST(LyricsFileType, ExtensionsAndEverything) {
    CLyricsCtrl ctrl;
    struct Case {
        const char16_t* types;
        const char16_t* path;
        BOOL expected;
    };
    const Case cases[] = {
        {u"mp3;wma", u"\\Music\\a.mp3", TRUE},  {u"mp3;wma", u"\\Music\\a.WMA", TRUE},
        {u"mp3;wma", u"\\Music\\a.ogg", FALSE}, {u"mp3;wma", u"\\Music\\noext", FALSE},
        {u"mp3;wma", u"\\Music.mp3\\a", FALSE}, {u"mp3;*.*", u"\\Music\\a.ogg", TRUE},
        {u"*.*", u"\\Music\\noext", TRUE},      {u"", u"\\Music\\a.mp3", FALSE},
    };
    for (const Case& c : cases) {
        SetFileTypes(ctrl, c.types);
        EXPECT_EQ(ctrl.IsLyricsFileType(c.path), c.expected)
            << std::string(c.path, c.path + std::char_traits<char16_t>::length(c.path));
    }
    EXPECT_FALSE(ctrl.IsLyricsFileType(nullptr));
}

TEST(ScoreNameMatch, ExactAndSimilarity) {
    struct Case {
        const char16_t* a;
        const char16_t* b;
        BOOL exact;
        INT score;
    };
    const Case cases[] = {
        {u"Hello", u"Hello", TRUE, 0},
        {u"Hello", u"01Hello", TRUE, 2},
        {u"Hello", u"Hello(Live)", TRUE, 6},
        {u"01Hello", u"Hello", TRUE, 2},
        {u"hello", u"Hello", TRUE, -1},
        {u"ab", u"ba", TRUE, -1},
        {u"", u"Hello", TRUE, -1},
        {u"hello", u"Hello", FALSE, 0},
        {u"Hello", u"Help", FALSE, 2},
        {u"A", u"A", FALSE, -1},
        {u"A", u"Ab", FALSE, -1},
        {u"Ab", u"Abc", FALSE, 1},
        {u"Hello", u"", FALSE, -1},
        {u"xyz", u"abc", FALSE, -1},
    };
    for (const Case& c : cases) {
        const INT a = INT(std::char_traits<char16_t>::length(c.a));
        const INT b = INT(std::char_traits<char16_t>::length(c.b));
        EXPECT_EQ(ScoreNameMatch(c.a, a, c.b, b, c.exact), c.score)
            << std::string(c.a, c.a + a) << " / " << std::string(c.b, c.b + b);
    }
    // Only the given lengths count, terminated or not.
    EXPECT_EQ(ScoreNameMatch(u"HelloWorld", 5, u"Hello", 5, FALSE), 0);
    EXPECT_EQ(ScoreNameMatch(u"HelloWorld", 5, u"World", 5, TRUE), -1);
}

TEST(ReadLrcTitle, CodePagesAndMissingTitles) {
    const std::u16string simplified = u"桥上的灯", traditional = u"橋上的燈";
    struct Case {
        const char* name;
        Bytes content;
        std::u16string gb, big5;
    };
    const Case cases[] = {
        {"gb", "[ar:x]\n[ti:" + Encode(simplified, 936) + "]\n[00:01.00]a", simplified,
         traditional},
        {"big5", "[ti:" + Encode(traditional, 950) + "]\n[00:01.00]a", simplified, traditional},
        {"upper-case-tag", "[TI:Harbour Lights]", u"Harbour Lights", u"Harbour Lights"},
        {"no-title", "[ar:x]\n[00:01.00]a", u"", u""},
        {"unclosed", "[00:01.00]a[ti:Harbour", u"", u""},
        {"tag-at-end", "[00:01.00]a[ti:", u"", u""},
        // The byte search does not see UTF-16 text.
        {"utf16", Bytes("\xFF\xFE[\0t\0i\0:\0A\0]\0", 14), u"", u""},
    };
    WCHAR gb[MAX_PATH], big5[MAX_PATH];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteDeviceFile(u"\\t.lrc", c.content);
        ASSERT_TRUE(ReadLrcTitle(u"\\t.lrc", gb, MAX_PATH, big5, MAX_PATH));
        EXPECT_EQ(std::u16string(gb), c.gb);
        EXPECT_EQ(std::u16string(big5), c.big5);
    }
    // A title longer than the limits is not written past them.
    WriteDeviceFile(u"\\t.lrc", "[ti:" + Bytes(100, 'x') + "]");
    WCHAR small[8] = {u'?'};
    ASSERT_TRUE(ReadLrcTitle(u"\\t.lrc", small, 8, big5, MAX_PATH));
    EXPECT_EQ(std::u16string(small), u"");
    EXPECT_EQ(std::u16string(big5), std::u16string(100, u'x'));

    gb[0] = u'?';
    EXPECT_FALSE(ReadLrcTitle(u"\\missing.lrc", gb, MAX_PATH, big5, MAX_PATH));
    EXPECT_EQ(gb[0], 0);
    EXPECT_FALSE(ReadLrcTitle(nullptr, gb, MAX_PATH, big5, MAX_PATH));
}

struct LrcFile {
    std::u16string name;
    bool archive = true;
    Bytes content = "[00:01.00]line";
};

class FindInFolder : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(CreateDirectoryW(u"\\Music", nullptr)); }

    // The file that the search of \Music\ picks for the song, or "" when none.
    std::u16string Find(const std::u16string& song, const std::vector<LrcFile>& files, BOOL exact,
                        BOOL title) {
        for (const LrcFile& file : files)
            WriteDeviceFile(u"\\Music\\" + file.name, file.content, file.archive);
        WCHAR chosen[MAX_PATH] = {};
        const std::u16string songPath = u"\\Music\\" + song;
        const BOOL found =
            ctrl.FindLyricsFileInFolder(u"\\Music", chosen, songPath.c_str(), exact, title);
        EXPECT_EQ(found, chosen[0] != 0);
        return chosen;
    }

    CLyricsCtrl ctrl;
};

TEST_F(FindInFolder, NamesScoresAndAttributes) {
    struct Case {
        const char* name;
        std::u16string song;
        std::vector<LrcFile> files;
        BOOL exact, title;
        std::u16string expected;
    };
    const Case cases[] = {
        // Spaces and hyphens do not count: the direct lookup finds the file.
        {"spaces", u"My Song.mp3", {{u"MySong.lrc"}}, TRUE, FALSE, u"MySong.lrc"},
        {"hyphens", u"My-Song.wma", {{u"MySong.lrc"}}, TRUE, FALSE, u"MySong.lrc"},
        {"lookup-ignores-case", u"mysong.mp3", {{u"MySong.LRC"}}, TRUE, FALSE, u"MySong.LRC"},
        // The space stays in the file's name, so only the enumeration sees it, and the exact
        // comparison respects letter case.
        {"case-exact", u"My Song.mp3", {{u"my song.lrc"}}, TRUE, FALSE, u""},
        {"case-similarity", u"My Song.mp3", {{u"my song.lrc"}}, FALSE, FALSE, u"my song.lrc"},
        // The other Chinese script, by direct lookup and by enumeration.
        {"traditional-song", u"橋上的燈.mp3", {{u"桥上的灯.lrc"}}, TRUE, FALSE, u"桥上的灯.lrc"},
        {"simplified-song", u"桥上的灯.mp3", {{u"橋上的燈.lrc"}}, TRUE, FALSE, u"橋上的燈.lrc"},
        {"script-in-enumeration",
         u"桥上的灯.mp3",
         {{u"01 橋上的燈.lrc"}},
         TRUE,
         FALSE,
         u"01 橋上的燈.lrc"},
        // Scores 6 and 2: the smaller difference wins; a tie keeps the entry listed first.
        {"smaller-difference",
         u"Hello.mp3",
         {{u"Hello (Live).lrc"}, {u"01 Hello.lrc"}},
         TRUE,
         FALSE,
         u"01 Hello.lrc"},
        {"tie-keeps-first",
         u"Hello.mp3",
         {{u"B Hello.lrc"}, {u"A Hello.lrc"}},
         TRUE,
         FALSE,
         u"A Hello.lrc"},
        {"similarity-best",
         u"Harbour.mp3",
         {{u"Harb.lrc"}, {u"Harbor.lrc"}},
         FALSE,
         FALSE,
         u"Harbor.lrc"},
        // One agreeing character is not enough in similarity mode.
        {"one-char-similarity", u"A.mp3", {{u"Ab.lrc"}}, FALSE, FALSE, u""},
        {"one-char-exact", u"A.mp3", {{u"Ab.lrc"}}, TRUE, FALSE, u"Ab.lrc"},
        // The title inside the file, only when asked for.
        {"title-on",
         u"Harbour Lights.mp3",
         {{u"track01.lrc", true, "[ti:Harbour Lights]\n[00:01.00]a"}},
         TRUE,
         TRUE,
         u"track01.lrc"},
        {"title-off",
         u"Harbour Lights.mp3",
         {{u"track01.lrc", true, "[ti:Harbour Lights]\n[00:01.00]a"}},
         TRUE,
         FALSE,
         u""},
        // Without the archive attribute only a direct lookup finds a file.
        {"no-archive-enumeration", u"Hello.mp3", {{u"01 Hello.lrc", false}}, TRUE, FALSE, u""},
        {"no-archive-direct", u"Hello.mp3", {{u"Hello.lrc", false}}, TRUE, FALSE, u"Hello.lrc"},
        // A name that the script conversion cannot express becomes "??", which must not be
        // looked up as a pattern.
        {"no-wildcard-lookup", u"กข.mp3", {{u"ab.lrc"}}, TRUE, FALSE, u""},
        // A converted compare name can come out shorter than the name (a surrogate pair
        // becomes one '?') and is scored with its own length: 0 here, which beats the 1 of
        // the file listed first. Scored with the name's length it would tie at 1 (at 2 with
        // two pairs, reading past the converted text's terminator).
        {"shorter-conversion",
         u"Why?.mp3",
         {{u"Why.lrc"}, {u"Why🎵.lrc"}},
         TRUE,
         FALSE,
         u"Why🎵.lrc"},
        {"shorter-conversion-two-pairs",
         u"Why??.mp3",
         {{u"Why.lrc"}, {u"Why🎵🎵.lrc"}},
         TRUE,
         FALSE,
         u"Why🎵🎵.lrc"},
        {"only-lrc", u"Hello.mp3", {{u"Hello.txt"}}, FALSE, FALSE, u""},
        {"empty-base-name", u".mp3", {{u"x.lrc"}}, FALSE, FALSE, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Find(c.song, c.files, c.exact, c.title), c.expected);
        for (const LrcFile& file : c.files)
            DeleteFileW((u"\\Music\\" + file.name).c_str());
    }
}

TEST_F(FindInFolder, OverlongPathsAreRefused) {
    WriteDeviceFile(u"\\Music\\x.lrc", "[00:01.00]a");
    WCHAR chosen[MAX_PATH] = {u'?', 0};
    const std::u16string longSong = u"\\Music\\" + std::u16string(300, u'x') + u".mp3";
    EXPECT_FALSE(ctrl.FindLyricsFileInFolder(u"\\Music", chosen, longSong.c_str(), FALSE, FALSE));
    const std::u16string longFolder = u"\\" + std::u16string(MAX_PATH - 2, u'f');
    EXPECT_FALSE(
        ctrl.FindLyricsFileInFolder(longFolder.c_str(), chosen, u"\\Music\\x.mp3", FALSE, FALSE));
    EXPECT_EQ(chosen[0], u'?');
    // Folder + name + ".lrc" past the limit: no direct lookup, the enumeration still runs.
    const std::u16string nearLimit = u"\\Music\\" + std::u16string(MAX_PATH - 12, u'x') + u".mp3";
    ASSERT_LT(nearLimit.size(), size_t(MAX_PATH));
    EXPECT_TRUE(ctrl.FindLyricsFileInFolder(u"\\Music", chosen, nearLimit.c_str(), TRUE, FALSE));
    EXPECT_EQ(std::u16string(chosen), u"x.lrc");
    EXPECT_FALSE(ctrl.FindLyricsFileInFolder(nullptr, chosen, u"\\Music\\x.mp3", TRUE, FALSE));
    EXPECT_FALSE(ctrl.FindLyricsFileInFolder(u"\\Music", nullptr, u"\\Music\\x.mp3", TRUE, FALSE));
    EXPECT_FALSE(ctrl.FindLyricsFileInFolder(u"\\Music", chosen, nullptr, TRUE, FALSE));
}

TEST_F(FindInFolder, SongFolderThenLyricsFolder) {
    ASSERT_TRUE(CreateDirectoryW(u"\\Lyrics", nullptr));
    wcscpy(ctrl.lyricsFolder, u"\\Lyrics\\");
    struct Case {
        const char* name;
        Bytes songFolderFile; // "\Music\Song.lrc", none when empty
        Bytes lyricsFolderFile;
        std::u16string lrcPath;
        const char16_t* text;
    };
    const Case cases[] = {
        {"song-folder-first", "[00:01.00]beside the song", "[00:01.00]in the lyrics folder",
         u"\\Music\\Song.lrc", u"beside the song"},
        // A file without timed lines does not end the search.
        {"no-lines-goes-on", "just words", "[00:01.00]in the lyrics folder", u"\\Lyrics\\Song.lrc",
         u"in the lyrics folder"},
        {"lyrics-folder-only", "", "[00:01.00]in the lyrics folder", u"\\Lyrics\\Song.lrc",
         u"in the lyrics folder"},
        {"none", "", "", u"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteFileW(u"\\Music\\Song.lrc");
        DeleteFileW(u"\\Lyrics\\Song.lrc");
        if (!c.songFolderFile.empty()) WriteDeviceFile(u"\\Music\\Song.lrc", c.songFolderFile);
        if (!c.lyricsFolderFile.empty()) WriteDeviceFile(u"\\Lyrics\\Song.lrc", c.lyricsFolderFile);
        ctrl.hasLyrics = 0;
        ctrl.lrcPath[0] = 0;
        const INT found = ctrl.FindLyricsFile(u"\\Music\\Song.mp3");
        EXPECT_EQ(found, c.text ? 1 : 0);
        EXPECT_EQ(found, ctrl.hasLyrics);
        if (!c.text) continue;
        EXPECT_EQ(std::u16string(ctrl.lrcPath), c.lrcPath);
        const auto* last =
            static_cast<const LyricsLine*>(ctrl.lyricsList.GetAt(ctrl.lyricsList.GetCount() - 1));
        EXPECT_EQ(std::u16string(last->text), c.text);
    }
    // Lyrics already loaded: no search.
    WriteDeviceFile(u"\\Music\\Song.lrc", "[00:01.00]beside the song");
    ctrl.ParseLyricsText(u"[00:02.00]kept", 14);
    EXPECT_EQ(ctrl.FindLyricsFile(u"\\Music\\Song.mp3"), 1);
    const auto* last =
        static_cast<const LyricsLine*>(ctrl.lyricsList.GetAt(ctrl.lyricsList.GetCount() - 1));
    EXPECT_EQ(std::u16string(last->text), u"kept");
}

} // namespace
