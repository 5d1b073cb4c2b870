// Text in the system font, checked against the glyph bitmaps of the font file itself.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "gdi/unifont.h"
#include "gdi_fixture.h"
#include "wce/host.h"
#include "wce/kernel.h"

using namespace gdi_test;

namespace {

// Reference glyphs read straight from the font file: rows of '#' and '.'.
std::vector<std::string> FontGlyph(unsigned code) {
    std::ifstream file("/usr/share/unifont/unifont.hex");
    char key[8];
    // Four digits and the colon fill the five characters compared below, so only codes up to
    // U+FFFF can be looked up.
    std::snprintf(key, sizeof key, "%04X:", code);
    std::string line;
    while (std::getline(file, line)) {
        if (line.compare(0, 5, key) != 0) continue;
        std::string hex = line.substr(5);
        // A glyph has 16 rows. At 16 pixels wide a row takes four hex digits, 64 in all; any other
        // length is read as 8 pixels wide with two digits a row.
        int width = hex.size() == 64 ? 16 : 8;
        std::vector<std::string> rows;
        for (int y = 0; y < 16; ++y) {
            // Row y starts at digit y * width / 4: row 4 is at digit 8 in a narrow glyph and at
            // digit 16 in a wide one.
            unsigned bits =
                std::stoul(hex.substr(size_t(y) * width / 4, size_t(width) / 4), nullptr, 16);
            std::string row;
            // The highest bit is the leftmost pixel, so 0x18 in a narrow glyph becomes "...##...".
            for (int x = 0; x < width; ++x)
                row += (bits >> (width - 1 - x)) & 1 ? '#' : '.';
            rows.push_back(row);
        }
        return rows;
    }
    // An unreadable file and a code without a line both give an empty result, which callers must
    // rule out before they index rows.
    return {};
}

// The same picture read from a DC: '#' where the pixel has the ink colour.
std::vector<std::string> Drawn(HDC dc, int x, int y, int width, COLORREF ink, int height = 16) {
    std::vector<std::string> rows;
    for (int v = 0; v < height; ++v) {
        std::string row;
        for (int u = 0; u < width; ++u)
            row += GetPixel(dc, x + u, y + v) == ink ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

// A white 565 bitmap with blue text on a transparent background. Pixels are compared for exact
// equality, which works because channels of 0 or 255 survive the trip through 565 unchanged.
struct TextDc : Dib {
    TextDc(int w, int h) : Dib(16, w, h, true, kRed565, kGreen565, kBlue565) {
        Fill(RGB(255, 255, 255));
        SetTextColor(dc, RGB(0, 0, 255));
        SetBkMode(dc, TRANSPARENT);
    }
    // Where the ink starts: leftmost column and top row holding a blue pixel.
    POINT InkOrigin() const {
        // Starting from the bitmap's size means that a bitmap without ink returns (width, height).
        // The measuring test relies on this to show that nothing was drawn.
        POINT p{width, height};
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (GetPixel(dc, x, y) == RGB(0, 0, 255))
                    p.x = std::min<LONG>(p.x, x), p.y = std::min<LONG>(p.y, y);
        return p;
    }
};

const COLORREF kInk = RGB(0, 0, 255);

// Top row and leftmost column of the glyph's own ink in the font file.
POINT GlyphInk(const std::vector<std::string>& g) {
    // Needs a glyph of 16 rows, as it indexes them without checking. The start value 99 lies
    // beyond any column or row of a glyph, so the first ink pixel replaces it.
    POINT p{99, 99};
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < int(g[size_t(y)].size()); ++x)
            if (g[size_t(y)][size_t(x)] == '#')
                p.x = std::min<LONG>(p.x, x), p.y = std::min<LONG>(p.y, y);
    return p;
}

} // namespace

TEST(DrawText, GlyphsArePixelExactInEveryAlignment) {
    const std::vector<std::string> glyphA = FontGlyph(0x41);
    ASSERT_EQ(glyphA.size(), 16u) << "the font file is missing";
    POINT ink = GlyphInk(glyphA);
    struct Case {
        const char* name;
        UINT format;
        int cellX, cellY; // where the character cell lands in a (10, 4)-(110, 44) rectangle
    } cases[] = {
        {"left top", DT_LEFT | DT_TOP | DT_SINGLELINE, 10, 4},
        {"centre", DT_CENTER | DT_SINGLELINE, 10 + (100 - 8) / 2, 4},
        {"right", DT_RIGHT | DT_SINGLELINE, 110 - 8, 4},
        {"vcentre single line", DT_VCENTER | DT_SINGLELINE, 10, 4 + (40 - 16) / 2},
        {"vcentre without single line", DT_VCENTER, 10, 4 + 12},
        {"right vcentre (previous lyric)", DT_RIGHT | DT_VCENTER, 102, 16},
        {"bottom", DT_BOTTOM | DT_SINGLELINE, 10, 44 - 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextDc d(120, 50);
        RECT r{10, 4, 110, 44};
        int height = DrawTextW(d.dc, u"A", -1, &r, c.format);
        // The return value is the distance from the rectangle's top to the bottom of the text, not
        // just the text height: 16 at the top, 12 + 16 = 28 when centred, 24 + 16 = 40 at the
        // bottom.
        EXPECT_EQ(height, c.cellY - 4 + 16);
        EXPECT_EQ(Drawn(d.dc, c.cellX, c.cellY, 8, kInk), glyphA);
        // Drawn looks only inside the expected cell. The ink origin covers the whole bitmap, so it
        // also catches stray ink to the left of the cell or above it.
        POINT at = d.InkOrigin();
        EXPECT_EQ(at.x, c.cellX + ink.x);
        EXPECT_EQ(at.y, c.cellY + ink.y);
    }
    // Text with a line break is not centred vertically.
    TextDc d(120, 50);
    RECT r{10, 4, 110, 44};
    // Two lines make 32 rows, measured from the rectangle's top. Centring them would have moved
    // the first line down by (40 - 32) / 2 = 4 and returned 36.
    EXPECT_EQ(DrawTextW(d.dc, u"A\nA", -1, &r, DT_VCENTER), 32);
    EXPECT_EQ(Drawn(d.dc, 10, 4, 8, kInk), glyphA);
    EXPECT_EQ(Drawn(d.dc, 10, 20, 8, kInk), glyphA);
}

TEST(DrawText, WideGlyphsMissingCharactersAndBackground) {
    TextDc d(60, 20);
    SetBkMode(d.dc, OPAQUE);
    SetBkColor(d.dc, RGB(255, 0, 0));
    RECT r{0, 0, 60, 20};
    // U+4E2D is 16 pixels wide; U+E000 (private use) is not in the font and shows the
    // replacement glyph.
    ASSERT_EQ(DrawTextW(d.dc, u"\u4E2D\uE000", -1, &r, DT_LEFT | DT_TOP | DT_NOPREFIX), 16);
    // The wide glyph fills columns 0 to 15, so the replacement glyph starts at 16 and the text
    // ends before column 24.
    EXPECT_EQ(Drawn(d.dc, 0, 0, 16, kInk), FontGlyph(0x4E2D));
    EXPECT_EQ(Drawn(d.dc, 16, 0, 8, kInk), FontGlyph(0xFFFD));
    // The opaque background covers the cells and nothing more.
    EXPECT_EQ(GetPixel(d.dc, 0, 0), RGB(255, 0, 0));
    // Column 24 and row 16 are the first ones outside the cells; they must keep the white fill
    // although the rectangle reaches further.
    EXPECT_EQ(GetPixel(d.dc, 24, 0), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(d.dc, 0, 16), RGB(255, 255, 255));
    SIZE size;
    // The count is in UTF-16 units: one for A, one for U+4E2D and two for the surrogate pair.
    ASSERT_TRUE(GetTextExtentPoint32W(d.dc, u"A\u4E2D\U0001F600", 4, &size));
    EXPECT_EQ(size.cx, 8 + 16 + 8); // the pair shows as one replacement glyph
    EXPECT_EQ(size.cy, 16);
    int fit = 0, extents[4] = {};
    // The running widths are 8, 16, 32 and 40. With a limit of 32, three characters fit, the limit
    // itself included, yet the fourth width is still filled in.
    ASSERT_TRUE(GetTextExtentExPointW(d.dc, u"AB\u4E2DC", 4, 32, &fit, extents, &size));
    EXPECT_EQ(fit, 3);
    EXPECT_EQ(extents[2], 32);
    EXPECT_EQ(extents[3], 40);
}

TEST(DrawText, CalcRectPrefixesBreaksAndEllipsis) {
    TextDc d(100, 60);
    // Narrow characters take 8 pixels, so "aaa bbb" needs 56. Broken at 40 it leaves two lines of
    // 24, the space at the break not counted. DT_EDITCONTROL splits a long word at five
    // characters, 40 pixels, and the U+4E2D characters break without a space. The tab moves to
    // column 64, which gives 64 + 8 = 72. The ellipsis case keeps "abc" plus three dots, 48
    // pixels. Empty text still has the height of one line.
    struct Case {
        const char16_t* text;
        UINT format;
        int width; // of the rectangle
        LONG right, bottom;
    } cases[] = {
        {u"&&", DT_CALCRECT, 100, 8, 16},
        {u"&Ab", DT_CALCRECT, 100, 16, 16},
        {u"&Ab", DT_CALCRECT | DT_NOPREFIX, 100, 24, 16},
        {u"aaa bbb", DT_CALCRECT | DT_WORDBREAK, 40, 24, 32},
        {u"aaa bbb", DT_CALCRECT, 40, 56, 16},
        {u"abcdefgh", DT_CALCRECT | DT_WORDBREAK, 40, 64, 16}, // one word is not broken
        {u"abcdefgh", DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL, 40, 40, 32},
        {u"\u4E2D\u4E2D\u4E2D", DT_CALCRECT | DT_WORDBREAK, 40, 32, 32},
        {u"one\r\ntwo\nthree", DT_CALCRECT, 100, 40, 48},
        {u"a\tb", DT_CALCRECT | DT_EXPANDTABS, 100, 72, 16},
        {u"abcdefghij", DT_CALCRECT | DT_END_ELLIPSIS, 48, 48, 16},
        {u"", DT_CALCRECT, 100, 0, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.format << " " << c.width);
        RECT r{0, 0, c.width, 60};
        EXPECT_EQ(DrawTextW(d.dc, c.text, -1, &r, c.format), c.bottom);
        EXPECT_EQ(r.right, c.right);
        EXPECT_EQ(r.bottom, c.bottom);
    }
    // Nothing was drawn by the measurements.
    EXPECT_EQ(d.InkOrigin().x, 100);

    // "&A" underlines the A on the glyph's last row; "&&" draws one ampersand.
    RECT r{0, 0, 100, 20};
    // The prefix takes no cell: A is at 0, b at 8 and the ampersand at 16. The empty cell at 24
    // shows that the pair gave one character.
    DrawTextW(d.dc, u"&Ab&&", -1, &r, DT_LEFT);
    std::vector<std::string> underlined = FontGlyph(0x41);
    underlined[15] = "########";
    EXPECT_EQ(Drawn(d.dc, 0, 0, 8, kInk), underlined);
    EXPECT_EQ(Drawn(d.dc, 16, 0, 8, kInk), FontGlyph(0x26));
    EXPECT_EQ(Drawn(d.dc, 24, 0, 8, kInk), std::vector<std::string>(16, "........"));

    // The ellipsis replaces what does not fit.
    TextDc e(60, 20);
    RECT er{0, 0, 48, 20};
    // 48 pixels hold six cells: "abc" and three dots. So c is at 16 and the dots are at 24, 32 and
    // 40.
    DrawTextW(e.dc, u"abcdefghij", -1, &er, DT_END_ELLIPSIS | DT_SINGLELINE);
    EXPECT_EQ(Drawn(e.dc, 24, 0, 8, kInk), FontGlyph(0x2E));
    EXPECT_EQ(Drawn(e.dc, 40, 0, 8, kInk), FontGlyph(0x2E));
    EXPECT_EQ(Drawn(e.dc, 16, 0, 8, kInk), FontGlyph(0x63));
}

TEST(DrawText, ClipsToTheRectangleUnlessAskedNotTo) {
    for (UINT noClip : {0u, UINT(DT_NOCLIP)}) {
        TextDc d(40, 20);
        RECT r{0, 0, 12, 20};
        // The two letters need 16 pixels but the rectangle ends at 12, so columns 12 to 15 hold
        // the right half of the second H and show ink only when clipping is off.
        DrawTextW(d.dc, u"HH", -1, &r, DT_LEFT | noClip);
        bool inkBeyond = false;
        for (int y = 0; y < 16; ++y)
            for (int x = 12; x < 16; ++x)
                inkBeyond |= GetPixel(d.dc, x, y) == kInk;
        EXPECT_EQ(inkBeyond, noClip != 0);
    }
}

TEST(Fonts, HeightSelectsAWholeMultipleAndBoldWidens) {
    // The expected heights take the nearest multiple of 16, with halves going up and the sign
    // ignored: 20 gives 16, -24 gives 32, -100 gives 96. Zero gives the plain 16. Bold does not
    // change the advance, which stays 8 times the scale.
    struct Case {
        LONG height;
        LONG weight;
        LONG expectedHeight, widthOfA;
    } cases[] = {{0, FW_NORMAL, 16, 8},    {-16, FW_NORMAL, 16, 8}, {20, FW_NORMAL, 16, 8},
                 {-24, FW_NORMAL, 32, 16}, {32, FW_BOLD, 32, 16},   {-100, FW_NORMAL, 96, 48}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        LOGFONTW lf{};
        lf.lfHeight = c.height;
        lf.lfWeight = c.weight;
        HFONT font = CreateFontIndirectW(&lf);
        ASSERT_NE(font, nullptr);
        TextDc d(200, 100);
        HGDIOBJ old = SelectObject(d.dc, font);
        EXPECT_EQ(old, GetStockObject(SYSTEM_FONT));
        TEXTMETRICW tm;
        ASSERT_TRUE(GetTextMetricsW(d.dc, &tm));
        EXPECT_EQ(tm.tmHeight, c.expectedHeight);
        SIZE size;
        GetTextExtentPoint32W(d.dc, u"A", 1, &size);
        EXPECT_EQ(size.cx, c.widthOfA);
        LOGFONTW back{};
        EXPECT_EQ(GetObjectW(font, sizeof back, &back), int(sizeof back));
        // GetObjectW reports the height that was asked for, not the multiple chosen for drawing:
        // -100 comes back as -100 while the metrics say 96.
        EXPECT_EQ(back.lfHeight, c.height);
        // Each font pixel is a square of the scale; bold adds a column to its right.
        TextOutW(d.dc, 0, 0, u"I", 1);
        int scale = c.expectedHeight / 16, inkColumns = 0;
        // Looks one column past the cell so that a bold column falling there would be counted too.
        for (int x = 0; x < 8 * scale + 1; ++x) {
            bool any = false;
            for (int y = 0; y < 16 * scale; ++y)
                any |= GetPixel(d.dc, x, y) == kInk;
            inkColumns += any;
        }
        int plain = 0;
        std::vector<std::string> g = FontGlyph(0x49);
        for (int x = 0; x < 8; ++x) {
            bool any = false;
            for (int y = 0; y < 16; ++y)
                any |= g[size_t(y)][size_t(x)] == '#';
            plain += any;
        }
        EXPECT_EQ(inkColumns, plain * scale + (c.weight >= FW_BOLD ? 1 : 0));
        // The old font goes back into the DC first, so that the new one is no longer selected when
        // it is deleted.
        SelectObject(d.dc, old);
        EXPECT_TRUE(DeleteObject(font));
    }
}

TEST(ExtTextOut, OpaqueRectangleAndClipping) {
    TextDc d(40, 20);
    SetBkColor(d.dc, RGB(0, 255, 0));
    RECT r{2, 2, 12, 14};
    // The text starts at (4, 0) and is 16 by 16, so it overruns the rectangle at the top, right
    // and bottom, and ETO_CLIPPED has to cut all three sides. The rectangle's right and bottom
    // edges are exclusive: (11, 13) is filled and column 12 is not.
    ASSERT_TRUE(ExtTextOutW(d.dc, 4, 0, ETO_OPAQUE | ETO_CLIPPED, &r, u"WW", 2, nullptr));
    EXPECT_EQ(GetPixel(d.dc, 2, 2), RGB(0, 255, 0));
    EXPECT_EQ(GetPixel(d.dc, 11, 13), RGB(0, 255, 0));
    EXPECT_EQ(GetPixel(d.dc, 12, 2), RGB(255, 255, 255));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 40; ++x)
            if (x < 2 || x >= 12 || y < 2 || y >= 14) {
                EXPECT_NE(GetPixel(d.dc, x, y), kInk) << x << "," << y;
            }
    int advances[2] = {20, 8};
    TextDc e(40, 20);
    // The caller's advances replace the font's own, so the second A starts at 20 instead of 8.
    ASSERT_TRUE(ExtTextOutW(e.dc, 0, 0, 0, nullptr, u"AA", 2, advances));
    EXPECT_EQ(Drawn(e.dc, 20, 0, 8, kInk), FontGlyph(0x41));
    // A null text with a count above zero must be refused.
    EXPECT_FALSE(ExtTextOutW(e.dc, 0, 0, 0, nullptr, nullptr, 3, nullptr));
}

namespace {

// The system font is read once per process, so each case runs in a process of its own, which
// exits with 0 when the glyphs are the fixture's.
class SystemFont : public testing::Test {
protected:
    // The "threadsafe" style starts the test program afresh for each death test instead of only
    // forking. A forked child would inherit a font that earlier tests had already loaded, and
    // WCE_FONT would then have no effect.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

    static std::string HostFile(const char* name) {
        return std::string(WceGetDeviceRoot()) + "/" + name;
    }

    // A one-glyph font: an 'A' whose rows 4 and 8 are 0x18 and 0x7E; nothing for U+FFFD.
    static constexpr char kFont[] = "# a comment line\n0041:00000000182442427E42424200000000\n";

    [[noreturn]] static void ExitWithGlyphsOf(const std::string& font) {
        // Must come before the first GlyphOf, which is what loads the font.
        setenv("WCE_FONT", font.c_str(), 1);
        const wce::gdi::Glyph a = wce::gdi::GlyphOf(u'A');
        const wce::gdi::Glyph b = wce::gdi::GlyphOf(u'B'); // missing: the outlined box
        // Two hex digits make a row, so digits 8 and 9 of the 'A' are row 4 and digits 16 and 17
        // are row 8. For 'B', rows 2 and 3 are the top edge and the sides of the box.
        const bool same = a.width == 8 && a.rows[4] == 0x18 && a.rows[8] == 0x7E &&
                          b.width == 8 && b.rows[2] == 0x7E && b.rows[3] == 0x42;
        // Status 2 for wrong glyphs stays distinct from EXIT_FAILURE, which the test of unreadable
        // fonts expects from the loader itself.
        std::_Exit(same ? 0 : 2);
    }
};

TEST_F(SystemFont, ReadsTheFileThatWceFontNamesPlainOrCompressed) {
    const std::string plain = HostFile("font.hex");
    // The temporary stream is destroyed at the end of the statement, so the file is written and
    // closed before the child process reads it.
    std::ofstream(plain) << kFont;
    EXPECT_EXIT(ExitWithGlyphsOf(plain), testing::ExitedWithCode(0), "");

    const std::string packed = HostFile("font.hex.gz");
    gzFile out = gzopen(packed.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    gzputs(out, kFont);
    // Closing writes out the remaining compressed data and the gzip trailer; until then the file
    // is incomplete.
    gzclose(out);
    EXPECT_EXIT(ExitWithGlyphsOf(packed), testing::ExitedWithCode(0), "");
}

TEST_F(SystemFont, WithoutAReadableFontTheProcessEndsNamingThePackage) {
    const std::string empty = HostFile("empty.hex");
    std::ofstream(empty) << "no glyphs here\n";
    // A file that opens but holds no glyph line must end the process just as a missing one does.
    for (const std::string& font : {HostFile("missing.hex"), empty}) {
        SCOPED_TRACE(font);
        EXPECT_EXIT(ExitWithGlyphsOf(font), testing::ExitedWithCode(EXIT_FAILURE),
                    "^wce: cannot read the system font WCE_FONT=.*; install the Debian package "
                    "\"unifont\"");
    }
}

} // namespace
