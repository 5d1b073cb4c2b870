#include "gdi/region.h"

#include <algorithm>

namespace wce::gdi {

RECT Normalized(int left, int top, int right, int bottom) {
    RECT r{std::min(left, right), std::min(top, bottom), std::max(left, right),
           std::max(top, bottom)};
    return r;
}

Region Region::FromRect(const RECT& r) {
    Region region;
    RECT n = Normalized(r.left, r.top, r.right, r.bottom);
    if (!IsEmpty(n)) region.rects.push_back(n);
    region.Recompute();
    return region;
}

void Region::Recompute() {
    if (rects.empty()) {
        bounds = RECT{0, 0, 0, 0};
        return;
    }
    bounds = rects[0];
    for (const RECT& r : rects) {
        bounds.left = std::min(bounds.left, r.left);
        bounds.top = std::min(bounds.top, r.top);
        bounds.right = std::max(bounds.right, r.right);
        bounds.bottom = std::max(bounds.bottom, r.bottom);
    }
}

int Region::Kind() const {
    if (rects.empty()) return NULLREGION;
    return rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

bool Region::Contains(int x, int y) const {
    if (x < bounds.left || x >= bounds.right || y < bounds.top || y >= bounds.bottom) return false;
    for (const RECT& r : rects)
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
    return false;
}

void Region::Offset(int dx, int dy) {
    for (RECT& r : rects) {
        r.left += dx;
        r.right += dx;
        r.top += dy;
        r.bottom += dy;
    }
    Recompute();
}

bool Region::operator==(const Region& other) const {
    return Subtract(*this, other).rects.empty() && Subtract(other, *this).rects.empty();
}

namespace {

bool Overlaps(const RECT& a, const RECT& b) { return !IsEmpty(Intersect(a, b)); }

// Appends the parts of r outside cut (at most four rectangles).
void AppendDifference(const RECT& r, const RECT& cut, std::vector<RECT>& out) {
    if (!Overlaps(r, cut)) {
        out.push_back(r);
        return;
    }
    if (r.top < cut.top) out.push_back(RECT{r.left, r.top, r.right, cut.top});
    if (cut.bottom < r.bottom) out.push_back(RECT{r.left, cut.bottom, r.right, r.bottom});
    LONG top = std::max(r.top, cut.top), bottom = std::min(r.bottom, cut.bottom);
    if (r.left < cut.left) out.push_back(RECT{r.left, top, cut.left, bottom});
    if (cut.right < r.right) out.push_back(RECT{cut.right, top, r.right, bottom});
}

// The pieces of r that no rectangle of cuts covers.
void AppendOutside(const RECT& r, const Region& cuts, std::vector<RECT>& out) {
    if (!Overlaps(r, cuts.bounds)) {
        out.push_back(r);
        return;
    }
    std::vector<RECT> pieces{r}, next;
    for (const RECT& cut : cuts.rects) {
        if (!Overlaps(cut, r)) continue;
        next.clear();
        for (const RECT& piece : pieces) AppendDifference(piece, cut, next);
        pieces.swap(next);
        if (pieces.empty()) return;
    }
    out.insert(out.end(), pieces.begin(), pieces.end());
}

} // namespace

Region Subtract(const Region& a, const Region& b) {
    Region result;
    for (const RECT& r : a.rects) AppendOutside(r, b, result.rects);
    result.Recompute();
    return result;
}

Region IntersectRect(const Region& a, const RECT& clip) {
    Region result;
    for (const RECT& r : a.rects) {
        RECT c = Intersect(r, clip);
        if (!IsEmpty(c)) result.rects.push_back(c);
    }
    result.Recompute();
    return result;
}

Region Combine(const Region& a, const Region& b, int mode) {
    switch (mode) {
    case RGN_AND: {
        Region result;
        for (const RECT& ra : a.rects)
            for (const RECT& rb : b.rects) {
                RECT c = Intersect(ra, rb);
                if (!IsEmpty(c)) result.rects.push_back(c);
            }
        result.Recompute();
        return result;
    }
    case RGN_OR: {
        Region result = a;
        for (const RECT& r : b.rects) AppendOutside(r, a, result.rects);
        result.Recompute();
        return result;
    }
    case RGN_XOR: {
        Region result = Subtract(a, b);
        Region other = Subtract(b, a);
        result.rects.insert(result.rects.end(), other.rects.begin(), other.rects.end());
        result.Recompute();
        return result;
    }
    case RGN_DIFF: return Subtract(a, b);
    default: return a;  // RGN_COPY
    }
}

} // namespace wce::gdi
