#include "gdi/unifont.h"

#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace wce::gdi {
namespace {

// Where the Debian package "unifont" puts the font, plain or compressed; $WCE_FONT names
// another file instead.
constexpr const char* kPackagedFonts[] = {"/usr/share/unifont/unifont.hex",
                                          "/usr/share/unifont/unifont.hex.gz"};
constexpr uint32_t kMissing = 0xFFFFFFFFu;
constexpr uint32_t kWide = 0x80000000u; // flag on an offset: a 16-pixel glyph

// An outlined box, drawn for a character when the font has neither it nor U+FFFD.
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

// Lines of the form "XXXX:" followed by 32 (8 wide) or 64 (16 wide) hex digits. zlib reads
// a plain file as it is.
void Parse(Font& font, gzFile file) {
    char line[512];
    while (gzgets(file, line, sizeof line)) {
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

// The file $WCE_FONT names, or null.
const char* ChosenFont() {
    const char* chosen = std::getenv("WCE_FONT");
    return chosen && *chosen ? chosen : nullptr;
}

// The font file to read: the chosen one, else the first packaged one there is; null for none.
const char* FontPath() {
    if (const char* chosen = ChosenFont()) return chosen;
    for (const char* path : kPackagedFonts)
        if (access(path, R_OK) == 0) return path;
    return nullptr;
}

// Without its system font the device shows no text at all: the process ends at the font's
// first use, saying what to install.
[[noreturn]] void FailWithoutFont(const char* path) {
    if (ChosenFont())
        std::fprintf(stderr,
                     "wce: cannot read the system font WCE_FONT=%s; install the Debian package "
                     "\"unifont\" or point WCE_FONT at its unifont.hex\n",
                     path);
    else
        std::fprintf(stderr,
                     "wce: cannot read the system font (GNU Unifont, %s); install the Debian "
                     "package \"unifont\"\n",
                     path ? path : kPackagedFonts[0]);
    std::fflush(nullptr);
    std::_Exit(EXIT_FAILURE);
}

Font ReadSystemFont() {
    Font font;
    const char* path = FontPath();
    if (gzFile file = path ? gzopen(path, "rb") : nullptr) {
        Parse(font, file);
        gzclose(file);
    }
    if (font.bits.empty()) FailWithoutFont(path);
    font.bits.shrink_to_fit();
    return font;
}

// Set once the font is read; from then on a lookup is a plain read of its tables.
std::atomic<const Font*> loadedFont{nullptr};

// Reads the font: the first thread to need it does, the others wait for it.
[[gnu::noinline]] const Font& LoadFont() {
    static const Font font = ReadSystemFont();
    loadedFont.store(&font, std::memory_order_release);
    return font;
}

const Font& Loaded() {
    const Font* font = loadedFont.load(std::memory_order_acquire);
    return font ? *font : LoadFont();
}

} // namespace

int CountFontGlyphs(const uint8_t* data, size_t size) {
    const int fd = memfd_create("font", MFD_CLOEXEC);
    if (fd < 0) return -1;
    size_t written = 0;
    while (written < size) {
        const ssize_t put = write(fd, data + written, size - written);
        if (put <= 0) break;
        written += size_t(put);
    }
    gzFile file = written == size && lseek(fd, 0, SEEK_SET) == 0 ? gzdopen(fd, "rb") : nullptr;
    if (!file) {
        close(fd);
        return -1;
    }
    Font font;
    Parse(font, file);
    gzclose(file); // closes fd
    int glyphs = 0;
    for (uint32_t offset : font.offsets)
        glyphs += offset != kMissing;
    return glyphs;
}

Glyph GlyphOf(char16_t c) {
    const Font& font = Loaded();
    uint32_t offset = font.offsets[c];
    if (offset == kMissing || (c >= 0xD800 && c <= 0xDFFF)) offset = font.offsets[0xFFFD];
    if (offset == kMissing) return Glyph{kBox, 8};
    return Glyph{font.bits.data() + (offset & ~kWide), offset & kWide ? 16 : 8};
}

} // namespace wce::gdi
