// Bitmaps and DIB sections: memory layout per pixel format, colour conversion, blits between
// formats, object selection and deletion, bad handles.
#include <gtest/gtest.h>

#include "gdi_fixture.h"
#include "wce/kernel.h"

using namespace gdi_test;

namespace {

// Describes one pixel layout. Masks of zero mean that the format's default layout applies; topDown
// decides whether the first row in memory is the top one, which a DIB header expresses as a
// negative height.
struct FormatCase {
    const char* name;
    int bpp;
    DWORD red, green, blue;
    bool topDown;
};

// Primaries are exact in every format below; the palettes of the indexed formats hold them.
// Entries are blue, green, red: black, white, red, green, blue, yellow, cyan.
const std::vector<RGBQUAD> kPrimaries = {{0, 0, 0, 0},    {255, 255, 255, 0}, {0, 0, 255, 0},
                                         {0, 255, 0, 0},  {255, 0, 0, 0},     {0, 255, 255, 0},
                                         {255, 255, 0, 0}};

// The 16-bit rows without masks are 5-5-5, the default for that depth, so RedAt1 tells the two
// 16-bit layouts apart by the red mask alone.
const FormatCase kFormats[] = {
    {"565 top-down", 16, kRed565, kGreen565, kBlue565, true},
    {"565 bottom-up", 16, kRed565, kGreen565, kBlue565, false},
    {"555", 16, 0, 0, 0, true},
    {"24 bottom-up", 24, 0, 0, 0, false},
    {"32", 32, 0, 0, 0, true},
    {"32 bitfields", 32, 0xFF0000, 0xFF00, 0xFF, true},
    {"8", 8, 0, 0, 0, false},
    {"4", 4, 0, 0, 0, true},
};

// Builds a Dib for one row of kFormats. Indexed formats need 2^bpp palette entries, so the seven
// primaries are padded with grey: 9 extra entries at 4 bpp, 249 at 8 bpp. The grey equals none of
// the test colours, so an exact match can only come from the first seven.
std::unique_ptr<Dib> MakeFormat(const FormatCase& f, int w, int h) {
    std::vector<RGBQUAD> palette;
    if (f.bpp <= 8) {
        palette = kPrimaries;
        palette.resize(size_t(1) << f.bpp, RGBQUAD{128, 128, 128, 0});
    }
    return std::make_unique<Dib>(f.bpp, w, h, f.topDown, f.red, f.green, f.blue, palette);
}

// The raw bytes the device stores for pure red at x = 1 in each format.
std::vector<uint8_t> RedAt1(const FormatCase& f) {
    switch (f.bpp) {
    case 16:
        // Pure red is 0xF800 in 5-6-5 and 0x7C00 in 5-5-5; stored little-endian, the low byte
        // comes first.
        return f.red ? std::vector<uint8_t>{0x00, 0xF8} : std::vector<uint8_t>{0x00, 0x7C};
    case 24:
        return {0x00, 0x00, 0xFF};
    case 32:
        return {0x00, 0x00, 0xFF, 0x00};
    case 8:
        // Red is entry 2 of kPrimaries.
        return {2};
    default:
        return {0x02}; // 4 bpp: pixel 0 (high nibble) index 0, pixel 1 index 2
    }
}

} // namespace

// Writes one red pixel at (1,1) of a 3 by 2 bitmap in each format and looks at the raw memory, so
// that a mistake shared by SetPixel and GetPixel cannot hide.
TEST(DibSection, RowsAndPixelsLieWhereTheFormatSays) {
    for (const FormatCase& f : kFormats) {
        SCOPED_TRACE(f.name);
        auto d = MakeFormat(f, 3, 2);
        ASSERT_NE(d->bitmap, nullptr);
        ASSERT_NE(d->bits, nullptr);
        DIBSECTION ds{};
        ASSERT_EQ(GetObjectW(d->bitmap, sizeof ds, &ds), int(sizeof ds));
        EXPECT_EQ(ds.dsBm.bmBits, d->bits);
        EXPECT_EQ(ds.dsBm.bmWidthBytes, LONG(d->Stride()));
        // Rows are padded to four bytes: three pixels take 6 bytes at 16 bpp and are stored in 8,
        // and at 24 bpp 9 bytes become 12.
        EXPECT_EQ(ds.dsBm.bmWidthBytes % 4, 0);
        EXPECT_EQ(ds.dsBm.bmBitsPixel, f.bpp);
        // The header keeps the sign that marks a top-down bitmap, while bmHeight, checked at the
        // end of the loop, is positive for both row orders.
        EXPECT_EQ(ds.dsBmih.biHeight, f.topDown ? -2 : 2);
        EXPECT_EQ(SetPixel(d->dc, 1, 1, RGB(255, 0, 0)), RGB(255, 0, 0));
        std::vector<uint8_t> expected = RedAt1(f);
        // Pixel 1 starts one pixel size into the row: byte 2 at 16 bpp, 3 at 24, 4 at 32 and 1 at
        // 8. At 4 bpp it shares byte 0 with pixel 0.
        size_t offset = f.bpp >= 8 ? size_t(f.bpp / 8) : 0;
        std::vector<uint8_t> actual(d->Row(1) + offset, d->Row(1) + offset + expected.size());
        EXPECT_EQ(actual, expected);
        // The other row is untouched.
        for (size_t i = 0; i < d->Stride(); ++i)
            EXPECT_EQ(d->Row(0)[i], 0);
        EXPECT_EQ(GetPixel(d->dc, 1, 1), RGB(255, 0, 0));
        BITMAP bm{};
        // With the smaller BITMAP size the same handle returns only that leading part, and the
        // return value is the number of bytes filled in.
        EXPECT_EQ(GetObjectW(d->bitmap, sizeof bm, &bm), int(sizeof bm));
        EXPECT_EQ(bm.bmWidth, 3);
        EXPECT_EQ(bm.bmHeight, 2);
    }
}

// Storing cuts each channel to 5, 6 and 5 bits; reading shifts them back up and fills the low bits
// with the top ones. Red 0x12 becomes 2 and then 0x10, green 0x34 becomes 13 and again 0x34, blue
// 0x56 becomes 10 and then 0x52.
TEST(DibSection, Rgb565TruncatesAndWidensByRepeatingTopBits) {
    Dib d(16, 4, 1, true, kRed565, kGreen565, kBlue565);
    SetPixel(d.dc, 0, 0, RGB(0x12, 0x34, 0x56));
    SetPixel(d.dc, 1, 0, RGB(255, 255, 255));
    // Each channel is just below one step of its scale (8, 4 and 8), so cutting gives black where
    // rounding would not.
    SetPixel(d.dc, 2, 0, RGB(7, 3, 7));
    EXPECT_EQ(d.Pixel16(0, 0), 0x11AA); // 00010 001101 01010
    EXPECT_EQ(d.Pixel16(1, 0), 0xFFFF);
    EXPECT_EQ(d.Pixel16(2, 0), 0x0000);
    EXPECT_EQ(GetPixel(d.dc, 0, 0), RGB(0x10, 0x34, 0x52));
    EXPECT_EQ(GetPixel(d.dc, 1, 0), RGB(255, 255, 255));
    // GetNearestColor has to give the same answer as writing the pixel and reading it back.
    EXPECT_EQ(GetNearestColor(d.dc, RGB(0x12, 0x34, 0x56)), RGB(0x10, 0x34, 0x52));
}

TEST(DibSection, BadHeadersAreRefused) {
    BITMAPINFO info{};
    // A valid 4 by 4 header at 16 bpp. Each case below spoils a copy of it, so a refusal is due to
    // that change alone.
    info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 4, 4, 1, 16, BI_RGB, 0, 0, 0, 0, 0};
    struct Case {
        const char* name;
        void (*change)(BITMAPINFOHEADER&);
    } cases[] = {
        {"depth 12", [](BITMAPINFOHEADER& h) { h.biBitCount = 12; }},
        {"zero width", [](BITMAPINFOHEADER& h) { h.biWidth = 0; }},
        {"zero height", [](BITMAPINFOHEADER& h) { h.biHeight = 0; }},
        {"short header", [](BITMAPINFOHEADER& h) { h.biSize = 12; }},
        {"two planes", [](BITMAPINFOHEADER& h) { h.biPlanes = 2; }},
        {"bitfields at 24",
         [](BITMAPINFOHEADER& h) { h.biBitCount = 24, h.biCompression = BI_BITFIELDS; }},
        {"huge",
         [](BITMAPINFOHEADER& h) { h.biWidth = 16384, h.biHeight = 16384, h.biBitCount = 32; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BITMAPINFO bad = info;
        c.change(bad.bmiHeader);
        // Starts with a non-null value so that the check below can see the failed call clear it.
        void* bits = reinterpret_cast<void*>(1);
        EXPECT_EQ(CreateDIBSection(nullptr, &bad, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
        EXPECT_EQ(bits, nullptr);
    }
    EXPECT_EQ(CreateDIBSection(nullptr, nullptr, DIB_RGB_COLORS, nullptr, nullptr, 0), nullptr);
}

// Runs all 64 pairings of the eight formats, including each with itself. The colours are exact in
// all of them, so plain equality can be asked for without any tolerance.
TEST(BitBlt, ConvertsBetweenEveryPairOfFormats) {
    const COLORREF colors[] = {RGB(0, 0, 0),   RGB(255, 255, 255), RGB(255, 0, 0),
                               RGB(0, 255, 0), RGB(0, 0, 255),     RGB(255, 255, 0)};
    for (const FormatCase& from : kFormats)
        for (const FormatCase& to : kFormats) {
            SCOPED_TRACE(std::string(from.name) + " -> " + to.name);
            auto src = MakeFormat(from, 6, 2);
            auto dst = MakeFormat(to, 8, 3);
            for (int i = 0; i < 6; ++i)
                SetPixel(src->dc, i, 1, colors[i]);
            // Cyan is in the palette but not among the copied colours, so any pixel the blit
            // should have left alone can be recognised.
            dst->Fill(RGB(0, 255, 255));
            // Copies source row 1 to columns 1 to 6 of row 2. The offsets differ on both sides, so
            // mixing up source and target coordinates or the row order would show; the checks
            // after the loop look left, right and above.
            ASSERT_TRUE(BitBlt(dst->dc, 1, 2, 6, 1, src->dc, 0, 1, SRCCOPY));
            for (int i = 0; i < 6; ++i)
                EXPECT_EQ(GetPixel(dst->dc, 1 + i, 2), colors[i]) << i;
            EXPECT_EQ(GetPixel(dst->dc, 0, 2), RGB(0, 255, 255));
            EXPECT_EQ(GetPixel(dst->dc, 7, 2), RGB(0, 255, 255));
            EXPECT_EQ(GetPixel(dst->dc, 1, 1), RGB(0, 255, 255));
        }
}

// Raster operations combine the stored 16-bit values bit by bit, not the colours. PATINVERT, for
// instance, gives 0xFFE0 ^ 0x00FF = 0xFF1F. The last case takes the destination where a source bit
// is set and the brush where it is clear, which comes to 0xF0EF.
TEST(BitBlt, RasterOperationsOnRgb565) {
    struct Case {
        DWORD rop;
        WORD expected; // source 0x0F0F over destination 0x00FF with a 0xFFE0 (yellow) brush
    } cases[] = {
        {SRCCOPY, 0x0F0F},
        {SRCPAINT, 0x0FFF},
        {SRCAND, 0x000F},
        {SRCINVERT, 0x0FF0},
        {NOTSRCCOPY, 0xF0F0},
        {BLACKNESS, 0x0000},
        {WHITENESS, 0xFFFF},
        {PATINVERT, 0xFF1F},
        {DSTINVERT, 0xFF00},
        {PATCOPY, 0xFFE0},
        {0x00B8074Au, 0xFFE0 ^ (0x0F0F & (0xFFE0 ^ 0x00FF))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.rop);
        Dib src(16, 2, 1, true, kRed565, kGreen565, kBlue565);
        Dib dst(16, 2, 1, true, kRed565, kGreen565, kBlue565);
        // The values go straight into the pixel memory, since going through SetPixel would involve
        // a colour conversion.
        reinterpret_cast<uint16_t*>(src.bits)[0] = 0x0F0F;
        reinterpret_cast<uint16_t*>(dst.bits)[0] = 0x00FF;
        HBRUSH yellow = CreateSolidBrush(RGB(255, 255, 0));
        HGDIOBJ old = SelectObject(dst.dc, yellow);
        ASSERT_TRUE(BitBlt(dst.dc, 0, 0, 1, 1, src.dc, 0, 0, c.rop));
        EXPECT_EQ(dst.Pixel16(0, 0), c.expected);
        // The brush has to be deselected first, because DeleteObject refuses an object that a DC
        // still holds.
        SelectObject(dst.dc, old);
        DeleteObject(yellow);
    }
}

// Gives each pixel its own number, y * 8 + x, so that the origin of each copied pixel can be read
// from its value.
TEST(BitBlt, OverlappingSourceAndDestinationInOneDc) {
    Dib d(16, 8, 8, true, kRed565, kGreen565, kBlue565);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            reinterpret_cast<uint16_t*>(d.Row(y))[x] = WORD(y * 8 + x);
    // Copying in plain top-left order would overwrite pixels before they are read: (2,1) would
    // receive 1 and pass it on to (3,2), which should get the old value of (2,1), 10.
    ASSERT_TRUE(BitBlt(d.dc, 2, 1, 5, 5, d.dc, 1, 0, SRCCOPY)); // right and down by one
    for (int y = 1; y < 6; ++y)
        for (int x = 2; x < 7; ++x)
            EXPECT_EQ(d.Pixel16(x, y), (y - 1) * 8 + (x - 1)) << x << "," << y;
    EXPECT_EQ(d.Pixel16(1, 1), 9);
    // The opposite direction needs the opposite order, so a fixed bottom-up copy would fail here.
    ASSERT_TRUE(BitBlt(d.dc, 0, 0, 6, 6, d.dc, 1, 1, SRCCOPY)); // and back up-left
    EXPECT_EQ(d.Pixel16(1, 0), 1);                              // from (2,1), itself from (1,0)
}

// The source rectangle starts at (-1,-1), so target pixel (x,y) reads source (x-1,y-1). Only 1 and
// 2 fall inside the 2 by 2 bitmap; the border around them must keep its blue, and the call still
// succeeds.
TEST(BitBlt, SourceOutsideItsBitmapLeavesTheDestination) {
    Dib src(16, 2, 2, true, kRed565, kGreen565, kBlue565);
    Dib dst(16, 4, 4, true, kRed565, kGreen565, kBlue565);
    src.Fill(RGB(255, 0, 0));
    dst.Fill(RGB(0, 0, 255));
    ASSERT_TRUE(BitBlt(dst.dc, 0, 0, 4, 4, src.dc, -1, -1, SRCCOPY));
    EXPECT_EQ(GetPixel(dst.dc, 0, 0), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(dst.dc, 1, 1), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dst.dc, 2, 2), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dst.dc, 3, 3), RGB(0, 0, 255));
}

TEST(StretchBlt, NearestPixelAndMirroring) {
    Dib src(32, 2, 1);
    Dib dst(16, 4, 2, false, kRed565, kGreen565, kBlue565);
    SetPixel(src.dc, 0, 0, RGB(255, 0, 0));
    SetPixel(src.dc, 1, 0, RGB(0, 0, 255));
    // COLORONCOLOR drops or repeats whole pixels instead of blending them, which keeps the
    // expected colours exact.
    SetStretchBltMode(dst.dc, COLORONCOLOR);
    // Each source pixel covers two target columns and both rows.
    ASSERT_TRUE(StretchBlt(dst.dc, 0, 0, 4, 2, src.dc, 0, 0, 2, 1, SRCCOPY));
    const COLORREF r = RGB(255, 0, 0), b = RGB(0, 0, 255);
    COLORREF expected[4] = {r, r, b, b};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(GetPixel(dst.dc, x, y), expected[x]);
    // A negative width starting at x = 4 runs leftwards over columns 3 to 0 and so mirrors the
    // image. With a height of 1 only row 0 changes.
    ASSERT_TRUE(StretchBlt(dst.dc, 4, 0, -4, 1, src.dc, 0, 0, 2, 1, SRCCOPY));
    COLORREF mirrored[4] = {b, b, r, r};
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(GetPixel(dst.dc, x, 0), mirrored[x]);
    // Shrinking picks every other pixel.
    Dib wide(16, 4, 1, true, kRed565, kGreen565, kBlue565);
    // Reads row 1, which the mirrored blit left as red, red, blue, blue.
    ASSERT_TRUE(StretchBlt(wide.dc, 0, 0, 2, 1, dst.dc, 0, 1, 4, 1, SRCCOPY));
    EXPECT_EQ(GetPixel(wide.dc, 0, 0), r);
    EXPECT_EQ(GetPixel(wide.dc, 1, 0), b);
}

// The key is converted to the source's pixel format before comparing. RGB(250, 2, 250) becomes 31,
// 0, 31 in 5-6-5, the same as pure magenta, so it is transparent too; comparing the 24-bit colours
// would draw it.
TEST(TransparentImage, KeyIsComparedInTheSourceFormat) {
    Dib src(16, 3, 1, true, kRed565, kGreen565, kBlue565);
    Dib dst(24, 3, 1);
    SetPixel(src.dc, 0, 0, RGB(255, 0, 255));
    SetPixel(src.dc, 1, 0, RGB(250, 2, 250)); // the same RGB565 pixel as the key
    SetPixel(src.dc, 2, 0, RGB(0, 255, 0));
    dst.Fill(RGB(0, 0, 128));
    ASSERT_TRUE(TransparentImage(dst.dc, 0, 0, 3, 1, src.dc, 0, 0, 3, 1, RGB(255, 0, 255)));
    EXPECT_EQ(GetPixel(dst.dc, 0, 0), RGB(0, 0, 128));
    EXPECT_EQ(GetPixel(dst.dc, 1, 0), RGB(0, 0, 128));
    EXPECT_EQ(GetPixel(dst.dc, 2, 0), RGB(0, 255, 0));

    // A bitmap handle is a source too, and sizes may differ (stretched).
    Dib big(24, 6, 2);
    big.Fill(RGB(0, 0, 128));
    // The bitmap has to leave its DC before it is passed by handle, since a bitmap can be selected
    // into only one DC at a time.
    SelectObject(src.dc, src.previous);
    // Both sizes are doubled, so target column x reads source column x / 2: column 1 hits the
    // transparent pixel 0, columns 4 and 5 the green pixel 2.
    ASSERT_TRUE(TransparentImage(big.dc, 0, 0, 6, 2, src.bitmap, 0, 0, 3, 1, RGB(255, 0, 255)));
    EXPECT_EQ(GetPixel(big.dc, 1, 1), RGB(0, 0, 128));
    EXPECT_EQ(GetPixel(big.dc, 4, 0), RGB(0, 255, 0));
    EXPECT_EQ(GetPixel(big.dc, 5, 1), RGB(0, 255, 0));
    SelectObject(src.dc, src.bitmap);
    // TransparentBlt is checked with the key changed to green, so the magenta pixel that was
    // skipped before is now drawn.
    EXPECT_TRUE(TransparentBlt(dst.dc, 0, 0, 3, 1, src.dc, 0, 0, 3, 1, RGB(0, 255, 0)));
    EXPECT_EQ(GetPixel(dst.dc, 0, 0), RGB(255, 0, 255));
}

// Covers the bitmap a new memory DC starts with, the screen's properties and the colour rules
// between monochrome and colour bitmaps.
TEST(MemoryDc, StartsMonochromeAndMakesCompatibleBitmaps) {
    HDC mem = CreateCompatibleDC(nullptr);
    BITMAP bm{};
    ASSERT_EQ(GetObjectW(GetCurrentObject(mem, OBJ_BITMAP), sizeof bm, &bm), int(sizeof bm));
    EXPECT_EQ(bm.bmWidth, 1);
    EXPECT_EQ(bm.bmBitsPixel, 1);
    // The new bitmap follows what the DC holds at the moment, the 1 by 1 monochrome one, and not
    // the screen. A colour bitmap has to be requested through the screen DC, as done below.
    HBITMAP mono = CreateCompatibleBitmap(mem, 8, 2);
    ASSERT_EQ(GetObjectW(mono, sizeof bm, &bm), int(sizeof bm));
    EXPECT_EQ(bm.bmBitsPixel, 1);
    // Only DIB sections expose their pixel memory; for an ordinary bitmap the pointer is null.
    EXPECT_EQ(bm.bmBits, nullptr);
    HDC screen = GetDC(nullptr);
    HBITMAP color = CreateCompatibleBitmap(screen, 5, 2);
    ASSERT_EQ(GetObjectW(color, sizeof bm, &bm), int(sizeof bm));
    EXPECT_EQ(bm.bmBitsPixel, 16);
    EXPECT_EQ(GetDeviceCaps(screen, HORZRES), 240);
    EXPECT_EQ(GetDeviceCaps(screen, VERTRES), 320);
    EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 16);
    EXPECT_EQ(GetDeviceCaps(screen, PLANES), 1);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), 96);
    EXPECT_EQ(GetDeviceCaps(mem, LOGPIXELSY), 96);

    // Colour into monochrome: the source's background colour becomes white, the rest black;
    // monochrome into colour: black takes the text colour, white the background colour.
    Dib src(16, 2, 1, true, kRed565, kGreen565, kBlue565);
    SetPixel(src.dc, 0, 0, RGB(255, 0, 0));
    SetPixel(src.dc, 1, 0, RGB(0, 255, 0));
    // In this direction the source DC's background colour decides: red turns white and green,
    // being anything else, turns black.
    SetBkColor(src.dc, RGB(255, 0, 0));
    HGDIOBJ old = SelectObject(mem, mono);
    ASSERT_TRUE(BitBlt(mem, 0, 0, 2, 1, src.dc, 0, 0, SRCCOPY));
    EXPECT_EQ(GetPixel(mem, 0, 0), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(mem, 1, 0), RGB(0, 0, 0));
    // On the way back the colours of the target DC count, which is src.dc again, hence the new
    // text and background colours before the blit.
    SetTextColor(src.dc, RGB(0, 0, 255));
    SetBkColor(src.dc, RGB(255, 255, 0));
    ASSERT_TRUE(BitBlt(src.dc, 0, 0, 2, 1, mem, 0, 0, SRCCOPY));
    EXPECT_EQ(GetPixel(src.dc, 0, 0), RGB(255, 255, 0));
    EXPECT_EQ(GetPixel(src.dc, 1, 0), RGB(0, 0, 255));
    // Puts the original bitmap back, without which the deletion of mono would be refused.
    SelectObject(mem, old);
    EXPECT_TRUE(DeleteObject(mono));
    EXPECT_TRUE(DeleteObject(color));
    ReleaseDC(nullptr, screen);
    DeleteDC(mem);
}

// Shows that a selected object cannot be deleted until it is replaced or its DC is gone, and that
// stock objects survive a deletion that reports success.
TEST(Objects, DeleteObjectRefusesSelectedObjectsAndIgnoresStockOnes) {
    HDC a = CreateCompatibleDC(nullptr), b = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateBitmap(4, 4, 1, 16, nullptr);
    HPEN pen = CreatePen(PS_SOLID, 2, RGB(1, 2, 3));
    HGDIOBJ oldBitmap = SelectObject(a, bitmap);
    HGDIOBJ oldPen = SelectObject(a, pen);
    // A new DC starts with the stock black pen; SelectObject hands back the previous object, which
    // has to be kept so it can be restored.
    EXPECT_EQ(oldPen, GetStockObject(BLACK_PEN));
    EXPECT_EQ(GetCurrentObject(a, OBJ_PEN), pen);
    EXPECT_FALSE(DeleteObject(bitmap));
    EXPECT_FALSE(DeleteObject(pen));
    EXPECT_EQ(SelectObject(b, bitmap), nullptr); // a bitmap lives in one DC at a time
    EXPECT_EQ(SelectObject(a, oldPen), pen);
    EXPECT_EQ(SelectObject(a, oldBitmap), bitmap);
    EXPECT_TRUE(DeleteObject(pen));
    EXPECT_TRUE(DeleteObject(bitmap));
    // Once deleted, the handle no longer names an object, so its type is 0.
    EXPECT_EQ(GetObjectType(bitmap), 0u);
    EXPECT_TRUE(DeleteObject(GetStockObject(WHITE_BRUSH)));
    EXPECT_EQ(GetObjectType(GetStockObject(WHITE_BRUSH)), DWORD(OBJ_BRUSH));
    LOGPEN lp{};
    EXPECT_EQ(GetObjectW(GetStockObject(NULL_PEN), sizeof lp, &lp), int(sizeof lp));
    EXPECT_EQ(lp.lopnStyle, UINT(PS_NULL));
    // Deleting a DC lets go of what it held.
    HBRUSH brush = CreateSolidBrush(RGB(9, 9, 9));
    SelectObject(b, brush);
    EXPECT_FALSE(DeleteObject(brush));
    DeleteDC(b);
    EXPECT_TRUE(DeleteObject(brush));
    DeleteDC(a);
}

// Saves the state, changes brush and text colour, and checks that restoring undoes both. The
// bitmap, selected before SaveDC, must still be there afterwards.
TEST(Objects, SaveDcAndRestoreDcBringBackSelectionsAndColours) {
    Dib d(16, 2, 2, true, kRed565, kGreen565, kBlue565);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    int level = SaveDC(d.dc);
    EXPECT_EQ(level, 1);
    SelectObject(d.dc, red);
    SetTextColor(d.dc, RGB(1, 2, 3));
    // The brush is selected in the current state, so it cannot be deleted yet; after RestoreDC the
    // white brush is back and the same call succeeds.
    EXPECT_FALSE(DeleteObject(red));
    // -1 stands for the most recently saved state. Restoring removes it from the stack, so asking
    // for level 1 at the end fails.
    EXPECT_TRUE(RestoreDC(d.dc, -1));
    EXPECT_EQ(GetCurrentObject(d.dc, OBJ_BRUSH), GetStockObject(WHITE_BRUSH));
    EXPECT_EQ(GetTextColor(d.dc), RGB(0, 0, 0));
    EXPECT_EQ(GetCurrentObject(d.dc, OBJ_BITMAP), d.bitmap);
    EXPECT_TRUE(DeleteObject(red));
    EXPECT_FALSE(RestoreDC(d.dc, 1)); // nothing saved any more
}

// Tests a handle that never existed and one whose DC has been deleted, then a valid DC with
// invalid arguments. Each call has to return its own failure value: null, FALSE, 0 or CLR_INVALID.
TEST(Objects, BadHandlesFailCleanly) {
    HDC bogus = reinterpret_cast<HDC>(0x1234567);
    HDC mem = CreateCompatibleDC(nullptr);
    DeleteDC(mem); // a handle that was valid once
    RECT r{0, 0, 4, 4};
    SIZE size;
    for (HDC dc : {bogus, mem}) {
        // Clears the last error so that ERROR_INVALID_HANDLE left over from an earlier call cannot
        // satisfy the check.
        SetLastError(0);
        EXPECT_EQ(SelectObject(dc, GetStockObject(BLACK_PEN)), nullptr);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
        SetLastError(0);
        EXPECT_FALSE(BitBlt(dc, 0, 0, 1, 1, dc, 0, 0, SRCCOPY));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
        EXPECT_EQ(FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))), 0);
        EXPECT_EQ(DrawTextW(dc, u"x", -1, &r, 0), 0);
        EXPECT_FALSE(GetTextExtentPoint32W(dc, u"x", 1, &size));
        EXPECT_EQ(GetPixel(dc, 0, 0), CLR_INVALID);
        EXPECT_FALSE(DeleteDC(dc));
        EXPECT_FALSE(Rectangle(dc, 0, 0, 2, 2));
        // Null is a valid argument and means the screen, but a bad handle must not be treated as
        // if it were null.
        EXPECT_EQ(CreateCompatibleDC(dc), nullptr);
    }
    SetLastError(0);
    EXPECT_FALSE(DeleteObject(reinterpret_cast<HGDIOBJ>(0x7777)));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_EQ(GetObjectW(reinterpret_cast<HGDIOBJ>(0x7777), sizeof size, &size), 0);
    // From here the DC is valid, so the failures have to come from the object, the brush, the
    // rectangle or the source image.
    HDC good = CreateCompatibleDC(nullptr);
    EXPECT_EQ(SelectObject(good, reinterpret_cast<HGDIOBJ>(0x7777)), nullptr);
    EXPECT_EQ(FillRect(good, &r, reinterpret_cast<HBRUSH>(0x7777)), 0);
    EXPECT_EQ(FillRect(good, nullptr, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))), 0);
    EXPECT_FALSE(
        TransparentImage(good, 0, 0, 1, 1, reinterpret_cast<HANDLE>(0x7777), 0, 0, 1, 1, 0));
    DeleteDC(good);
}

TEST(DibBits, GetAndSetDibitsConvertRows) {
    Dib d(16, 3, 2, true, kRed565, kGreen565, kBlue565);
    SetPixel(d.dc, 0, 0, RGB(255, 0, 0));
    SetPixel(d.dc, 2, 1, RGB(0, 0, 255));
    BITMAPINFO info{};
    // A positive height asks for bottom-up rows, although the bitmap itself is top-down, so both
    // the row order and the pixel format have to be converted.
    info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 3, 2, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    // Three pixels of three bytes make 9, padded to 12 bytes per row.
    uint8_t rows[2][12] = {};
    // GetDIBits and SetDIBits expect a bitmap that is not selected into a DC, so it is taken out
    // here and put back at the end.
    SelectObject(d.dc, d.previous);
    ASSERT_EQ(GetDIBits(d.dc, d.bitmap, 0, 2, rows, &info, DIB_RGB_COLORS), 2);
    // Bottom-up: the first row in memory is the bottom one.
    EXPECT_EQ(rows[0][6], 0xFF); // blue byte of (2,1)
    // Bytes are stored blue, green, red, so red is byte 2 of the first pixel. The top row of the
    // image is the second one in memory.
    EXPECT_EQ(rows[1][2], 0xFF); // red byte of (0,0)
    EXPECT_EQ(rows[1][0], 0x00);
    rows[1][3] = rows[1][4] = rows[1][5] = 0xFF; // (1,0) white
    // Writes back both rows: the changed pixel must arrive as white, and the untouched red one
    // must return to exactly 0xF800 after its detour through 24 bits.
    ASSERT_EQ(SetDIBits(d.dc, d.bitmap, 0, 2, rows, &info, DIB_RGB_COLORS), 2);
    EXPECT_EQ(d.Pixel16(1, 0), 0xFFFF);
    EXPECT_EQ(d.Pixel16(0, 0), 0xF800);
    SelectObject(d.dc, d.bitmap);
}
