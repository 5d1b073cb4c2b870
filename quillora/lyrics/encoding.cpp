// Code page detection of Chinese byte texts, Big5 <-> GB conversion of byte texts, and the
// byte swap of big-endian UTF-16.
#include "quillora/quillora.h"
#include "quillora/lyrics/encoding_tables.h"

#include <array>
#include <cstring>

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

// The rules only tell four kinds of trail byte apart, so a pair is classified by one lookup
// in a 256 x 4 table indexed by the lead byte and the trail byte's kind.
constexpr std::array<BYTE, 4> kTrailSamples = {0x00, 0x40, 0x81, 0xA1};

constexpr BYTE TrailKind(BYTE b) {
    if (In(b, 0x40, 0x7E)) return 1;
    if (In(b, 0x81, 0xA0)) return 2;
    if (In(b, 0xA1, 0xFE)) return 3;
    return 0;
}

constexpr auto kTrailKinds = [] {
    std::array<BYTE, 256> kinds{};
    for (int b = 0; b < 256; ++b)
        kinds[b] = TrailKind(static_cast<BYTE>(b));
    return kinds;
}();

constexpr auto kPairKinds = [] {
    std::array<std::array<PairKind, 4>, 256> kinds{};
    for (int lead = 0; lead < 256; ++lead)
        for (size_t t = 0; t < kTrailSamples.size(); ++t)
            kinds[lead][t] = ClassifyPair(static_cast<BYTE>(lead), kTrailSamples[t]);
    return kinds;
}();

constexpr bool PairTableMatchesRules() {
    for (int b1 = 0; b1 < 256; ++b1)
        for (int b2 = 0; b2 < 256; ++b2)
            if (kPairKinds[b1][kTrailKinds[b2]] !=
                ClassifyPair(static_cast<BYTE>(b1), static_cast<BYTE>(b2)))
                return false;
    return true;
}
static_assert(PairTableMatchesRules());

void WritePair(BYTE* out, WORD entry) {
    out[0] = static_cast<BYTE>(entry & 0xFF);
    out[1] = static_cast<BYTE>(entry >> 8);
}

// Big5 -> GB entry of a pair, or 0 when the table has none (lead or trail byte 0xFF).
WORD Big5Entry(BYTE lead, BYTE trail) {
    if (lead == 0xFF || trail == 0xFF) return 0;
    return g_big5ToGbTable[lead - 0xA1][trail - 0x40];
}

// GB -> Big5 entry of a pair, or 0 when the table has none (leads 0xAA-0xAF and 0xFF, trail
// 0xFF).
WORD GbEntry(BYTE lead, BYTE trail) {
    if (trail == 0xFF) return 0;
    if (lead < 0xA1 + kGbSymbolRows) return g_gbToBig5Table[lead - 0xA1][trail - 0xA1];
    if (lead < kGbFirstHanziLead || lead == 0xFF) return 0;
    return g_gbToBig5Table[kGbSymbolRows + lead - kGbFirstHanziLead][trail - 0xA1];
}

// The walk shared by both directions: a byte below 0xA1, or one whose successor is below
// minTrail, is copied alone; any other pair is replaced by its table entry, or copied as it
// is when the table has no entry. The successor of a byte >= 0xA1 is at worst the terminator,
// so the walk never reads past it. Returns the source length.
template <BYTE minTrail, WORD (*entryOf)(BYTE, BYTE)>
size_t ConvertPairs(const BYTE* src, BYTE* dst) {
    const size_t length = std::strlen(reinterpret_cast<const char*>(src));
    size_t i = 0;
    while (i < length) {
        const BYTE lead = src[i];
        const BYTE trail = src[i + 1];
        if (lead < 0xA1 || trail < minTrail) {
            dst[i++] = lead;
            continue;
        }
        const WORD entry = entryOf(lead, trail);
        if (entry != 0) {
            WritePair(dst + i, entry);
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
    int big5Pairs = 0;
    int gbPairs = 0;
    // Two Big5 pairs settle the answer, so the scan stops there.
    while (p[0] != 0 && p[1] != 0 && big5Pairs < 2) {
        const PairKind kind = kPairKinds[p[0]][kTrailKinds[p[1]]];
        big5Pairs += kind == PairKind::Big5;
        gbPairs += kind == PairKind::Gb;
        p += kind == PairKind::Single ? 1 : 2;
    }
    if (big5Pairs > 1) return 950;
    if (big5Pairs == 1 || gbPairs > 0) return 936;
    return 0;
}

QUILLORA_API INT Big5ToGbA(LPCSTR src, LPSTR dst) {
    if (src == nullptr || dst == nullptr) return 0;
    return static_cast<INT>(ConvertPairs<0x40, Big5Entry>(reinterpret_cast<const BYTE*>(src),
                                                          reinterpret_cast<BYTE*>(dst)));
}

QUILLORA_API void GbToBig5A(LPCSTR src, LPSTR dst) {
    if (src == nullptr || dst == nullptr) return;
    ConvertPairs<0xA1, GbEntry>(reinterpret_cast<const BYTE*>(src), reinterpret_cast<BYTE*>(dst));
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
