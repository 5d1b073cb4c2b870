// Bitmaps over the GDI: DIB sections of a given layout, and bitmaps cut, scaled, recoloured
// and turned into icons and back.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "mivora/graphics/bitmaps_internal.h"
#include "mivora/mivora.h"

namespace mivora {

// Builds GDI bitmaps and derives new ones from existing handles: filled, captured from a window,
// scaled, recoloured, cut out or split into icon planes. Results in the screen's format start from
// NewScreenBitmap, while those with a chosen depth go through CreateHBitmap, which wraps a DIB
// section. Drawing goes through a short-lived SelectedBitmap, which must end before its bitmap is
// deleted or selected elsewhere. The icon planes take the longest path: GetHBitmapDiBits renders
// the source into a packed block, and IconPlane reads that block row by row into a second DIB
// section. New handles belong to the caller.
size_t DibRowBytes(int width, int bitCount) {
    // Three 24-bit pixels take 72 bits: (72 + 31) / 32 gives 3 words, so the row is 12 bytes
    // rather than 9. Widening before abs keeps INT_MIN from overflowing.
    return (size_t(std::abs(LONGLONG(width))) * size_t(bitCount) + 31) / 32 * 4;
}

// Writes the two outputs only on success; callers leave them uninitialised and test the result
// first.
bool BitmapSize(HBITMAP bitmap, int* width, int* height) {
    BITMAP info{};
    if (!bitmap || !GetObjectW(bitmap, sizeof(info), &info)) return false;
    *width = info.bmWidth;
    *height = std::abs(info.bmHeight);
    return true;
}

// A memory DC on the screen with a bitmap selected; puts everything back when it goes.
class SelectedBitmap {
public:
    explicit SelectedBitmap(HBITMAP bitmap) {
        HDC screen = GetDC(nullptr);
        dc_ = CreateCompatibleDC(screen);
        ReleaseDC(nullptr, screen);
        if (dc_) previous_ = SelectObject(dc_, bitmap);
        // The GDI allows a bitmap in one DC at a time, so selection can fail even with a good
        // handle. The DC is then dropped, and a null dc() is the single failure sign callers test.
        if (dc_ && !previous_) {
            DeleteDC(dc_);
            dc_ = nullptr;
        }
    }
    ~SelectedBitmap() {
        if (!dc_) return;
        // Selecting the old object back releases the bitmap, which could not be deleted while
        // still selected.
        SelectObject(dc_, previous_);
        DeleteDC(dc_);
    }
    // A copy would restore and delete the same DC twice.
    SelectedBitmap(const SelectedBitmap&) = delete;
    SelectedBitmap& operator=(const SelectedBitmap&) = delete;
    HDC dc() const { return dc_; }

private:
    HDC dc_ = nullptr;
    HGDIOBJ previous_ = nullptr;
};

HBITMAP NewScreenBitmap(int width, int height) {
    HDC screen = GetDC(nullptr);
    // The screen's DC supplies the colour format; a fresh memory DC would yield a monochrome
    // bitmap. The pixels are undefined until something is drawn.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    ReleaseDC(nullptr, screen);
    return bitmap;
}

HBITMAP NewFilledBitmap(int width, int height, COLORREF color) {
    HBITMAP bitmap = NewScreenBitmap(width, height);
    if (!bitmap) return nullptr;
    // Its destructor runs on return, so the caller receives a bitmap that is no longer selected.
    SelectedBitmap target(bitmap);
    if (!target.dc()) {
        DeleteObject(bitmap);
        return nullptr;
    }
    FillRectBackGround(target.dc(), 0, 0, width, height, color);
    return bitmap;
}

// Pixels equal to the colour become white (or, for the main image, black) in a copy of the
// bitmap's 16-bit (RGB555) or 24-bit pixels; the others black (or kept).
HBITMAP IconPlane(HBITMAP bitmap, COLORREF color, bool mask) {
    BITMAP info{};
    if (!bitmap || !GetObjectW(bitmap, sizeof(info), &info)) return nullptr;
    const int bitCount = info.bmBitsPixel;
    if (bitCount != 16 && bitCount != 24) return nullptr;
    BITMAPINFO* block = GetHBitmapDiBits(bitmap, bitCount);
    if (!block) return nullptr;
    const int width = info.bmWidth, height = block->bmiHeader.biHeight;
    // The block's width is rounded up to even, so its pitch can differ from the plane's. At 24
    // bits a width of 5 is stored as 6: 20 bytes a row here, against 16 in the plane.
    const size_t fromPitch = DibRowBytes(block->bmiHeader.biWidth, bitCount);
    const BYTE* from = reinterpret_cast<const BYTE*>(block) + sizeof(BITMAPINFOHEADER);

    // Must start null: CreateHBitmap then hands back the address of the new pixels instead of
    // copying from this pointer. The negated height makes the plane bottom-up like the block, so
    // rows match index for index.
    BYTE* to = nullptr;
    HBITMAP plane =
        CreateHBitmap(reinterpret_cast<void**>(&to), width, -height, bitCount, nullptr, 0);
    if (plane) {
        const size_t toPitch = DibRowBytes(width, bitCount);
        const BYTE r = GetRValue(color), g = GetGValue(color), b = GetBValue(color);
        // Each channel loses its low three bits: RGB(255, 0, 255) becomes 0x7C1F. At 16 bits,
        // colours that differ only in those bits therefore match the same key.
        const WORD key555 = WORD((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
        for (int y = 0; y < height; ++y) {
            const BYTE* src = from + size_t(y) * fromPitch;
            BYTE* dst = to + size_t(y) * toPitch;
            for (int x = 0; x < width; ++x) {
                if (bitCount == 16) {
                    WORD v;
                    std::memcpy(&v, src + 2 * x, 2);
                    // The top bit carries no colour in RGB555, so it is left out of the
                    // comparison.
                    const bool hit = (v & 0x7FFF) == key555;
                    const WORD out = mask ? (hit ? 0x7FFF : 0) : (hit ? 0 : v);
                    std::memcpy(dst + 2 * x, &out, 2);
                } else {
                    const BYTE* p = src + 3 * x;
                    // A 24-bit DIB stores blue first, and here all eight bits of each channel must
                    // match.
                    const bool hit = p[0] == b && p[1] == g && p[2] == r;
                    for (int c = 0; c < 3; ++c)
                        dst[3 * x + c] = mask ? (hit ? 255 : 0) : (hit ? 0 : p[c]);
                }
            }
        }
    }
    LocalFree(block);
    return plane;
}

} // namespace mivora

using mivora::SelectedBitmap;

extern "C" {

HBITMAP CreateHBitmap(void** bits, int width, int height, int bitCount, const DWORD* table,
                      int count) {
    // INT_MIN has no positive counterpart, so the negation and abs below would overflow.
    if (width == INT_MIN || height == INT_MIN || bitCount <= 0 || bitCount > 32) return nullptr;
    const int entries = table ? count : 0;
    if (entries < 0 || entries > mivora::kMaxColorTable) return nullptr;

    // The GDI reads a full palette behind the header when it has no count, and three masks
    // with BI_BITFIELDS: leave room for them. A palette-sized DIB without a table gets the
    // system palette, the one its saved files carry.
    const bool indexed = bitCount <= 8;
    const size_t room = std::max<size_t>(size_t(entries), indexed ? size_t(1) << bitCount : 3);
    // The trailing parentheses zero the block, so palette entries that are never filled in stay
    // black.
    std::unique_ptr<BYTE[]> block(new (std::nothrow)
                                      BYTE[sizeof(BITMAPINFOHEADER) + sizeof(DWORD) * room]());
    if (!block) return nullptr;
    BITMAPINFO* info = reinterpret_cast<BITMAPINFO*>(block.get());
    BITMAPINFOHEADER& header = info->bmiHeader;
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = std::abs(width);
    // The sign is flipped: a positive height gives a top-down section, a negative one the usual
    // bottom-up order.
    header.biHeight = -height;
    header.biPlanes = 1;
    header.biBitCount = WORD(bitCount);
    // At 16 and 32 bits a table means channel masks, not a palette.
    header.biCompression = table && (bitCount == 16 || bitCount == 32) ? BI_BITFIELDS : BI_RGB;
    header.biClrUsed = header.biClrImportant = DWORD(entries);
    BYTE* colors = block.get() + sizeof(BITMAPINFOHEADER);
    if (entries) {
        std::memcpy(colors, table, sizeof(DWORD) * size_t(entries));
    } else if (indexed) {
        HDC screen = GetDC(nullptr);
        std::vector<PALETTEENTRY> system(room);
        const UINT got = GetSystemPaletteEntries(screen, 0, UINT(room), system.data());
        ReleaseDC(nullptr, screen);
        for (UINT i = 0; i < got; ++i) {
            // PALETTEENTRY puts red first and RGBQUAD blue first, hence the reordering.
            const RGBQUAD quad = {system[i].peBlue, system[i].peGreen, system[i].peRed, 0};
            std::memcpy(colors + sizeof(RGBQUAD) * i, &quad, sizeof(quad));
        }
    }

    HDC screen = GetDC(nullptr);
    void* pixels = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (!bitmap || !bits) return bitmap;
    // The pointer works both ways. If set, it names a buffer of |height| padded rows, already in
    // the order the height's sign selects, which is copied in; if null, it receives the section's
    // own pixels. Callers must initialise it.
    if (*bits)
        std::memcpy(pixels, *bits, size_t(std::abs(height)) * mivora::DibRowBytes(width, bitCount));
    else
        *bits = pixels;
    return bitmap;
}

HBITMAP Create565HBitmap(void** bits, int width, int height) {
    // Without masks a 16-bit DIB would be read as RGB555.
    return CreateHBitmap(bits, width, height, 16, mivora::kRgb565Masks, 3);
}

HBITMAP CreateColorBmp(int width, int height, COLORREF color) {
    // For a zero size the GDI would return a 1 by 1 monochrome bitmap instead of failing.
    if (width <= 0 || height <= 0) return nullptr;
    return mivora::NewFilledBitmap(width, height, color);
}

HBITMAP GetWindowBitmap(HWND window, int x, int y, int width, int height, BOOL) {
    if (!window) window = GetDesktopWindow();
    RECT frame;
    if (!window || !GetWindowRect(window, &frame)) return nullptr;
    const int frameWidth = frame.right - frame.left, frameHeight = frame.bottom - frame.top;
    // The origin is settled first because the size limits depend on it. In a window 300 wide, x =
    // 250 with width 100 is cut to 50, while x = 400 falls back to 0 and keeps 100. A negative
    // size means up to the edge.
    if (x < 0 || x >= frameWidth) x = 0;
    if (y < 0 || y >= frameHeight) y = 0;
    if (width < 0 || width > frameWidth - x) width = frameWidth - x;
    if (height < 0 || height > frameHeight - y) height = frameHeight - y;
    if (width <= 0 || height <= 0) return nullptr;

    HBITMAP bitmap = mivora::NewScreenBitmap(width, height);
    if (!bitmap) return nullptr;
    // The window DC starts at the frame's corner, matching the size taken from GetWindowRect.
    HDC source = GetWindowDC(window);
    {
        SelectedBitmap target(bitmap);
        if (source && target.dc()) BitBlt(target.dc(), 0, 0, width, height, source, x, y, SRCCOPY);
    }
    if (source) ReleaseDC(window, source);
    return bitmap;
}

HBITMAP ResizeBitmap(HBITMAP bitmap, int width, int height, COLORREF background) {
    int imageWidth, imageHeight;
    if (width < 1 || height < 1 || !mivora::BitmapSize(bitmap, &imageWidth, &imageHeight) ||
        imageWidth < 1 || imageHeight < 1)
        return nullptr;
    // The larger ratio makes both sides fit and keeps the proportions. An image of 200 x 100 put
    // into 100 x 100 has ratios 2 and 1, so it becomes 100 x 50 and sits at y = 25. Small images
    // are enlarged by the same rule.
    const double ratio = std::max(double(imageWidth) / width, double(imageHeight) / height);
    const int scaledWidth = int(imageWidth / ratio), scaledHeight = int(imageHeight / ratio);
    HBITMAP result = mivora::NewFilledBitmap(width, height, background);
    if (!result) return nullptr;
    SelectedBitmap target(result), source(bitmap);
    // If the source cannot be selected, the caller still gets a bitmap holding only the
    // background.
    if (!target.dc() || !source.dc()) return result;
    const int x = (width - scaledWidth) / 2, y = (height - scaledHeight) / 2;
    if (scaledWidth == imageWidth && scaledHeight == imageHeight) {
        BitBlt(target.dc(), x, y, scaledWidth, scaledHeight, source.dc(), 0, 0, SRCCOPY);
    } else {
        // This mode drops surplus rows and columns instead of combining them, so shrinking does
        // not mix colours.
        SetStretchBltMode(target.dc(), COLORONCOLOR);
        StretchBlt(target.dc(), x, y, scaledWidth, scaledHeight, source.dc(), 0, 0, imageWidth,
                   imageHeight, SRCCOPY);
    }
    return result;
}

HBITMAP StretchBitmap(HBITMAP bitmap, int width, int height) {
    int imageWidth, imageHeight;
    if (width < 1 || height < 1 || !mivora::BitmapSize(bitmap, &imageWidth, &imageHeight))
        return nullptr;
    // No fill is needed because the stretch covers the whole target, each axis scaled on its own.
    HBITMAP result = mivora::NewScreenBitmap(width, height);
    if (!result) return nullptr;
    SelectedBitmap target(result), source(bitmap);
    if (!target.dc() || !source.dc()) return result;
    if (imageWidth == width && imageHeight == height) {
        BitBlt(target.dc(), 0, 0, width, height, source.dc(), 0, 0, SRCCOPY);
    } else {
        SetStretchBltMode(target.dc(), COLORONCOLOR);
        StretchBlt(target.dc(), 0, 0, width, height, source.dc(), 0, 0, imageWidth, imageHeight,
                   SRCCOPY);
    }
    return result;
}

HBITMAP ConvertBmpBkColor(HBITMAP bitmap, COLORREF oldColor, COLORREF newColor) {
    int width, height;
    if (!mivora::BitmapSize(bitmap, &width, &height) || width < 1 || height < 1) return nullptr;
    // The new colour is laid down first; pixels of the old colour are then skipped in the drawing,
    // so the fill shows through.
    HBITMAP result = mivora::NewFilledBitmap(width, height, newColor);
    if (!result) return nullptr;
    SelectedBitmap target(result);
    if (target.dc())
        TransparentImage(target.dc(), 0, 0, width, height, bitmap, 0, 0, width, height, oldColor);
    return result;
}

HBITMAP GetBitmapFromBitmap(HBITMAP bitmap, int x, int y, int width, int height) {
    if (!bitmap || x < 0 || y < 0 || width < 1 || height < 1) return nullptr;
    // The result keeps the requested size, and the black fill remains wherever the copy draws
    // nothing.
    HBITMAP result = mivora::NewFilledBitmap(width, height, RGB(0, 0, 0));
    if (!result) return nullptr;
    SelectedBitmap target(result), source(bitmap);
    if (target.dc() && source.dc())
        BitBlt(target.dc(), 0, 0, width, height, source.dc(), x, y, SRCCOPY);
    return result;
}

// Returns one LocalAlloc block, header then bottom-up pixels with no colour table between, which
// the caller releases with LocalFree. IconPlane relies on that layout.
BITMAPINFO* GetHBitmapDiBits(HBITMAP bitmap, int bitCount) {
    int width, height;
    if (!mivora::BitmapSize(bitmap, &width, &height) || width < 1 || height < 1) return nullptr;
    const int evenWidth = width + (width & 1);
    void* pixels = nullptr;
    HBITMAP section = CreateHBitmap(&pixels, evenWidth, -height, bitCount, nullptr, 0);
    if (!section) return nullptr;
    {
        // The inner scope takes the section out of its DC, without which the DeleteObject below
        // would fail.
        SelectedBitmap target(section);
        if (!target.dc()) {
            DeleteObject(section);
            return nullptr;
        }
        DrawBitmap(target.dc(), 0, 0, evenWidth, height, bitmap, FALSE, CLR_INVALID);
    }
    const size_t pixelBytes = mivora::DibRowBytes(evenWidth, bitCount) * size_t(height);
    auto* block = static_cast<BITMAPINFO*>(
        LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, sizeof(BITMAPINFOHEADER) + pixelBytes));
    if (block) {
        BITMAPINFOHEADER& header = block->bmiHeader;
        header.biSize = sizeof(BITMAPINFOHEADER);
        header.biWidth = evenWidth;
        header.biHeight = height;
        header.biPlanes = 1;
        header.biBitCount = WORD(bitCount);
        header.biCompression = BI_RGB;
        // The pixels belong to the section, so they are copied before it is deleted.
        std::memcpy(reinterpret_cast<BYTE*>(block) + sizeof(BITMAPINFOHEADER), pixels, pixelBytes);
    }
    DeleteObject(section);
    return block;
}

// Gives white where the colour matches and black elsewhere: as an AND mask, white keeps the
// background and black clears it.
HBITMAP CreateIconMaskBitmap(HBITMAP bitmap, COLORREF color) {
    return mivora::IconPlane(bitmap, color, true);
}

// Matching pixels turn black, so combining them by XOR leaves the background kept by the mask
// unchanged.
HBITMAP CreateIconMainBitmap(HBITMAP bitmap, COLORREF color) {
    return mivora::IconPlane(bitmap, color, false);
}

} // extern "C"
