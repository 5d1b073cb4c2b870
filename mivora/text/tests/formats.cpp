// Colour, rectangle and time texts: the parsers' rejections and wrap-arounds, both twins run
// over one table, and the formatters' output.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "mivora/mivora.h"

namespace {

std::string Narrow(std::u16string_view text) {
    return std::string(text.begin(), text.end());
}

constexpr COLORREF kRejected = 0xFFFFFFFF;

struct ColorCase {
    const char16_t* text;
    COLORREF expected;
};

const ColorCase kColorCases[] = {
    {u"RGB(255,255,0)", 0x00FFFF},
    {u"rgb( 10 , 20 , 30 )", RGB(10, 20, 30)},
    {u"xRgB:1,2,3", RGB(1, 2, 3)},
    {u"7,8,9 after the digits comes RGB", RGB(7, 8, 9)}, // numbers read from the text's start
    {u"RGB(256,300,0)", RGB(0, 44, 0)},                  // low 8 bits only
    {u"RGB(0,-1,0)", RGB(0, 255, 0)},                    // sign honoured in the second place
    {u"RGB(-5,0,0)", RGB(5, 0, 0)},                      // sign before the first digit lost
    {u"RGB(1 2,3,4)", RGB(1, 3, 4)},                     // a field stops at its first non-digit
    {u"RGB(123456789,0,0)", RGB(0x15, 0, 0)},            // 9 characters are allowed
    {u"RGB(1,2,3 4)", RGB(1, 2, 34)},                    // blanks inside the last number skipped
    {u"RGB(1,2,1234567890)", RGB(1, 2, 0x15)},           // the last number keeps 9 digits
    {u"RGB(1,,3)", RGB(1, 0, 3)},                        // an empty middle field reads as 0
    {u"RGB(1,2)", kRejected},                            // two numbers
    {u"RGB(1,2,-3)", kRejected},                         // sign before the last number
    {u"RGB(1,2,", kRejected},                            // text ends after the second comma
    {u"RGB(1,2, )", kRejected},                          // no digit in the last number
    {u"RGB()", kRejected},                               // no digit at all
    {u"RGB(1234567890,0,0)", kRejected},                 // 10 characters before a comma
    {u"RGB(1,1234567890,0)", kRejected},
    {u"RG B(1,2,3)", kRejected}, // no "RGB"
    {u"", kRejected},
};

TEST(ColorText, BothTwinsParseTheTable) {
    for (const ColorCase& c : kColorCases) {
        const std::u16string text = c.text;
        EXPECT_EQ(FormatStringToColorW(c.text), c.expected) << Narrow(text);
        EXPECT_EQ(FormatStringToColorA(Narrow(text).c_str()), c.expected) << Narrow(text);
    }
    EXPECT_EQ(FormatStringToColorW(nullptr), kRejected);
    EXPECT_EQ(FormatStringToColorA(nullptr), kRejected);
}

TEST(ColorText, WritesTheLowThreeBytesAndReadsThemBack) {
    const COLORREF colors[] = {0, RGB(255, 255, 0), RGB(255, 255, 255), 0xFF123456};
    const char16_t* texts[] = {u"RGB(0,0,0)", u"RGB(255,255,0)", u"RGB(255,255,255)",
                               u"RGB(86,52,18)"};
    for (int i = 0; i < 4; ++i) {
        WCHAR wide[17];
        char narrow[17];
        const std::u16string expected = texts[i];
        EXPECT_EQ(FormatColorToStringW(colors[i], wide), int(expected.size()));
        EXPECT_EQ(std::u16string(wide), expected);
        EXPECT_EQ(FormatColorToStringA(colors[i], narrow), int(expected.size()));
        EXPECT_EQ(std::string(narrow), Narrow(expected));
        EXPECT_EQ(FormatStringToColorW(wide), colors[i] & 0xFFFFFF);
    }
    EXPECT_EQ(FormatColorToStringW(0, nullptr), 0);
    EXPECT_EQ(FormatColorToStringA(0, nullptr), 0);
}

struct RectCase {
    const char16_t* text;
    RECT expected;
};

const RectCase kRectCases[] = {
    {u"RECT(30, 3, 210, 23)", {30, 3, 210, 23}},
    {u"rect(-5,-6,-7, 8)", {5, -6, -7, 8}}, // first sign lost, the middle ones honoured
    {u"Rect(1,2,3, 4", {1, 2, 3, 4}},
    {u"RECT(0,0,240, 320)", {0, 0, 240, 320}},
    {u"RECT(1,2,3)", {0, 0, 0, 0}},             // three numbers
    {u"RECT(1,2,3,-4)", {0, 0, 0, 0}},          // sign before the last number
    {u"RECT(1,2,1234567890, 4)", {0, 0, 0, 0}}, // a field of 10 characters
    {u"RGB(1,2,3,4)", {0, 0, 0, 0}},            // no "RECT"
    {u"RECT(", {0, 0, 0, 0}},
};

TEST(RectText, BothTwinsParseTheTable) {
    for (const RectCase& c : kRectCases) {
        const std::u16string text = c.text;
        for (const RECT& r :
             {FormatStringToRectW(c.text), FormatStringToRectA(Narrow(text).c_str())}) {
            EXPECT_EQ(r.left, c.expected.left) << Narrow(text);
            EXPECT_EQ(r.top, c.expected.top) << Narrow(text);
            EXPECT_EQ(r.right, c.expected.right) << Narrow(text);
            EXPECT_EQ(r.bottom, c.expected.bottom) << Narrow(text);
        }
    }
    const RECT none = FormatStringToRectW(nullptr);
    EXPECT_TRUE(none.left == 0 && none.top == 0 && none.right == 0 && none.bottom == 0);
}

TEST(RectText, WritesOneBlankAfterTheThirdComma) {
    WCHAR wide[64];
    char narrow[64];
    EXPECT_EQ(FormatRectToStringW(30, 3, 210, 23, wide), 18);
    EXPECT_EQ(std::u16string(wide), u"RECT(30,3,210, 23)");
    EXPECT_EQ(FormatRectToStringA(30, 3, 210, 23, narrow), 18);
    EXPECT_EQ(std::string(narrow), "RECT(30,3,210, 23)");
    // The longest text: 54 characters.
    EXPECT_EQ(FormatRectToStringW(INT_MIN, INT_MIN, INT_MIN, INT_MIN, wide), 54);
    EXPECT_EQ(std::u16string(wide), u"RECT(-2147483648,-2147483648,-2147483648, -2147483648)");
    EXPECT_EQ(FormatRectToStringW(0, 0, 0, 0, nullptr), 0);
    EXPECT_EQ(FormatRectToStringA(0, 0, 0, 0, nullptr), 0);
}

TEST(TimeText, ReadsHoursMinutesAndSeconds) {
    const struct {
        const char16_t* text;
        LONGLONG seconds;
    } cases[] = {
        {u"01:02:03", 3723},
        {u"23:59:59", 86399},
        {u"25:00:00", 3600}, // a day wraps around
        {u"99:99:99", 362439 % 86400},
        {u"12:34", 12 * 3600 + 34 * 60 + 34}, // one ':' gives minutes and seconds alike
        {u"1:2:3", 3723},
        {u"-1:00:00", 0},    // a negative total
        {u"00:00:00:59", 0}, // only the first 8 characters count
        {u"123456", 0},      // no ':'
        {u"", 0},
        {u"01:02:03 and a long tail of text that is never looked at", 3723},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatStringToTime(c.text), c.seconds) << Narrow(c.text);
    }
    EXPECT_EQ(FormatStringToTime(nullptr), 0);
}

TEST(TimeText, WritesTheTimeOfDay) {
    const struct {
        LONGLONG seconds;
        const char16_t* text;
    } cases[] = {
        {3723, u"01:02:03"},      {0, u"00:00:00"},         {-5, u"00:00:00"},
        {86400, u"00:00:00"},     {86399, u"23:59:59"},     {90061, u"01:01:01"},
        {LLONG_MIN, u"00:00:00"}, {LLONG_MAX, u"15:30:07"},
    };
    for (const auto& c : cases) {
        WCHAR text[9];
        EXPECT_EQ(FormatTimeToString(c.seconds, text), 8);
        EXPECT_EQ(std::u16string(text), c.text) << c.seconds;
    }
    EXPECT_EQ(FormatTimeToString(1, nullptr), 0);
}

} // namespace
