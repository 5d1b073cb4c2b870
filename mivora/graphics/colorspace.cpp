// Colour-space conversion between six packed RGB formats and planar YUV 4:2:0, 4:2:2 and
// 4:4:4, the YUV and RGB repackers, and the single-pixel conversions.
//
// The eighteen per-channel tables are the definition of every result. The plain image loops
// use packed forms of them built from the same entries: one 64-bit word per channel value
// holds that value's contributions to all three output components in 16-bit lanes (lane 0
// bits 0-15, lane 1 bits 16-31, lane 2 bits 32-47), each entry offset so that no lane goes
// below zero. Adding three words gives the three sums with one addition each, and adding the
// words of a 2x2 block or a pair gives the chroma sums in the same way. The RGB to YUV sums
// always lie in 0..255, so their clamps are identities (checked when the tables are built);
// the YUV to RGB sums are clamped through a table indexed by the offset lane value.
//
// The vector loops (AVX2 where the processor has it; SSE2 for the 16-bit formats) compute
// every table entry as an integer expression in 16-bit lanes instead of looking it up; the
// tests hold them to the plain loops for every input. Each image loop runs its vector steps
// first and finishes the row with the plain loop.
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "mivora/graphics/pixel_paths.h"
#include "mivora/mivora.h"
#include "colorspace_tables.h"

static_assert(std::endian::native == std::endian::little,
              "16-bit pixels and pixel-pair words are stored little-endian");

namespace mivora::colorspace {
namespace {

constexpr int kLaneShift1 = 16;
constexpr int kLaneShift2 = 32;
// Offsets of the packed YUV to RGB entries; every lane of a sum carries kInverseBias.
constexpr int kInverseBias = 320;
constexpr int kClampSize = 1024;
constexpr uint64_t kClampMask = kClampSize - 1;

enum class Format { kRGB888, kBGR888, kRGB565, kBGR565, kRGB555, kBGR555 };
constexpr int kPackedFormats = 4; // the 16-bit ones, in the order of Format from kRGB565

struct PackedTables {
    uint64_t forwardR[256], forwardG[256], forwardB[256]; // lanes Y, U, V
    uint64_t inverseY[256], inverseU[256], inverseV[256]; // lanes R, G, B
    uint8_t clamp8[kClampSize];                           // offset lane value to 0..255
    // Per 16-bit format and lane (R, G, B): the clamped value already in its field.
    uint16_t clamp16[kPackedFormats][3][kClampSize];
};

LookupTables g_tables;
PackedTables g_packed;
std::atomic<bool> g_built{false};
std::once_flag g_buildOnce;

void FillTable(int32_t* table, double coefficient, int offset) {
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<int32_t>(coefficient * static_cast<double>(i - offset));
}

uint64_t Lanes(int32_t lane0, int32_t lane1, int32_t lane2) {
    assert(lane0 >= 0 && lane1 >= 0 && lane2 >= 0);
    return static_cast<uint64_t>(lane0) | static_cast<uint64_t>(lane1) << kLaneShift1 |
           static_cast<uint64_t>(lane2) << kLaneShift2;
}

int Clamp255(int value) {
    return std::clamp(value, 0, 255);
}

// Range of the sum of one entry from each of three tables.
void SumRange(const int32_t* a, const int32_t* b, const int32_t* c, int& low, int& high) {
    low = *std::min_element(a, a + 256) + *std::min_element(b, b + 256) +
          *std::min_element(c, c + 256);
    high = *std::max_element(a, a + 256) + *std::max_element(b, b + 256) +
           *std::max_element(c, c + 256);
}

void BuildPacked() {
    const LookupTables& t = g_tables;
    PackedTables& p = g_packed;
    for (int i = 0; i < 256; ++i) {
        p.forwardR[i] = Lanes(t.yFromR[i] + 16, t.uFromR[i] + 40, t.vFromR[i]);
        p.forwardG[i] = Lanes(t.yFromG[i], t.uFromG[i] + 88, t.vFromG[i] + 100);
        p.forwardB[i] = Lanes(t.yFromB[i], t.uFromB[i], t.vFromB[i] + 28);
        p.inverseY[i] = Lanes(t.rFromY[i] + 20, t.gFromY[i] + 20, t.bFromY[i] + 20);
        p.inverseU[i] = Lanes(t.rFromU[i], t.gFromU[i] + 50, t.bFromU[i] + 300);
        p.inverseV[i] = Lanes(t.rFromV[i] + 300, t.gFromV[i] + 250, t.bFromV[i]);
    }
    // The forward sums need no clamp; the offset inverse sums fit the clamp table.
    int low = 0, high = 0;
    SumRange(t.yFromR, t.yFromG, t.yFromB, low, high);
    assert(low + 16 >= 0 && high + 16 <= 255);
    SumRange(t.uFromR, t.uFromG, t.uFromB, low, high);
    assert(low + 128 >= 0 && high + 128 <= 255);
    SumRange(t.vFromR, t.vFromG, t.vFromB, low, high);
    assert(low + 128 >= 0 && high + 128 <= 255);
    SumRange(t.rFromY, t.rFromU, t.rFromV, low, high);
    assert(low + kInverseBias >= 0 && high + kInverseBias < kClampSize);
    SumRange(t.gFromY, t.gFromU, t.gFromV, low, high);
    assert(low + kInverseBias >= 0 && high + kInverseBias < kClampSize);
    SumRange(t.bFromY, t.bFromU, t.bFromV, low, high);
    assert(low + kInverseBias >= 0 && high + kInverseBias < kClampSize);
    (void)low;
    (void)high;

    for (int i = 0; i < kClampSize; ++i) {
        const unsigned v = static_cast<unsigned>(Clamp255(i - kInverseBias));
        p.clamp8[i] = static_cast<uint8_t>(v);
        const uint16_t five = static_cast<uint16_t>(v >> 3), six = static_cast<uint16_t>(v >> 2);
        // RGB565, BGR565, RGB555, BGR555: lane R, G, B.
        const uint16_t fields[kPackedFormats][3] = {
            {five, static_cast<uint16_t>(six << 5), static_cast<uint16_t>(five << 11)},
            {static_cast<uint16_t>(five << 11), static_cast<uint16_t>(six << 5), five},
            {five, static_cast<uint16_t>(five << 5), static_cast<uint16_t>(five << 10)},
            {static_cast<uint16_t>(five << 10), static_cast<uint16_t>(five << 5), five},
        };
        for (int f = 0; f < kPackedFormats; ++f)
            for (int lane = 0; lane < 3; ++lane)
                p.clamp16[f][lane][i] = fields[f][lane];
    }
}

void Build() {
    LookupTables& t = g_tables;
    FillTable(t.yFromR, 0.257, 0);
    FillTable(t.yFromG, 0.504, 0);
    FillTable(t.yFromB, 0.098, 0);
    FillTable(t.uFromR, -0.148, 0);
    FillTable(t.uFromG, -0.291, 0);
    FillTable(t.uFromB, 0.439, 0);
    FillTable(t.vFromR, 0.439, 0);
    FillTable(t.vFromG, -0.368, 0);
    FillTable(t.vFromB, -0.071, 0);
    FillTable(t.rFromY, 1.164, 16);
    FillTable(t.rFromU, 0.0, 128);
    FillTable(t.rFromV, 1.596, 128);
    FillTable(t.gFromY, 1.164, 16);
    FillTable(t.gFromU, -0.392, 128);
    FillTable(t.gFromV, -0.813, 128);
    FillTable(t.bFromY, 1.164, 16);
    FillTable(t.bFromU, 2.017, 128);
    FillTable(t.bFromV, 0.0, 128);
    BuildPacked();
    g_built.store(true, std::memory_order_release);
}

void EnsureTables() {
    if (!g_built.load(std::memory_order_acquire)) InitLookupTable();
}


// ---- Pixel formats ----------------------------------------------------------------------

template <Format F> struct Traits {
    static constexpr bool kWide = F == Format::kRGB888 || F == Format::kBGR888;
    static constexpr size_t kBytes = kWide ? 3 : 2;
    // Red in byte 0 or in the low field.
    static constexpr bool kRedFirst =
        F == Format::kRGB888 || F == Format::kRGB565 || F == Format::kRGB555;
    static constexpr int kGreenBits = F == Format::kRGB565 || F == Format::kBGR565 ? 6 : 5;
    static constexpr int kPackedIndex = kWide ? 0 : static_cast<int>(F) - 2;
};

uint16_t Load16(const uint8_t* p) {
    uint16_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

void Store16(uint8_t* p, uint16_t word) {
    std::memcpy(p, &word, sizeof word);
}

// The generic vector helpers from here on are always inlined into their callers (the AVX2 ones
// among them), and the few that use AVX2 instructions take their vectors by reference, so the
// calling convention of 32-byte vectors does not matter (the warning comes at the end of the
// file, hence no pop).
#pragma GCC diagnostic ignored "-Wpsabi"

// The fields of 16-bit pixels as 8-bit samples, and back: on one word or on lanes of them.
template <int GreenBits, class T>
[[gnu::always_inline]] inline void Unpack16(T w, T& low, T& green, T& high) {
    low = (w << 3) & 0xF8;
    if constexpr (GreenBits == 6) {
        green = (w >> 3) & 0xFC;
        high = (w >> 8) & 0xF8;
    } else {
        green = (w >> 2) & 0xF8;
        high = (w >> 7) & 0xF8;
    }
}

template <int GreenBits, class T> [[gnu::always_inline]] inline T Fields16(T low, T green, T high) {
    if constexpr (GreenBits == 6)
        return (low >> 3) | (green & 0xFC) << 3 | (high & 0xF8) << 8;
    else
        return (low >> 3) | (green & 0xF8) << 2 | (high & 0xF8) << 7;
}

// The packed Y, U, V sums of the pixel at p.
template <Format F> inline uint64_t Forward(const uint8_t* p) {
    using T = Traits<F>;
    unsigned low, green, high;
    if constexpr (T::kWide) {
        low = p[0];
        green = p[1];
        high = p[2];
    } else {
        Unpack16<T::kGreenBits>(unsigned{Load16(p)}, low, green, high);
    }
    const unsigned r = T::kRedFirst ? low : high, b = T::kRedFirst ? high : low;
    return g_packed.forwardR[r] + g_packed.forwardG[green] + g_packed.forwardB[b];
}

inline uint8_t Lane0(uint64_t sums) {
    return static_cast<uint8_t>(sums);
}

// Chroma of summed packed words: lane 1 or 2 divided by 2^shift.
inline uint8_t ChromaU(uint64_t sums, int shift) {
    return static_cast<uint8_t>(((sums >> kLaneShift1) & 0xFFFF) >> shift);
}
inline uint8_t ChromaV(uint64_t sums, int shift) {
    return static_cast<uint8_t>(((sums >> kLaneShift2) & 0xFFFF) >> shift);
}

inline uint64_t InverseChroma(uint8_t u, uint8_t v) {
    return g_packed.inverseU[u] + g_packed.inverseV[v];
}

template <Format F> inline uint16_t Word(uint64_t rgb) {
    const auto& lanes = g_packed.clamp16[Traits<F>::kPackedIndex];
    return static_cast<uint16_t>(lanes[0][rgb & kClampMask] |
                                 lanes[1][(rgb >> kLaneShift1) & kClampMask] |
                                 lanes[2][(rgb >> kLaneShift2) & kClampMask]);
}

// Writes one pixel from packed offset R, G, B sums.
template <Format F> inline void Store1(uint8_t* p, uint64_t rgb) {
    using T = Traits<F>;
    if constexpr (T::kWide) {
        const uint8_t r = g_packed.clamp8[rgb & kClampMask];
        const uint8_t g = g_packed.clamp8[(rgb >> kLaneShift1) & kClampMask];
        const uint8_t b = g_packed.clamp8[(rgb >> kLaneShift2) & kClampMask];
        p[0] = T::kRedFirst ? r : b;
        p[1] = g;
        p[2] = T::kRedFirst ? b : r;
    } else {
        Store16(p, Word<F>(rgb));
    }
}

// Writes two neighbouring pixels; 16-bit pixels go out as one little-endian 32-bit word.
template <Format F> inline void Store2(uint8_t* p, uint64_t first, uint64_t second) {
    if constexpr (Traits<F>::kWide) {
        Store1<F>(p, first);
        Store1<F>(p + 3, second);
    } else {
        const uint32_t pair =
            static_cast<uint32_t>(Word<F>(first)) | static_cast<uint32_t>(Word<F>(second)) << 16;
        std::memcpy(p, &pair, sizeof pair);
    }
}


// ---- Image geometry ---------------------------------------------------------------------

size_t Magnitude(int value) {
    return value < 0 ? static_cast<size_t>(-static_cast<int64_t>(value))
                     : static_cast<size_t>(value);
}

struct Planes {
    uint8_t* y;
    uint8_t* u;
    uint8_t* v;
    size_t chromaStride;
};

// Chroma planes follow the Y plane: U at w*h, V after (w*h)/divisor samples of U.
Planes SplitPlanes(uint8_t* buffer, size_t w, size_t h, size_t divisor, size_t chromaStride) {
    uint8_t* u = buffer + w * h;
    return {buffer, u, u + w * h / divisor, chromaStride};
}

// Row index in a plane of rows rows, bottom-up when mirrored.
inline size_t Row(size_t index, size_t rows, bool mirrored) {
    return mirrored ? rows - 1 - index : index;
}

// ---- Vector lanes -------------------------------------------------------------------------

// Vectors of N bytes and of N 16-bit words, unsigned and signed.
template <size_t N> struct ByteLanes { typedef uint8_t V __attribute__((vector_size(N))); };
template <size_t N> struct WordLanes { typedef uint16_t V __attribute__((vector_size(2 * N))); };
template <size_t N> struct SignedLanes { typedef int16_t V __attribute__((vector_size(2 * N))); };

template <size_t N> using Bytes = typename ByteLanes<N>::V;
template <size_t N> using Words = typename WordLanes<N>::V;
template <size_t N> using Signed = typename SignedLanes<N>::V;

template <class V> [[gnu::always_inline]] inline V LoadLanes(const uint8_t* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class V> [[gnu::always_inline]] inline void StoreLanes(uint8_t* p, V v) {
    std::memcpy(p, &v, sizeof v);
}

#if defined(__x86_64__) || defined(__i386__)

// (a * m) >> 16 in every lane.
inline void MulHigh(Words<8>& out, const Words<8>& a, uint16_t m) {
    out = Words<8>(_mm_mulhi_epu16(__m128i(a), _mm_set1_epi16(static_cast<short>(m))));
}
__attribute__((target("avx2"))) inline void MulHigh(Words<16>& out, const Words<16>& a,
                                                    uint16_t m) {
    out = Words<16>(_mm256_mulhi_epu16(__m256i(a), _mm256_set1_epi16(static_cast<short>(m))));
}

// 24-bit pixels to and from their three bytes in 16-bit lanes (c0 from byte 0, ...); stores
// saturate each lane, read as signed, to 0..255. Only AVX2 has them: without a byte shuffle
// the plain loop is faster.
using Shuffle = std::array<int8_t, 32>;

// Picks four 3-byte pixels per 16-byte half into 16-bit lanes: channels 0 and 1 (lanes 0-3 and
// 4-7) or channel 2 (lanes 0-3); the pixels start at byte 0 of the low half and at byte
// highOffset of the high half. -1 clears a byte.
constexpr Shuffle Deinterleave24(int highOffset, bool third) {
    Shuffle m{};
    for (int half = 0; half < 2; ++half)
        for (int k = 0; k < 16; ++k) {
            const int pixel = k / 2 % 4, channel = third ? 2 : k / 8;
            const bool used = k % 2 == 0 && (!third || k < 8);
            m[half * 16 + k] = static_cast<int8_t>(
                used ? (half ? highOffset : 0) + 3 * pixel + channel : -1);
        }
    return m;
}

// Bytes first..first+15 of eight 3-byte pixels in each half, from channels 0 and 1 of eight
// pixels (bytes 0-7 and 8-15) or from channel 2 (bytes 0-7).
constexpr Shuffle Interleave24(int first, bool third) {
    Shuffle m{};
    for (int half = 0; half < 2; ++half)
        for (int k = 0; k < 16; ++k) {
            const int t = first + k, pixel = t / 3, channel = t % 3;
            const bool used = t < 24 && (channel == 2) == third;
            m[half * 16 + k] = static_cast<int8_t>(used ? (third ? 0 : 8 * channel) + pixel : -1);
        }
    return m;
}

__attribute__((target("avx2"))) inline __m256i ShuffleBytes(__m256i v, const Shuffle& m) {
    return _mm256_shuffle_epi8(v, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m.data())));
}

__attribute__((target("avx2"))) inline void Load24(const uint8_t* p, Words<16>& c0,
                                                   Words<16>& c1, Words<16>& c2) {
    static constexpr Shuffle kPick01 = Deinterleave24(0, false), kPick2 = Deinterleave24(0, true);
    static constexpr Shuffle kPickOdd01 = Deinterleave24(4, false);
    static constexpr Shuffle kPickOdd2 = Deinterleave24(4, true);
    const auto half = [p](size_t offset) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + offset));
    };
    // Pixels 0-3 and 8-11; then 4-7 and 12-15, the last four read from byte 32 so that
    // nothing past the 48 bytes is touched.
    const __m256i even = _mm256_inserti128_si256(_mm256_castsi128_si256(half(0)), half(24), 1);
    const __m256i odd = _mm256_inserti128_si256(_mm256_castsi128_si256(half(12)), half(32), 1);
    const __m256i even01 = ShuffleBytes(even, kPick01), odd01 = ShuffleBytes(odd, kPickOdd01);
    c0 = Words<16>(_mm256_unpacklo_epi64(even01, odd01));
    c1 = Words<16>(_mm256_unpackhi_epi64(even01, odd01));
    c2 = Words<16>(_mm256_unpacklo_epi64(ShuffleBytes(even, kPick2), ShuffleBytes(odd, kPickOdd2)));
}

__attribute__((target("avx2"))) inline void Store24(uint8_t* p, const Words<16>& c0,
                                                    const Words<16>& c1, const Words<16>& c2) {
    static constexpr Shuffle kHead01 = Interleave24(0, false), kHead2 = Interleave24(0, true);
    static constexpr Shuffle kTail01 = Interleave24(16, false), kTail2 = Interleave24(16, true);
    // Per half, eight pixels: channels 0 and 1 side by side, and channel 2.
    const __m256i pair = _mm256_packus_epi16(__m256i(c0), __m256i(c1));
    const __m256i third = _mm256_packus_epi16(__m256i(c2), __m256i(c2));
    const __m256i head = _mm256_or_si256(ShuffleBytes(pair, kHead01), ShuffleBytes(third, kHead2));
    const __m256i tail = _mm256_or_si256(ShuffleBytes(pair, kTail01), ShuffleBytes(third, kTail2));
    const auto out = [p](size_t offset) { return reinterpret_cast<__m128i*>(p + offset); };
    _mm_storeu_si128(out(0), _mm256_castsi256_si128(head));
    _mm_storel_epi64(out(16), _mm256_castsi256_si128(tail));
    _mm_storeu_si128(out(24), _mm256_extracti128_si256(head, 1));
    _mm_storel_epi64(out(40), _mm256_extracti128_si256(tail, 1));
}

// |d|, and x given the sign of d (for an x that is 0 where d is 0).
inline void Absolute(Signed<8>& out, const Signed<8>& d) {
    const Signed<8> sign = d >> 15;
    out = (d ^ sign) - sign;
}
inline void WithSignOf(Signed<8>& x, const Signed<8>& d) {
    const Signed<8> sign = d >> 15;
    x = (x ^ sign) - sign;
}
__attribute__((target("avx2"))) inline void Absolute(Signed<16>& out, const Signed<16>& d) {
    out = Signed<16>(_mm256_abs_epi16(__m256i(d)));
}
__attribute__((target("avx2"))) inline void WithSignOf(Signed<16>& x, const Signed<16>& d) {
    x = Signed<16>(_mm256_sign_epi16(__m256i(x), __m256i(d)));
}

// N / 2 chroma samples at p, each in two neighbouring lanes.
inline void Doubled(const uint8_t* p, Words<8>& out) {
    int32_t samples;
    std::memcpy(&samples, p, sizeof samples);
    const __m128i bytes = _mm_cvtsi32_si128(samples);
    out = Words<8>(_mm_unpacklo_epi8(_mm_unpacklo_epi8(bytes, bytes), _mm_setzero_si128()));
}
__attribute__((target("avx2"))) inline void Doubled(const uint8_t* p, Words<16>& out) {
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    out = Words<16>(_mm256_cvtepu8_epi16(_mm_unpacklo_epi8(bytes, bytes)));
}

// Stores the sums of neighbouring lanes (0..1020), shifted right by shift, as N / 2 bytes.
inline void StorePairSums(uint8_t* p, const Words<8>& w, int shift) {
    const __m128i sums = _mm_srli_epi32(_mm_madd_epi16(__m128i(w), _mm_set1_epi16(1)), shift);
    const __m128i words = _mm_packs_epi32(sums, sums);
    const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
    std::memcpy(p, &bytes, sizeof bytes);
}
__attribute__((target("avx2"))) inline void StorePairSums(uint8_t* p, const Words<16>& w,
                                                          int shift) {
    const __m256i sums =
        _mm256_srli_epi32(_mm256_madd_epi16(__m256i(w), _mm256_set1_epi16(1)), shift);
    const __m256i words = _mm256_packs_epi32(sums, sums);
    const __m256i bytes = _mm256_packus_epi16(words, words); // four sums per half
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p),
                     _mm_unpacklo_epi32(_mm256_castsi256_si128(bytes),
                                        _mm256_extracti128_si256(bytes, 1)));
}

#endif

// The 16-bit lanes of a vector step over pixels of pixelBytes bytes, for vectors of P bytes.
constexpr size_t StepLanes(size_t P, size_t pixelBytes) {
    return pixelBytes == 3 && P < 32 ? 0 : P / 2;
}

// The table entries as integer expressions. For every n of a table's domain (0..255, or the
// magnitude of i - 16 or i - 128), the truncated product of n and the coefficient's magnitude
// is whole * n + ((n * fraction) >> 16); a negative coefficient or argument only changes the
// sign, because the products are truncated toward zero. The tests compare the vector loops
// with the plain ones for every input.
struct Multiplier {
    uint16_t whole, fraction;
};
constexpr Multiplier kYFromR{0, 16843}, kYFromG{0, 33031}, kYFromB{0, 6423};
constexpr Multiplier kUFromR{0, 9700}, kUFromG{0, 19071}, kUFromB{0, 28771}; // V from R = U from B
constexpr Multiplier kVFromG{0, 24118}, kVFromB{0, 4653};
constexpr Multiplier kFromY{1, 10748}, kRFromV{1, 39060}, kGFromU{0, 25691}, kGFromV{0, 53281};
constexpr Multiplier kBFromU{2, 1115};

template <Multiplier k, size_t N> [[gnu::always_inline]] inline Words<N> Scaled(const Words<N>& n) {
    Words<N> fraction;
    MulHigh(fraction, n, k.fraction);
    if constexpr (k.whole == 0)
        return fraction;
    else
        return n * k.whole + fraction;
}

// The product truncated toward zero for signed lanes d.
template <Multiplier k, size_t N>
[[gnu::always_inline]] inline Signed<N> Truncated(const Signed<N>& d) {
    Signed<N> magnitude;
    Absolute(magnitude, d);
    Signed<N> product = Signed<N>(Scaled<k, N>(Words<N>(magnitude)));
    WithSignOf(product, d);
    return product;
}

template <size_t N> struct Channels {
    Words<N> r, g, b;
};

template <size_t N> struct YuvLanes {
    Words<N> y, u, v;
};

// The clamp-free Y, U, V of each lane's pixel.
template <size_t N> [[gnu::always_inline]] inline YuvLanes<N> ToYuvLanes(const Channels<N>& c) {
    return {Scaled<kYFromR, N>(c.r) + Scaled<kYFromG, N>(c.g) + Scaled<kYFromB, N>(c.b) + 16,
            Scaled<kUFromB, N>(c.b) - Scaled<kUFromR, N>(c.r) - Scaled<kUFromG, N>(c.g) + 128,
            Scaled<kUFromB, N>(c.r) - Scaled<kVFromG, N>(c.g) - Scaled<kVFromB, N>(c.b) + 128};
}

// The chroma contributions to R, G and B.
template <size_t N> struct ChromaTerms {
    Signed<N> r, g, b;
};

template <size_t N>
[[gnu::always_inline]] inline ChromaTerms<N> ChromaOf(const Words<N>& u, const Words<N>& v) {
    const Signed<N> du = Signed<N>(u) - 128, dv = Signed<N>(v) - 128;
    return {Truncated<kRFromV, N>(dv), -Truncated<kGFromU, N>(du) - Truncated<kGFromV, N>(dv),
            Truncated<kBFromU, N>(du)};
}

template <size_t N> [[gnu::always_inline]] inline Signed<N> LumaOf(const Words<N>& y) {
    return Truncated<kFromY, N>(Signed<N>(y) - 16);
}

template <size_t N> [[gnu::always_inline]] inline Words<N> Clamped(Signed<N> x) {
    x = x < 0 ? 0 : x;
    return Words<N>(x > 255 ? 255 : x);
}

template <size_t N> [[gnu::always_inline]] inline Words<N> Widened(const uint8_t* p) {
    return __builtin_convertvector(LoadLanes<Bytes<N>>(p), Words<N>);
}

template <size_t N> [[gnu::always_inline]] inline Bytes<N> Narrowed(const Words<N>& w) {
    return __builtin_convertvector(w, Bytes<N>);
}

// The chroma terms of N / 2 samples of U and V, each for two neighbouring lanes.
template <size_t N>
[[gnu::always_inline]] inline ChromaTerms<N> PairedChromaOf(const uint8_t* u, const uint8_t* v) {
    Words<N> doubledU, doubledV;
    Doubled(u, doubledU);
    Doubled(v, doubledV);
    return ChromaOf<N>(doubledU, doubledV);
}

template <Format F, size_t N> [[gnu::always_inline]] inline Channels<N> LoadPixels(const uint8_t* p) {
    using T = Traits<F>;
    Words<N> low{}, green{}, high{};
    if constexpr (T::kWide)
        Load24(p, low, green, high);
    else
        Unpack16<T::kGreenBits>(LoadLanes<Words<N>>(p), low, green, high);
    if constexpr (T::kRedFirst)
        return {low, green, high};
    else
        return {high, green, low};
}

// Writes the pixels of luma and chroma terms, each channel clamped.
template <Format F, size_t N>
[[gnu::always_inline]] inline void StorePixels(uint8_t* p, const Signed<N>& luma,
                                               const ChromaTerms<N>& c) {
    using T = Traits<F>;
    const Signed<N> r = luma + c.r, g = luma + c.g, b = luma + c.b;
    const Signed<N> low = T::kRedFirst ? r : b, high = T::kRedFirst ? b : r;
    if constexpr (T::kWide)
        Store24(p, Words<N>(low), Words<N>(g), Words<N>(high));
    else
        StoreLanes(p, Fields16<T::kGreenBits>(Clamped<N>(low), Clamped<N>(g), Clamped<N>(high)));
}

// ---- Running on the pixel path --------------------------------------------------------------

// Each image loop is a template on the bytes of a vector (P: 16 for SSE2, 32 for AVX2, 0 for
// the plain loop alone); its vector steps do what the plain loop does for the pixels they
// cover, and the plain loop does the rest of each row.
template <class Loop, class... Args> void RunPlain(Args... args) {
    Loop::template Run<0>(args...);
}
#if defined(__x86_64__) || defined(__i386__)
template <class Loop, class... Args> __attribute__((flatten)) void RunSse2(Args... args) {
    Loop::template Run<16>(args...);
}
template <class Loop, class... Args>
__attribute__((target("avx2"), flatten)) void RunAvx2(Args... args) {
    Loop::template Run<32>(args...);
}
#endif

template <class Loop, class... Args> void OnPixelPath(Args... args) {
#if defined(__x86_64__) || defined(__i386__)
    switch (mivora::CurrentPixelPath()) {
    case mivora::PixelPath::Plain:
        RunPlain<Loop>(args...);
        return;
    case mivora::PixelPath::Avx2:
        RunAvx2<Loop>(args...);
        return;
    default:
        RunSse2<Loop>(args...);
    }
#else
    RunPlain<Loop>(args...);
#endif
}

// An RGB/YUV conversion of a |width| x |height| image, mirrored for a negative height.
template <class Loop> void ConvertImage(int width, int height, const uint8_t* src, uint8_t* dst) {
    if (src == nullptr || dst == nullptr) return;
    EnsureTables();
    OnPixelPath<Loop>(Magnitude(width), Magnitude(height), height < 0, src, dst);
}

// ---- RGB to YUV ---------------------------------------------------------------------------

template <Format F> struct ToYuv420 {
    template <size_t P>
    static void Run(size_t w, size_t h, bool mirrored, const uint8_t* src, uint8_t* dst) {
        constexpr size_t B = Traits<F>::kBytes, N = StepLanes(P, B);
        const size_t w2 = w / 2, h2 = h / 2;
        const Planes out = SplitPlanes(dst, w, h, 4, w2);
        for (size_t k = 0; k < h2; ++k) {
            const uint8_t* s0 = src + 2 * k * w * B;
            const uint8_t* s1 = s0 + w * B;
            uint8_t* y0 = out.y + Row(2 * k, h, mirrored) * w;
            uint8_t* y1 = out.y + Row(2 * k + 1, h, mirrored) * w;
            uint8_t* u = out.u + Row(k, h2, mirrored) * w2;
            uint8_t* v = out.v + Row(k, h2, mirrored) * w2;
            size_t j = 0;
            if constexpr (N > 0) {
                for (; j + N / 2 <= w2; j += N / 2) {
                    const YuvLanes<N> top = ToYuvLanes<N>(LoadPixels<F, N>(s0 + 2 * j * B));
                    const YuvLanes<N> bottom = ToYuvLanes<N>(LoadPixels<F, N>(s1 + 2 * j * B));
                    StoreLanes(y0 + 2 * j, Narrowed<N>(top.y));
                    StoreLanes(y1 + 2 * j, Narrowed<N>(bottom.y));
                    StorePairSums(u + j, top.u + bottom.u, 2);
                    StorePairSums(v + j, top.v + bottom.v, 2);
                }
            }
            for (; j < w2; ++j) {
                const uint64_t p00 = Forward<F>(s0 + 2 * j * B);
                const uint64_t p01 = Forward<F>(s0 + 2 * j * B + B);
                const uint64_t p10 = Forward<F>(s1 + 2 * j * B);
                const uint64_t p11 = Forward<F>(s1 + 2 * j * B + B);
                y0[2 * j] = Lane0(p00);
                y0[2 * j + 1] = Lane0(p01);
                y1[2 * j] = Lane0(p10);
                y1[2 * j + 1] = Lane0(p11);
                const uint64_t sums = p00 + p01 + p10 + p11;
                u[j] = ChromaU(sums, 2);
                v[j] = ChromaV(sums, 2);
            }
        }
    }
};

template <Format F> struct ToYuv422 {
    template <size_t P>
    static void Run(size_t w, size_t h, bool mirrored, const uint8_t* src, uint8_t* dst) {
        constexpr size_t B = Traits<F>::kBytes, N = StepLanes(P, B);
        const size_t w2 = w / 2;
        const Planes out = SplitPlanes(dst, w, h, 2, w2);
        for (size_t r = 0; r < h; ++r) {
            const uint8_t* s = src + r * w * B;
            const size_t row = Row(r, h, mirrored);
            uint8_t* y = out.y + row * w;
            uint8_t* u = out.u + row * w2;
            uint8_t* v = out.v + row * w2;
            size_t j = 0;
            if constexpr (N > 0) {
                for (; j + N / 2 <= w2; j += N / 2) {
                    const YuvLanes<N> p = ToYuvLanes<N>(LoadPixels<F, N>(s + 2 * j * B));
                    StoreLanes(y + 2 * j, Narrowed<N>(p.y));
                    StorePairSums(u + j, p.u, 1);
                    StorePairSums(v + j, p.v, 1);
                }
            }
            for (; j < w2; ++j) {
                const uint64_t p0 = Forward<F>(s + 2 * j * B), p1 = Forward<F>(s + 2 * j * B + B);
                y[2 * j] = Lane0(p0);
                y[2 * j + 1] = Lane0(p1);
                const uint64_t sums = p0 + p1;
                u[j] = ChromaU(sums, 1);
                v[j] = ChromaV(sums, 1);
            }
        }
    }
};

template <Format F> struct ToYuv444 {
    template <size_t P>
    static void Run(size_t w, size_t h, bool mirrored, const uint8_t* src, uint8_t* dst) {
        constexpr size_t B = Traits<F>::kBytes, N = StepLanes(P, B);
        const Planes out = SplitPlanes(dst, w, h, 1, w);
        for (size_t r = 0; r < h; ++r) {
            const uint8_t* s = src + r * w * B;
            const size_t offset = Row(r, h, mirrored) * w;
            uint8_t* y = out.y + offset;
            uint8_t* u = out.u + offset;
            uint8_t* v = out.v + offset;
            size_t x = 0;
            if constexpr (N > 0) {
                for (; x + N <= w; x += N) {
                    const YuvLanes<N> p = ToYuvLanes<N>(LoadPixels<F, N>(s + x * B));
                    StoreLanes(y + x, Narrowed<N>(p.y));
                    StoreLanes(u + x, Narrowed<N>(p.u));
                    StoreLanes(v + x, Narrowed<N>(p.v));
                }
            }
            for (; x < w; ++x) {
                const uint64_t p = Forward<F>(s + x * B);
                y[x] = Lane0(p);
                u[x] = ChromaU(p, 0);
                v[x] = ChromaV(p, 0);
            }
        }
    }
};

// ---- YUV to RGB ---------------------------------------------------------------------------

template <Format F> struct FromYuv420 {
    template <size_t P>
    static void Run(size_t w, size_t h, bool mirrored, const uint8_t* src, uint8_t* dst) {
        constexpr size_t B = Traits<F>::kBytes, N = StepLanes(P, B);
        const size_t w2 = w / 2, h2 = h / 2;
        const Planes in = SplitPlanes(const_cast<uint8_t*>(src), w, h, 4, w2);
        for (size_t k = 0; k < h2; ++k) {
            const uint8_t* y0 = in.y + Row(2 * k, h, mirrored) * w;
            const uint8_t* y1 = in.y + Row(2 * k + 1, h, mirrored) * w;
            const uint8_t* u = in.u + Row(k, h2, mirrored) * w2;
            const uint8_t* v = in.v + Row(k, h2, mirrored) * w2;
            uint8_t* d0 = dst + 2 * k * w * B;
            uint8_t* d1 = d0 + w * B;
            size_t j = 0;
            if constexpr (N > 0) {
                for (; j + N / 2 <= w2; j += N / 2) {
                    const ChromaTerms<N> c = PairedChromaOf<N>(u + j, v + j);
                    StorePixels<F, N>(d0 + 2 * j * B, LumaOf<N>(Widened<N>(y0 + 2 * j)), c);
                    StorePixels<F, N>(d1 + 2 * j * B, LumaOf<N>(Widened<N>(y1 + 2 * j)), c);
                }
            }
            for (; j < w2; ++j) {
                const uint64_t chroma = InverseChroma(u[j], v[j]);
                const auto& inverseY = g_packed.inverseY;
                Store2<F>(d0 + 2 * j * B, inverseY[y0[2 * j]] + chroma,
                          inverseY[y0[2 * j + 1]] + chroma);
                Store2<F>(d1 + 2 * j * B, inverseY[y1[2 * j]] + chroma,
                          inverseY[y1[2 * j + 1]] + chroma);
            }
        }
    }
};

template <Format F> struct FromYuv422 {
    template <size_t P>
    static void Run(size_t w, size_t h, bool mirrored, const uint8_t* src, uint8_t* dst) {
        constexpr size_t B = Traits<F>::kBytes, N = StepLanes(P, B);
        const size_t w2 = w / 2;
        const Planes in = SplitPlanes(const_cast<uint8_t*>(src), w, h, 2, w2);
        for (size_t r = 0; r < h; ++r) {
            const size_t row = Row(r, h, mirrored);
            const uint8_t* y = in.y + row * w;
            const uint8_t* u = in.u + row * w2;
            const uint8_t* v = in.v + row * w2;
            uint8_t* d = dst + r * w * B;
            size_t j = 0;
            if constexpr (N > 0) {
                for (; j + N / 2 <= w2; j += N / 2)
                    StorePixels<F, N>(d + 2 * j * B, LumaOf<N>(Widened<N>(y + 2 * j)),
                                      PairedChromaOf<N>(u + j, v + j));
            }
            for (; j < w2; ++j) {
                const uint64_t chroma = InverseChroma(u[j], v[j]);
                Store2<F>(d + 2 * j * B, g_packed.inverseY[y[2 * j]] + chroma,
                          g_packed.inverseY[y[2 * j + 1]] + chroma);
            }
        }
    }
};

template <Format F> struct FromYuv444 {
    template <size_t P>
    static void Run(size_t w, size_t h, bool mirrored, const uint8_t* src, uint8_t* dst) {
        constexpr size_t B = Traits<F>::kBytes, N = StepLanes(P, B);
        const Planes in = SplitPlanes(const_cast<uint8_t*>(src), w, h, 1, w);
        for (size_t r = 0; r < h; ++r) {
            const size_t offset = Row(r, h, mirrored) * w;
            const uint8_t* y = in.y + offset;
            const uint8_t* u = in.u + offset;
            const uint8_t* v = in.v + offset;
            uint8_t* d = dst + r * w * B;
            size_t x = 0;
            if constexpr (N > 0) {
                for (; x + N <= w; x += N)
                    StorePixels<F, N>(d + x * B, LumaOf<N>(Widened<N>(y + x)),
                                      ChromaOf<N>(Widened<N>(u + x), Widened<N>(v + x)));
            }
            for (; x < w; ++x)
                Store1<F>(d + x * B, g_packed.inverseY[y[x]] + InverseChroma(u[x], v[x]));
        }
    }
};

// ---- RGB repackers ------------------------------------------------------------------------

// Applies a repacker to width * height pixels as one flat array.
template <class Loop> void RepackRgb(int width, int height, const uint8_t* src, uint8_t* dst) {
    if (src == nullptr || dst == nullptr) return;
    const int64_t count = static_cast<int64_t>(width) * height;
    if (count > 0) OnPixelPath<Loop>(src, dst, static_cast<size_t>(count));
}

// 16-bit to 16-bit by a rule on words (or lanes of them).
template <class Rule> struct Repack16 {
    template <size_t P> static void Run(const uint8_t* src, uint8_t* dst, size_t n) {
        constexpr size_t N = P / 2;
        size_t i = 0;
        if constexpr (N > 0) {
            for (; i + N <= n; i += N)
                StoreLanes(dst + 2 * i, Rule::Apply(LoadLanes<Words<N>>(src + 2 * i)));
        }
        for (; i < n; ++i)
            Store16(dst + 2 * i, static_cast<uint16_t>(Rule::Apply(unsigned{Load16(src + 2 * i)})));
    }
};

struct Rgb565To555 {
    template <class T> [[gnu::always_inline]] static T Apply(T w) {
        return (w & 0x1F) | ((w >> 6) & 0x1F) << 5 | ((w >> 11) & 0x1F) << 10;
    }
};

struct Rgb555ToBgr565 {
    template <class T> [[gnu::always_inline]] static T Apply(T w) {
        return (w & 0x1F) | ((w >> 5) & 0x1F) << 6 | ((w >> 10) & 0x1F) << 11;
    }
};

// 24-bit to 16-bit: byte 0 to the low field, or byte 2 when swapped.
template <int GreenBits, bool Swap> struct From24 {
    template <size_t P> static void Run(const uint8_t* src, uint8_t* dst, size_t n) {
        constexpr size_t N = StepLanes(P, 3);
        size_t i = 0;
        if constexpr (N > 0) {
            for (; i + N <= n; i += N) {
                Words<N> c0{}, c1{}, c2{};
                Load24(src + 3 * i, c0, c1, c2);
                StoreLanes(dst + 2 * i, Fields16<GreenBits>(Swap ? c2 : c0, c1, Swap ? c0 : c2));
            }
        }
        for (; i < n; ++i) {
            const uint8_t* s = src + 3 * i;
            const unsigned low = s[Swap ? 2 : 0], green = s[1], high = s[Swap ? 0 : 2];
            Store16(dst + 2 * i, static_cast<uint16_t>(Fields16<GreenBits>(low, green, high)));
        }
    }
};

// 16-bit to 24-bit: the low field to byte 0, or to byte 2 when swapped.
template <int GreenBits, bool Swap> struct To24 {
    template <size_t P> static void Run(const uint8_t* src, uint8_t* dst, size_t n) {
        constexpr size_t N = StepLanes(P, 3);
        size_t i = 0;
        if constexpr (N > 0) {
            for (; i + N <= n; i += N) {
                Words<N> low, green, high;
                Unpack16<GreenBits>(LoadLanes<Words<N>>(src + 2 * i), low, green, high);
                Store24(dst + 3 * i, Swap ? high : low, green, Swap ? low : high);
            }
        }
        for (; i < n; ++i) {
            unsigned low, green, high;
            Unpack16<GreenBits>(unsigned{Load16(src + 2 * i)}, low, green, high);
            uint8_t* d = dst + 3 * i;
            d[0] = static_cast<uint8_t>(Swap ? high : low);
            d[1] = static_cast<uint8_t>(green);
            d[2] = static_cast<uint8_t>(Swap ? low : high);
        }
    }
};

// ---- YUV repackers ------------------------------------------------------------------------

// Each repacker is one template on the pixels a vector step covers (P, the bytes of a vector as
// for every loop here); a vector step does what the plain loop does for P pixels of a row.

// Planar 4:2:2 to packed Y0 U Y1 V.
struct PackYuyv {
    template <size_t P>
    [[gnu::always_inline]] static void Run(const uint8_t* src, uint8_t* dst, size_t w, size_t h) {
        const size_t w2 = w / 2;
        const Planes in = SplitPlanes(const_cast<uint8_t*>(src), w, h, 2, w2);
        for (size_t r = 0; r < h; ++r) {
            const uint8_t* y = in.y + r * w;
            const uint8_t* u = in.u + r * w2;
            const uint8_t* v = in.v + r * w2;
            uint8_t* d = dst + r * 2 * w;
            size_t j = 0;
#if defined(__SSE2__)
            if constexpr (P > 0) {
                // 16 pairs a step: U and V interleaved, then each pair's bytes beside their
                // luma, in four byte unpacks (which stay within 16-byte lanes on every path).
                const auto load = [](const uint8_t* p) {
                    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                };
                const auto store = [](uint8_t* p, __m128i x) {
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), x);
                };
                for (; j + 16 <= w2; j += 16) {
                    const __m128i us = load(u + j), vs = load(v + j);
                    const __m128i uvLow = _mm_unpacklo_epi8(us, vs);
                    const __m128i uvHigh = _mm_unpackhi_epi8(us, vs);
                    const __m128i yLow = load(y + 2 * j), yHigh = load(y + 2 * j + 16);
                    store(d + 4 * j, _mm_unpacklo_epi8(yLow, uvLow));
                    store(d + 4 * j + 16, _mm_unpackhi_epi8(yLow, uvLow));
                    store(d + 4 * j + 32, _mm_unpacklo_epi8(yHigh, uvHigh));
                    store(d + 4 * j + 48, _mm_unpackhi_epi8(yHigh, uvHigh));
                }
            }
#endif
            for (; j < w2; ++j) {
                d[4 * j] = y[2 * j];
                d[4 * j + 1] = u[j];
                d[4 * j + 2] = y[2 * j + 1];
                d[4 * j + 3] = v[j];
            }
        }
    }
};

// Packed Y0 U Y1 V to planar 4:2:2.
struct UnpackYuyv {
    template <size_t P>
    [[gnu::always_inline]] static void Run(const uint8_t* src, uint8_t* dst, size_t w, size_t h) {
        const size_t w2 = w / 2;
        const Planes out = SplitPlanes(dst, w, h, 2, w2);
        for (size_t r = 0; r < h; ++r) {
            const uint8_t* s = src + r * 2 * w;
            uint8_t* y = out.y + r * w;
            uint8_t* u = out.u + r * w2;
            uint8_t* v = out.v + r * w2;
            size_t j = 0;
            if constexpr (P > 0) {
                using Luma = typename ByteLanes<P>::V;
                using Chroma = typename ByteLanes<P / 2>::V;
                using Words = typename WordLanes<P>::V;
                using Pairs = typename WordLanes<P / 2>::V;
                for (; j + P / 2 <= w2; j += P / 2) {
                    const Words in = LoadLanes<Words>(s + 4 * j);
                    StoreLanes(y + 2 * j, __builtin_convertvector(in & 0xFF, Luma));
                    const Pairs uv = (Pairs) __builtin_convertvector(in >> 8, Luma);
                    StoreLanes(u + j, __builtin_convertvector(uv & 0xFF, Chroma));
                    StoreLanes(v + j, __builtin_convertvector(uv >> 8, Chroma));
                }
            }
            for (; j < w2; ++j) {
                y[2 * j] = s[4 * j];
                u[j] = s[4 * j + 1];
                y[2 * j + 1] = s[4 * j + 2];
                v[j] = s[4 * j + 3];
            }
        }
    }
};

// 4:2:2 to 4:2:0: the luma as it is, each chroma sample the truncated mean of two rows.
struct HalveChroma {
    template <size_t P>
    [[gnu::always_inline]] static void Run(const uint8_t* src, uint8_t* dst, size_t w, size_t h) {
        const size_t w2 = w / 2, h2 = h / 2;
        const Planes in = SplitPlanes(const_cast<uint8_t*>(src), w, h, 2, w2);
        const Planes out = SplitPlanes(dst, w, h, 4, w2);
        std::memcpy(out.y, in.y, w * h);
        for (const auto& [from, to] : {std::pair{in.u, out.u}, std::pair{in.v, out.v}}) {
            for (size_t k = 0; k < h2; ++k) {
                const uint8_t* top = from + 2 * k * w2;
                const uint8_t* bottom = top + w2;
                uint8_t* mean = to + k * w2;
                size_t j = 0;
                if constexpr (P > 0) {
                    using Samples = typename ByteLanes<P>::V;
                    for (; j + P <= w2; j += P) {
                        // (a + b) >> 1 without leaving 8 bits.
                        const Samples a = LoadLanes<Samples>(top + j);
                        const Samples b = LoadLanes<Samples>(bottom + j);
                        StoreLanes(mean + j, Samples((a & b) + ((a ^ b) >> 1)));
                    }
                }
                for (; j < w2; ++j)
                    mean[j] = static_cast<uint8_t>((top[j] + bottom[j]) >> 1);
            }
        }
    }
};

// Runs a YUV repacker on the pixel path in use.
template <class Repack> void RepackYuv(int width, int height, const uint8_t* src, uint8_t* dst) {
    if (src == nullptr || dst == nullptr) return;
    OnPixelPath<Repack>(src, dst, Magnitude(width), Magnitude(height));
}

} // namespace

const LookupTables& Tables() {
    EnsureTables();
    return g_tables;
}

} // namespace mivora::colorspace

using mivora::colorspace::Format;
namespace cs = mivora::colorspace;

extern "C" {

// Several threads may call this at once; the tables are built exactly once.
void InitLookupTable() {
    std::call_once(cs::g_buildOnce, cs::Build);
}

void RGBToYUV(unsigned char r, unsigned char g, unsigned char b, unsigned char& y, unsigned char& u,
              unsigned char& v) {
    const cs::LookupTables& t = cs::Tables();
    y = static_cast<unsigned char>(cs::Clamp255(t.yFromR[r] + t.yFromG[g] + t.yFromB[b] + 16));
    u = static_cast<unsigned char>(cs::Clamp255(t.uFromR[r] + t.uFromG[g] + t.uFromB[b] + 128));
    v = static_cast<unsigned char>(cs::Clamp255(t.vFromR[r] + t.vFromG[g] + t.vFromB[b] + 128));
}

void YUVToRGB(unsigned char y, unsigned char u, unsigned char v, unsigned char& r, unsigned char& g,
              unsigned char& b) {
    const cs::LookupTables& t = cs::Tables();
    r = static_cast<unsigned char>(cs::Clamp255(t.rFromY[y] + t.rFromU[u] + t.rFromV[v]));
    g = static_cast<unsigned char>(cs::Clamp255(t.gFromY[y] + t.gFromU[u] + t.gFromV[v]));
    b = static_cast<unsigned char>(cs::Clamp255(t.bFromY[y] + t.bFromU[u] + t.bFromV[v]));
}

void RGB888ToYUV420(int w, int h, unsigned char* s, unsigned char* d) {
    cs::ConvertImage<cs::ToYuv420<Format::kRGB888>>(w, h, s, d);
}
void BGR888ToYUV420(int w, int h, unsigned char* s, unsigned char* d) {
    cs::ConvertImage<cs::ToYuv420<Format::kBGR888>>(w, h, s, d);
}
void RGB565ToYUV420(int w, int h, unsigned char* s, unsigned char* d) {
    cs::ConvertImage<cs::ToYuv420<Format::kRGB565>>(w, h, s, d);
}
void BGR565ToYUV420(int w, int h, unsigned char* s, unsigned char* d) {
    cs::ConvertImage<cs::ToYuv420<Format::kBGR565>>(w, h, s, d);
}
void RGB555ToYUV420(int w, int h, unsigned char* s, unsigned char* d) {
    cs::ConvertImage<cs::ToYuv420<Format::kRGB555>>(w, h, s, d);
}
void BGR555ToYUV420(int w, int h, unsigned char* s, unsigned char* d) {
    cs::ConvertImage<cs::ToYuv420<Format::kBGR555>>(w, h, s, d);
}

void YUV420ToRGB888(int w, int h, unsigned char* s, unsigned char* d) {
    cs::ConvertImage<cs::FromYuv420<Format::kRGB888>>(w, h, s, d);
}
void YUV420ToBGR888(int w, int h, unsigned char* s, unsigned char* d) {
    cs::ConvertImage<cs::FromYuv420<Format::kBGR888>>(w, h, s, d);
}
void YUV420ToRGB565(int w, int h, unsigned char* s, unsigned char* d) {
    cs::ConvertImage<cs::FromYuv420<Format::kRGB565>>(w, h, s, d);
}
void YUV420ToBGR565(int w, int h, unsigned char* s, unsigned char* d) {
    cs::ConvertImage<cs::FromYuv420<Format::kBGR565>>(w, h, s, d);
}
void YUV420ToRGB555(int w, int h, unsigned char* s, unsigned char* d) {
    cs::ConvertImage<cs::FromYuv420<Format::kRGB555>>(w, h, s, d);
}
void YUV420ToBGR555(int w, int h, unsigned char* s, unsigned char* d) {
    cs::ConvertImage<cs::FromYuv420<Format::kBGR555>>(w, h, s, d);
}

void RGB888ToYUV422(int w, int h, unsigned char* s, unsigned char* d) {
    cs::ConvertImage<cs::ToYuv422<Format::kRGB888>>(w, h, s, d);
}
void BGR888ToYUV422(int w, int h, unsigned char* s, unsigned char* d) {
    cs::ConvertImage<cs::ToYuv422<Format::kBGR888>>(w, h, s, d);
}
void RGB565ToYUV422(int w, int h, unsigned char* s, unsigned char* d) {
    cs::ConvertImage<cs::ToYuv422<Format::kRGB565>>(w, h, s, d);
}
void BGR565ToYUV422(int w, int h, unsigned char* s, unsigned char* d) {
    cs::ConvertImage<cs::ToYuv422<Format::kBGR565>>(w, h, s, d);
}
void RGB555ToYUV422(int w, int h, unsigned char* s, unsigned char* d) {
    cs::ConvertImage<cs::ToYuv422<Format::kRGB555>>(w, h, s, d);
}
void BGR555ToYUV422(int w, int h, unsigned char* s, unsigned char* d) {
    cs::ConvertImage<cs::ToYuv422<Format::kBGR555>>(w, h, s, d);
}

void YUV422ToRGB888(int w, int h, unsigned char* s, unsigned char* d) {
    cs::ConvertImage<cs::FromYuv422<Format::kRGB888>>(w, h, s, d);
}
void YUV422ToBGR888(int w, int h, unsigned char* s, unsigned char* d) {
    cs::ConvertImage<cs::FromYuv422<Format::kBGR888>>(w, h, s, d);
}
void YUV422ToRGB565(int w, int h, unsigned char* s, unsigned char* d) {
    cs::ConvertImage<cs::FromYuv422<Format::kRGB565>>(w, h, s, d);
}
void YUV422ToBGR565(int w, int h, unsigned char* s, unsigned char* d) {
    cs::ConvertImage<cs::FromYuv422<Format::kBGR565>>(w, h, s, d);
}
void YUV422ToRGB555(int w, int h, unsigned char* s, unsigned char* d) {
    cs::ConvertImage<cs::FromYuv422<Format::kRGB555>>(w, h, s, d);
}
void YUV422ToBGR555(int w, int h, unsigned char* s, unsigned char* d) {
    cs::ConvertImage<cs::FromYuv422<Format::kBGR555>>(w, h, s, d);
}

void RGB888ToYUV444(int w, int h, unsigned char* s, unsigned char* d) {
    cs::ConvertImage<cs::ToYuv444<Format::kRGB888>>(w, h, s, d);
}
void BGR888ToYUV444(int w, int h, unsigned char* s, unsigned char* d) {
    cs::ConvertImage<cs::ToYuv444<Format::kBGR888>>(w, h, s, d);
}
void RGB565ToYUV444(int w, int h, unsigned char* s, unsigned char* d) {
    cs::ConvertImage<cs::ToYuv444<Format::kRGB565>>(w, h, s, d);
}
void BGR565ToYUV444(int w, int h, unsigned char* s, unsigned char* d) {
    cs::ConvertImage<cs::ToYuv444<Format::kBGR565>>(w, h, s, d);
}
void RGB555ToYUV444(int w, int h, unsigned char* s, unsigned char* d) {
    cs::ConvertImage<cs::ToYuv444<Format::kRGB555>>(w, h, s, d);
}
void BGR555ToYUV444(int w, int h, unsigned char* s, unsigned char* d) {
    cs::ConvertImage<cs::ToYuv444<Format::kBGR555>>(w, h, s, d);
}

void YUV444ToRGB888(int w, int h, unsigned char* s, unsigned char* d) {
    cs::ConvertImage<cs::FromYuv444<Format::kRGB888>>(w, h, s, d);
}
void YUV444ToBGR888(int w, int h, unsigned char* s, unsigned char* d) {
    cs::ConvertImage<cs::FromYuv444<Format::kBGR888>>(w, h, s, d);
}
void YUV444ToRGB565(int w, int h, unsigned char* s, unsigned char* d) {
    cs::ConvertImage<cs::FromYuv444<Format::kRGB565>>(w, h, s, d);
}
void YUV444ToBGR565(int w, int h, unsigned char* s, unsigned char* d) {
    cs::ConvertImage<cs::FromYuv444<Format::kBGR565>>(w, h, s, d);
}
void YUV444ToRGB555(int w, int h, unsigned char* s, unsigned char* d) {
    cs::ConvertImage<cs::FromYuv444<Format::kRGB555>>(w, h, s, d);
}
void YUV444ToBGR555(int w, int h, unsigned char* s, unsigned char* d) {
    cs::ConvertImage<cs::FromYuv444<Format::kBGR555>>(w, h, s, d);
}

void YUVToYUYV_422(int width, int height, unsigned char* src, unsigned char* dst) {
    cs::RepackYuv<cs::PackYuyv>(width, height, src, dst);
}

void YUYVToYUV_422(int width, int height, unsigned char* src, unsigned char* dst) {
    cs::RepackYuv<cs::UnpackYuyv>(width, height, src, dst);
}

void YUV422ToYUV420(int width, int height, unsigned char* src, unsigned char* dst) {
    cs::RepackYuv<cs::HalveChroma>(width, height, src, dst);
}

void YUV420ToYUV422(int width, int height, unsigned char* src, unsigned char* dst) {
    if (src == nullptr || dst == nullptr) return;
    const size_t w = cs::Magnitude(width), h = cs::Magnitude(height), w2 = w / 2, h2 = h / 2;
    const cs::Planes in = cs::SplitPlanes(src, w, h, 4, w2);
    const cs::Planes out = cs::SplitPlanes(dst, w, h, 2, w2);
    std::memcpy(out.y, in.y, w * h);
    for (size_t k = 0; k < h2; ++k) {
        for (uint8_t* row : {out.u + 2 * k * w2, out.u + (2 * k + 1) * w2})
            std::memcpy(row, in.u + k * w2, w2);
        for (uint8_t* row : {out.v + 2 * k * w2, out.v + (2 * k + 1) * w2})
            std::memcpy(row, in.v + k * w2, w2);
    }
}

void RGB565ToRGB555(int w, int h, unsigned char* s, unsigned char* d) {
    cs::RepackRgb<cs::Repack16<cs::Rgb565To555>>(w, h, s, d);
}
void RGB555ToBGR565(int w, int h, unsigned char* s, unsigned char* d) {
    cs::RepackRgb<cs::Repack16<cs::Rgb555ToBgr565>>(w, h, s, d);
}

void RGB888ToRGB565(int w, int h, unsigned char* s, unsigned char* d) {
    cs::RepackRgb<cs::From24<6, false>>(w, h, s, d);
}
void RGB888ToBGR565(int w, int h, unsigned char* s, unsigned char* d) {
    cs::RepackRgb<cs::From24<6, true>>(w, h, s, d);
}
void RGB888ToRGB555(int w, int h, unsigned char* s, unsigned char* d) {
    cs::RepackRgb<cs::From24<5, false>>(w, h, s, d);
}
void RGB888ToBGR555(int w, int h, unsigned char* s, unsigned char* d) {
    cs::RepackRgb<cs::From24<5, true>>(w, h, s, d);
}
void RGB565ToRGB888(int w, int h, unsigned char* s, unsigned char* d) {
    cs::RepackRgb<cs::To24<6, false>>(w, h, s, d);
}
void RGB565ToBGR888(int w, int h, unsigned char* s, unsigned char* d) {
    cs::RepackRgb<cs::To24<6, true>>(w, h, s, d);
}
void RGB555ToRGB888(int w, int h, unsigned char* s, unsigned char* d) {
    cs::RepackRgb<cs::To24<5, false>>(w, h, s, d);
}
void RGB555ToBGR888(int w, int h, unsigned char* s, unsigned char* d) {
    cs::RepackRgb<cs::To24<5, true>>(w, h, s, d);
}

// The same operations under their second names.
void BGR888ToBGR565(int, int, unsigned char*, unsigned char*)
    __attribute__((alias("RGB888ToRGB565")));
void BGR888ToRGB565(int, int, unsigned char*, unsigned char*)
    __attribute__((alias("RGB888ToBGR565")));
void BGR888ToBGR555(int, int, unsigned char*, unsigned char*)
    __attribute__((alias("RGB888ToRGB555")));
void BGR888ToRGB555(int, int, unsigned char*, unsigned char*)
    __attribute__((alias("RGB888ToBGR555")));
void BGR565ToBGR888(int, int, unsigned char*, unsigned char*)
    __attribute__((alias("RGB565ToRGB888")));
void BGR565ToRGB888(int, int, unsigned char*, unsigned char*)
    __attribute__((alias("RGB565ToBGR888")));
void BGR555ToBGR888(int, int, unsigned char*, unsigned char*)
    __attribute__((alias("RGB555ToRGB888")));
void BGR555ToRGB888(int, int, unsigned char*, unsigned char*)
    __attribute__((alias("RGB555ToBGR888")));

} // extern "C"
