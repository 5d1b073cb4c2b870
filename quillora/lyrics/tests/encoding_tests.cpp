// Code page detection, Big5 <-> GB conversion of byte and wide texts, and the UTF-16 byte
// swap.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "quillora/quillora.h"
#include "quillora/lyrics/encoding_tables.h"

namespace {

using Bytes = std::string;

// Each byte becomes two hex digits and a space, so B0 EA gives "B0 EA ". The loop variable is
// unsigned because a negative char would print as FFFFFFB0 and be cut to the buffer, which holds
// three characters and the terminator.
std::string Hex(const Bytes& bytes) {
    std::string out;
    char digits[4];
    for (unsigned char b : bytes) {
        std::snprintf(digits, sizeof digits, "%02X ", b);
        out += digits;
    }
    return out;
}

Bytes Encode(UINT codePage, const std::u16string& text) {
    // A length of -1 makes the call count the terminator too: 国家 in code page 936 gives size 5.
    // The second call fills exactly that many bytes, and the resize then drops the zero, leaving
    // 4.
    int size = WideCharToMultiByte(codePage, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    Bytes bytes(size, '\0');
    WideCharToMultiByte(codePage, 0, text.c_str(), -1, bytes.data(), size, nullptr, nullptr);
    bytes.resize(size - 1);
    return bytes;
}

// Runs a byte conversion into a buffer one byte longer than the result may be, plus guard
// bytes that must stay untouched.
template <typename Convert> Bytes RunNarrow(Convert convert, const Bytes& src) {
    constexpr char kGuard = '\x5A';
    // Filled with guards up front, so a zero found at src.size() must have been written by the
    // conversion. The source may hold no zero byte: the conversion sees a C string and would stop
    // there, before the position checked below.
    std::vector<char> dst(src.size() + 1 + 8, kGuard);
    convert(src.c_str(), dst.data());
    for (size_t i = src.size() + 1; i < dst.size(); ++i)
        EXPECT_EQ(dst[i], kGuard) << "wrote past length + 1 for " << Hex(src);
    EXPECT_EQ(dst[src.size()], '\0') << "no terminator for " << Hex(src);
    // Byte conversions keep the length, a pair giving a pair and a single byte itself, so the
    // result is taken by the source's size and not up to its first zero.
    return Bytes(dst.data(), src.size());
}

Bytes Big5ToGb(const Bytes& src) {
    // Wrapped in a lambda so that each Big5 conversion made through this helper also checks the
    // returned length, which must equal the source's length in bytes.
    return RunNarrow([](LPCSTR s, LPSTR d) { EXPECT_EQ(Big5ToGbA(s, d), (INT)strlen(s)); }, src);
}
Bytes GbToBig5(const Bytes& src) {
    return RunNarrow(GbToBig5A, src);
}

std::u16string RunWide(void (*convert)(LPCWSTR, LPWSTR), const std::u16string& src) {
    constexpr WCHAR kGuard = 0x5A5A;
    std::vector<WCHAR> dst(src.size() + 1 + 4, kGuard);
    convert(src.c_str(), dst.data());
    for (size_t i = src.size() + 1; i < dst.size(); ++i)
        EXPECT_EQ(dst[i], kGuard);
    EXPECT_EQ(dst[src.size()], 0);
    // Read up to the first zero, unlike RunNarrow, so a result that ends too early shows up as a
    // mismatch in the caller's comparison.
    return std::u16string(dst.data());
}

// ---- Code page detection -------------------------------------------------------------------

struct DetectCase {
    const char* what;
    Bytes text;
    // 950 for two or more Big5-only pairs, 936 for any other text with at least one pair, 0 for a
    // text without pairs.
    INT codePage;
};

// Some cases pin the step size. B0 A4 40 B0 A4 40 is read as the GB pair B0 A4, a single 40, and
// the same again, giving 936; moving on by one after a pair would find A4 40 twice and give 950.
TEST(GetCodePage, ClassifiesPairsByTheFirstRuleThatApplies) {
    const DetectCase cases[] = {
        {"empty", "", 0},
        {"ASCII", "[00:12.50]Hello, night", 0},
        {"lead byte before the terminator is no pair", "abc\xB0", 0},
        {"GB text", "\xB9\xFA\xBC\xD2", 936}, // 国家
        {"one Big5-only pair among GB pairs", "\xB9\xFA\xA4\x40\xBC\xD2", 936},
        {"two Big5-only pairs", "\xA4\x40\xA4\x40", 950},
        {"Big5: trail below 0x7F", "\xB0\x40\xB0\x40", 950},
        {"Big5: lead rows A4-A9", "\xA9\xA1\xA9\xA1", 950},
        {"Big5: lead rows AA-AF", "\xAA\xA1\xAF\xFE", 950},
        {"GB: rows A1-A3 with a high trail", "\xA1\xA1\xA3\xAC", 936},
        {"GB: lead F8-F9 with a high trail", "\xF8\xA1\xF9\xA1", 936},
        {"GB: lead FA-FE with a low trail", "\xFA\x40\xFE\x7E", 936},
        {"GB: lead 81-A0", "\x81\x40\xA0\xFE", 936},
        {"GB: trail 81-A0 in a Big5 row", "\xA4\x81\xA4\xA0", 936},
        {"0x80 and 0xFF are single bytes", "\x80\xA4\x40\xFF\xA4\x40", 950},
        {"trail 0xFF forms no pair", "\xA4\xFF\xA4\xFF", 0},
        {"a pair moves on by two", "\xB0\xA4\x40\xB0\xA4\x40", 936},
        {"a single byte moves on by one", "\x30\xA4\x40\x30\xA4\x40", 950},
    };
    for (const DetectCase& c : cases)
        EXPECT_EQ(GetCodePage(c.text.c_str()), c.codePage) << c.what;
    // A null text answers like an empty one.
    EXPECT_EQ(GetCodePage(nullptr), 0);
}

// The same paragraphs and titles written in simplified and in traditional characters.
struct Passage {
    const char16_t* simplified;
    const char16_t* traditional;
};

// Used for detection and also for Big5ToGbW, so the traditional text of a new entry must convert
// to its simplified text character by character. The opposite direction is not expected to match:
// 里 stays 里 in GbToBig5A and does not become 裡.
const Passage kParagraphs[] = {
    {u"清晨的雨落在老街的石板上，卖花的姑娘撑着一把蓝色的伞，从桥的那头慢慢走来。"
     u"她说今天的风有点冷，可是她的声音很温暖，像一首没有名字的歌。",
     u"清晨的雨落在老街的石板上，賣花的姑娘撐著一把藍色的傘，從橋的那頭慢慢走來。"
     u"她說今天的風有點冷，可是她的聲音很溫暖，像一首沒有名字的歌。"},
    {u"我们在海边的小镇住了三年，每天傍晚都去码头看船回来。后来你去了远方，"
     u"我还记得你离开那天，天空是淡淡的灰色，海鸟一直在飞。",
     u"我們在海邊的小鎮住了三年，每天傍晚都去碼頭看船回來。後來你去了遠方，"
     u"我還記得你離開那天，天空是淡淡的灰色，海鳥一直在飛。"},
    {u"[00:12.50]夜里的灯一盏一盏亮起来\r\n[00:17.20]我把旧信折成纸船\r\n",
     u"[00:12.50]夜裡的燈一盞一盞亮起來\r\n[00:17.20]我把舊信折成紙船\r\n"},
};

// Used for detection alone. A traditional title needs at least two Big5-only pairs to read as 950,
// so in a two-character title such as 海風 both characters must be such pairs.
const Passage kTitles[] = {
    {u"月光小夜曲", u"月光小夜曲"},
    {u"海风", u"海風"},
    {u"回家的路 (Live)", u"回家的路 (Live)"},
    {u"我们的歌", u"我們的歌"},
};

TEST(GetCodePage, TellsGbFromBig5InWrittenText) {
    for (const Passage* list : {kParagraphs, kTitles}) {
        // The arrays have decayed to pointers in the loop's list, so the length is recovered by
        // comparing addresses. A third list added to the loop would need its own branch here, or
        // it would be walked with the length of kTitles.
        const size_t count = list == kParagraphs ? std::size(kParagraphs) : std::size(kTitles);
        for (size_t i = 0; i < count; ++i) {
            const Bytes gb = Encode(936, list[i].simplified);
            const Bytes big5 = Encode(950, list[i].traditional);
            EXPECT_EQ(GetCodePage(gb.c_str()), 936) << Hex(gb);
            EXPECT_EQ(GetCodePage(big5.c_str()), 950) << Hex(big5);
        }
    }
}

TEST(GetCodePage, ShortBig5TitleWithoutTwoBig5OnlyPairsReadsAsGb) {
    // 雪 (B3 B7) holds no pair that only Big5 uses; 雪夜 (B3 B7, A9 5D) and 紙船 (AF C8,
    // B2 EE) only one each.
    EXPECT_EQ(GetCodePage(Encode(950, u"雪").c_str()), 936);
    // One Big5-only pair stays under the threshold of two, and the other pair counts as GB, so the
    // answer falls to 936.
    EXPECT_EQ(GetCodePage(Encode(950, u"雪夜").c_str()), 936);
    EXPECT_EQ(GetCodePage(Encode(950, u"紙船").c_str()), 936);
}

// ---- Byte conversion -----------------------------------------------------------------------

struct ConvertCase {
    const char* what;
    Bytes src;
    // Must be as long as src, since RunNarrow returns src.size() bytes.
    Bytes expected;
};

// Bytes are left alone in two ways that move on differently. A byte that cannot start a pair is
// copied singly, so in 81 B0 EA the B0 is still tried as a lead and 国 comes out. A pair without a
// conversion is passed over as a whole.
TEST(Big5ToGbA, ConvertsPairsAndCopiesEverythingElse) {
    const ConvertCase cases[] = {
        {"國 to 国", "\xB0\xEA", "\xB9\xFA"},
        {"一", "\xA4\x40", "\xD2\xBB"},
        {"裡 to 里", "\xB8\xCC", "\xC0\xEF"},
        {"ideographic space", "\xA1\x40", "\xA1\xA1"},
        {"ASCII passes through", "Lyrics 12:30", "Lyrics 12:30"},
        {"mixed", "[ti]\xB0\xEA\xAE\x61", "[ti]\xB9\xFA\xBC\xD2"}, // 國家
        {"user-defined lead copied alone, its trail read as a lead", "\x81\xB0\xEA",
         "\x81\xB9\xFA"},
        {"trail below 0x40 copied alone", "\xB0\x30\xB0\xEA", "\xB0\x30\xB9\xFA"},
        {"lead before the terminator", "a\xB0", "a\xB0"},
        {"unused trail column gives the pair back", "\xA4\x80\xB0\xA0", "\xA4\x80\xB0\xA0"},
        {"rows FA-FE give the pair back", "\xFA\x40\xFE\xFE", "\xFA\x40\xFE\xFE"},
        {"no GB form gives the GB ideographic space", "\xA1\x4A", "\xA1\xA1"}, // ︰
        {"undefined Big5 pair gives the GB ideographic space", "\xA3\xC0", "\xA1\xA1"},
        {"lead 0xFF has no entry", "\xFF\x41\xFF\xA1", "\xFF\x41\xFF\xA1"},
        {"trail 0xFF has no entry", "\xB0\xFF", "\xB0\xFF"},
        {"lead 0xFF before the terminator", "\xFF", "\xFF"},
    };
    for (const ConvertCase& c : cases)
        EXPECT_EQ(Hex(Big5ToGb(c.src)), Hex(c.expected)) << c.what;
}

TEST(Big5ToGbA, PunctuationOfRowA1BecomesGbSymbols) {
    // ，、。．‧；：？！…（）「」『』《》〈〉【】——
    const Bytes big5 = "\xA1\x41\xA1\x42\xA1\x43\xA1\x44\xA1\x45\xA1\x46\xA1\x47\xA1\x48\xA1\x49"
                       "\xA1\x4B\xA1\x5D\xA1\x5E\xA1\x75\xA1\x76\xA1\x79\xA1\x7A\xA1\x6D\xA1\x6E"
                       "\xA1\x71\xA1\x72\xA1\x69\xA1\x6A\xA1\x58";
    // Pairs stand in the same order as in big5 above. The targets are split between GB rows A1 and
    // A3 (， becomes A3 AC, but the next pair, 、, becomes A1 A2), so no fixed offset could replace
    // the table.
    const Bytes gb = "\xA3\xAC\xA1\xA2\xA1\xA3\xA3\xAE\xA1\xA4\xA3\xBB\xA3\xBA\xA3\xBF\xA3\xA1"
                     "\xA1\xAD\xA3\xA8\xA3\xA9\xA1\xB8\xA1\xB9\xA1\xBA\xA1\xBB\xA1\xB6\xA1\xB7"
                     "\xA1\xB4\xA1\xB5\xA1\xBE\xA1\xBF\xA1\xAA";
    EXPECT_EQ(Hex(Big5ToGb(big5)), Hex(gb));
}

// GB trails start at 0xA1 and not at 0x40 as in Big5, so B9 41 is two single bytes here. The
// mapping is not the mirror of Big5ToGbA: 裡 (B8 CC) becomes 里 there, while 里 becomes A8 BD here.
TEST(GbToBig5A, ConvertsPairsAndCopiesEverythingElse) {
    const ConvertCase cases[] = {
        {"国 to 國", "\xB9\xFA", "\xB0\xEA"},
        {"啊", "\xB0\xA1", "\xB0\xDA"},
        {"里 stays 里", "\xC0\xEF", "\xA8\xBD"},
        {"ideographic space", "\xA1\xA1", "\xA1\x40"},
        {"symbols: ，。", "\xA3\xAC\xA1\xA3", "\xA1\x41\xA1\x43"},
        {"ASCII passes through", "Lyrics 12:30", "Lyrics 12:30"},
        {"no Big5 form gives the Big5 ideographic space", "\xA4\xA2", "\xA1\x40"}, // あ
        {"trail below 0xA1 copied alone", "\xB9\x41\xB9\xFA", "\xB9\x41\xB0\xEA"},
        {"lead below 0xA1 copied alone, its trail read as a lead", "\x81\xB9\xFA", "\x81\xB0\xEA"},
        {"lead before the terminator", "a\xB9", "a\xB9"},
        {"leads AA-AF have no row", "\xAA\xA1\xAF\xFE", "\xAA\xA1\xAF\xFE"},
        {"lead 0xFF has no row", "\xFF\xA1", "\xFF\xA1"},
        {"trail 0xFF has no entry", "\xB9\xFF", "\xB9\xFF"},
    };
    for (const ConvertCase& c : cases)
        EXPECT_EQ(Hex(GbToBig5(c.src)), Hex(c.expected)) << c.what;
}

TEST(ByteConversion, WorksInPlace) {
    // The character after \x61 must not be a hex digit, because a hex escape takes in all the
    // digits that follow it.
    char text[] = "[00:01]\xB0\xEA\xAE\x61!";
    Big5ToGbA(text, text);
    EXPECT_STREQ(text, "[00:01]\xB9\xFA\xBC\xD2!");
    GbToBig5A(text, text);
    EXPECT_STREQ(text, "[00:01]\xB0\xEA\xAE\x61!");
}

TEST(ByteConversion, NullArgumentsLeaveTheDestinationUntouched) {
    char dst[4] = "xyz";
    EXPECT_EQ(Big5ToGbA(nullptr, dst), 0);
    GbToBig5A(nullptr, dst);
    EXPECT_STREQ(dst, "xyz");
    // A null destination gives 0 as well, not the source's length of 2.
    EXPECT_EQ(Big5ToGbA("\xB0\xEA", nullptr), 0);
    GbToBig5A("\xB9\xFA", nullptr);
}

TEST(ByteConversion, EmptySourceGivesAnEmptyDestination) {
    char dst[4] = "xyz";
    EXPECT_EQ(Big5ToGbA("", dst), 0);
    EXPECT_STREQ(dst, "");
    // The first call has emptied dst. Without the refill the last check would pass even if
    // GbToBig5A wrote nothing.
    std::strcpy(dst, "xyz");
    GbToBig5A("", dst);
    EXPECT_STREQ(dst, "");
}

// ---- The tables ----------------------------------------------------------------------------

TEST(ConversionTables, KeepTheirLayoutFillValuesAndIdentityColumns) {
    // The GB table has 88 rows of 94 trails: 9 rows for leads A1-A9 and 79 for B0-FE, at 2 bytes
    // an entry 16544. The Big5 table has 94 leads by 191 trails (40-FE), which makes 35908 bytes.
    static_assert(sizeof g_gbToBig5Table == 16544 && sizeof g_big5ToGbTable == 35908);
    // Entries read in memory order are the output bytes in order.
    const BYTE* entry = reinterpret_cast<const BYTE*>(&g_big5ToGbTable[0xB0 - 0xA1][0xEA - 0x40]);
    EXPECT_EQ(entry[0], 0xB9);
    EXPECT_EQ(entry[1], 0xFA);
    for (int lead = 0xA1; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            const WORD value = g_big5ToGbTable[lead - 0xA1][trail - 0x40];
            // The lead sits in the low byte, as in the table: the pair B0 80 is the value 0x80B0.
            const WORD self = static_cast<WORD>(lead | trail << 8);
            // Leads FA-FE and trails 7F-A0 hold the pair itself, so a lookup there gives back the
            // input and the converter leaves such pairs as they were.
            if (lead >= 0xFA || (trail >= 0x7F && trail <= 0xA0)) {
                ASSERT_EQ(value, self) << std::hex << lead << ' ' << trail;
            } else {
                // Every other entry is a GB2312 pair (the fill value included).
                ASSERT_GE(value & 0xFF, 0xA1);
                ASSERT_GE(value >> 8, 0xA1);
            }
        }
    }
    // GB rows F8-FE (user-defined in GB2312) have no Big5 form.
    for (int row = 9 + 0xF8 - 0xB0; row < 88; ++row)
        for (int column = 0; column < 94; ++column)
            ASSERT_EQ(g_gbToBig5Table[row][column], 0x40A1);
}

// Every GB2312 hanzi with a Big5 form, there and back. 6502 come back as they were; 44 do not:
// GB2312 also holds some traditional forms (乾, 著, 後, 於, 夥, 徵, 麽, ...), which come back as
// their simplified standard forms (干, 着, 后, 于, 伙, 征, 么); two simplified characters can
// share one traditional form (锺 and 钟 both give 鍾, which gives 钟); and radical forms (刂,
// 亻, 氵, ...) map to the full characters (刀, 人, 水), which stay themselves. 217 have no Big5
// form at all (mostly rare chemical, fish and metal names and radicals).
TEST(ConversionTables, Gb2312HanziRoundTrip) {
    int identical = 0, changed = 0, withoutBig5Form = 0;
    std::string changedList;
    for (int lead = 0xB0; lead <= 0xF7; ++lead) {
        for (int trail = 0xA1; trail <= 0xFE; ++trail) {
            if (lead == 0xD7 && trail >= 0xFA) continue; // the five holes of GB2312
            // The braces build a string of these two bytes, and the casts are needed because
            // braces refuse a narrowing from int to char.
            const Bytes gb = {static_cast<char>(lead), static_cast<char>(trail)};
            const Bytes big5 = GbToBig5(gb);
            // A1 40 is the table's fill value, the ideographic space. It can stand for "no form"
            // here because the loop covers hanzi rows alone, and no hanzi has the space as its
            // real counterpart.
            if (big5 == "\xA1\x40") {
                ++withoutBig5Form;
                continue;
            }
            const Bytes back = Big5ToGb(big5);
            if (back == gb) {
                ++identical;
            } else {
                ++changed;
                changedList += Hex(gb) + "-> " + Hex(back) + "; ";
            }
        }
    }
    // Leads B0-F7 are 72 rows of 94 trails, 6768 in all, less the five holes. The sum shows that
    // no character was left uncounted.
    EXPECT_EQ(identical + changed + withoutBig5Form, 6763);
    EXPECT_EQ(identical, 6502);
    EXPECT_EQ(changed, 44) << changedList;
    EXPECT_EQ(withoutBig5Form, 217);
}

// ---- Long texts ----------------------------------------------------------------------------
//
// Texts of more than 64 bytes take a block path; these compare it with a plain walk of the
// rules on random texts made of the bytes at the edges of every range.

bool In(int b, int low, int high) {
    return b >= low && b <= high;
}

INT WalkCodePage(const Bytes& text) {
    int big5 = 0, gb = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text.c_str());
    // A pair needs two nonzero bytes, so a lead just before the terminator is not counted. Testing
    // p[0] first keeps p[1] from being read beyond the terminator.
    while (p[0] != 0 && p[1] != 0) {
        const int b1 = p[0], b2 = p[1];
        // This rule must come first. Each pair it accepts also meets the GB rule below: B0 40 has
        // a lead in 81-FE and a trail in 40-7E. In the other order big5 would stay 0 and 950 could
        // not be returned.
        if (In(b1, 0xA1, 0xF9) && (In(b2, 0x40, 0x7E) || In(b2, 0xA1, 0xFE)) &&
            ((In(b1, 0xAA, 0xAF) && In(b2, 0xA1, 0xFE)) || In(b1, 0xA4, 0xA9) ||
             In(b2, 0x40, 0x7E))) {
            ++big5, p += 2;
        } else if ((In(b1, 0xA1, 0xF7) && In(b2, 0xA1, 0xFE)) ||
                   (In(b1, 0x81, 0xFE) && (In(b2, 0x40, 0x7E) || In(b2, 0x81, 0xFE)))) {
            ++gb, p += 2;
        } else {
            ++p;
        }
    }
    // A single Big5-only pair with nothing else, such as A4 40, still gives 936.
    return big5 > 1 ? 950 : big5 + gb > 0 ? 936 : 0;
}

Bytes WalkConvert(const Bytes& src, bool big5ToGb) {
    // Starting from a copy means that whatever the walk skips is already in the output.
    Bytes out = src;
    const int minTrail = big5ToGb ? 0x40 : 0xA1;
    for (size_t i = 0; i < src.size();) {
        const int lead = static_cast<unsigned char>(src[i]);
        // A lead at the very end gets trail 0, which is below both minimum trails, so it is kept
        // as a single byte.
        const int trail = i + 1 < src.size() ? static_cast<unsigned char>(src[i + 1]) : 0;
        if (lead < 0xA1 || trail < minTrail) {
            ++i;
            continue;
        }
        // 0 stands for "no entry": the pair keeps its bytes.
        WORD entry = 0;
        // 0xFF would index just past the table: as a lead it gives row 94 of 0-93, as a trail
        // column 191 of 0-190.
        if (big5ToGb && lead != 0xFF && trail != 0xFF) {
            entry = g_big5ToGbTable[lead - 0xA1][trail - 0x40];
        } else if (!big5ToGb && trail != 0xFF && (lead <= 0xA9 || In(lead, 0xB0, 0xFE))) {
            // The table leaves out leads AA-AF, so B0 follows A9 directly: A9 is row 8, B0 row 9,
            // B9 row 18 and FE row 87, the last.
            entry = g_gbToBig5Table[lead <= 0xA9 ? lead - 0xA1 : lead - 0xB0 + 9][trail - 0xA1];
        }
        if (entry != 0) {
            out[i] = static_cast<char>(entry & 0xFF);
            out[i + 1] = static_cast<char>(entry >> 8);
        }
        // A pair without an entry is passed over whole too. In the GB walk AA B9 FA skips AA B9
        // and goes on at FA, so the B9 FA inside it is not converted.
        i += 2;
    }
    return out;
}

TEST(LongTexts, MatchAWalkOfTheRules) {
    const unsigned char edges[] = {0x30, 0x40, 0x61, 0x7E, 0x7F, 0x80, 0x81, 0xA0,
                                   0xA1, 0xA3, 0xA4, 0xA9, 0xAA, 0xAF, 0xB0, 0xEA,
                                   0xF7, 0xF8, 0xF9, 0xFA, 0xFE, 0xFF};
    // Without Big5-only pairs the detection reads the whole text.
    const unsigned char gbOnly[] = {0x30, 0x81, 0xA0, 0xA1, 0xB0, 0xF7, 0xF8, 0xFE, 0xFF, 0x80};
    uint32_t seed = 12345;
    // A fixed seed makes each run produce the same texts, so a failure can be repeated. The upper
    // 16 bits are used because the low bits of such a generator repeat after short periods; the
    // unsigned overflow wraps by definition.
    auto next = [&seed] { return seed = seed * 1103515245 + 12345, seed >> 16; };
    for (int round = 0; round < 3000; ++round) {
        const bool gbText = round % 2 == 1;
        // Lengths run from 0 to 299, on both sides of the 64-byte limit. Neither byte set contains
        // zero, so the C string the functions see is as long as the text the walks see.
        const size_t length = next() % 300;
        Bytes text(length, '\0');
        for (char& c : text)
            c = static_cast<char>(gbText ? gbOnly[next() % std::size(gbOnly)]
                                         : edges[next() % std::size(edges)]);
        ASSERT_EQ(GetCodePage(text.c_str()), WalkCodePage(text)) << Hex(text);
        ASSERT_EQ(Big5ToGb(text), WalkConvert(text, true)) << Hex(text);
        ASSERT_EQ(GbToBig5(text), WalkConvert(text, false)) << Hex(text);
        Bytes inPlace = text;
        // Source and destination are the same memory, so a block must not be written over bytes
        // that are still to be read as source.
        Big5ToGbA(inPlace.c_str(), inPlace.data());
        ASSERT_EQ(inPlace, WalkConvert(text, true)) << Hex(text);
        // The call above has converted the buffer, so the second direction has to start from the
        // original text again.
        inPlace = text;
        GbToBig5A(inPlace.c_str(), inPlace.data());
        ASSERT_EQ(inPlace, WalkConvert(text, false)) << Hex(text);
    }
}

// ---- Wide conversion -----------------------------------------------------------------------

TEST(WideConversion, ConvertsBetweenTheScripts) {
    for (const Passage& p : kParagraphs) {
        EXPECT_TRUE(RunWide(Big5ToGbW, p.traditional) == p.simplified);
    }
    // 里 keeps its form, as in the byte conversion; the result is not 裡面.
    EXPECT_TRUE(RunWide(GbToBig5W, u"国家的里面") == u"國家的里面");
    EXPECT_TRUE(RunWide(GbToBig5W, u"我们的歌") == u"我們的歌");
    EXPECT_TRUE(RunWide(Big5ToGbW, u"國家裡的燈") == u"国家里的灯");
    // Characters the source code page lacks become its default character.
    EXPECT_TRUE(RunWide(Big5ToGbW, u"国é") == u"??");
    // The two characters fail at different stages. あ exists in code page 936 but has no Big5 form
    // in the table, so it becomes the ideographic space; 한 is already lost on the way into 936 and
    // arrives as a question mark.
    EXPECT_TRUE(RunWide(GbToBig5W, u"あ한") == u"\u3000?");
}

TEST(WideConversion, AsciiConvertsToItself) {
    // Letters, brackets, | and ~ lie in the Big5 trail range 40-7E. They must survive because a
    // trail counts only after a lead byte.
    const std::u16string ascii = u"[ar:Night Train] 03:15 ~!@#$%^&*()_+{}|<>?";
    EXPECT_TRUE(RunWide(Big5ToGbW, ascii) == ascii);
    EXPECT_TRUE(RunWide(GbToBig5W, ascii) == ascii);
    EXPECT_TRUE(RunWide(Big5ToGbW, u"") == u"");
    EXPECT_TRUE(RunWide(GbToBig5W, u"") == u"");
}

TEST(WideConversion, WorksInPlaceAndIgnoresNull) {
    char16_t text[] = u"燈與風";
    Big5ToGbW(text, text);
    EXPECT_TRUE(std::u16string(text) == u"灯与风");
    GbToBig5W(text, text);
    EXPECT_TRUE(std::u16string(text) == u"燈與風");

    char16_t dst[] = u"xyz";
    Big5ToGbW(nullptr, dst);
    GbToBig5W(nullptr, dst);
    EXPECT_TRUE(std::u16string(dst) == u"xyz");
    // Nothing can be compared here; the calls just have to return without writing through the null
    // destination.
    Big5ToGbW(u"國", nullptr);
    GbToBig5W(u"国", nullptr);
}

// A GBK character outside GB2312 whose trail byte is below 0xA1 passes the byte walk as it is,
// and Big5 reads each of its bytes as a bad character of its own: twice as many characters as
// the source had. The result is cut at the source's length.
TEST(WideConversion, ResultLongerThanTheSourceIsCut) {
    std::u16string src, decoded(32, u'\0');
    for (int i = 0; i < 8; ++i)
        src += u"\u769C"; // GBK B0 80
    const Bytes gbk = Encode(936, src);
    // Eight characters are 16 GBK bytes, and each decodes to one character under 950; with the
    // terminator that makes 17. The expected text thus comes from the platform's own decoding.
    ASSERT_EQ(MultiByteToWideChar(950, 0, gbk.c_str(), -1, decoded.data(), 32), 17);
    EXPECT_TRUE(RunWide(GbToBig5W, src) == decoded.substr(0, 8));
}

// ---- UTF-16 byte swap ----------------------------------------------------------------------

TEST(UnicodeBigUnicodeConvert, SwapsBigEndianUnitsIntoNativeOrder) {
    const BYTE src[] = {0xFE, 0xFF, 0x00, 0x41, 0x56, 0xFD};
    WORD dst[3] = {};
    // The count is in 16-bit units while the returned pointer moves in bytes: 3 units end at src +
    // 6. The byte-order mark is swapped like any other unit.
    EXPECT_EQ(UnicodeBigUnicodeConvert(src, reinterpret_cast<BYTE*>(dst), 3), src + 6);
    EXPECT_EQ(dst[0], 0xFEFF);
    EXPECT_EQ(dst[1], 0x0041);
    EXPECT_EQ(dst[2], 0x56FD);

    BYTE inPlace[] = {0x00, 0x41, 0x4E, 0x00};
    EXPECT_EQ(UnicodeBigUnicodeConvert(inPlace, inPlace, 2), inPlace + 4);
    WORD units[2];
    // Copied out instead of read through a cast pointer, since a BYTE array need not be aligned
    // for WORD access.
    std::memcpy(units, inPlace, sizeof units);
    EXPECT_EQ(units[0], 0x0041);
    EXPECT_EQ(units[1], 0x4E00);
}

TEST(UnicodeBigUnicodeConvert, NothingToDoReturnsTheSource) {
    const BYTE src[] = {0x12, 0x34};
    BYTE dst[2] = {0xAA, 0xBB};
    // A zero or negative count or a null pointer on either side returns the source pointer as
    // passed, so a null source gives null. The preset bytes in dst show that nothing was written.
    EXPECT_EQ(UnicodeBigUnicodeConvert(src, dst, 0), src);
    EXPECT_EQ(UnicodeBigUnicodeConvert(src, dst, -5), src);
    EXPECT_EQ(UnicodeBigUnicodeConvert(src, nullptr, 1), src);
    EXPECT_EQ(UnicodeBigUnicodeConvert(nullptr, dst, 1), nullptr);
    EXPECT_EQ(dst[0], 0xAA);
    EXPECT_EQ(dst[1], 0xBB);
}

} // namespace
