// Shapes: bounding boxes and the triangle test, regions built from a pixel test or from a
// bitmap's colours, and lines drawn straight into raw pixel buffers.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "mivora/mivora.h"

namespace {

// Collects one rectangle per horizontal run of pixels into RGNDATA, and turns the buffer into
// a region joined to the result every kJoinEvery rectangles, so that a large shape never
// needs one huge buffer.
class RegionBuilder {
public:
    // Both constants count rectangles, not bytes. kJoinEvery is a multiple of kGrowBy, so the
    // buffer grows by 100 up to 2000, where AddRun flushes it before more room is needed.
    static constexpr size_t kGrowBy = 100;
    static constexpr size_t kJoinEvery = 2000;

    RegionBuilder() { Reserve(kGrowBy); }

    ~RegionBuilder() {
        if (result_) DeleteObject(result_);
    }

    // xEnd is one past the last pixel, since GDI regions leave out the right and bottom edges:
    // pixels 3 to 6 of row 2 come in as (3, 7, 2) and are stored as {3, 2, 7, 3}. After a failure
    // further runs are dropped, and Finish reports it with null.
    void AddRun(int xStart, int xEnd, int y) {
        if (failed_) return;
        if (count_ == capacity_) Reserve(capacity_ + kGrowBy);
        if (failed_) return;
        Rects()[count_++] = {xStart, y, xEnd, y + 1};
        if (count_ == kJoinEvery) Flush();
    }

    // The region made so far (empty when no run was added); null when the platform failed.
    HRGN Finish() {
        // Joins the runs still in the buffer; without this the last, partly filled batch would be
        // lost.
        Flush();
        if (failed_) return nullptr;
        HRGN region = result_ ? result_ : CreateRectRgn(0, 0, 0, 0);
        // The caller owns the region from here on, so the destructor must not find it.
        result_ = nullptr;
        return region;
    }

private:
    // Computed afresh at each use, because Reserve may move the buffer.
    RECT* Rects() { return reinterpret_cast<RECT*>(buffer_.data() + sizeof(RGNDATAHEADER)); }

    void Reserve(size_t rects) {
        buffer_.resize(sizeof(RGNDATAHEADER) + rects * sizeof(RECT));
        capacity_ = rects;
    }

    void Flush() {
        if (failed_ || count_ == 0) return;
        RGNDATAHEADER* header = reinterpret_cast<RGNDATAHEADER*>(buffer_.data());
        header->dwSize = sizeof(RGNDATAHEADER);
        header->iType = RDH_RECTANGLES;
        header->nCount = DWORD(count_);
        header->nRgnSize = 0;
        RECT bounds = Rects()[0];
        for (size_t i = 1; i < count_; ++i) {
            const RECT& r = Rects()[i];
            bounds = {std::min(bounds.left, r.left), std::min(bounds.top, r.top),
                      std::max(bounds.right, r.right), std::max(bounds.bottom, r.bottom)};
        }
        header->rcBound = bounds;
        const DWORD size = DWORD(sizeof(RGNDATAHEADER) + count_ * sizeof(RECT));
        HRGN piece = ExtCreateRegion(nullptr, size, reinterpret_cast<RGNDATA*>(buffer_.data()));
        // The batch is done whether or not the platform took it. The capacity stays, so the next
        // batch reuses the buffer.
        count_ = 0;
        if (!piece) {
            failed_ = true;
            return;
        }
        if (!result_) {
            result_ = piece;
            return;
        }
        // CombineRgn writes the union into result_ and leaves piece alone, so piece has to be
        // deleted here on success and on failure.
        if (CombineRgn(result_, result_, piece, RGN_OR) == ERROR) failed_ = true;
        DeleteObject(piece);
    }

    std::vector<BYTE> buffer_;
    size_t capacity_ = 0;
    size_t count_ = 0;
    HRGN result_ = nullptr;
    bool failed_ = false;
};

// Twice the signed area of the triangle a, b, (x, y): zero on the line through a and b, otherwise
// the sign tells the side. Widening before the subtraction keeps coordinates that lie far apart
// from wrapping in 32 bits.
LONGLONG Cross(const POINT& a, const POINT& b, LONGLONG x, LONGLONG y) {
    return (LONGLONG(b.x) - a.x) * (y - a.y) - (LONGLONG(b.y) - a.y) * (x - a.x);
}

// Zero belongs to neither side, which is what makes points on an edge count as inside the
// triangle.
bool OppositeSides(LONGLONG p, LONGLONG q) {
    return (p < 0 && q > 0) || (p > 0 && q < 0);
}

// Bresenham's line with both ends drawn. rowLength is in pixels, not bytes, and nothing is
// clipped, so both ends must lie inside the buffer. From (0, 0) to (4, 2) error starts at 2 * 2 -
// 4 = 0 and the pixels are (0, 0), (1, 1), (2, 1), (3, 2), (4, 2). Equal ends give one pixel.
template <class Pixel>
int DrawLine(int x0, int y0, int x1, int y1, Pixel* buffer, Pixel value, int rowLength) {
    if (!buffer) return 0;
    const LONGLONG dx = std::llabs(LONGLONG(x1) - x0), dy = std::llabs(LONGLONG(y1) - y0);
    const ptrdiff_t stepX = x1 >= x0 ? 1 : -1;
    const ptrdiff_t stepY = (y1 >= y0 ? 1 : -1) * ptrdiff_t(rowLength);
    // The longer axis moves at each step and the shorter one when error reaches zero, so steep
    // lines get no gaps.
    const bool alongX = dx > dy;
    const LONGLONG major = alongX ? dx : dy, minor = alongX ? dy : dx;
    const ptrdiff_t majorStep = alongX ? stepX : stepY, minorStep = alongX ? stepY : stepX;
    Pixel* pixel = buffer + ptrdiff_t(y0) * rowLength + x0;
    LONGLONG error = 2 * minor - major;
    for (LONGLONG i = 0; i <= major; ++i) {
        *pixel = value;
        if (error >= 0) {
            pixel += minorStep;
            error -= 2 * major;
        }
        error += 2 * minor;
        pixel += majorStep;
    }
    return 1;
}

} // namespace

extern "C" {

// The box starts at the origin and can only grow, so it contains (0, 0): the points (10, 20) and
// (50, 40) give {0, 0, 50, 40}. Right and bottom are the largest coordinates themselves, not one
// past them.
RECT* GetPolygonRect(RECT* rect, const POINT* points, int count) {
    if (!rect) return nullptr;
    *rect = {0, 0, 0, 0};
    for (int i = 0; points && i < count; ++i) {
        rect->left = std::min(rect->left, points[i].x);
        rect->top = std::min(rect->top, points[i].y);
        rect->right = std::max(rect->right, points[i].x);
        rect->bottom = std::max(rect->bottom, points[i].y);
    }
    return rect;
}

// The unnamed count is there to fit PolygonPointTest; three points are read whatever it says.
// Corners may run in either direction, since sides are compared with the third corner and not with
// a fixed sign.
int IsPtInTriangle(const POINT* points, int, int x, int y) {
    if (!points) return 0;
    const POINT& a = points[0];
    const POINT& b = points[1];
    const POINT& c = points[2];
    if (Cross(a, b, c.x, c.y) == 0) {
        // A triangle without area is the segments between its corners: the point must lie on
        // their line and within their span.
        if (Cross(a, b, x, y) != 0 || Cross(a, c, x, y) != 0 || Cross(b, c, x, y) != 0) return 0;
        // The span check is what rejects points on the line beyond the corners. With three equal
        // corners it leaves just that one point.
        return x >= std::min({a.x, b.x, c.x}) && x <= std::max({a.x, b.x, c.x}) &&
               y >= std::min({a.y, b.y, c.y}) && y <= std::max({a.y, b.y, c.y});
    }
    const POINT* corners[3] = {&a, &b, &c};
    for (int i = 0; i < 3; ++i) {
        const POINT& from = *corners[i];
        const POINT& to = *corners[(i + 1) % 3];
        const POINT& third = *corners[(i + 2) % 3];
        // For (0, 0), (4, 0), (0, 4) and the point (3, 3), the edge from (4, 0) to (0, 4) gives -8
        // for the point and 16 for the corner (0, 0), so the point is outside.
        if (OppositeSides(Cross(from, to, x, y), Cross(from, to, third.x, third.y))) return 0;
    }
    return 1;
}

int BufferDrawLine_8(int x0, int y0, int x1, int y1, BYTE* buffer, BYTE value, int rowLength) {
    return DrawLine(x0, y0, x1, y1, buffer, value, rowLength);
}

int BufferDrawLine_16(int x0, int y0, int x1, int y1, WORD* buffer, WORD value, int rowLength) {
    return DrawLine(x0, y0, x1, y1, buffer, value, rowLength);
}

HRGN CreatePolygonRgn(const POINT* points, int count, PolygonPointTest test) {
    if (!points || !test) return nullptr;
    RECT bounds;
    GetPolygonRect(&bounds, points, count);
    const int width = bounds.right - bounds.left, height = bounds.bottom - bounds.top;
    RegionBuilder builder;
    // Both loops include their upper bound because the box from GetPolygonRect ends on the
    // outermost points.
    for (int y = 0; y <= height; ++y) {
        int runStart = -1;
        for (int x = 0; x <= width; ++x) {
            const bool inside = test(points, count, x, y) != 0;
            if (inside && runStart < 0) runStart = x;
            if (!inside && runStart >= 0) {
                builder.AddRun(runStart, x, y);
                runStart = -1;
            }
        }
        // A run that reaches the last column has no outside pixel after it to close it.
        if (runStart >= 0) builder.AddRun(runStart, width + 1, y);
    }
    return builder.Finish();
}

// The region covers the pixels whose colour is not within tolerance of color. The bitmap is first
// copied to 32 bits, so one pixel test serves source bitmaps of different depths.
HRGN CreateRgnFromBitmap(HBITMAP bitmap, COLORREF color, COLORREF tolerance) {
    BITMAP info{};
    if (!bitmap || !GetObjectW(bitmap, sizeof(info), &info)) return nullptr;
    const int width = info.bmWidth, height = std::abs(info.bmHeight);
    if (width <= 0 || height <= 0) return nullptr;

    DWORD* pixels = nullptr;
    HBITMAP copy = CreateHBitmap(reinterpret_cast<void**>(&pixels), width, height, 32, nullptr, 0);
    if (!copy) return nullptr;
    HDC screen = GetDC(nullptr);
    HDC from = CreateCompatibleDC(screen), to = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    bool copied = false;
    if (from && to) {
        HGDIOBJ oldFrom = SelectObject(from, bitmap), oldTo = SelectObject(to, copy);
        copied = BitBlt(to, 0, 0, width, height, from, 0, 0, SRCCOPY) != FALSE;
        // A bitmap must be out of its device context before it is deleted or selected into another
        // one.
        SelectObject(from, oldFrom);
        SelectObject(to, oldTo);
    }
    if (from) DeleteDC(from);
    if (to) DeleteDC(to);
    if (!copied) {
        DeleteObject(copy);
        return nullptr;
    }

    // Per channel (blue, green, red as the 32-bit pixel stores them) the range of colours
    // that stay out of the region.
    int low[3], high[3];
    for (int c = 0; c < 3; ++c) {
        const int shift = 16 - 8 * c; // COLORREF keeps red lowest
        const int value = BYTE(color >> shift), spread = BYTE(tolerance >> shift);
        // The range is clamped to a byte: a value of 250 with a spread of 10 gives 240 to 255.
        low[c] = std::max(0, value - spread);
        high[c] = std::min(255, value + spread);
    }
    auto outside = [&](DWORD pixel) {
        for (int c = 0; c < 3; ++c) {
            const int v = BYTE(pixel >> (8 * c));
            if (v < low[c] || v > high[c]) return true;
        }
        return false;
    };
    RegionBuilder builder;
    for (int y = 0; y < height; ++y) {
        // Rows of 32-bit pixels need no padding, so width alone is the row length.
        const DWORD* row = pixels + size_t(y) * size_t(width);
        int runStart = -1;
        for (int x = 0; x < width; ++x) {
            const bool in = outside(row[x]);
            if (in && runStart < 0) runStart = x;
            if (!in && runStart >= 0) {
                builder.AddRun(runStart, x, y);
                runStart = -1;
            }
        }
        if (runStart >= 0) builder.AddRun(runStart, width, y);
    }
    DeleteObject(copy);
    return builder.Finish();
}

// Returns 1 once the region exists, even an empty one; the result of the fill is not looked at.
int DrawTriangle(HDC dc, const POINT* points, COLORREF color) {
    HRGN region = CreatePolygonRgn(points, 3, IsPtInTriangle);
    if (!region) return 0;
    FillRgnBackGround(dc, region, color);
    DeleteObject(region);
    return 1;
}

} // extern "C"
