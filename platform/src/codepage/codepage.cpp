// MultiByteToWideChar and WideCharToMultiByte over glibc's iconv.
//
// Each thread keeps its own iconv descriptors (one per code page and direction), so no
// descriptor is ever shared between threads. A conversion always produces the whole result
// in a scratch buffer first; the destination is written only when all of it fits.
//
// Runs of ASCII bytes and units skip iconv on the code pages where iconv itself maps each of
// them alone to the same value, and GBK and Big5 decode and encode through tables of iconv's
// own results, made at first use; either way the result is iconv's, byte for byte.
#include "wce/codepage.h"
#include "codepage/iconv_reference.h"

#include <bit>
#include <cerrno>
#include <climits>
#include <cstring>
#include <iconv.h>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/device.h"
#include "wce/kernel.h"

namespace {

constexpr char16_t kReplacement = 0xFFFD;
constexpr const char* kUtf16Name =
    std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

struct ByteRange {
    BYTE first;
    BYTE last;
};

// The flags a code page takes in each direction, and whether WideCharToMultiByte accepts a
// default character (and the flag that reports its use) for it.
struct Rules {
    DWORD mbFlags;
    DWORD wcFlags;
    bool takesDefaultChar;
};

constexpr DWORD kMbFlags = MB_PRECOMPOSED | MB_COMPOSITE | MB_USEGLYPHCHARS | MB_ERR_INVALID_CHARS;
constexpr DWORD kWcFlags = WC_DISCARDNS | WC_SEPCHARS | WC_DEFAULTCHAR | WC_ERR_INVALID_CHARS |
                           WC_COMPOSITECHECK | WC_NO_BEST_FIT_CHARS;

constexpr Rules kTableRules = {kMbFlags, kWcFlags, true};
constexpr Rules kUtf8Rules = {MB_ERR_INVALID_CHARS, kWcFlags, false};
constexpr Rules kGb18030Rules = {MB_ERR_INVALID_CHARS, kWcFlags, true};
// Escape- and shift-based encodings take no flags at all.
constexpr Rules kStatefulRules = {0, 0, false};

struct CodePage {
    UINT id;
    const char* iconvName;
    UINT maxCharSize;
    BYTE defaultChar; // the code page's question mark
    // Two-byte encodings: up to three lead byte ranges and three trail byte ranges.
    ByteRange lead[3];
    ByteRange trail[3];
    const Rules* rules;
    // Bit n: byte 0x80 + n is undefined and stands for the C1 control of the same value, so
    // that every byte survives a round trip as it does on the device.
    uint32_t c1Holes;
    // glibc joins a base letter and the combining mark after it into one character; the
    // device keeps one character per byte, so these decode byte by byte.
    bool decodesByteByByte;
};

constexpr CodePage Single(UINT id, const char* name, uint32_t c1Holes = 0,
                          bool byteByByte = false) {
    return {id, name, 1, '?', {}, {}, &kTableRules, c1Holes, byteByByte};
}
constexpr CodePage Ebcdic(UINT id, const char* name) {
    return {id, name, 1, 0x6F, {}, {}, &kTableRules, 0, false};
}
constexpr CodePage Double(UINT id, const char* name, ByteRange lead0, ByteRange lead1,
                          ByteRange lead2, ByteRange trail0, ByteRange trail1,
                          ByteRange trail2) {
    return {id,           name, 2, '?', {lead0, lead1, lead2}, {trail0, trail1, trail2},
            &kTableRules, 0,    false};
}
constexpr CodePage Multi(UINT id, const char* name, UINT maxCharSize, const Rules* rules) {
    return {id, name, maxCharSize, '?', {}, {}, rules, 0, false};
}

constexpr ByteRange kNone = {0, 0};

// Every Windows code page that glibc's iconv serves, by the name of its module. glibc's
// CP936 and CP950 are aliases of GBK and BIG5; the modules are named directly. Its BIG5
// table holds the whole Big5 standard set plus the code page's additions (the euro sign at
// A3E1, the box drawing characters of row F9), and its GBK maps 0x80 to the euro.
constexpr CodePage kCodePages[] = {
    // DOS
    Single(437, "IBM437"),
    Single(708, "ASMO-708"),
    Single(737, "CP737"),
    Single(775, "CP775"),
    Single(850, "IBM850"),
    Single(852, "IBM852"),
    Single(855, "IBM855"),
    Single(857, "IBM857"),
    Single(858, "IBM858"),
    Single(860, "IBM860"),
    Single(861, "IBM861"),
    Single(862, "IBM862"),
    Single(863, "IBM863"),
    Single(864, "IBM864"),
    Single(865, "IBM865"),
    Single(866, "IBM866"),
    Single(869, "IBM869"),
    // Windows
    Single(874, "IBM874", 0xFF01FFDE),
    Single(1250, "CP1250", 0x0101010A),
    Single(1251, "CP1251", 0x01000000),
    Single(1252, "CP1252", 0x2001A002),
    Single(1253, "CP1253", 0xF501F502),
    Single(1254, "CP1254", 0x6001E002),
    Single(1255, "CP1255", 0xF401F402, true),
    Single(1256, "CP1256"),
    Single(1257, "CP1257", 0x9501150A),
    Single(1258, "CP1258", 0x6401E402, true),
    // Macintosh
    Single(10000, "MACINTOSH"),
    Single(10007, "CP10007"),
    Single(10017, "MAC-UK"),
    Single(10029, "MAC-CENTRALEUROPE"),
    // ISO and national
    Single(20106, "ISO646-DE"),
    Single(20107, "ISO646-SE"),
    Single(20108, "ISO646-NO"),
    Single(20127, "ASCII"),
    Single(20866, "KOI8-R"),
    Single(21866, "KOI8-U"),
    Single(28591, "ISO-8859-1"),
    Single(28592, "ISO-8859-2"),
    Single(28593, "ISO-8859-3"),
    Single(28594, "ISO-8859-4"),
    Single(28595, "ISO-8859-5"),
    Single(28596, "ISO-8859-6"),
    Single(28597, "ISO-8859-7"),
    Single(28598, "ISO-8859-8"),
    Single(28599, "ISO-8859-9"),
    Single(28603, "ISO-8859-13"),
    Single(28605, "ISO-8859-15"),
    Single(38598, "ISO-8859-8"),
    // EBCDIC
    Ebcdic(37, "IBM037"),
    Ebcdic(500, "IBM500"),
    Ebcdic(870, "IBM870"),
    Ebcdic(875, "IBM875"),
    Ebcdic(1026, "IBM1026"),
    Ebcdic(1047, "IBM1047"),
    Ebcdic(1140, "IBM1140"),
    Ebcdic(1141, "IBM1141"),
    Ebcdic(1142, "IBM1142"),
    Ebcdic(1143, "IBM1143"),
    Ebcdic(1144, "IBM1144"),
    Ebcdic(1145, "IBM1145"),
    Ebcdic(1146, "IBM1146"),
    Ebcdic(1147, "IBM1147"),
    Ebcdic(1148, "IBM1148"),
    Ebcdic(1149, "IBM1149"),
    Ebcdic(20273, "IBM273"),
    Ebcdic(20277, "IBM277"),
    Ebcdic(20278, "IBM278"),
    Ebcdic(20280, "IBM280"),
    Ebcdic(20284, "IBM284"),
    Ebcdic(20285, "IBM285"),
    Ebcdic(20290, "IBM290"),
    Ebcdic(20297, "IBM297"),
    Ebcdic(20420, "IBM420"),
    Ebcdic(20423, "IBM423"),
    Ebcdic(20424, "IBM424"),
    Ebcdic(20871, "IBM871"),
    Ebcdic(20880, "IBM880"),
    Ebcdic(20905, "IBM905"),
    Ebcdic(21025, "IBM1025"),
    // East Asian double-byte
    Double(932, "CP932", {0x81, 0x9F}, {0xE0, 0xFC}, kNone, {0x40, 0x7E}, {0x80, 0xFC}, kNone),
    Double(936, "GBK", {0x81, 0xFE}, kNone, kNone, {0x40, 0x7E}, {0x80, 0xFE}, kNone),
    Double(949, "UHC", {0x81, 0xFE}, kNone, kNone, {0x41, 0x5A}, {0x61, 0x7A}, {0x81, 0xFE}),
    Double(950, "BIG5", {0x81, 0xFE}, kNone, kNone, {0x40, 0x7E}, {0xA1, 0xFE}, kNone),
    Double(1361, "JOHAB", {0x84, 0xD3}, {0xD8, 0xDE}, {0xE0, 0xF9}, {0x31, 0x7E}, {0x81, 0xFE},
           kNone),
    Double(20932, "EUC-JP", {0x8E, 0x8E}, {0xA1, 0xFE}, kNone, {0xA1, 0xFE}, kNone, kNone),
    Double(20936, "EUC-CN", {0xA1, 0xFE}, kNone, kNone, {0xA1, 0xFE}, kNone, kNone),
    Double(20949, "EUC-KR", {0xA1, 0xFE}, kNone, kNone, {0xA1, 0xFE}, kNone, kNone),
    // Multi-byte and stateful
    Multi(54936, "GB18030", 4, &kGb18030Rules),
    Multi(CP_UTF8, "UTF-8", 4, &kUtf8Rules),
    Multi(50220, "ISO-2022-JP", 5, &kStatefulRules),
    Multi(50225, "ISO-2022-KR", 5, &kStatefulRules),
    Multi(50227, "ISO-2022-CN", 5, &kStatefulRules),
    Multi(65000, "UTF-7", 5, &kStatefulRules),
};

bool InRange(ByteRange r, BYTE b) {
    return r.last != 0 && b >= r.first && b <= r.last;
}
bool IsLead(const CodePage& cp, BYTE b) {
    return InRange(cp.lead[0], b) || InRange(cp.lead[1], b) || InRange(cp.lead[2], b);
}
bool IsTrail(const CodePage& cp, BYTE b) {
    return InRange(cp.trail[0], b) || InRange(cp.trail[1], b) || InRange(cp.trail[2], b);
}

const CodePage* FindCodePage(UINT id) {
    for (const CodePage& cp : kCodePages) {
        if (cp.id == id) return &cp;
    }
    return nullptr;
}

// The pseudo code pages resolve through the device profile.
const CodePage* ResolveCodePage(UINT id) {
    if (id == CP_ACP || id == CP_THREAD_ACP || id == CP_OEMCP) {
        UINT ansi = wce::DeviceProfile().ansiCodePage;
        if (id == CP_OEMCP && ansi == 1252) return FindCodePage(437);
        return FindCodePage(ansi);
    }
    return FindCodePage(id);
}

bool IsC1Hole(const CodePage& cp, unsigned value) {
    return value >= 0x80 && value <= 0x9F && (cp.c1Holes >> (value - 0x80) & 1);
}

class ConverterCache {
public:
    ConverterCache() = default;
    ConverterCache(const ConverterCache&) = delete;
    ConverterCache& operator=(const ConverterCache&) = delete;
    ~ConverterCache() {
        for (const Entry& e : entries_)
            iconv_close(e.cd);
    }

    // A descriptor in its initial state, or (iconv_t)-1.
    iconv_t Get(const CodePage& cp, bool toWide) {
        for (const Entry& e : entries_) {
            if (e.codePage == cp.id && e.toWide == toWide) {
                iconv(e.cd, nullptr, nullptr, nullptr, nullptr);
                return e.cd;
            }
        }
        iconv_t cd =
            toWide ? iconv_open(kUtf16Name, cp.iconvName) : iconv_open(cp.iconvName, kUtf16Name);
        if (cd != (iconv_t)-1) entries_.push_back({cp.id, toWide, cd});
        return cd;
    }

private:
    struct Entry {
        UINT codePage;
        bool toWide;
        iconv_t cd;
    };
    std::vector<Entry> entries_;
};

thread_local ConverterCache converters;

// Length of the invalid sequence at p (at least 1), following the maximal-subpart rule for
// UTF-8 and the lead/trail ranges for the two-byte code pages.
size_t InvalidLength(const CodePage& cp, const BYTE* p, size_t n) {
    if (cp.id == CP_UTF8) {
        BYTE b = p[0];
        size_t need;
        BYTE lo = 0x80, hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        } else {
            return 1;
        }
        if (n < 2 || p[1] < lo || p[1] > hi) return 1;
        size_t i = 2;
        while (i <= need && i < n && (p[i] & 0xC0) == 0x80)
            ++i;
        return i;
    }
    if (n >= 2 && IsLead(cp, p[0]) && IsTrail(cp, p[1])) return 2;
    return 1;
}

// Runs iconv over the input (null: returns the descriptor to its initial state, writing what
// that takes, such as a held-back character or the escape back to ASCII) and appends what it
// writes to out. False when iconv stops on an invalid or incomplete sequence.
template <typename Char>
bool Run(iconv_t cd, char** in, size_t* inLeft, std::basic_string<Char>& out) {
    alignas(Char) char chunk[4096];
    for (;;) {
        char* outPtr = chunk;
        size_t outLeft = sizeof(chunk);
        size_t rc = iconv(cd, in, inLeft, &outPtr, &outLeft);
        out.append(reinterpret_cast<const Char*>(chunk), (sizeof(chunk) - outLeft) / sizeof(Char));
        if (rc != (size_t)-1) return true;
        if (errno != E2BIG) return false;
    }
}

template <typename Char> void Flush(iconv_t cd, std::basic_string<Char>& out) {
    Run(cd, nullptr, nullptr, out);
}

// Decodes all of src through iconv, from and back to the initial state, and appends it to
// out; false (with the error set) when MB_ERR_INVALID_CHARS meets bad bytes.
bool DecodeThroughIconv(const CodePage& cp, iconv_t cd, DWORD flags, const BYTE* src, size_t len,
                        std::u16string& out) {
    char* in = reinterpret_cast<char*>(const_cast<BYTE*>(src));
    size_t inLeft = len;
    while (inLeft > 0) {
        const size_t fed = cp.decodesByteByByte ? 1 : inLeft;
        size_t fedLeft = fed;
        const bool whole = Run(cd, &in, &fedLeft, out);
        inLeft -= fed - fedLeft;
        if (whole) {
            if (cp.decodesByteByByte) Flush(cd, out);
            continue;
        }
        Flush(cd, out);
        const BYTE* bad = reinterpret_cast<const BYTE*>(in);
        if (IsC1Hole(cp, *bad)) {
            out.push_back(*bad);
            ++in;
            --inLeft;
            continue;
        }
        if (flags & MB_ERR_INVALID_CHARS) {
            SetLastError(ERROR_NO_UNICODE_TRANSLATION);
            return false;
        }
        size_t skip = InvalidLength(cp, bad, inLeft);
        out.push_back(kReplacement);
        in += skip;
        inLeft -= skip;
    }
    Flush(cd, out);
    return true;
}

// ---- Direct paths ----------------------------------------------------------------------

// The length of the run of ASCII values at the start of src (at most len).
size_t AsciiRunLength(const BYTE* src, size_t len) {
    size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= len; i += 16) {
        const int high =
            _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)));
        if (high != 0)
            return i + static_cast<size_t>(std::countr_zero(static_cast<unsigned>(high)));
    }
#endif
    while (i < len && src[i] < 0x80)
        ++i;
    return i;
}

size_t AsciiRunLength(const char16_t* src, size_t len) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i nonAscii = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i zero = _mm_setzero_si128();
    for (; i + 8 <= len; i += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const int ascii = _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(units, nonAscii), zero));
        if (ascii != 0xFFFF)
            return i + static_cast<size_t>(std::countr_one(static_cast<unsigned>(ascii))) / 2;
    }
#endif
    while (i < len && src[i] < 0x80)
        ++i;
    return i;
}

void Widen(const BYTE* src, size_t len, char16_t* dst) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= len; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_unpacklo_epi8(bytes, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 8), _mm_unpackhi_epi8(bytes, zero));
    }
#endif
    for (; i < len; ++i)
        dst[i] = src[i];
}

// Narrows units below 0x80.
void Narrow(const char16_t* src, size_t len, char* dst) {
    size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= len; i += 16) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(low, high));
    }
#endif
    for (; i < len; ++i)
        dst[i] = static_cast<char>(src[i]);
}

// A call of iconv costs more than a shorter run of ASCII takes within it.
constexpr size_t kShortestDirectRun = 16;

// Bit k: the value at src[k] is 0x80 or above, for 16 values.
unsigned NonAsciiMask(const BYTE* src) {
#if defined(__SSE2__)
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src))));
#else
    unsigned mask = 0;
    for (unsigned k = 0; k < 16; ++k)
        mask |= unsigned(src[k] >= 0x80) << k;
    return mask;
#endif
}

unsigned NonAsciiMask(const char16_t* src) {
#if defined(__SSE2__)
    const __m128i nonAscii = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 8));
    const __m128i ascii = _mm_packs_epi16(_mm_cmpeq_epi16(_mm_and_si128(low, nonAscii), zero),
                                          _mm_cmpeq_epi16(_mm_and_si128(high, nonAscii), zero));
    return ~static_cast<unsigned>(_mm_movemask_epi8(ascii)) & 0xFFFF;
#else
    unsigned mask = 0;
    for (unsigned k = 0; k < 16; ++k)
        mask |= unsigned(src[k] >= 0x80) << k;
    return mask;
#endif
}

// Where the first run of at least kShortestDirectRun bytes below 0x80 after from starts
// whose first byte follows another one below 0x80 (the byte after one of 0x80 or above may
// be its trail), or len when none does. src[from] is 0x80 or above.
size_t NextLongAsciiRun(const BYTE* src, size_t from, size_t len) {
    size_t at = from + 2;
    while (at + kShortestDirectRun <= len) {
        const unsigned high = NonAsciiMask(src + at);
        if (high == 0) {
            if (src[at - 1] < 0x80) return at;
            ++at;
        } else {
            // Past the last byte of 0x80 or above and the one after it.
            at += static_cast<size_t>(std::bit_width(high)) + 1;
        }
    }
    return len;
}

// Where the first run of at least kShortestDirectRun units below 0x80 after from starts, or
// len when none does. src[from] is 0x80 or above.
size_t NextLongAsciiRun(const char16_t* src, size_t from, size_t len) {
    size_t at = from + 1;
    while (at + kShortestDirectRun <= len) {
        const unsigned high = NonAsciiMask(src + at);
        if (high == 0) return at;
        at += static_cast<size_t>(std::bit_width(high));
    }
    return len;
}

void AppendAscii(const BYTE* src, size_t len, std::u16string& out) {
    const size_t at = out.size();
    out.resize(at + len);
    Widen(src, len, out.data() + at);
}

void AppendAscii(const char16_t* src, size_t len, std::string& out) {
    const size_t at = out.size();
    out.resize(at + len);
    Narrow(src, len, out.data() + at);
}

// Converts src run by run, starting at a character: long runs of ASCII (and the ASCII that
// ends the text) directly, what lies between them through iconv; false when iconv fails.
template <typename Char, typename Out, typename ThroughIconv>
bool ConvertByRuns(const Char* src, size_t len, Out& out, ThroughIconv&& throughIconv) {
    out.reserve(len);
    size_t i = 0;
    while (i < len) {
        const size_t run = AsciiRunLength(src + i, len - i);
        if (run >= kShortestDirectRun || i + run == len) {
            AppendAscii(src + i, run, out);
            i += run;
            continue;
        }
        const size_t end = NextLongAsciiRun(src, i + run, len);
        if (!throughIconv(src + i, end - i)) return false;
        i = end;
    }
    return true;
}

// What iconv does at the start of a text in its initial state, as one table entry: the unit
// of the first character in the low 16 bits and the count of bytes it takes above them, or
// kBadStep when the text starts with an invalid or incomplete sequence.
constexpr uint32_t kBadStep = 0;

// Whether the step is one a stateless decoder of one- and two-byte characters takes; step
// is set to it.
bool FirstStep(iconv_t cd, const char* bytes, size_t len, uint32_t& step) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(bytes);
    size_t inLeft = len;
    char16_t unit = 0;
    char* outPtr = reinterpret_cast<char*>(&unit);
    size_t outLeft = sizeof unit;
    const size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    const size_t used = len - inLeft;
    if (outLeft == 0 && used >= 1 && used <= 2) {
        step = unit | static_cast<uint32_t>(used) << 16;
        return true;
    }
    step = kBadStep;
    return rc == (size_t)-1 && used == 0 && outLeft == sizeof unit &&
           (errno == EILSEQ || errno == EINVAL);
}

struct DirectPaths {
    // Every byte below 0x80 decodes alone (flushed, where the page decodes byte by byte) to
    // the same value.
    bool asciiDecodes = false;
    // Every unit below 0x80 encodes alone to the same byte.
    bool asciiEncodes = false;
    // GBK and Big5: the unit that iconv decodes at a byte of 0x80 or above, by that byte and
    // the next one ((byte - 0x80) * 256 + next) and when it is the last byte, or 0 where it
    // meets an invalid or incomplete sequence; and the bytes that the character at that byte
    // takes (which the byte alone tells, so the walk need not wait for the table).
    std::unique_ptr<char16_t[]> pairUnits;
    char16_t lastUnits[0x80] = {};
    BYTE lengths[0x80] = {};
    // GBK and Big5: the bytes that iconv encodes each unit alone to, the first one above the
    // second where there are two, or kThroughIconv.
    std::unique_ptr<uint16_t[]> unitBytes;
};

// A unit that iconv cannot encode alone, a surrogate, or one whose bytes the table cannot
// hold: its run goes through iconv.
constexpr uint16_t kThroughIconv = 0xFFFF;

bool AsciiDecodesAlone(const CodePage& cp, iconv_t cd) {
    for (unsigned value = 0; value < 0x80; ++value) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char byte = static_cast<char>(value);
        char* in = &byte;
        size_t inLeft = 1;
        char16_t units[4];
        char* outPtr = reinterpret_cast<char*>(units);
        size_t outLeft = sizeof units;
        if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) == (size_t)-1) return false;
        if (cp.decodesByteByByte) iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
        if (outLeft != sizeof units - sizeof(char16_t) || units[0] != value) return false;
    }
    return true;
}

bool AsciiEncodesAlone(iconv_t cd) {
    for (char16_t value = 0; value < 0x80; ++value) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char16_t unit = value;
        char* in = reinterpret_cast<char*>(&unit);
        size_t inLeft = sizeof unit;
        char bytes[8];
        char* outPtr = bytes;
        size_t outLeft = sizeof bytes;
        if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) == (size_t)-1) return false;
        iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
        if (outLeft != sizeof bytes - 1 || bytes[0] != static_cast<char>(value)) return false;
    }
    return true;
}

// GBK and Big5 are stateless and their characters take one or two bytes, so iconv's first
// step at each byte pair, and its bytes for each unit, are all there is to know about them
// (and neither has C1 holes).
bool ConvertsByTable(const CodePage& cp) {
    return cp.id == 936 || cp.id == 950;
}

// False when iconv takes a step that the tables cannot hold: a character of more than one
// unit, a unit 0, or a character whose length its first byte does not tell.
bool FillPairTables(iconv_t cd, DirectPaths& paths) {
    paths.pairUnits = std::make_unique<char16_t[]>(0x80 * 256);
    for (unsigned first = 0x80; first <= 0xFF; ++first) {
        const size_t row = first - 0x80;
        const char last = static_cast<char>(first);
        uint32_t lastStep;
        if (!FirstStep(cd, &last, 1, lastStep)) return false;
        // A byte that is a character alone is one whatever follows it; any other starts a pair.
        const uint32_t length = lastStep == kBadStep ? 2 : 1;
        for (unsigned next = 0; next <= 0xFF; ++next) {
            const char pair[2] = {static_cast<char>(first), static_cast<char>(next)};
            uint32_t step;
            if (!FirstStep(cd, pair, 2, step)) return false;
            if (step != kBadStep && (step >> 16 != length || (step & 0xFFFF) == 0)) return false;
            paths.pairUnits[row * 256 + next] = static_cast<char16_t>(step);
        }
        if ((lastStep & 0xFFFF) == 0 && lastStep != kBadStep) return false;
        paths.lastUnits[row] = static_cast<char16_t>(lastStep);
        paths.lengths[row] = static_cast<BYTE>(length);
    }
    return true;
}

// The bytes of each unit that iconv encodes alone to one byte, or to two whose first is not 0.
void FillUnitTable(iconv_t cd, DirectPaths& paths) {
    paths.unitBytes = std::make_unique<uint16_t[]>(0x10000);
    for (unsigned value = 0; value <= 0xFFFF; ++value) {
        uint16_t& entry = paths.unitBytes[value];
        entry = kThroughIconv;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char16_t unit = static_cast<char16_t>(value);
        char* in = reinterpret_cast<char*>(&unit);
        size_t inLeft = sizeof unit;
        unsigned char bytes[8];
        char* outPtr = reinterpret_cast<char*>(bytes);
        size_t outLeft = sizeof bytes;
        // iconv refuses a surrogate alone, as the start of a pair cut short or as a stray.
        if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) == (size_t)-1 ||
            iconv(cd, nullptr, nullptr, &outPtr, &outLeft) == (size_t)-1)
            continue;
        const size_t written = sizeof bytes - outLeft;
        if (written == 1) entry = bytes[0];
        if (written == 2 && bytes[0] != 0) entry = static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
    }
}

DirectPaths MakeDirectPaths(const CodePage& cp) {
    DirectPaths paths;
    // Escapes and shifts are ASCII bytes: no run of them stands alone.
    if (cp.rules == &kStatefulRules) return paths;
    iconv_t toWide = iconv_open(kUtf16Name, cp.iconvName);
    if (toWide != (iconv_t)-1) {
        paths.asciiDecodes = AsciiDecodesAlone(cp, toWide);
        if (paths.asciiDecodes && ConvertsByTable(cp) && !FillPairTables(toWide, paths))
            paths.pairUnits.reset();
        iconv_close(toWide);
    }
    iconv_t fromWide = iconv_open(cp.iconvName, kUtf16Name);
    if (fromWide != (iconv_t)-1) {
        paths.asciiEncodes = AsciiEncodesAlone(fromWide);
        if (paths.asciiEncodes && ConvertsByTable(cp)) FillUnitTable(fromWide, paths);
        iconv_close(fromWide);
    }
    return paths;
}

const DirectPaths& DirectPathsOf(const CodePage& cp) {
    struct Slot {
        std::once_flag made;
        DirectPaths paths;
    };
    static Slot slots[std::size(kCodePages)];
    Slot& slot = slots[&cp - kCodePages];
    std::call_once(slot.made, [&] { slot.paths = MakeDirectPaths(cp); });
    return slot.paths;
}

bool DecodeByTable(const CodePage& cp, const DirectPaths& paths, DWORD flags, const BYTE* src,
                   size_t len, std::u16string& out) {
    // Every step writes at most one unit per byte it takes.
    out.resize(len);
    char16_t* dst = out.data();
    size_t i = 0;
    while (i < len) {
        if (src[i] < 0x80) {
            const size_t run = AsciiRunLength(src + i, len - i);
            Widen(src + i, run, dst);
            i += run;
            dst += run;
            continue;
        }
        const size_t row = src[i] - 0x80;
        const char16_t unit =
            i + 1 < len ? paths.pairUnits[row * 256 + src[i + 1]] : paths.lastUnits[row];
        if (unit != 0) {
            *dst++ = unit;
            i += paths.lengths[row];
        } else if (flags & MB_ERR_INVALID_CHARS) {
            SetLastError(ERROR_NO_UNICODE_TRANSLATION);
            return false;
        } else {
            *dst++ = kReplacement;
            i += InvalidLength(cp, src + i, len - i);
        }
    }
    out.resize(static_cast<size_t>(dst - out.data()));
    return true;
}

// Decodes all of src; false (with the error set) when MB_ERR_INVALID_CHARS meets bad bytes.
bool Decode(const CodePage& cp, DWORD flags, const BYTE* src, size_t len, bool direct,
            std::u16string& out) {
    const DirectPaths* paths = direct ? &DirectPathsOf(cp) : nullptr;
    if (paths && paths->pairUnits) return DecodeByTable(cp, *paths, flags, src, len, out);
    iconv_t cd = converters.Get(cp, true);
    if (cd == (iconv_t)-1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    out.clear();
    if (!paths || !paths->asciiDecodes) return DecodeThroughIconv(cp, cd, flags, src, len, out);
    // No character of these pages holds two bytes below 0x80 in a row, so a character starts
    // at the start and after such a byte that follows another one; from there on, each byte
    // of the run is one.
    return ConvertByRuns(src, len, out, [&](const BYTE* from, size_t count) {
        return DecodeThroughIconv(cp, cd, flags, from, count, out);
    });
}

struct EncodeOptions {
    std::string defaultChar;
    bool errorOnInvalid;
    bool usedDefault = false;
};

bool IsHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Encodes all of src through iconv, from and back to the initial state, and appends it to
// out; false (with the error set) when WC_ERR_INVALID_CHARS meets an unpaired surrogate in
// UTF-8.
bool EncodeThroughIconv(const CodePage& cp, iconv_t cd, const char16_t* src, size_t len,
                        EncodeOptions& opts, std::string& out) {
    char* in = reinterpret_cast<char*>(const_cast<char16_t*>(src));
    size_t inLeft = len * sizeof(char16_t);
    while (!Run(cd, &in, &inLeft, out)) {
        // A replacement is written in the initial state (after the escape back to ASCII).
        Flush(cd, out);
        // iconv stops on a whole code unit; in stays aligned for char16_t.
        const char16_t* bad = reinterpret_cast<const char16_t*>(in);
        size_t unitsLeft = inLeft / sizeof(char16_t);
        bool paired = unitsLeft >= 2 && IsHighSurrogate(bad[0]) && IsLowSurrogate(bad[1]);
        size_t units = paired ? 2 : 1;
        if (IsC1Hole(cp, bad[0])) {
            out.push_back(static_cast<char>(bad[0]));
        } else if (cp.id == CP_UTF8) {
            if (opts.errorOnInvalid) {
                SetLastError(ERROR_NO_UNICODE_TRANSLATION);
                return false;
            }
            out.append("\xEF\xBF\xBD");
        } else {
            out.append(opts.defaultChar);
            opts.usedDefault = true;
        }
        in += units * sizeof(char16_t);
        inLeft -= units * sizeof(char16_t);
    }
    Flush(cd, out);
    return true;
}

// Encodes src through the unit table, and each run of units that the table lacks through
// iconv (the pages are stateless, so every unit of the table ends a character).
bool EncodeByTable(const CodePage& cp, const DirectPaths& paths, const char16_t* src, size_t len,
                   EncodeOptions& opts, std::string& out) {
    iconv_t cd = (iconv_t)-1;
    // Every unit of the table takes at most two bytes.
    out.resize(len * 2);
    size_t at = 0;
    size_t i = 0;
    while (i < len) {
        if (src[i] < 0x80) {
            const size_t run = AsciiRunLength(src + i, len - i);
            Narrow(src + i, run, out.data() + at);
            i += run;
            at += run;
            continue;
        }
        const uint16_t bytes = paths.unitBytes[src[i]];
        if (bytes != kThroughIconv) {
            if (bytes > 0xFF) out[at++] = static_cast<char>(bytes >> 8);
            out[at++] = static_cast<char>(bytes);
            ++i;
            continue;
        }
        size_t end = i + 1;
        while (end < len && paths.unitBytes[src[end]] == kThroughIconv)
            ++end;
        if (cd == (iconv_t)-1) cd = converters.Get(cp, false);
        if (cd == (iconv_t)-1) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        out.resize(at);
        if (!EncodeThroughIconv(cp, cd, src + i, end - i, opts, out)) return false;
        at = out.size();
        out.resize(at + (len - end) * 2);
        i = end;
    }
    out.resize(at);
    return true;
}

// Encodes all of src; false (with the error set) when WC_ERR_INVALID_CHARS meets an
// unpaired surrogate in UTF-8.
bool Encode(const CodePage& cp, const char16_t* src, size_t len, bool direct, EncodeOptions& opts,
            std::string& out) {
    const DirectPaths* paths = direct ? &DirectPathsOf(cp) : nullptr;
    if (paths && paths->unitBytes) return EncodeByTable(cp, *paths, src, len, opts, out);
    iconv_t cd = converters.Get(cp, false);
    if (cd == (iconv_t)-1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    out.clear();
    if (!paths || !paths->asciiEncodes) return EncodeThroughIconv(cp, cd, src, len, opts, out);
    // A unit below 0x80 is a character of its own.
    return ConvertByRuns(src, len, out, [&](const char16_t* from, size_t count) {
        return EncodeThroughIconv(cp, cd, from, count, opts, out);
    });
}

// Copies a finished conversion into the caller's buffer under the size rules.
template <typename Char> int Deliver(const std::basic_string<Char>& result, Char* dst, int dstLen) {
    if (result.size() > static_cast<size_t>(INT_MAX)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    int needed = static_cast<int>(result.size());
    if (dstLen == 0) return needed;
    if (needed > dstLen) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(dst, result.data(), result.size() * sizeof(Char));
    return needed;
}

bool ValidArguments(const void* src, int srcLen, const void* dst, int dstLen) {
    return src && srcLen != 0 && srcLen >= -1 && dstLen >= 0 && (dst || dstLen == 0) &&
           (dstLen == 0 || src != dst);
}

int ToWide(bool direct, UINT codePage, DWORD flags, LPCSTR src, int srcLen, LPWSTR dst,
           int dstLen) {
    if (!ValidArguments(src, srcLen, dst, dstLen)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const CodePage* cp = ResolveCodePage(codePage);
    if (!cp) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (flags & ~cp->rules->mbFlags) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    size_t len = srcLen == -1 ? std::strlen(src) + 1 : static_cast<size_t>(srcLen);
    std::u16string result;
    if (!Decode(*cp, flags, reinterpret_cast<const BYTE*>(src), len, direct, result)) return 0;
    return Deliver(result, dst, dstLen);
}

int ToBytes(bool direct, UINT codePage, DWORD flags, LPCWSTR src, int srcLen, LPSTR dst, int dstLen,
            LPCSTR defaultChar, LPBOOL usedDefault) {
    if (!ValidArguments(src, srcLen, dst, dstLen)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const CodePage* cp = ResolveCodePage(codePage);
    if (!cp || (!cp->rules->takesDefaultChar && (defaultChar || usedDefault))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (flags & ~cp->rules->wcFlags) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    size_t len =
        srcLen == -1 ? std::char_traits<char16_t>::length(src) + 1 : static_cast<size_t>(srcLen);
    EncodeOptions opts;
    opts.errorOnInvalid = (flags & WC_ERR_INVALID_CHARS) != 0;
    if (defaultChar && defaultChar[0]) {
        bool twoBytes = IsLead(*cp, static_cast<BYTE>(defaultChar[0])) && defaultChar[1];
        opts.defaultChar = std::string(defaultChar, twoBytes ? 2 : 1);
    } else {
        opts.defaultChar = std::string(1, static_cast<char>(cp->defaultChar));
    }
    std::string result;
    if (!Encode(*cp, src, len, direct, opts, result)) return 0;
    int written = Deliver(result, dst, dstLen);
    if (usedDefault) *usedDefault = written && opts.usedDefault ? TRUE : FALSE;
    return written;
}

} // namespace

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcLen, LPWSTR dst,
                        int dstLen) {
    return ToWide(true, codePage, flags, src, srcLen, dst, dstLen);
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcLen, LPSTR dst, int dstLen,
                        LPCSTR defaultChar, LPBOOL usedDefault) {
    return ToBytes(true, codePage, flags, src, srcLen, dst, dstLen, defaultChar, usedDefault);
}

namespace wce {

int MultiByteToWideCharThroughIconv(UINT codePage, DWORD flags, LPCSTR src, int srcLen, LPWSTR dst,
                                    int dstLen) {
    return ToWide(false, codePage, flags, src, srcLen, dst, dstLen);
}

int WideCharToMultiByteThroughIconv(UINT codePage, DWORD flags, LPCWSTR src, int srcLen, LPSTR dst,
                                    int dstLen, LPCSTR defaultChar, LPBOOL usedDefault) {
    return ToBytes(false, codePage, flags, src, srcLen, dst, dstLen, defaultChar, usedDefault);
}

} // namespace wce

BOOL IsDBCSLeadByteEx(UINT codePage, BYTE testChar) {
    const CodePage* cp = ResolveCodePage(codePage);
    if (!cp) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return IsLead(*cp, testChar) ? TRUE : FALSE;
}

BOOL IsDBCSLeadByte(BYTE testChar) {
    return IsDBCSLeadByteEx(CP_ACP, testChar);
}

BOOL GetCPInfo(UINT codePage, LPCPINFO cpInfo) {
    const CodePage* cp = ResolveCodePage(codePage);
    if (!cp || !cpInfo) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::memset(cpInfo, 0, sizeof(*cpInfo));
    cpInfo->MaxCharSize = cp->maxCharSize;
    cpInfo->DefaultChar[0] = cp->defaultChar;
    BYTE* next = cpInfo->LeadByte;
    for (ByteRange r : cp->lead) {
        if (!r.last) continue;
        *next++ = r.first;
        *next++ = r.last;
    }
    return TRUE;
}

BOOL IsValidCodePage(UINT codePage) {
    return FindCodePage(codePage) ? TRUE : FALSE;
}
