// Drawing helpers over a device context: fills, transparent and outlined text, rubber-band and
// frame rectangles, colour interpolation and rectangle moves between window and screen.
#include <cmath>

#include "mivora/mivora.h"

namespace {

BYTE Channel(COLORREF color, int shift) { return BYTE(color >> shift); }

} // namespace

extern "C" {

void FillRectBackGround(HDC dc, int left, int top, int right, int bottom, COLORREF color) {
    HBRUSH brush = CreateSolidBrush(color);
    if (!brush) return;
    RECT rect = {left, top, right, bottom};
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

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

void DrawXORRect(HDC dc, int left, int top, int right, int bottom, COLORREF color,
                 int penWidth) {
    HPEN pen = CreatePen(PS_SOLID, penWidth, color);
    if (!pen) return;
    HGDIOBJ oldPen = SelectObject(dc, pen);
    int oldRop = SetROP2(dc, R2_NOTXORPEN);
    Rectangle(dc, left, top, right, bottom);
    SetROP2(dc, oldRop);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
}

COLORREF GradientColor(COLORREF a, COLORREF b, double t) {
    if (t > 1.0)
        t = 1.0;
    else if (t < 0.0 || std::isnan(t))
        t = 0.0;
    COLORREF result = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        int from = Channel(a, shift), to = Channel(b, shift);
        int value = from + int((to - from) * t);
        result |= COLORREF(value & 0xFF) << shift;
    }
    return result;
}

BOOL WCEClientToScreen(HWND window, RECT* rect) {
    if (!window || !rect) return FALSE;
    POINT corners[2] = {{rect->left, rect->top}, {rect->right, rect->bottom}};
    if (!ClientToScreen(window, &corners[0]) || !ClientToScreen(window, &corners[1]))
        return FALSE;
    *rect = {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
    return TRUE;
}

BOOL WCEMoveWindow(HWND window, const RECT* rect, BOOL repaint) {
    if (!window || !rect) return FALSE;
    return MoveWindow(window, rect->left, rect->top, rect->right - rect->left,
                      rect->bottom - rect->top, repaint);
}

} // extern "C"
