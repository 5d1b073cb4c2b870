// The lyrics renderer: one frame of three draw items, into the lyrics window through its
// memory DC, or into the overlay back buffer and from there into the driver's surface.
//
// The overlay path holds overlayLock for the whole frame, so the back buffer cannot be
// freed or reallocated (PlaceDisplay, the wake-up message) while a frame is composed in it.
// Every write into the back buffer is clipped to overlayRect and done only when the buffer
// has exactly the size of overlayRect in 32-bit pixels, so no index can leave it; text is
// drawn through the buffer's own DC only while the buffer also has overlayRect's shape.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "quillora/display/display_util.h"
#include "quillora/lyrics/lyrics_ctrl.h"

using namespace quillora_display;

namespace {

const UINT kPreviousFormat = DT_RIGHT | DT_VCENTER;
const UINT kFollowingFormat = DT_VCENTER;

WORD Rgb565Of(COLORREF color) {
    return WORD(((color & 0xF8) << 8) | ((color >> 5) & 0x07E0) | ((color >> 19) & 0x1F));
}

// True when the back buffer exists and holds overlayRect in 32-bit pixels.
bool BackBufferUsable(const CLyricsCtrl& c) {
    return c.overlayBackBuffer && !RectIsEmpty(c.overlayRect) &&
           size_t(c.overlayBufferBytes) ==
               size_t(RectWidth(c.overlayRect)) * size_t(RectHeight(c.overlayRect)) * 4;
}

// Sets the part of the back buffer under `rect` (null: all of it) to one pixel value.
void SetOverlayPixels(CLyricsCtrl& c, const RECT* rect, DWORD value) {
    SectionLock lock(c.overlayLock);
    if (BackBufferUsable(c)) {
        const RECT area = IntersectRects(rect ? *rect : c.overlayRect, c.overlayRect);
        if (!RectIsEmpty(area)) {
            const size_t width = size_t(RectWidth(c.overlayRect));
            const size_t areaWidth = size_t(RectWidth(area));
            DWORD* first = c.overlayBackBuffer + size_t(area.top - c.overlayRect.top) * width +
                           size_t(area.left - c.overlayRect.left);
            std::fill_n(first, areaWidth, value);
            // Every further row is the same as the first.
            for (DWORD* row = first + width; row < first + size_t(RectHeight(area)) * width;
                 row += width)
                std::memcpy(row, first, areaWidth * sizeof(DWORD));
            c.overlayDirtyRect = UnionRects(c.overlayDirtyRect, area);
        }
    }
}

} // namespace

void CLyricsCtrl::ClearOverlayArea(const RECT* rect) {
    SetOverlayPixels(*this, rect, OVERLAY_CLEAR_RGB666);
}

void CLyricsCtrl::FillOverlayArea(const RECT* rect, COLORREF color) {
    SetOverlayPixels(*this, rect, OverlayPixelOf(color));
}

void CLyricsCtrl::CopyToOverlayArea(const WORD* pixels, const RECT* rect, INT rowPixels,
                                    DWORD keyRgb) {
    if (!pixels || !rect || rowPixels <= 0 || RectIsEmpty(*rect)) return;
    SectionLock lock(overlayLock);
    const RECT area = IntersectRects(*rect, overlayRect);
    if (BackBufferUsable(*this) && !RectIsEmpty(area)) {
        // Rows and columns of the source above and left of overlayRect are skipped.
        const size_t skipRows = size_t(area.top - rect->top);
        const size_t skipColumns = size_t(area.left - rect->left);
        const size_t bufferWidth = size_t(RectWidth(overlayRect));
        const size_t dx = size_t(area.left - overlayRect.left);
        const size_t dy = size_t(area.top - overlayRect.top);
        // A source row holds rowPixels pixels; nothing beyond it is read.
        size_t width = size_t(RectWidth(area));
        if (skipColumns + width > size_t(rowPixels))
            width = skipColumns < size_t(rowPixels) ? size_t(rowPixels) - skipColumns : 0;
        const size_t height = size_t(RectHeight(area));
        const DWORD key565 =
            ((keyRgb >> 8) & 0xF800) | ((keyRgb >> 5) & 0x07E0) | ((keyRgb & 0xFF) >> 3);
        const WORD* source = pixels + skipRows * size_t(rowPixels) + skipColumns;
        DWORD* target = overlayBackBuffer + dy * bufferWidth + dx;
        if (width) {
            for (size_t row = 0; row < height; ++row) {
                CopyBufferRGB565_666(target, source, int(width), key565, 0, FALSE);
                source += rowPixels;
                target += bufferWidth;
            }
            overlayDirtyRect = UnionRects(overlayDirtyRect, area);
        }
    }
}

void CLyricsCtrl::DrawOverlayText(const WCHAR* text, const RECT* rect, COLORREF color,
                                  UINT format) {
    if (!rect || RectIsEmpty(*rect) || !text || !text[0]) return;
    SectionLock lock(overlayLock);
    const RECT area = IntersectRects(*rect, overlayRect);
    BITMAP canvas{};
    if (!BackBufferUsable(*this) || RectIsEmpty(area) || !overlayBitmapDC ||
        !GetObjectW(overlayBitmap, sizeof(canvas), &canvas) ||
        canvas.bmWidth != RectWidth(overlayRect))
        return;
    // Rendered on its key colour and copied without the key, the item leaves the text's own
    // pixels in the back buffer, or none where the text's RGB565 form is the key's. The
    // buffer's DC turns the colour into the pixel that copy makes of it, so the text is drawn
    // into the buffer directly, cut to the item's rectangle as the copy would be.
    if (Rgb565Of(color) != Rgb565Of(OverlayKeyColor(color))) {
        HDC dc = overlayBitmapDC;
        // The bitmap stands for overlayRect of the screen: the text is drawn at its screen place.
        SetViewportOrgEx(dc, -overlayRect.left, -overlayRect.top, nullptr);
        HGDIOBJ previousFont = overlayFont ? SelectObject(dc, overlayFont) : nullptr;
        SetTextColor(dc, color);
        RECT r = *rect;
        DrawTextW(dc, text, -1, &r, format & ~UINT(DT_NOCLIP));
        if (previousFont) SelectObject(dc, previousFont);
    }
    overlayDirtyRect = UnionRects(overlayDirtyRect, area);
}

void CLyricsCtrl::DrawLyricsItems(LyricsDrawItem previous, LyricsDrawItem current,
                                  LyricsDrawItem next) {
    const LyricsDrawItem* items[3] = {&previous, &current, &next};
    if (useOverlay) {
        SectionLock lock(overlayLock);
        if (transparent)
            ClearOverlayArea(nullptr);
        else
            FillOverlayArea(&lyricsRect, backColor);
        for (int i = 0; i < 3; ++i) {
            if (items[i]->text)
                DrawOverlayText(items[i]->text, &items[i]->rect, items[i]->color,
                                i == 0 ? kPreviousFormat : kFollowingFormat);
        }
        FlushOverlay(nullptr, FALSE);
        return;
    }

    if (!hwnd) return;
    SectionLock lock(drawLock);
    if (memDC) {
        HDC dc = GetDC(hwnd);
        RECT client{};
        GetClientRect(hwnd, &client);
        FillRectBackGround(memDC, client.left, client.top, client.right, client.bottom, backColor);
        for (int i = 0; i < 3; ++i) {
            if (!items[i]->text) continue;
            SetTextColor(memDC, items[i]->color);
            RECT r = items[i]->rect;
            GetRelativeRect(&lyricsRect, &r);
            DrawTextW(memDC, items[i]->text, -1, &r, i == 0 ? kPreviousFormat : kFollowingFormat);
        }
        BitBlt(dc, 0, 0, RectWidth(lyricsRect), RectHeight(lyricsRect), memDC, 0, 0, SRCCOPY);
        ReleaseDC(hwnd, dc);
    }
}
