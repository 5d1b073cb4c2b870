// Drawing helpers over a device context: fills, transparent and outlined text, rubber-band and
// frame rectangles, bitmaps drawn centred or stretched, colour interpolation and rectangle
// moves between window and screen.
#include <algorithm>
#include <cmath>

#include "mivora/graphics/drawing_internal.h"
#include "mivora/mivora.h"

namespace {

// Shifts of 0, 8 and 16 pick red, green and blue from a COLORREF; the cast drops the bits above
// the chosen channel, so 0x332211 with shift 8 gives 0x22.
BYTE Channel(COLORREF color, int shift) {
    return BYTE(color >> shift);
}

// A key channel of outlined text: 10 away from the edge, and different from the face.
int KeyChannel(int edge, int face) {
    int key = edge + 10;
    if (key > 255 || key == face) {
        // An edge of 100 with a face of 110 steps down to 90. The last branch needs an edge below
        // 10 whose face is exactly 10 higher: edge 5 and face 15 give 25.
        if (edge - 10 >= 0)
            key = edge - 10;
        else
            key = face + 10 <= 255 ? face + 10 : face - 10;
    }
    return key;
}

// Each channel halved on its own, so no bit crosses into the channel below.
COLORREF HalfColor(COLORREF color) {
    // The mask clears the top bit of each byte, where the shift drops the low bit of the channel
    // above: 0x000100 shifts to 0x000080, which would read as red 128, and masks to 0.
    return (color >> 1) & 0x7F7F7Fu;
}

// A COLORREF colour keeps its top byte zero, so CLR_INVALID with all bits set cannot clash with a
// real key.
constexpr COLORREF kNoKey = CLR_INVALID;

// Copies width x height of the bitmap from (sourceX, sourceY) onto the rectangle: drawn at
// its own size, centred and cut to the rectangle, unless stretching is asked for and the
// sizes differ. A key other than CLR_INVALID is left transparent.
void DrawBitmapPart(HDC dc, int left, int top, int right, int bottom, int sourceX, int sourceY,
                    int width, int height, HBITMAP bitmap, BOOL stretch, COLORREF key) {
    const int areaWidth = right - left, areaHeight = bottom - top;
    // Also catches a source rectangle whose right or bottom edge lies before its start, which
    // DrawPartBitmap passes on as a negative size.
    if (width <= 0 || height <= 0 || areaWidth <= 0 || areaHeight <= 0) return;
    const bool sameSize = width == areaWidth && height == areaHeight;
    if (!stretch || sameSize) {
        // A bitmap 40 wide in an area of 100 starts 30 in. One 140 wide would start at -20, so the
        // offset is held at 0 and drawing begins at the left edge.
        const int x = left + std::max(0, (areaWidth - width) / 2);
        const int y = top + std::max(0, (areaHeight - height) / 2);
        const int cutWidth = std::min(width, areaWidth), cutHeight = std::min(height, areaHeight);
        if (key != kNoKey) {
            TransparentImage(dc, x, y, cutWidth, cutHeight, bitmap, sourceX, sourceY, width, height,
                             key);
            return;
        }
        HDC memory = CreateCompatibleDC(dc);
        if (!memory) return;
        HGDIOBJ old = SelectObject(memory, bitmap);
        BitBlt(dc, x, y, cutWidth, cutHeight, memory, sourceX, sourceY, SRCCOPY);
        SelectObject(memory, old);
        DeleteDC(memory);
        return;
    }
    if (key != kNoKey) {
        TransparentImage(dc, left, top, areaWidth, areaHeight, bitmap, sourceX, sourceY, width,
                         height, key);
        return;
    }
    HDC memory = CreateCompatibleDC(dc);
    if (!memory) return;
    HGDIOBJ old = SelectObject(memory, bitmap);
    // COLORONCOLOR drops surplus rows and columns when shrinking instead of merging them. The mode
    // belongs to the caller's context, so it is put back after the copy.
    int oldMode = SetStretchBltMode(dc, COLORONCOLOR);
    StretchBlt(dc, left, top, areaWidth, areaHeight, memory, sourceX, sourceY, width, height,
               SRCCOPY);
    SetStretchBltMode(dc, oldMode);
    SelectObject(memory, old);
    DeleteDC(memory);
}

// Writes the sizes only on success. Callers pass uninitialised variables and must return on false
// without reading them.
bool BitmapSize(HBITMAP bitmap, int* width, int* height) {
    BITMAP info{};
    if (!bitmap || !GetObjectW(bitmap, sizeof(info), &info)) return false;
    *width = info.bmWidth;
    *height = std::abs(info.bmHeight);
    return true;
}

} // namespace

namespace mivora {

// Builds the key channel by channel from the edge and face colours; a black edge with a white face
// gives 0x0A0A0A.
COLORREF HollowTextKey(COLORREF edge, COLORREF face) {
    COLORREF key = 0;
    for (int shift = 0; shift <= 16; shift += 8)
        key |= COLORREF(KeyChannel(Channel(edge, shift), Channel(face, shift))) << shift;
    return key;
}

} // namespace mivora

extern "C" {

// FillRect leaves out the right and bottom edges, so neighbouring fills can share a coordinate.
// The brush is never selected into the context and can be deleted straight away.
void FillRectBackGround(HDC dc, int left, int top, int right, int bottom, COLORREF color) {
    HBRUSH brush = CreateSolidBrush(color);
    if (!brush) return;
    RECT rect = {left, top, right, bottom};
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

// A null font keeps the one already selected in the context. Font, text colour and background mode
// are restored, and DrawTextW works on a local rectangle, so nothing it changes there reaches the
// caller.
void DrawParentText(HDC dc, int left, int top, int right, int bottom, LPCWSTR text, HFONT font,
                    COLORREF color, UINT format) {
    if (!dc || !text) return;
    HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
    COLORREF oldColor = SetTextColor(dc, color);
    int oldMode = SetBkMode(dc, TRANSPARENT);
    RECT rect = {left, top, right, bottom};
    DrawTextW(dc, text, -1, &rect, format);
    SetBkMode(dc, oldMode);
    SetTextColor(dc, oldColor);
    if (oldFont) SelectObject(dc, oldFont);
}

void DrawXORRect(HDC dc, int left, int top, int right, int bottom, COLORREF color, int penWidth) {
    HPEN pen = CreatePen(PS_SOLID, penWidth, color);
    if (!pen) return;
    HGDIOBJ oldPen = SelectObject(dc, pen);
    // With R2_NOTXORPEN a second identical call restores the pixels, which is how a rubber band is
    // erased. A black pen inverts what is beneath it and a white one leaves it unchanged. The mode
    // also applies to the interior, which Rectangle fills with the context's current brush.
    int oldRop = SetROP2(dc, R2_NOTXORPEN);
    Rectangle(dc, left, top, right, bottom);
    SetROP2(dc, oldRop);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
}

// Composes the text on an off-screen canvas filled with the key colour, then copies it to the
// target with the key left transparent, so the background shows around the letters.
void DrawHollowText(HDC dc, int left, int top, int right, int bottom, LPCWSTR text,
                    COLORREF edgeColor, COLORREF faceColor, HFONT font, UINT format,
                    int thickness) {
    if (!dc || !text || !*text) return;
    const int w = right - left, h = bottom - top, e = thickness;
    if (w <= 0 || h <= 0) return;
    // Leaves a margin of the outline's thickness at the left and bottom for the shifted edge
    // copies.
    const RECT face = {e, 0, w, h - e};
    static constexpr int kEdgeMoves[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {1, 0},
                                             {1, 1},   {0, 1},  {-1, 1}, {-1, 0}};
    const COLORREF key = mivora::HollowTextKey(edgeColor, faceColor);

    HDC memory = CreateCompatibleDC(dc);
    if (!memory) return;
    // Made from the target context, because a new memory context holds a monochrome bitmap and a
    // canvas compatible with that would lose the colours.
    HBITMAP canvas = CreateCompatibleBitmap(dc, w, h);
    if (!canvas) {
        DeleteDC(memory);
        return;
    }
    HGDIOBJ oldBitmap = SelectObject(memory, canvas);
    FillRectBackGround(memory, 0, 0, w, h, key);
    // A new memory context starts with a default font, so without a given font the target's
    // current one is borrowed.
    HGDIOBJ oldFont = SelectObject(memory, font ? HGDIOBJ(font) : GetCurrentObject(dc, OBJ_FONT));
    int oldMode = SetBkMode(memory, TRANSPARENT);
    // The edge copies go first and the face over them, so the face stays whole inside its
    // outline.
    COLORREF oldColor = SetTextColor(memory, edgeColor);
    for (const auto& move : kEdgeMoves) {
        // Each copy starts again from the face rectangle, so shifts do not add up. With thickness
        // 2 on a 100 x 30 canvas, the face {2, 0, 100, 28} moved by {-1, 1} becomes {0, 2, 98,
        // 30}.
        RECT edge = face;
        edge.left += move[0] * e;
        edge.right += move[0] * e;
        edge.top += move[1] * e;
        edge.bottom += move[1] * e;
        DrawTextW(memory, text, -1, &edge, format);
    }
    SetTextColor(memory, faceColor);
    RECT faceRect = face;
    DrawTextW(memory, text, -1, &faceRect, format);
    TransparentImage(dc, left, top, w, h, memory, 0, 0, w, h, key);

    SetTextColor(memory, oldColor);
    SetBkMode(memory, oldMode);
    SelectObject(memory, oldFont);
    // The canvas has to leave the context before it is deleted, since GDI does not delete a bitmap
    // that is still selected.
    SelectObject(memory, oldBitmap);
    DeleteObject(canvas);
    DeleteDC(memory);
}

COLORREF GradientColor(COLORREF a, COLORREF b, double t) {
    // NaN fails both comparisons, so it is tested by name and counts as 0, giving colour a.
    if (t > 1.0)
        t = 1.0;
    else if (t < 0.0 || std::isnan(t))
        t = 0.0;
    COLORREF result = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        int from = Channel(a, shift), to = Channel(b, shift);
        // The cast truncates toward zero, so the result leans to the first colour: halfway from 10
        // to 13 is 11, and from 13 to 10 is 12.
        int value = from + int((to - from) * t);
        result |= COLORREF(value & 0xFF) << shift;
    }
    return result;
}

// The region stays the caller's to delete; only the brush is released here.
void FillRgnBackGround(HDC dc, HRGN region, COLORREF color) {
    HBRUSH brush = CreateSolidBrush(color);
    if (!brush) return;
    FillRgn(dc, region, brush);
    DeleteObject(brush);
}

void DrawShadow(HDC dc, int left, int top, int right, int bottom, COLORREF color) {
    HBRUSH brush = CreateSolidBrush(color);
    if (!brush) return;
    HGDIOBJ old = SelectObject(dc, brush);
    // PATINVERT XORs the brush with the destination and ignores the source, so the context can
    // stand as its own source. A channel of 0xC0 under 0x40 becomes 0x80, and a repeat call brings
    // 0xC0 back.
    BitBlt(dc, left, top, right - left, bottom - top, dc, left, top, PATINVERT);
    SelectObject(dc, old);
    DeleteObject(brush);
}

void DrawPane(HDC dc, int left, int top, int right, int bottom, BOOL usePen, int penWidth,
              COLORREF color) {
    // Without usePen the context's current pen draws the border, and penWidth and color have no
    // effect.
    HPEN pen = usePen ? CreatePen(PS_SOLID, penWidth, color) : nullptr;
    HGDIOBJ oldPen = pen ? SelectObject(dc, pen) : nullptr;
    // The null brush keeps Rectangle from painting over the interior.
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    Rectangle(dc, left, top, right, bottom);
    SelectObject(dc, oldBrush);
    if (oldPen) SelectObject(dc, oldPen);
    if (pen) DeleteObject(pen);
}

void Draw3DRect(HDC dc, const RECT* rect, BOOL sunken, COLORREF light, COLORREF dark) {
    if (!dc || !rect) return;
    HPEN topLeft = CreatePen(PS_SOLID, 1, sunken ? HalfColor(dark) : light);
    HPEN bottomRight = CreatePen(PS_SOLID, 1, sunken ? light : dark);
    POINT position;
    // The path runs from bottom left up, right, down and back. Right and bottom are exclusive, so
    // a rectangle of 0 to 10 is drawn at 0 and 9. LineTo omits its end pixel, which the next
    // segment draws, and the final one ends on the pixel the first began with.
    MoveToEx(dc, rect->left, rect->bottom - 1, &position);
    HGDIOBJ oldPen = SelectObject(dc, topLeft);
    LineTo(dc, rect->left, rect->top);
    LineTo(dc, rect->right - 1, rect->top);
    SelectObject(dc, bottomRight);
    LineTo(dc, rect->right - 1, rect->bottom - 1);
    LineTo(dc, rect->left, rect->bottom - 1);
    SelectObject(dc, oldPen);
    MoveToEx(dc, position.x, position.y, nullptr);
    DeleteObject(topLeft);
    DeleteObject(bottomRight);
}

void DrawBitmap(HDC dc, int left, int top, int right, int bottom, HBITMAP bitmap, BOOL stretch,
                COLORREF key) {
    int width, height;
    // The size check runs before the sizes are used, so a null or unreadable bitmap draws nothing.
    if (!dc || !BitmapSize(bitmap, &width, &height)) return;
    DrawBitmapPart(dc, left, top, right, bottom, 0, 0, width, height, bitmap, stretch, key);
}

void DrawPartBitmap(HDC dc, int left, int top, int right, int bottom, int sourceX, int sourceY,
                    int sourceRight, int sourceBottom, HBITMAP bitmap, BOOL stretch, COLORREF key) {
    int width, height;
    if (!dc || !BitmapSize(bitmap, &width, &height)) return;
    if (sourceX < 0 || sourceY < 0 || sourceX >= width || sourceY >= height || sourceRight < 0 ||
        sourceBottom < 0)
        return;
    // The source's right and bottom are edges, not sizes. For a bitmap 64 wide, a source from 48
    // to 80 is cut to 64 and leaves a width of 16.
    sourceRight = std::min(sourceRight, width);
    sourceBottom = std::min(sourceBottom, height);
    DrawBitmapPart(dc, left, top, right, bottom, sourceX, sourceY, sourceRight - sourceX,
                   sourceBottom - sourceY, bitmap, stretch, key);
}

BOOL WCEClientToScreen(HWND window, RECT* rect) {
    if (!window || !rect) return FALSE;
    // Both corners are converted in copies, so a failure on either leaves the caller's rectangle
    // untouched.
    POINT corners[2] = {{rect->left, rect->top}, {rect->right, rect->bottom}};
    if (!ClientToScreen(window, &corners[0]) || !ClientToScreen(window, &corners[1])) return FALSE;
    *rect = {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
    return TRUE;
}

// The inverse of WCEClientToScreen, with the same rule that the rectangle changes only when both
// corners convert.
BOOL WCEScreenToClient(HWND window, RECT* rect) {
    if (!window || !rect) return FALSE;
    POINT corners[2] = {{rect->left, rect->top}, {rect->right, rect->bottom}};
    if (!ScreenToClient(window, &corners[0]) || !ScreenToClient(window, &corners[1])) return FALSE;
    *rect = {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
    return TRUE;
}

BOOL WCEMoveWindow(HWND window, const RECT* rect, BOOL repaint) {
    if (!window || !rect) return FALSE;
    // MoveWindow takes a size rather than edges. For a child window the position is relative to
    // the parent's client area, so a screen rectangle must first go through WCEScreenToClient with
    // the parent.
    return MoveWindow(window, rect->left, rect->top, rect->right - rect->left,
                      rect->bottom - rect->top, repaint);
}

} // extern "C"
