// Raw pixel buffers: keyed row copies between the 16-bit and the 32-bit (6 bits a channel)
// layouts, quarter-turn rotations of pixels and of rectangles, and rectangle arithmetic.
#include <algorithm>
#include <cstring>

#include "mivora/mivora.h"

namespace {

DWORD Rgb565To666(WORD v) {
    return DWORD((v & 0x07FFu) | ((v & 0xF800u) << 1)) << 1;
}

DWORD Rgb555To666(WORD v) {
    return DWORD(v & 0x001Fu) << 1 | DWORD((v >> 5) & 0x1Fu) << 7 | DWORD((v >> 10) & 0x1Fu) << 13;
}

WORD Rgb666To565(DWORD v) {
    return WORD(((v >> 1) & 0x1Fu) | ((v >> 6) & 0x3Fu) << 5 | ((v >> 13) & 0x1Fu) << 11);
}

WORD Rgb666To555(DWORD v) {
    return WORD(((v >> 1) & 0x1Fu) | ((v >> 7) & 0x1Fu) << 5 | ((v >> 13) & 0x1Fu) << 10);
}

template <class T> T Same(T v) {
    return v;
}

// One block of the keyed copy; the fixed length lets the compiler turn it into vector code.
constexpr size_t kBlock = 16;

template <class Src, class Dst, Dst (*Convert)(Src), bool kReplace>
inline void KeyedBlock(Dst* __restrict dst, const Src* __restrict src, size_t n, Src key,
                       Dst replacement) {
    for (size_t i = 0; i < n; ++i) {
        const Src v = src[i];
        dst[i] = v != key ? Convert(v) : kReplace ? replacement : dst[i];
    }
}

// The shared rule of the keyed copies, in blocks of kBlock pixels and a shorter tail.
template <class Src, class Dst, Dst (*Convert)(Src)>
void KeyedCopy(void* destination, const void* source, int count, DWORD key, DWORD replacement,
               BOOL replace) {
    if (!destination || !source || count <= 0) return;
    Dst* dst = static_cast<Dst*>(destination);
    const Src* src = static_cast<const Src*>(source);
    const size_t n = size_t(count), whole = n / kBlock * kBlock;
    const Dst r = Dst(replacement);
    if (key > DWORD(Src(~Src(0)))) {
        // No source pixel can equal the key: a plain conversion.
        for (size_t i = 0; i < whole; i += kBlock)
            for (size_t j = 0; j < kBlock; ++j)
                dst[i + j] = Convert(src[i + j]);
        for (size_t i = whole; i < n; ++i)
            dst[i] = Convert(src[i]);
    } else if (replace) {
        for (size_t i = 0; i < whole; i += kBlock)
            KeyedBlock<Src, Dst, Convert, true>(dst + i, src + i, kBlock, Src(key), r);
        KeyedBlock<Src, Dst, Convert, true>(dst + whole, src + whole, n - whole, Src(key), r);
    } else {
        for (size_t i = 0; i < whole; i += kBlock)
            KeyedBlock<Src, Dst, Convert, false>(dst + i, src + i, kBlock, Src(key), r);
        KeyedBlock<Src, Dst, Convert, false>(dst + whole, src + whole, n - whole, Src(key), r);
    }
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

template <Turn turn, class Pixel>
void RotateWords(const void* source, void* destination, size_t w, size_t h) {
    const Pixel* src = static_cast<const Pixel*>(source);
    Pixel* dst = static_cast<Pixel*>(destination);
    for (size_t ty = 0; ty < h; ty += kTile) {
        const size_t yEnd = std::min(h, ty + kTile);
        for (size_t tx = 0; tx < w; tx += kTile) {
            const size_t xEnd = std::min(w, tx + kTile);
            for (size_t y = ty; y < yEnd; ++y)
                for (size_t x = tx; x < xEnd; ++x)
                    dst[TurnedIndex<turn>(x, y, w, h)] = src[y * w + x];
        }
    }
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
        RotateWords<turn, WORD>(source, destination, w, h);
    else if (bytesPerPixel == 4)
        RotateWords<turn, DWORD>(source, destination, w, h);
    else
        RotateBytes<turn>(source, destination, w, h, size_t(bytesPerPixel));
}

} // namespace

extern "C" {

void CopyBufferRGB16(void* destination, const void* source, int count, DWORD key, DWORD replacement,
                     BOOL replace) {
    KeyedCopy<WORD, WORD, Same<WORD>>(destination, source, count, key, replacement, replace);
}

void CopyBufferRGB32(void* destination, const void* source, int count, DWORD key, DWORD replacement,
                     BOOL replace) {
    KeyedCopy<DWORD, DWORD, Same<DWORD>>(destination, source, count, key, replacement, replace);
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
