// Conversions: numbers and hexadecimal text, code pages, user names, and the ordering and
// pinyin initials of GB2312 text.
#include <gtest/gtest.h>

#include <string>

#include "mivora/mivora.h"

namespace {

// Converts unit by unit without a code page, so the tables that use it hold ASCII only; Chinese
// text is written as bytes or as wide literals.
template <class C> std::basic_string<C> S(std::u16string_view text) {
    return std::basic_string<C>(text.begin(), text.end());
}

// The general template is left undefined, so a test run with a type other than CHAR or WCHAR fails
// to compile.
template <class C> struct Conversions;
template <> struct Conversions<CHAR> {
    static constexpr auto LongToChar = ConvertLongToCharA;
    static constexpr auto HexToDword = HexStringToDwordA;
    static constexpr auto ByteToHex = ByteToHexStringA;
    static constexpr auto HexToByte = HexStringToByteA;
    static constexpr auto ValidUserName = IsValidUserNameA;
};
template <> struct Conversions<WCHAR> {
    static constexpr auto LongToChar = ConvertLongToCharW;
    static constexpr auto HexToDword = HexStringToDwordW;
    static constexpr auto ByteToHex = ByteToHexStringW;
    static constexpr auto HexToByte = HexStringToByteW;
    static constexpr auto ValidUserName = IsValidUserNameW;
};

// Here the type parameter is the character type itself, and the functions are looked up through
// Conversions.
template <class C> class Twins : public testing::Test {};
using BothWidths = testing::Types<CHAR, WCHAR>;
TYPED_TEST_SUITE(Twins, BothWidths);

// Digits are produced from the lowest up until the width is filled, with zeros in front. 100 in
// base 37 is 2 x 37 + 26, and digit 26 is "Q", hence "02Q". 1332 has the digits 36 and 0: at width
// 1 only the 0 is needed, at width 2 the 36 has no character and the text is empty.
TYPED_TEST(Twins, NumbersToText) {
    using C = TypeParam;
    using F = Conversions<C>;
    struct Case {
        LONG value;
        int width, base;
        std::u16string_view expected;
    } cases[] = {
        // Higher digits are lost; a negative value or base gives the remainders' magnitudes.
        {255, 4, 16, u"00FF"},
        {12345, 3, 10, u"345"},
        {5, 4, 2, u"0101"},
        {35, 2, 36, u"0Z"},
        {-255, 4, 16, u"00FF"},
        {255, 4, -16, u"00FF"},
        {-2147483647 - 1, 10, 10, u"2147483648"},
        {7, 0, 10, u""},
        // Any base whose digits stay within 0 to Z; 1332 is 36 x 37, its 36 among the lost.
        {100, 3, 37, u"02Q"},
        {1332, 1, 37, u"0"},
        {5, 2, 1000, u"05"},
        // A digit of 36 has no character; bases 0, 1 and -1 cannot divide the value down.
        {1332, 2, 37, u""},
        {36, 3, -37, u""},
        {5, 2, 0, u""},
        {5, 2, 1, u""},
        {5, 2, -1, u""},
    };
    for (const Case& c : cases) {
        // The x characters show that the function wrote something: had it left the buffer alone,
        // the cases that expect an empty text would read "xxxx". The largest width, 10, fits with
        // its terminator.
        C buffer[16] = {'x', 'x', 'x', 'x'};
        EXPECT_EQ(F::LongToChar(c.value, buffer, c.width, c.base), buffer);
        EXPECT_EQ(std::basic_string<C>(buffer), S<C>(c.expected))
            << c.value << " width " << c.width << " base " << c.base;
    }
    // A negative width is refused with null and an untouched buffer, unlike width 0, which gives
    // an empty text.
    C untouched[4] = {'x', 0};
    EXPECT_EQ(F::LongToChar(5, untouched, -1, 10), nullptr);
    EXPECT_EQ(untouched[0], 'x');
    EXPECT_EQ(F::LongToChar(5, nullptr, 2, 10), nullptr);
}

// Reading stops at the first character that is no hexadecimal digit, so "12g4" gives 0x12 and
// "x12" gives 0. Each digit moves the value up by four bits; the ninth digit of "123456789" pushes
// the leading 1 out of the 32 bits.
TYPED_TEST(Twins, HexadecimalText) {
    using C = TypeParam;
    using F = Conversions<C>;
    struct Case {
        std::u16string_view text;
        DWORD expected;
    } dwords[] = {
        {u"0x1A2b", 0x1A2B},
        {u"0X10", 0x10},
        {u"ff", 0xFF},
        {u"12g4", 0x12},
        {u"123456789", 0x23456789}, // wraps
        {u"x12", 0},
        {u"", 0},
    };
    for (const Case& c : dwords) {
        EXPECT_EQ(F::HexToDword(S<C>(c.text).c_str()), c.expected)
            << std::string(c.text.begin(), c.text.end());
    }
    EXPECT_EQ(F::HexToDword(nullptr), 0u);

    // Two digits and the terminator, the least room ByteToHex needs. Its digits are lower case,
    // while LongToChar writes upper case.
    C hex[3];
    F::ByteToHex(0x1F, hex);
    EXPECT_EQ(std::basic_string<C>(hex), S<C>(u"1f"));
    F::ByteToHex(0xA0, hex);
    EXPECT_EQ(std::basic_string<C>(hex), S<C>(u"a0"));
    F::ByteToHex(0xA0, nullptr);

    EXPECT_EQ(F::HexToByte(S<C>(u"1f").c_str()), 0x1F);
    EXPECT_EQ(F::HexToByte(S<C>(u"a0").c_str()), 0xA0);
    EXPECT_EQ(F::HexToByte(S<C>(u"99").c_str()), 0x99);
    // The counter is an int because a BYTE would wrap from 255 to 0 and the loop would not end.
    for (int v = 0; v < 256; ++v) {
        F::ByteToHex(static_cast<BYTE>(v), hex);
        EXPECT_EQ(F::HexToByte(hex), v);
    }
    // Empty and null text give 0, the same result as "00", so a caller cannot tell them apart by
    // the value.
    EXPECT_EQ(F::HexToByte(S<C>(u"").c_str()), 0);
    EXPECT_EQ(F::HexToByte(nullptr), 0);
}

// A valid name starts with a letter or an underscore and goes on with letters, digits or
// underscores. The cut to 20 characters comes before the check, so what follows the 20th cannot
// make a name invalid.
TYPED_TEST(Twins, UserNames) {
    using C = TypeParam;
    using F = Conversions<C>;
    struct Case {
        std::u16string_view name;
        BOOL valid;
    } cases[] = {
        {u"user_1", TRUE},
        {u"_x", TRUE},
        {u"Z9", TRUE},
        {u"1user", FALSE},
        {u"", FALSE},
        {u"user-1", FALSE},
        {u"user 1", FALSE},
        {u"abcdefghijklmnopqrst-", TRUE}, // the "-" is cut off with the 21st character
    };
    for (const Case& c : cases) {
        // The function shortens the name in the caller's buffer, so each case passes a writable
        // copy of its own.
        auto name = S<C>(c.name);
        EXPECT_EQ(F::ValidUserName(name.data()), c.valid)
            << std::string(c.name.begin(), c.name.end());
    }
    auto longName = S<C>(u"a_very_long_user_name_indeed");
    EXPECT_TRUE(F::ValidUserName(longName.data()));
    // Built from c_str() so that it ends at the terminator the cut has written; the size of
    // longName itself still has its old value.
    EXPECT_EQ(std::basic_string<C>(longName.c_str()), S<C>(u"a_very_long_user_nam"));
    EXPECT_FALSE(F::ValidUserName(nullptr));
}

TEST(CodePages, ConvertTheWholeStringWithItsTerminator) {
    const char gb[] = "\xD6\xD0\xCE\xC4"; // two GB2312 characters
    WCHAR wide[8];
    // A null buffer with size 0 asks for the size needed, terminator included: two characters and
    // the terminator make 3. A null buffer with any other size is refused with 0, as checked
    // below.
    EXPECT_EQ(MB2WC(nullptr, gb, 0, 936), 3);
    EXPECT_EQ(MB2WC(wide, gb, 8, 936), 3);
    EXPECT_EQ(std::u16string(wide), u"\u4E2D\u6587");
    // Two units would hold the characters but not the terminator, and the result is 0, not a cut
    // text.
    EXPECT_EQ(MB2WC(wide, gb, 2, 936), 0); // too small
    EXPECT_EQ(MB2WC(wide, nullptr, 8, 936), 0);
    EXPECT_EQ(MB2WC(nullptr, gb, 8, 936), 0);
    EXPECT_EQ(MB2WC(wide, "ab\0cd", 8, 65001), 3); // stops at the first zero byte

    char bytes[8];
    // In this direction the size counts bytes: two for each character and one for the terminator
    // make 5.
    EXPECT_EQ(WC2MB(nullptr, u"\u4E2D\u6587", 0, 936), 5);
    EXPECT_EQ(WC2MB(bytes, u"\u4E2D\u6587", 8, 936), 5);
    EXPECT_STREQ(bytes, gb);
    EXPECT_EQ(WC2MB(bytes, nullptr, 8, 936), 0);
    EXPECT_EQ(WC2MB(nullptr, u"a", 8, 936), 0);
}

// The two bytes are compared as one number, first byte high. 0xB0C4 is the last code of "A" and
// 0xB0C5 the first of "B"; codes below 0xB0A1 or above 0xD7F9 give 0, as does a lone lead byte.
TEST(Chinese, PinyinInitialsOfGb2312LevelOne) {
    struct Case {
        const char* text;
        CHAR expected;
    } cases[] = {
        {"\xB0\xA1", 'A'}, // the first boundary of each letter gets that letter
        {"\xB0\xC4", 'A'}, {"\xB0\xC5", 'B'}, {"\xB2\xC1", 'C'}, {"\xB9\xFE", 'H'},
        {"\xBB\xF7", 'J'}, {"\xC5\xB6", 'O'}, {"\xC5\xBE", 'P'}, {"\xCD\xDA", 'W'},
        {"\xD4\xD1", 'Z'}, {"\xD7\xF9", 'Z'}, // the end mark is still Z
        {"\xD7\xFA", 0},   {"\xB0\xA0", 0},   {"ab", 0},         {"\xB0", 0},
        {"", 0},
    };
    for (const Case& c : cases) {
        // The message shows both bytes as one hexadecimal number, such as b0a1. They are cast to
        // unsigned char first because a plain char may be negative from 0x80 up.
        EXPECT_EQ(GetChineseFirstCharacter(c.text), c.expected)
            << std::hex
            << (static_cast<unsigned char>(c.text[0]) << 8 | static_cast<unsigned char>(c.text[1]));
    }
    EXPECT_EQ(GetChineseFirstCharacter(nullptr), 0);
}

TEST(Chinese, RangeComparisons) {
    // The narrow form includes the upper bound, the wide form excludes it.
    EXPECT_TRUE(IsChineseBetweenA("b", "d", "D"));
    // Case is ignored, so "B" equals the lower bound, which both forms include.
    EXPECT_TRUE(IsChineseBetweenA("b", "d", "B"));
    // "da" sorts after "d", so even an included upper bound does not cover longer text that starts
    // with it.
    EXPECT_FALSE(IsChineseBetweenA("b", "d", "da"));
    EXPECT_TRUE(IsChineseBetweenA("\xB0\xA1", "\xB0\xC4", "\xB0\xB0"));
    EXPECT_FALSE(IsChineseBetweenA("\xB0\xA1", "\xB0\xC4", "\xB0\xC5"));
    EXPECT_FALSE(IsChineseBetweenA(nullptr, "d", "c"));

    EXPECT_TRUE(IsChineseBetweenW(u"b", u"d", u"C"));
    EXPECT_TRUE(IsChineseBetweenW(u"b", u"d", u"B"));
    // "D" equals the upper bound when case is ignored; the narrow form accepts the same arguments
    // above.
    EXPECT_FALSE(IsChineseBetweenW(u"b", u"d", u"D"));
    EXPECT_FALSE(IsChineseBetweenW(u"b", u"d", nullptr));
}

} // namespace
