/*
 * Converts between COLORREF values and the raw pixels of a layout, and supplies the built-in
 * palettes. Above 8 bits per pixel FromColor and ToColor need the channels filled from masks first
 * and treat each one through Narrow or Widen; at 8 and below they work on the surface's own
 * palette. SameLayout tells whether raw values mean the same on two surfaces.
 */
#include "gdi/surface.h"

#include <bit>

namespace wce::gdi {

Channel MakeChannel(uint32_t mask) {
    Channel c;
    c.mask = mask;
    // The mask has to be one unbroken run of bits, since its bit count serves as the channel's
    // width: 0xF800 gives shift 11 and 5 bits. For a zero mask countr_zero would return 32, too
    // far to shift a 32-bit value.
    c.shift = mask ? std::countr_zero(mask) : 0;
    c.bits = std::popcount(mask);
    return c;
}

void SetMasks(Surface& s, uint32_t red, uint32_t green, uint32_t blue) {
    s.red = MakeChannel(red);
    s.green = MakeChannel(green);
    s.blue = MakeChannel(blue);
}

size_t RowBytes(int width, int bpp) {
    // Bits are rounded up to whole 32-bit words: 33 pixels at 1 bit per pixel take 2 words, 8
    // bytes. The product is formed in size_t so that it does not overflow an int.
    return ((size_t(width) * size_t(bpp) + 31) / 32) * 4;
}

namespace {

uint32_t Narrow(uint32_t value8, const Channel& c) {
    if (!c.bits) return 0;
    // Low bits are cut off, not rounded: 200 in a 5-bit channel becomes 25.
    uint32_t v = c.bits >= 8 ? value8 << (c.bits - 8) : value8 >> (8 - c.bits);
    return (v << c.shift) & c.mask;
}

// The channel's value widened to 8 bits by repeating its top bits.
uint32_t Widen(uint32_t raw, const Channel& c) {
    if (!c.bits) return 0;
    // The 5-bit value 25 (11001) is laid down twice as 1100111001 and cut to 11001110, which is
    // 206. Repeating maps a full channel to 255, which a plain shift would not.
    uint32_t v = (raw & c.mask) >> c.shift;
    if (c.bits >= 8) return v >> (c.bits - 8);
    uint32_t out = 0;
    int filled = 0;
    while (filled < 8) {
        out = (out << c.bits) | v;
        filled += c.bits;
    }
    return out >> (filled - 8);
}

RGBQUAD Quad(BYTE r, BYTE g, BYTE b) {
    return RGBQUAD{b, g, r, 0};
}

} // namespace

uint32_t Surface::FromColor(COLORREF color) const {
    uint32_t r = GetRValue(color), g = GetGValue(color), b = GetBValue(color);
    if (bpp > 8) return Narrow(r, red) | Narrow(g, green) | Narrow(b, blue);
    // Nearest palette entry; an exact match wins at once.
    uint32_t best = 0, bestDistance = UINT32_MAX;
    for (size_t i = 0; i < palette.size(); ++i) {
        int dr = int(palette[i].rgbRed) - int(r), dg = int(palette[i].rgbGreen) - int(g),
            db = int(palette[i].rgbBlue) - int(b);
        uint32_t d = uint32_t(dr * dr + dg * dg + db * db);
        // The strict comparison keeps the lowest index on a tie, and an empty palette yields 0.
        if (d < bestDistance) {
            best = uint32_t(i);
            bestDistance = d;
            if (!d) break;
        }
    }
    return best;
}

COLORREF Surface::ToColor(uint32_t raw) const {
    if (bpp > 8) return RGB(Widen(raw, red), Widen(raw, green), Widen(raw, blue));
    if (raw >= palette.size()) return RGB(0, 0, 0);
    const RGBQUAD& q = palette[raw];
    return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
}

bool Surface::SameLayout(const Surface& o) const {
    // Size, stride and row direction are left out, because they do not change what a raw value
    // means.
    if (bpp != o.bpp || deviceMono != o.deviceMono) return false;
    if (bpp > 8)
        return red.mask == o.red.mask && green.mask == o.green.mask && blue.mask == o.blue.mask;
    if (palette.size() != o.palette.size()) return false;
    for (size_t i = 0; i < palette.size(); ++i)
        if (palette[i].rgbRed != o.palette[i].rgbRed ||
            palette[i].rgbGreen != o.palette[i].rgbGreen ||
            palette[i].rgbBlue != o.palette[i].rgbBlue)
            return false;
    return true;
}

const std::vector<RGBQUAD>& MonoPalette() {
    static const std::vector<RGBQUAD> palette{Quad(0, 0, 0), Quad(255, 255, 255)};
    return palette;
}

const std::vector<RGBQUAD>& Vga16Palette() {
    static const std::vector<RGBQUAD> palette{
        Quad(0, 0, 0),       Quad(128, 0, 0),   Quad(0, 128, 0),   Quad(128, 128, 0),
        Quad(0, 0, 128),     Quad(128, 0, 128), Quad(0, 128, 128), Quad(192, 192, 192),
        Quad(128, 128, 128), Quad(255, 0, 0),   Quad(0, 255, 0),   Quad(255, 255, 0),
        Quad(0, 0, 255),     Quad(255, 0, 255), Quad(0, 255, 255), Quad(255, 255, 255)};
    return palette;
}

// Ten static colours at each end, a 6x6x6 colour cube and a grey ramp between them.
const std::vector<RGBQUAD>& SystemPalette() {
    static const std::vector<RGBQUAD> palette = [] {
        std::vector<RGBQUAD> p{Quad(0, 0, 0),      Quad(128, 0, 0),     Quad(0, 128, 0),
                               Quad(128, 128, 0),  Quad(0, 0, 128),     Quad(128, 0, 128),
                               Quad(0, 128, 128),  Quad(192, 192, 192), Quad(192, 220, 192),
                               Quad(166, 202, 240)};
        // Cube colours sit at 10 + 36r + 6g + b, so pure red is entry 190. The tail holds red
        // again, but FromColor stops at the first exact match.
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 6; ++g)
                for (int b = 0; b < 6; ++b)
                    p.push_back(Quad(BYTE(r * 51), BYTE(g * 51), BYTE(b * 51)));
        for (int i = 1; i <= 20; ++i) {
            BYTE v = BYTE(i * 12);
            p.push_back(Quad(v, v, v));
        }
        const RGBQUAD tail[] = {Quad(255, 251, 240), Quad(160, 160, 164), Quad(128, 128, 128),
                                Quad(255, 0, 0),     Quad(0, 255, 0),     Quad(255, 255, 0),
                                Quad(0, 0, 255),     Quad(255, 0, 255),   Quad(0, 255, 255),
                                Quad(255, 255, 255)};
        p.insert(p.end(), std::begin(tail), std::end(tail));
        return p;
    }();
    return palette;
}

} // namespace wce::gdi
