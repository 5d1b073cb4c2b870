// Code page detection of Chinese byte texts, Big5 <-> GB conversion of byte texts, and the
// byte swap of big-endian UTF-16.
#include "quillora/quillora.h"
#include "quillora/lyrics/encoding_tables.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

enum class PairKind : BYTE { Single, Big5, Gb };

constexpr bool In(BYTE b, BYTE low, BYTE high) {
    return b >= low && b <= high;
}

// The detection rules for one byte pair, the first rule that applies.
constexpr PairKind ClassifyPair(BYTE b1, BYTE b2) {
    if (In(b1, 0xA1, 0xF9) && (In(b2, 0x40, 0x7E) || In(b2, 0xA1, 0xFE)) &&
        ((In(b1, 0xAA, 0xAF) && In(b2, 0xA1, 0xFE)) || In(b1, 0xA4, 0xA9) || In(b2, 0x40, 0x7E)))
        return PairKind::Big5;
    if (In(b1, 0xA1, 0xF7) && In(b2, 0xA1, 0xFE)) return PairKind::Gb;
    if (In(b1, 0x81, 0xFE) && (In(b2, 0x40, 0x7E) || In(b2, 0x81, 0xFE))) return PairKind::Gb;
    return PairKind::Single;
}

// ---- 64-byte blocks ---------------------------------------------------------------------
//
// Whether a byte starts a pair depends on where the previous pair ended, which makes a byte
// walk sequential. Within a run of consecutive bytes that could each lead a pair, though, the
// pairs simply alternate from the run's first byte (the byte before a run never leads a pair,
// so a run always starts a character). The block path marks, for 64 positions at once, which
// bytes could lead a pair with their successor, and takes every other bit of each run.

constexpr uint64_t kEvenBits = 0x5555555555555555ULL;
constexpr size_t kBlock = 64;

// The positions that lead a pair, from the positions that could. afterPair: the block's first
// byte is the trail of a pair that the previous block's last byte leads.
uint64_t PairLeads(uint64_t couldLead, bool afterPair) {
    const uint64_t p = couldLead & ~static_cast<uint64_t>(afterPair);
    const uint64_t runStarts = p & ~(p << 1);
    // Adding a run's first bit clears the whole run when it starts at an even position.
    const uint64_t evenRuns = p & ~(p + (runStarts & kEvenBits));
    return (evenRuns & kEvenBits) | (p & ~evenRuns & ~kEvenBits);
}

// A byte range test over 16 lanes: 0xFF where low <= byte <= high.
#if defined(__SSE2__)
__m128i Within(__m128i v, BYTE low, BYTE high) {
    const __m128i clamped = _mm_min_epu8(_mm_max_epu8(v, _mm_set1_epi8(static_cast<char>(low))),
                                         _mm_set1_epi8(static_cast<char>(high)));
    return _mm_cmpeq_epi8(clamped, v);
}

uint64_t Bits(__m128i lanes, int chunk) {
    return static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(lanes))) << (16 * chunk);
}
#endif

// The two walks of the conversions. A byte >= 0xA1 leads a pair when its successor is at
// least kMinTrail; the pair is converted when the table has an entry for it, and copied as it
// is otherwise.
struct Big5ToGbWalk {
    static constexpr BYTE kMinTrail = 0x40;
    static bool HasEntry(BYTE lead, BYTE trail) { return lead != 0xFF && trail != 0xFF; }
    static WORD Entry(BYTE lead, BYTE trail) { return g_big5ToGbTable[lead - 0xA1][trail - 0x40]; }
#if defined(__SSE2__)
    static __m128i NoEntry(__m128i lead, __m128i trail) {
        const __m128i ff = _mm_set1_epi8(static_cast<char>(0xFF));
        return _mm_or_si128(_mm_cmpeq_epi8(lead, ff), _mm_cmpeq_epi8(trail, ff));
    }
#endif
};

// GB lead byte -> row of g_gbToBig5Table; 0xFF for the lead bytes without a row.
constexpr auto kGbRows = [] {
    std::array<BYTE, 256> rows{};
    rows.fill(0xFF);
    for (int lead = 0xA1; lead < 0xA1 + kGbSymbolRows; ++lead)
        rows[lead] = lead - 0xA1;
    for (int lead = kGbFirstHanziLead; lead <= 0xFE; ++lead)
        rows[lead] = kGbSymbolRows + lead - kGbFirstHanziLead;
    return rows;
}();

struct GbToBig5Walk {
    static constexpr BYTE kMinTrail = 0xA1;
    static bool HasEntry(BYTE lead, BYTE trail) { return kGbRows[lead] != 0xFF && trail != 0xFF; }
    static WORD Entry(BYTE lead, BYTE trail) {
        return g_gbToBig5Table[kGbRows[lead]][trail - 0xA1];
    }
#if defined(__SSE2__)
    static __m128i NoEntry(__m128i lead, __m128i trail) {
        const __m128i ff = _mm_set1_epi8(static_cast<char>(0xFF));
        return _mm_or_si128(_mm_or_si128(Within(lead, 0xAA, 0xAF), _mm_cmpeq_epi8(lead, ff)),
                            _mm_cmpeq_epi8(trail, ff));
    }
#endif
};

struct ConversionBits {
    uint64_t couldLead = 0;
    uint64_t hasEntry = 0;
};

// Bit k of couldLead when p[k] could lead a pair with p[k + 1], and of hasEntry when that pair
// has a table entry. Reads p[0] to p[64].
template <typename Walk> ConversionBits ConversionLeads(const BYTE* p) {
    ConversionBits bits;
#if defined(__SSE2__)
    for (int chunk = 0; chunk < 4; ++chunk) {
        const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * chunk));
        const __m128i b2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * chunk + 1));
        const __m128i pair =
            _mm_and_si128(Within(b1, 0xA1, 0xFF), Within(b2, Walk::kMinTrail, 0xFF));
        bits.couldLead |= Bits(pair, chunk);
        bits.hasEntry |= Bits(_mm_andnot_si128(Walk::NoEntry(b1, b2), pair), chunk);
    }
#else
    for (size_t k = 0; k < kBlock; ++k) {
        const bool pair = p[k] >= 0xA1 && p[k + 1] >= Walk::kMinTrail;
        bits.couldLead |= static_cast<uint64_t>(pair) << k;
        bits.hasEntry |= static_cast<uint64_t>(pair && Walk::HasEntry(p[k], p[k + 1])) << k;
    }
#endif
    return bits;
}

// For the detection: bit k of couldLead when (p[k], p[k + 1]) would be a pair under the rules,
// and of big5 when it would be a Big5 pair. Reads p[0] to p[64].
struct DetectionBits {
    uint64_t couldLead = 0;
    uint64_t big5 = 0;
};

DetectionBits DetectionLeads(const BYTE* p) {
    DetectionBits bits;
#if defined(__SSE2__)
    for (int chunk = 0; chunk < 4; ++chunk) {
        const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * chunk));
        const __m128i b2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * chunk + 1));
        const __m128i lowTrail = Within(b2, 0x40, 0x7E);
        const __m128i pair =
            _mm_and_si128(Within(b1, 0x81, 0xFE), _mm_or_si128(lowTrail, Within(b2, 0x81, 0xFE)));
        const __m128i big5Rows = _mm_and_si128(Within(b1, 0xA4, 0xAF), Within(b2, 0xA1, 0xFE));
        const __m128i big5 =
            _mm_and_si128(Within(b1, 0xA1, 0xF9), _mm_or_si128(lowTrail, big5Rows));
        bits.couldLead |= Bits(pair, chunk);
        bits.big5 |= Bits(big5, chunk);
    }
#else
    for (size_t k = 0; k < kBlock; ++k) {
        const PairKind kind = ClassifyPair(p[k], p[k + 1]);
        bits.couldLead |= static_cast<uint64_t>(kind != PairKind::Single) << k;
        bits.big5 |= static_cast<uint64_t>(kind == PairKind::Big5) << k;
    }
#endif
    return bits;
}

// ---- Conversion ------------------------------------------------------------------------

void WritePair(BYTE* out, WORD entry) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, &entry, sizeof entry);
    } else {
        out[0] = static_cast<BYTE>(entry & 0xFF);
        out[1] = static_cast<BYTE>(entry >> 8);
    }
}

// The walk of both directions: a byte below 0xA1, or one whose successor is below the walk's
// minimum trail byte, is copied alone; any other pair is replaced by its table entry, or
// copied as it is when the table has none. The successor of a byte >= 0xA1 is at worst the
// terminator, so the walk never reads past it. Returns the source length.
template <typename Walk> size_t ConvertPairs(const BYTE* src, BYTE* dst) {
    const size_t length = std::strlen(reinterpret_cast<const char*>(src));
    size_t i = 0;
    bool afterPair = false;
    // The previous block's last pair reaches into this block, and its second byte was
    // converted: the block copy must keep it.
    bool afterConvertedPair = false;
    // Whole blocks while their bytes and the successor of the last one lie within the text.
    for (; i + kBlock <= length; i += kBlock) {
        const ConversionBits bits = ConversionLeads<Walk>(src + i);
        const uint64_t leads = PairLeads(bits.couldLead, afterPair);
        const uint64_t converted = leads & bits.hasEntry;
        if (dst != src) {
            const BYTE convertedTrail = dst[i];
            std::memcpy(dst + i, src + i, kBlock);
            if (afterConvertedPair) dst[i] = convertedTrail;
        }
        for (uint64_t m = converted; m != 0; m &= m - 1) {
            const size_t at = i + static_cast<size_t>(std::countr_zero(m));
            WritePair(dst + at, Walk::Entry(src[at], src[at + 1]));
        }
        afterPair = (leads >> 63) != 0;
        afterConvertedPair = (converted >> 63) != 0;
    }
    if (afterPair) {
        if (!afterConvertedPair) dst[i] = src[i];
        ++i;
    }
    while (i < length) {
        const BYTE lead = src[i];
        const BYTE trail = src[i + 1];
        if (lead < 0xA1 || trail < Walk::kMinTrail) {
            dst[i++] = lead;
            continue;
        }
        if (Walk::HasEntry(lead, trail)) {
            WritePair(dst + i, Walk::Entry(lead, trail));
        } else {
            dst[i] = lead;
            dst[i + 1] = trail;
        }
        i += 2;
    }
    dst[length] = 0;
    return length;
}

} // namespace

extern "C" {

QUILLORA_API INT GetCodePage(LPCSTR text) {
    if (text == nullptr) return 0;
    const BYTE* p = reinterpret_cast<const BYTE*>(text);
    const size_t length = std::strlen(text);
    int big5Pairs = 0;
    int pairs = 0;
    size_t i = 0;
    bool afterPair = false;
    // Two Big5 pairs settle the answer, so the scan stops there.
    for (; i + kBlock <= length && big5Pairs < 2; i += kBlock) {
        const DetectionBits bits = DetectionLeads(p + i);
        const uint64_t leads = PairLeads(bits.couldLead, afterPair);
        big5Pairs += std::popcount(leads & bits.big5);
        pairs += std::popcount(leads);
        afterPair = (leads >> 63) != 0;
    }
    if (afterPair) ++i;
    while (p[i] != 0 && p[i + 1] != 0 && big5Pairs < 2) {
        const PairKind kind = ClassifyPair(p[i], p[i + 1]);
        big5Pairs += kind == PairKind::Big5;
        pairs += kind != PairKind::Single;
        i += kind == PairKind::Single ? 1 : 2;
    }
    if (big5Pairs > 1) return 950;
    if (pairs > 0) return 936;
    return 0;
}

QUILLORA_API INT Big5ToGbA(LPCSTR src, LPSTR dst) {
    if (src == nullptr || dst == nullptr) return 0;
    return static_cast<INT>(ConvertPairs<Big5ToGbWalk>(reinterpret_cast<const BYTE*>(src),
                                                       reinterpret_cast<BYTE*>(dst)));
}

QUILLORA_API void GbToBig5A(LPCSTR src, LPSTR dst) {
    if (src == nullptr || dst == nullptr) return;
    ConvertPairs<GbToBig5Walk>(reinterpret_cast<const BYTE*>(src), reinterpret_cast<BYTE*>(dst));
}

QUILLORA_API const BYTE* UnicodeBigUnicodeConvert(const BYTE* src, BYTE* dst, INT count) {
    if (src == nullptr || dst == nullptr) return src;
    for (INT i = 0; i < count; ++i, src += 2, dst += 2) {
        const WORD unit = static_cast<WORD>(src[0] << 8 | src[1]);
        std::memcpy(dst, &unit, sizeof unit);
    }
    return src;
}

} // extern "C"
