// Rectangle arithmetic of the display code (right and bottom exclusive). An empty
// rectangle is one with no pixel; intersections without a pixel come out as (0, 0, 0, 0).
#pragma once

#include "wce/types.h"

namespace quillora_display {

inline bool RectIsEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

inline bool RectsEqual(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

inline LONG RectWidth(const RECT& r) { return r.right - r.left; }
inline LONG RectHeight(const RECT& r) { return r.bottom - r.top; }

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

} // namespace quillora_display
