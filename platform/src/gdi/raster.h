// The rasteriser's shared pieces: raster operations, the target of a drawing call and how
// pens and brushes paint pixels.
#pragma once

#include "gdi/objects.h"

namespace wce::gdi {

// A binary raster operation (R2_ code) of pen or brush P over destination D.
inline uint32_t Rop2(int code, uint32_t p, uint32_t d) {
    switch (code) {
    case R2_COPYPEN:
        return p;
    case R2_XORPEN:
        return p ^ d;
    case R2_NOTXORPEN:
        return ~(p ^ d);
    case R2_NOT:
        return ~d;
    case R2_NOP:
        return d;
    default: {
        unsigned table = unsigned(code - 1); // bit (P << 1 | D) of the code's truth table
        uint32_t r = 0;
        if (table & 1) r |= ~p & ~d;
        if (table & 2) r |= ~p & d;
        if (table & 4) r |= p & ~d;
        if (table & 8) r |= p & d;
        return r;
    }
    }
}

// A ternary raster operation (the truth table byte of a blit's ROP code).
inline uint32_t Rop3(unsigned code, uint32_t p, uint32_t s, uint32_t d) {
    switch (code) {
    case 0xCC:
        return s;
    case 0xF0:
        return p;
    case 0x5A:
        return p ^ d;
    case 0x66:
        return s ^ d;
    case 0x88:
        return s & d;
    case 0xEE:
        return s | d;
    case 0x33:
        return ~s;
    case 0x55:
        return ~d;
    case 0x00:
        return 0;
    case 0xFF:
        return ~0u;
    case 0xAA:
        return d;
    default: {
        uint32_t r = 0;
        for (unsigned i = 0; i < 8; ++i)
            if (code >> i & 1) r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
        return r;
    }
    }
}

inline bool RopUsesSource(DWORD rop) {
    return (((rop >> 2) ^ rop) & 0x330000) != 0;
}
inline bool RopUsesPattern(DWORD rop) {
    return (((rop >> 4) ^ rop) & 0x0F0000) != 0;
}

// Where a drawing call lands: the surface, the offset from logical to surface coordinates and
// the clip rectangles in surface coordinates.
struct Target {
    Dc* dc = nullptr;
    const Surface* surface = nullptr;
    POINT origin{0, 0};
    const std::vector<RECT>* clip = nullptr;

    // Far-off coordinates saturate instead of wrapping around.
    static LONG Shift(LONG v, LONG by) {
        int64_t s = int64_t(v) + by;
        constexpr int64_t kFar = int64_t(1) << 29; // differences of two stay within an int
        return LONG(s < -kFar ? -kFar : s > kFar ? kFar : s);
    }
    RECT ToSurface(const RECT& r) const {
        return RECT{Shift(r.left, origin.x), Shift(r.top, origin.y), Shift(r.right, origin.x),
                    Shift(r.bottom, origin.y)};
    }
    bool Visible(int x, int y) const {
        for (const RECT& r : *clip)
            if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
        return false;
    }
};

// A DC's target, or false for a bad handle.
bool MakeTarget(HDC dc, Target* target, std::shared_ptr<Dc>* keep);

// What a pen or brush puts into the destination: one raw value, or a pattern bitmap.
struct Paint {
    bool none = false;
    uint32_t raw = 0;
    const Surface* pattern = nullptr;
    const Surface* dest = nullptr;
    COLORREF text = 0, bk = 0; // colours of a monochrome pattern

    uint32_t At(int x, int y) const;
};
Paint BrushPaint(const Target& t, const Brush* brush);
Paint ColorPaint(const Target& t, COLORREF color);

// Fills a rectangle of surface coordinates (cut to the clip) under a binary raster operation.
void PaintRect(const Target& t, const RECT& r, const Paint& paint, int rop2);

} // namespace wce::gdi
