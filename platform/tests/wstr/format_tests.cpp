/*
 * Checks wide-character formatting: the text each conversion produces, the count returned, and
 * what is left in a buffer that is too small. The conversion cases go through the helper F, which
 * compares the returned count with the text before handing the text back to be matched against a
 * table. The truncation cases call the bounded functions directly on a prefilled buffer, because
 * there the untouched characters and a missing terminator are part of the result.
 */
#include <gtest/gtest.h>

#include <string>

#include "wce/wstr.h"

namespace {

// Formats into a generous buffer and checks that the returned count matches the text.
std::u16string F(const WCHAR* fmt, ...) {
    // The output of a case has to fit in here with its terminator, since wvsprintfW is given no
    // size.
    WCHAR buf[512];
    va_list args;
    va_start(args, fmt);
    int n = wvsprintfW(buf, fmt, args);
    va_end(args);
    std::u16string text(buf);
    EXPECT_EQ(size_t(n), text.size()) << "count of " << std::string(text.begin(), text.end());
    return text;
}

TEST(WideFormat, Conversions) {
    const WCHAR* nullWide = nullptr;
    const char* nullNarrow = nullptr;
    // The actual texts are produced while the table is being built, so a wrong count is reported
    // by F before the loop compares anything. Some results need working out: %hd keeps the low 16
    // bits, so 70000 gives 70000 - 65536 = 4464; %.0d prints nothing for zero; the minus sign
    // counts towards the width, so -7 in %03d is -07; an unknown conversion prints its letter,
    // while %n and a lone % at the end print nothing.
    struct Case {
        std::u16string actual;
        const WCHAR* expected;
    } cases[] = {
        {F(u"%d|%i|%u", -42, 17, 3000000000u), u"-42|17|3000000000"},
        {F(u"%03d:%02d", 7, 5), u"007:05"},
        {F(u"%03d", -7), u"-07"},
        {F(u"%5d|%-5d|%+d|% d", 42, 42, 42, 42), u"   42|42   |+42| 42"},
        {F(u"%x|%X|%08x|%#x|%#X|%#x", 0xBEEFu, 0xBEEFu, 0xABCu, 255u, 255u, 0u),
         u"beef|BEEF|00000abc|0xff|0XFF|0"},
        {F(u"%#010x", 255u), u"0x000000ff"},
        {F(u"%o|%#o|%#o", 8u, 8u, 0u), u"10|010|0"},
        {F(u"%.3d|%.0d|%5.3d|%-6.2x|", 5, 0, -5, 10u), u"005|| -005|0a    |"},
        {F(u"%05.3d", 5), u"  005"}, // a precision turns the 0 flag off
        {F(u"%*d|%-*d|%.*d", 4, 1, 3, 2, 2, 3), u"   1|2  |03"},
        {F(u"%*d|", -4, 1), u"1   |"}, // a negative * width means left alignment
        {F(u"%ld|%lu|%lx", LONG(-1), DWORD(0xFFFFFFFFu), DWORD(0x12345678u)),
         u"-1|4294967295|12345678"},
        {F(u"%hd|%hu", 70000, 70000), u"4464|4464"},
        {F(u"%I64d|%lld|%I64u|%I64x", -9000000000LL, 9000000000LL, 18446744073709551615ULL,
           0x123456789ABCDEFULL),
         u"-9000000000|9000000000|18446744073709551615|123456789abcdef"},
        {F(u"%d", INT32_MIN), u"-2147483648"},
        {F(u"%I64d", INT64_MIN), u"-9223372036854775808"},
        {F(u"%s|%ls|%ws", u"\u6B4C", u"b", u"c"), u"\u6B4C|b|c"},
        {F(u"%hs|%S", "narrow", "also"), u"narrow|also"},
        {F(u"%s|%hs", nullWide, nullNarrow), u"(null)|(null)"},
        {F(u"[%6s][%-6s][%.2s][%6.1s]", u"ab", u"ab", u"abcd", u"xyz"),
         u"[    ab][ab    ][ab][     x]"},
        {F(u"%c%c|%3c|%-3c|", u'\u4E2D', u'A', u'x', u'y'), u"\u4E2DA|  x|y  |"},
        {F(u"%C|%hc|%lc", 'n', 'h', u'\u00E9'), u"n|h|\u00E9"},
        {F(u"100%%|%"), u"100%|"},
        {F(u"%q|%n", 1), u"q|"},
        {F(u"%.2f|%8.3f|%-8.1f|%08.2f|%+.1e", 3.14159, -2.5, 1.25, -3.5, 12345.0),
         u"3.14|  -2.500|1.2     |-0003.50|+1.2e+04"},
        {F(u"%g|%G", 0.0001, 1e20), u"0.0001|1E+20"},
        {F(u"RECT(%d,%d,%d, %d)", 0, 10, 240, 320), u"RECT(0,10,240, 320)"},
    };
    for (const Case& c : cases) {
        // The pointer difference is the index of the case in the table.
        EXPECT_EQ(c.actual, c.expected) << "case " << (&c - cases);
    }
}

TEST(WideFormat, PointerIsUpperCaseHexOfPointerWidth) {
    int object = 0;
    WCHAR expected[32], actual[32];
    auto value = reinterpret_cast<uintptr_t>(&object);
    // Builds the expected text from the address as a 64-bit number, padded with zeros to two
    // digits per byte: 16 digits for 8-byte pointers, 8 for 4-byte ones.
    wsprintfW(expected, u"%0*I64X", int(2 * sizeof(void*)), uint64_t(value));
    wsprintfW(actual, u"%p", static_cast<void*>(&object));
    EXPECT_EQ(std::u16string(actual), expected);
    EXPECT_EQ(std::u16string(actual).size(), 2 * sizeof(void*));
}

TEST(WideFormat, BoundedFormattingOnTruncation) {
    struct Case {
        size_t count;
        int snwResult;
        // The length is passed explicitly where the text holds a zero character, as the string
        // would otherwise end there.
        std::u16string snwText; // the whole buffer after _snwprintf
        int swResult;
        std::u16string swText; // the whole buffer after swprintf
    } cases[] = {
        {8, 5, std::u16string(u"hello\0##", 8), 5, std::u16string(u"hello\0##", 8)},
        {6, 5, std::u16string(u"hello\0##", 8), 5, std::u16string(u"hello\0##", 8)},
        // Exactly the count: _snwprintf stores the text without terminator.
        {5, 5, u"hello###", -1, std::u16string(u"hell\0###", 8)},
        {3, -1, u"hel#####", -1, std::u16string(u"he\0#####", 8)},
        {0, -1, u"########", -1, u"########"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        WCHAR buf[8];
        // The filler shows which characters were written. It is renewed before the second call so
        // that nothing from the first remains.
        std::fill(std::begin(buf), std::end(buf), u'#');
        EXPECT_EQ(_snwprintf(buf, c.count, u"%s", u"hello"), c.snwResult);
        EXPECT_EQ(std::u16string(buf, 8), c.snwText);
        std::fill(std::begin(buf), std::end(buf), u'#');
        // Unlike _snwprintf, swprintf keeps room for the terminator within the count. Five
        // characters therefore fail at a count of 5 and leave only hell and a zero, and a count of
        // 0 writes nothing.
        EXPECT_EQ(swprintf(buf, c.count, u"%s", u"hello"), c.swResult);
        EXPECT_EQ(std::u16string(buf, 8), c.swText);
    }
    // A huge width is counted, not stored.
    WCHAR small[4];
    // The digit comes after 99999 spaces, so the four stored characters are padding without a
    // terminator, and the result is -1.
    EXPECT_EQ(_snwprintf(small, 4, u"%100000d", 1), -1);
    EXPECT_EQ(std::u16string(small, 4), u"    ");
}

} // namespace
