// The system font's glyphs: GNU Unifont, read from its hex file at first use ($WCE_FONT, else
// the Debian package's file); a process whose font cannot be read ends there, saying why.
#pragma once

#include <cstdint>

namespace wce::gdi {

constexpr int kGlyphHeight = 16;
constexpr int kGlyphAscent = 14;

// 16 rows of a glyph, 8 or 16 pixels wide; rows are 1 or 2 bytes, the leftmost pixel in the
// top bit.
struct Glyph {
    const uint8_t* rows;
    int width;
    bool Pixel(int x, int y) const {
        return width == 8 ? (rows[y] >> (7 - x)) & 1 : (rows[2 * y + x / 8] >> (7 - x % 8)) & 1;
    }
};

// The glyph of a UTF-16 code unit; characters the font lacks (and lone surrogates) get the
// replacement character's glyph.
Glyph GlyphOf(char16_t c);

} // namespace wce::gdi
