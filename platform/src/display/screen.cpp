// The display driver: the primary surface, the overlay escapes and the composition of what
// the user sees.
#include <png.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "core/device.h"
#include "display/layers.h"
#include "display/screen.h"
#include "gdi/objects.h"
#include "wce/display.h"
#include "wce/gdi.h"
#include "wce/host_screen.h"
#include "wce/kernel.h"

namespace wce::display {
namespace {

constexpr size_t kPixels = size_t(kWidth) * kHeight;

alignas(64) uint16_t primary[kPixels];

// The overlay: one surface of the whole screen's size, mapped once below 4 GB so that its
// address fits the record's 32-bit field, and reused by every later allocation.
struct Overlay {
    uint32_t* pixels = nullptr;
    int width = 0; // of the allocated surface, 0 while none is allocated
    int height = 0;
    bool enabled = false;
};

Overlay overlay; // guarded by the GDI lock, like the primary surface

// The surfaces as the screen's viewer last took them (WceTakeScreenChanges). The overlay
// surface is written by its user without telling the driver, so changes are found by
// comparing with these copies, row by row.
struct Viewed {
    // While false, the copies mean nothing and the next TakeChanges reports the whole screen.
    bool valid = false;
    bool overlayShown = false;
    int overlayWidth = 0, overlayHeight = 0;
    uint16_t primary[kPixels];
    uint32_t overlay[kPixels];
};

Viewed viewed; // guarded by the GDI lock

// Returns zeroed memory that ends at or below 4 GB, or null. Allocate calls it only while there is
// no mapping yet, and the mapping is then kept.
uint32_t* MapLow(size_t bytes) {
#if defined(__x86_64__) && defined(MAP_32BIT)
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT,
                   -1, 0);
#else
    // Hosts without MAP_32BIT: ask for an address low in the address space and check it.
    void* p = mmap(reinterpret_cast<void*>(uintptr_t(0x40000000)), bytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
#endif
    if (p == MAP_FAILED) return nullptr;
    // Older kernels treat MAP_FIXED_NOREPLACE as a mere hint and may map elsewhere, so the place
    // is checked whichever way it was asked for.
    if (reinterpret_cast<uintptr_t>(p) + bytes > (uintptr_t(1) << 32)) {
        munmap(p, bytes);
        return nullptr;
    }
    return static_cast<uint32_t*>(p);
}

void Debug(const WCHAR* line) {
    OutputDebugStringW(line);
}

// Copies the record out, since a char pointer promises no alignment. Longer input is accepted and
// its tail ignored.
bool ReadRecord(int inSize, const char* in, OverlayEscapeRecord* record) {
    if (!in || inSize < int(sizeof(OverlayEscapeRecord))) return false;
    std::memcpy(record, in, sizeof(*record));
    return true;
}

// Every check comes before the first change of the surface's size, so a refused allocation leaves
// an earlier surface as it was. The enabled flag is not touched: a new surface shows at once if
// the overlay was already enabled.
int Allocate(int inSize, const char* in) {
    OverlayEscapeRecord record;
    if (!ReadRecord(inSize, in, &record)) return -1;
    WceDeviceProfile profile = wce::DeviceProfile();
    if (profile.overlayAllocateFails) {
        Debug(u"Display: overlay allocation refused\r\n");
        return -1;
    }
    if (record.pixelFormat != OVERLAY_FORMAT_RGB666 || record.width <= 0 || record.width > kWidth ||
        record.height <= 0 || record.height > kHeight) {
        Debug(u"Display: overlay size or pixel format not supported\r\n");
        return -1;
    }
    // Mapped for the full screen, 240 * 320 * 4 = 307200 bytes, so each size accepted above fits
    // and the address stays the same for later allocations.
    if (!overlay.pixels) overlay.pixels = MapLow(kPixels * sizeof(uint32_t));
    if (!overlay.pixels) {
        Debug(u"Display: no overlay memory below 4 GB\r\n");
        return -1;
    }
    overlay.width = record.width;
    overlay.height = record.height;
    // Rows lie overlay.width apart, not kWidth. Filled with the clear value, the new surface hides
    // nothing until its user draws.
    std::fill_n(overlay.pixels, size_t(overlay.width) * size_t(overlay.height),
                OVERLAY_CLEAR_RGB666);
    // The driver hands its surface back in the caller's record.
    DWORD address = DWORD(reinterpret_cast<uintptr_t>(overlay.pixels));
    // Only the surface field is written back. The cast to DWORD loses nothing because MapLow
    // accepts no address above 4 GB.
    std::memcpy(const_cast<char*>(in) + offsetof(OverlayEscapeRecord, surface), &address,
                sizeof(address));
    return 1;
}

// Needs an earlier Allocate, known by a width other than 0. The record is only checked for its
// size; its fields are not used.
int Enable(int inSize, const char* in) {
    OverlayEscapeRecord record;
    if (!ReadRecord(inSize, in, &record)) return -1;
    if (wce::DeviceProfile().overlayEnableFails || !overlay.width) {
        Debug(u"Display: overlay not enabled\r\n");
        return -1;
    }
    overlay.enabled = true;
    return 1;
}

int Disable(int inSize, const char* in) {
    OverlayEscapeRecord record;
    if (!ReadRecord(inSize, in, &record)) return -1;
    // The surface and its size stay, so Enable can show the same pixels again without a new
    // Allocate.
    overlay.enabled = false;
    return 1;
}

// The mapping survives a reset, but with the size at 0 Enable fails until the next Allocate.
void Reset() {
    std::lock_guard<std::recursive_mutex> guard(wce::gdi::Lock());
    std::fill_n(primary, kPixels, uint16_t(0));
    overlay.enabled = false;
    overlay.width = overlay.height = 0;
    if (overlay.pixels) std::fill_n(overlay.pixels, kPixels, OVERLAY_CLEAR_RGB666);
    viewed.valid = false;
}

// The initialiser runs the registration before main; the comma expression only supplies a value
// for the constant.
[[maybe_unused]] const bool kRegistered = (wce::AddResetHook(Reset), true);

// Fills the low bits with the top ones so that 31 becomes 255; a plain shift would stop at 248.
BYTE Widen5(uint32_t v) {
    return BYTE(v << 3 | v >> 2);
}
BYTE Widen6(uint32_t v) {
    return BYTE(v << 2 | v >> 4);
}

// Composes `area` (inside the screen) into rows of RGB888 `pitch` bytes apart.
void Compose(const RECT& area, BYTE* out, size_t pitch) {
    // Locals, so that the byte stores below need not reload the overlay's state.
    const uint32_t* over = overlay.enabled ? overlay.pixels : nullptr;
    const int overWidth = overlay.width, overHeight = overlay.height;
    // out moves on with the rows, while BlendLayers needs the start of the first one.
    BYTE* const first = out;
    for (int y = area.top; y < area.bottom; ++y, out += pitch) {
        const uint32_t* overRow =
            over && y < overHeight ? over + size_t(y) * size_t(overWidth) : nullptr;
        const uint16_t* in = primary + size_t(y) * kWidth;
        BYTE* pixel = out;
        for (int x = area.left; x < area.right; ++x, pixel += 3) {
            // A clear overlay pixel, or a place outside the overlay's width and height, falls
            // through to the primary surface. Others hold six bits per channel with red on top:
            // 0x3F000 comes out as 255, 0, 0.
            if (overRow && x < overWidth && overRow[x] != OVERLAY_CLEAR_RGB666) {
                uint32_t v = overRow[x];
                pixel[0] = Widen6((v >> 12) & 0x3F);
                pixel[1] = Widen6((v >> 6) & 0x3F);
                pixel[2] = Widen6(v & 0x3F);
                continue;
            }
            uint16_t p = in[x];
            pixel[0] = Widen5(p >> 11);
            pixel[1] = Widen6((p >> 5) & 0x3F);
            pixel[2] = Widen5(p & 0x1F);
        }
    }
    // Layers are mixed last, over the primary pixels just written. The overlay goes along so that
    // they leave its covered pixels alone.
    BlendLayers(area, first, pitch, over, overWidth, overHeight);
}

// Widens [first, last) to the columns where the rows a and b differ.
template <class Pixel> void AddChangedColumns(const Pixel* a, const Pixel* b, int width,
                                              int& first, int& last) {
    // Besides being quick for equal rows, this guarantees a differing pixel, without which the two
    // scans below would run off the row.
    if (std::memcmp(a, b, size_t(width) * sizeof(Pixel)) == 0) return;
    int left = 0, right = width;
    while (a[left] == b[left])
        ++left;
    while (a[right - 1] == b[right - 1])
        --right;
    // The right end is exclusive: rows that differ at columns 3 and 7 give 3 and 8.
    first = std::min(first, left);
    last = std::max(last, right);
}

// Finds what changed since the previous call and makes the present state the new base for
// comparison. The caller holds the GDI lock.
RECT TakeChanges() {
    const bool shown = overlay.enabled && overlay.pixels;
    const size_t overlayPixels = size_t(overlay.width) * size_t(overlay.height);
    RECT changed{0, 0, 0, 0};
    // A switched or resized overlay changes the picture without any pixel write, and a new width
    // also shifts where its rows start, so comparing with the old copy would be meaningless. The
    // whole screen is reported instead.
    if (!viewed.valid || shown != viewed.overlayShown ||
        (shown && (overlay.width != viewed.overlayWidth || overlay.height != viewed.overlayHeight))) {
        changed = RECT{0, 0, kWidth, kHeight};
    } else {
        int top = kHeight, bottom = 0, left = kWidth, right = 0;
        for (int y = 0; y < kHeight; ++y) {
            // Starts as an empty span; if neither surface differs, first stays above last and the
            // row is skipped.
            int first = kWidth, last = 0;
            const size_t row = size_t(y) * kWidth;
            AddChangedColumns(primary + row, viewed.primary + row, kWidth, first, last);
            if (shown && y < overlay.height) {
                const size_t overRow = size_t(y) * size_t(overlay.width);
                // The overlay starts at the screen's left edge, so its column numbers can be
                // joined with those of the primary surface.
                AddChangedColumns(overlay.pixels + overRow, viewed.overlay + overRow,
                                  overlay.width, first, last);
            }
            if (first >= last) continue;
            top = std::min(top, y);
            bottom = y + 1;
            left = std::min(left, first);
            right = std::max(right, last);
        }
        if (top < bottom) changed = RECT{left, top, right, bottom};
    }
    // Only the changed rows need copying; rows of the overlay below its height stay unused.
    const size_t from = size_t(changed.top) * kWidth, rows = size_t(changed.bottom - changed.top);
    // Whole rows are copied, though the change may be narrower. With no change rows is 0 and
    // nothing is copied.
    std::copy_n(primary + from, rows * kWidth, viewed.primary + from);
    if (shown) {
        const size_t overFrom = size_t(changed.top) * size_t(overlay.width);
        // The change may begin below the overlay's last row. The inner min keeps the unsigned
        // subtraction from wrapping: for a 240 x 100 overlay and top 200, overFrom is 48000 and
        // overlayPixels 24000, so 0 pixels are copied.
        std::copy_n(overlay.pixels + overFrom,
                    std::min(overlayPixels - std::min(overFrom, overlayPixels),
                             rows * size_t(overlay.width)),
                    viewed.overlay + overFrom);
    }
    // Called even when the whole screen is already reported, because it also renews the layers'
    // own copies.
    const RECT layered = TakeLayerChanges();
    if (layered.left < layered.right) {
        // An empty rectangle is not joined, as its zeros would stretch the result to the top left
        // corner.
        changed = changed.left < changed.right
                      ? RECT{std::min(changed.left, layered.left), std::min(changed.top, layered.top),
                             std::max(changed.right, layered.right),
                             std::max(changed.bottom, layered.bottom)}
                      : layered;
    }
    viewed.valid = true;
    viewed.overlayShown = shown;
    viewed.overlayWidth = overlay.width;
    viewed.overlayHeight = overlay.height;
    return changed;
}

// Writes rows of RGB888 as a PNG image; nothing here changes after setjmp.
bool WritePng(FILE* file, const BYTE* rgb) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back to this setjmp, which then returns non-zero, so
    // failures of the calls below also end in this clean-up.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < kHeight; ++y)
        png_write_row(png, const_cast<BYTE*>(rgb) + size_t(y) * kWidth * 3);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

uint16_t* PrimaryPixels() {
    return primary;
}

// Takes no lock itself, though the overlay's state is guarded by the GDI lock, so the caller must
// hold it. On a profile without an overlay its escapes answer 0, just like unknown ones.
int DriverEscape(int escape, int inSize, const char* in, int, char*) {
    bool present = wce::DeviceProfile().overlayPresent;
    switch (escape) {
    case QUERYESCSUPPORT: {
        // The input is the number of the escape asked about, read as four bytes.
        if (!in || inSize < 4) return -1;
        int32_t asked;
        std::memcpy(&asked, in, sizeof(asked));
        bool known = asked == QUERYESCSUPPORT ||
                     (present && (asked == OVERLAY_ESC_ENABLE || asked == OVERLAY_ESC_DISABLE ||
                                  asked == OVERLAY_ESC_ALLOCATE));
        return known ? 1 : 0;
    }
    case OVERLAY_ESC_ALLOCATE:
        return present ? Allocate(inSize, in) : 0;
    case OVERLAY_ESC_ENABLE:
        return present ? Enable(inSize, in) : 0;
    case OVERLAY_ESC_DISABLE:
        return present ? Disable(inSize, in) : 0;
    default:
        return 0;
    }
}

} // namespace wce::display

using namespace wce::display;

BOOL WceCaptureScreen(BYTE* rgb888, UINT size) {
    if (!rgb888 || size < WCE_SCREEN_RGB888_BYTES) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::recursive_mutex> guard(wce::gdi::Lock());
    Compose(RECT{0, 0, kWidth, kHeight}, rgb888, size_t(kWidth) * 3);
    return TRUE;
}

// pitch counts bytes and may exceed the row, leaving the rest of each row untouched; columns 10 to
// 20 need at least 30. An empty area is valid and writes nothing.
BOOL WceCaptureScreenArea(const RECT* area, BYTE* rgb888, UINT pitch) {
    if (!area || !rgb888 || area->left < 0 || area->top < 0 || area->right > kWidth ||
        area->bottom > kHeight || area->left > area->right || area->top > area->bottom ||
        pitch < UINT(area->right - area->left) * 3) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::recursive_mutex> guard(wce::gdi::Lock());
    Compose(*area, rgb888, pitch);
    return TRUE;
}

// Each successful call uses up the changes it reports, so this serves a single viewer; a second
// one would miss what the first has taken.
BOOL WceTakeScreenChanges(RECT* changed) {
    if (!changed) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::recursive_mutex> guard(wce::gdi::Lock());
    *changed = TakeChanges();
    return TRUE;
}

BOOL WceSaveScreenPng(const char* hostPath) {
    if (!hostPath) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<BYTE> rgb(WCE_SCREEN_RGB888_BYTES);
    // Takes the GDI lock only while it composes, so drawing goes on during the slow compression
    // and file writing.
    WceCaptureScreen(rgb.data(), UINT(rgb.size()));
    FILE* file = std::fopen(hostPath, "wb");
    if (!file) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    bool ok = WritePng(file, rgb.data());
    // fclose comes first so that the file is closed even after a failed write. Its result counts,
    // since buffered data may fail to reach the disk only here.
    ok = std::fclose(file) == 0 && ok;
    if (!ok) {
        // A half-written image is not left behind.
        std::remove(hostPath);
        SetLastError(ERROR_CANTWRITE);
    }
    return ok ? TRUE : FALSE;
}

// Outside the screen the answer is 0, which is also what a black pixel gives.
WORD WceGetPrimaryPixel(int x, int y) {
    if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) return 0;
    std::lock_guard<std::recursive_mutex> guard(wce::gdi::Lock());
    return PrimaryPixels()[size_t(y) * kWidth + size_t(x)];
}

// count is in pixels, at least 76800. A refusal sets no last error, unlike the capture functions.
BOOL WceReadPrimarySurface(WORD* pixels, UINT count) {
    if (!pixels || count < UINT(kWidth * kHeight)) return FALSE;
    std::lock_guard<std::recursive_mutex> guard(wce::gdi::Lock());
    std::memcpy(pixels, PrimaryPixels(), size_t(kWidth) * kHeight * sizeof(WORD));
    return TRUE;
}

// Reads the surface whether or not it is enabled; places outside it read as clear.
DWORD WceGetOverlayPixel(int x, int y) {
    std::lock_guard<std::recursive_mutex> guard(wce::gdi::Lock());
    if (!overlay.pixels || x < 0 || y < 0 || x >= overlay.width || y >= overlay.height)
        return OVERLAY_CLEAR_RGB666;
    return overlay.pixels[size_t(y) * size_t(overlay.width) + size_t(x)];
}

BOOL WceIsOverlayEnabled(void) {
    std::lock_guard<std::recursive_mutex> guard(wce::gdi::Lock());
    return overlay.enabled ? TRUE : FALSE;
}

// Fills the primary surface only; the overlay and the layers keep their pixels and still show
// above it.
void WceClearScreen(COLORREF color) {
    uint16_t v = uint16_t((GetRValue(color) >> 3) << 11 | (GetGValue(color) >> 2) << 5 |
                          GetBValue(color) >> 3);
    std::lock_guard<std::recursive_mutex> guard(wce::gdi::Lock());
    std::fill_n(PrimaryPixels(), size_t(kWidth) * kHeight, v);
}
