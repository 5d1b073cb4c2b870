// A 32-bit top-down DIB section selected into a memory DC, for the graphics tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "mivora/mivora.h"

namespace graphics_test {

// Owns the DC and the bitmap, and lets tests read or write the pixels directly through the
// bitmap's memory.
struct Canvas {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ previous = nullptr;
    DWORD* pixels = nullptr;
    int width, height;

    Canvas(int width, int height, COLORREF background = RGB(255, 255, 255))
        : width(width), height(height) {
        // The call stores the address of the bitmap's bits in pixels.
        bitmap = CreateHBitmap(reinterpret_cast<void**>(&pixels), width, height, 32, nullptr, 0);
        dc = CreateCompatibleDC(nullptr);
        previous = SelectObject(dc, bitmap);
        FillRectBackGround(dc, 0, 0, width, height, background);
    }
    ~Canvas() {
        // GDI does not delete a bitmap that is still selected into a DC, so the old one goes back
        // first.
        SelectObject(dc, previous);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    // Swaps red and blue into COLORREF order and drops the top byte, which Snapshot keeps.
    // Coordinates are not checked.
    COLORREF At(int x, int y) const {
        const DWORD p = pixels[size_t(y) * size_t(width) + size_t(x)];
        return RGB(BYTE(p >> 16), BYTE(p >> 8), BYTE(p));
    }
    std::vector<DWORD> Snapshot() const {
        return std::vector<DWORD>(pixels, pixels + size_t(width) * size_t(height));
    }
    int Count(COLORREF color) const {
        int n = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                n += At(x, y) == color;
        return n;
    }
};

} // namespace graphics_test
