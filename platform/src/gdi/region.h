// Regions as lists of disjoint, non-empty rectangles.
#pragma once

#include <vector>

#include "wce/gdi.h"

namespace wce::gdi {

inline bool IsEmpty(const RECT& r) {
    return r.right <= r.left || r.bottom <= r.top;
}
inline RECT Intersect(const RECT& a, const RECT& b) {
    RECT r{a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top,
           a.right < b.right ? a.right : b.right, a.bottom < b.bottom ? a.bottom : b.bottom};
    return r;
}
RECT Normalized(int left, int top, int right, int bottom);

struct Region {
    std::vector<RECT> rects;
    RECT bounds{0, 0, 0, 0};

    static Region FromRect(const RECT& r);
    void Recompute(); // bounds from rects
    int Kind() const; // NULLREGION, SIMPLEREGION or COMPLEXREGION
    bool Contains(int x, int y) const;
    void Offset(int dx, int dy);
    bool operator==(const Region& other) const; // same set of pixels
};

Region Combine(const Region& a, const Region& b, int mode); // RGN_AND, RGN_OR, ...
Region Subtract(const Region& a, const Region& b);
Region IntersectRect(const Region& a, const RECT& r);
// The region that a list of possibly overlapping rectangles covers.
Region Union(const std::vector<RECT>& rects);

} // namespace wce::gdi
