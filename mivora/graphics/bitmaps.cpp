// Bitmaps over the GDI: DIB sections of a given layout, and bitmaps cut, scaled, recoloured
// and turned into icons and back.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "mivora/graphics/bitmaps_internal.h"
#include "mivora/mivora.h"

namespace mivora {

size_t DibRowBytes(int width, int bitCount) {
    return (size_t(std::abs(width)) * size_t(bitCount) + 31) / 32 * 4;
}

} // namespace mivora

extern "C" {

HBITMAP CreateHBitmap(void** bits, int width, int height, int bitCount, const DWORD* table,
                      int count) {
    if (width == INT_MIN || height == INT_MIN || bitCount <= 0 || bitCount > 32) return nullptr;
    const int entries = table ? count : 0;
    if (entries < 0 || entries > mivora::kMaxColorTable) return nullptr;

    const size_t infoSize = sizeof(BITMAPINFOHEADER) + sizeof(DWORD) * size_t(entries);
    std::unique_ptr<BYTE[]> block(new (std::nothrow) BYTE[infoSize + sizeof(DWORD)]());
    if (!block) return nullptr;
    BITMAPINFO* info = reinterpret_cast<BITMAPINFO*>(block.get());
    BITMAPINFOHEADER& header = info->bmiHeader;
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = std::abs(width);
    header.biHeight = -height;
    header.biPlanes = 1;
    header.biBitCount = WORD(bitCount);
    header.biCompression = table && (bitCount == 16 || bitCount == 32) ? BI_BITFIELDS : BI_RGB;
    header.biClrUsed = header.biClrImportant = DWORD(entries);
    if (entries) std::memcpy(block.get() + sizeof(BITMAPINFOHEADER), table, infoSize - 40);

    HDC screen = GetDC(nullptr);
    void* pixels = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (!bitmap || !bits) return bitmap;
    if (*bits)
        std::memcpy(pixels, *bits, size_t(std::abs(height)) * mivora::DibRowBytes(width, bitCount));
    else
        *bits = pixels;
    return bitmap;
}

HBITMAP Create565HBitmap(void** bits, int width, int height) {
    return CreateHBitmap(bits, width, height, 16, mivora::kRgb565Masks, 3);
}

} // extern "C"
