// Small helpers of the GDI tests: DIB sections selected into memory DCs.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "wce/gdi.h"

namespace gdi_test {

// A DIB section of the given depth in a memory DC; masks for 16/32 bits with BI_BITFIELDS
// (all zero: BI_RGB), a grey ramp palette for 1/4/8 bits unless one is given.
struct Dib {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    // The bitmap the new memory DC came with. The destructor selects it again so that the
    // section's bitmap is free to be deleted.
    HGDIOBJ previous = nullptr;
    // Points into the section's own memory, so it is valid just as long as bitmap is.
    void* bits = nullptr;
    int width = 0, height = 0, bpp = 0;
    bool topDown = true;

    Dib(int bpp, int width, int height, bool topDown = true, DWORD red = 0, DWORD green = 0,
        DWORD blue = 0, std::vector<RGBQUAD> palette = {})
        : width(width), height(height), bpp(bpp), topDown(topDown) {
        // One buffer holds the header and, right behind it, either the three masks or the palette.
        // It has room for 256 entries at any depth.
        std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
        auto* h = reinterpret_cast<BITMAPINFOHEADER*>(info.data());
        h->biSize = sizeof(BITMAPINFOHEADER);
        h->biWidth = width;
        // A negative height is how a DIB header asks for top-down rows.
        h->biHeight = topDown ? -height : height;
        h->biPlanes = 1;
        h->biBitCount = WORD(bpp);
        // The red mask alone decides. Without masks a 16-bit DIB is 555, so tests that expect 565
        // values pass all three.
        h->biCompression = red ? BI_BITFIELDS : BI_RGB;
        auto* table = reinterpret_cast<RGBQUAD*>(info.data() + sizeof(BITMAPINFOHEADER));
        if (red) {
            DWORD masks[3] = {red, green, blue};
            std::memcpy(table, masks, sizeof(masks));
        } else if (bpp <= 8) {
            int n = 1 << bpp;
            if (palette.empty())
                for (int i = 0; i < n; ++i) {
                    // Spreads the ramp from 0 to 255: 4 bits give steps of 17, and 1 bit gives
                    // black and white.
                    BYTE v = BYTE(i * 255 / (n - 1));
                    palette.push_back(RGBQUAD{v, v, v, 0});
                }
            h->biClrUsed = DWORD(palette.size());
            std::copy(palette.begin(), palette.end(), table);
        }
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(info.data()), DIB_RGB_COLORS,
                                  &bits, nullptr, 0);
        previous = SelectObject(dc, bitmap);
    }
    ~Dib() {
        SelectObject(dc, previous);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    // Rows are padded to 4 bytes: 5 pixels of 16 bits are 10 bytes and take 12.
    size_t Stride() const { return ((size_t(width) * bpp + 31) / 32) * 4; }
    uint8_t* Row(int y) const {
        return static_cast<uint8_t*>(bits) + Stride() * size_t(topDown ? y : height - 1 - y);
    }
    uint16_t Pixel16(int x, int y) const { return reinterpret_cast<uint16_t*>(Row(y))[x]; }
    void Fill(COLORREF color) const {
        HBRUSH brush = CreateSolidBrush(color);
        RECT all{0, 0, width, height};
        FillRect(dc, &all, brush);
        DeleteObject(brush);
    }
};

constexpr DWORD kRed565 = 0xF800, kGreen565 = 0x07E0, kBlue565 = 0x001F;

// Copies rows in memory order with their padding, for comparing a surface before and after.
inline std::vector<uint8_t> Bytes(const Dib& d) {
    const uint8_t* p = static_cast<const uint8_t*>(d.bits);
    return std::vector<uint8_t>(p, p + d.Stride() * size_t(d.height));
}

} // namespace gdi_test
