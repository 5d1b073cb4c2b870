#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "wce/codepage.h"
#include "wce/host.h"
#include "wce/kernel.h"

namespace {

std::u16string ToWide(UINT cp, const std::string& bytes, DWORD flags = 0) {
    int n = MultiByteToWideChar(cp, flags, bytes.data(), (int)bytes.size(), nullptr, 0);
    std::u16string out(n, u'\0');
    if (n) {
        EXPECT_EQ(n,
                  MultiByteToWideChar(cp, flags, bytes.data(), (int)bytes.size(), out.data(), n));
    }
    return out;
}

std::string ToBytes(UINT cp, const std::u16string& text, const char* defaultChar = nullptr,
                    BOOL* usedDefault = nullptr) {
    int n = WideCharToMultiByte(cp, 0, text.data(), (int)text.size(), nullptr, 0, defaultChar,
                                usedDefault);
    std::string out(n, '\0');
    if (n) {
        EXPECT_EQ(n, WideCharToMultiByte(cp, 0, text.data(), (int)text.size(), out.data(), n,
                                         defaultChar, usedDefault));
    }
    return out;
}

// Original sample text, in simplified and traditional script.
const std::u16string kSimplified =
    u"夜里的风吹过小城，灯光一盏一盏亮起来。我们在桥边等待，歌声慢慢落在水面上。(Track 7)";
const std::u16string kTraditional =
    u"夜裡的風吹過小城，燈光一盞一盞亮起來。我們在橋邊等待，歌聲慢慢落在水面上。(Track 7)";

TEST(CodePage, ChineseTextsRoundTrip) {
    std::string gbk = ToBytes(936, kSimplified);
    EXPECT_EQ(kSimplified, ToWide(936, gbk));
    std::string big5 = ToBytes(950, kTraditional);
    EXPECT_EQ(kTraditional, ToWide(950, big5));
    EXPECT_EQ(kTraditional, ToWide(CP_UTF8, ToBytes(CP_UTF8, kTraditional)));

    // Known code points of both tables.
    EXPECT_EQ("\xB9\xFA\xD2\xBB", ToBytes(936, u"国一"));
    EXPECT_EQ("\xB0\xEA\xA4\x40", ToBytes(950, u"國一"));
    EXPECT_EQ("\xA1\x40", ToBytes(950, u"\x3000"));
    EXPECT_EQ(u"\x20AC", ToWide(950, "\xA3\xE1"));
}

bool InBig5StandardSet(int code) {
    int trail = code & 0xFF;
    bool trailOk = (trail >= 0x40 && trail <= 0x7E) || (trail >= 0xA1 && trail <= 0xFE);
    return trailOk && ((code >= 0xA140 && code <= 0xA3BF) || (code >= 0xA440 && code <= 0xC67E) ||
                       (code >= 0xC940 && code <= 0xF9D5));
}

// Every two-byte GBK code that decodes encodes back to itself, and so does every code of the
// Big5 standard set (symbols A140-A3BF, hanzi A440-C67E and C940-F9D5), which decodes whole.
TEST(CodePage, DoubleByteTablesRoundTripEveryCode) {
    int gbk = 0;
    int big5 = 0;
    for (int code = 0x8140; code <= 0xFEFE; ++code) {
        std::string bytes = {(char)(code >> 8), (char)(code & 0xFF)};
        std::u16string wide = ToWide(936, bytes);
        if (wide.size() == 1 && wide[0] != 0xFFFD) {
            ++gbk;
            ASSERT_EQ(bytes, ToBytes(936, wide)) << std::hex << code;
        }
        // Big5 holds 十 and 卅 twice; they encode to their places among the hanzi.
        if (!InBig5StandardSet(code) || code == 0xA2CC || code == 0xA2CE) continue;
        ++big5;
        wide = ToWide(950, bytes);
        ASSERT_EQ(1u, wide.size()) << std::hex << code;
        ASSERT_NE(0xFFFD, wide[0]) << std::hex << code;
        ASSERT_EQ(bytes, ToBytes(950, wide)) << std::hex << code;
    }
    EXPECT_GT(gbk, 21700); // 21003 hanzi and the symbols of GB2312 and GBK
    EXPECT_EQ(408 + 5401 + 7652 - 2, big5);
}

TEST(CodePage, SizeRulesAtTheBoundaries) {
    // "ab国" in GBK: 4 bytes and the terminator; 3 WCHARs and the terminator.
    const char* narrow = "ab\xB9\xFA";
    const char16_t* wide = u"ab国";
    struct Case {
        int srcLen;
        int dstLen;
        int expected;
        DWORD error;
    };
    // To UTF-16.
    for (Case c : std::vector<Case>{{-1, 0, 4, 0},
                                    {4, 0, 3, 0},
                                    {-1, 4, 4, 0},
                                    {-1, 3, 0, ERROR_INSUFFICIENT_BUFFER},
                                    {4, 3, 3, 0},
                                    {4, 2, 0, ERROR_INSUFFICIENT_BUFFER},
                                    {0, 8, 0, ERROR_INVALID_PARAMETER},
                                    {-2, 8, 0, ERROR_INVALID_PARAMETER},
                                    {4, -1, 0, ERROR_INVALID_PARAMETER}}) {
        char16_t buffer[8];
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        SetLastError(0);
        int n = MultiByteToWideChar(936, 0, narrow, c.srcLen, c.dstLen > 0 ? buffer : nullptr,
                                    c.dstLen);
        EXPECT_EQ(c.expected, n) << c.srcLen << "/" << c.dstLen;
        if (c.error) {
            EXPECT_EQ(c.error, GetLastError()) << c.srcLen << "/" << c.dstLen;
        }
        if (n == 0) {
            EXPECT_EQ(u'#', buffer[0]);
        }
        if (n > 0 && c.dstLen > 0) {
            EXPECT_EQ(std::u16string(wide, 3), std::u16string(buffer, 3));
        }
        if (c.srcLen == -1 && c.dstLen > 0 && n == 4) {
            EXPECT_EQ(u'\0', buffer[3]);
        }
    }
    // To bytes.
    for (Case c : std::vector<Case>{{-1, 0, 5, 0},
                                    {3, 0, 4, 0},
                                    {-1, 5, 5, 0},
                                    {-1, 4, 0, ERROR_INSUFFICIENT_BUFFER},
                                    {3, 4, 4, 0},
                                    {3, 3, 0, ERROR_INSUFFICIENT_BUFFER},
                                    {0, 8, 0, ERROR_INVALID_PARAMETER},
                                    {-2, 8, 0, ERROR_INVALID_PARAMETER},
                                    {3, -1, 0, ERROR_INVALID_PARAMETER}}) {
        char buffer[8];
        std::fill(std::begin(buffer), std::end(buffer), '#');
        SetLastError(0);
        int n = WideCharToMultiByte(936, 0, wide, c.srcLen, c.dstLen > 0 ? buffer : nullptr,
                                    c.dstLen, nullptr, nullptr);
        EXPECT_EQ(c.expected, n) << c.srcLen << "/" << c.dstLen;
        if (c.error) {
            EXPECT_EQ(c.error, GetLastError()) << c.srcLen << "/" << c.dstLen;
        }
        if (n == 0) {
            EXPECT_EQ('#', buffer[0]);
        }
        if (n > 0 && c.dstLen > 0) {
            EXPECT_EQ(std::string(narrow, 4), std::string(buffer, 4));
        }
    }
}

TEST(CodePage, BadArgumentsFailWithTheirError) {
    char16_t wide[4];
    char narrow[4];
    BOOL used;
    struct Case {
        const char* what;
        std::function<int()> call;
        DWORD error;
    };
    const std::vector<Case> cases = {
        {"null source", [&] { return MultiByteToWideChar(CP_UTF8, 0, nullptr, -1, wide, 4); },
         ERROR_INVALID_PARAMETER},
        {"null destination", [&] { return MultiByteToWideChar(CP_UTF8, 0, "a", -1, nullptr, 4); },
         ERROR_INVALID_PARAMETER},
        {"source is destination",
         [&] {
             return MultiByteToWideChar(CP_UTF8, 0, narrow, 2, reinterpret_cast<LPWSTR>(narrow), 2);
         },
         ERROR_INVALID_PARAMETER},
        {"unknown code page", [&] { return MultiByteToWideChar(12345, 0, "a", -1, wide, 4); },
         ERROR_INVALID_PARAMETER},
        {"mac code page", [&] { return MultiByteToWideChar(CP_MACCP, 0, "a", -1, wide, 4); },
         ERROR_INVALID_PARAMETER},
        {"unknown flag", [&] { return MultiByteToWideChar(1252, 0x1000, "a", -1, wide, 4); },
         ERROR_INVALID_FLAGS},
        {"strict, bad UTF-8",
         [&] { return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xFF", 2, wide, 4); },
         ERROR_NO_UNICODE_TRANSLATION},
        {"strict, lone GBK lead",
         [&] { return MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, "a\xB9", 2, wide, 4); },
         ERROR_NO_UNICODE_TRANSLATION},
        {"null wide source",
         [&] { return WideCharToMultiByte(936, 0, nullptr, -1, narrow, 4, nullptr, nullptr); },
         ERROR_INVALID_PARAMETER},
        {"UTF-8 with default char",
         [&] { return WideCharToMultiByte(CP_UTF8, 0, u"a", -1, narrow, 4, "?", nullptr); },
         ERROR_INVALID_PARAMETER},
        {"UTF-8 with used flag",
         [&] { return WideCharToMultiByte(CP_UTF8, 0, u"a", -1, narrow, 4, nullptr, &used); },
         ERROR_INVALID_PARAMETER},
        {"unknown code page to bytes",
         [&] { return WideCharToMultiByte(54321, 0, u"a", -1, narrow, 4, nullptr, nullptr); },
         ERROR_INVALID_PARAMETER},
        {"strict, lone surrogate",
         [&] {
             return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, u"a\xD800", 2, narrow, 4,
                                        nullptr, nullptr);
         },
         ERROR_NO_UNICODE_TRANSLATION},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(0, c.call()) << c.what;
        EXPECT_EQ(c.error, GetLastError()) << c.what;
    }
}

TEST(CodePage, InvalidBytesDecodeToReplacement) {
    struct Case {
        UINT cp;
        std::string bytes;
        std::u16string expected;
    };
    const std::vector<Case> cases = {
        {CP_UTF8,
         "a\x80"
         "b",
         u"a\xFFFD"
         "b"},                                              // lone continuation byte
        {CP_UTF8, "\xC0\x80x", u"\xFFFD\xFFFDx"},           // overlong NUL
        {CP_UTF8, "\xED\xA0\x80!", u"\xFFFD\xFFFD\xFFFD!"}, // encoded surrogate
        {CP_UTF8,
         "\xE4\xB8"
         "a",
         u"\xFFFD"
         "a"},                                        // truncated in the middle
        {CP_UTF8, "a\xE4\xB8", u"a\xFFFD"},           // truncated at the end
        {CP_UTF8, "\xF5\x80", u"\xFFFD\xFFFD"},       // beyond U+10FFFF
        {CP_UTF8, "\xF0\x9F\x8E\xB5", u"\U0001F3B5"}, // valid supplementary
        {936, "\xB9\xFA\xB9", u"国\xFFFD"},           // lone lead byte at the end
        {936,
         "\xB9\x30"
         "1",
         u"\xFFFD"
         "01"}, // ASCII after a lead is kept
        {936,
         "\xFF"
         "a",
         u"\xFFFD"
         "a"},                              // never a lead byte
        {950, "\xA4\x40\xA4", u"一\xFFFD"}, // lone lead byte at the end
        {950, "\xA1\x30",
         u"\xFFFD"
         "0"},                        // no Big5 trail byte
        {20127, "A\xE9", u"A\xFFFD"}, // ASCII has no high half
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, ToWide(c.cp, c.bytes)) << c.cp << " " << c.bytes;
    }
}

TEST(CodePage, Windows1252HighHalf) {
    EXPECT_EQ(u"\x20AC\x201C\x0178\x00E9", ToWide(1252, "\x80\x93\x9F\xE9"));
    std::string all;
    for (int b = 1; b < 256; ++b)
        all.push_back((char)b);
    std::u16string wide = ToWide(1252, all);
    ASSERT_EQ(255u, wide.size());
    EXPECT_EQ(u'\x0081', wide[0x80]); // undefined bytes keep their value
    EXPECT_EQ(all, ToBytes(1252, wide));

    BOOL used = FALSE;
    EXPECT_EQ("caf\xE9 ??", ToBytes(1252, u"café 国語", nullptr, &used));
    EXPECT_TRUE(used);
    EXPECT_EQ("ab*",
              ToBytes(1252, u"ab\U0001F3B5", "*", &used)); // a surrogate pair is one character
    EXPECT_TRUE(used);
    EXPECT_EQ("ab", ToBytes(1252, u"ab", "*", &used));
    EXPECT_FALSE(used);
}

TEST(CodePage, DefaultCharactersOfTheByteCodePages) {
    BOOL used = FALSE;
    EXPECT_EQ("\xB9\xFA?", ToBytes(936, u"国\x0E01", nullptr, &used)); // Thai is not in GBK
    EXPECT_TRUE(used);
    EXPECT_EQ("\xA1\x48\xA1\x48",
              ToBytes(950, u"\x0E01\xD800", "\xA1\x48", &used)); // two-byte default
    EXPECT_EQ("a\xEF\xBF\xBD"
              "b",
              ToBytes(CP_UTF8, u"a\xDC00"
                               "b"));
    EXPECT_EQ("?", ToBytes(20127, u"é"));
}

TEST(CodePage, AnsiCodePageFollowsTheDeviceProfile) {
    EXPECT_EQ("\x80", ToBytes(CP_ACP, u"\x20AC"));
    EXPECT_FALSE(IsDBCSLeadByte(0xB9));
    EXPECT_EQ(u"\x00C7", ToWide(CP_OEMCP, "\x80")); // 437 beside 1252

    WceDeviceProfile profile;
    WceGetDeviceProfile(&profile);
    profile.ansiCodePage = 950;
    WceSetDeviceProfile(&profile);
    EXPECT_EQ(u"國", ToWide(CP_ACP, "\xB0\xEA"));
    EXPECT_EQ(u"國", ToWide(CP_OEMCP, "\xB0\xEA"));
    EXPECT_TRUE(IsDBCSLeadByte(0xB0));
    EXPECT_FALSE(IsDBCSLeadByte(0x41));
    EXPECT_TRUE(IsDBCSLeadByteEx(936, 0x81));
    EXPECT_FALSE(IsDBCSLeadByteEx(CP_UTF8, 0xE4));

    CPINFO info;
    ASSERT_TRUE(GetCPInfo(CP_ACP, &info));
    EXPECT_EQ(2u, info.MaxCharSize);
    EXPECT_EQ(0x81, info.LeadByte[0]);
    EXPECT_EQ(0xFE, info.LeadByte[1]);
    EXPECT_EQ(0, info.LeadByte[2]);
    ASSERT_TRUE(GetCPInfo(CP_UTF8, &info));
    EXPECT_EQ(4u, info.MaxCharSize);
    EXPECT_FALSE(GetCPInfo(777, &info));
    EXPECT_FALSE(GetCPInfo(936, nullptr));
}

TEST(CodePage, ConcurrentConversionsDoNotInterfere) {
    std::string gbk = ToBytes(936, kSimplified);
    std::string big5 = ToBytes(950, kTraditional);
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                bool simplified = (i + t) % 2 == 0;
                UINT cp = simplified ? 936 : 950;
                const std::u16string& text = simplified ? kSimplified : kTraditional;
                const std::string& bytes = simplified ? gbk : big5;
                char16_t wide[128];
                char narrow[256];
                int w = MultiByteToWideChar(cp, 0, bytes.data(), (int)bytes.size(), wide, 128);
                int b = WideCharToMultiByte(cp, 0, text.data(), (int)text.size(), narrow, 256,
                                            nullptr, nullptr);
                if (std::u16string(wide, w) != text || std::string(narrow, b) != bytes)
                    ++failures[t];
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(std::vector<int>(4, 0), failures);
}

} // namespace
