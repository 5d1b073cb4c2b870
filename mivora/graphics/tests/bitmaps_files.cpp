// BMP files: the writer's exact header, round trips through the reader at every depth, the
// reader's refusals of corrupt files, a written file opened by an outside image tool, saving
// of bitmap handles, and file-type pictures that leave the file alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mivora/graphics/bitmaps_internal.h"
#include "mivora/mivora.h"
#include "wce/host.h"
#include "wce/module.h"

namespace {

// A device path such as \small.bmp is a file of that name below the device root. The tests use
// this to look at files through the host, independently of the code that wrote them.
std::string HostPath(const char* name) {
    return std::string(WceGetDeviceRoot()) + "/" + name;
}

// A missing file gives an empty vector and no error, so callers check the size before they read at
// fixed offsets.
std::vector<BYTE> ReadHost(const char* name) {
    std::ifstream in(HostPath(name), std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

// Truncating matters because the corruption test writes the same name again and again: a shorter
// file must not keep the tail of a longer one.
void WriteHost(const char* name, const std::vector<BYTE>& bytes) {
    std::ofstream out(HostPath(name), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Put together from single bytes, since the fields after the 14-byte file header are not aligned
// to four. The cast before the shift keeps a top byte of 0x80 or more out of the sign bit of an
// int. The caller must make sure that four bytes follow at.
DWORD Le32(const std::vector<BYTE>& b, size_t at) {
    return DWORD(b[at]) | DWORD(b[at + 1]) << 8 | DWORD(b[at + 2]) << 16 | DWORD(b[at + 3]) << 24;
}
WORD Le16(const std::vector<BYTE>& b, size_t at) {
    return WORD(b[at] | b[at + 1] << 8);
}

// Info header fields sit 14 bytes further into the file than in their structure: biBitCount, at 14
// in BITMAPINFOHEADER, is read at 28. The three masks follow the 40-byte header at 54, and the
// pixels follow them at 66.
TEST(BmpWriter, ThreeByTwoRgb565FileHasItsExactHeader) {
    // 3 x 2 pixels, rows of 8 bytes (6 of pixels, 2 of padding).
    const WORD pixels[8] = {0xF800, 0x07E0, 0x001F, 0, 0xFFFF, 0x0000, 0x1234, 0};
    SaveRgb565BufferToBmpFile(pixels, 3, 2, u"\\small.bmp");
    const std::vector<BYTE> file = ReadHost("small.bmp");
    ASSERT_EQ(file.size(), 82u);      // 14 + (40 + 3 x 4) + 2 x 8
    EXPECT_EQ(Le16(file, 0), 0x4D42); // "BM"
    EXPECT_EQ(Le32(file, 2), 82u);    // file size
    EXPECT_EQ(Le32(file, 6), 0u);     // both reserved words
    EXPECT_EQ(Le32(file, 10), 66u);   // pixel offset: 14 + 52
    EXPECT_EQ(Le32(file, 14), 40u);   // biSize
    EXPECT_EQ(Le32(file, 18), 3u);    // biWidth
    EXPECT_EQ(Le32(file, 22), 2u);    // biHeight as passed
    EXPECT_EQ(Le16(file, 26), 1);     // biPlanes
    EXPECT_EQ(Le16(file, 28), 16);    // biBitCount
    EXPECT_EQ(Le32(file, 30), 3u);    // BI_BITFIELDS
    for (size_t at : {34, 38, 42})
        EXPECT_EQ(Le32(file, at), 0u);  // image size, resolution
    EXPECT_EQ(Le32(file, 46), 3u);      // biClrUsed
    EXPECT_EQ(Le32(file, 50), 3u);      // biClrImportant
    EXPECT_EQ(Le32(file, 54), 0xF800u); // the masks
    EXPECT_EQ(Le32(file, 58), 0x07E0u);
    EXPECT_EQ(Le32(file, 62), 0x001Fu);
    // All 16 bytes are compared, so the padding word of both rows must be in the file too.
    EXPECT_EQ(std::memcmp(file.data() + 66, pixels, 16), 0);
}

// In turn: no pixels, a depth that BMP files do not have, a negative table count, no path and a
// folder that does not exist.
TEST(BmpWriter, NothingIsWrittenForMissingPixelsOrBadArguments) {
    const WORD pixels[4] = {};
    SaveRgb565BufferToBmpFile(nullptr, 2, 2, u"\\none.bmp");
    SaveRgbBufferToBmpFile(pixels, 2, 2, 12, nullptr, 0, u"\\none.bmp");
    // The pixels stand in for a table just to make the pointer non-null, so that the count of -1
    // is the one thing wrong.
    SaveRgbBufferToBmpFile(pixels, 2, 2, 16, reinterpret_cast<const DWORD*>(pixels), -1,
                           u"\\none.bmp");
    SaveRgb565BufferToBmpFile(pixels, 2, 2, nullptr);
    SaveRgb565BufferToBmpFile(pixels, 2, 2, u"\\no such folder\\x.bmp");
    // One check is enough for the first three calls, as they share a name. The last two only have
    // to return.
    EXPECT_EQ(GetFileAttributesW(u"\\none.bmp"), INVALID_FILE_ATTRIBUTES);
}

// Arguments for one trip through writer and reader. A negative height means top-down rows, and an
// empty table is passed as a null pointer.
struct RoundTrip {
    int width, height, bits;
    std::vector<DWORD> table;
};

TEST(BmpReader, ReadsBackWhatTheWriterWroteAtEveryDepth) {
    const RoundTrip cases[] = {
        {7, 3, 1, {0x000000, 0xFFFFFF}},
        {5, 4, 4, {0x000000, 0x0000FF, 0x00FF00, 0xFF0000}},
        {5, -4, 8, {0x102030, 0x405060, 0x708090}},
        {3, 2, 16, {0xF800, 0x07E0, 0x001F}},
        {3, -2, 16, {}}, // BI_RGB: RGB555
        {5, 3, 24, {}},
        {2, 2, 32, {}},
        {-2, 2, 32, {0xFF0000, 0x00FF00, 0x0000FF}},
    };
    for (const RoundTrip& c : cases) {
        // DIB rows are padded to four bytes: 5 pixels at 24 bits take 15 bytes and are stored as
        // 16. The buffer has to include the padding because the writer is given whole rows.
        const size_t row = mivora::DibRowBytes(c.width, c.bits);
        const size_t rows = size_t(std::abs(c.height));
        std::vector<BYTE> pixels(row * rows);
        // 37 is odd, so the pattern repeats after 256 bytes at the earliest. These buffers are
        // shorter, so no two bytes of one are alike and a shifted or swapped row is noticed.
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = BYTE(i * 37 + 11);
        const DWORD* table = c.table.empty() ? nullptr : c.table.data();
        SaveRgbBufferToBmpFile(pixels.data(), c.width, c.height, c.bits, table, int(c.table.size()),
                               u"\\trip.bmp");
        HBITMAP bitmap = WCELoadImageFile(u"\\trip.bmp");
        ASSERT_NE(bitmap, nullptr) << c.bits;
        DIBSECTION dib{};
        ASSERT_EQ(GetObjectW(bitmap, sizeof(dib), &dib), int(sizeof(dib)));
        // The width comes back without its sign, while the sign of the height survives because it
        // carries the row order.
        EXPECT_EQ(dib.dsBmih.biWidth, std::abs(c.width));
        EXPECT_EQ(dib.dsBmih.biHeight, c.height) << "the file's row order is kept";
        EXPECT_EQ(dib.dsBmih.biBitCount, c.bits);
        EXPECT_EQ(dib.dsBmih.biClrUsed, c.table.size());
        EXPECT_EQ(std::memcmp(dib.dsBm.bmBits, pixels.data(), pixels.size()), 0) << c.bits;
        DeleteObject(bitmap);
    }
}

// A valid 2 x 2 24-bit file to break in one place at a time.
std::vector<BYTE> ValidFile() {
    // Two rows of 8 bytes, 6 of pixels and 2 of padding. With headers of 14 and 40 bytes the file
    // has 70 bytes, the number the breaks below are measured against.
    const BYTE pixels[16] = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
    SaveRgbBufferToBmpFile(pixels, 2, 2, 24, nullptr, 0, u"\\valid.bmp");
    return ReadHost("valid.bmp");
}

// The counterpart of Le32: lowest byte first. It overwrites and does not extend, so the vector
// must already reach at + 3.
void Set32(std::vector<BYTE>& b, size_t at, DWORD v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = BYTE(v >> (8 * i));
}

TEST(BmpReader, CorruptFilesAreRefusedWithoutReadingPastTheirEnd) {
    const std::vector<BYTE> valid = ValidFile();
    // The size and the accepted decode come first: they show that each refusal below is due to its
    // own break and not to the file it started from.
    ASSERT_EQ(valid.size(), 70u);
    ASSERT_NE(mivora::DecodeBmp(valid.data(), valid.size()), nullptr);

    // Each entry changes a copy of the valid file at a known offset: 2 is the file size, 10 the
    // pixel offset, 14 the info header's size, 18 the width, 22 the height, 28 the depth and 30
    // the compression. Offset 58, for example, would need 58 + 16 = 74 bytes, and three rows would
    // need 54 + 24 = 78. The lambdas capture nothing, so they convert to plain function pointers.
    struct Break {
        const char* what;
        void (*apply)(std::vector<BYTE>&);
    } const breaks[] = {
        {"empty", [](std::vector<BYTE>& b) { b.clear(); }},
        {"type only", [](std::vector<BYTE>& b) { b.resize(2); }},
        {"truncated", [](std::vector<BYTE>& b) { b.pop_back(); }},
        {"stored size too big", [](std::vector<BYTE>& b) { Set32(b, 2, 71); }},
        {"not BM", [](std::vector<BYTE>& b) { b[1] = 'A'; }},
        {"offset past the end", [](std::vector<BYTE>& b) { Set32(b, 10, 0x7FFFFFF0); }},
        {"offset inside the header", [](std::vector<BYTE>& b) { Set32(b, 10, 20); }},
        {"pixels past the end", [](std::vector<BYTE>& b) { Set32(b, 10, 58); }},
        {"height past the end", [](std::vector<BYTE>& b) { Set32(b, 22, 3); }},
        {"negative height past the end", [](std::vector<BYTE>& b) { Set32(b, 22, DWORD(-3)); }},
        {"huge sizes",
         [](std::vector<BYTE>& b) {
             // A row of this width takes more than 6 billion bytes, so size arithmetic in 32 bits
             // would wrap and could seem to fit the file.
             Set32(b, 18, 0x7FFFFFFF);
             Set32(b, 22, 0x7FFFFFFF);
         }},
        {"smallest width", [](std::vector<BYTE>& b) { Set32(b, 18, 0x80000000); }},
        {"zero width", [](std::vector<BYTE>& b) { Set32(b, 18, 0); }},
        {"zero height", [](std::vector<BYTE>& b) { Set32(b, 22, 0); }},
        {"odd depth", [](std::vector<BYTE>& b) { b[28] = 7; }},
        {"run-length coded", [](std::vector<BYTE>& b) { Set32(b, 30, 1); }},
        {"larger info header", [](std::vector<BYTE>& b) { Set32(b, 14, 108); }},
        {"table of 300 entries",
         [](std::vector<BYTE>& b) {
             // The file really has room for the 300 entries and its stored size is corrected, so
             // the number of entries, above the 256 a table can have, is what must be refused.
             b.resize(54 + 1200 + 16);
             Set32(b, 2, DWORD(b.size()));
             Set32(b, 10, 54 + 1200);
         }},
    };
    for (const Break& broken : breaks) {
        std::vector<BYTE> file = valid;
        broken.apply(file);
        // A copy of exactly the file's bytes, so that a read past them is caught.
        std::vector<BYTE> exact(file);
        EXPECT_EQ(mivora::DecodeBmp(exact.data(), exact.size()), nullptr) << broken.what;
        WriteHost("broken.bmp", file);
        // No expectation on the result: the file loader may return a bitmap where DecodeBmp
        // refuses, and in that case it has to be freed.
        if (HBITMAP fallback = WCELoadImageFile(u"\\broken.bmp")) DeleteObject(fallback);
    }
    EXPECT_EQ(WCELoadImageFile(u"\\missing.bmp"), nullptr);
    EXPECT_EQ(WCELoadImageFile(nullptr), nullptr);
    EXPECT_EQ(mivora::DecodeBmp(nullptr, 70), nullptr);
}

// Runs Python with PIL over the file; returns its output, or an empty text without PIL.
std::string AskPil(const std::string& path) {
    for (const char* python : {"/usr/bin/python3", "python3"}) {
        // The script prints the width, the height and then red, green and blue of the pixels, line
        // by line from the top. The tests can compare that as one text, whatever row order the
        // file uses.
        const std::string command = std::string(python) +
                                    " -c \"import sys; from PIL import Image; im = "
                                    "Image.open(sys.argv[1]); im = im.convert('RGB'); "
                                    "print(im.size[0], im.size[1], *[' '.join(map(str, "
                                    "im.getpixel((x, y)))) for y in range(im.size[1]) for x in "
                                    "range(im.size[0])])\" " +
                                    path + " 2>/dev/null";
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) continue;
        std::string out;
        char buffer[256];
        // Reads until the pipe is empty before closing it, so the output is complete when the exit
        // status is known.
        while (size_t n = std::fread(buffer, 1, sizeof(buffer), pipe))
            out.append(buffer, n);
        // Python ends with an error when PIL or the interpreter is missing; then the next
        // candidate is tried.
        if (pclose(pipe) == 0 && !out.empty()) return out;
    }
    return {};
}

TEST(BmpWriter, AnOutsideImageToolOpensTheFileWithItsSizeAndPixels) {
    // 3 x 2, 24 bits, bottom-up: the buffer's first row is the picture's bottom line. Pixels
    // are stored blue, green, red.
    const BYTE rows[2][12] = {{0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 0},
                              {10, 20, 30, 40, 50, 60, 70, 80, 90, 0, 0, 0}};
    // The positive height makes the file bottom-up, so the expected text starts with the second
    // buffer row, and its bytes 10, 20, 30 are read as red 30, green 20, blue 10.
    SaveRgbBufferToBmpFile(rows, 3, 2, 24, nullptr, 0, u"\\tool.bmp");
    const std::string seen = AskPil(HostPath("tool.bmp"));
    if (seen.empty()) GTEST_SKIP() << "Python with PIL is not installed";
    EXPECT_EQ(seen, "3 2 30 20 10 60 50 40 90 80 70 255 0 0 0 255 0 0 0 255\n");

    // Top-down RGB565 with its masks: the first buffer row is the top line.
    const WORD top[2][4] = {{0xF800, 0x07E0, 0x001F, 0}, {0xFFFF, 0x0000, 0xFFFF, 0}};
    // The negative height keeps the first buffer row on top. Full five-bit and six-bit channels
    // must come out as 255.
    SaveRgb565BufferToBmpFile(top, 3, -2, u"\\tool565.bmp");
    EXPECT_EQ(AskPil(HostPath("tool565.bmp")),
              "3 2 255 0 0 0 255 0 0 0 255 255 255 255 0 0 0 255 255 255\n");
}

// A DIB section is written as it is, with its depth, masks and row order. Other bitmaps have no
// pixels to read directly and arrive in the file as bottom-up 16-bit rows without masks.
TEST(SaveBmpHandle, SectionsKeepTheirMasksAndRowOrderOtherBitmapsGoThroughACopy) {
    void* bits = nullptr;
    HBITMAP section = Create565HBitmap(&bits, 3, 2);
    const WORD pixels[8] = {0xF800, 0x07E0, 0x001F, 0, 0x1111, 0x2222, 0x3333, 0};
    // Written through the pointer that Create565HBitmap stored, so these are the section's own
    // pixels.
    std::memcpy(bits, pixels, sizeof(pixels));
    SaveBmpHandleToBmpFile(section, u"\\section.bmp");
    std::vector<BYTE> file = ReadHost("section.bmp");
    ASSERT_EQ(file.size(), 82u);
    // Le32 gives an unsigned value, so the stored 0xFFFFFFFE has to be cast to LONG to compare as
    // -2.
    EXPECT_EQ(LONG(Le32(file, 22)), -2); // top-down stays top-down
    EXPECT_EQ(Le32(file, 30), 3u);
    EXPECT_EQ(Le32(file, 54), 0xF800u);
    EXPECT_EQ(std::memcmp(file.data() + 66, pixels, sizeof(pixels)), 0);
    DeleteObject(section);

    HBITMAP red = CreateColorBmp(5, 3, RGB(255, 0, 0));
    SaveBmpHandleToBmpFile(red, u"\\ddb.bmp");
    file = ReadHost("ddb.bmp");
    // 5 pixels of 2 bytes make 10, padded to 12 a row; with three rows and no table the file has
    // 54 + 36 = 90 bytes.
    ASSERT_EQ(file.size(), 54u + 12 * 3);
    EXPECT_EQ(Le32(file, 18), 5u);
    EXPECT_EQ(Le32(file, 22), 3u);
    EXPECT_EQ(Le16(file, 28), 16);
    EXPECT_EQ(Le32(file, 30), 0u);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(Le16(file, 54 + 12 * y + 2 * x), 0x7C00); // RGB555
    DeleteObject(red);

    // An 8-bit section made without a palette: its file takes the colours from the system palette.
    HBITMAP indexed = CreateHBitmap(nullptr, 4, 4, 8, nullptr, 0);
    SaveBmpHandleToBmpFile(indexed, u"\\indexed.bmp");
    file = ReadHost("indexed.bmp");
    // Le32 does not check its range, so the headers must be there before their fields are read.
    ASSERT_GE(file.size(), 54u);
    PALETTEENTRY first[2];
    HDC screen = GetDC(nullptr);
    // With a null buffer the call just returns the number of entries.
    const UINT entries = GetSystemPaletteEntries(screen, 0, 256, nullptr);
    GetSystemPaletteEntries(screen, 0, 2, first);
    ReleaseDC(nullptr, screen);
    EXPECT_EQ(Le32(file, 46), std::min(entries, 256u));
    // Entry 1 of the table is at 54 + 4 = 58. The file keeps blue in the lowest byte while
    // PALETTEENTRY starts with red, hence the reassembly.
    EXPECT_EQ(Le32(file, 58),
              DWORD(first[1].peBlue) | DWORD(first[1].peGreen) << 8 | DWORD(first[1].peRed) << 16);
    DeleteObject(indexed);

    SaveBmpHandleToBmpFile(nullptr, u"\\null.bmp");
    EXPECT_EQ(GetFileAttributesW(u"\\null.bmp"), INVALID_FILE_ATTRIBUTES);
}

TEST(BitmapResources, APackedBitmapOfTheModuleLoadsInTheScreensFormat) {
    // A 2 x 2 24-bit BMP file without its 14-byte file header, as bitmap resources are kept.
    const std::vector<BYTE> file = ValidFile();
    // The registered entries point into these vectors, which therefore have to outlive the
    // registration; the table is taken out again at the end of the test.
    const std::vector<BYTE> packed(file.begin() + 14, file.end());
    const std::vector<BYTE> truncated(packed.begin(), packed.end() - 1);
    // The platform finds the module by the table's address: it lives in the program's data.
    static WceResource items[2];
    static WceResourceTable table;
    // Type 2 is RT_BITMAP. Resource 7 is whole, 8 lacks its last byte, and 9, asked for below, is
    // not in the table.
    items[0] = {MAKEINTRESOURCEW(2), MAKEINTRESOURCEW(7), packed.data(), DWORD(packed.size())};
    items[1] = {MAKEINTRESOURCEW(2), MAKEINTRESOURCEW(8), truncated.data(),
                DWORD(truncated.size())};
    table = {2, items};
    WceRegisterResources(&table);
    HMODULE module = WceModuleFromAddress(&table);

    HBITMAP bitmap = LoadBitmapFromResource(module, 7);
    ASSERT_NE(bitmap, nullptr);
    DIBSECTION dib{};
    // The buffer is large enough for a DIBSECTION, so getting just sizeof(BITMAP) back shows that
    // the bitmap is in the device's own format.
    EXPECT_EQ(GetObjectW(bitmap, sizeof(dib), &dib), int(sizeof(BITMAP))) << "not a section";
    EXPECT_EQ(dib.dsBm.bmWidth, 2);
    EXPECT_EQ(dib.dsBm.bmHeight, 2);
    HDC memory = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(memory, bitmap);
    // The file's first row (1, 2, 3 as blue, green, red) is its bottom line.
    EXPECT_EQ(GetPixel(memory, 0, 1), GetNearestColor(memory, RGB(3, 2, 1)));
    EXPECT_EQ(GetPixel(memory, 1, 0), GetNearestColor(memory, RGB(12, 11, 10)));
    // A bitmap that is still selected into a device context cannot be deleted.
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(bitmap);

    EXPECT_EQ(LoadBitmapFromResource(module, 8), nullptr);
    EXPECT_EQ(LoadBitmapFromResource(module, 9), nullptr);
    WceUnregisterResources(&table);
}

TEST(CreateIconFileBmp, DrawsTheTypePictureAndNeverTouchesTheFile) {
    const std::vector<BYTE> content = {'k', 'e', 'e', 'p'};
    WriteHost("notes.txt", content);
    // A size of -1 asks for the default, which the checks below expect to be 64 x 64.
    HBITMAP picture = CreateIconFileBmp(u"\\notes.txt", -1, -1);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(ReadHost("notes.txt"), content);
    BITMAP size{};
    GetObjectW(picture, sizeof(size), &size);
    EXPECT_EQ(size.bmWidth, 64);
    EXPECT_EQ(size.bmHeight, 64);

    HDC memory = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(memory, picture);
    int upper = 0, lower = 0;
    // Counts the pixels that are not white in each half. The test does not depend on the exact
    // drawing, just on something being drawn at the top and at the bottom.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            (y < 32 ? upper : lower) += GetPixel(memory, x, y) != RGB(255, 255, 255);
    EXPECT_GT(upper, 0) << "the icon";
    EXPECT_GT(lower, 0) << "the path";
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(picture);

    // The picture goes by the path alone, so a file that does not exist gets one as well, and
    // asking for it must not create the file.
    HBITMAP absent = CreateIconFileBmp(u"\\not here.mp3", 40, 50);
    EXPECT_NE(absent, nullptr);
    EXPECT_EQ(GetFileAttributesW(u"\\not here.mp3"), INVALID_FILE_ATTRIBUTES);
    DeleteObject(absent);
    EXPECT_EQ(CreateIconFileBmp(nullptr, 10, 10), nullptr);
    // Unlike -1, a width of zero is refused.
    EXPECT_EQ(CreateIconFileBmp(u"\\a.txt", 0, 10), nullptr);
}

} // namespace
