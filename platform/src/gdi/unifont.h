// The system font's glyphs: GNU Unifont, read from its hex file at first use ($WCE_FONT, else
// the Debian package's file); a process whose font cannot be read ends there, saying why.
#pragma once

#include <cstddef>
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

// How many glyphs the bytes of a font file (hex lines, plain or gzip-compressed) give the
// system font's reader; -1 when they cannot be read at all.
int CountFontGlyphs(const uint8_t* data, size_t size);

// The glyph of a UTF-16 code unit; characters the font lacks (and lone surrogates) get the
// replacement character's glyph.
Glyph GlyphOf(char16_t c);

} // namespace wce::gdi
