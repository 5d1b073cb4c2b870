/*
 * Checks the wide string functions on 16-bit characters: copying, comparing, searching, case
 * mapping, classification, and conversion between text and integers. Most tests run a table of
 * cases through two or more related functions, so that these are held to the same expectations.
 * The cases lean towards the edges: bounds that cut a string short, characters outside ASCII,
 * surrogate halves, numbers beyond 32 bits and bases outside the valid range.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "wce/wstr.h"

namespace {

// Reduces a comparison result to -1, 0 or 1, because the comparison functions promise only a sign
// and not a particular value.
int Sign(int v) {
    return (v > 0) - (v < 0);
}

TEST(WideStrings, CopyAndConcatenateRespectTheirBounds) {
    WCHAR buf[8];
    std::fill(std::begin(buf), std::end(buf), u'#');
    // A short source is padded with zeros up to the count: two letters and three zeros, with the
    // sixth character untouched.
    wcsncpy(buf, u"ab", 5);
    EXPECT_EQ(std::u16string(buf, 6), (std::u16string{u'a', u'b', 0, 0, 0, u'#'}));

    std::fill(std::begin(buf), std::end(buf), u'#');
    wcsncpy(buf, u"abcdef", 3); // source too long: no terminator
    EXPECT_EQ(std::u16string(buf, 4), u"abc#");

    WCHAR cat[16] = u"Lyr";
    // The count limits the characters taken from the source. The terminator is added on top of it,
    // unlike with wcsncpy.
    wcsncat(cat, u"icsXYZ", 3);
    EXPECT_EQ(std::u16string(cat), u"Lyrics");
    // The copy starts on the old terminator and returns its destination, so the outer call appends
    // right after the space. The length is 6 + 1 + 2 = 9, which a limit of 4 cuts to 4.
    wcscat(wcscpy(cat + wcslen(cat), u" "), u"on");
    EXPECT_EQ(std::u16string(cat), u"Lyrics on");
    EXPECT_EQ(wcsnlen(cat, 4), 4u);
    EXPECT_EQ(wcsnlen(cat, 64), 9u);
}

TEST(WideStrings, ComparisonsOrderByUnsignedCodeUnits) {
    struct Case {
        const WCHAR* a;
        const WCHAR* b;
        // A limit of 9 is longer than any string in the table, so those rows compare whole strings
        // and also serve to check the unbounded functions below. The row with a limit of 2 stops
        // before the difference and is left out there.
        size_t n;
        int exact;  // wcsncmp(a, b, n)
        int noCase; // _wcsnicmp(a, b, n)
    } cases[] = {
        {u"abc", u"abc", 9, 0, 0},
        {u"abc", u"abd", 9, -1, -1},
        {u"abc", u"ab", 9, 1, 1},
        {u"abc", u"abd", 2, 0, 0},
        {u"ABC", u"abc", 9, -1, 0},
        {u"\u4E2D", u"a", 9, 1, 1}, // above 0x7FFF still compares as greater
        {u"\xFFFF", u"\x0001", 9, 1, 1},
        {u"_", u"A", 9, 1, -1}, // 'A' compares as 'a' (0x61) > '_' (0x5F)
        {u"\u00C4pfel", u"\u00E4PFEL", 9, -1, 0},
        {u"\u03A9mega", u"\u03C9MEGA", 9, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        EXPECT_EQ(Sign(wcsncmp(c.a, c.b, c.n)), c.exact);
        EXPECT_EQ(Sign(_wcsnicmp(c.a, c.b, c.n)), c.noCase);
        if (c.n > 8) {
            EXPECT_EQ(Sign(wcscmp(c.a, c.b)), c.exact);
            EXPECT_EQ(Sign(_wcsicmp(c.a, c.b)), c.noCase);
        }
    }
}

TEST(WideStrings, Search) {
    WCHAR path[] = u"\\My Music\\song.lrc";
    WCHAR* slash = wcsrchr(path, u'\\');
    ASSERT_NE(slash, nullptr);
    // The first backslash is at 0 and the eight characters of My Music follow, so the last one is
    // at 9 and the file name starts at 10.
    EXPECT_EQ(slash - path, 9);
    EXPECT_EQ(wcschr(path, u'\\'), path);
    EXPECT_EQ(wcschr(path, 0), path + wcslen(path)); // the terminator is part of the string
    EXPECT_EQ(wcschr(path, u'z'), nullptr);
    EXPECT_EQ(wcsstr(path, u"song"), path + 10);
    EXPECT_EQ(wcsstr(path, u""), path);
    EXPECT_EQ(wcsstr(path, u"songs"), nullptr);
    // The earliest match in the path counts, not the first character of the set: the dot at 14
    // comes before the l at 15.
    EXPECT_EQ(wcspbrk(path, u"l."), path + 14);
    EXPECT_EQ(wcspbrk(path, u"xz"), nullptr);
    EXPECT_EQ(wcsspn(u"  \tword", u" \t"), 3u);
    EXPECT_EQ(wcscspn(u"name.ext", u"."), 4u);
    // With no match the result is the full length, not a failure value.
    EXPECT_EQ(wcscspn(u"name", u"."), 4u);
}

TEST(WideStrings, CaseMappingCoversTheBmp) {
    struct Case {
        WCHAR lower, upper;
    } pairs[] = {
        {u'a', u'A'},           {u'z', u'Z'},           {u'\u00E4', u'\u00C4'},
        {u'\u00FF', u'\u0178'}, {u'\u03C9', u'\u03A9'}, {u'\u0436', u'\u0416'},
        {u'\uFF41', u'\uFF21'},
    };
    // Each pair is mapped both ways. U+00FF has its capital at U+0178, so a fixed distance between
    // the two cases would not do.
    for (auto [lower, upper] : pairs) {
        EXPECT_EQ(towupper(lower), upper) << int(lower);
        EXPECT_EQ(towlower(upper), lower) << int(upper);
        EXPECT_TRUE(iswlower(lower) && iswupper(upper) && iswalpha(lower)) << int(lower);
    }
    // Characters without case, and surrogate halves, stay as they are.
    for (WCHAR c : {u'1', u'@', u'\u4E2D', WCHAR(0xD83C), WCHAR(0xDFB5), u'\u3002'}) {
        EXPECT_EQ(towupper(c), c);
        EXPECT_EQ(towlower(c), c);
    }
    WCHAR text[] = u"Gr\u00FC\u00DFe \u4E2D\u6587 ABC";
    // The sharp s has no single-character capital in this mapping and stays as it is, so the text
    // keeps its length and can be changed in place.
    EXPECT_EQ(std::u16string(_wcsupr(text)), u"GR\u00DC\u00DFE \u4E2D\u6587 ABC");
    EXPECT_EQ(std::u16string(_wcslwr(text)), u"gr\u00FC\u00DFe \u4E2D\u6587 abc");
}

TEST(WideStrings, Classification) {
    struct Case {
        WCHAR c;
        bool alpha, digit, space, xdigit, punct;
    } cases[] = {
        {u'a', true, false, false, true, false},
        {u'G', true, false, false, false, false},
        {u'7', false, true, false, true, false},
        {u' ', false, false, true, false, false},
        {u'\t', false, false, true, false, false},
        {u'\r', false, false, true, false, false},
        {u'!', false, false, false, false, true},
        {u'~', false, false, false, false, true},
        {u'\u00E9', true, false, false, false, false},
        {u'\u4E2D', true, false, false, false, false},
        {u'\u3000', false, false, true, false, false}, // ideographic space
        {u'\u3002', false, false, false, false, true}, // ideographic full stop
        {WCHAR(0xD800), false, false, false, false, false},
        {0, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.c));
        // The functions may return any nonzero value for yes, so the result is made a bool before
        // it is compared.
        EXPECT_EQ(iswalpha(c.c) != 0, c.alpha);
        EXPECT_EQ(iswdigit(c.c) != 0, c.digit);
        EXPECT_EQ(iswspace(c.c) != 0, c.space);
        EXPECT_EQ(iswxdigit(c.c) != 0, c.xdigit);
        EXPECT_EQ(iswpunct(c.c) != 0, c.punct);
        EXPECT_EQ(iswalnum(c.c) != 0, c.alpha || c.digit);
    }
}

// Covers reading up to the first character that does not fit. A space after the sign ends the
// number before it starts, so "- 3" gives 0. Values too large keep their low 32 bits: 4294967297
// is 2^32 + 1 and gives 1.
TEST(WideStrings, WtolSkipsSpaceTakesSignAndWraps) {
    struct Case {
        const WCHAR* text;
        LONG value;
    } cases[] = {
        {u"42", 42},
        {u"  \t\n-17abc", -17},
        {u"+5", 5},
        {u"12 34", 12},
        {u"", 0},
        {u"abc", 0},
        {u"- 3", 0},
        {u"2147483647", INT32_MAX},
        {u"-2147483648", INT32_MIN},
        {u"2147483648", INT32_MIN}, // wraps modulo 2^32
        {u"4294967297", 1},
        {u"\u3000 8", 8},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(_wtol(c.text), c.value) << std::string(c.text, c.text + wcslen(c.text));
        EXPECT_EQ(_wtoi(c.text), c.value);
    }
}

TEST(WideStrings, WcstolAndWcstoulClampAndReportTheEnd) {
    struct Case {
        const WCHAR* text;
        int base;
        LONG value;
        // Number of characters consumed, with leading spaces and the sign included: " 123x" uses
        // 4. It is 0 when nothing was converted, even after spaces, and for the bases 1 and 37,
        // which lie outside 2 to 36. In "0xg" only the zero counts, as no hex digit follows the x.
        size_t used;
    } cases[] = {
        {u" 123x", 10, 123, 4},
        {u"0x1F", 0, 31, 4},
        {u"0x1F", 16, 31, 4},
        {u"017", 0, 15, 3},
        {u"-z", 36, -35, 2},
        {u"0xg", 16, 0, 1},
        {u"abc", 10, 0, 0},
        {u"  ", 10, 0, 0},
        {u"99999999999", 10, INT32_MAX, 11},
        {u"-99999999999", 10, INT32_MIN, 12},
        {u"-2147483648", 10, INT32_MIN, 11},
        {u"12", 1, 0, 0},
        {u"12", 37, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + wcslen(c.text)));
        WCHAR* end = nullptr;
        EXPECT_EQ(wcstol(c.text, &end, c.base), c.value);
        EXPECT_EQ(size_t(end - c.text), c.used);
    }
    WCHAR* end = nullptr;
    // Three ways to the same value: the largest number that fits, one too large that is clamped,
    // and -1, which is negated modulo 2^32.
    EXPECT_EQ(wcstoul(u"4294967295", &end, 10), 0xFFFFFFFFu);
    EXPECT_EQ(wcstoul(u"4294967296", &end, 10), 0xFFFFFFFFu);
    EXPECT_EQ(wcstoul(u"-1", &end, 10), 0xFFFFFFFFu);
    EXPECT_EQ(wcstoul(u"ff", nullptr, 16), 255u);
}

// Only radix 10 shows a sign. Other radixes show the 32 bits as an unsigned number, so -1 in hex
// is ffffffff, and a radix outside 2 to 36 gives an empty string.
TEST(WideStrings, IntegerToText) {
    struct Case {
        LONG value;
        int radix;
        const WCHAR* text;
    } cases[] = {
        {0, 10, u"0"},         {-45, 10, u"-45"}, {INT32_MIN, 10, u"-2147483648"},
        {-1, 16, u"ffffffff"}, {255, 16, u"ff"},  {5, 2, u"101"},
        {35, 36, u"z"},        {7, 1, u""},       {7, 37, u""},
    };
    for (const Case& c : cases) {
        // The longest result is 32 binary digits and a terminator, which fits in 34.
        WCHAR buf[34];
        EXPECT_EQ(std::u16string(_ltow(c.value, buf, c.radix)), c.text) << c.value;
        EXPECT_EQ(std::u16string(_itow(c.value, buf, c.radix)), c.text) << c.value;
    }
    WCHAR buf[34];
    EXPECT_EQ(std::u16string(_ultow(0xFFFFFFFFu, buf, 10)), u"4294967295");
    EXPECT_EQ(std::u16string(_ultow(0x80000000u, buf, 2)), u"1" + std::u16string(31, u'0'));
}

TEST(WideStrings, DuplicateOnTheCHeap) {
    WCHAR* copy = _wcsdup(u"\u6B4C\u8BCD");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::u16string(copy), u"\u6B4C\u8BCD");
    // The copy belongs to the caller and comes from the C heap, so it is released with free and
    // not with delete.
    std::free(copy);
    EXPECT_EQ(_wcsdup(nullptr), nullptr);
}

} // namespace
