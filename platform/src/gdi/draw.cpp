// Filling, rectangles, lines, polygons, single pixels and gradients.
#include <algorithm>
#include <cmath>

#include "gdi/raster.h"
#include "wce/kernel.h"

namespace wce::gdi {

bool MakeTarget(HDC handle, Target* t, std::shared_ptr<Dc>* keep) {
    *keep = FindDc(handle);
    if (!*keep) return false;
    Dc& dc = **keep;
    t->dc = &dc;
    t->surface = DcSurface(dc);
    t->origin = DcOrigin(dc);
    t->clip = &DcClip(dc);
    return true;
}

uint32_t Paint::At(int x, int y) const {
    if (!pattern) return raw;
    int px = x % pattern->width, py = y % pattern->height;
    if (px < 0) px += pattern->width;
    if (py < 0) py += pattern->height;
    uint32_t v = pattern->Get(px, py);
    if (pattern->deviceMono) return dest->FromColor(v ? bk : text);
    if (pattern->SameLayout(*dest)) return v;
    return dest->FromColor(pattern->ToColor(v));
}

Paint ColorPaint(const Target& t, COLORREF color) {
    Paint p;
    p.dest = t.surface;
    p.raw = t.surface->FromColor(color);
    return p;
}

Paint BrushPaint(const Target& t, const Brush* brush) {
    Paint p;
    p.dest = t.surface;
    if (!brush || brush->logical.lbStyle == BS_NULL) {
        p.none = true;
        return p;
    }
    if (brush->pattern) {
        p.pattern = &brush->pattern->surface;
        p.text = t.dc->state.textColor;
        p.bk = t.dc->state.bkColor;
        return p;
    }
    p.raw = t.surface->FromColor(brush->logical.lbColor);
    return p;
}

void PaintRect(const Target& t, const RECT& area, const Paint& paint, int rop2) {
    if (paint.none || rop2 == R2_NOP) return;
    const Surface& s = *t.surface;
    uint32_t mask = s.RawMask();
    for (const RECT& c : *t.clip) {
        RECT r = Intersect(area, c);
        if (IsEmpty(r)) continue;
        if (!paint.pattern && rop2 == R2_COPYPEN && s.bpp == 16) {
            for (int y = r.top; y < r.bottom; ++y)
                std::fill_n(reinterpret_cast<uint16_t*>(s.Row(y)) + r.left, r.right - r.left,
                            uint16_t(paint.raw));
            continue;
        }
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                s.Put(x, y, Rop2(rop2, paint.At(x, y), s.Get(x, y)) & mask);
    }
}

namespace {

void Plot(const Target& t, int x, int y, const Paint& paint, int rop2) {
    const Surface& s = *t.surface;
    if (x < 0 || y < 0 || x >= s.width || y >= s.height || !t.Visible(x, y)) return;
    s.Put(x, y, Rop2(rop2, paint.At(x, y), s.Get(x, y)) & s.RawMask());
}

// The pixels of a line from a to b (surface coordinates), the end point left out.
template <class F> void Bresenham(POINT a, POINT b, F&& visit) {
    int dx = std::abs(b.x - a.x), dy = -std::abs(b.y - a.y);
    int sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
    int err = dx + dy, x = a.x, y = a.y;
    while (x != b.x || y != b.y) {
        visit(x, y);
        int e2 = 2 * err;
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

const Pen* PenOf(const Target& t) { return t.dc->state.pen.get(); }
int PenWidth(const Pen* pen) {
    return pen->logical.lopnStyle == PS_NULL ? 0 : std::max<int>(1, pen->logical.lopnWidth.x);
}

// Draws the joined segments of points (surface coordinates). A wide pen is a square of its
// width around each pixel of the path; every covered pixel is changed once.
void Stroke(const Target& t, const POINT* points, int count, bool close) {
    const Pen* pen = PenOf(t);
    int width = PenWidth(pen);
    if (!width || count < 2) return;
    Paint paint = ColorPaint(t, pen->logical.lopnColor);
    int rop2 = t.dc->state.rop2;
    int segments = close ? count : count - 1;
    if (width == 1) {
        for (int i = 0; i < segments; ++i)
            Bresenham(points[i], points[(i + 1) % count],
                      [&](int x, int y) { Plot(t, x, y, paint, rop2); });
        return;
    }
    std::vector<uint64_t> covered;
    int before = width / 2;
    for (int i = 0; i < segments; ++i)
        Bresenham(points[i], points[(i + 1) % count], [&](int x, int y) {
            for (int v = y - before; v < y - before + width; ++v)
                for (int u = x - before; u < x - before + width; ++u)
                    if (u >= 0 && v >= 0 && u < t.surface->width && v < t.surface->height)
                        covered.push_back(uint64_t(uint32_t(v)) << 32 | uint32_t(u));
        });
    std::sort(covered.begin(), covered.end());
    covered.erase(std::unique(covered.begin(), covered.end()), covered.end());
    for (uint64_t p : covered) Plot(t, int(uint32_t(p)), int(p >> 32), paint, rop2);
}

std::vector<POINT> ToSurface(const Target& t, const POINT* points, int count) {
    std::vector<POINT> out(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        out[size_t(i)] = POINT{points[i].x + t.origin.x, points[i].y + t.origin.y};
    return out;
}

// Fills the inside of a polygon (alternate rule, pixel centres) with the DC's brush.
void FillPolygon(const Target& t, const std::vector<POINT>& points) {
    Paint paint = BrushPaint(t, t.dc->state.brush.get());
    if (paint.none) return;
    LONG top = points[0].y, bottom = points[0].y;
    for (const POINT& p : points) {
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    top = std::max<LONG>(top, 0);
    bottom = std::min<LONG>(bottom, t.surface->height);
    std::vector<double> crossings;
    for (int y = top; y < bottom; ++y) {
        double cy = y + 0.5;
        crossings.clear();
        for (size_t i = 0; i < points.size(); ++i) {
            POINT a = points[i], b = points[(i + 1) % points.size()];
            if ((a.y <= cy) == (b.y <= cy)) continue;
            crossings.push_back(a.x + (cy - a.y) * double(b.x - a.x) / double(b.y - a.y));
        }
        std::sort(crossings.begin(), crossings.end());
        for (size_t i = 0; i + 1 < crossings.size(); i += 2) {
            int x0 = int(std::ceil(crossings[i] - 0.5)), x1 = int(std::ceil(crossings[i + 1] - 0.5));
            PaintRect(t, RECT{x0, y, x1, y + 1}, paint, t.dc->state.rop2);
        }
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
        SetLastError(rect ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return 0;
    }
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
    Paint paint = BrushPaint(t, brush.get());
    for (const RECT& r : region->region.rects) PaintRect(t, t.ToSurface(r), paint, R2_COPYPEN);
    return TRUE;
}

BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    Target t;
    std::shared_ptr<Dc> keep;
    if (!MakeTarget(dc, &t, &keep)) return FALSE;
    if (RopUsesSource(rop)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    RECT area = t.ToSurface(Normalized(x, y, x + width, y + height));
    Paint paint = BrushPaint(t, t.dc->state.brush.get());
    if (paint.none && RopUsesPattern(rop)) return TRUE;  // a null brush paints nothing
    const Surface& s = *t.surface;
    unsigned code = (rop >> 16) & 0xFF;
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
    if (2 * width >= r.right - r.left || 2 * width >= r.bottom - r.top) {
        PaintRect(t, r, pen, rop2);
        return TRUE;
    }
    PaintRect(t, RECT{r.left, r.top, r.right, r.top + width}, pen, rop2);
    PaintRect(t, RECT{r.left, r.bottom - width, r.right, r.bottom}, pen, rop2);
    PaintRect(t, RECT{r.left, r.top + width, r.left + width, r.bottom - width}, pen, rop2);
    PaintRect(t, RECT{r.right - width, r.top + width, r.right, r.bottom - width}, pen, rop2);
    PaintRect(t, RECT{r.left + width, r.top + width, r.right - width, r.bottom - width}, brush,
              rop2);
    return TRUE;
}

BOOL Polygon(HDC dc, const POINT* points, int count) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    Target t;
    std::shared_ptr<Dc> keep;
    if (!MakeTarget(dc, &t, &keep)) return FALSE;
    if (!points || count < 2) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<POINT> path = ToSurface(t, points, count);
    FillPolygon(t, path);
    Stroke(t, path.data(), count, true);
    return TRUE;
}

BOOL MoveToEx(HDC dc, int x, int y, LPPOINT previous) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto d = FindDc(dc);
    if (!d) return FALSE;
    if (previous) *previous = d->state.position;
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
    POINT path[2] = {t.dc->state.position, POINT{x, y}};
    std::vector<POINT> s = ToSurface(t, path, 2);
    Stroke(t, s.data(), 2, false);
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
    Stroke(t, s.data(), count, false);
    return TRUE;
}

COLORREF GetPixel(HDC dc, int x, int y) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    Target t;
    std::shared_ptr<Dc> keep;
    if (!MakeTarget(dc, &t, &keep)) return CLR_INVALID;
    int u = x + t.origin.x, v = y + t.origin.y;
    if (!t.Visible(u, v)) return CLR_INVALID;
    return t.surface->ToColor(t.surface->Get(u, v));
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF color) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    Target t;
    std::shared_ptr<Dc> keep;
    if (!MakeTarget(dc, &t, &keep)) return CLR_INVALID;
    int u = x + t.origin.x, v = y + t.origin.y;
    if (!t.Visible(u, v)) return CLR_INVALID;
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
    if (!vertices || !meshes || (mode != GRADIENT_FILL_RECT_H && mode != GRADIENT_FILL_RECT_V)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const GRADIENT_RECT* rects = static_cast<const GRADIENT_RECT*>(meshes);
    for (ULONG m = 0; m < meshCount; ++m) {
        if (rects[m].UpperLeft >= vertexCount || rects[m].LowerRight >= vertexCount) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        TRIVERTEX a = vertices[rects[m].UpperLeft], b = vertices[rects[m].LowerRight];
        if (a.x > b.x) std::swap(a.x, b.x);
        if (a.y > b.y) std::swap(a.y, b.y);
        bool horizontal = mode == GRADIENT_FILL_RECT_H;
        int steps = horizontal ? b.x - a.x : b.y - a.y;
        for (int i = 0; i < steps; ++i) {
            auto mix = [&](USHORT from, USHORT to) {
                return BYTE((int(from) + (int(to) - int(from)) * i / steps) >> 8);
            };
            COLORREF c = RGB(mix(a.Red, b.Red), mix(a.Green, b.Green), mix(a.Blue, b.Blue));
            RECT band = horizontal ? RECT{a.x + i, a.y, a.x + i + 1, b.y}
                                   : RECT{a.x, a.y + i, b.x, a.y + i + 1};
            PaintRect(t, t.ToSurface(band), ColorPaint(t, c), R2_COPYPEN);
        }
    }
    return TRUE;
}
