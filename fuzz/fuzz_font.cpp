// The system font's reader over a font file of arbitrary bytes, plain or compressed: it
// never reads past a line, gives at most one glyph per code point of the 16-bit range, and
// reads the same bytes the same way twice.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "gdi/unifont.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int glyphs = wce::gdi::CountFontGlyphs(data, size);
    if (glyphs < 0 || glyphs > 0x10000) std::abort();
    if (wce::gdi::CountFontGlyphs(data, size) != glyphs) std::abort();
    return 0;
}
