// Filling, rectangles, lines, polygons, single pixels and gradients.
#include <algorithm>
#include <cmath>

#include "gdi/raster.h"
#include "wce/kernel.h"

namespace wce::gdi {

// Collects what drawing needs from a DC. The Target holds plain pointers into the Dc, so the
// caller must keep both Lock() and keep until it has finished drawing. The functions below
// therefore take the lock first.
bool MakeTarget(HDC handle, Target* t, std::shared_ptr<Dc>* keep) {
    *keep = FindDc(handle);
    if (!*keep) return false;
    Dc& dc = **keep;
    t->dc = &dc;
    t->surface = DcSurface(dc);
    t->origin = DcOrigin(dc);
    // Points at the DC's cached list; anything that rebuilds the clip while drawing would change
    // it in the middle of a loop.
    t->clip = &DcClip(dc);
    return true;
}

uint32_t Paint::At(int x, int y) const {
    if (!pattern) return raw;
    // The pattern is tiled from the surface's origin, not from the shape's corner, so neighbouring
    // shapes join without a seam. The remainder of a negative number is negative in C++: with a
    // width of 8, x = -1 gives -1 and is corrected to 7.
    int px = x % pattern->width, py = y % pattern->height;
    if (px < 0) px += pattern->width;
    if (py < 0) py += pattern->height;
    uint32_t v = pattern->Get(px, py);
    // A set bit in a monochrome pattern takes the background colour and a clear one the text
    // colour, as in a monochrome blit.
    if (pattern->deviceMono) return dest->FromColor(v ? bk : text);
    if (pattern->SameLayout(*dest)) return v;
    return dest->FromColor(pattern->ToColor(v));
}

Paint ColorPaint(const Target& t, COLORREF color) {
    Paint p;
    p.dest = t.surface;
    // Converted once here, so that filling does no colour work per pixel.
    p.raw = t.surface->FromColor(color);
    return p;
}

Paint BrushPaint(const Target& t, const Brush* brush) {
    Paint p;
    p.dest = t.surface;
    // A missing brush and a null brush both give a paint marked none, which callers have to test
    // unless they hand it to PaintRect.
    if (!brush || brush->logical.lbStyle == BS_NULL) {
        p.none = true;
        return p;
    }
    if (brush->pattern) {
        // Borrowed from the brush, which must outlive the Paint; FillRect and FillRgn hold theirs
        // in a local shared pointer for that reason.
        p.pattern = &brush->pattern->surface;
        p.text = t.dc->state.textColor;
        p.bk = t.dc->state.bkColor;
        return p;
    }
    p.raw = t.surface->FromColor(brush->logical.lbColor);
    return p;
}

// The common end of the filling code: cuts area to the clip and applies the binary raster
// operation. The area may be empty or reach beyond the surface, since the clip lies inside it.
void PaintRect(const Target& t, const RECT& area, const Paint& paint, int rop2) {
    if (paint.none || rop2 == R2_NOP) return;
    const Surface& s = *t.surface;
    uint32_t mask = s.RawMask();
    for (const RECT& c : *t.clip) {
        RECT r = Intersect(area, c);
        if (IsEmpty(r)) continue;
        // This path stores the colour without reading the destination, so it fits only a solid
        // paint, a plain copy and 16-bit pixels.
        if (!paint.pattern && rop2 == R2_COPYPEN && s.bpp == 16) {
            // One row filled in words of four pixels, the others copied from it.
            size_t n = size_t(r.right - r.left);
            uint16_t* first = reinterpret_cast<uint16_t*>(s.Row(r.top)) + r.left;
            // The multiplication repeats the pixel four times: 0x1234 becomes 0x1234123412341234.
            uint64_t quad = uint64_t(uint16_t(paint.raw)) * 0x0001000100010001ull;
            size_t i = 0;
            for (; i + 4 <= n; i += 4)
                std::memcpy(first + i, &quad, sizeof quad);
            // The remaining pixels, at most three: with n = 10 two words cover eight and this loop
            // writes two.
            for (; i < n; ++i)
                first[i] = uint16_t(paint.raw);
            for (int y = r.top + 1; y < r.bottom; ++y)
                std::memcpy(reinterpret_cast<uint16_t*>(s.Row(y)) + r.left, first, n * 2);
            continue;
        }
        // The result is masked because an inverting operation also sets bits above the surface's
        // depth.
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                s.Put(x, y, Rop2(rop2, paint.At(x, y), s.Get(x, y)) & mask);
    }
}

namespace {

void Plot(const Target& t, int x, int y, const Paint& paint, int rop2) {
    const Surface& s = *t.surface;
    // Line points may lie outside the surface, even after NearSurface, so each one is tested
    // before the pixel is read.
    if (x < 0 || y < 0 || x >= s.width || y >= s.height || !t.Visible(x, y)) return;
    s.Put(x, y, Rop2(rop2, paint.At(x, y), s.Get(x, y)) & s.RawMask());
}

// The pixels of a line from a to b (surface coordinates), the end point left out.
template <class F> void Bresenham(POINT a, POINT b, F&& visit) {
    // dy is kept negative so that one error term serves all directions. From (0, 0) to (4, 2) the
    // start is dx = 4, dy = -2, err = 2, and the visited points are (0, 0), (1, 1), (2, 1) and (3,
    // 2).
    int64_t dx = std::llabs(int64_t(b.x) - a.x), dy = -std::llabs(int64_t(b.y) - a.y);
    int sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
    int64_t err = dx + dy;
    int x = a.x, y = a.y;
    // Since the end is left out, joined segments do not hit their shared point twice, which would
    // cancel out under an XOR operation. Equal end points visit nothing.
    while (x != b.x || y != b.y) {
        visit(x, y);
        int64_t e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

// Cuts a segment that reaches far beyond the surface to the part near it, so that a line
// to a distant point costs no more than one across the surface.
bool NearSurface(const Surface& s, POINT& a, POINT& b, int penWidth) {
    // The margin exceeds the pen's width, so the places where a line is cut, and the square pen
    // around them, stay outside the visible surface.
    const double margin = 64.0 + penWidth, left = -margin, top = -margin, right = s.width + margin,
                 bottom = s.height + margin;
    auto near = [&](POINT p) { return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom; };
    // Segments that need no cutting keep their exact end points and thus their exact pixels.
    if (near(a) && near(b)) return true;
    double t0 = 0, t1 = 1, x0 = a.x, y0 = a.y, dx = double(b.x) - a.x, dy = double(b.y) - a.y;
    // Narrows the range t0 to t1 of the segment that lies inside one border; false means nothing
    // is left. Negative p enters and raises t0, positive p leaves and lowers t1. With a width of
    // 100 and a pen of 1 the right border is 165; a line from x = 0 to 1000 gets t1 = 0.165 and
    // ends at x = 165.
    auto cut = [&](double p, double q) { // Liang-Barsky
        if (p == 0) return q >= 0;
        double r = q / p;
        if (p < 0) {
            if (r > t1) return false;
            t0 = std::max(t0, r);
        } else {
            if (r < t0) return false;
            t1 = std::min(t1, r);
        }
        return true;
    };
    if (!cut(-dx, x0 - left) || !cut(dx, right - x0) || !cut(-dy, y0 - top) ||
        !cut(dy, bottom - y0))
        return false;
    // Rounding to whole pixels can tilt a cut line slightly, but its ends stay near the borders
    // that cut it.
    POINT ca{LONG(std::lround(x0 + t0 * dx)), LONG(std::lround(y0 + t0 * dy))};
    POINT cb{LONG(std::lround(x0 + t1 * dx)), LONG(std::lround(y0 + t1 * dy))};
    a = ca;
    b = cb;
    return true;
}

const Pen* PenOf(const Target& t) {
    return t.dc->state.pen.get();
}
int PenWidth(const Pen* pen) {
    // Zero stands for no outline, and callers test for it. A pen of width 0 that is not PS_NULL
    // still draws one pixel.
    return pen->logical.lopnStyle == PS_NULL ? 0 : std::max<int>(1, pen->logical.lopnWidth.x);
}

// Adds, for each row, the span that a square pen of the given width covers along a segment:
// the convex hull of the squares at both ends.
void WideSegment(const Surface& s, POINT a, POINT b, int width,
                 std::vector<std::vector<std::pair<int, int>>>& rows) {
    // An even width reaches one pixel further to the left and top: width 3 covers x - 1 to x + 1,
    // width 4 covers x - 2 to x + 1.
    int before = width / 2;
    double l = -before, r = width - before; // square around a pixel: [x+l, x+r)
    POINT corners[8];
    int n = 0;
    for (POINT p : {a, b})
        for (double cx : {l, r})
            for (double cy : {l, r})
                corners[n++] = POINT{LONG(p.x + cx), LONG(p.y + cy)};
    // Limited to the surface, since y is used below as an index into rows.
    int top = std::max(0, int(std::min(a.y, b.y) + l)),
        bottom = std::min(s.height, int(std::max(a.y, b.y) + r));
    for (int y = top; y < bottom; ++y) {
        // Rows are sampled at their centre. Corners have whole coordinates, so none lies exactly
        // on the sampling line, and an edge that crosses it has ends of different height, which
        // rules out a division by zero.
        double cy = y + 0.5, lo = 1e18, hi = -1e18;
        // The hull's extent on this row: intersect every pair of corners' connecting edge.
        for (int i = 0; i < 8; ++i)
            for (int j = i + 1; j < 8; ++j) {
                // Pairs that run through the inside of the hull are tried as well; they do no
                // harm, because only the outermost crossings are kept.
                POINT p = corners[i], q = corners[j];
                if ((p.y <= cy) == (q.y <= cy)) continue;
                double x = p.x + (cy - p.y) * double(q.x - p.x) / double(q.y - p.y);
                lo = std::min(lo, x);
                hi = std::max(hi, x);
            }
        // A pixel belongs to the span if its centre lies in [lo, hi): from 9 to 12 this gives x0 =
        // 9 and x1 = 12, so pixels 9, 10 and 11.
        int x0 = std::max(0, int(std::ceil(lo - 0.5))),
            x1 = std::min(s.width, int(std::ceil(hi - 0.5)));
        if (x0 < x1) rows[size_t(y)].push_back({x0, x1});
    }
}

// Draws the joined segments of points (surface coordinates). A wide pen covers a square of
// its width around each point of the path; every covered pixel is changed once.
void Stroke(const Target& t, const POINT* points, int count, bool close) {
    const Pen* pen = PenOf(t);
    int width = PenWidth(pen);
    // No pen, or fewer than two points, leaves nothing to draw.
    if (!width || count < 2) return;
    const Surface& s = *t.surface;
    Paint paint = ColorPaint(t, pen->logical.lopnColor);
    int rop2 = t.dc->state.rop2;
    // Closing adds one segment from the last point back to the first, which the index modulo count
    // provides.
    int segments = close ? count : count - 1;
    if (width == 1) {
        for (int i = 0; i < segments; ++i) {
            POINT a = points[i], b = points[(i + 1) % count];
            if (NearSurface(s, a, b, 1))
                Bresenham(a, b, [&](int x, int y) { Plot(t, x, y, paint, rop2); });
        }
        return;
    }
    // Limits the corner arithmetic for a huge pen; the margin in NearSurface grows with this width
    // too.
    width = std::min(width, s.width + s.height);
    // Spans of all segments are gathered per row before anything is painted, because overlapping
    // segments painted one by one would apply the raster operation twice at the joints.
    std::vector<std::vector<std::pair<int, int>>> rows(size_t(s.height));
    for (int i = 0; i < segments; ++i) {
        POINT a = points[i], b = points[(i + 1) % count];
        if (NearSurface(s, a, b, width)) WideSegment(s, a, b, width, rows);
    }
    for (int y = 0; y < s.height; ++y) {
        auto& spans = rows[size_t(y)];
        if (spans.empty()) continue;
        // Sorted by start, overlapping or touching spans can be merged in one pass: (2, 5), (4,
        // 9), (12, 14) are painted as 2 to 9 and 12 to 14.
        std::sort(spans.begin(), spans.end());
        int start = spans[0].first, end = spans[0].second;
        // Captures start and end by reference, so a call paints the span as merged so far. The
        // last one is still open after the loop and needs the final call.
        auto flush = [&] { PaintRect(t, RECT{start, y, end, y + 1}, paint, rop2); };
        for (size_t i = 1; i < spans.size(); ++i) {
            if (spans[i].first > end) {
                flush();
                start = spans[i].first;
            }
            end = std::max(end, spans[i].second);
        }
        flush();
    }
}

std::vector<POINT> ToSurface(const Target& t, const POINT* points, int count) {
    // Count must not be negative; the callers refuse fewer than two points or pass exactly two.
    std::vector<POINT> out(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        out[size_t(i)] =
            POINT{Target::Shift(points[i].x, t.origin.x), Target::Shift(points[i].y, t.origin.y)};
    return out;
}

// Fills the inside of a polygon (alternate rule, pixel centres) with the DC's brush.
void FillPolygon(const Target& t, const std::vector<POINT>& points) {
    Paint paint = BrushPaint(t, t.dc->state.brush.get());
    if (paint.none) return;
    // Reads the first point without a check, so the list must not be empty.
    LONG top = points[0].y, bottom = points[0].y;
    for (const POINT& p : points) {
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    // Rows outside the surface are skipped early, which keeps a very tall polygon cheap.
    top = std::max<LONG>(top, 0);
    bottom = std::min<LONG>(bottom, t.surface->height);
    std::vector<double> crossings;
    for (int y = top; y < bottom; ++y) {
        double cy = y + 0.5;
        crossings.clear();
        for (size_t i = 0; i < points.size(); ++i) {
            POINT a = points[i], b = points[(i + 1) % points.size()];
            // Keeps edges whose ends lie on different sides of the row's centre. Horizontal edges
            // drop out, so the division is by a non-zero height, and a closed path yields an even
            // number of crossings.
            if ((a.y <= cy) == (b.y <= cy)) continue;
            crossings.push_back(a.x + (cy - a.y) * double(b.x - a.x) / double(b.y - a.y));
        }
        std::sort(crossings.begin(), crossings.end());
        // Crossings are taken in pairs, which is the alternate rule: 2, 5, 8, 11 fill 2 to 5 and 8
        // to 11 and leave the gap between them open.
        for (size_t i = 0; i + 1 < crossings.size(); i += 2) {
            int x0 = int(std::ceil(crossings[i] - 0.5)),
                x1 = int(std::ceil(crossings[i + 1] - 0.5));
            PaintRect(t, RECT{x0, y, x1, y + 1}, paint, t.dc->state.rop2);
        }
    }
}

// The span of a row covered by a rectangle with elliptic corners (an ellipse when the corners
// are as large as the box), its edges moved inwards by `inset` pixels.
bool CurvedSpan(const RECT& box, SIZE corner, int inset, int y, int* x0, int* x1) {
    double left = box.left + inset, right = box.right - inset, top = box.top + inset,
           bottom = box.bottom - inset;
    // An inset that uses up the box leaves no inner shape; DrawShape then paints the row with the
    // pen alone.
    if (right <= left || bottom <= top) return false;
    // The corner is given as the full size of its ellipse, hence the halves. The radii shrink with
    // the inset so that the inner edge follows the outer one, and they are limited to half the
    // box.
    double rx = std::max(0.0, std::min(corner.cx / 2.0 - inset, (right - left) / 2)),
           ry = std::max(0.0, std::min(corner.cy / 2.0 - inset, (bottom - top) / 2));
    double cy = y + 0.5;
    if (cy < top || cy >= bottom) return false;
    double shrink = 0;
    if (rx > 0 && ry > 0) {
        // How far the row's centre reaches into a corner, from 0 at the straight part to 1 at the
        // tip.
        double dy = cy < top + ry      ? (top + ry - cy) / ry
                    : cy > bottom - ry ? (cy - bottom + ry) / ry
                                       : 0;
        if (dy >= 1) return false;
        // The ellipse equation solved for the indentation. In a box of 10 by 10 with full corners,
        // row 0 has dy = 0.9 and shrink of about 2.82, so x0 = 3 and x1 = 7, four pixels.
        shrink = rx - rx * std::sqrt(1 - dy * dy);
    }
    *x0 = int(std::ceil(left + shrink - 0.5));
    *x1 = int(std::ceil(right - shrink - 0.5));
    // False also for a row that covers no pixel centre; the output values are then not a span to
    // draw.
    return *x0 < *x1;
}

// Outline of the pen's width inside the shape and the brush over the rest, each pixel once.
void DrawShape(const Target& t, RECT box, SIZE corner) {
    int width = PenWidth(PenOf(t)), rop2 = t.dc->state.rop2;
    Paint pen = ColorPaint(t, PenOf(t)->logical.lopnColor);
    Paint brush = BrushPaint(t, t.dc->state.brush.get());
    int top = std::max<int>(box.top, 0), bottom = std::min<int>(box.bottom, t.surface->height);
    for (int y = top; y < bottom; ++y) {
        int o0, o1, i0, i1;
        // The outer span limits the row and the inner one, inset by the pen's width, splits it
        // into pen and brush.
        if (!CurvedSpan(box, corner, 0, y, &o0, &o1)) continue;
        // Without a pen the brush fills the full outer shape.
        if (!width) {
            PaintRect(t, RECT{o0, y, o1, y + 1}, brush, rop2);
            continue;
        }
        // Near the top and bottom the inner shape has no span, so the whole row belongs to the
        // outline.
        if (!CurvedSpan(box, corner, width, y, &i0, &i1)) {
            PaintRect(t, RECT{o0, y, o1, y + 1}, pen, rop2);
            continue;
        }
        // The three spans share their borders, so no pixel is painted twice and inverting
        // operations come out right.
        PaintRect(t, RECT{o0, y, i0, y + 1}, pen, rop2);
        PaintRect(t, RECT{i0, y, i1, y + 1}, brush, rop2);
        PaintRect(t, RECT{i1, y, o1, y + 1}, pen, rop2);
    }
}

} // namespace
} // namespace wce::gdi

using namespace wce::gdi;

int FillRect(HDC dc, const RECT* rect, HBRUSH brushHandle) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    Target t;
    std::shared_ptr<Dc> keep;
    if (!MakeTarget(dc, &t, &keep)) return 0;
    auto brush = ResolveBrush(brushHandle);
    if (!rect || !brush) {
        // A missing rectangle is a bad parameter, while a brush that cannot be resolved is a bad
        // handle.
        SetLastError(rect ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Fills with a plain copy; the DC's own raster mode and selected brush play no part.
    PaintRect(t, t.ToSurface(*rect), BrushPaint(t, brush.get()), R2_COPYPEN);
    return 1;
}

BOOL FillRgn(HDC dc, HRGN regionHandle, HBRUSH brushHandle) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    Target t;
    std::shared_ptr<Dc> keep;
    if (!MakeTarget(dc, &t, &keep)) return FALSE;
    auto region = FindAs<RegionObject>(regionHandle, OBJ_REGION);
    auto brush = ResolveBrush(brushHandle);
    if (!region || !brush) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Built once for all rectangles, as colour and pattern do not change between them.
    Paint paint = BrushPaint(t, brush.get());
    for (const RECT& r : region->region.rects)
        PaintRect(t, t.ToSurface(r), paint, R2_COPYPEN);
    return TRUE;
}

BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    Target t;
    std::shared_ptr<Dc> keep;
    if (!MakeTarget(dc, &t, &keep)) return FALSE;
    // There is no source here, so an operation that needs one is refused before anything is drawn.
    if (RopUsesSource(rop)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Normalising makes a negative width or height cover the area to the left of or above the
    // starting point.
    RECT area = t.ToSurface(Normalized(x, y, x + width, y + height));
    Paint paint = BrushPaint(t, t.dc->state.brush.get());
    if (paint.none && RopUsesPattern(rop)) return TRUE; // a null brush paints nothing
    const Surface& s = *t.surface;
    unsigned code = (rop >> 16) & 0xFF;
    // PATCOPY does not depend on the destination, so it can use the faster path in PaintRect.
    if (code == 0xF0) {
        PaintRect(t, area, paint, R2_COPYPEN);
        return TRUE;
    }
    for (const RECT& c : *t.clip) {
        RECT r = Intersect(area, c);
        for (int v = r.top; v < r.bottom; ++v)
            for (int u = r.left; u < r.right; ++u)
                s.Put(u, v, Rop3(code, paint.At(u, v), 0, s.Get(u, v)) & s.RawMask());
    }
    return TRUE;
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    Target t;
    std::shared_ptr<Dc> keep;
    if (!MakeTarget(dc, &t, &keep)) return FALSE;
    // Reversed corners are put in order first; the right and bottom edges are exclusive.
    RECT r = t.ToSurface(Normalized(left, top, right, bottom));
    if (IsEmpty(r)) return TRUE;
    int width = PenWidth(PenOf(t)), rop2 = t.dc->state.rop2;
    Paint brush = BrushPaint(t, t.dc->state.brush.get());
    if (!width) {
        // Without an outline the filled area is one pixel smaller each way.
        PaintRect(t, RECT{r.left, r.top, r.right - 1, r.bottom - 1}, brush, rop2);
        return TRUE;
    }
    // The outline lies inside the rectangle; its four bands and the interior do not overlap,
    // so every pixel sees the raster operation once.
    Paint pen = ColorPaint(t, PenOf(t)->logical.lopnColor);
    // When the bands would meet or overlap there is no interior, and the pen fills everything: a
    // width of 3 in a box 6 pixels wide is such a case.
    if (2 * width >= r.right - r.left || 2 * width >= r.bottom - r.top) {
        PaintRect(t, r, pen, rop2);
        return TRUE;
    }
    // The top and bottom bands own the corners. For a box of 10 by 10 and a width of 2 they take
    // rows 0 to 1 and 8 to 9; the side bands and the interior share rows 2 to 7.
    PaintRect(t, RECT{r.left, r.top, r.right, r.top + width}, pen, rop2);
    PaintRect(t, RECT{r.left, r.bottom - width, r.right, r.bottom}, pen, rop2);
    PaintRect(t, RECT{r.left, r.top + width, r.left + width, r.bottom - width}, pen, rop2);
    PaintRect(t, RECT{r.right - width, r.top + width, r.right, r.bottom - width}, pen, rop2);
    PaintRect(t, RECT{r.left + width, r.top + width, r.right - width, r.bottom - width}, brush,
              rop2);
    return TRUE;
}

BOOL Ellipse(HDC dc, int left, int top, int right, int bottom) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    Target t;
    std::shared_ptr<Dc> keep;
    if (!MakeTarget(dc, &t, &keep)) return FALSE;
    RECT box = t.ToSurface(Normalized(left, top, right, bottom));
    // Corners as large as the box leave no straight edges, which makes the rounded rectangle an
    // ellipse.
    DrawShape(t, box, SIZE{box.right - box.left, box.bottom - box.top});
    return TRUE;
}

BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    Target t;
    std::shared_ptr<Dc> keep;
    if (!MakeTarget(dc, &t, &keep)) return FALSE;
    DrawShape(t, t.ToSurface(Normalized(left, top, right, bottom)),
              SIZE{std::abs(width), std::abs(height)});
    return TRUE;
}

BOOL Polygon(HDC dc, const POINT* points, int count) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    Target t;
    std::shared_ptr<Dc> keep;
    if (!MakeTarget(dc, &t, &keep)) return FALSE;
    // Two points are accepted: they enclose no area, so just the outline is drawn.
    if (!points || count < 2) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<POINT> path = ToSurface(t, points, count);
    // The fill comes first, so the outline ends up on top of it. Both use the path already
    // converted to surface coordinates.
    FillPolygon(t, path);
    Stroke(t, path.data(), count, true);
    return TRUE;
}

BOOL MoveToEx(HDC dc, int x, int y, LPPOINT previous) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto d = FindDc(dc);
    if (!d) return FALSE;
    if (previous) *previous = d->state.position;
    // Kept in logical coordinates, so a later change of the viewport also moves the start of the
    // next line.
    d->state.position = POINT{x, y};
    return TRUE;
}

BOOL GetCurrentPositionEx(HDC dc, LPPOINT position) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto d = FindDc(dc);
    if (!d || !position) return FALSE;
    *position = d->state.position;
    return TRUE;
}

BOOL LineTo(HDC dc, int x, int y) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    Target t;
    std::shared_ptr<Dc> keep;
    if (!MakeTarget(dc, &t, &keep)) return FALSE;
    // Reads the old position before it is replaced below.
    POINT path[2] = {t.dc->state.position, POINT{x, y}};
    std::vector<POINT> s = ToSurface(t, path, 2);
    Stroke(t, s.data(), 2, false);
    // The position moves even if a null pen drew nothing or the line was clipped away. With a pen
    // one pixel wide the end point stays undrawn, and the next LineTo starts by drawing it.
    t.dc->state.position = POINT{x, y};
    return TRUE;
}

BOOL Polyline(HDC dc, const POINT* points, int count) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    Target t;
    std::shared_ptr<Dc> keep;
    if (!MakeTarget(dc, &t, &keep)) return FALSE;
    if (!points || count < 2) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<POINT> s = ToSurface(t, points, count);
    // Works from the given points alone; the DC's current position is neither used nor moved.
    Stroke(t, s.data(), count, false);
    return TRUE;
}

COLORREF GetPixel(HDC dc, int x, int y) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    Target t;
    std::shared_ptr<Dc> keep;
    if (!MakeTarget(dc, &t, &keep)) return CLR_INVALID;
    int u = Target::Shift(x, t.origin.x), v = Target::Shift(y, t.origin.y);
    // Points outside the clip, such as covered parts of a window, cannot be read.
    if (!t.Visible(u, v)) return CLR_INVALID;
    return t.surface->ToColor(t.surface->Get(u, v));
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF color) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    Target t;
    std::shared_ptr<Dc> keep;
    if (!MakeTarget(dc, &t, &keep)) return CLR_INVALID;
    int u = Target::Shift(x, t.origin.x), v = Target::Shift(y, t.origin.y);
    if (!t.Visible(u, v)) return CLR_INVALID;
    // The DC's raster mode is not applied. The returned colour is read back from the converted
    // value, so it can differ from the requested one on a surface with fewer bits.
    uint32_t raw = t.surface->FromColor(color);
    t.surface->Put(u, v, raw);
    return t.surface->ToColor(raw);
}

BOOL GradientFill(HDC dc, PTRIVERTEX vertices, ULONG vertexCount, PVOID meshes, ULONG meshCount,
                  ULONG mode) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    Target t;
    std::shared_ptr<Dc> keep;
    if (!MakeTarget(dc, &t, &keep)) return FALSE;
    // Only the two rectangle modes are handled, so the meshes can be read as GRADIENT_RECT.
    if (!vertices || !meshes || (mode != GRADIENT_FILL_RECT_H && mode != GRADIENT_FILL_RECT_V)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const GRADIENT_RECT* rects = static_cast<const GRADIENT_RECT*>(meshes);
    for (ULONG m = 0; m < meshCount; ++m) {
        // Indices are checked as each mesh is reached; when a later one is bad, the rectangles
        // before it have already been painted.
        if (rects[m].UpperLeft >= vertexCount || rects[m].LowerRight >= vertexCount) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        // Copies, because the swap below must not alter the caller's vertices, which several
        // meshes may share.
        TRIVERTEX a = vertices[rects[m].UpperLeft], b = vertices[rects[m].LowerRight];
        bool horizontal = mode == GRADIENT_FILL_RECT_H;
        // The colour runs from the vertex with the smaller coordinate along the gradient.
        if (horizontal ? a.x > b.x : a.y > b.y) std::swap(a, b);
        RECT area = Normalized(a.x, a.y, b.x, b.y);
        // The gradient is drawn in bands one pixel thick. With no extent there are no steps, so
        // the division in mix is not reached.
        int steps = horizontal ? area.right - area.left : area.bottom - area.top;
        for (int i = 0; i < steps; ++i) {
            // Channels have 16 bits, of which the high byte is used. From 0 to 0xFF00 in four
            // steps the bands get 0, 63, 127 and 191; the end colour itself is not reached.
            auto mix = [&](USHORT from, USHORT to) {
                return BYTE((int(from) + (int(to) - int(from)) * i / steps) >> 8);
            };
            COLORREF c = RGB(mix(a.Red, b.Red), mix(a.Green, b.Green), mix(a.Blue, b.Blue));
            RECT band = horizontal ? RECT{area.left + i, area.top, area.left + i + 1, area.bottom}
                                   : RECT{area.left, area.top + i, area.right, area.top + i + 1};
            PaintRect(t, t.ToSurface(band), ColorPaint(t, c), R2_COPYPEN);
        }
    }
    return TRUE;
}
