// BMP files: the writer with its fixed header, the saving of bitmaps, and the reader that
// turns a well-formed file into a DIB section (the system's image loader takes the rest).
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <vector>

#include "mivora/graphics/bitmaps_internal.h"
#include "mivora/mivora.h"
#include "wce/module.h"

namespace {

constexpr WORD kBmpType = 0x4D42; // "BM"
constexpr size_t kFileHeaderSize = 14;
constexpr size_t kInfoHeaderSize = 40;
constexpr size_t kHeadersSize = kFileHeaderSize + kInfoHeaderSize;
// Resource type of bitmaps: a BMP file without its file header.

void Put16(std::vector<BYTE>& out, DWORD v) {
    out.push_back(BYTE(v));
    out.push_back(BYTE(v >> 8));
}
void Put32(std::vector<BYTE>& out, DWORD v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
DWORD Get16(const BYTE* p) {
    return DWORD(p[0]) | DWORD(p[1]) << 8;
}
DWORD Get32(const BYTE* p) {
    return Get16(p) | Get16(p + 2) << 16;
}

bool ValidBitCount(int bitCount) {
    return bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 16 || bitCount == 24 ||
           bitCount == 32;
}

// Writes the BMP file: |height| rows of the file's row length, taken from pixels every pitch
// bytes in the buffer's order.
void WriteBmp(const void* pixels, size_t pitch, int width, int height, int bitCount,
              const DWORD* table, int count, LPCWSTR path) {
    if (!pixels || !path || !ValidBitCount(bitCount)) return;
    const int entries = table ? count : 0;
    if (entries < 0 || entries > mivora::kMaxColorTable) return;
    const size_t row = mivora::DibRowBytes(width, bitCount);
    const size_t rows = size_t(std::abs(LONGLONG(height)));
    const size_t info = kInfoHeaderSize + 4 * size_t(entries);
    const unsigned long long fileSize = kFileHeaderSize + info + (unsigned long long)row * rows;
    if (fileSize > 0xFFFFFFFFull || pitch < row) return;

    std::vector<BYTE> head;
    head.reserve(kFileHeaderSize + info);
    Put16(head, kBmpType);
    Put32(head, DWORD(fileSize));
    Put16(head, 0);
    Put16(head, 0);
    Put32(head, DWORD(kFileHeaderSize + info));
    Put32(head, kInfoHeaderSize);
    Put32(head, DWORD(width));
    Put32(head, DWORD(height));
    Put16(head, 1);
    Put16(head, DWORD(bitCount));
    Put32(head, table && (bitCount == 16 || bitCount == 32) ? BI_BITFIELDS : BI_RGB);
    for (int i = 0; i < 3; ++i)
        Put32(head, 0); // image size, pixels per metre
    Put32(head, DWORD(entries));
    Put32(head, DWORD(entries));
    for (int i = 0; i < entries; ++i)
        Put32(head, table[i]);

    FILE* file = _wfopen(path, u"wb");
    if (!file) return;
    bool ok = std::fwrite(head.data(), 1, head.size(), file) == head.size();
    const BYTE* from = static_cast<const BYTE*>(pixels);
    for (size_t y = 0; ok && y < rows; ++y)
        ok = std::fwrite(from + y * pitch, 1, row, file) == row;
    std::fclose(file);
}

// The file's bytes when it could be read whole; files of 4 GB and more are not read.
bool ReadWholeFile(LPCWSTR path, std::vector<BYTE>& bytes) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD high = 0;
    const DWORD size = GetFileSize(file, &high);
    bool ok = high == 0 && size != 0xFFFFFFFFu;
    if (ok) {
        bytes.resize(size);
        DWORD read = 0;
        ok = (size == 0 || ReadFile(file, bytes.data(), size, &read, nullptr)) && read == size;
    }
    CloseHandle(file);
    return ok;
}

} // namespace

namespace mivora {

HBITMAP DecodeBmp(const BYTE* file, size_t size) {
    // Every field that leads to a read is checked against the file's size first.
    if (!file || size < kHeadersSize || Get16(&file[0]) != kBmpType || Get32(&file[2]) != size)
        return nullptr;
    const DWORD offset = Get32(&file[10]);
    const LONG width = LONG(Get32(&file[18]));
    const LONG height = LONG(Get32(&file[22]));
    const int bitCount = int(Get16(&file[28]));
    const DWORD compression = Get32(&file[30]);
    // The colour table is read right after a 40-byte info header; other header versions are
    // left to the system's loader.
    if (Get32(&file[14]) != kInfoHeaderSize) return nullptr;
    if (offset < kHeadersSize || offset > size || !ValidBitCount(bitCount)) return nullptr;
    if (compression != BI_RGB && compression != BI_BITFIELDS) return nullptr;
    if (width == 0 || height == 0 || width == LONG(0x80000000) || height == LONG(0x80000000))
        return nullptr;
    const size_t entries = (offset - kHeadersSize) / 4;
    if (entries > size_t(kMaxColorTable)) return nullptr;
    const size_t row = DibRowBytes(width, bitCount);
    if (size_t(std::abs(LONGLONG(height))) > (size - offset) / row) return nullptr;

    std::vector<DWORD> table(entries);
    for (size_t i = 0; i < entries; ++i)
        table[i] = Get32(&file[kHeadersSize + 4 * i]);
    void* pixels = const_cast<BYTE*>(file + offset);
    return CreateHBitmap(&pixels, width, -height, bitCount, entries ? table.data() : nullptr,
                         int(entries));
}

} // namespace mivora

extern "C" {

void SaveRgbBufferToBmpFile(const void* pixels, int width, int height, int bitCount,
                            const DWORD* table, int count, LPCWSTR path) {
    WriteBmp(pixels, mivora::DibRowBytes(width, bitCount), width, height, bitCount, table, count,
             path);
}

void SaveRgb565BufferToBmpFile(const void* pixels, int width, int height, LPCWSTR path) {
    SaveRgbBufferToBmpFile(pixels, width, height, 16, mivora::kRgb565Masks, 3, path);
}

void SaveBmpHandleToBmpFile(HBITMAP bitmap, LPCWSTR path) {
    DIBSECTION dib{};
    if (!bitmap || !path || !GetObjectW(bitmap, sizeof(BITMAP), &dib.dsBm)) return;
    const int bitCount = dib.dsBm.bmBitsPixel;
    const int width = dib.dsBm.bmWidth;

    std::vector<DWORD> table;
    if (bitCount <= 8) {
        std::vector<PALETTEENTRY> palette(size_t(1) << bitCount);
        HDC screen = GetDC(nullptr);
        const UINT got = GetSystemPaletteEntries(screen, 0, UINT(palette.size()), palette.data());
        ReleaseDC(nullptr, screen);
        palette.resize(got);
        for (const PALETTEENTRY& e : palette)
            table.push_back(DWORD(e.peBlue) | DWORD(e.peGreen) << 8 | DWORD(e.peRed) << 16);
    }

    if (dib.dsBm.bmBits && GetObjectW(bitmap, sizeof(dib), &dib) == int(sizeof(dib))) {
        // A DIB section: its own rows, in its own order; 16- and 32-bit sections with channel
        // masks keep them, so that the file shows the same colours.
        const bool masked = dib.dsBmih.biCompression == BI_BITFIELDS && bitCount > 8;
        if (masked) table.assign(dib.dsBitfields, dib.dsBitfields + 3);
        const int height = dib.dsBmih.biHeight;
        WriteBmp(dib.dsBm.bmBits, size_t(dib.dsBm.bmWidthBytes), width, height, bitCount,
                 table.empty() ? nullptr : table.data(), int(table.size()), path);
        return;
    }
    BITMAPINFO* copy = GetHBitmapDiBits(bitmap, bitCount);
    if (!copy) return;
    const BYTE* rows = reinterpret_cast<const BYTE*>(copy) + sizeof(BITMAPINFOHEADER);
    WriteBmp(rows, mivora::DibRowBytes(copy->bmiHeader.biWidth, bitCount), width,
             copy->bmiHeader.biHeight, bitCount, table.empty() ? nullptr : table.data(),
             int(table.size()), path);
    LocalFree(copy);
}

HBITMAP LoadBitmapFromResource(HINSTANCE instance, int id) {
    // Like a bitmap loaded in the default colours: in the screen's format.
    return static_cast<HBITMAP>(
        LoadImageW(instance, MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
}

HBITMAP WCELoadImageFile(LPCWSTR path) {
    if (!path) return nullptr;
    std::vector<BYTE> file;
    HBITMAP bitmap =
        ReadWholeFile(path, file) ? mivora::DecodeBmp(file.data(), file.size()) : nullptr;
    return bitmap ? bitmap : SHLoadImageFile(path);
}

} // extern "C"
