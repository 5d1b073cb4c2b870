// Device bitmaps, DIB sections and the transfer of rows between them and caller memory.
#include <algorithm>

#include "gdi/objects.h"
#include "wce/kernel.h"

namespace wce::gdi {
namespace {

constexpr int kMaxSide = 16384;
// A limit of its own, because the side limit alone would allow 16384 x 16384 at 32 bits, which is
// 1 GiB. The same square at 8 bits takes exactly 256 MiB and passes.
constexpr size_t kMaxBytes = size_t(256) << 20;

bool ValidDepth(int bpp) {
    return bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32;
}

// A zeroed bitmap of the given size and depth, or null (with the error set).
std::shared_ptr<Bitmap> Allocate(int width, int height, int bpp) {
    // The sides are bounded before any size is computed, which keeps the products below small.
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || !ValidDepth(bpp)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    size_t stride = RowBytes(width, bpp);
    if (stride * size_t(height) > kMaxBytes) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto b = std::make_shared<Bitmap>();
    b->memory = std::make_unique<uint8_t[]>(stride * size_t(height));
    Surface& s = b->surface;
    s.width = width;
    s.height = height;
    s.bpp = bpp;
    s.stride = ptrdiff_t(stride);
    // The surface only borrows the memory; the Bitmap owns it, so the pointer holds only as long
    // as the Bitmap lives.
    s.bits = b->memory.get();
    return b;
}

// The layout of a device bitmap of that depth: RGB565 at 16 bits like the screen.
void DeviceLayout(Surface& s) {
    // Depths up to 8 get a palette and the others channel masks. The default case serves 24 and
    // 32, as Allocate has already refused other depths.
    switch (s.bpp) {
    case 1:
        s.palette = MonoPalette();
        s.deviceMono = true;
        break;
    case 4:
        s.palette = Vga16Palette();
        break;
    case 8:
        s.palette = SystemPalette();
        break;
    case 16:
        SetMasks(s, 0xF800, 0x07E0, 0x001F);
        break;
    default:
        SetMasks(s, 0xFF0000, 0x00FF00, 0x0000FF);
        break;
    }
}

// Reads the layout a BITMAPINFO describes into s (size, depth, masks, palette). False for a
// header the device does not accept.
bool LayoutFromInfo(const BITMAPINFO* info, UINT usage, Surface& s) {
    // Leaves s.bits unset: callers point it at their own memory afterwards.
    const BITMAPINFOHEADER& h = info->bmiHeader;
    // The height 0x80000000 is refused because it has no positive counterpart, so the negation
    // below would overflow.
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biWidth <= 0 || h.biHeight == 0 ||
        h.biHeight == LONG(0x80000000) || h.biPlanes != 1 || !ValidDepth(h.biBitCount))
        return false;
    s.width = h.biWidth;
    s.height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    s.topDown = h.biHeight < 0;
    s.bpp = h.biBitCount;
    s.stride = ptrdiff_t(RowBytes(s.width, s.bpp));
    // The palette is found by the size the header declares, so a longer header moves it along.
    const uint8_t* table = reinterpret_cast<const uint8_t*>(info) + h.biSize;
    if (h.biCompression == BI_BITFIELDS) {
        if (s.bpp != 16 && s.bpp != 32) return false;
        DWORD masks[3];
        std::memcpy(masks, table, sizeof(masks));
        if (!masks[0] || !masks[1] || !masks[2]) return false;
        SetMasks(s, masks[0], masks[1], masks[2]);
        return true;
    }
    if (h.biCompression != BI_RGB) return false;
    // Plain 16-bit rows are 5-5-5, unlike the 5-6-5 of DeviceLayout, so moving pixels between the
    // two needs a conversion.
    if (s.bpp == 16) {
        SetMasks(s, 0x7C00, 0x03E0, 0x001F);
    } else if (s.bpp > 8) {
        SetMasks(s, 0xFF0000, 0x00FF00, 0x0000FF);
    } else {
        size_t full = size_t(1) << s.bpp;
        // Zero means a full table, and a larger count is cut to what the depth can index: 300 at 8
        // bits becomes 256.
        size_t count = h.biClrUsed ? std::min<size_t>(h.biClrUsed, full) : full;
        s.palette.resize(count);
        if (usage == DIB_PAL_COLORS) {
            // Indexes into the system palette.
            const auto& system = SystemPalette();
            for (size_t i = 0; i < count; ++i) {
                // Copied out bytewise because the table need not be aligned. The remainder keeps
                // an index beyond the palette inside it.
                WORD index;
                std::memcpy(&index, table + 2 * i, 2);
                s.palette[i] = system[index % system.size()];
            }
        } else {
            std::memcpy(s.palette.data(), table, count * sizeof(RGBQUAD));
        }
    }
    return true;
}

// Callers work out same once per transfer. Copying the raw value then also keeps palette indexes
// exact where two entries hold the same colour.
uint32_t Convert(const Surface& from, uint32_t raw, const Surface& to, bool same) {
    return same ? raw : to.FromColor(from.ToColor(raw));
}

} // namespace
} // namespace wce::gdi

using namespace wce::gdi;

HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    // Cleared first, so that every failure below leaves the caller with a null pointer.
    if (bits) *bits = nullptr;
    if (dc && !FindDc(dc)) return nullptr;
    Surface layout;
    // Section handles are refused, since the pixels always live in memory from Allocate.
    if (!info || section || (usage != DIB_RGB_COLORS && usage != DIB_PAL_COLORS) ||
        !LayoutFromInfo(info, usage, layout)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto b = Allocate(layout.width, layout.height, layout.bpp);
    if (!b) return nullptr;
    // The layout replaces the whole surface, so the allocated pointer must be carried over first.
    // The strides agree because both come from RowBytes with the same width and depth.
    layout.bits = b->surface.bits;
    b->surface = layout;
    b->dib = true;
    b->header = info->bmiHeader;
    // Only the basic header is kept, so its size must say so even when the caller passed a longer
    // one.
    b->header.biSize = sizeof(BITMAPINFOHEADER);
    if (!b->header.biSizeImage && b->header.biCompression == BI_RGB)
        b->header.biSizeImage = DWORD(layout.stride * layout.height);
    if (bits) *bits = b->surface.bits;
    return static_cast<HBITMAP>(Insert(b));
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    if (planes != 1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto b = Allocate(width, height, int(bitsPerPixel));
    if (!b) return nullptr;
    DeviceLayout(b->surface);
    if (bits) {
        // The caller's rows are WORD-aligned.
        size_t source = ((size_t(width) * bitsPerPixel + 15) / 16) * 2;
        // Rows are copied one by one because the two strides may differ. At 8 bits, a row of 3
        // pixels takes (24 + 15) / 16 * 2 = 4 bytes in the caller's buffer.
        for (int y = 0; y < height; ++y)
            std::memcpy(b->surface.Row(y), static_cast<const uint8_t*>(bits) + source * size_t(y),
                        source);
    }
    return static_cast<HBITMAP>(Insert(b));
}

HBITMAP CreateCompatibleBitmap(HDC dcHandle, int width, int height) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto dc = FindDc(dcHandle);
    if (!dc) return nullptr;
    // A memory DC that still holds its default bitmap makes monochrome bitmaps.
    bool mono = dc->kind == DcKind::Memory && dc->state.bitmap == DefaultMonoBitmap();
    // All other DCs give 16 bits, whatever is selected into them.
    auto b = Allocate(width, height, mono ? 1 : 16);
    if (!b) return nullptr;
    DeviceLayout(b->surface);
    return static_cast<HBITMAP>(Insert(b));
}

int GetDIBits(HDC dc, HBITMAP bitmapHandle, UINT start, UINT lines, LPVOID bits, LPBITMAPINFO info,
              UINT usage) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    if (!FindDc(dc)) return 0;
    auto bitmap = FindAs<Bitmap>(bitmapHandle, OBJ_BITMAP);
    if (!bitmap || !info) {
        SetLastError(bitmap ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return 0;
    }
    const Surface& src = bitmap->surface;
    BITMAPINFOHEADER& h = info->bmiHeader;
    // A zero depth asks only for the header: no palette or pixels are written, and the positive
    // height describes a bottom-up bitmap.
    if (h.biBitCount == 0) {
        // Describe the bitmap.
        h.biSize = sizeof(BITMAPINFOHEADER);
        h.biWidth = src.width;
        h.biHeight = src.height;
        h.biPlanes = 1;
        h.biBitCount = WORD(src.bpp);
        h.biCompression = src.bpp == 16 ? BI_BITFIELDS : BI_RGB;
        h.biSizeImage = DWORD(RowBytes(src.width, src.bpp) * size_t(src.height));
        h.biClrUsed = h.biClrImportant = 0;
        return 1;
    }
    Surface dst;
    // Must run before LayoutFromInfo, which reads this table back as the palette of dst. The
    // caller needs room for the full table, 256 entries at 8 bits, even when bits is null.
    if (h.biBitCount <= 8) {
        // The caller receives the bitmap's palette, or the default one of that depth.
        h.biClrUsed = 0;
        size_t n = size_t(1) << h.biBitCount;
        const std::vector<RGBQUAD>& palette = src.bpp == h.biBitCount ? src.palette
                                              : h.biBitCount == 1     ? MonoPalette()
                                              : h.biBitCount == 4     ? Vga16Palette()
                                                                      : SystemPalette();
        // The bitmap's palette may be shorter than the depth allows; with 2 entries at 4 bits, the
        // other 14 are returned as black.
        std::vector<RGBQUAD> table(n, RGBQUAD{0, 0, 0, 0});
        std::copy_n(palette.begin(), std::min(n, palette.size()), table.begin());
        std::memcpy(info->bmiColors, table.data(), n * sizeof(RGBQUAD));
    }
    // Widths must match exactly, while heights may differ and are cut to the smaller one below.
    if (!LayoutFromInfo(info, usage, dst) || dst.width != src.width) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    h.biSizeImage = DWORD(dst.stride * dst.height);
    // Without a buffer the call still reports the image size and, up to 8 bits, the palette.
    if (!bits) return 1;
    dst.bits = static_cast<uint8_t*>(bits);
    UINT height = UINT(std::min(dst.height, src.height));
    // Tested first because the subtraction is unsigned. With a height of 10, start 8 and 5 lines
    // asked for, 2 are copied.
    if (start >= height) return 0;
    lines = std::min(lines, height - start);
    bool same = src.SameLayout(dst);
    // Scan line n of a bottom-up DIB is row height-1-n from the top; the buffer holds `lines`
    // scan lines from `start` in memory order.
    for (UINT i = 0; i < lines; ++i) {
        UINT scan = start + i;
        // With a height of 10, scan 0 of a bottom-up DIB is row 9 and scan 9 is row 0.
        int y = dst.topDown ? int(scan) : int(height - 1 - scan);
        uint8_t* out = static_cast<uint8_t*>(bits) + size_t(dst.stride) * i;
        // A view one row high with the caller's pixel format, so Put addresses the output as row 0
        // whatever the orientation of the DIB.
        Surface row = dst;
        row.bits = out;
        row.height = 1;
        row.topDown = true;
        for (int x = 0; x < src.width; ++x)
            row.Put(x, 0, Convert(src, src.Get(x, y), dst, same));
    }
    return int(lines);
}

int SetDIBits(HDC dc, HBITMAP bitmapHandle, UINT start, UINT lines, const void* bits,
              const BITMAPINFO* info, UINT usage) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    if (dc && !FindDc(dc)) return 0;
    auto bitmap = FindAs<Bitmap>(bitmapHandle, OBJ_BITMAP);
    Surface src;
    if (!bitmap || !info || !bits || !LayoutFromInfo(info, usage, src)) {
        // A good bitmap handle means that the header, the usage or the buffer was at fault.
        SetLastError(bitmap ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return 0;
    }
    const Surface& dst = bitmap->surface;
    UINT height = UINT(std::min(dst.height, src.height));
    if (start >= height) return 0;
    lines = std::min(lines, height - start);
    // Unlike GetDIBits, the widths may differ: the common part is copied and the remaining columns
    // of the bitmap keep their pixels.
    int width = std::min(dst.width, src.width);
    bool same = src.SameLayout(dst);
    for (UINT i = 0; i < lines; ++i) {
        UINT scan = start + i;
        int y = src.topDown ? int(scan) : int(height - 1 - scan);
        Surface row = src;
        // The cast is needed only because a Surface holds a writable pointer; the caller's rows
        // are only read, through Get.
        row.bits = const_cast<uint8_t*>(static_cast<const uint8_t*>(bits)) + size_t(src.stride) * i;
        row.height = 1;
        row.topDown = true;
        for (int x = 0; x < width; ++x)
            dst.Put(x, y, Convert(src, row.Get(x, 0), dst, same));
    }
    return int(lines);
}
