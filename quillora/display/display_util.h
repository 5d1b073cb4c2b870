// Small helpers of the display code: rectangle arithmetic (right and bottom exclusive; an
// empty rectangle has no pixel, intersections without a pixel come out as (0, 0, 0, 0)) and
// the colour rules of the overlay.
#pragma once

#include "wce/windows.h"

namespace quillora_display {

// Holds a critical section for a scope.
class SectionLock {
public:
    explicit SectionLock(CRITICAL_SECTION& section) : section_(section) {
        EnterCriticalSection(&section_);
    }
    ~SectionLock() { LeaveCriticalSection(&section_); }
    SectionLock(const SectionLock&) = delete;
    SectionLock& operator=(const SectionLock&) = delete;

private:
    CRITICAL_SECTION& section_;
};

inline bool RectIsEmpty(const RECT& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

inline bool RectsEqual(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

inline LONG RectWidth(const RECT& r) {
    return r.right - r.left;
}
inline LONG RectHeight(const RECT& r) {
    return r.bottom - r.top;
}

inline RECT IntersectRects(const RECT& a, const RECT& b) {
    RECT r{a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top,
           a.right < b.right ? a.right : b.right, a.bottom < b.bottom ? a.bottom : b.bottom};
    if (RectIsEmpty(r)) r = RECT{0, 0, 0, 0};
    return r;
}

// The smallest rectangle holding both; an empty one adds nothing.
inline RECT UnionRects(const RECT& a, const RECT& b) {
    if (RectIsEmpty(a)) return RectIsEmpty(b) ? RECT{0, 0, 0, 0} : b;
    if (RectIsEmpty(b)) return a;
    return RECT{a.left < b.left ? a.left : b.left, a.top < b.top ? a.top : b.top,
                a.right > b.right ? a.right : b.right, a.bottom > b.bottom ? a.bottom : b.bottom};
}

// The colour that an overlay text is rendered on and that the copy leaves out: each channel
// is 10, or 20 where the text's channel is exactly 10.
inline COLORREF OverlayKeyColor(COLORREF textColor) {
    COLORREF key = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const DWORD channel = (textColor >> shift) & 0xFF;
        key |= DWORD(channel == 10 ? 20 : 10) << shift;
    }
    return key;
}

// A COLORREF as a 32-bit overlay pixel: the top six bits of blue, green and red in bits 0-5,
// 6-11 and 12-17.
inline DWORD OverlayPixelOf(COLORREF color) {
    return ((color >> 18) & 0x3F) | (((color >> 10) & 0x3F) << 6) | (((color >> 2) & 0x3F) << 12);
}

} // namespace quillora_display
