// Colour-space conversion between six packed RGB formats and planar YUV 4:2:0, 4:2:2 and
// 4:4:4, the YUV and RGB repackers, and the single-pixel conversions.
//
// The eighteen per-channel tables are the definition of every result. The image loops use
// packed forms of them built from the same entries: one 64-bit word per channel value holds
// that value's contributions to all three output components in 16-bit lanes (lane 0 bits
// 0-15, lane 1 bits 16-31, lane 2 bits 32-47), each entry offset so that no lane goes below
// zero. Adding three words gives the three sums with one addition each, and adding the words
// of a 2x2 block or a pair gives the chroma sums in the same way. The RGB to YUV sums always
// lie in 0..255, so their clamps are identities (checked when the tables are built); the YUV
// to RGB sums are clamped through a table indexed by the offset lane value.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <utility>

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
    static constexpr bool kGreen6 = F == Format::kRGB565 || F == Format::kBGR565;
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

// The packed Y, U, V sums of the pixel at p.
template <Format F> inline uint64_t Forward(const uint8_t* p) {
    using T = Traits<F>;
    unsigned low, green, high;
    if constexpr (T::kWide) {
        low = p[0];
        green = p[1];
        high = p[2];
    } else {
        const unsigned w = Load16(p);
        low = (w << 3) & 0xF8;
        green = T::kGreen6 ? (w >> 3) & 0xFC : (w >> 2) & 0xF8;
        high = T::kGreen6 ? (w >> 8) & 0xF8 : (w >> 7) & 0xF8;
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

// ---- RGB to YUV ---------------------------------------------------------------------------

template <Format F> void ToYuv420(int width, int height, const uint8_t* src, uint8_t* dst) {
    if (src == nullptr || dst == nullptr) return;
    EnsureTables();
    constexpr size_t B = Traits<F>::kBytes;
    const size_t w = Magnitude(width), h = Magnitude(height), w2 = w / 2, h2 = h / 2;
    const bool mirrored = height < 0;
    const Planes out = SplitPlanes(dst, w, h, 4, w2);
    for (size_t k = 0; k < h2; ++k) {
        const uint8_t* s0 = src + 2 * k * w * B;
        const uint8_t* s1 = s0 + w * B;
        uint8_t* y0 = out.y + Row(2 * k, h, mirrored) * w;
        uint8_t* y1 = out.y + Row(2 * k + 1, h, mirrored) * w;
        uint8_t* u = out.u + Row(k, h2, mirrored) * w2;
        uint8_t* v = out.v + Row(k, h2, mirrored) * w2;
        for (size_t j = 0; j < w2; ++j) {
            const uint64_t p00 = Forward<F>(s0 + 2 * j * B), p01 = Forward<F>(s0 + 2 * j * B + B);
            const uint64_t p10 = Forward<F>(s1 + 2 * j * B), p11 = Forward<F>(s1 + 2 * j * B + B);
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

template <Format F> void ToYuv422(int width, int height, const uint8_t* src, uint8_t* dst) {
    if (src == nullptr || dst == nullptr) return;
    EnsureTables();
    constexpr size_t B = Traits<F>::kBytes;
    const size_t w = Magnitude(width), h = Magnitude(height), w2 = w / 2;
    const bool mirrored = height < 0;
    const Planes out = SplitPlanes(dst, w, h, 2, w2);
    for (size_t r = 0; r < h; ++r) {
        const uint8_t* s = src + r * w * B;
        const size_t row = Row(r, h, mirrored);
        uint8_t* y = out.y + row * w;
        uint8_t* u = out.u + row * w2;
        uint8_t* v = out.v + row * w2;
        for (size_t j = 0; j < w2; ++j) {
            const uint64_t p0 = Forward<F>(s + 2 * j * B), p1 = Forward<F>(s + 2 * j * B + B);
            y[2 * j] = Lane0(p0);
            y[2 * j + 1] = Lane0(p1);
            const uint64_t sums = p0 + p1;
            u[j] = ChromaU(sums, 1);
            v[j] = ChromaV(sums, 1);
        }
    }
}

template <Format F> void ToYuv444(int width, int height, const uint8_t* src, uint8_t* dst) {
    if (src == nullptr || dst == nullptr) return;
    EnsureTables();
    constexpr size_t B = Traits<F>::kBytes;
    const size_t w = Magnitude(width), h = Magnitude(height);
    const bool mirrored = height < 0;
    const Planes out = SplitPlanes(dst, w, h, 1, w);
    for (size_t r = 0; r < h; ++r) {
        const uint8_t* s = src + r * w * B;
        const size_t offset = Row(r, h, mirrored) * w;
        uint8_t* y = out.y + offset;
        uint8_t* u = out.u + offset;
        uint8_t* v = out.v + offset;
        for (size_t x = 0; x < w; ++x) {
            const uint64_t p = Forward<F>(s + x * B);
            y[x] = Lane0(p);
            u[x] = ChromaU(p, 0);
            v[x] = ChromaV(p, 0);
        }
    }
}

// ---- YUV to RGB ---------------------------------------------------------------------------

template <Format F> void FromYuv420(int width, int height, const uint8_t* src, uint8_t* dst) {
    if (src == nullptr || dst == nullptr) return;
    EnsureTables();
    constexpr size_t B = Traits<F>::kBytes;
    const size_t w = Magnitude(width), h = Magnitude(height), w2 = w / 2, h2 = h / 2;
    const bool mirrored = height < 0;
    const Planes in = SplitPlanes(const_cast<uint8_t*>(src), w, h, 4, w2);
    for (size_t k = 0; k < h2; ++k) {
        const uint8_t* y0 = in.y + Row(2 * k, h, mirrored) * w;
        const uint8_t* y1 = in.y + Row(2 * k + 1, h, mirrored) * w;
        const uint8_t* u = in.u + Row(k, h2, mirrored) * w2;
        const uint8_t* v = in.v + Row(k, h2, mirrored) * w2;
        uint8_t* d0 = dst + 2 * k * w * B;
        uint8_t* d1 = d0 + w * B;
        for (size_t j = 0; j < w2; ++j) {
            const uint64_t chroma = InverseChroma(u[j], v[j]);
            const auto& inverseY = g_packed.inverseY;
            Store2<F>(d0 + 2 * j * B, inverseY[y0[2 * j]] + chroma,
                      inverseY[y0[2 * j + 1]] + chroma);
            Store2<F>(d1 + 2 * j * B, inverseY[y1[2 * j]] + chroma,
                      inverseY[y1[2 * j + 1]] + chroma);
        }
    }
}

template <Format F> void FromYuv422(int width, int height, const uint8_t* src, uint8_t* dst) {
    if (src == nullptr || dst == nullptr) return;
    EnsureTables();
    constexpr size_t B = Traits<F>::kBytes;
    const size_t w = Magnitude(width), h = Magnitude(height), w2 = w / 2;
    const bool mirrored = height < 0;
    const Planes in = SplitPlanes(const_cast<uint8_t*>(src), w, h, 2, w2);
    for (size_t r = 0; r < h; ++r) {
        const size_t row = Row(r, h, mirrored);
        const uint8_t* y = in.y + row * w;
        const uint8_t* u = in.u + row * w2;
        const uint8_t* v = in.v + row * w2;
        uint8_t* d = dst + r * w * B;
        for (size_t j = 0; j < w2; ++j) {
            const uint64_t chroma = InverseChroma(u[j], v[j]);
            Store2<F>(d + 2 * j * B, g_packed.inverseY[y[2 * j]] + chroma,
                      g_packed.inverseY[y[2 * j + 1]] + chroma);
        }
    }
}

template <Format F> void FromYuv444(int width, int height, const uint8_t* src, uint8_t* dst) {
    if (src == nullptr || dst == nullptr) return;
    EnsureTables();
    constexpr size_t B = Traits<F>::kBytes;
    const size_t w = Magnitude(width), h = Magnitude(height);
    const bool mirrored = height < 0;
    const Planes in = SplitPlanes(const_cast<uint8_t*>(src), w, h, 1, w);
    for (size_t r = 0; r < h; ++r) {
        const size_t offset = Row(r, h, mirrored) * w;
        const uint8_t* y = in.y + offset;
        const uint8_t* u = in.u + offset;
        const uint8_t* v = in.v + offset;
        uint8_t* d = dst + r * w * B;
        for (size_t x = 0; x < w; ++x)
            Store1<F>(d + x * B, g_packed.inverseY[y[x]] + InverseChroma(u[x], v[x]));
    }
}

// ---- RGB repackers ------------------------------------------------------------------------

// Applies convert to width * height pixels of srcBytes each, written dstBytes apart.
template <size_t SrcBytes, size_t DstBytes, typename Convert>
void Repack(int width, int height, const uint8_t* src, uint8_t* dst, Convert convert) {
    if (src == nullptr || dst == nullptr) return;
    const int64_t count = static_cast<int64_t>(width) * height;
    for (int64_t i = 0; i < count; ++i)
        convert(src + i * SrcBytes, dst + i * DstBytes);
}

uint16_t Fields16(unsigned low, unsigned green, unsigned high, int greenBits) {
    const int highShift = greenBits == 6 ? 11 : 10;
    return static_cast<uint16_t>(low >> 3 | (green >> (8 - greenBits)) << 5 |
                                 (high >> 3) << highShift);
}

template <int GreenBits, bool Swap>
void From24(int width, int height, const uint8_t* src, uint8_t* dst) {
    Repack<3, 2>(width, height, src, dst, [](const uint8_t* s, uint8_t* d) {
        Store16(d, Fields16(s[Swap ? 2 : 0], s[1], s[Swap ? 0 : 2], GreenBits));
    });
}

template <int GreenBits, bool Swap>
void To24(int width, int height, const uint8_t* src, uint8_t* dst) {
    Repack<2, 3>(width, height, src, dst, [](const uint8_t* s, uint8_t* d) {
        const unsigned w = Load16(s);
        const unsigned low = (w & 0x1F) << 3;
        const unsigned green = GreenBits == 6 ? ((w >> 5) & 0x3F) << 2 : ((w >> 5) & 0x1F) << 3;
        const unsigned high = ((w >> (GreenBits == 6 ? 11 : 10)) & 0x1F) << 3;
        d[0] = static_cast<uint8_t>(Swap ? high : low);
        d[1] = static_cast<uint8_t>(green);
        d[2] = static_cast<uint8_t>(Swap ? low : high);
    });
}

// ---- YUV repackers ------------------------------------------------------------------------

// The vector helpers below are always inlined into their callers (the AVX2 ones among them),
// so the calling convention of 32-byte vectors does not matter (the warning comes at the end
// of the file, hence no pop).
#pragma GCC diagnostic ignored "-Wpsabi"

// Vectors of N bytes and of N 16-bit words.
template <size_t N> struct ByteLanes { typedef uint8_t V __attribute__((vector_size(N))); };
template <size_t N> struct WordLanes { typedef uint16_t V __attribute__((vector_size(2 * N))); };

template <class V> [[gnu::always_inline]] inline V LoadLanes(const uint8_t* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class V> [[gnu::always_inline]] inline void StoreLanes(uint8_t* p, V v) {
    std::memcpy(p, &v, sizeof v);
}

// Each repacker is one template on the pixels a vector step covers (P, 0 for the plain
// loop alone); a vector step does what the plain loop does for P pixels of a row.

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
            if constexpr (P > 0) {
                using Luma = typename ByteLanes<P>::V;
                using Chroma = typename ByteLanes<P / 2>::V;
                using Words = typename WordLanes<P>::V;
                using Pairs = typename WordLanes<P / 2>::V;
                for (; j + P / 2 <= w2; j += P / 2) {
                    // U and V side by side, then each beside its luma.
                    const Pairs uv = __builtin_convertvector(LoadLanes<Chroma>(u + j), Pairs) |
                                     __builtin_convertvector(LoadLanes<Chroma>(v + j), Pairs) << 8;
                    const Words out = __builtin_convertvector(LoadLanes<Luma>(y + 2 * j), Words) |
                                      __builtin_convertvector((Luma)uv, Words) << 8;
                    StoreLanes(d + 4 * j, out);
                }
            }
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

template <class Repack> void RepackPlain(const uint8_t* src, uint8_t* dst, size_t w, size_t h) {
    Repack::template Run<0>(src, dst, w, h);
}
template <class Repack> void RepackSse2(const uint8_t* src, uint8_t* dst, size_t w, size_t h) {
    Repack::template Run<16>(src, dst, w, h);
}
#if defined(__x86_64__) || defined(__i386__)
template <class Repack>
__attribute__((target("avx2"))) void RepackAvx2(const uint8_t* src, uint8_t* dst, size_t w,
                                                size_t h) {
    Repack::template Run<32>(src, dst, w, h);
}
#endif

// Runs a YUV repacker on the pixel path in use.
template <class Repack> void RepackYuv(int width, int height, const uint8_t* src, uint8_t* dst) {
    if (src == nullptr || dst == nullptr) return;
    const size_t w = Magnitude(width), h = Magnitude(height);
    switch (mivora::CurrentPixelPath()) {
    case mivora::PixelPath::Plain:
        RepackPlain<Repack>(src, dst, w, h);
        return;
#if defined(__x86_64__) || defined(__i386__)
    case mivora::PixelPath::Avx2:
        RepackAvx2<Repack>(src, dst, w, h);
        return;
#endif
    default:
        RepackSse2<Repack>(src, dst, w, h);
    }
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
    cs::ToYuv420<Format::kRGB888>(w, h, s, d);
}
void BGR888ToYUV420(int w, int h, unsigned char* s, unsigned char* d) {
    cs::ToYuv420<Format::kBGR888>(w, h, s, d);
}
void RGB565ToYUV420(int w, int h, unsigned char* s, unsigned char* d) {
    cs::ToYuv420<Format::kRGB565>(w, h, s, d);
}
void BGR565ToYUV420(int w, int h, unsigned char* s, unsigned char* d) {
    cs::ToYuv420<Format::kBGR565>(w, h, s, d);
}
void RGB555ToYUV420(int w, int h, unsigned char* s, unsigned char* d) {
    cs::ToYuv420<Format::kRGB555>(w, h, s, d);
}
void BGR555ToYUV420(int w, int h, unsigned char* s, unsigned char* d) {
    cs::ToYuv420<Format::kBGR555>(w, h, s, d);
}

void YUV420ToRGB888(int w, int h, unsigned char* s, unsigned char* d) {
    cs::FromYuv420<Format::kRGB888>(w, h, s, d);
}
void YUV420ToBGR888(int w, int h, unsigned char* s, unsigned char* d) {
    cs::FromYuv420<Format::kBGR888>(w, h, s, d);
}
void YUV420ToRGB565(int w, int h, unsigned char* s, unsigned char* d) {
    cs::FromYuv420<Format::kRGB565>(w, h, s, d);
}
void YUV420ToBGR565(int w, int h, unsigned char* s, unsigned char* d) {
    cs::FromYuv420<Format::kBGR565>(w, h, s, d);
}
void YUV420ToRGB555(int w, int h, unsigned char* s, unsigned char* d) {
    cs::FromYuv420<Format::kRGB555>(w, h, s, d);
}
void YUV420ToBGR555(int w, int h, unsigned char* s, unsigned char* d) {
    cs::FromYuv420<Format::kBGR555>(w, h, s, d);
}

void RGB888ToYUV422(int w, int h, unsigned char* s, unsigned char* d) {
    cs::ToYuv422<Format::kRGB888>(w, h, s, d);
}
void BGR888ToYUV422(int w, int h, unsigned char* s, unsigned char* d) {
    cs::ToYuv422<Format::kBGR888>(w, h, s, d);
}
void RGB565ToYUV422(int w, int h, unsigned char* s, unsigned char* d) {
    cs::ToYuv422<Format::kRGB565>(w, h, s, d);
}
void BGR565ToYUV422(int w, int h, unsigned char* s, unsigned char* d) {
    cs::ToYuv422<Format::kBGR565>(w, h, s, d);
}
void RGB555ToYUV422(int w, int h, unsigned char* s, unsigned char* d) {
    cs::ToYuv422<Format::kRGB555>(w, h, s, d);
}
void BGR555ToYUV422(int w, int h, unsigned char* s, unsigned char* d) {
    cs::ToYuv422<Format::kBGR555>(w, h, s, d);
}

void YUV422ToRGB888(int w, int h, unsigned char* s, unsigned char* d) {
    cs::FromYuv422<Format::kRGB888>(w, h, s, d);
}
void YUV422ToBGR888(int w, int h, unsigned char* s, unsigned char* d) {
    cs::FromYuv422<Format::kBGR888>(w, h, s, d);
}
void YUV422ToRGB565(int w, int h, unsigned char* s, unsigned char* d) {
    cs::FromYuv422<Format::kRGB565>(w, h, s, d);
}
void YUV422ToBGR565(int w, int h, unsigned char* s, unsigned char* d) {
    cs::FromYuv422<Format::kBGR565>(w, h, s, d);
}
void YUV422ToRGB555(int w, int h, unsigned char* s, unsigned char* d) {
    cs::FromYuv422<Format::kRGB555>(w, h, s, d);
}
void YUV422ToBGR555(int w, int h, unsigned char* s, unsigned char* d) {
    cs::FromYuv422<Format::kBGR555>(w, h, s, d);
}

void RGB888ToYUV444(int w, int h, unsigned char* s, unsigned char* d) {
    cs::ToYuv444<Format::kRGB888>(w, h, s, d);
}
void BGR888ToYUV444(int w, int h, unsigned char* s, unsigned char* d) {
    cs::ToYuv444<Format::kBGR888>(w, h, s, d);
}
void RGB565ToYUV444(int w, int h, unsigned char* s, unsigned char* d) {
    cs::ToYuv444<Format::kRGB565>(w, h, s, d);
}
void BGR565ToYUV444(int w, int h, unsigned char* s, unsigned char* d) {
    cs::ToYuv444<Format::kBGR565>(w, h, s, d);
}
void RGB555ToYUV444(int w, int h, unsigned char* s, unsigned char* d) {
    cs::ToYuv444<Format::kRGB555>(w, h, s, d);
}
void BGR555ToYUV444(int w, int h, unsigned char* s, unsigned char* d) {
    cs::ToYuv444<Format::kBGR555>(w, h, s, d);
}

void YUV444ToRGB888(int w, int h, unsigned char* s, unsigned char* d) {
    cs::FromYuv444<Format::kRGB888>(w, h, s, d);
}
void YUV444ToBGR888(int w, int h, unsigned char* s, unsigned char* d) {
    cs::FromYuv444<Format::kBGR888>(w, h, s, d);
}
void YUV444ToRGB565(int w, int h, unsigned char* s, unsigned char* d) {
    cs::FromYuv444<Format::kRGB565>(w, h, s, d);
}
void YUV444ToBGR565(int w, int h, unsigned char* s, unsigned char* d) {
    cs::FromYuv444<Format::kBGR565>(w, h, s, d);
}
void YUV444ToRGB555(int w, int h, unsigned char* s, unsigned char* d) {
    cs::FromYuv444<Format::kRGB555>(w, h, s, d);
}
void YUV444ToBGR555(int w, int h, unsigned char* s, unsigned char* d) {
    cs::FromYuv444<Format::kBGR555>(w, h, s, d);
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

void RGB565ToRGB555(int width, int height, unsigned char* src, unsigned char* dst) {
    cs::Repack<2, 2>(width, height, src, dst, [](const uint8_t* s, uint8_t* d) {
        const unsigned w = cs::Load16(s);
        cs::Store16(d, static_cast<uint16_t>((w & 0x1F) | ((w >> 6) & 0x1F) << 5 |
                                             ((w >> 11) & 0x1F) << 10));
    });
}

void RGB555ToBGR565(int width, int height, unsigned char* src, unsigned char* dst) {
    cs::Repack<2, 2>(width, height, src, dst, [](const uint8_t* s, uint8_t* d) {
        const unsigned w = cs::Load16(s);
        cs::Store16(d, static_cast<uint16_t>((w & 0x1F) | ((w >> 5) & 0x1F) << 6 |
                                             ((w >> 10) & 0x1F) << 11));
    });
}

void RGB888ToRGB565(int w, int h, unsigned char* s, unsigned char* d) {
    cs::From24<6, false>(w, h, s, d);
}
void RGB888ToBGR565(int w, int h, unsigned char* s, unsigned char* d) {
    cs::From24<6, true>(w, h, s, d);
}
void RGB888ToRGB555(int w, int h, unsigned char* s, unsigned char* d) {
    cs::From24<5, false>(w, h, s, d);
}
void RGB888ToBGR555(int w, int h, unsigned char* s, unsigned char* d) {
    cs::From24<5, true>(w, h, s, d);
}
void RGB565ToRGB888(int w, int h, unsigned char* s, unsigned char* d) {
    cs::To24<6, false>(w, h, s, d);
}
void RGB565ToBGR888(int w, int h, unsigned char* s, unsigned char* d) {
    cs::To24<6, true>(w, h, s, d);
}
void RGB555ToRGB888(int w, int h, unsigned char* s, unsigned char* d) {
    cs::To24<5, false>(w, h, s, d);
}
void RGB555ToBGR888(int w, int h, unsigned char* s, unsigned char* d) {
    cs::To24<5, true>(w, h, s, d);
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
