// The LRC grammar (time tags, entries, offsets), the lyrics list with its merge rule, and the
// loaders from wide text, bytes and files with their byte-order and UTF-8 marks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "quillora/lyrics/lrc_parser.h"
#include "quillora/lyrics/lyrics_ctrl.h"
#include "quillora/quillora.h"

namespace {

using Lines = std::vector<std::pair<INT, std::u16string>>;

// The text for a failure message; the cases are ASCII.
std::string Narrow(const std::u16string& text) {
    return std::string(text.begin(), text.end());
}

Lines ListOf(CLyricsCtrl& ctrl) {
    Lines lines;
    for (int i = 0; i < ctrl.lyricsList.GetCount(); ++i) {
        const LyricsLine* line = static_cast<const LyricsLine*>(ctrl.lyricsList.GetAt(i));
        lines.emplace_back(line->timeMs, line->text);
    }
    return lines;
}

void Parse(CLyricsCtrl& ctrl, const std::u16string& text) {
    ctrl.ParseLyricsText(text.c_str(), INT(text.size()));
}

void WriteDeviceFile(const WCHAR* path, const std::string& bytes) {
    HANDLE file =
        CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr));
    ASSERT_EQ(written, bytes.size());
    CloseHandle(file);
}

std::string Utf16Bytes(const std::u16string& text, bool bigEndian) {
    std::string bytes;
    for (char16_t unit : text) {
        const char low = char(unit & 0xFF);
        const char high = char(unit >> 8);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}

TEST(ParseTimeTag, Grammar) {
    struct Case {
        const char16_t* body;
        BOOL isTime;
        INT ms;
    };
    const Case cases[] = {
        {u"00:12.50", TRUE, 12500},
        {u"01:30.00", TRUE, 90000},
        {u"00:01.5", TRUE, 1050},   // one hundredths digit still counts as hundredths
        {u"00:01.567", TRUE, 1560}, // digits after the second are ignored
        {u"1:2", TRUE, 62000},
        {u":12", TRUE, 12000},
        {u":", TRUE, 0},
        {u"00:01:50", TRUE, 1500}, // any separator after two seconds digits
        {u"00:75", TRUE, 75000},   // no range check
        {u"99:99.99", TRUE, 6039990},
        {u"00:.5", TRUE, 50},
        {u"100:00.00", FALSE, 0},
        {u"-1:00", FALSE, 0},
        {u"1", FALSE, 0},
        {u"12", FALSE, 0},
        {u"ti:Song", FALSE, 0},
        {u"offset:500", FALSE, 0},
        {u"00:1x", FALSE, 0},
        {u"00:01.x", FALSE, 0},
        {u"", FALSE, 0},
    };
    for (const Case& c : cases) {
        INT ms = -7;
        EXPECT_EQ(ParseTimeTag(c.body, &ms), c.isTime) << Narrow(c.body);
        EXPECT_EQ(ms, c.ms) << Narrow(c.body);
    }
    INT ms = -7;
    EXPECT_FALSE(ParseTimeTag(nullptr, &ms));
    EXPECT_EQ(ms, 0);
    EXPECT_FALSE(ParseTimeTag(u"00:01", nullptr));
}

TEST(ReadLyricsEntry, TagRunsTextAndCursor) {
    const std::u16string text = u"lead[00:01][ti:x][]\t[00:02]Hi\r\n[00:03]";
    const WCHAR* cursor = text.c_str();
    CPtrListCtrl times;
    WCHAR* entryText = nullptr;

    // Text before the first tag: an entry without times.
    ASSERT_TRUE(ReadLyricsEntry(&cursor, &times, &entryText));
    EXPECT_EQ(times.GetCount(), 0);
    ASSERT_NE(entryText, nullptr);
    EXPECT_EQ(std::u16string(entryText), u"lead");
    std::free(entryText);

    // The tab ends the run: [00:02] starts the next entry; the all-control text is empty.
    ASSERT_TRUE(ReadLyricsEntry(&cursor, &times, &entryText));
    ASSERT_EQ(times.GetCount(), 1);
    EXPECT_EQ(reinterpret_cast<intptr_t>(times.GetAt(0)), 1000);
    ASSERT_NE(entryText, nullptr);
    EXPECT_EQ(std::u16string(entryText), u"");
    std::free(entryText);

    ASSERT_TRUE(ReadLyricsEntry(&cursor, &times, &entryText));
    EXPECT_EQ(reinterpret_cast<intptr_t>(times.GetAt(0)), 2000);
    EXPECT_EQ(std::u16string(entryText), u"Hi");
    std::free(entryText);

    // A last tag with nothing after it: a time but no text.
    ASSERT_TRUE(ReadLyricsEntry(&cursor, &times, &entryText));
    EXPECT_EQ(reinterpret_cast<intptr_t>(times.GetAt(0)), 3000);
    EXPECT_EQ(entryText, nullptr);
    EXPECT_FALSE(ReadLyricsEntry(&cursor, &times, &entryText));

    // An unclosed bracket ends the entries and leaves the cursor where it was.
    const std::u16string open = u"[00:01][00:02";
    cursor = open.c_str();
    EXPECT_FALSE(ReadLyricsEntry(&cursor, &times, &entryText));
    EXPECT_EQ(times.GetCount(), 0);
    EXPECT_EQ(cursor, open.c_str());
    EXPECT_FALSE(ReadLyricsEntry(nullptr, &times, &entryText));
}

TEST(ParseOffsetTag, Values) {
    struct Case {
        const char16_t* text;
        INT offset;
    };
    const Case cases[] = {
        {u"[offset:500]", 500},
        {u"[ti:x]\r\n[OFFSET:-300]", -300},
        {u"[Offset:+200]", 200},
        {u"[offset:abc]", 0},
        {u"[offset:]", 0},
        {u"[offset: 42ms]", 42},
        {u"[offset:-1]", -1},
        {u"[offset:500", -1},
        {u"[ti:offset]", -1},
        {u"[offset:7][offset:9]", 7}, // only the first counts
        {u"", -1},
    };
    for (const Case& c : cases) {
        const std::u16string text = c.text;
        EXPECT_EQ(ParseOffsetTag(text.c_str(), INT(text.size())), c.offset) << Narrow(text);
    }
    // Nothing past the terminator counts, even when the length says more.
    const char16_t buffer[] = u"[ti:a]\0[offset:99]";
    EXPECT_EQ(ParseOffsetTag(buffer, INT(sizeof buffer / sizeof buffer[0])), -1);
    EXPECT_EQ(ParseOffsetTag(nullptr, 10), -1);
}

class LyricsModel : public testing::Test {
protected:
    void SetUp() override { wcscpy(ctrl.mediaPath, u"\\My Music\\Paper Boats.mp3"); }
    CLyricsCtrl ctrl;
};

TEST_F(LyricsModel, EntriesAndMerging) {
    struct Case {
        const char* name;
        const char16_t* text;
        Lines lines;
    };
    const Case cases[] = {
        {"two tags share a text",
         u"[00:12.50][01:30.00]Hello\r\n",
         {{0, u"SongName:Paper Boats"}, {12500, u"Hello"}, {90000, u"Hello"}}},
        {"empty text gives no line",
         u"[00:00]\r\n[00:01]One",
         {{0, u"SongName:Paper Boats"}, {1000, u"One"}}},
        {"a space is a text",
         u"[00:00]x[00:05] [00:06]Hi",
         {{0, u"x"}, {5000, u" "}, {6000, u"Hi"}}},
        {"text after a non-time tag is dropped",
         u"[00:00]x[00:03]Hello [chorus]la la",
         {{0, u"x"}, {3000, u"Hello "}}},
        {"same time merges", u"[00:00]x[00:07]A\n[00:07]B\n", {{0, u"x"}, {7000, u"A   B"}}},
        {"same time, same text ignoring case",
         u"[00:00]x[00:07]A\n[00:07]a\n",
         {{0, u"x"}, {7000, u"A"}}},
        // A repeat is looked for against the whole merged text.
        {"a repeat of the merged text",
         u"[0:0]x[0:7]A[0:7]B[0:7]a   b[0:7]B",
         {{0, u"x"}, {7000, u"A   B   B"}}},
        // Controls do not count in the comparison; the same length alone is no repeat.
        {"a repeat of the merged text with controls",
         u"[0:0]x[0:7]A[0:7]B[0:7]a \t  b\r\n[0:7]a  xb",
         {{0, u"x"}, {7000, u"A   B   a  xb"}}},
        // One entry's text on several times, one of which another entry's text joins.
        {"shared text merged at one time",
         u"[00:00][00:02][00:04]A\n[00:02]B\n",
         {{0, u"A"}, {2000, u"A   B"}, {4000, u"A"}}},
        {"out of order",
         u"[00:09]C\n[00:00]A\n[00:05]B\n[00:05]b2\n",
         {{0, u"A"}, {5000, u"B   b2"}, {9000, u"C"}}},
        {"controls dropped",
         u"[00:00]a\tb\x01"
         u"c\r\n",
         {{0, u"abc"}}},
        {"unclosed bracket keeps what came before",
         u"[00:00]A\n[00:01]B\n[00:02",
         {{0, u"A"}, {1000, u"B"}}},
        {"headers skipped", u"[ti:Paper]\n[ar:Me]\n[00:00.00]Fold\n", {{0, u"Fold"}}},
    };
    for (const Case& c : cases) {
        Parse(ctrl, c.text);
        EXPECT_EQ(ListOf(ctrl), c.lines) << c.name;
        EXPECT_EQ(ctrl.hasLyrics, 1) << c.name;
    }
}

TEST_F(LyricsModel, AddLyricsLineKeepsOrder) {
    EXPECT_EQ(ctrl.AddLyricsLine(5, u"b"), 1);
    EXPECT_EQ(ctrl.AddLyricsLine(1, u"a"), 1);
    EXPECT_EQ(ctrl.AddLyricsLine(9, u"c"), 1);
    EXPECT_EQ(ctrl.AddLyricsLine(5, u"B"), 1);
    EXPECT_EQ(ctrl.AddLyricsLine(5, u"d"), 1);
    EXPECT_EQ(ctrl.AddLyricsLine(3, u""), 0);
    EXPECT_EQ(ctrl.AddLyricsLine(3, nullptr), 0);
    EXPECT_EQ(ListOf(ctrl), (Lines{{1, u"a"}, {5, u"b   d"}, {9, u"c"}}));
    ctrl.ClearLyrics();
    EXPECT_EQ(ctrl.lyricsList.GetCount(), 0);
}

// Lines that share one entry's text keep their own texts when one of them is merged into,
// and clearing frees every text once.
TEST_F(LyricsModel, MergeIntoASharedText) {
    Parse(ctrl, u"[00:00][00:02][00:04]Echo\r\n");
    EXPECT_EQ(ctrl.AddLyricsLine(2000, u"again"), 1);
    EXPECT_EQ(ctrl.AddLyricsLine(4000, u"ECHO"), 1);
    EXPECT_EQ(ListOf(ctrl), (Lines{{0, u"Echo"}, {2000, u"Echo   again"}, {4000, u"Echo"}}));
    ctrl.ClearLyrics();
    EXPECT_EQ(ctrl.lyricsList.GetCount(), 0);
}

// The parse places its lines in sorted order; the list must be the one that placing every
// line in the order of the text builds, merges and dropped repeats included.
TEST_F(LyricsModel, ParseMatchesPlacingLinesOneByOne) {
    std::mt19937 random(7);
    const char16_t* words[] = {u"oak", u"OAK", u"river", u"stone", u"Stone", u"wind"};
    std::u16string text;
    std::vector<std::pair<INT, std::u16string>> order;
    for (int i = 0; i < 400; ++i) {
        const int tags = 1 + int(random() % 3);
        std::vector<INT> times;
        for (int k = 0; k < tags; ++k) {
            const INT seconds = INT(random() % 40);
            text += u"[00:" +
                    std::u16string{char16_t(u'0' + seconds / 10), char16_t(u'0' + seconds % 10)} +
                    u"]";
            times.push_back(seconds * 1000);
        }
        const std::u16string word = words[random() % 6];
        text += word + u"\r\n";
        for (INT t : times)
            order.emplace_back(t, word);
    }
    Parse(ctrl, text);
    const Lines parsed = ListOf(ctrl);

    CLyricsCtrl reference;
    for (const auto& [t, word] : order)
        reference.AddLyricsLine(t, word.c_str());
    EXPECT_EQ(parsed, ListOf(reference));
}

TEST_F(LyricsModel, TitleLineOnlyWhenLyricsStartLate) {
    Parse(ctrl, u"[00:10]Late");
    EXPECT_EQ(ListOf(ctrl), (Lines{{0, u"SongName:Paper Boats"}, {10000, u"Late"}}));
    Parse(ctrl, u"[00:00]Early[00:10]Late");
    EXPECT_EQ(ListOf(ctrl), (Lines{{0, u"Early"}, {10000, u"Late"}}));
}

TEST_F(LyricsModel, OffsetSetsTheDelay) {
    struct Case {
        const char16_t* text;
        INT delay;
    };
    const Case cases[] = {
        {u"[offset:500]\n[00:00]Go", 500},
        {u"[00:00]Go\n[offset:-300]", -300},
        {u"[offset:+200][00:00]Go", 200},
        {u"[offset:soon][00:00]Go", 0},
        {u"[offset:-1][00:00]Go", 1234},
        {u"[00:00]Go\n[offset:500", 1234}, // never closed
        {u"[00:00]Go[ab[offset:40]", 40},  // inside another tag's body
        // The first ']' after the tag closes it, wherever it stands.
        {u"[00:00]Go\n[offset:500\n[00:01]On", 500},
    };
    for (const Case& c : cases) {
        ctrl.delayTime = 1234;
        Parse(ctrl, c.text);
        EXPECT_EQ(ctrl.hasLyrics, 1) << Narrow(c.text);
        EXPECT_EQ(ctrl.delayTime, c.delay) << Narrow(c.text);
    }
    // Only the given length is searched.
    const std::u16string text = u"[00:00]Go[offset:77]";
    ctrl.delayTime = 1234;
    ctrl.ParseLyricsText(text.c_str(), INT(text.size()) - 1);
    EXPECT_EQ(ctrl.delayTime, 1234);
    ctrl.ParseLyricsText(text.c_str(), INT(text.size()));
    EXPECT_EQ(ctrl.delayTime, 77);
    // Text without lyrics keeps the delay whatever its offset tag says.
    ctrl.delayTime = 1234;
    Parse(ctrl, u"[offset:500][ti:Nothing]");
    EXPECT_EQ(ctrl.delayTime, 1234);
}

TEST_F(LyricsModel, NothingFoundGivesTheInformationScreen) {
    const char16_t* texts[] = {u"", u"[ti:Paper]\r\n[ar:Me]\r\n", u"[00:01]\r\n[00:02]\r\n",
                               u"no tags at all"};
    for (const char16_t* text : texts) {
        ctrl.hasLyrics = 1;
        Parse(ctrl, text);
        EXPECT_EQ(ctrl.hasLyrics, 0);
        EXPECT_GT(ctrl.lyricsList.GetCount(), 0); // the information lines
    }
    ctrl.hasLyrics = 1;
    ctrl.LoadLyricsFile(u"\\missing.lrc");
    EXPECT_EQ(ctrl.hasLyrics, 0);
    EXPECT_GT(ctrl.lyricsList.GetCount(), 0);

    // A path longer than the path buffers is refused, and lrcPath keeps its text.
    wcscpy(ctrl.lrcPath, u"\\before.lrc");
    const std::u16string longPath = u"\\" + std::u16string(300, u'a') + u".lrc";
    ctrl.hasLyrics = 1;
    ctrl.LoadLyricsFile(longPath.c_str());
    EXPECT_EQ(ctrl.hasLyrics, 0);
    EXPECT_EQ(std::u16string(ctrl.lrcPath), u"\\before.lrc");
}

TEST_F(LyricsModel, FilesByMark) {
    const std::u16string lyrics = u"[00:00]纸船 a paper boat\r\n[00:04]順流而下\r\n[offset:250]";
    const Lines expected = {{0, u"纸船 a paper boat"}, {4000, u"順流而下"}};
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"utf16le", "\xFF\xFE" + Utf16Bytes(lyrics, false)},
        {"utf16be", "\xFE\xFF" + Utf16Bytes(lyrics, true)},
        {"utf8", "\xEF\xBB\xBF"
                 "[00:00]\xE7\xBA\xB8\xE8\x88\xB9 a paper boat\r\n"
                 "[00:04]\xE9\xA0\x86\xE6\xB5\x81\xE8\x80\x8C\xE4\xB8\x8B\r\n[offset:250]"},
    };
    for (const Case& c : cases) {
        WriteDeviceFile(u"\\boats.lrc", c.bytes);
        ctrl.delayTime = 0;
        ctrl.LoadLyricsFile(u"\\boats.lrc");
        EXPECT_EQ(ListOf(ctrl), expected) << c.name;
        EXPECT_EQ(ctrl.hasLyrics, 1) << c.name;
        EXPECT_EQ(ctrl.delayTime, 250) << c.name;
        EXPECT_EQ(std::u16string(ctrl.lrcPath), u"\\boats.lrc") << c.name;
    }
}

TEST_F(LyricsModel, FilesWithoutMark) {
    // GB2312 bytes of 纸船 and Big5 bytes of 紙船, found by code page detection.
    WriteDeviceFile(u"\\gb.lrc", "[00:00]\xD6\xBD\xB4\xAC\r\n");
    ctrl.LoadLyricsFile(u"\\gb.lrc");
    EXPECT_EQ(ListOf(ctrl), (Lines{{0, u"纸船"}}));
    WriteDeviceFile(u"\\big5.lrc", "[00:00]\xAF\xC8\xB2\xEE and \xAF\xC8\xB2\xEE\r\n");
    ctrl.LoadLyricsFile(u"\\big5.lrc");
    EXPECT_EQ(ListOf(ctrl), (Lines{{0, u"紙船 and 紙船"}}));

    // UTF-16 without a mark is read as bytes and ends at its first zero byte.
    WriteDeviceFile(u"\\bare16.lrc", Utf16Bytes(u"[00:00]Hi", false));
    ctrl.LoadLyricsFile(u"\\bare16.lrc");
    EXPECT_EQ(ctrl.hasLyrics, 0);

    // An odd byte count after a UTF-16 mark: the lone last byte is a unit of its own.
    WriteDeviceFile(u"\\odd.lrc", "\xFF\xFE" + Utf16Bytes(u"[00:00]Hi", false) + "!");
    ctrl.LoadLyricsFile(u"\\odd.lrc");
    EXPECT_EQ(ListOf(ctrl), (Lines{{0, u"Hi!"}}));

    WriteDeviceFile(u"\\empty.lrc", "");
    ctrl.hasLyrics = 1;
    ctrl.LoadLyricsFile(u"\\empty.lrc");
    EXPECT_EQ(ctrl.hasLyrics, 0);
    EXPECT_EQ(std::u16string(ctrl.lrcPath), u"\\empty.lrc");
}

// Text without a mark is UTF-8 when its bytes up to the first zero byte are well-formed UTF-8
// with a multi-byte sequence; otherwise GB or Big5 detection decides, as for any byte text.
TEST_F(LyricsModel, FilesWithoutMarkInUtf8) {
    struct Case {
        const char* name;
        std::string bytes;       // the text after the time tag
        UINT codePage;           // the code page that must decode it (0: the ANSI one)
        const char16_t* reading; // what it must read as, when it is known text
    };
    const Case cases[] = {
        {"utf8 accents and chinese", "caf\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87", CP_UTF8, u"café 中文"},
        {"utf8 four-byte sequence", "note \xF0\x9F\x8E\xB5", CP_UTF8, u"note 🎵"},
        // 纸船, 中文歌词 in GB2312; 紙船 and 紙船 in Big5.
        {"gb2312", "\xD6\xBD\xB4\xAC", 936, u"纸船"},
        {"gb2312 phrase", "\xD6\xD0\xCE\xC4\xB8\xE8\xB4\xCA", 936, u"中文歌词"},
        {"big5", "\xAF\xC8\xB2\xEE and \xAF\xC8\xB2\xEE", 950, u"紙船 and 紙船"},
        {"ascii", "plain words", 0, u"plain words"},
        // Not UTF-8: a sequence cut short at the end and before a space, overlong forms, an
        // encoded surrogate, a code point above U+10FFFF.
        {"truncated at the end", "caf\xC3", 0, nullptr},
        {"truncated before a space", "\xE4\xB8 x", 936, nullptr},
        {"overlong two bytes", "a\xC0\xAF", 936, nullptr},
        {"overlong three bytes", "a\xE0\x80\xAF", 0, nullptr},
        {"surrogate", "a\xED\xA0\x80", 936, nullptr},
        {"above U+10FFFF", "a\xF4\x90\x80\x80", 936, nullptr},
        // Only the bytes before the first zero byte count.
        {"bytes after a zero byte", std::string("caf\xC3\xA9\0\xFF\xC3", 8), CP_UTF8, u"café"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = c.bytes.substr(0, c.bytes.find('\0'));
        if (c.codePage != CP_UTF8) {
            EXPECT_EQ(GetCodePage(text.c_str()), INT(c.codePage));
        }
        WCHAR decoded[64] = {};
        MultiByteToWideChar(c.codePage, 0, text.c_str(), -1, decoded, 64);
        if (c.reading) {
            EXPECT_EQ(std::u16string(decoded), c.reading);
        }

        WriteDeviceFile(u"\\bare.lrc", "[00:00]" + c.bytes + "\r\n");
        ctrl.LoadLyricsFile(u"\\bare.lrc");
        EXPECT_EQ(ListOf(ctrl), (Lines{{0, decoded}}));
    }
}

TEST_F(LyricsModel, BytesWithoutTerminator) {
    // Exactly the bytes, no zero after them: the conversion must stop at the count.
    const std::string text = "[00:00]Count on me";
    BYTE* bytes = static_cast<BYTE*>(std::malloc(text.size()));
    std::memcpy(bytes, text.data(), text.size());
    ctrl.LoadLyricsBytes(bytes, INT(text.size()), -1);
    EXPECT_EQ(ListOf(ctrl), (Lines{{0, u"Count on me"}}));
    ctrl.LoadLyricsBytes(bytes, INT(text.size()), 65001);
    EXPECT_EQ(ListOf(ctrl), (Lines{{0, u"Count on me"}}));
    std::free(bytes);

    ctrl.hasLyrics = 1;
    ctrl.LoadLyricsBytes(nullptr, 4, -1); // nothing happens
    EXPECT_EQ(ctrl.hasLyrics, 1);
}

} // namespace
