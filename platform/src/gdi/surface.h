// A rectangle of pixels in one of the device's layouts, and the colour conversions between
// the layouts. Raw pixel values are what the memory holds: a palette index for 1, 4 and 8 bits
// per pixel, the packed channels for 16, 24 and 32.
#pragma once

#include <cstdint>
#include <vector>

#include "wce/gdi.h"

namespace wce::gdi {

struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
};

struct Surface {
    int width = 0;
    int height = 0;
    int bpp = 0;
    ptrdiff_t stride = 0; // bytes from one row to the next in memory
    uint8_t* bits = nullptr;
    bool topDown = true;
    Channel red, green, blue;     // 16, 24 and 32 bits per pixel
    std::vector<RGBQUAD> palette; // 1, 4 and 8 bits per pixel
    bool deviceMono = false; // a monochrome device bitmap: blits use text and background colours

    uint8_t* Row(int y) const { return bits + (topDown ? y : height - 1 - y) * stride; }
    uint32_t RawMask() const { return bpp >= 32 ? 0xFFFFFFFFu : (1u << bpp) - 1; }

    uint32_t Get(int x, int y) const {
        const uint8_t* row = Row(y);
        switch (bpp) {
        case 1:
            return (row[x >> 3] >> (7 - (x & 7))) & 1;
        case 4:
            return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF;
        case 8:
            return row[x];
        case 16:
            return reinterpret_cast<const uint16_t*>(row)[x];
        case 24:
            return row[3 * x] | row[3 * x + 1] << 8 | row[3 * x + 2] << 16;
        default:
            return reinterpret_cast<const uint32_t*>(row)[x];
        }
    }
    void Put(int x, int y, uint32_t v) const {
        uint8_t* row = Row(y);
        switch (bpp) {
        case 1: {
            uint8_t bit = uint8_t(0x80 >> (x & 7));
            row[x >> 3] = v & 1 ? row[x >> 3] | bit : row[x >> 3] & ~bit;
            break;
        }
        case 4: {
            uint8_t& b = row[x >> 1];
            b = (x & 1) ? (b & 0xF0) | (v & 0xF) : (b & 0x0F) | uint8_t((v & 0xF) << 4);
            break;
        }
        case 8:
            row[x] = uint8_t(v);
            break;
        case 16:
            reinterpret_cast<uint16_t*>(row)[x] = uint16_t(v);
            break;
        case 24:
            row[3 * x] = uint8_t(v);
            row[3 * x + 1] = uint8_t(v >> 8);
            row[3 * x + 2] = uint8_t(v >> 16);
            break;
        default:
            reinterpret_cast<uint32_t*>(row)[x] = v;
            break;
        }
    }

    // The raw value nearest to a colour: channels truncated to their top bits, or the nearest
    // palette entry.
    uint32_t FromColor(COLORREF color) const;
    COLORREF ToColor(uint32_t raw) const;
    bool SameLayout(const Surface& other) const;
};

Channel MakeChannel(uint32_t mask);
// Fills the channels for a 16-bit layout from masks, or for 24/32 bits with 8-bit channels.
void SetMasks(Surface& s, uint32_t red, uint32_t green, uint32_t blue);
size_t RowBytes(int width, int bpp); // DWORD-aligned

// Palettes the device uses where a bitmap brings none: two colours for monochrome, the 16
// standard colours, and the 256-entry system palette.
const std::vector<RGBQUAD>& MonoPalette();
const std::vector<RGBQUAD>& Vga16Palette();
const std::vector<RGBQUAD>& SystemPalette();

} // namespace wce::gdi
