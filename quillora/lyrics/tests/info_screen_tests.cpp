// The information screen: its lines with and without an ID3v1 tag, the tag's code page, the
// display times derived from the text widths, and the cycle through the lines.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "controller_test_util.h"

using namespace controller_test;

namespace {

using Lines = std::vector<std::pair<INT, std::u16string>>;

Lines ListOf(CLyricsCtrl& ctrl) {
    Lines lines;
    for (int i = 0; i < ctrl.lyricsList.GetCount(); ++i) {
        const LyricsLine* line = static_cast<const LyricsLine*>(ctrl.lyricsList.GetAt(i));
        lines.emplace_back(line->timeMs, line->text);
    }
    return lines;
}

std::vector<std::u16string> TextsOf(CLyricsCtrl& ctrl) {
    std::vector<std::u16string> texts;
    for (const auto& line : ListOf(ctrl))
        texts.push_back(line.second);
    return texts;
}

void MakeSong(const WCHAR* path, const std::string& tail) {
    CreateDirectoryW(u"\\Music", nullptr);
    WriteDeviceFile(path, std::string(300, '\x55') + tail);
}

std::string Gbk(const std::u16string& text) {
    char bytes[64] = {};
    WideCharToMultiByte(936, 0, text.c_str(), -1, bytes, sizeof bytes, nullptr, nullptr);
    return bytes;
}

TEST(InfoScreen, WithoutTagShowsThreeTimedLines) {
    // The system font is 8 pixels wide for these characters.
    SIZE size{};
    GetStringSize(&size, u"NO LYRICS FOUND", nullptr);
    ASSERT_EQ(size.cx, 120);

    MakeSong(u"\\Music\\Plain Song.mp3", "");
    CLyricsCtrl ctrl;
    wcscpy(ctrl.mediaPath, u"\\Music\\Plain Song.mp3");
    ctrl.hasLyrics = 1;
    ctrl.BuildInfoScreen();

    // Area 30..210: W 180, margin 45, border 67; a line w pixels wide stays
    // (w + 180 - 134 - 30) / 0.04 ms.
    const Lines expected = {{0, u"NO LYRICS FOUND"},                       // 120 px: 3400 ms
                            {3400, u"Lyrics Path:\\My Documents\\Lyrics"}, // 256 px: 6800 ms
                            {10200, u"SongName:Plain Song"}};              // 152 px: 4200 ms
    EXPECT_EQ(ListOf(ctrl), expected);
    EXPECT_EQ(ctrl.lastLineDuration, 4200);
    EXPECT_EQ(ctrl.hasLyrics, 0);

    // The list repeats after the last line's start plus its display time.
    INT start = 0;
    INT end = 0;
    EXPECT_EQ(ctrl.FindLineAt(10200 + 4199, &start, &end), 2);
    EXPECT_EQ(ctrl.FindLineAt(14400, &start, &end), 0);
    EXPECT_EQ(ctrl.FindLineAt(14400 + 3400, &start, &end), 1);
}

TEST(InfoScreen, TagFieldsMakeTheirLines) {
    const struct {
        const char* what;
        std::string tag;
        std::vector<std::u16string> after; // the lines after the folder line
    } cases[] = {
        {"full tag",
         Id3v1("Paper Boats", "The Quiet Harbour", "Low Tide", "2004", "demo take"),
         {u"Title:Paper Boats", u"Artist:The Quiet Harbour", u"Album:Low Tide", u"Year:2004",
          u"Comment:demo take"}},
        {"title only", Id3v1("Paper Boats", "", "", "", ""), {u"Title:Paper Boats"}},
        {"no title",
         Id3v1("", "Someone", "", "1999", ""),
         {u"SongName:Tagged", u"Artist:Someone", u"Year:1999"}},
        {"GB2312 texts",
         Id3v1(Gbk(u"晚风"), Gbk(u"林间小路"), "", "", ""),
         {u"Title:晚风", u"Artist:林间小路"}},
        {"not a tag", "TAX" + Id3v1("Paper Boats", "", "", "", "").substr(3), {u"SongName:Tagged"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MakeSong(u"\\Music\\Tagged.mp3", c.tag);
        CLyricsCtrl ctrl;
        ctrl.OpenSong(u"\\Music\\Tagged.mp3");
        std::vector<std::u16string> expected = {u"NO LYRICS FOUND",
                                                u"Lyrics Path:\\My Documents\\Lyrics"};
        expected.insert(expected.end(), c.after.begin(), c.after.end());
        EXPECT_EQ(TextsOf(ctrl), expected);
        EXPECT_EQ(ctrl.hasLyrics, 0);
    }
}

TEST(InfoScreen, RefusedLinesAndShortTimesKeepTheOrder) {
    MakeSong(u"\\Music\\Plain.mp3", "");
    CLyricsCtrl ctrl;
    wcscpy(ctrl.mediaPath, u"\\Music\\Plain.mp3");

    // An empty line is refused and takes no time.
    ctrl.SetLabels(u"", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    ctrl.BuildInfoScreen();
    Lines lines = ListOf(ctrl);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], (std::pair<INT, std::u16string>{0, u"Lyrics Path:\\My Documents\\Lyrics"}));
    EXPECT_EQ(lines[1].first, 6800);

    // An area at the right edge of the screen (W 40, border 15) gives the short texts no
    // time at all: each of them still gets a moment of its own and the lines stay in order.
    ctrl.SetLabels(u"NO LYRICS FOUND", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr);
    ctrl.SetLyricsRect(200, 0, 240, 20);
    ctrl.BuildInfoScreen();
    lines = ListOf(ctrl);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].first, 0);
    EXPECT_EQ(lines[1].first, 1);        // 120 - 190 px: 1 ms
    EXPECT_EQ(lines[2].first, 1 + 1650); // 256 - 190 px: 1650 ms
    EXPECT_EQ(lines[2].second, u"SongName:Plain");
    EXPECT_EQ(ctrl.lastLineDuration, 1); // 112 - 190 px
}

} // namespace
