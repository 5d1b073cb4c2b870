/*
 * Keeps pixel sets as lists of half-open rectangles with a bounding box and does set arithmetic on
 * them. Union, Subtract and, when it finds no shortcut, Combine hand two rectangle lists to Sweep,
 * which cuts the plane into horizontal bands and merges the x-spans of each. Equality is built on
 * Subtract. Code that changes rects must call Recompute afterwards, because Contains and the
 * shortcut in Combine decide from bounds first.
 */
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
    // Corners may come in either order: (10,0,4,5) is stored as (4,0,10,5). A rectangle without
    // width or height adds nothing, which leaves the region null.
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
    // The same pixels can be cut into different rectangles, so the lists are not compared; the
    // sets are equal when neither leaves anything outside the other.
    return Subtract(*this, other).rects.empty() && Subtract(other, *this).rects.empty();
}

namespace {

bool Inside(int mode, bool a, bool b) {
    switch (mode) {
    case RGN_AND:
        return a && b;
    case RGN_XOR:
        return a != b;
    case RGN_DIFF:
        return a && !b;
    default:
        return a || b; // RGN_OR
    }
}

struct Edge {
    LONG x;
    int delta; // +1 or -1
    bool second;
};

// Combines two sets of rectangles (each may overlap itself) by sweeping bands between the
// distinct top and bottom edges; in each band the covered x-spans are merged with the
// mode. Bands with the same spans that touch are joined, so a region built from many
// one-row runs stays as small as its shape allows.
Region Sweep(const std::vector<RECT>& a, const std::vector<RECT>& b, int mode) {
    struct Entry {
        RECT r;
        bool second;
    };
    std::vector<Entry> all;
    all.reserve(a.size() + b.size());
    for (const RECT& r : a)
        if (!IsEmpty(r)) all.push_back({r, false});
    for (const RECT& r : b)
        if (!IsEmpty(r)) all.push_back({r, true});
    std::sort(all.begin(), all.end(),
              [](const Entry& x, const Entry& y) { return x.r.top < y.r.top; });
    std::vector<LONG> ys;
    ys.reserve(all.size() * 2);
    for (const Entry& e : all) {
        ys.push_back(e.r.top);
        ys.push_back(e.r.bottom);
    }
    std::sort(ys.begin(), ys.end());
    // Between two neighbouring values no rectangle starts or ends, so one pass over x settles a
    // whole band. Rectangles (0,0,10,10) and (5,5,15,15) give the bands 0-5, 5-10 and 10-15.
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());

    Region out;
    std::vector<const Entry*> active;
    std::vector<Edge> edges;
    std::vector<std::pair<LONG, LONG>> spans, previousSpans;
    size_t next = 0, previousFirst = 0;
    LONG previousBottom = 0;
    for (size_t i = 0; i + 1 < ys.size(); ++i) {
        LONG top = ys[i], bottom = ys[i + 1];
        while (next < all.size() && all[next].r.top <= top)
            active.push_back(&all[next++]);
        active.erase(std::remove_if(active.begin(), active.end(),
                                    [&](const Entry* e) { return e->r.bottom <= top; }),
                     active.end());
        edges.clear();
        for (const Entry* e : active) {
            edges.push_back({e->r.left, +1, e->second});
            edges.push_back({e->r.right, -1, e->second});
        }
        std::sort(edges.begin(), edges.end(),
                  [](const Edge& x, const Edge& y) { return x.x < y.x; });
        spans.clear();
        int countA = 0, countB = 0;
        bool inside = false;
        LONG start = 0;
        for (size_t k = 0; k < edges.size();) {
            LONG x = edges[k].x;
            // All edges at one x are taken before the state is tested, so spans that touch, such
            // as 0-5 and 5-10, come out as one. Counts are kept instead of flags because a set may
            // cover the same x several times. In the band 5-10 above, the edges 0, 5, 10 and 15
            // give 0-15 for RGN_OR, 5-10 for RGN_AND and 0-5 for RGN_DIFF.
            for (; k < edges.size() && edges[k].x == x; ++k)
                (edges[k].second ? countB : countA) += edges[k].delta;
            bool now = Inside(mode, countA > 0, countB > 0);
            if (now && !inside) start = x;
            if (!now && inside) spans.push_back({start, x});
            inside = now;
        }
        // An empty band leaves previousSpans empty, so shapes with a vertical gap stay apart. When
        // the spans match, the rectangles from previousFirst on are those of the band just above
        // and simply grow downwards.
        if (!spans.empty() && spans == previousSpans && previousBottom == top) {
            for (size_t k = previousFirst; k < out.rects.size(); ++k)
                out.rects[k].bottom = bottom;
        } else {
            previousFirst = out.rects.size();
            for (const auto& span : spans)
                out.rects.push_back(RECT{span.first, top, span.second, bottom});
        }
        previousSpans.swap(spans);
        previousBottom = bottom;
    }
    out.Recompute();
    return out;
}

} // namespace

Region Subtract(const Region& a, const Region& b) {
    return Sweep(a.rects, b.rects, RGN_DIFF);
}

Region IntersectRect(const Region& a, const RECT& clip) {
    Region result;
    for (const RECT& r : a.rects) {
        // Cutting disjoint rectangles cannot make them overlap, so no sweep is needed.
        RECT c = Intersect(r, clip);
        if (!IsEmpty(c)) result.rects.push_back(c);
    }
    result.Recompute();
    return result;
}

Region Union(const std::vector<RECT>& rects) {
    return Sweep(rects, {}, RGN_OR);
}

Region Combine(const Region& a, const Region& b, int mode) {
    if (mode == RGN_COPY) return a;
    // Disjoint operands need no sweep.
    if (mode == RGN_OR &&
        (a.rects.empty() || b.rects.empty() || IsEmpty(Intersect(a.bounds, b.bounds)))) {
        // Touching bounds count as disjoint, since the edges are half-open. The lists are joined
        // unmerged: (0,0,10,10) and (10,0,20,10) stay two rectangles where a sweep would give one.
        Region result = a;
        result.rects.insert(result.rects.end(), b.rects.begin(), b.rects.end());
        result.Recompute();
        return result;
    }
    return Sweep(a.rects, b.rects, mode);
}

} // namespace wce::gdi
