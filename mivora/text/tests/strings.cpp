// String and memory functions: one table of cases runs both the A and the W twin.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <random>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "mivora/mivora.h"

// The guarded functions' fault handler must be allowed under the sanitizers.
extern "C" const char* __asan_default_options() {
    // The sanitizer runtime looks this function up by its C name while it starts, before main, so
    // the option is in force before any test makes a guarded function handle a fault.
    return "allow_user_segv_handler=1";
}
// The same setting for ThreadSanitizer, which looks for a hook of its own name.
extern "C" const char* __tsan_default_options() {
    return "allow_user_segv_handler=1";
}

namespace {

// Gives the A functions neutral names, so that a typed test can call TypeParam::FindBuf and the
// like without knowing the width. Narrow and Wide must offer the same names, because each typed
// test body is compiled against both.
struct Narrow {
    using C = CHAR;
    static constexpr auto FindBuf = MemFindBufA;
    static constexpr auto DelCharSet = StrDelCharSetA;
    static constexpr auto MaxSame = StrMaxSameLengthA;
    static constexpr auto Divide = DevideStringBySymbolA;
    static constexpr auto Compose = ComposeStringBySymbolA;
    static constexpr auto StringLength = GetStringLengthA;
    static constexpr auto FindChr = MemFindChrA;
    static constexpr auto Copy = StrCopyA;
};

struct Wide {
    using C = WCHAR;
    static constexpr auto FindBuf = MemFindBufW;
    static constexpr auto DelCharSet = StrDelCharSetW;
    static constexpr auto MaxSame = StrMaxSameLengthW;
    static constexpr auto Divide = DevideStringBySymbolW;
    static constexpr auto Compose = ComposeStringBySymbolW;
    static constexpr auto StringLength = GetStringLengthW;
    static constexpr auto FindChr = MemFindChrW;
    static constexpr auto Copy = StrCopyW;
};

// The cases are written as ASCII; the narrow twin gets them byte for byte.
template <class C> std::basic_string<C> S(std::u16string_view text) {
    // Converts unit by unit and knows no code page. A value above 0xFF would lose its high byte in
    // the narrow string, so such text needs literals of its own, as in the LetterCase test.
    return std::basic_string<C>(text.begin(), text.end());
}

// Builds a character set in the form these functions take: each entry is the character's value
// stored in the pointer itself, not the address of a character. Nothing is allocated for an entry,
// so there is nothing to free.
CPtrListCtrl CharSet(std::u16string_view members) {
    CPtrListCtrl set;
    for (char16_t c : members)
        set.Add(reinterpret_cast<void*>(static_cast<intptr_t>(c)), -1);
    return set;
}

// Copies the list's entries into strings, so the result stays valid after the list has been
// emptied. Each entry must point to zero-terminated text of width C; the cast from void* cannot
// check that.
template <class C> std::vector<std::basic_string<C>> Strings(CPtrListCtrl& list) {
    std::vector<std::basic_string<C>> out;
    for (int k = 0; k < list.GetCount(); ++k)
        out.emplace_back(static_cast<C*>(list.GetAt(k)));
    return out;
}

// The fixture holds no state and exists only to carry the type parameter.
template <class T> class Twins : public testing::Test {};
using BothTwins = testing::Types<Narrow, Wide>;
// Has to stand before the first TYPED_TEST of the suite; each of those then runs once for Narrow
// and once for Wide.
TYPED_TEST_SUITE(Twins, BothTwins);

// The search does not go back after a partial match. In "aaab" the pattern "aab" matches two
// characters from offset 0 and fails on the third, and the occurrence at offset 1 is expected to
// be missed; in "xaab" nothing has matched before offset 1, so it is found.
TYPED_TEST(Twins, MemFindBuf) {
    using C = typename TypeParam::C;
    struct Case {
        std::u16string_view data;
        int length; // -1: the whole data
        std::u16string_view pattern;
        BOOL exact;
        int expected; // offset of the match, -1 for none
    } cases[] = {
        {u"xx[OFFSET:120]", -1, u"[offset:", FALSE, 2},
        {u"xx[OFFSET:120]", -1, u"[offset:", TRUE, -1},
        {u"xx[offset:120]", -1, u"[offset:", TRUE, 2},
        {u"[ti:Song]", -1, u"TI:", FALSE, 1},
        {u"ab", -1, u"abc", FALSE, -1},  // pattern longer than the data
        {u"abcdef", 4, u"cd", TRUE, 2},  // ends exactly at the length
        {u"abcdef", 4, u"de", TRUE, -1}, // would run past the length
        {u"aaab", -1, u"aab", TRUE, -1}, // resumes after the partial match "aa"
        {u"xaab", -1, u"aab", TRUE, 1},
        {u"ab-ab-abc", -1, u"abc", FALSE, 6},
        {u"a@b", -1, u"a`b", FALSE, -1}, // 0x40 and 0x60 differ by 32 but are no letters
        {u"zZ", -1, u"Zz", FALSE, 0},
    };
    for (const Case& c : cases) {
        const auto data = S<C>(c.data);
        const auto pattern = S<C>(c.pattern);
        // A negative length in the table is replaced here and does not reach the function; how the
        // function itself treats one is checked after the loop.
        const int length = c.length < 0 ? static_cast<int>(data.size()) : c.length;
        const C* found = TypeParam::FindBuf(data.c_str(), length, pattern.c_str(),
                                            static_cast<int>(pattern.size()), c.exact);
        // The pointer is turned into an offset so that one table serves both widths; -1 keeps "not
        // found" apart from a match at offset 0.
        EXPECT_EQ(found ? found - data.c_str() : -1, c.expected)
            << std::string(c.data.begin(), c.data.end()) << " / "
            << std::string(c.pattern.begin(), c.pattern.end()) << " exact " << c.exact;
    }
    const auto text = S<C>(u"abc");
    EXPECT_EQ(TypeParam::FindBuf(nullptr, 3, text.c_str(), 1, TRUE), nullptr);
    EXPECT_EQ(TypeParam::FindBuf(text.c_str(), 3, nullptr, 1, TRUE), nullptr);
    // Data and pattern are the same text, so a call that ignored the bad length would report a
    // match at the start instead of null.
    EXPECT_EQ(TypeParam::FindBuf(text.c_str(), 3, text.c_str(), 0, TRUE), nullptr);
    EXPECT_EQ(TypeParam::FindBuf(text.c_str(), 3, text.c_str(), -1, TRUE), nullptr);
    EXPECT_EQ(TypeParam::FindBuf(text.c_str(), -3, text.c_str(), 1, TRUE), nullptr);
}

// Wide letters of other alphabets whose cases lie 32 apart match; the bytes of a code page
// are compared as bytes, where only ASCII letters have cases.
TEST(LetterCase, WideAlphabetsAndNarrowBytes) {
    const WCHAR greek[] = u"\u03A3\u039F\u03A6\u0399\u0391"; // upper-case Greek
    // U+039F and U+03A6 plus 0x20 are U+03BF and U+03C6, so the two lower-case letters match from
    // the second character on.
    EXPECT_EQ(MemFindBufW(greek, 5, u"\u03BF\u03C6", 2, FALSE), greek + 1);
    EXPECT_EQ(MemFindBufW(u"\u00D7", 1, u"\u00F7", 1, FALSE), nullptr); // signs, no letters
    EXPECT_EQ(StrMaxSameLengthW(u"\u00C0\u00C9", u"\u00E0\u00E9", nullptr, FALSE), 2);
    // The same values as in the wide call above, but as bytes outside ASCII they have no case, so
    // not one pair counts.
    EXPECT_EQ(StrMaxSameLengthA("\xC0\xC9", "\xE0\xE9", nullptr, FALSE), 0);
}

TYPED_TEST(Twins, CharacterSets) {
    using C = typename TypeParam::C;
    CPtrListCtrl set = CharSet(u" -");
    auto text = S<C>(u"A - B");
    // Source and target may be the same buffer: characters are only dropped, so the result never
    // needs more room than the text already read. From "A - B" two spaces and the "-" go, which
    // leaves "AB".
    TypeParam::DelCharSet(text.data(), text.c_str(), &set); // in place
    EXPECT_EQ(std::basic_string<C>(text.c_str()), S<C>(u"AB"));

    C out[8] = {};
    const auto source = S<C>(u"a-b");
    // Without a set nothing is dropped and the call is a plain copy.
    TypeParam::DelCharSet(out, source.c_str(), nullptr);
    EXPECT_EQ(std::basic_string<C>(out), source);
    // A null target or source has no result to compare; the calls only have to return.
    TypeParam::DelCharSet(nullptr, source.c_str(), &set);
    TypeParam::DelCharSet(out, nullptr, &set);

    // Characters of the set are not counted: seven characters less two spaces and one "-" give 4.
    // Without a set, every character counts.
    EXPECT_EQ(TypeParam::StringLength(S<C>(u"a b-c d").c_str(), &set), 4);
    EXPECT_EQ(TypeParam::StringLength(S<C>(u"a b").c_str(), nullptr), 3);
    EXPECT_EQ(TypeParam::StringLength(nullptr, &set), 0);
}

TYPED_TEST(Twins, MemFindChr) {
    using C = typename TypeParam::C;
    const auto text = S<C>(u"lyrics;file");
    EXPECT_EQ(TypeParam::FindChr(text.c_str(), ';', 11), text.c_str() + 6);
    // The limit is a count of characters: 6 covers offsets 0 to 5, and the ";" lies at offset 6.
    EXPECT_EQ(TypeParam::FindChr(text.c_str(), ';', 6), nullptr);
    EXPECT_EQ(TypeParam::FindChr(text.c_str(), 'e', 0), text.c_str() + 10); // no limit
    EXPECT_EQ(TypeParam::FindChr(text.c_str(), 'e', -1), text.c_str() + 10);
    EXPECT_EQ(TypeParam::FindChr(nullptr, 'e', 3), nullptr);
}

// The result is the best count of equal characters over all ways of laying one text on the other.
// "abcd" on "abxd" gives 3 (a, b, d), but only 2 when contiguous, as the run ends at the "x". "My
// Song" and "MySong" share the run "Song", 4; with the space ignored the run is all 6 letters.
TYPED_TEST(Twins, Similarity) {
    using C = typename TypeParam::C;
    CPtrListCtrl spaces = CharSet(u" -");
    struct Case {
        std::u16string_view a, b;
        bool ignoreSpaces;
        BOOL contiguous;
        int expected;
    } cases[] = {
        {u"MySong", u"mysong", false, FALSE, 6},  {u"abc", u"xbcx", false, FALSE, 2},
        {u"abcd", u"abxd", false, TRUE, 2},       {u"abcd", u"abxd", false, FALSE, 3},
        {u"My Song", u"my-song", true, FALSE, 6}, {u"My Song", u"my-song", false, FALSE, 6},
        {u"My Song", u"MySong", false, TRUE, 4},  {u"My Song", u"MySong", true, TRUE, 6},
        {u"", u"abc", false, FALSE, 0},           {u"abc", u"def", false, FALSE, 0},
    };
    for (const Case& c : cases) {
        // The temporary strings live until the whole expression ends, so the pointers from c_str()
        // hold for the duration of the call.
        EXPECT_EQ(TypeParam::MaxSame(S<C>(c.a).c_str(), S<C>(c.b).c_str(),
                                     c.ignoreSpaces ? &spaces : nullptr, c.contiguous),
                  c.expected)
            << std::string(c.a.begin(), c.a.end()) << " / " << std::string(c.b.begin(), c.b.end());
    }
    EXPECT_EQ(TypeParam::MaxSame(nullptr, S<C>(u"a").c_str(), nullptr, FALSE), 0);
    EXPECT_EQ(TypeParam::MaxSame(S<C>(u"a").c_str(), nullptr, nullptr, FALSE), 0);
}

// Every overlay of a suffix of a on a suffix of b, counted one by one.
int NaiveSimilarity(const std::string& a, const std::string& b, bool contiguous) {
    // Upper and lower case of an ASCII letter differ in the bit worth 32: 'A' is 0x41, 'a' is
    // 0x61. Both must be letters, since "@" and "`" differ by the same bit. isalpha gets a plain
    // char, so the texts given here must be ASCII.
    auto same = [](char x, char y) {
        return x == y || (std::isalpha(x) && std::isalpha(y) && (x ^ y) == 32);
    };
    int best = 0;
    // Each pair of starting points is tried, even where one overlay is the tail of another. A
    // contiguous count needs this: a run that follows a mismatch is only found by starting at that
    // run.
    for (size_t i = 0; i < a.size(); ++i) {
        for (size_t j = 0; j < b.size(); ++j) {
            int count = 0;
            for (size_t k = 0; i + k < a.size() && j + k < b.size(); ++k) {
                if (same(a[i + k], b[j + k])) {
                    ++count;
                } else if (contiguous) {
                    break;
                }
            }
            best = std::max(best, count);
        }
    }
    return best;
}

TEST(Similarity, AgreesWithCountingEveryOverlay) {
    // The fixed seed gives the same texts in every run, so a failure can be repeated.
    std::mt19937 random(77);
    // Both cases of two letters, one letter in a single case and a sign. The modulus 6 below must
    // equal the number of characters, or the terminator could be picked or a character left out.
    const char alphabet[] = "abAB-c";
    for (int round = 0; round < 300; ++round) {
        std::string a, b;
        // Lengths run from 0 to 11, so empty texts occur too.
        for (int n = random() % 12; n > 0; --n)
            a += alphabet[random() % 6];
        for (int n = random() % 12; n > 0; --n)
            b += alphabet[random() % 6];
        for (BOOL contiguous : {FALSE, TRUE}) {
            // The set is null because the naive count knows no ignored characters.
            EXPECT_EQ(StrMaxSameLengthA(a.c_str(), b.c_str(), nullptr, contiguous),
                      NaiveSimilarity(a, b, contiguous))
                << a << " / " << b << " contiguous " << contiguous;
        }
    }
}

// Splitting drops empty pieces, while joining puts the separator after every piece, the last one
// included. So "a;b" comes back as "a;b;".
TYPED_TEST(Twins, SplitAndJoin) {
    using C = typename TypeParam::C;
    using Str = std::basic_string<C>;
    struct Case {
        std::u16string_view text;
        int length;
        std::vector<std::u16string_view> pieces;
    } cases[] = {
        {u"mp3;wma;;wav", -1, {u"mp3", u"wma", u"wav"}},
        {u";", -1, {}},
        {u";a;", -1, {u"a"}},
        {u"", -1, {}},
        {u"ab;cd", 4, {u"ab", u"c"}},
        {u"ab;cd", 0, {}},
        {u"ab;cd", 99, {u"ab", u"cd"}}, // a length past the terminator stops at it
    };
    for (const Case& c : cases) {
        CPtrListCtrl list;
        // The temporary text is gone after this statement, yet the pieces are read below, so the
        // list must hold copies of its own. A length of 4 covers "ab;c", which cuts the second
        // piece to "c"; -1 means up to the terminator.
        TypeParam::Divide(S<C>(c.text).c_str(), c.length, ';', &list);
        std::vector<Str> expected;
        for (auto piece : c.pieces)
            expected.push_back(S<C>(piece));
        EXPECT_EQ(Strings<C>(list), expected) << std::string(c.text.begin(), c.text.end());
        DelDevideList(&list);
        EXPECT_TRUE(list.IsEmpty());
    }

    // One list serves the rest of the test, so the order of the steps matters: the rejected calls
    // must leave it empty before "a" and "b" are put in.
    CPtrListCtrl list;
    TypeParam::Divide(S<C>(u"a;b").c_str(), -1, ';', nullptr);
    TypeParam::Divide(nullptr, -1, ';', &list);
    EXPECT_TRUE(list.IsEmpty());

    TypeParam::Divide(S<C>(u"a;b").c_str(), -1, ';', &list);
    C* joined = nullptr;
    int length = -1;
    // The joined text is allocated by the call and belongs to the caller, who releases it with
    // std::free. The length leaves out the terminator: "a;b;" is 4.
    TypeParam::Compose(&list, ';', &joined, &length);
    ASSERT_NE(joined, nullptr);
    EXPECT_EQ(Str(joined), S<C>(u"a;b;"));
    EXPECT_EQ(length, 4);
    std::free(joined);

    // Empty strings add nothing; an empty list gives an empty text.
    C empty[1] = {0};
    list.Add(empty, 1);
    TypeParam::Compose(&list, '|', &joined, &length);
    EXPECT_EQ(Str(joined), S<C>(u"a|b|"));
    std::free(joined);
    // The empty string is an array on this test's stack, so it is taken out before DeleteFileList
    // gets the list.
    list.DeleteAt(1, 1);
    DeleteFileList(&list);
    // Even an empty list yields an allocated text, which has to be freed like the others.
    TypeParam::Compose(&list, '|', &joined, &length);
    EXPECT_EQ(Str(joined), Str());
    EXPECT_EQ(length, 0);
    std::free(joined);
    // The text in joined is already freed at this point, so these calls are made only to see that
    // they return; joined must not be read or freed again.
    TypeParam::Compose(nullptr, '|', &joined, &length);
    TypeParam::Compose(&list, '|', nullptr, &length);
    DelDevideList(nullptr);
}

TYPED_TEST(Twins, Copies) {
    using C = typename TypeParam::C;
    C buffer[16] = {};
    const auto text = S<C>(u"lyrics");
    // The result is the target pointer just as it was passed in, which is why a null target gives
    // null and a null source still gives the buffer.
    EXPECT_EQ(TypeParam::Copy(buffer, text.c_str()), buffer);
    EXPECT_EQ(std::basic_string<C>(buffer), text);
    EXPECT_EQ(TypeParam::Copy(nullptr, text.c_str()), nullptr);
    EXPECT_EQ(TypeParam::Copy(buffer, nullptr), buffer);
}

// A plain forward copy of 6 bytes from 0 to 2 would read back what it had just written and give
// "abababab"; the expected "ababcdef" needs the source read as it was before the copy. Zero and
// negative counts change nothing but still return the target.
TEST(MemCopy, OverlappingAreasInBothDirections) {
    struct Case {
        int from, to, bytes;
        const char* expected;
    } cases[] = {
        {0, 2, 6, "ababcdefijkl"}, // forwards over itself: the source must not be re-read
        {2, 0, 6, "cdefghghijkl"}, {0, 1, 11, "aabcdefghijk"}, {3, 3, 4, "abcdefghijkl"},
        {0, 6, 6, "abcdefabcdef"}, {0, 2, 0, "abcdefghijkl"},  {0, 2, -4, "abcdefghijkl"},
    };
    for (const Case& c : cases) {
        // A fresh array for each case, as the copy changes it. The case of 11 bytes to offset 1
        // ends at the last letter and leaves the terminator alone.
        char area[] = "abcdefghijkl";
        EXPECT_EQ(MemCopy(area + c.to, area + c.from, c.bytes), area + c.to);
        EXPECT_STREQ(area, c.expected) << c.from << " -> " << c.to << " x " << c.bytes;
    }
    EXPECT_EQ(MemCopy(nullptr, "a", 1), nullptr);
}

// Text placed at the end of a readable page that is followed by a protected one, so that
// reading past it faults.
class GuardedFunctions : public testing::Test {
protected:
    void SetUp() override {
        // Protection applies to whole pages and their size depends on the system, so it is asked
        // for at run time.
        page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        void* area =
            mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(area, MAP_FAILED);
        area_ = static_cast<char*>(area);
        // Only the second page loses its access rights; the first stays writable for AtEdge.
        ASSERT_EQ(mprotect(area_ + page_, page_, PROT_NONE), 0);
    }
    void TearDown() override { munmap(area_, 2 * page_); }

    // The characters of text, unterminated, ending at the protected page.
    template <class C> C* AtEdge(std::u16string_view text) {
        // The subtraction counts in units of C, so "ab cd" starts 5 bytes before the protected
        // page as CHAR and 10 bytes before it as WCHAR. Every call writes against the same edge,
        // so a later text overwrites an earlier one.
        C* start = reinterpret_cast<C*>(area_ + page_) - text.size();
        for (size_t k = 0; k < text.size(); ++k)
            start[k] = static_cast<C>(text[k]);
        return start;
    }

    size_t page_ = 0;
    char* area_ = nullptr;
};

// The texts have no terminator, so a function that looks for one reads into the protected page. It
// must then return its failure result instead of ending the process, while a match found before
// the edge is returned as usual.
TEST_F(GuardedFunctions, AFaultInCallerMemoryGivesTheFailureResult) {
    CPtrListCtrl set = CharSet(u" ");
    {
        CHAR* text = AtEdge<CHAR>(u"ab cd");
        // The result is 0, not the 4 characters counted before the fault.
        EXPECT_EQ(GetStringLengthA(text, &set), 0);
        EXPECT_EQ(MemFindChrA(text, 'z', 0), nullptr);
        EXPECT_EQ(MemFindChrA(text, 'c', 0), text + 3);
        // The stated length of 64 leads the search past the five real characters. With the true
        // length of 5, "cd" ends exactly at the edge and no fault occurs.
        EXPECT_EQ(MemFindBufA(text, 64, "zz", 2, TRUE), nullptr);
        EXPECT_EQ(MemFindBufA(text, 5, "cd", 2, TRUE), text + 3);
        char out[64];
        StrDelCharSetA(out, text, &set); // ends without a crash
        // Only the four characters copied before the fault are compared; the test does not rely on
        // a terminator after them.
        EXPECT_EQ(std::string(out, 4), "abcd");
    }
    {
        WCHAR* text = AtEdge<WCHAR>(u"ab cd");
        // The wide calls vary the arguments as well: no set, a limit of -1 and a search that
        // ignores case.
        EXPECT_EQ(GetStringLengthW(text, nullptr), 0);
        EXPECT_EQ(MemFindChrW(text, u'z', -1), nullptr);
        EXPECT_EQ(MemFindBufW(text, 64, u"zz", 2, FALSE), nullptr);
        WCHAR out[64];
        StrDelCharSetW(out, text, &set);
        EXPECT_EQ(std::u16string(out, 4), u"abcd");
    }
    // The guard leaves the functions working normally afterwards.
    EXPECT_EQ(GetStringLengthW(u"a b", &set), 2);
}

} // namespace
