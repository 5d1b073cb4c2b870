// Hardware overlay output: the display driver's overlay escapes, the back buffer of the
// lyrics area and the flush of its changed part into the driver's surface.
//
// overlayLock (re-entrant) covers every change of the overlay state: switching, the back
// buffer's allocation and release, the target pointer, and every copy into the surface.
// It is taken before the GDI's own lock (the back buffer's DC), never after it.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "quillora/display/display_util.h"
#include "quillora/lyrics/lyrics_ctrl.h"

using namespace quillora_display;

namespace {

const DWORD kQueryEnableEscape = OVERLAY_ESC_ENABLE;
const DWORD kClear16 = 0x8000;
const WCHAR kOverlayKey[] = u"SOFTWARE\\Overlay";
const WCHAR kOverlayRectValue[] = u"Overlay1 Rect";

int BytesPerPixel(INT pixelFormat) {
    return pixelFormat == OVERLAY_FORMAT_RGB565 ? 2 : 4;
}

void FillPixels(void* pixels, size_t count, int bytesPerPixel) {
    if (bytesPerPixel == 2) {
        WORD* p = static_cast<WORD*>(pixels);
        for (size_t i = 0; i < count; ++i)
            p[i] = WORD(kClear16);
    } else {
        DWORD* p = static_cast<DWORD*>(pixels);
        for (size_t i = 0; i < count; ++i)
            p[i] = OVERLAY_CLEAR_RGB666;
    }
}

int Escape(HDC dc, int escape, OverlayEscapeRecord* record) {
    return ExtEscape(dc, escape, int(sizeof(*record)), reinterpret_cast<LPCSTR>(record), 0,
                     nullptr);
}

// Channel masks of the back buffer's DIB section: red, green and blue where the keyed copy
// puts the five, six and five bits of an RGB565 pixel (bits 13-17, 6-11 and 1-5), so that
// text drawn into it in a colour gets the pixel that colour gets through RGB565 and the copy.
const DWORD kBackBufferMasks[3] = {0x3E000, 0x00FC0, 0x0003E};

// A back buffer of 32-bit pixels is the pixels of a top-down DIB section of overlayRect's
// size, kept selected in a memory DC of its own with a transparent background, so that the
// renderer draws text straight into it. Null when they cannot be made.
DWORD* NewBackBufferCanvas(CLyricsCtrl& c, LONG width, LONG height) {
    void* bits = nullptr;
    HBITMAP bitmap = CreateHBitmap(&bits, width, height, 32, kBackBufferMasks, 3);
    HDC dc = bitmap ? CreateCompatibleDC(nullptr) : nullptr;
    if (!bits || !dc || !SelectObject(dc, bitmap)) {
        if (dc) DeleteDC(dc);
        if (bitmap) DeleteObject(bitmap);
        return nullptr;
    }
    SetBkMode(dc, TRANSPARENT);
    c.overlayBitmap = bitmap;
    c.overlayBitmapDC = dc;
    c.overlayBitmapBits = bits;
    return static_cast<DWORD*>(bits);
}

// Releases the back buffer: the DIB section and its DC, or the plain block of 16-bit pixels.
void DeleteBackBuffer(CLyricsCtrl& c) {
    if (c.overlayBitmap) {
        // Deleting the DC deselects the bitmap, which can then be deleted.
        DeleteDC(c.overlayBitmapDC);
        DeleteObject(c.overlayBitmap);
    } else {
        std::free(c.overlayBackBuffer);
    }
    c.overlayBackBuffer = nullptr;
    c.overlayBitmapDC = nullptr;
    c.overlayBitmap = nullptr;
    c.overlayBitmapBits = nullptr;
}

} // namespace

INT CLyricsCtrl::QueryOverlaySupport() {
    HDC dc = GetDC(nullptr);
    int result = ExtEscape(dc, QUERYESCSUPPORT, int(sizeof(kQueryEnableEscape)),
                           reinterpret_cast<LPCSTR>(&kQueryEnableEscape), 0, nullptr);
    ReleaseDC(nullptr, dc);
    return result > 0 ? 1 : 0;
}

void CLyricsCtrl::ConfigureOverlay(LONG left, LONG top, LONG right, LONG bottom, INT pixelFormat,
                                   COLORREF fillColor) {
    SectionLock lock(overlayLock);
    RECT r = IntersectRects(RECT{left, top, right, bottom}, screenRect);
    bool restart = false;
    if (overlayEnabled && (!RectsEqual(r, overlayRect) || pixelFormat != overlayPixelFormat ||
                           fillColor != overlayColorKey)) {
        StopOverlayOutput();
        FreeOverlayBuffers();
        restart = true;
    }
    overlayRect = r;
    overlayPixelFormat = pixelFormat;
    overlayColorKey = fillColor;
    if (restart) StartOverlayOutput();
}

void CLyricsCtrl::SetOverlayFont(HFONT font) {
    SectionLock lock(overlayLock);
    // Handing over the font already held must not delete it.
    if (overlayFont && overlayFont != font) DeleteObject(overlayFont);
    overlayFont = font;
}

INT CLyricsCtrl::StartOverlayOutput() {
    SectionLock lock(overlayLock);
    INT result = SwitchOverlay(1);
    if (result) {
        if (AllocateOverlayBuffers()) {
            const LONG screenWidth = RectWidth(screenRect);
            const size_t offset = size_t(overlayRect.left) + size_t(screenWidth) * overlayRect.top;
            overlayTarget = static_cast<BYTE*>(static_cast<void*>(overlaySurface)) +
                            offset * BytesPerPixel(overlayPixelFormat);
        } else {
            FreeOverlayBuffers();
            result = 0;
        }
    }
    overlayEnabled = result;
    return result;
}

INT CLyricsCtrl::StopOverlayOutput() {
    SwitchOverlay(0);
    return 1;
}

INT CLyricsCtrl::SwitchOverlay(INT on) {
    const INT wanted = on ? 1 : 0;
    SectionLock lock(overlayLock);
    if (RectIsEmpty(overlayRect)) return 0;
    if (wanted == (overlayEnabled ? 1 : 0)) return 1;
    HDC dc = GetDC(nullptr);
    INT result = 0;
    const WCHAR* message;
    if (wanted) {
        std::memset(&overlayEscapeRecord, 0, sizeof(overlayEscapeRecord));
        const RECT r = screenRect;
        overlayEscapeRecord.pixelFormat = overlayPixelFormat;
        overlayEscapeRecord.reserved8 = 0;
        overlayEscapeRecord.reserved12 = 0;
        overlayEscapeRecord.width = RectWidth(r);
        overlayEscapeRecord.height = RectHeight(r);
        if (Escape(dc, OVERLAY_ESC_ALLOCATE, &overlayEscapeRecord) > 0 &&
            overlayEscapeRecord.surface != 0) {
            overlaySurface = OverlaySurfacePixels(&overlayEscapeRecord);
            FillPixels(overlaySurface, size_t(RectWidth(r)) * size_t(RectHeight(r)),
                       BytesPerPixel(overlayPixelFormat));
            Sleep(50);
            result = Escape(dc, OVERLAY_ESC_ENABLE, &overlayEscapeRecord) > 0 ? 1 : 0;
        }
        overlayEnabled = result;
        if (result) {
            PublishOverlayRect(r.left, r.top, r.right, r.bottom);
            message = u"Overlay1_Enable Success!\r\n";
        } else {
            message = u"Overlay1_Enable Failed!\r\n";
        }
    } else {
        Sleep(50);
        Escape(dc, OVERLAY_ESC_DISABLE, &overlayEscapeRecord);
        overlaySurface = nullptr;
        overlayEnabled = 0;
        message = u"Overlay1_Disable!\r\n";
        result = 1;
    }
    NKDbgPrintfW(message);
    ReleaseDC(nullptr, dc);
    return result;
}

INT CLyricsCtrl::AllocateOverlayBuffers() {
    SectionLock lock(overlayLock);
    const int bytesPerPixel = BytesPerPixel(overlayPixelFormat);
    const size_t pixels = RectIsEmpty(overlayRect)
                              ? 0
                              : size_t(RectWidth(overlayRect)) * size_t(RectHeight(overlayRect));
    DeleteBackBuffer(*this);
    overlayBufferBytes = INT(pixels * bytesPerPixel);
    INT result = 0;
    if (pixels)
        overlayBackBuffer =
            bytesPerPixel == 4
                ? NewBackBufferCanvas(*this, RectWidth(overlayRect), RectHeight(overlayRect))
                : static_cast<DWORD*>(std::malloc(pixels * bytesPerPixel));
    if (overlayBackBuffer) {
        FillPixels(overlayBackBuffer, pixels, bytesPerPixel);
        result = 1;
    }
    return result;
}

void CLyricsCtrl::FreeOverlayBuffers() {
    SectionLock lock(overlayLock);
    DeleteBackBuffer(*this);
    overlayBufferBytes = 0;
}

void CLyricsCtrl::FlushOverlay(const RECT* rect, BOOL wholeSurface) {
    // The fields that decide whether there is anything to copy change under this lock on
    // other threads, so they are read under it too.
    SectionLock lock(overlayLock);
    const int bytesPerPixel = BytesPerPixel(overlayPixelFormat);
    const size_t bufferWidth = size_t(RectWidth(overlayRect));
    const size_t bufferHeight = size_t(RectHeight(overlayRect));
    if (!overlayTarget || !overlayBackBuffer || !overlayEnabled || RectIsEmpty(overlayRect) ||
        size_t(overlayBufferBytes) != bufferWidth * bufferHeight * bytesPerPixel)
        return;
    RECT area;
    if (wholeSurface) {
        wholeSurface = RectsEqual(overlayRect, screenRect);
        area = overlayRect;
    } else {
        area = IntersectRects(rect ? *rect : overlayDirtyRect, overlayRect);
        wholeSurface = RectsEqual(area, screenRect);
    }
    if (RectIsEmpty(area)) return;
    if (wholeSurface) {
        std::memcpy(overlayTarget, overlayBackBuffer, size_t(overlayBufferBytes));
    } else {
        const size_t dx = size_t(area.left - overlayRect.left);
        const size_t dy = size_t(area.top - overlayRect.top);
        const size_t width = std::min(size_t(RectWidth(area)), bufferWidth - dx);
        const size_t height = std::min(size_t(RectHeight(area)), bufferHeight - dy);
        const size_t surfaceWidth = size_t(RectWidth(screenRect));
        const BYTE* source = reinterpret_cast<const BYTE*>(overlayBackBuffer);
        BYTE* target = static_cast<BYTE*>(overlayTarget);
        for (size_t row = 0; row < height; ++row) {
            std::memcpy(target + ((dy + row) * surfaceWidth + dx) * bytesPerPixel,
                        source + ((dy + row) * bufferWidth + dx) * bytesPerPixel,
                        width * bytesPerPixel);
        }
    }
    overlayDirtyRect = RECT{0, 0, 0, 0};
}

void CLyricsCtrl::PublishOverlayRect(LONG left, LONG top, LONG right, LONG bottom) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kOverlayKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) {
        HKEY created = nullptr;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kOverlayKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &created, nullptr) == ERROR_SUCCESS)
            RegCloseKey(created);
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kOverlayKey, 0, KEY_ALL_ACCESS, &key) !=
            ERROR_SUCCESS)
            return;
    }
    WCHAR text[64];
    FormatRectToStringW(left, top, right, bottom, text);
    WriteStringRegKey(key, kOverlayRectValue, text);
    RegCloseKey(key);
}

void CLyricsCtrl::DestroyOverlayState() {
    StopOverlayOutput();
    PublishOverlayRect(0, 0, 0, 0);
    FreeOverlayBuffers();
    if (overlayFont) {
        DeleteObject(overlayFont);
        overlayFont = nullptr;
    }
    DeleteCriticalSection(&overlayLock);
}
