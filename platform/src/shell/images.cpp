// Image files: BMP (1, 4, 8, 16, 24 and 32 bits per pixel, uncompressed or with channel
// masks) and PNG, decoded into DIB sections.
#include <png.h>

#include <cstring>
#include <vector>

#include "shell/shell_internal.h"
#include "wce/files.h"
#include "wce/gdi.h"
#include "wce/kernel.h"
#include "wce/module.h"

namespace wce::shell {

namespace {

// Loads a picture from a file or from a module's resources and returns it as a GDI bitmap.
// LoadImageW picks the source from its flags: a path goes to SHLoadImageFile, which chooses the
// decoder by the PNG signature, while a resource gets a file header put in front and goes through
// the same BMP decoder. The decoders return null on input they refuse, and their callers turn that
// into ERROR_BAD_FORMAT. LoadImageW then hands back the decoded section itself, or stretches it
// into a copy and deletes the first.
constexpr DWORD kMaxFileBytes = 64u << 20;
// At this limit an image takes at most 8192 * 8192 * 4 bytes = 256 MB, so the size products below
// fit in 32 bits.
constexpr int kMaxSide = 8192;

// Fails for a file over the limit and for one that yields fewer bytes than its reported size. An
// empty file succeeds with an empty vector; the decoders refuse it by its length.
bool ReadWholeFile(LPCWSTR path, std::vector<uint8_t>* out) {
    HANDLE file =
        CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD high = 0;
    DWORD size = GetFileSize(file, &high);
    bool ok = high == 0 && size != INVALID_FILE_SIZE && size <= kMaxFileBytes;
    if (ok) {
        out->resize(size);
        DWORD got = 0;
        ok = size == 0 || (ReadFile(file, out->data(), size, &got, nullptr) && got == size);
    }
    CloseHandle(file);
    return ok;
}

// Little-endian, byte by byte, so p needs no alignment. The top byte is cast first because, as an
// int, 0x80 shifted by 24 would run into the sign bit.
uint32_t Read32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}
uint16_t Read16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Checks the table and the pixel range against the file's length, then copies both unchanged into
// a DIB section. Nothing is converted per pixel, so the bitmap keeps the file's depth and row
// order.
HBITMAP DecodeBmp(const std::vector<uint8_t>& file) {
    const size_t size = file.size();
    // Room for the 14-byte file header and a 40-byte info header; the reads at fixed offsets
    // below, the last at h + 32, depend on it.
    if (size < 14 + 40 || file[0] != 'B' || file[1] != 'M') return nullptr;
    const uint8_t* h = file.data() + 14;
    uint32_t headerSize = Read32(h);
    int32_t width = static_cast<int32_t>(Read32(h + 4));
    int32_t height = static_cast<int32_t>(Read32(h + 8));
    uint16_t bits = Read16(h + 14);
    uint32_t compression = Read32(h + 16);
    uint32_t colorsUsed = Read32(h + 32);
    uint32_t pixelOffset = Read32(file.data() + 10);
    if (headerSize < 40 || headerSize > size - 14) return nullptr;
    // A negative height means rows stored from the top down. Testing the range here also keeps the
    // later -height from overflowing on the smallest int32_t.
    if (width <= 0 || width > kMaxSide || height == 0 || height < -kMaxSide || height > kMaxSide)
        return nullptr;
    bool masks = compression == BI_BITFIELDS && (bits == 16 || bits == 32);
    if (!(compression == BI_RGB || masks)) return nullptr; // run-length coding is not read
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return nullptr;

    // The table after the header: channel masks, or the palette.
    size_t tableAt = 14 + headerSize;
    uint32_t entries = 0;
    if (masks) {
        entries = 3;
        if (headerSize >= 52) tableAt = 14 + 40; // masks inside a longer header
    } else if (bits <= 8) {
        entries = colorsUsed ? colorsUsed : (1u << bits);
        // At 4 bits, colorsUsed 0 gives 16 entries and 17 is refused.
        if (entries > (1u << bits)) return nullptr;
    }
    // tableAt is tested first so that the subtraction cannot wrap; entries is at most 256 by now,
    // so the product cannot overflow.
    if (tableAt > size || entries * 4 > size - tableAt) return nullptr;

    size_t rows = static_cast<size_t>(height < 0 ? -height : height);
    // Rows are padded to whole 32-bit units: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32 =
    // 8 units, so 32 bytes.
    size_t stride = ((static_cast<size_t>(width) * bits + 31) / 32) * 4;
    if (pixelOffset > size || rows * stride > size - pixelOffset) return nullptr;

    // The header and its masks or palette must lie in one block, which is how CreateDIBSection
    // expects a BITMAPINFO.
    std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + 4 * entries);
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = height; // keeps the file's row order
    header.biPlanes = 1;
    header.biBitCount = bits;
    header.biCompression = masks ? BI_BITFIELDS : BI_RGB;
    header.biClrUsed = masks ? 0 : entries;
    std::memcpy(info.data(), &header, sizeof header);
    std::memcpy(info.data() + sizeof header, file.data() + tableAt, 4 * entries);
    void* pixels = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(info.data()),
                                      DIB_RGB_COLORS, &pixels, nullptr, 0);
    if (!bitmap) return nullptr;
    // The section has the file's width, depth and row order, so its stride is the same and one
    // copy moves all rows.
    std::memcpy(pixels, file.data() + pixelOffset, rows * stride);
    return bitmap;
}

// A bitmap resource is a BMP file without its file header: put the header back in front, so
// the file reader checks everything else.
HBITMAP DecodeBitmapResource(const uint8_t* dib, size_t size) {
    if (!dib || size < 40 || size > kMaxFileBytes) return nullptr;
    const uint32_t headerSize = Read32(dib);
    const uint16_t bits = Read16(dib + 14);
    const uint32_t compression = Read32(dib + 16);
    const uint32_t colorsUsed = Read32(dib + 32);
    uint32_t entries = 0;
    if (compression == BI_BITFIELDS && headerSize < 52)
        entries = 3; // the masks follow the header
    else if (bits <= 8)
        entries = colorsUsed ? colorsUsed : (1u << bits);
    // The limit of 256 entries keeps 4 * entries small, so the offset below cannot overflow.
    if (headerSize < 40 || headerSize > size || entries > 256) return nullptr;
    const uint32_t fileSize = static_cast<uint32_t>(14 + size);
    // An 8-bit resource with a 40-byte header and colorsUsed 0 has its pixels at 14 + 40 + 4 * 256
    // = 1078.
    const uint32_t pixelOffset = 14 + headerSize + 4 * entries;
    std::vector<uint8_t> file = {'B',
                                 'M',
                                 uint8_t(fileSize),
                                 uint8_t(fileSize >> 8),
                                 uint8_t(fileSize >> 16),
                                 uint8_t(fileSize >> 24),
                                 0,
                                 0,
                                 0,
                                 0,
                                 uint8_t(pixelOffset),
                                 uint8_t(pixelOffset >> 8),
                                 uint8_t(pixelOffset >> 16),
                                 uint8_t(pixelOffset >> 24)};
    file.insert(file.end(), dib, dib + size);
    return DecodeBmp(file);
}

// Uses libpng's simplified interface, which decodes straight into the section's memory. Once the
// read has begun, an early return has to call png_image_free.
HBITMAP DecodePng(const std::vector<uint8_t>& file) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return nullptr;
    if (image.width == 0 || image.height == 0 || image.width > kMaxSide ||
        image.height > kMaxSide) {
        png_image_free(&image);
        return nullptr;
    }
    // The bytes B, G, R, A read as a little-endian uint32_t give 0xAARRGGBB, which puts the
    // colours where NewBitmap32's pixels have them.
    image.format = PNG_FORMAT_BGRA;
    uint32_t* bits = nullptr;
    HBITMAP bitmap =
        NewBitmap32(static_cast<int>(image.width), static_cast<int>(image.height), &bits);
    if (!bitmap) {
        png_image_free(&image);
        return nullptr;
    }
    // A row stride of 0 lets libpng use width * 4 bytes, which is also the stride of a 32-bit
    // section.
    if (!png_image_finish_read(&image, nullptr, bits, 0, nullptr)) {
        png_image_free(&image);
        DeleteObject(bitmap);
        return nullptr;
    }
    return bitmap;
}

} // namespace

} // namespace wce::shell

using namespace wce::shell;

// The extension plays no part in the choice of decoder. A null path or a failed read returns
// without setting an error here.
HBITMAP SHLoadImageFile(LPCWSTR path) {
    std::vector<uint8_t> file;
    if (!path || !ReadWholeFile(path, &file)) return nullptr;
    static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    HBITMAP bitmap = nullptr;
    if (file.size() >= 8 && std::memcmp(file.data(), kPngSignature, 8) == 0)
        bitmap = DecodePng(file);
    else
        bitmap = DecodeBmp(file);
    if (!bitmap) SetLastError(ERROR_BAD_FORMAT);
    return bitmap;
}

// A cx or cy of 0 or less keeps the picture's own size on that axis, independently of the other
// one.
HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int cx, int cy, UINT flags) {
    if (type != IMAGE_BITMAP) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    HBITMAP image = nullptr;
    if (flags & LR_LOADFROMFILE) {
        image = SHLoadImageFile(name);
    } else {
        HRSRC found = FindResourceW(instance, name, RT_BITMAP);
        if (!found) return nullptr; // the error is FindResourceW's
        image = DecodeBitmapResource(
            static_cast<const uint8_t*>(LockResource(LoadResource(instance, found))),
            SizeofResource(instance, found));
        if (!image) SetLastError(ERROR_BAD_FORMAT);
    }
    if (!image) return nullptr;

    BITMAP info{};
    GetObjectW(image, sizeof info, &info);
    const int sourceHeight = info.bmHeight < 0 ? -info.bmHeight : info.bmHeight;
    const int width = cx > 0 ? cx : info.bmWidth;
    const int height = cy > 0 ? cy : sourceHeight;
    const bool sameSize = width == info.bmWidth && height == sourceHeight;
    // Without LR_CREATEDIBSECTION even a picture of the right size is copied, to get the screen's
    // format.
    if ((flags & LR_CREATEDIBSECTION) && sameSize) return image;

    // Otherwise a copy: in the screen's format, or a 24-bit section of the asked size.
    HDC screen = GetDC(nullptr);
    HBITMAP copy = nullptr;
    if (flags & LR_CREATEDIBSECTION) {
        BITMAPINFO header{};
        header.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        header.bmiHeader.biWidth = width;
        header.bmiHeader.biHeight = height;
        header.bmiHeader.biPlanes = 1;
        header.bmiHeader.biBitCount = 24;
        void* bits = nullptr;
        copy = CreateDIBSection(screen, &header, DIB_RGB_COLORS, &bits, nullptr, 0);
    } else {
        // Made from the screen's DC, since a new memory DC holds a monochrome bitmap and would
        // give another one.
        copy = CreateCompatibleBitmap(screen, width, height);
    }
    if (copy) {
        HDC from = CreateCompatibleDC(screen);
        HDC to = CreateCompatibleDC(screen);
        HGDIOBJ oldFrom = SelectObject(from, image);
        HGDIOBJ oldTo = SelectObject(to, copy);
        // Drops surplus rows and columns when shrinking; the default mode would combine them with
        // AND and darken the picture.
        SetStretchBltMode(to, COLORONCOLOR);
        StretchBlt(to, 0, 0, width, height, from, 0, 0, info.bmWidth, sourceHeight, SRCCOPY);
        // Both bitmaps leave their DCs first, because a bitmap still selected into a DC cannot be
        // deleted, and image is deleted below.
        SelectObject(from, oldFrom);
        SelectObject(to, oldTo);
        DeleteDC(from);
        DeleteDC(to);
    }
    ReleaseDC(nullptr, screen);
    DeleteObject(image);
    return copy;
}
