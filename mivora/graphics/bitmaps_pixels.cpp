// Raw pixel buffers: keyed row copies between the 16-bit and the 32-bit (6 bits a channel)
// layouts, quarter-turn rotations of pixels and of rectangles, and rectangle arithmetic.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "mivora/graphics/pixel_paths.h"
#include "mivora/mivora.h"

namespace mivora {
namespace {

std::atomic<int> g_pixelPath{-1};

bool HasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

} // namespace

PixelPath BestPixelPath() {
#if defined(__x86_64__) || defined(__i386__)
    return HasAvx2() ? PixelPath::Avx2 : PixelPath::Sse2;
#else
    return PixelPath::Plain;
#endif
}

PixelPath CurrentPixelPath() {
    int path = g_pixelPath.load(std::memory_order_relaxed);
    if (path < 0) {
        path = int(BestPixelPath());
        g_pixelPath.store(path, std::memory_order_relaxed);
    }
    return PixelPath(path);
}

void UsePixelPath(PixelPath path) {
    if (int(path) > int(BestPixelPath())) path = BestPixelPath();
    g_pixelPath.store(int(path), std::memory_order_relaxed);
}

} // namespace mivora

namespace {

using mivora::PixelPath;

// The vector helpers below are always inlined into their callers (the AVX2 kernels among
// them), so the calling convention of 32-byte vectors does not matter (the warning comes at
// the end of the file, hence no pop).
#pragma GCC diagnostic ignored "-Wpsabi"

// The conversions, on 32-bit lanes: a pixel value or a vector of them. The widenings also
// give the low and high 16 bits of the 666 pixel on 16-bit lanes (Halves), the narrowings the
// same value as Apply in fewer steps (Narrowed), for the vector paths.
struct Rgb565To666 {
    template <class T> [[gnu::always_inline]] static T Apply(T v) { return ((v & 0x07FFu) | ((v & 0xF800u) << 1)) << 1; }
    template <class V> [[gnu::always_inline]] static void Halves(V v, V& low, V& high) {
        const V s = v + (v & 0xF800);
        low = s + s;
        high = v >> 14;
    }
};
struct Rgb555To666 {
    template <class T> [[gnu::always_inline]] static T Apply(T v) {
        return (v & 0x001Fu) << 1 | ((v >> 5) & 0x1Fu) << 7 | ((v >> 10) & 0x1Fu) << 13;
    }
    // Green and red move up a bit, red one more, then all a last one; what leaves the 16-bit
    // lane (red's top bits, and the unused top bit's carry) is the high half's, taken apart.
    template <class V> [[gnu::always_inline]] static void Halves(V v, V& low, V& high) {
        const V t = v + (v & 0x7FE0);
        const V s = t + (t & 0xF800);
        low = s + s;
        high = v >> 13 & 3;
    }
};
struct Rgb666To565 {
    template <class T> [[gnu::always_inline]] static T Apply(T v) {
        return ((v >> 1) & 0x1Fu) | ((v >> 6) & 0x3Fu) << 5 | ((v >> 13) & 0x1Fu) << 11;
    }
    // Blue and green move together.
    template <class T> [[gnu::always_inline]] static T Narrowed(T v) {
        return ((v >> 1) & 0x07FFu) | ((v >> 2) & 0xF800u);
    }
};
struct Rgb666To555 {
    template <class T> [[gnu::always_inline]] static T Apply(T v) {
        return ((v >> 1) & 0x1Fu) | ((v >> 7) & 0x1Fu) << 5 | ((v >> 13) & 0x1Fu) << 10;
    }
    template <class T> [[gnu::always_inline]] static T Narrowed(T v) {
        return ((v >> 1) & 0x001Fu) | ((v >> 2) & 0x03E0u) | ((v >> 3) & 0x7C00u);
    }
};
struct Same {
    template <class T> [[gnu::always_inline]] static T Apply(T v) { return v; }
};

// One block of the plain keyed copy; the fixed length lets the compiler turn it into vector
// code where it can.
constexpr size_t kBlock = 16;

template <class Src, class Dst, class Convert, bool kReplace>
inline void KeyedBlock(Dst* __restrict dst, const Src* __restrict src, size_t n, Src key,
                       Dst replacement) {
    for (size_t i = 0; i < n; ++i) {
        const Src v = src[i];
        dst[i] = v != key ? Dst(Convert::Apply(DWORD(v))) : kReplace ? replacement : dst[i];
    }
}

// The plain keyed copy of [from, n): blocks of kBlock pixels and a shorter tail.
template <class Src, class Dst, class Convert>
void KeyedPlain(Dst* dst, const Src* src, size_t from, size_t n, DWORD key, Dst replacement,
                bool keyed, bool replace) {
    dst += from;
    src += from;
    n -= from;
    const size_t whole = n / kBlock * kBlock;
    if (!keyed) {
        for (size_t i = 0; i < whole; i += kBlock)
            for (size_t j = 0; j < kBlock; ++j)
                dst[i + j] = Dst(Convert::Apply(DWORD(src[i + j])));
        for (size_t i = whole; i < n; ++i)
            dst[i] = Dst(Convert::Apply(DWORD(src[i])));
    } else if (replace) {
        for (size_t i = 0; i < whole; i += kBlock)
            KeyedBlock<Src, Dst, Convert, true>(dst + i, src + i, kBlock, Src(key), replacement);
        KeyedBlock<Src, Dst, Convert, true>(dst + whole, src + whole, n - whole, Src(key),
                                            replacement);
    } else {
        for (size_t i = 0; i < whole; i += kBlock)
            KeyedBlock<Src, Dst, Convert, false>(dst + i, src + i, kBlock, Src(key), replacement);
        KeyedBlock<Src, Dst, Convert, false>(dst + whole, src + whole, n - whole, Src(key),
                                             replacement);
    }
}

// Vectors of N pixels of type T.
template <class T, size_t N> struct Lanes {
    typedef T V __attribute__((vector_size(N * sizeof(T))));
};

enum class KeyMode { None, Replace, Keep };

// out with the key's pixels (isKey) replaced: by the replacement, or by what the destination
// at dst holds there.
template <KeyMode mode, class V, class Pixel>
[[gnu::always_inline]] inline V KeyBlended(V out, V isKey, V replacement, const Pixel* dst) {
    V other = replacement;
    if constexpr (mode == KeyMode::Keep) std::memcpy(&other, dst, sizeof other);
    return (out & ~isKey) | (other & isKey);
}

// The keyed copy without conversion, N pixels a step; returns how many pixels it did (a
// multiple of N), the rest is the plain loop's.
template <size_t N, class Pixel, KeyMode mode>
[[gnu::always_inline]] inline size_t KeyedLanes(Pixel* dst, const Pixel* src, size_t n, DWORD key,
                                                Pixel replacement) {
    using V = typename Lanes<Pixel, N>::V;
    const V k = V{} + Pixel(key);
    const V r = V{} + replacement;
    size_t i = 0;
    for (; i + N <= n; i += N) {
        V out;
        std::memcpy(&out, src + i, sizeof out);
        if constexpr (mode != KeyMode::None)
            out = KeyBlended<mode>(out, (V)(out == k), r, dst + i);
        std::memcpy(dst + i, &out, sizeof out);
    }
    return i;
}

// Pixels of a vector, and of each of its 16-byte lanes.
template <class V> constexpr size_t kCount = sizeof(V) / sizeof(V{}[0]);
template <class V> constexpr size_t kPerLane = 16 / sizeof(V{}[0]);

// Where pixel p of the interleave of a and b comes from: the low or the high halves of each
// 16-byte lane, pixel by pixel, as the processor's unpack instructions do.
template <class V, bool kHigh> constexpr int InterleavedIndex(size_t p) {
    constexpr size_t lane = kPerLane<V>;
    const size_t q = p % lane;
    return int(p / lane * lane + (kHigh ? lane / 2 : 0) + q / 2 + (q % 2 ? kCount<V> : 0));
}

template <bool kHigh, class V, size_t... I>
[[gnu::always_inline]] inline V InterleaveLanes(V a, V b, std::index_sequence<I...>) {
    return __builtin_shufflevector(a, b, InterleavedIndex<V, kHigh>(I)...);
}

// Two 16-byte vectors as the two lanes of one.
template <class V, size_t... I>
[[gnu::always_inline]] inline auto Stacked(V low, V high, std::index_sequence<I...>) {
    return __builtin_shufflevector(low, high, I...);
}

// Interleaving 16-bit halves into 32-bit lanes, low half first, in two steps: Spread orders
// the halves so that the interleave can work within each 16-byte lane.
[[gnu::always_inline]] inline Lanes<WORD, 8>::V Spread(Lanes<WORD, 8>::V v) { return v; }
[[gnu::always_inline]] inline Lanes<WORD, 16>::V Spread(Lanes<WORD, 16>::V v) {
    return __builtin_shufflevector(v, v, 0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12, 13, 14, 15);
}

template <class Narrow, class Wide>
[[gnu::always_inline]] inline void Interleave(Narrow low, Narrow high, Wide (&out)[2]) {
    constexpr auto all = std::make_index_sequence<kCount<Narrow>>();
    out[0] = Wide(InterleaveLanes<false>(low, high, all));
    out[1] = Wide(InterleaveLanes<true>(low, high, all));
}

// The widenings to 666 on 16-bit lanes, N pixels a step: the halves of each 666 pixel, and
// the key's mask, are made on 16-bit lanes and then interleaved into 32-bit lanes.
template <size_t N, class Convert, KeyMode mode>
[[gnu::always_inline]] inline size_t Widen16(DWORD* dst, const WORD* src, size_t n, DWORD key,
                                             DWORD replacement) {
    using Narrow = typename Lanes<WORD, N>::V;
    using Wide = typename Lanes<DWORD, N / 2>::V;
    const Narrow k = Narrow{} + WORD(key);
    const Wide r = Wide{} + replacement;
    size_t i = 0;
    for (; i + N <= n; i += N) {
        Narrow v;
        std::memcpy(&v, src + i, sizeof v);
        v = Spread(v);
        Narrow halves[2];
        Convert::Halves(v, halves[0], halves[1]);
        const Narrow isKey = (Narrow)(v == k);
        Wide out[2];
        Interleave(halves[0], halves[1], out);
        if constexpr (mode != KeyMode::None) {
            Wide masks[2];
            Interleave(isKey, isKey, masks);
#pragma GCC unroll 2
            for (size_t j = 0; j < 2; ++j)
                out[j] = KeyBlended<mode>(out[j], masks[j], r, dst + i + j * N / 2);
        }
        std::memcpy(dst + i, &out[0], sizeof out[0]);
        std::memcpy(dst + i + N / 2, &out[1], sizeof out[1]);
    }
    return i;
}

// Packs the 32-bit lanes of a and b, each below 0x10000, into the 16-bit lanes of one
// vector, a's first; and masks of all ones or zeros the same way. Vectors go in and out by
// reference, which the AVX2 forms need: a 256-bit value may not cross from a caller built
// without AVX2.
[[gnu::always_inline]] inline void Packed(const Lanes<DWORD, 4>::V& a, const Lanes<DWORD, 4>::V& b,
                                          Lanes<WORD, 8>::V& out) {
#if defined(__SSE2__)
    // The only pack of SSE2 saturates signed: the values pass it moved into the signed range.
    const __m128i bias = _mm_set1_epi32(0x8000);
    const __m128i packed =
        _mm_packs_epi32(_mm_sub_epi32(__m128i(a), bias), _mm_sub_epi32(__m128i(b), bias));
    out = Lanes<WORD, 8>::V(_mm_xor_si128(packed, _mm_set1_epi16(-0x8000)));
#else
    out = __builtin_convertvector(Stacked(a, b, std::make_index_sequence<8>()), Lanes<WORD, 8>::V);
#endif
}
[[gnu::always_inline]] inline void PackedMasks(const Lanes<DWORD, 4>::V& a,
                                               const Lanes<DWORD, 4>::V& b,
                                               Lanes<WORD, 8>::V& out) {
#if defined(__SSE2__)
    out = Lanes<WORD, 8>::V(_mm_packs_epi32(__m128i(a), __m128i(b)));
#else
    Packed(a, b, out);
#endif
}

#if defined(__x86_64__) || defined(__i386__)
// (Not inlined on their own: the AVX2 callers flatten them in.)
__attribute__((target("avx2"))) inline void Packed(const Lanes<DWORD, 8>::V& a,
                                                   const Lanes<DWORD, 8>::V& b,
                                                   Lanes<WORD, 16>::V& out) {
    const __m256i packed = _mm256_packus_epi32(__m256i(a), __m256i(b));
    out = Lanes<WORD, 16>::V(_mm256_permute4x64_epi64(packed, 0xD8));
}
__attribute__((target("avx2"))) inline void PackedMasks(const Lanes<DWORD, 8>::V& a,
                                                        const Lanes<DWORD, 8>::V& b,
                                                        Lanes<WORD, 16>::V& out) {
    const __m256i packed = _mm256_packs_epi32(__m256i(a), __m256i(b));
    out = Lanes<WORD, 16>::V(_mm256_permute4x64_epi64(packed, 0xD8));
}
#endif

// The narrowings from 666 to 16 bits, N pixels a step: the conversion and the key test on
// 32-bit lanes, both packed into 16-bit lanes, then the blend with the replacement or with
// the destination's pixels.
template <size_t N, class Convert, KeyMode mode>
[[gnu::always_inline]] inline size_t Narrow666(WORD* dst, const DWORD* src, size_t n, DWORD key,
                                               WORD replacement) {
    using Wide = typename Lanes<DWORD, N / 2>::V;
    using Narrow = typename Lanes<WORD, N>::V;
    const Wide k = Wide{} + key;
    const Narrow r = Narrow{} + replacement;
    size_t i = 0;
    for (; i + N <= n; i += N) {
        Wide a, b;
        std::memcpy(&a, src + i, sizeof a);
        std::memcpy(&b, src + i + N / 2, sizeof b);
        Narrow out;
        Packed(Convert::Narrowed(a), Convert::Narrowed(b), out);
        if constexpr (mode != KeyMode::None) {
            Narrow isKey;
            PackedMasks((Wide)(a == k), (Wide)(b == k), isKey);
            out = KeyBlended<mode>(out, isKey, r, dst + i);
        }
        std::memcpy(dst + i, &out, sizeof out);
    }
    return i;
}

// The keyed copy on vectors of `bytes` bytes: a widening or a narrowing by its own loop, a
// copy without conversion in lanes of its pixels.
template <size_t bytes, class Src, class Dst, class Convert, KeyMode mode>
[[gnu::always_inline]] inline size_t KeyedSteps(Dst* dst, const Src* src, size_t n, DWORD key,
                                                Dst replacement) {
    if constexpr (std::is_same_v<Convert, Same>)
        return KeyedLanes<bytes / sizeof(Src), Src, mode>(dst, src, n, key, replacement);
    else if constexpr (sizeof(Src) < sizeof(Dst))
        return Widen16<bytes / 2, Convert, mode>(dst, src, n, key, replacement);
    else
        return Narrow666<bytes / 2, Convert, mode>(dst, src, n, key, replacement);
}

template <class Src, class Dst, class Convert, KeyMode mode>
size_t KeyedSse2(Dst* dst, const Src* src, size_t n, DWORD key, Dst replacement) {
    return KeyedSteps<16, Src, Dst, Convert, mode>(dst, src, n, key, replacement);
}

#if defined(__x86_64__) || defined(__i386__)
template <class Src, class Dst, class Convert, KeyMode mode>
[[gnu::flatten]] __attribute__((target("avx2"))) size_t
KeyedAvx2(Dst* dst, const Src* src, size_t n, DWORD key, Dst replacement) {
    return KeyedSteps<32, Src, Dst, Convert, mode>(dst, src, n, key, replacement);
}
#endif

template <class Src, class Dst, class Convert, KeyMode mode>
size_t KeyedVector(PixelPath path, Dst* dst, const Src* src, size_t n, DWORD key, Dst r) {
#if defined(__x86_64__) || defined(__i386__)
    if (path == PixelPath::Avx2) return KeyedAvx2<Src, Dst, Convert, mode>(dst, src, n, key, r);
#endif
    return KeyedSse2<Src, Dst, Convert, mode>(dst, src, n, key, r);
}

// The shared rule of the keyed copies: the vector path where there is one, the plain loop for
// the rest.
template <class Src, class Dst, class Convert>
void KeyedCopy(void* destination, const void* source, int count, DWORD key, DWORD replacement,
               BOOL replace) {
    if (!destination || !source || count <= 0) return;
    Dst* dst = static_cast<Dst*>(destination);
    const Src* src = static_cast<const Src*>(source);
    const size_t n = size_t(count);
    const Dst r = Dst(replacement);
    // No source pixel can equal a key beyond the source's range: a plain conversion.
    const bool keyed = key <= DWORD(Src(~Src(0)));
    const PixelPath path = mivora::CurrentPixelPath();
    size_t done = 0;
    if (path != PixelPath::Plain) {
        if (!keyed)
            done = KeyedVector<Src, Dst, Convert, KeyMode::None>(path, dst, src, n, key, r);
        else if (replace)
            done = KeyedVector<Src, Dst, Convert, KeyMode::Replace>(path, dst, src, n, key, r);
        else
            done = KeyedVector<Src, Dst, Convert, KeyMode::Keep>(path, dst, src, n, key, r);
    }
    KeyedPlain<Src, Dst, Convert>(dst, src, done, n, key, r, keyed, replace != FALSE);
}

enum class Turn { k90, k180, k270 };

// Index in the turned image of source pixel (x, y) of a w x h image (y grows downwards).
template <Turn turn> size_t TurnedIndex(size_t x, size_t y, size_t w, size_t h) {
    if constexpr (turn == Turn::k90) return x * h + (h - 1 - y);
    if constexpr (turn == Turn::k180) return (h - 1 - y) * w + (w - 1 - x);
    return (w - 1 - x) * h + y;
}

// A pixel of three bytes, moved whole.
struct Rgb24 {
    BYTE bytes[3];
};

// Square tiles keep both the reads and the scattered writes of a quarter turn in the cache.
constexpr size_t kTile = 32;

// The plain turn, pixel by pixel and tile by tile, of the source pixels [xFrom, xTo) x
// [yFrom, yTo).
template <Turn turn, class Pixel>
void TurnPixels(const Pixel* src, Pixel* dst, size_t w, size_t h, size_t xFrom, size_t xTo,
                size_t yFrom, size_t yTo) {
    for (size_t ty = yFrom; ty < yTo; ty += kTile) {
        const size_t yEnd = std::min(yTo, ty + kTile);
        for (size_t tx = xFrom; tx < xTo; tx += kTile) {
            const size_t xEnd = std::min(xTo, tx + kTile);
            for (size_t y = ty; y < yEnd; ++y)
                for (size_t x = tx; x < xEnd; ++x)
                    dst[TurnedIndex<turn>(x, y, w, h)] = src[y * w + x];
        }
    }
}

// The plain half turn of n pixels: the last pixel first.
template <class Pixel> void HalfTurnPixels(const Pixel* src, Pixel* dst, size_t from, size_t n) {
    for (size_t i = from; i < n; ++i)
        dst[n - 1 - i] = src[i];
}

// Vector lanes of a pixel: the pixel itself, or 32 bits for a pixel of three bytes.
template <class Pixel>
using LaneOf = std::conditional_t<std::is_same_v<Pixel, Rgb24>, DWORD, Pixel>;
// A vector of `bytes` bytes of such lanes.
template <class Pixel, size_t bytes>
using VectorOf = typename Lanes<LaneOf<Pixel>, bytes / sizeof(LaneOf<Pixel>)>::V;

// Transposes the square block in each 16-byte lane of rows held one row a vector: afterwards
// lane l of rows[i] holds column i of the block in lane l. Each round interleaves rows i and
// i + C/2 into rows 2i and 2i + 1.
template <class V, size_t C = kPerLane<V>>
[[gnu::always_inline]] inline void Transpose(V (&rows)[C]) {
    constexpr auto all = std::make_index_sequence<kCount<V>>();
#pragma GCC unroll 4
    for (size_t round = 1; round < C; round *= 2) {
        V t[C];
#pragma GCC unroll 16
        for (size_t i = 0; i < C / 2; ++i) {
            t[2 * i] = InterleaveLanes<false>(rows[i], rows[i + C / 2], all);
            t[2 * i + 1] = InterleaveLanes<true>(rows[i], rows[i + C / 2], all);
        }
#pragma GCC unroll 16
        for (size_t i = 0; i < C; ++i)
            rows[i] = t[i];
    }
}

[[gnu::always_inline]] inline Lanes<WORD, 8>::V Reversed(Lanes<WORD, 8>::V v) {
#if defined(__SSE2__)
    // Three word shuffles; the compiler's own lowering of the generic shuffle is longer.
    __m128i x = __m128i(v);
    x = _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, 0x1B), 0x1B);
    return Lanes<WORD, 8>::V(_mm_shuffle_epi32(x, 0x4E));
#else
    return __builtin_shufflevector(v, v, 7, 6, 5, 4, 3, 2, 1, 0);
#endif
}
[[gnu::always_inline]] inline Lanes<BYTE, 16>::V Reversed(Lanes<BYTE, 16>::V v) {
    // The words reversed, then the bytes of each word swapped.
    const Lanes<WORD, 8>::V words = Reversed(Lanes<WORD, 8>::V(v));
    return Lanes<BYTE, 16>::V((words << 8) | (words >> 8));
}
// Any other vector: the compiler's lowering of the generic shuffle.
template <class V, size_t... I>
[[gnu::always_inline]] inline V Reversed(V v, std::index_sequence<I...>) {
    return __builtin_shufflevector(v, v, (kCount<V> - 1 - I)...);
}
template <class V> [[gnu::always_inline]] inline V Reversed(V v) {
    return Reversed(v, std::make_index_sequence<kCount<V>>());
}

#if defined(__x86_64__) || defined(__i386__)
// 16 bytes at `low` and 16 at `high` as the two lanes of a vector. (Not inlined on its own:
// the AVX2 callers flatten it in; the vector comes out by reference, as for Packed.)
__attribute__((target("avx2"))) inline void LoadLanes(const void* low, const void* high,
                                                      __m256i& out) {
    out = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(static_cast<const __m128i*>(low))),
        _mm_loadu_si128(static_cast<const __m128i*>(high)), 1);
}
#endif

// How the turns move pixels through vectors whose lanes are the pixels: a block row is the
// C pixels at `upper` in the first lane and, in a vector of two lanes, the C pixels `lower`
// pixels further on in the second; a block column is stored as it is; a reversed copy
// reverses a vector.
template <class Pixel, class Vector> struct PixelMoves {
    // Pixels the loads read past the last one they use.
    static constexpr size_t kOverread = 0;

    [[gnu::always_inline]] static void LoadRow(const Pixel* upper, ptrdiff_t lower, Vector& row) {
        constexpr size_t R = kCount<Vector>, C = kPerLane<Vector>;
        if constexpr (R == C) {
            std::memcpy(&row, upper, sizeof row);
        } else {
            __m256i lanes;
            LoadLanes(upper, upper + lower, lanes);
            row = Vector(lanes);
        }
    }
    [[gnu::always_inline]] static void StoreColumn(Pixel* to, const Vector& column) {
        std::memcpy(to, &column, sizeof column);
    }
    [[gnu::always_inline]] static void CopyReversed(const Pixel* from, Pixel* to) {
        Vector v;
        std::memcpy(&v, from, sizeof v);
        v = Reversed(v);
        std::memcpy(to, &v, sizeof v);
    }
};

#if defined(__x86_64__) || defined(__i386__)
// Pixels of three bytes with AVX2: four of them at the start of each 16-byte lane, spread to
// one a 32-bit lane for the transpose and packed back afterwards. A load reads 16 bytes for
// the 12 it uses. (Not inlined on their own: the AVX2 callers flatten them in.)
template <> struct PixelMoves<Rgb24, Lanes<DWORD, 8>::V> {
    using Vector = Lanes<DWORD, 8>::V;
    static constexpr size_t kOverread = 2;

    // The low 12 bytes of each lane packed into the first 24 bytes.
    __attribute__((target("avx2"))) static void Store24(Rgb24* to, __m256i lanes) {
        const __m256i packed =
            _mm256_permutevar8x32_epi32(lanes, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm256_castsi256_si128(packed));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(to) + 1, _mm256_extracti128_si256(packed, 1));
    }
    __attribute__((target("avx2"))) static void LoadRow(const Rgb24* upper, ptrdiff_t lower,
                                                        Vector& row) {
        const __m256i spread =
            _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1, 2, -1, 3,
                             4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
        __m256i lanes;
        LoadLanes(upper, upper + lower, lanes);
        row = Vector(_mm256_shuffle_epi8(lanes, spread));
    }
    __attribute__((target("avx2"))) static void StoreColumn(Rgb24* to, const Vector& column) {
        const __m256i pack =
            _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5,
                             6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
        Store24(to, _mm256_shuffle_epi8(__m256i(column), pack));
    }
    // Eight pixels: the second four loaded into the first lane, each lane's four reversed.
    __attribute__((target("avx2"))) static void CopyReversed(const Rgb24* from, Rgb24* to) {
        const __m256i reverse =
            _mm256_setr_epi8(9, 10, 11, 6, 7, 8, 3, 4, 5, 0, 1, 2, -1, -1, -1, -1, 9, 10, 11, 6, 7,
                             8, 3, 4, 5, 0, 1, 2, -1, -1, -1, -1);
        __m256i lanes;
        LoadLanes(from + 4, from, lanes);
        Store24(to, _mm256_shuffle_epi8(lanes, reverse));
    }
};
#endif

// A half turn: the image read as one row and copied reversed, a vector at a time, from its
// start to the destination's end.
template <class Pixel, class Vector>
[[gnu::always_inline]] inline void HalfTurn(const Pixel* src, Pixel* dst, size_t n) {
    using Moves = PixelMoves<Pixel, Vector>;
    constexpr size_t B = kCount<Vector>;
    size_t i = 0;
    for (; i + B + Moves::kOverread <= n; i += B)
        Moves::CopyReversed(src + i, dst + n - i - B);
    HalfTurnPixels(src, dst, i, n);
}

// Blocks side by side that a quarter turn takes at each step down the image, so that the
// source lines they read are used up before it goes on: 64 bytes of each row, and 128 for
// one-byte samples, whose blocks are twice as tall (the faster on this machine).
template <class Pixel> constexpr size_t kGroup = sizeof(LaneOf<Pixel>) == 1 ? 8 : 4;

// A quarter turn as transposes of blocks, a group of blocks side by side at a time from the
// top of the image down; the edges that do not fill a block are turned pixel by pixel. A
// block is C pixels wide (one 16-byte lane) and as many rows high as a vector holds pixels:
// each lane of the vector transposes its own C x C square, the lanes stacked downwards, so
// that a column of the block comes out as one vector of its destination row, and the blocks
// down a group fill their destination rows one after the other.
template <Turn turn, class Pixel, class Vector>
[[gnu::always_inline]] inline void TurnBlocks(const Pixel* src, Pixel* dst, size_t w, size_t h) {
    using Moves = PixelMoves<Pixel, Vector>;
    constexpr size_t C = kPerLane<Vector>, R = kCount<Vector>;
    const size_t bw = w / C * C;
    // Loads that read past their pixels leave out the last row unless pixels follow there.
    const size_t bh = (w - bw >= Moves::kOverread ? h : h - 1) / R * R;
    // A clockwise turn reads each block bottom-up, so that its columns come out in the order
    // of their destination rows; the second lane holds the rows C further on.
    const ptrdiff_t step = turn == Turn::k90 ? -ptrdiff_t(w) : ptrdiff_t(w);
    const ptrdiff_t lane = ptrdiff_t(C) * step;
    // Destination rows of consecutive source columns.
    const ptrdiff_t column = turn == Turn::k90 ? ptrdiff_t(h) : -ptrdiff_t(h);
    for (size_t left = 0; left < bw; left += kGroup<Pixel> * C) {
        const size_t right = std::min(bw, left + kGroup<Pixel> * C);
        for (size_t y = 0; y < bh; y += R) {
            for (size_t x = left; x < right; x += C) {
                Vector rows[C];
                const Pixel* row = src + (turn == Turn::k90 ? y + R - 1 : y) * w + x;
#pragma GCC unroll 16
                for (size_t j = 0; j < C; ++j, row += step)
                    Moves::LoadRow(row, lane, rows[j]);
                Transpose(rows);
                Pixel* out =
                    turn == Turn::k90 ? dst + x * h + (h - R - y) : dst + (w - 1 - x) * h + y;
#pragma GCC unroll 16
                for (size_t i = 0; i < C; ++i, out += column)
                    Moves::StoreColumn(out, rows[i]);
            }
        }
    }
    TurnPixels<turn>(src, dst, w, h, bw, w, 0, h);
    TurnPixels<turn>(src, dst, w, h, 0, bw, bh, h);
}

#if defined(__x86_64__) || defined(__i386__)
template <class Pixel>
[[gnu::flatten]] __attribute__((target("avx2"))) void HalfTurnAvx2(const Pixel* src, Pixel* dst,
                                                                   size_t n) {
    HalfTurn<Pixel, VectorOf<Pixel, 32>>(src, dst, n);
}

template <Turn turn, class Pixel>
[[gnu::flatten]] __attribute__((target("avx2"))) void TurnBlocksAvx2(const Pixel* src, Pixel* dst,
                                                                     size_t w, size_t h) {
    TurnBlocks<turn, Pixel, VectorOf<Pixel, 32>>(src, dst, w, h);
}
#endif

// A turn of pixels of 1, 2, 3 or 4 bytes on a vector path. Pixels of three bytes have no
// SSE2 vectors: they move whole, each in one step.
template <Turn turn, class Pixel>
void TurnVector(PixelPath path, const Pixel* src, Pixel* dst, size_t w, size_t h) {
#if defined(__x86_64__) || defined(__i386__)
    if (path == PixelPath::Avx2) {
        if constexpr (turn == Turn::k180)
            HalfTurnAvx2(src, dst, w * h);
        else
            TurnBlocksAvx2<turn>(src, dst, w, h);
        return;
    }
#endif
    (void)path;
    if constexpr (std::is_same_v<Pixel, Rgb24>) {
        if constexpr (turn == Turn::k180)
            HalfTurnPixels(src, dst, 0, w * h);
        else
            TurnPixels<turn>(src, dst, w, h, 0, w, 0, h);
    } else if constexpr (turn == Turn::k180) {
        HalfTurn<Pixel, VectorOf<Pixel, 16>>(src, dst, w * h);
    } else {
        TurnBlocks<turn, Pixel, VectorOf<Pixel, 16>>(src, dst, w, h);
    }
}

// The plain turn of pixels of any size, byte by byte.
template <Turn turn>
void RotateBytes(const void* source, void* destination, size_t w, size_t h, size_t size) {
    const BYTE* src = static_cast<const BYTE*>(source);
    BYTE* dst = static_cast<BYTE*>(destination);
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) {
            const BYTE* from = src + (y * w + x) * size;
            BYTE* to = dst + TurnedIndex<turn>(x, y, w, h) * size;
            for (size_t b = 0; b < size; ++b)
                to[b] = from[b];
        }
}

template <Turn turn, class Pixel>
void TurnOnPath(PixelPath path, const void* source, void* destination, size_t w, size_t h) {
    const Pixel* src = static_cast<const Pixel*>(source);
    Pixel* dst = static_cast<Pixel*>(destination);
    if (path == PixelPath::Plain)
        TurnPixels<turn>(src, dst, w, h, 0, w, 0, h);
    else
        TurnVector<turn>(path, src, dst, w, h);
}

template <Turn turn>
void Rotate(const void* source, void* destination, int width, int height, int bytesPerPixel) {
    if (!source || !destination || width <= 0 || height <= 0 || bytesPerPixel <= 0) return;
    const size_t w = size_t(width), h = size_t(height);
    const PixelPath path = mivora::CurrentPixelPath();
    if (bytesPerPixel == 1)
        TurnOnPath<turn, BYTE>(path, source, destination, w, h);
    else if (bytesPerPixel == 2)
        TurnOnPath<turn, WORD>(path, source, destination, w, h);
    else if (bytesPerPixel == 4)
        TurnOnPath<turn, DWORD>(path, source, destination, w, h);
    else if (bytesPerPixel == 3 && path != PixelPath::Plain)
        TurnVector<turn>(path, static_cast<const Rgb24*>(source), static_cast<Rgb24*>(destination),
                         w, h);
    else
        RotateBytes<turn>(source, destination, w, h, size_t(bytesPerPixel));
}

} // namespace

extern "C" {

void CopyBufferRGB16(void* destination, const void* source, int count, DWORD key, DWORD replacement,
                     BOOL replace) {
    KeyedCopy<WORD, WORD, Same>(destination, source, count, key, replacement, replace);
}

void CopyBufferRGB32(void* destination, const void* source, int count, DWORD key, DWORD replacement,
                     BOOL replace) {
    KeyedCopy<DWORD, DWORD, Same>(destination, source, count, key, replacement, replace);
}

void CopyBufferRGB565_666(void* destination, const void* source, int count, DWORD key,
                          DWORD replacement, BOOL replace) {
    KeyedCopy<WORD, DWORD, Rgb565To666>(destination, source, count, key, replacement, replace);
}

void CopyBufferRGB555_666(void* destination, const void* source, int count, DWORD key,
                          DWORD replacement, BOOL replace) {
    KeyedCopy<WORD, DWORD, Rgb555To666>(destination, source, count, key, replacement, replace);
}

void CopyBufferRGB666_565(void* destination, const void* source, int count, DWORD key,
                          DWORD replacement, BOOL replace) {
    KeyedCopy<DWORD, WORD, Rgb666To565>(destination, source, count, key, replacement, replace);
}

void CopyBufferRGB666_555(void* destination, const void* source, int count, DWORD key,
                          DWORD replacement, BOOL replace) {
    KeyedCopy<DWORD, WORD, Rgb666To555>(destination, source, count, key, replacement, replace);
}

void RotateRGBData90(const void* source, void* destination, int width, int height,
                     int bytesPerPixel) {
    Rotate<Turn::k90>(source, destination, width, height, bytesPerPixel);
}

void RotateRGBData180(const void* source, void* destination, int width, int height,
                      int bytesPerPixel) {
    Rotate<Turn::k180>(source, destination, width, height, bytesPerPixel);
}

void RotateRGBData270(const void* source, void* destination, int width, int height,
                      int bytesPerPixel) {
    Rotate<Turn::k270>(source, destination, width, height, bytesPerPixel);
}

void RotateRect90(const RECT* frame, RECT* rect) {
    if (!frame || !rect) return;
    const LONG h = frame->bottom - frame->top;
    *rect = {h - rect->bottom, rect->left, h - rect->top, rect->right};
}

void RotateRect180(const RECT* frame, RECT* rect) {
    if (!frame || !rect) return;
    const LONG w = frame->right - frame->left, h = frame->bottom - frame->top;
    *rect = {w - rect->right, h - rect->bottom, w - rect->left, h - rect->top};
}

void RotateRect270(const RECT* frame, RECT* rect) {
    if (!frame || !rect) return;
    const LONG w = frame->right - frame->left;
    *rect = {rect->top, w - rect->right, rect->bottom, w - rect->left};
}

int GetRelativeRect(const RECT* reference, RECT* rect) {
    if (!reference || !rect) return 0;
    rect->left -= reference->left;
    rect->right -= reference->left;
    rect->top -= reference->top;
    rect->bottom -= reference->top;
    return rect->right - rect->left;
}

const RECT* GetBoundRect(const RECT* bounds, RECT* rect) {
    if (!bounds || !rect) return bounds;
    rect->left = std::max(rect->left, bounds->left);
    rect->top = std::max(rect->top, bounds->top);
    rect->right = std::min(rect->right, bounds->right);
    rect->bottom = std::min(rect->bottom, bounds->bottom);
    return bounds;
}

} // extern "C"
