#include "gdi/unifont.h"

#include <cstdio>
#include <mutex>
#include <vector>

namespace wce::gdi {
namespace {

constexpr const char* kFontPath = "/usr/share/unifont/unifont.hex";
constexpr uint32_t kMissing = 0xFFFFFFFFu;
constexpr uint32_t kWide = 0x80000000u; // flag on an offset: a 16-pixel glyph

// An outlined box, drawn for every character when the font file cannot be read.
constexpr uint8_t kBox[16] = {0x00, 0x00, 0x7E, 0x42, 0x42, 0x42, 0x42, 0x42,
                              0x42, 0x42, 0x42, 0x42, 0x7E, 0x00, 0x00, 0x00};

struct Font {
    std::vector<uint32_t> offsets = std::vector<uint32_t>(0x10000, kMissing);
    std::vector<uint8_t> bits; // all glyph rows, packed
};

int HexDigit(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Lines of the form "XXXX:" followed by 32 (8 wide) or 64 (16 wide) hex digits.
void Parse(Font& font, FILE* file) {
    char line[512];
    while (std::fgets(line, sizeof line, file)) {
        uint32_t code = 0;
        const char* p = line;
        int digits = 0;
        for (int d; (d = HexDigit(*p)) >= 0; ++p, ++digits)
            code = code << 4 | uint32_t(d);
        if (*p != ':' || digits == 0 || digits > 6 || code > 0xFFFF) continue;
        ++p;
        uint8_t glyph[32];
        int n = 0;
        for (int hi, lo; n < 32 && (hi = HexDigit(p[0])) >= 0 && (lo = HexDigit(p[1])) >= 0; p += 2)
            glyph[n++] = uint8_t(hi << 4 | lo);
        if (n != 16 && n != 32) continue;
        font.offsets[code] = uint32_t(font.bits.size()) | (n == 32 ? kWide : 0);
        font.bits.insert(font.bits.end(), glyph, glyph + n);
    }
}

const Font& Loaded() {
    static Font font;
    static std::once_flag once;
    std::call_once(once, [] {
        if (FILE* file = std::fopen(kFontPath, "r")) {
            Parse(font, file);
            std::fclose(file);
        }
        font.bits.shrink_to_fit();
    });
    return font;
}

} // namespace

Glyph GlyphOf(char16_t c) {
    const Font& font = Loaded();
    uint32_t offset = font.offsets[c];
    if (offset == kMissing || (c >= 0xD800 && c <= 0xDFFF)) offset = font.offsets[0xFFFD];
    if (offset == kMissing) return Glyph{kBox, 8};
    return Glyph{font.bits.data() + (offset & ~kWide), offset & kWide ? 16 : 8};
}

} // namespace wce::gdi
