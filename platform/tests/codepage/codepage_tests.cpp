/*
 * Checks the conversion between UTF-16 and the bytes of many code pages, along with the queries
 * that describe a page. ToWide and ToBytes ask for the size first and then convert, and the
 * round-trip tests send sample texts through both. Tables of fixed cases pin down sizes, errors,
 * replacement characters and refused flags. The last part feeds random texts and the whole BMP
 * both to the public functions and to a path through iconv alone, and requires the same result,
 * error, flag and buffer contents. One test changes the device's ANSI code page, while others name
 * their page outright and so do not depend on it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "codepage/iconv_reference.h"
#include "wce/codepage.h"
#include "wce/host.h"
#include "wce/kernel.h"

namespace {

// Queries the size, then converts into a buffer of exactly that size. The explicit length keeps a
// terminator out of the result. Empty input and failed calls both give an empty string, because a
// source length of zero is itself an error.
std::u16string ToWide(UINT cp, const std::string& bytes, DWORD flags = 0) {
    int n = MultiByteToWideChar(cp, flags, bytes.data(), (int)bytes.size(), nullptr, 0);
    std::u16string out(n, u'\0');
    if (n) {
        // The size query and the real conversion must agree, or callers that allocate from the
        // first would get a wrong buffer.
        EXPECT_EQ(n,
                  MultiByteToWideChar(cp, flags, bytes.data(), (int)bytes.size(), out.data(), n));
    }
    return out;
}

// The counterpart of ToWide. Both calls write to usedDefault, so the caller sees the flag of the
// last one made. An empty result may mean a failure, and the caller can tell only by the error.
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
// The same sentence as kSimplified in the other script. Each goes to the page that holds its
// characters, as one without a place would come back as the default character and break the round
// trip.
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
    // The second byte of 一 is 0x40, which alone is '@': a Big5 trail byte may lie in the ASCII
    // range.
    EXPECT_EQ("\xB0\xEA\xA4\x40", ToBytes(950, u"國一"));
    EXPECT_EQ("\xA1\x40", ToBytes(950, u"\x3000"));
    EXPECT_EQ(u"\x20AC", ToWide(950, "\xA3\xE1"));
}

// Each lead byte has 157 possible trails, 63 from 0x40 to 0x7E and 94 from 0xA1 to 0xFE. The trail
// is tested apart from the ranges because a plain comparison of codes would let in 0xA180, for
// example.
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
        // Lead byte first, whatever the byte order of the machine.
        std::string bytes = {(char)(code >> 8), (char)(code & 0xFF)};
        std::u16string wide = ToWide(936, bytes);
        // A pair that is no GBK code decodes to U+FFFD, sometimes followed by the second byte as a
        // character: 0xB930 gives U+FFFD and '0'. Such pairs are skipped, not counted.
        if (wide.size() == 1 && wide[0] != 0xFFFD) {
            ++gbk;
            ASSERT_EQ(bytes, ToBytes(936, wide)) << std::hex << code;
        }
        // Big5 holds 十 and 卅 twice; they encode to their places among the hanzi.
        if (!InBig5StandardSet(code) || code == 0xA2CC || code == 0xA2CE) continue;
        ++big5;
        wide = ToWide(950, bytes);
        // Unlike GBK above, a code of this set that fails to decode is an error, since the set has
        // no gaps.
        ASSERT_EQ(1u, wide.size()) << std::hex << code;
        ASSERT_NE(0xFFFD, wide[0]) << std::hex << code;
        ASSERT_EQ(bytes, ToBytes(950, wide)) << std::hex << code;
    }
    EXPECT_GT(gbk, 21700); // 21003 hanzi and the symbols of GB2312 and GBK
    // Symbols: two full rows of 157 and 94 codes of the third, 408. First hanzi block: 34 rows and
    // 63 codes, 5401. Second block: 48 rows and 116 codes, 7652. The two codes skipped above come
    // off.
    EXPECT_EQ(408 + 5401 + 7652 - 2, big5);
}

TEST(CodePage, SizeRulesAtTheBoundaries) {
    // "ab国" in GBK: 4 bytes and the terminator; 3 WCHARs and the terminator.
    const char* narrow = "ab\xB9\xFA";
    const char16_t* wide = u"ab国";
    // A srcLen of -1 means up to and including the terminator, and a dstLen of 0 asks for the
    // size. So {-1, 3} needs 4 units, has 3 and fails, while {4, 3} leaves out the terminator and
    // just fits. An error of 0 means that the error is not checked.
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
        // A known filler, so that a failing call that writes anyway is noticed below.
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        SetLastError(0);
        // A destination length of zero or less goes with a null pointer; the length must be judged
        // without the buffer.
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
        // A terminator is written only when the source length took it in.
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
        // With the terminator the text takes 5 bytes, one each for 'a', 'b' and the null and two
        // for 国, so a buffer of 4 is too small for -1 but right for an explicit length of 3.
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
        // Wrapped in a function so that the call runs inside the loop, after the last error has
        // been cleared. The lambdas refer to the buffers above, which must outlive the table.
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
             // The cast makes both pointers equal, and converting in place is refused.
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
             // U+D800 is a high surrogate and needs a low one after it; here the text ends.
             return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, u"a\xD800", 2, narrow, 4,
                                        nullptr, nullptr);
         },
         ERROR_NO_UNICODE_TRANSLATION},
    };
    for (const Case& c : cases) {
        // Without this, an error left by the previous case could pass for the one expected.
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
    // A sequence that began well but was cut short gives one U+FFFD: E4 B8 before 'a' gives one.
    // Bytes that cannot start or continue a sequence give one each, so ED A0 80 gives three. Some
    // literals are split because a hex escape would otherwise swallow a following letter such as
    // 'a' or 'b'.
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
    // Starts at 1, so the text holds no null byte and index i holds byte i + 1.
    for (int b = 1; b < 256; ++b)
        all.push_back((char)b);
    std::u16string wide = ToWide(1252, all);
    ASSERT_EQ(255u, wide.size());
    // Index 0x80 is therefore byte 0x81, one of those that Windows-1252 leaves undefined.
    EXPECT_EQ(u'\x0081', wide[0x80]); // undefined bytes keep their value
    EXPECT_EQ(all, ToBytes(1252, wide));

    BOOL used = FALSE;
    // é has a place, while each of the two characters after the space becomes the page's own
    // default, '?'.
    EXPECT_EQ("caf\xE9 ??", ToBytes(1252, u"café 国語", nullptr, &used));
    EXPECT_TRUE(used);
    EXPECT_EQ("ab*",
              ToBytes(1252, u"ab\U0001F3B5", "*", &used)); // a surrogate pair is one character
    EXPECT_TRUE(used);
    // used is still TRUE from the call before, so the conversion has to write FALSE and not merely
    // leave the flag alone.
    EXPECT_EQ("ab", ToBytes(1252, u"ab", "*", &used));
    EXPECT_FALSE(used);
}

TEST(CodePage, DefaultCharactersOfTheByteCodePages) {
    BOOL used = FALSE;
    EXPECT_EQ("\xB9\xFA?", ToBytes(936, u"国\x0E01", nullptr, &used)); // Thai is not in GBK
    EXPECT_TRUE(used);
    // Both the Thai letter and the lone surrogate are replaced by the whole two-byte default, so
    // four bytes come out.
    EXPECT_EQ("\xA1\x48\xA1\x48",
              ToBytes(950, u"\x0E01\xD800", "\xA1\x48", &used)); // two-byte default
    // UTF-8 accepts no default character; a lone surrogate becomes the encoded U+FFFD, EF BF BD.
    EXPECT_EQ("a\xEF\xBF\xBD"
              "b",
              ToBytes(CP_UTF8, u"a\xDC00"
                               "b"));
    EXPECT_EQ("?", ToBytes(20127, u"é"));
}

TEST(CodePage, AnsiCodePageFollowsTheDeviceProfile) {
    // These first expectations rest on the profile's starting ANSI code page, 1252.
    EXPECT_EQ("\x80", ToBytes(CP_ACP, u"\x20AC"));
    EXPECT_FALSE(IsDBCSLeadByte(0xB9));
    EXPECT_EQ(u"\x00C7", ToWide(CP_OEMCP, "\x80")); // 437 beside 1252

    WceDeviceProfile profile;
    // Reads the current profile and changes one field, so the device's other settings stay as they
    // were.
    WceGetDeviceProfile(&profile);
    profile.ansiCodePage = 950;
    WceSetDeviceProfile(&profile);
    EXPECT_EQ(u"國", ToWide(CP_ACP, "\xB0\xEA"));
    // With 950 as the ANSI page the OEM page follows it and is no longer 437.
    EXPECT_EQ(u"國", ToWide(CP_OEMCP, "\xB0\xEA"));
    EXPECT_TRUE(IsDBCSLeadByte(0xB0));
    EXPECT_FALSE(IsDBCSLeadByte(0x41));
    EXPECT_TRUE(IsDBCSLeadByteEx(936, 0x81));
    // 0xE4 starts a three-byte UTF-8 sequence, but UTF-8 is not a double-byte page and reports no
    // lead bytes.
    EXPECT_FALSE(IsDBCSLeadByteEx(CP_UTF8, 0xE4));

    CPINFO info;
    ASSERT_TRUE(GetCPInfo(CP_ACP, &info));
    EXPECT_EQ(2u, info.MaxCharSize);
    // LeadByte holds pairs of first and last byte, ended by a zero: here the single range 0x81 to
    // 0xFE.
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
    // One slot for each thread, so the counters need no lock. The slots are read after the join.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        // t is copied because the loop goes on changing it; the rest is shared by reference and is
        // only read, apart from the thread's own slot in failures.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                // Neighbouring threads are on opposite pages at the same step, so state kept
                // between calls for one page would be likely to disturb the other.
                bool simplified = (i + t) % 2 == 0;
                UINT cp = simplified ? 936 : 950;
                const std::u16string& text = simplified ? kSimplified : kTraditional;
                const std::string& bytes = simplified ? gbk : big5;
                char16_t wide[128];
                char narrow[256];
                int w = MultiByteToWideChar(cp, 0, bytes.data(), (int)bytes.size(), wide, 128);
                int b = WideCharToMultiByte(cp, 0, text.data(), (int)text.size(), narrow, 256,
                                            nullptr, nullptr);
                // A failed call returns 0, which gives an empty string here and counts as a
                // failure as well.
                if (std::u16string(wide, w) != text || std::string(narrow, b) != bytes)
                    ++failures[t];
            }
        });
    }
    // The threads refer to locals of this test, so they must end before it does.
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(std::vector<int>(4, 0), failures);
}

} // namespace

namespace {

struct Sample {
    UINT cp;
    std::u16string text;
};

// This text and those below join letters of one script with the same ASCII ending, so both halves
// of a page's table are used in each round trip.
const std::u16string kWestern = u"Café déjà vu, señor; naïve façade. (Track 7)";
const std::u16string kCentral = u"Żółta łódź płynie po rzece. (Track 7)";
const std::u16string kCyrillic = u"Тихий вечер над рекой, песня плывёт. (Track 7)";
const std::u16string kGreek = u"Καλησπέρα, η θάλασσα τραγουδά. (Track 7)";
const std::u16string kTurkish = u"Günaydın, şarkı söyle ağaçlara. (Track 7)";
const std::u16string kHebrew = u"שלום עולם, שיר חדש. (Track 7)";
const std::u16string kArabic = u"مرحبا بالعالم، أغنية جديدة. (Track 7)";
const std::u16string kBaltic = u"Labas rytas, ąžuolas šlama. (Track 7)";
const std::u16string kNordic = u"Blåbær på Øya, Ærø. (Track 7)";
const std::u16string kIcelandic = u"Góðan daginn, Þór og Ása. (Track 7)";
const std::u16string kJapanese = u"夜の街にひかりが灯る、カタカナの歌。(Track 7)";
const std::u16string kKorean = u"밤하늘에 별이 빛난다, 노래가 흐른다. (Track 7)";

// A sample text that each code page can hold, encoded and decoded again.
const std::vector<Sample>& Samples() {
    // Built at the first call and kept, so the returned reference stays valid. The additions try
    // what one page holds beyond a relative: the euro sign goes to 858 but not to 850, and 똠 to
    // 949 and 1361 but not to 20949. A new page added here is also picked up by the comparison
    // with iconv, through EveryCodePage.
    static const std::vector<Sample> samples = {
        {437, kWestern},
        {708, kArabic},
        {737, kGreek},
        {775, kBaltic},
        {850, kWestern},
        {852, kCentral},
        {855, kCyrillic},
        {857, kTurkish},
        {858, kWestern + u" 5€"},
        {860, u"Olá, coração de São João. (Track 7)"},
        {861, kIcelandic},
        {862, kHebrew},
        {863, u"Élève française à Québec. (Track 7)"},
        {864, u"\uFEE3\uFEAD\uFEA3\uFE91\uFE8E \u0661\u0662\u0663 \u00B1\u00BD (Track 7)"},
        {865, kNordic},
        {866, kCyrillic},
        {869, kGreek},
        {874, u"สวัสดีตอนเช้า 5€ (Track 7)"},
        {1250, kCentral},
        {1251, kCyrillic},
        {1252, kWestern + u" 5€"},
        {1253, kGreek},
        {1254, kTurkish},
        // Points and marks stay the separate characters their bytes are.
        {1255, u"\u05E9\u05C1\u05B8\u05DC\u05D5\u05B9\u05DD, " + kHebrew},
        {1256, kArabic},
        {1257, kBaltic},
        {1258, u"Vi\u00EA\u0323t Nam, \u0111\u01B0\u01A1\u0300ng xa. (Track 7)"},
        {10000, kWestern},
        {10007, kCyrillic},
        {10017, kCyrillic},
        {10029, kCentral},
        {20106, u"Grüße aus Köln. (Track 7)"},
        {20107, u"Hälsningar från Åre. (Track 7)"},
        {20108, u"Hilsen fra Tromsø, blåbær. (Track 7)"},
        {20127, u"Plain words only. (Track 7)"},
        {20866, kCyrillic},
        {21866, kCyrillic + u" Її"},
        {28591, kWestern},
        {28592, kCentral},
        {28593, u"Ĉu vi ŝatas ĝin? (Track 7)"},
        {28594, kBaltic},
        {28595, kCyrillic},
        {28596, kArabic},
        {28597, kGreek},
        {28598, kHebrew},
        {28599, kTurkish},
        {28603, kBaltic},
        {28605, kWestern + u" 5€"},
        {38598, kHebrew},
        {37, kWestern},
        {500, kWestern},
        {870, kCentral},
        {875, kGreek},
        {1026, kTurkish},
        {1047, kWestern},
        {1140, kWestern + u" 5€"},
        {1141, u"Grüße aus Köln 5€. (Track 7)"},
        {1142, kNordic},
        {1143, u"Hyvää päivää, Åsa. (Track 7)"},
        {1144, u"Perché la città è così? (Track 7)"},
        {1145, u"Buenos días, señor. (Track 7)"},
        {1146, u"Five pounds: £5. (Track 7)"},
        {1147, u"Élève française à Paris. (Track 7)"},
        {1148, kWestern},
        {1149, kIcelandic},
        {20273, u"Grüße aus Köln. (Track 7)"},
        {20277, kNordic},
        {20278, u"Hyvää päivää, Åsa. (Track 7)"},
        {20280, u"Perché la città è così? (Track 7)"},
        {20284, u"Buenos días, señor. (Track 7)"},
        {20285, u"Five pounds: £5. (Track 7)"},
        {20290, u"カタカナ ノ ウタ. (TRACK 7)"},
        {20297, u"Élève française à Paris. (Track 7)"},
        {20420, kArabic},
        {20423, u"ΚΑΛΗΣΠΕΡΑ, Η ΘΑΛΑΣΣΑ. (Track 7)"},
        {20424, kHebrew},
        {20871, kIcelandic},
        {20880, kCyrillic},
        {20905, kTurkish},
        {21025, kCyrillic},
        {932, kJapanese + u" ｶﾀｶﾅ"},
        {936, kSimplified},
        {949, kKorean + u" 똠"},
        {950, kTraditional},
        {1361, kKorean + u" 똠"},
        {20932, kJapanese + u" ｶﾀｶﾅ"},
        {20936, kSimplified},
        {20949, kKorean},
        {54936, kSimplified + u" " + kTraditional + u" \U0001F3B5"},
        {CP_UTF8, kKorean + kArabic + u" \U0001F3B5"},
        {50220, kJapanese},
        {50225, kKorean},
        {50227, kSimplified},
        {65000, kJapanese + u" \U0001F3B5 a+b"},
    };
    return samples;
}

// The ISO-2022 pages and UTF-7 take no flags and no default character.
bool Stateful(UINT cp) {
    // The range is wider than the pages in Samples, which are 50220, 50225 and 50227. Callers use
    // the answer to choose arguments that the page will not refuse.
    return cp == 65000 || (cp >= 50220 && cp <= 50229);
}

TEST(CodePage, EveryCodePageRoundTripsItsSample) {
    for (const Sample& s : Samples()) {
        SCOPED_TRACE(s.cp);
        EXPECT_TRUE(IsValidCodePage(s.cp));
        BOOL used = FALSE;
        // A stateful page or UTF-8 refuses a used flag with ERROR_INVALID_PARAMETER, so they get a
        // null pointer and used keeps its FALSE.
        const bool takesDefault = !Stateful(s.cp) && s.cp != CP_UTF8;
        std::string bytes = ToBytes(s.cp, s.text, nullptr, takesDefault ? &used : nullptr);
        ASSERT_FALSE(bytes.empty());
        EXPECT_FALSE(used);
        // Strict decoding makes an undecodable byte fail the call instead of turning into U+FFFD.
        // The stateful pages refuse that flag, so for them the comparison alone has to find the
        // damage.
        EXPECT_EQ(s.text, ToWide(s.cp, bytes, Stateful(s.cp) ? 0 : MB_ERR_INVALID_CHARS));

        CPINFO info;
        ASSERT_TRUE(GetCPInfo(s.cp, &info));
        // Leaves out pages with longer characters, such as 50220, which reports 5.
        if (info.MaxCharSize <= 4) {
            // The default character is the code page's own question mark.
            EXPECT_EQ(ToBytes(s.cp, u"?"), std::string(1, (char)info.DefaultChar[0]));
        }
    }
}

TEST(CodePage, LeadByteRangesOfTheDoubleBytePages) {
    struct Case {
        UINT cp;
        UINT maxCharSize;
        std::vector<BYTE> ranges; // first and last byte of each range
    };
    const std::vector<Case> cases = {
        {932, 2, {0x81, 0x9F, 0xE0, 0xFC}},
        {936, 2, {0x81, 0xFE}},
        {949, 2, {0x81, 0xFE}},
        {950, 2, {0x81, 0xFE}},
        {1361, 2, {0x84, 0xD3, 0xD8, 0xDE, 0xE0, 0xF9}},
        {20932, 2, {0x8E, 0x8E, 0xA1, 0xFE}},
        {1252, 1, {}},
        {54936, 4, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cp);
        CPINFO info;
        ASSERT_TRUE(GetCPInfo(c.cp, &info));
        EXPECT_EQ(c.maxCharSize, info.MaxCharSize);
        // Takes as many bytes as the case expects; the next check wants a zero right after them,
        // so an extra range is noticed too.
        std::vector<BYTE> reported(info.LeadByte, info.LeadByte + c.ranges.size());
        EXPECT_EQ(c.ranges, reported);
        EXPECT_EQ(0, info.LeadByte[c.ranges.size()]);
        EXPECT_EQ('?', info.DefaultChar[0]);
        for (int b = 0; b < 256; ++b) {
            bool inside = false;
            // Walks the ranges in pairs. For page 932, 0x85 lies in the first range and 0xA0
            // between the two, so the first is a lead byte and the second is not.
            for (size_t r = 0; r < c.ranges.size(); r += 2)
                inside = inside || (b >= c.ranges[r] && b <= c.ranges[r + 1]);
            // Every byte value is asked, so IsDBCSLeadByteEx must agree with the ranges that
            // GetCPInfo reported.
            ASSERT_EQ(inside, IsDBCSLeadByteEx(c.cp, (BYTE)b) != FALSE) << b;
        }
    }
    CPINFO info;
    ASSERT_TRUE(GetCPInfo(37, &info));
    EXPECT_EQ(0x6F, info.DefaultChar[0]); // EBCDIC's question mark
    ASSERT_TRUE(GetCPInfo(50220, &info));
    EXPECT_EQ(5u, info.MaxCharSize);
}

TEST(CodePage, BadSequencesOfTheNewPages) {
    struct Case {
        UINT cp;
        std::string bytes;
        std::u16string expected;
    };
    // When a trail is impossible, only the lead byte is replaced and the next byte is read afresh:
    // 82 20 on page 932 gives U+FFFD and a space. In the 50220 case ESC $ B switches to two-byte
    // characters, the next two bytes are あ, and ESC ( B returns to ASCII for "ab".
    const std::vector<Case> cases = {
        {932, "\x82\xA0\x82", u"あ\xFFFD"},         // lone lead byte at the end
        {932, "\x82\x20!", u"\xFFFD !"},            // a space cannot trail
        {932, "\xA0\xB1", u"\xFFFD\xFF71"},         // 0xA0 is no lead; 0xB1 is half-width ｱ
        {949, "\xB0\xA1\xB0", u"가\xFFFD"},         // lone lead byte at the end
        {949, "\xB0[x", u"\xFFFD[x"},               // '[' lies between the trail ranges
        {1361, "\x88\x61\x88", u"가\xFFFD"},        // lone lead byte at the end
        {1361, "\x88\x20", u"\xFFFD "},             // a space cannot trail
        {20932, "\xA4\xA2\xA4", u"あ\xFFFD"},       // lone lead byte at the end
        {50220, "\x1B$B$\"\x1B(Bab", u"あab"},     // escapes into and out of JIS X 0208
        {1250, "\x81\x83", u"\x0081\x0083"},        // undefined bytes keep their value
        {874, "\x81\xDB", u"\x0081\xFFFD"},         // ... in the C1 range only
        {1258, "a\xEC", u"a\x0301"},                // a mark stays after its letter
    };
    for (const Case& c : cases) {
        // Prints the bytes in escaped form, as they are not readable text.
        SCOPED_TRACE(testing::Message() << c.cp << " " << testing::PrintToString(c.bytes));
        EXPECT_EQ(c.expected, ToWide(c.cp, c.bytes));
    }
    // The way back for undefined bytes: each returns to the byte it came from without a default
    // character.
    EXPECT_EQ("\x81\x83", ToBytes(1250, u"\x0081\x0083"));
    EXPECT_EQ("?", ToBytes(1250, u"\x0080")); // 0x80 is the euro sign, not a hole
}

TEST(CodePage, StatefulPagesReturnToAsciiBeforeADefaultAndAtTheEnd) {
    // € has no place in ISO-2022-JP: its default is written in ASCII, and the text ends there.
    EXPECT_EQ("\x1B$BF|K\\\x1B(B?", ToBytes(50220, u"日本€"));
    // The closing escape is written even with nothing after it, so text appended later starts in
    // ASCII.
    EXPECT_EQ("\x1B$BF|K\\\x1B(B", ToBytes(50220, u"日本"));
    // UTF-7 writes the units 65E5 672C as base64 between '+' and '-'; the closing '-' ends the
    // encoded run.
    EXPECT_EQ("+ZeVnLA-", ToBytes(65000, u"日本"));
}

TEST(CodePage, FlagsAndDefaultsEachPageRefuses) {
    char16_t wide[16];
    char narrow[16];
    BOOL used;
    struct Case {
        const char* what;
        std::function<int()> call;
        DWORD error; // 0: the call succeeds
    };
    auto toWide = [&](UINT cp, DWORD flags) {
        // The page and the flags are copied because they are parameters of the outer lambda and
        // are gone when the inner one runs. The buffers belong to the test and are taken by
        // reference.
        return [&, cp, flags] { return MultiByteToWideChar(cp, flags, "ab", 2, wide, 16); };
    };
    auto toBytes = [&](UINT cp, DWORD flags, const char* defaultChar, BOOL* usedDefault) {
        // Both pointers are copied for the same reason; what they point to must live until the
        // loop below.
        return [&, cp, flags, defaultChar, usedDefault] {
            return WideCharToMultiByte(cp, flags, u"ab", 2, narrow, 16, defaultChar, usedDefault);
        };
    };
    const std::vector<Case> cases = {
        {"UTF-8, precomposed", toWide(CP_UTF8, MB_PRECOMPOSED), ERROR_INVALID_FLAGS},
        {"UTF-8, composite", toWide(CP_UTF8, MB_COMPOSITE), ERROR_INVALID_FLAGS},
        {"UTF-8, glyph chars", toWide(CP_UTF8, MB_USEGLYPHCHARS), ERROR_INVALID_FLAGS},
        {"UTF-8, strict", toWide(CP_UTF8, MB_ERR_INVALID_CHARS), 0},
        {"GB18030, precomposed", toWide(54936, MB_PRECOMPOSED), ERROR_INVALID_FLAGS},
        {"GB18030, strict", toWide(54936, MB_ERR_INVALID_CHARS), 0},
        {"GB18030, default char", toBytes(54936, 0, "*", &used), 0},
        {"Shift-JIS, precomposed", toWide(932, MB_PRECOMPOSED), 0},
        {"UTF-7, strict", toWide(65000, MB_ERR_INVALID_CHARS), ERROR_INVALID_FLAGS},
        {"ISO-2022-JP, precomposed", toWide(50220, MB_PRECOMPOSED), ERROR_INVALID_FLAGS},
        {"ISO-2022-KR, composite check", toBytes(50225, WC_COMPOSITECHECK, nullptr, nullptr),
         ERROR_INVALID_FLAGS},
        {"UTF-7, default char", toBytes(65000, 0, "?", nullptr), ERROR_INVALID_PARAMETER},
        {"ISO-2022-CN, used flag", toBytes(50227, 0, nullptr, &used), ERROR_INVALID_PARAMETER},
        {"Johab, default char", toBytes(1361, WC_DEFAULTCHAR, "?", &used), 0},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        const int n = c.call();
        // The input is two ASCII characters, which take two units or two bytes on each page that
        // accepts the call.
        EXPECT_EQ(c.error ? 0 : 2, n) << c.what;
        // For an accepted call this also checks that success leaves the cleared error at 0.
        EXPECT_EQ(c.error, GetLastError()) << c.what;
    }
    // 0 to 3 are selectors such as CP_ACP, not pages of their own. 50221 shows that being close to
    // a supported page is not enough.
    for (UINT cp : {0u, 1u, 2u, 3u, 1200u, 12345u, 50221u})
        EXPECT_FALSE(IsValidCodePage(cp)) << cp;
}

} // namespace

// ---- The direct paths against iconv alone --------------------------------------------------

namespace {

// A call's whole outcome: its result, its error and every unit of the buffer it was given
// (so a failed call that wrote into it shows up too).
template <typename Char> struct Outcome {
    int result;
    DWORD error;
    std::basic_string<Char> buffer;
    // Compares all three members, so outcomes with equal results but different buffer contents are
    // unequal.
    bool operator==(const Outcome&) const = default;
    // GoogleTest finds this by argument-dependent lookup and uses it to print both outcomes when
    // they differ.
    friend void PrintTo(const Outcome& o, std::ostream* os) {
        *os << "result " << o.result << ", error " << o.error << ", buffer";
        // The unsigned step keeps a char such as 0xFF from being sign-extended and printed as
        // ffffffff.
        for (Char c : o.buffer)
            *os << ' ' << std::hex << unsigned(std::make_unsigned_t<Char>(c)) << std::dec;
    }
};

// Runs one call against a prepared buffer and error. The filler shows which units were written,
// and the preset error shows whether the call set one, even when it succeeded. A length of 0
// passes a null pointer and so asks for the size.
template <typename Char, typename Call> Outcome<Char> Observe(Call&& call, int dstLen) {
    std::basic_string<Char> buffer(size_t(dstLen), Char(0x5A));
    SetLastError(0xBEEF);
    const int result = call(dstLen ? buffer.data() : nullptr, dstLen);
    return {result, GetLastError(), buffer};
}

// Both paths with the same arguments, for a size query and for buffers one unit too small,
// just right and larger.
template <typename Char, typename Call, typename Reference>
void ExpectSameOutcomes(Call&& call, Reference&& reference, const std::string& what) {
    // The reference decides which sizes are tried, so a wrong size from the public function cannot
    // hide by steering the test.
    const Outcome<Char> query = Observe<Char>(reference, 0);
    ASSERT_EQ(query, Observe<Char>(call, 0)) << what;
    // For a result of 4 the buffers have 3, 4 and 7 units. If the query failed with 0, the first
    // two sizes are skipped and 3 is still tried, to compare how the failure looks with a real
    // buffer.
    for (int dstLen : {query.result - 1, query.result, query.result + 3}) {
        if (dstLen <= 0) continue;
        ASSERT_EQ(Observe<Char>(reference, dstLen), Observe<Char>(call, dstLen))
            << what << " into " << dstLen;
    }
}

std::string Hex(const std::string& bytes) {
    std::string hex;
    for (unsigned char b : bytes) {
        // Two digits, a space and the terminator. The loop variable is unsigned, so a byte never
        // prints as more than two digits.
        char digits[4];
        std::snprintf(digits, sizeof digits, "%02X ", b);
        hex += digits;
    }
    return hex;
}

// Bytes that mix ASCII (control characters and zero bytes too, alone and in long runs), lead
// bytes with every kind of trail, lone lead bytes, four-byte GB18030 forms and UTF-8
// sequences whole and cut short.
std::string RandomBytes(std::mt19937& random) {
    // Both ends are included. The cast comes after the draw because uniform_int_distribution is
    // not defined for char.
    auto in = [&](int low, int high) {
        return char(std::uniform_int_distribution<int>(low, high)(random));
    };
    std::string bytes;
    // No pieces at all is possible and gives an empty text, which the caller has to handle.
    const int pieces = std::uniform_int_distribution<int>(0, 24)(random);
    for (int p = 0; p < pieces; ++p) {
        // Draws 0 to 8. Seven has no label of its own and takes the default, a single byte of any
        // value.
        switch (std::uniform_int_distribution<int>(0, 8)(random)) {
        case 0:
        case 1:
            bytes += in(0x20, 0x7E);
            bytes += in(0x00, 0x7F);
            break;
        case 2:
            bytes += in(0x80, 0xFF);
            break;
        case 3:
            bytes += in(0x81, 0xFE);
            bytes += in(0xA1, 0xFE);
            break;
        case 4:
            bytes += in(0x81, 0xFE);
            // Digits and a few signs below 0x40 are no trail bytes in GBK, while 0x40 to 0x7E are,
            // so this makes both broken and valid pairs.
            bytes += in(0x30, 0x7F);
            break;
        case 5:
            bytes += in(0x81, 0xFE);
            bytes += in(0x30, 0x39);
            bytes += in(0x81, 0xFE);
            bytes += in(0x30, 0x39);
            break;
        case 6: {
            const std::string utf8 = "\xC3\xA9\xE5\xA4\x9C\xF0\x9F\x8E\xB5";
            // Nine bytes hold a two-byte, a three-byte and a four-byte character, and the slice
            // may start or stop inside one. Starting at 2 with length 2 gives E5 A4, a three-byte
            // character without its end. Near the end substr returns what is left.
            const size_t at = size_t(std::uniform_int_distribution<int>(0, 8)(random));
            bytes += utf8.substr(at, size_t(std::uniform_int_distribution<int>(1, 4)(random)));
            break;
        }
        case 8:
            // Runs long enough to exercise the handling of ASCII stretches, between pieces that
            // interrupt it.
            bytes += std::string(size_t(std::uniform_int_distribution<int>(12, 40)(random)), 'x');
            break;
        default:
            bytes += in(0x00, 0xFF);
            break;
        }
    }
    return bytes;
}

// Units that mix ASCII (alone and in long runs), Latin letters with combining marks after
// them, Greek, Cyrillic, Hebrew, CJK, Hangul, any unit of the BMP, pairs of surrogates and
// lone ones.
std::u16string RandomUnits(std::mt19937& random) {
    auto in = [&](int low, int high) {
        return char16_t(std::uniform_int_distribution<int>(low, high)(random));
    };
    std::u16string units;
    const int pieces = std::uniform_int_distribution<int>(0, 24)(random);
    for (int p = 0; p < pieces; ++p) {
        // Draws 0 to 9; seven falls to the default, the surrogates.
        switch (std::uniform_int_distribution<int>(0, 9)(random)) {
        case 0:
        case 1:
            units += in(0x00, 0x7F);
            units += in(0x20, 0x7E);
            break;
        case 2:
            units += in(0x80, 0x24F);
            break;
        case 3:
            units += in(0x41, 0x7A);
            units += in(0x300, 0x36F);
            break;
        case 4:
            units += in(0x370, 0x5FF);
            break;
        case 5:
            units += in(0x4E00, 0x9FFF);
            break;
        case 6:
            units += in(0xAC00, 0xD7A3);
            break;
        case 8: {
            const int run = std::uniform_int_distribution<int>(12, 40)(random);
            units += std::u16string(size_t(run), u'x');
            break;
        }
        case 9:
            // The range includes the surrogates and the private use area, so this may also produce
            // a lone surrogate.
            units += in(0x80, 0xFFFF);
            break;
        default:
            // The first unit may be a high or a low surrogate. With a low one added, a high first
            // makes a valid pair and a low first leaves two lone units.
            units += in(0xD800, 0xDFFF);
            if (random() % 2) units += in(0xDC00, 0xDFFF);
            break;
        }
    }
    return units;
}

std::vector<UINT> EveryCodePage() {
    std::vector<UINT> pages;
    for (const Sample& s : Samples())
        pages.push_back(s.cp);
    return pages;
}

// GBK and Big5 through their tables, the pages whose ASCII runs skip iconv, and the pages
// whose ASCII is not ASCII (national ISO 646, EBCDIC, the stateful ones): random texts give
// what iconv alone gives, to the error and the size returned.
TEST(CodePage, DirectPathsMatchIconvOnRandomTexts) {
    // A fixed seed makes a failure come back on the next run. Adding a draw anywhere changes every
    // text after it.
    std::mt19937 random(2024);
    for (UINT cp : EveryCodePage()) {
        SCOPED_TRACE(cp);
        // These pages get 3000 texts each and the others 150, which limits the running time.
        const bool busy = cp == 936 || cp == 950 || cp == 1252 || cp == CP_UTF8 || cp == 54936;
        const DWORD strict = Stateful(cp) ? 0 : MB_ERR_INVALID_CHARS;
        for (int i = 0; i < (busy ? 3000 : 150); ++i) {
            const std::string bytes = RandomBytes(random);
            // An empty text must use -1, since a length of 0 is an error. One in eight of the
            // others uses it too and then ends at its first null byte, which may lie in the
            // middle.
            const int srcLen = bytes.empty() || random() % 8 == 0 ? -1 : int(bytes.size());
            // For a stateful page strict is 0 as well, so both turns are the same there.
            for (DWORD flags : {DWORD(0), strict}) {
                auto call = [&](WCHAR* dst, int dstLen) {
                    return MultiByteToWideChar(cp, flags, bytes.c_str(), srcLen, dst, dstLen);
                };
                auto reference = [&](WCHAR* dst, int dstLen) {
                    return wce::MultiByteToWideCharThroughIconv(cp, flags, bytes.c_str(), srcLen,
                                                                dst, dstLen);
                };
                ExpectSameOutcomes<WCHAR>(call, reference, Hex(bytes));
            }

            const std::u16string units = RandomUnits(random);
            const int unitCount = units.empty() || random() % 8 == 0 ? -1 : int(units.size());
            const bool takesDefault = !Stateful(cp) && cp != CP_UTF8;
            // The flag for invalid characters is used for UTF-8 alone, in about half of its texts,
            // so lone surrogates are tried both as errors and as replacements.
            const DWORD wcFlags = cp == CP_UTF8 && random() % 2 ? WC_ERR_INVALID_CHARS : 0;
            // A lead byte and a trail make a two-byte default on the double-byte pages.
            const char* defaults[] = {nullptr, "*", "\xA1\x40"};
            const char* defaultChar = takesDefault ? defaults[random() % 3] : nullptr;
            // 2 is neither TRUE nor FALSE, so a path that leaves the flag alone differs from one
            // that writes FALSE. Where the flag is not passed, both stay at 2.
            BOOL used = 2;
            BOOL referenceUsed = 2;
            auto call = [&](char* dst, int dstLen) {
                return WideCharToMultiByte(cp, wcFlags, units.c_str(), unitCount, dst, dstLen,
                                           defaultChar, takesDefault ? &used : nullptr);
            };
            auto reference = [&](char* dst, int dstLen) {
                return wce::WideCharToMultiByteThroughIconv(
                    cp, wcFlags, units.c_str(), unitCount, dst, dstLen, defaultChar,
                    takesDefault ? &referenceUsed : nullptr);
            };
            // Holds the units as decimal numbers, for the failure message.
            std::string hex;
            for (char16_t u : units)
                hex += std::to_string(unsigned(u)) + " ";
            ExpectSameOutcomes<char>(call, reference, hex);
            ASSERT_EQ(referenceUsed, used) << hex;
        }
    }
}

// Every unit of the BMP in order, in slices of a thousand (the last high surrogate pairs
// with the first low one, the other surrogates stand alone), encodes as iconv alone encodes
// it. iconv takes time for each unit it cannot encode that grows with the text after it.
TEST(CodePage, EveryUnitEncodesAsIconvDoes) {
    for (UINT cp : {936u, 950u}) {
        // The cast gives both list elements the type const char*; a bare nullptr would keep the
        // list's type from being deduced.
        for (const char* defaultChar : {static_cast<const char*>(nullptr), "\xA1\x40"}) {
            SCOPED_TRACE(testing::Message() << cp << (defaultChar ? " two-byte default" : ""));
            bool anyUsed = false;
            // The last slice starts at 65000 and has 536 units, cut off by the min. U+DBFF and
            // U+DC00 fall into the slice from 56000, so they meet as a pair.
            for (unsigned from = 0; from < 0x10000; from += 1000) {
                std::u16string units;
                for (unsigned unit = from; unit < std::min(from + 1000, 0x10000u); ++unit)
                    units += char16_t(unit);
                BOOL used = 2;
                BOOL referenceUsed = 2;
                auto call = [&](char* dst, int dstLen) {
                    // The length is explicit because the first slice begins with U+0000, where -1
                    // would stop.
                    return WideCharToMultiByte(cp, WC_NO_BEST_FIT_CHARS, units.data(),
                                               int(units.size()), dst, dstLen, defaultChar, &used);
                };
                auto reference = [&](char* dst, int dstLen) {
                    return wce::WideCharToMultiByteThroughIconv(
                        cp, WC_NO_BEST_FIT_CHARS, units.data(), int(units.size()), dst, dstLen,
                        defaultChar, &referenceUsed);
                };
                ExpectSameOutcomes<char>(call, reference, "units from " + std::to_string(from));
                ASSERT_EQ(referenceUsed, used) << from;
                anyUsed = anyUsed || used;
            }
            // If no slice had reported a default, the units that the page lacks would not have
            // been tried.
            EXPECT_TRUE(anyUsed);
        }
    }
}

} // namespace
