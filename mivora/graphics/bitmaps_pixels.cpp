// Raw pixel buffers: keyed row copies between the 16-bit and the 32-bit (6 bits a channel)
// layouts, quarter-turn rotations of pixels and of rectangles, and rectangle arithmetic.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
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

// The conversions, on 32-bit lanes: a pixel value or a vector of them.
struct Rgb565To666 {
    template <class T> [[gnu::always_inline]] static T Apply(T v) { return ((v & 0x07FFu) | ((v & 0xF800u) << 1)) << 1; }
};
struct Rgb555To666 {
    template <class T> [[gnu::always_inline]] static T Apply(T v) {
        return (v & 0x001Fu) << 1 | ((v >> 5) & 0x1Fu) << 7 | ((v >> 10) & 0x1Fu) << 13;
    }
};
struct Rgb666To565 {
    template <class T> [[gnu::always_inline]] static T Apply(T v) {
        return ((v >> 1) & 0x1Fu) | ((v >> 6) & 0x3Fu) << 5 | ((v >> 13) & 0x1Fu) << 11;
    }
};
struct Rgb666To555 {
    template <class T> [[gnu::always_inline]] static T Apply(T v) {
        return ((v >> 1) & 0x1Fu) | ((v >> 7) & 0x1Fu) << 5 | ((v >> 13) & 0x1Fu) << 10;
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

// A copy without conversion tests and blends the pixels as they are; a conversion works on
// 32-bit lanes.
template <class Src, class Convert>
using KeyedLane = std::conditional_t<std::is_same_v<Convert, Same>, Src, DWORD>;

// Pixels a step of the keyed copy in vectors of `bytes` bytes: a conversion takes 8.
template <class Src, class Convert, size_t bytes>
constexpr size_t kKeyedStep = std::is_same_v<Convert, Same> ? bytes / sizeof(Src) : 8;

// The keyed copy on N pixels a step, in lanes of KeyedLane; returns how many pixels it did
// (a multiple of N), the rest is the plain loop's.
template <size_t N, class Src, class Dst, class Convert, KeyMode mode>
[[gnu::always_inline]] inline size_t KeyedLanes(Dst* dst, const Src* src, size_t n, DWORD key,
                                                Dst replacement) {
    using Lane = KeyedLane<Src, Convert>;
    using Wide = typename Lanes<Lane, N>::V;
    using In = typename Lanes<Src, N>::V;
    using Out = typename Lanes<Dst, N>::V;
    const Wide k = Wide{} + Lane(key);
    const Wide r = Wide{} + Lane(replacement);
    size_t i = 0;
    for (; i + N <= n; i += N) {
        In in;
        std::memcpy(&in, src + i, sizeof in);
        const Wide v = __builtin_convertvector(in, Wide);
        Wide out = Convert::Apply(v);
        if constexpr (mode != KeyMode::None) {
            const Wide isKey = (Wide)(v == k);
            Wide other = r;
            if constexpr (mode == KeyMode::Keep) {
                Out old;
                std::memcpy(&old, dst + i, sizeof old);
                other = __builtin_convertvector(old, Wide);
            }
            out = (out & ~isKey) | (other & isKey);
        }
        const Out narrow = __builtin_convertvector(out, Out);
        std::memcpy(dst + i, &narrow, sizeof narrow);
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

// The 565 to 666 widening on 16-bit lanes, N pixels a step: the low half of a 666 pixel is
// (v + (v & 0xF800)) << 1 and its high half v >> 14; the halves, and the key's mask, are then
// interleaved into 32-bit lanes.
template <size_t N, KeyMode mode>
[[gnu::always_inline]] inline size_t Widen565(DWORD* dst, const WORD* src, size_t n, DWORD key,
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
        const Narrow s = v + (v & 0xF800);
        const Narrow halves[2] = {Narrow(s + s), Narrow(v >> 14)};
        const Narrow isKey = (Narrow)(v == k);
        Wide out[2];
        Interleave(halves[0], halves[1], out);
        if constexpr (mode != KeyMode::None) {
            Wide masks[2];
            Interleave(isKey, isKey, masks);
#pragma GCC unroll 2
            for (size_t j = 0; j < 2; ++j) {
                Wide other = r;
                if constexpr (mode == KeyMode::Keep)
                    std::memcpy(&other, dst + i + j * N / 2, sizeof other);
                out[j] = (out[j] & ~masks[j]) | (other & masks[j]);
            }
        }
        std::memcpy(dst + i, &out[0], sizeof out[0]);
        std::memcpy(dst + i + N / 2, &out[1], sizeof out[1]);
    }
    return i;
}

template <class Src, class Dst, class Convert, KeyMode mode>
size_t KeyedSse2(Dst* dst, const Src* src, size_t n, DWORD key, Dst replacement) {
    constexpr size_t N = kKeyedStep<Src, Convert, 16>;
    if constexpr (std::is_same_v<Convert, Rgb565To666>)
        return Widen565<16 / sizeof(Src), mode>(dst, src, n, key, replacement);
    else
        return KeyedLanes<N, Src, Dst, Convert, mode>(dst, src, n, key, replacement);
}

#if defined(__x86_64__) || defined(__i386__)
template <class Src, class Dst, class Convert, KeyMode mode>
__attribute__((target("avx2"))) size_t KeyedAvx2(Dst* dst, const Src* src, size_t n, DWORD key,
                                                 Dst replacement) {
    constexpr size_t N = kKeyedStep<Src, Convert, 32>;
    if constexpr (std::is_same_v<Convert, Rgb565To666>)
        return Widen565<32 / sizeof(Src), mode>(dst, src, n, key, replacement);
    else
        return KeyedLanes<N, Src, Dst, Convert, mode>(dst, src, n, key, replacement);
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

// 16 bytes of pixels: 8 of 16 bits or 4 of 32 bits.
using Words8 = Lanes<WORD, 8>::V;
using Dwords4 = Lanes<DWORD, 4>::V;

// Transposes the square block in each 16-byte lane of rows held one row a vector: afterwards
// lane l of rows[i] holds column i of the block in lane l. Each round interleaves rows i and
// i + C/2 into rows 2i and 2i + 1.
template <class V, size_t C = kPerLane<V>>
[[gnu::always_inline]] inline void Transpose(V (&rows)[C]) {
    constexpr auto all = std::make_index_sequence<kCount<V>>();
#pragma GCC unroll 3
    for (size_t round = 1; round < C; round *= 2) {
        V t[C];
#pragma GCC unroll 8
        for (size_t i = 0; i < C / 2; ++i) {
            t[2 * i] = InterleaveLanes<false>(rows[i], rows[i + C / 2], all);
            t[2 * i + 1] = InterleaveLanes<true>(rows[i], rows[i + C / 2], all);
        }
#pragma GCC unroll 8
        for (size_t i = 0; i < C; ++i)
            rows[i] = t[i];
    }
}

// Two 16-byte vectors as the two lanes of one.
template <class V, size_t... I>
[[gnu::always_inline]] inline auto Stacked(V low, V high, std::index_sequence<I...>) {
    return __builtin_shufflevector(low, high, I...);
}

// A quarter turn as transposes of blocks, tile by tile; the edges that do not fill a block are
// turned pixel by pixel. A block is C pixels wide (16 bytes) and as many rows high as a vector
// holds pixels: each lane of the vector transposes its own C x C square, the lanes stacked
// downwards, so that a column of the block comes out as one vector of its destination row.
template <Turn turn, class Pixel, class Vector>
[[gnu::always_inline]] inline void TurnBlocks(const Pixel* src, Pixel* dst, size_t w, size_t h) {
    constexpr size_t C = 16 / sizeof(Pixel), R = sizeof(Vector) / sizeof(Pixel);
    using Half = typename Lanes<Pixel, C>::V;
    const size_t bw = w / C * C, bh = h / R * R;
    for (size_t ty = 0; ty < bh; ty += kTile) {
        const size_t yEnd = std::min(bh, ty + kTile);
        for (size_t tx = 0; tx < bw; tx += kTile) {
            const size_t xEnd = std::min(bw, tx + kTile);
            for (size_t y = ty; y < yEnd; y += R) {
                for (size_t x = tx; x < xEnd; x += C) {
                    Vector rows[C];
                    // A clockwise turn reads the rows bottom-up, so each column comes out in
                    // the order of its destination row.
#pragma GCC unroll 8
                    for (size_t j = 0; j < C; ++j) {
                        const size_t row = turn == Turn::k90 ? y + R - 1 - j : y + j;
                        const Pixel* from = src + row * w + x;
                        if constexpr (R == C) {
                            std::memcpy(&rows[j], from, sizeof(Vector));
                        } else {
                            const ptrdiff_t below =
                                turn == Turn::k90 ? -ptrdiff_t(C * w) : ptrdiff_t(C * w);
                            Half upper, lower;
                            std::memcpy(&upper, from, sizeof upper);
                            std::memcpy(&lower, from + below, sizeof lower);
                            rows[j] = Stacked(upper, lower, std::make_index_sequence<R>());
                        }
                    }
                    Transpose(rows);
#pragma GCC unroll 8
                    for (size_t i = 0; i < C; ++i) {
                        Pixel* to = turn == Turn::k90 ? dst + (x + i) * h + (h - R - y)
                                                      : dst + (w - 1 - x - i) * h + y;
                        std::memcpy(to, &rows[i], sizeof(Vector));
                    }
                }
            }
        }
    }
    TurnPixels<turn>(src, dst, w, h, bw, w, 0, h);
    TurnPixels<turn>(src, dst, w, h, 0, bw, bh, h);
}

[[gnu::always_inline]] inline Words8 Reversed(Words8 v) {
#if defined(__SSE2__)
    // Three word shuffles; the compiler's own lowering of the generic shuffle is longer.
    __m128i x = __m128i(v);
    x = _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, 0x1B), 0x1B);
    return Words8(_mm_shuffle_epi32(x, 0x4E));
#else
    return __builtin_shufflevector(v, v, 7, 6, 5, 4, 3, 2, 1, 0);
#endif
}
[[gnu::always_inline]] inline Dwords4 Reversed(Dwords4 v) {
    return __builtin_shufflevector(v, v, 3, 2, 1, 0);
}

// 32 bytes of pixels, for the AVX2 half turn.
using Words16 = Lanes<WORD, 16>::V;
using Dwords8 = Lanes<DWORD, 8>::V;

[[gnu::always_inline]] inline Words16 Reversed(Words16 v) {
    return __builtin_shufflevector(v, v, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
}
[[gnu::always_inline]] inline Dwords8 Reversed(Dwords8 v) {
    return __builtin_shufflevector(v, v, 7, 6, 5, 4, 3, 2, 1, 0);
}

// A half turn: each row copied reversed into its mirrored row, a vector at a time.
template <class Pixel, class Vector>
[[gnu::always_inline]] inline void HalfTurnRows(const Pixel* src, Pixel* dst, size_t w, size_t h) {
    constexpr size_t B = sizeof(Vector) / sizeof(Pixel);
    for (size_t y = 0; y < h; ++y) {
        const Pixel* from = src + y * w;
        Pixel* end = dst + (h - 1 - y) * w + w; // one past the mirrored row
        size_t x = 0;
        for (; x + B <= w; x += B) {
            Vector v;
            std::memcpy(&v, from + x, sizeof v);
            v = Reversed(v);
            std::memcpy(end - x - B, &v, sizeof v);
        }
        for (; x < w; ++x)
            end[-ptrdiff_t(x) - 1] = from[x];
    }
}

#if defined(__x86_64__) || defined(__i386__)
template <class Pixel>
__attribute__((target("avx2"))) void HalfTurnRowsAvx2(const Pixel* src, Pixel* dst, size_t w,
                                                      size_t h) {
    using Vector = std::conditional_t<sizeof(Pixel) == 2, Words16, Dwords8>;
    HalfTurnRows<Pixel, Vector>(src, dst, w, h);
}

template <Turn turn, class Pixel>
__attribute__((target("avx2"))) void TurnBlocksAvx2(const Pixel* src, Pixel* dst, size_t w,
                                                    size_t h) {
    using Vector = std::conditional_t<sizeof(Pixel) == 2, Words16, Dwords8>;
    TurnBlocks<turn, Pixel, Vector>(src, dst, w, h);
}
#endif

template <Turn turn, class Pixel, class Vector>
void RotateWords(const void* source, void* destination, size_t w, size_t h) {
    const Pixel* src = static_cast<const Pixel*>(source);
    Pixel* dst = static_cast<Pixel*>(destination);
    const PixelPath path = mivora::CurrentPixelPath();
    if (path == PixelPath::Plain)
        TurnPixels<turn>(src, dst, w, h, 0, w, 0, h);
#if defined(__x86_64__) || defined(__i386__)
    else if (turn == Turn::k180 && path == PixelPath::Avx2)
        HalfTurnRowsAvx2<Pixel>(src, dst, w, h);
    else if (turn != Turn::k180 && path == PixelPath::Avx2)
        TurnBlocksAvx2<turn, Pixel>(src, dst, w, h);
#endif
    else if constexpr (turn == Turn::k180)
        HalfTurnRows<Pixel, Vector>(src, dst, w, h);
    else
        TurnBlocks<turn, Pixel, Vector>(src, dst, w, h);
}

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

template <Turn turn>
void Rotate(const void* source, void* destination, int width, int height, int bytesPerPixel) {
    if (!source || !destination || width <= 0 || height <= 0 || bytesPerPixel <= 0) return;
    const size_t w = size_t(width), h = size_t(height);
    if (bytesPerPixel == 2)
        RotateWords<turn, WORD, Words8>(source, destination, w, h);
    else if (bytesPerPixel == 4)
        RotateWords<turn, DWORD, Dwords4>(source, destination, w, h);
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
