// The display driver's overlay escapes, the composition of overlay over primary surface, and
// the screen as RGB888 and PNG.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "wce/display.h"
#include "wce/gdi.h"
#include "wce/host.h"
#include "wce/host_screen.h"
#include "wce/kernel.h"

namespace {

// The record as the product fills it before switching on.
OverlayEscapeRecord Request() {
    // Value initialisation leaves surface at zero, which is how the tests below tell whether an
    // allocation filled it in.
    OverlayEscapeRecord r{};
    r.height = 320;
    r.width = 240;
    r.pixelFormat = OVERLAY_FORMAT_RGB666;
    return r;
}

// The record goes in as the input buffer, yet a successful allocation writes the surface back into
// it, so there is no output buffer.
int Escape(HDC dc, int code, OverlayEscapeRecord* r) {
    return ExtEscape(dc, code, sizeof *r, reinterpret_cast<LPCSTR>(r), 0, nullptr);
}

// QUERYESCSUPPORT takes the code being asked about as its input data, hence the address of the
// parameter.
int Query(HDC dc, int32_t escape) {
    return ExtEscape(dc, QUERYESCSUPPORT, sizeof escape, reinterpret_cast<LPCSTR>(&escape), 0,
                     nullptr);
}

// Reads the current profile first so that only the three overlay switches change and every other
// setting stays as it was.
void SetProfile(bool present, bool allocateFails, bool enableFails) {
    WceDeviceProfile p;
    WceGetDeviceProfile(&p);
    p.overlayPresent = present;
    p.overlayAllocateFails = allocateFails;
    p.overlayEnableFails = enableFails;
    WceSetDeviceProfile(&p);
}

std::vector<BYTE> Capture() {
    std::vector<BYTE> rgb(WCE_SCREEN_RGB888_BYTES);
    // EXPECT is needed here because the ASSERT macros return without a value and do not compile in
    // a function that returns one.
    EXPECT_TRUE(WceCaptureScreen(rgb.data(), UINT(rgb.size())));
    return rgb;
}

std::vector<BYTE> PixelOf(const std::vector<BYTE>& rgb, int x, int y) {
    // Rows are packed at three bytes a pixel: with a width of 240, pixel (10, 10) starts at byte
    // (10 * 240 + 10) * 3 = 7230.
    const BYTE* p = rgb.data() + (size_t(y) * WCE_SCREEN_WIDTH + size_t(x)) * 3;
    return {p[0], p[1], p[2]};
}

} // namespace

TEST(Overlay, RecordLayoutIsByteExact) {
    OverlayEscapeRecord r = Request();
    r.surface = 0x12345678;
    const BYTE* bytes = reinterpret_cast<const BYTE*>(&r);
    const BYTE expected[] = {0x40, 0x01, 0, 0, 0xF0, 0, 0, 0}; // 320 then 240, little-endian
    EXPECT_EQ(std::vector<BYTE>(bytes, bytes + 8), std::vector<BYTE>(expected, expected + 8));
    // The surface value sits at offset 24 with its low byte first, so 0x12345678 puts 0x78 at 24
    // and 0x12 at 27.
    EXPECT_EQ(bytes[24], 0x78);
    EXPECT_EQ(bytes[27], 0x12);
    // This is pixelFormat, so OVERLAY_FORMAT_RGB666 must have the value 7.
    EXPECT_EQ(bytes[40], 7);
    // These are the offsets of the remaining four-byte slots, up to the last one at 60; a field
    // that moved would leave a non-zero byte in one of them.
    for (int i : {8, 12, 16, 20, 28, 32, 36, 44, 48, 52, 56, 60})
        EXPECT_EQ(bytes[i], 0) << i;
}

TEST(Overlay, AllocateEnableAndDisable) {
    HDC screen = GetDC(nullptr);
    EXPECT_GT(Query(screen, OVERLAY_ESC_ENABLE), 0);
    EXPECT_GT(Query(screen, OVERLAY_ESC_ALLOCATE), 0);
    EXPECT_EQ(Query(screen, 12345), 0);
    OverlayEscapeRecord r = Request();
    EXPECT_LE(Escape(screen, OVERLAY_ESC_ENABLE, &r), 0); // nothing allocated yet
    // ASSERT, not EXPECT, because the lines below write through the pointer taken from this
    // record.
    ASSERT_GT(Escape(screen, OVERLAY_ESC_ALLOCATE, &r), 0);
    ASSERT_NE(r.surface, 0u);
    DWORD* surface = OverlaySurfacePixels(&r);
    // Sampling every 997th pixel keeps the loop short, and since 997 is not a multiple of 240 the
    // samples fall in different columns.
    for (size_t i = 0; i < 240u * 320u; i += 997)
        EXPECT_EQ(surface[i], OVERLAY_CLEAR_RGB666);
    // The loop stops at 77 * 997 = 76769, so the last pixel, 76799, needs its own check.
    EXPECT_EQ(surface[240 * 320 - 1], OVERLAY_CLEAR_RGB666);
    EXPECT_FALSE(WceIsOverlayEnabled());
    ASSERT_GT(Escape(screen, OVERLAY_ESC_ENABLE, &r), 0);
    EXPECT_TRUE(WceIsOverlayEnabled());
    surface[3 * 240 + 30] = 0x3F000; // the product writes the surface directly
    // Index 3 * 240 + 30 is x 30, y 3, because a row holds 240 DWORDs with no padding.
    EXPECT_EQ(WceGetOverlayPixel(30, 3), 0x3F000u);
    Escape(screen, OVERLAY_ESC_DISABLE, &r);
    EXPECT_FALSE(WceIsOverlayEnabled());
    // Allocating again hands out the same surface, cleared.
    OverlayEscapeRecord again = Request();
    ASSERT_GT(Escape(screen, OVERLAY_ESC_ALLOCATE, &again), 0);
    EXPECT_EQ(again.surface, r.surface);
    // Reads through the pointer from the first allocation, which proves both that the memory is
    // the same and that the red pixel written above was wiped.
    EXPECT_EQ(surface[3 * 240 + 30], OVERLAY_CLEAR_RGB666);
    ReleaseDC(nullptr, screen);
}

TEST(Overlay, RefusalsAndBadInput) {
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(nullptr);
    OverlayEscapeRecord r = Request();
    EXPECT_EQ(Escape(memory, OVERLAY_ESC_ALLOCATE, &r), 0); // no driver behind a memory DC
    // Ten bytes cannot hold the 64-byte record. Bad input gives a negative result, while a DC
    // without the escape gives zero.
    EXPECT_LT(ExtEscape(screen, OVERLAY_ESC_ALLOCATE, 10, reinterpret_cast<LPCSTR>(&r), 0, nullptr),
              0);
    EXPECT_LT(ExtEscape(screen, OVERLAY_ESC_ALLOCATE, 64, nullptr, 0, nullptr), 0);
    // A handle that is not a DC is an error even for the query, which otherwise answers zero for
    // unknown codes.
    EXPECT_LT(ExtEscape(reinterpret_cast<HDC>(0x4321), QUERYESCSUPPORT, 0, nullptr, 0, nullptr), 0);
    struct Bad {
        const char* name;
        // The order is height before width, as in the record, so the second row asks for 241
        // columns, one more than the screen has.
        LONG height, width, format;
    } bad[] = {{"format 4", 320, 240, 4}, {"too wide", 320, 241, 7}, {"no height", 0, 240, 7}};
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        OverlayEscapeRecord x{};
        x.height = b.height;
        x.width = b.width;
        x.pixelFormat = b.format;
        EXPECT_LE(Escape(screen, OVERLAY_ESC_ALLOCATE, &x), 0);
        // A refused allocation must leave the record's surface at zero, so a caller can also test
        // the field itself.
        EXPECT_EQ(x.surface, 0u);
    }

    struct Profile {
        const char* name;
        bool present, allocateFails, enableFails;
        // These are the expected outcomes of the three switches above. Support follows the
        // presence of the overlay alone: a driver whose allocation or enabling fails still reports
        // the escape as supported.
        bool supported, allocates, enables;
    } profiles[] = {
        {"no overlay", false, false, false, false, false, false},
        {"allocate fails", true, true, false, true, false, false},
        {"enable fails", true, false, true, true, true, false},
    };
    for (const Profile& p : profiles) {
        SCOPED_TRACE(p.name);
        SetProfile(p.present, p.allocateFails, p.enableFails);
        EXPECT_EQ(Query(screen, OVERLAY_ESC_ENABLE) > 0, p.supported);
        OverlayEscapeRecord x = Request();
        EXPECT_EQ(Escape(screen, OVERLAY_ESC_ALLOCATE, &x) > 0, p.allocates);
        EXPECT_EQ(x.surface != 0, p.allocates);
        // In the row where allocation fails, x still has no surface, so enabling is refused
        // although enableFails is false.
        EXPECT_EQ(Escape(screen, OVERLAY_ESC_ENABLE, &x) > 0, p.enables);
        EXPECT_FALSE(WceIsOverlayEnabled());
    }
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
}

TEST(Screen, OverlayPixelsShowOverThePrimarySurface) {
    HDC screen = GetDC(nullptr);
    RECT all{0, 0, 240, 320};
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    FillRect(screen, &all, blue);
    DeleteObject(blue);
    OverlayEscapeRecord r = Request();
    ASSERT_GT(Escape(screen, OVERLAY_ESC_ALLOCATE, &r), 0);
    DWORD* surface = OverlaySurfacePixels(&r);
    // Each colour has six bits, with red in bits 12 to 17, green in 6 to 11 and blue in 0 to 5, so
    // 0x3F << 6 is full green.
    surface[10 * 240 + 10] = 0x00FC0; // green
    surface[10 * 240 + 11] = 0x3F000; // red
    surface[10 * 240 + 12] = 0x00000; // black is a colour too
    // The bottom right corner, index 76799, catches a composition that stops a row or column
    // early.
    surface[319 * 240 + 239] = 0x3FFFF;
    // Not shown until enabled.
    EXPECT_EQ(PixelOf(Capture(), 10, 10), (std::vector<BYTE>{0, 0, 255}));
    ASSERT_GT(Escape(screen, OVERLAY_ESC_ENABLE, &r), 0);
    std::vector<BYTE> rgb = Capture();
    EXPECT_EQ(PixelOf(rgb, 10, 10), (std::vector<BYTE>{0, 255, 0}));
    EXPECT_EQ(PixelOf(rgb, 11, 10), (std::vector<BYTE>{255, 0, 0}));
    EXPECT_EQ(PixelOf(rgb, 12, 10), (std::vector<BYTE>{0, 0, 0}));
    // Pixel 13 was never written and still holds the clear value, which lets the blue primary
    // surface show through. Black at pixel 12 covers it, so the clear value must differ from zero.
    EXPECT_EQ(PixelOf(rgb, 13, 10), (std::vector<BYTE>{0, 0, 255})); // the clear value
    EXPECT_EQ(PixelOf(rgb, 239, 319), (std::vector<BYTE>{255, 255, 255}));
    // The primary surface keeps its own pixels underneath.
    EXPECT_EQ(WceGetPrimaryPixel(10, 10), 0x001F);
    // Reading through the DC gives the primary surface even while the overlay is shown; only the
    // capture combines the two.
    EXPECT_EQ(GetPixel(screen, 10, 10), RGB(0, 0, 255));
    Escape(screen, OVERLAY_ESC_DISABLE, &r);
    EXPECT_EQ(PixelOf(Capture(), 10, 10), (std::vector<BYTE>{0, 0, 255}));
    ReleaseDC(nullptr, screen);
    // A buffer smaller than a full frame is refused.
    EXPECT_FALSE(WceCaptureScreen(rgb.data(), 100));
}

TEST(Screen, PngOfAKnownScreenReadsBack) {
    WceClearScreen(RGB(255, 255, 255));
    HDC screen = GetDC(nullptr);
    RECT band{0, 100, 240, 120};
    // The screen keeps five bits of red, and widening repeats the top bits: 0x84 is stored as
    // 10000 and comes back as 10000100. A colour that did not survive this would fail the exact
    // comparison below.
    HBRUSH brush = CreateSolidBrush(RGB(0x84, 0x10, 0xC6)); // exact in RGB565
    FillRect(screen, &band, brush);
    DeleteObject(brush);
    RECT text{0, 0, 240, 20};
    DrawTextW(screen, u"Lantern light", -1, &text, DT_CENTER);
    ReleaseDC(nullptr, screen);

    std::string path = std::string(WceGetDeviceRoot()) + "/screen.png";
    ASSERT_TRUE(WceSaveScreenPng(path.c_str()));
    // Nothing is drawn between the save and this capture, so both must hold the same pixels.
    std::vector<BYTE> expected = Capture();

    FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here with a non-zero value, which then ends the test.
    // It must be set before the first read call.
    ASSERT_EQ(setjmp(png_jmpbuf(png)), 0);
    png_init_io(png, file);
    png_read_info(png, info);
    EXPECT_EQ(png_get_image_width(png, info), 240u);
    EXPECT_EQ(png_get_image_height(png, info), 320u);
    EXPECT_EQ(png_get_color_type(png, info), PNG_COLOR_TYPE_RGB);
    EXPECT_EQ(png_get_bit_depth(png, info), 8);
    std::vector<BYTE> read(WCE_SCREEN_RGB888_BYTES);
    for (int y = 0; y < 320; ++y)
        png_read_row(png, read.data() + size_t(y) * 240 * 3, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    EXPECT_EQ(read, expected);
    // Row 110 lies inside the band of rows 100 to 119 and row 130 below it, which shows that the
    // picture is neither flipped nor shifted.
    EXPECT_EQ(PixelOf(read, 5, 110), (std::vector<BYTE>{0x84, 0x10, 0xC6}));
    EXPECT_EQ(PixelOf(read, 5, 130), (std::vector<BYTE>{255, 255, 255}));

    EXPECT_FALSE(WceSaveScreenPng("/nonexistent-folder/screen.png"));
    EXPECT_FALSE(WceSaveScreenPng(nullptr));
}

// Rectangles compare and print whole in the expectations below.
bool operator==(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
// gtest finds this by argument-dependent lookup, so it and the comparison stand outside the
// unnamed namespace.
void PrintTo(const RECT& r, std::ostream* out) {
    *out << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}

namespace {

RECT Changes() {
    // The values start at -1 so that a call which reports success without filling the rectangle
    // shows up.
    RECT r{-1, -1, -1, -1};
    EXPECT_TRUE(WceTakeScreenChanges(&r));
    return r;
}

void Fill(HDC dc, RECT r, COLORREF color) {
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

} // namespace

TEST(Screen, ChangesAreTheBoundsOfWhatChangedOnEitherSurface) {
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(Changes(), (RECT{0, 0, 240, 320})); // the viewer has nothing yet
    // Taking the changes also clears them, so a second call with nothing drawn in between gives an
    // empty rectangle at the origin.
    EXPECT_EQ(Changes(), (RECT{0, 0, 0, 0}));
    Fill(screen, {10, 20, 30, 25}, RGB(255, 0, 0));
    Fill(screen, {200, 300, 201, 301}, RGB(0, 255, 0));
    // One rectangle covers both fills: the smallest left and top, 10 and 20, with the largest
    // right and bottom, 201 and 301.
    EXPECT_EQ(Changes(), (RECT{10, 20, 201, 301}));
    Fill(screen, {10, 20, 30, 25}, RGB(255, 0, 0)); // the same pixels again
    // Drawing alone does not count; a fill that leaves the pixel values as they were reports
    // nothing.
    EXPECT_EQ(Changes(), (RECT{0, 0, 0, 0}));

    OverlayEscapeRecord r = Request();
    ASSERT_GT(Escape(screen, OVERLAY_ESC_ALLOCATE, &r), 0);
    DWORD* surface = OverlaySurfacePixels(&r);
    surface[5 * 240 + 7] = 0x3F000; // not shown while the overlay is off
    EXPECT_EQ(Changes(), (RECT{0, 0, 0, 0}));
    ASSERT_GT(Escape(screen, OVERLAY_ESC_ENABLE, &r), 0);
    // Switching the overlay on reports the whole screen, although just one overlay pixel differs
    // from the clear value.
    EXPECT_EQ(Changes(), (RECT{0, 0, 240, 320}));
    surface[100 * 240 + 239] = 0x00FC0; // written by its user, unseen by the driver
    surface[101 * 240 + 50] = 0x00FC0;
    // The pixels are (239, 100) and (50, 101). Right and bottom are exclusive, so the bounds end
    // at 240 and 102. No driver call announces these writes, so they have to be found from the
    // surface contents.
    EXPECT_EQ(Changes(), (RECT{50, 100, 240, 102}));
    Fill(screen, {0, 319, 1, 320}, RGB(0, 0, 255)); // under the overlay's clear value
    EXPECT_EQ(Changes(), (RECT{0, 319, 1, 320}));
    Escape(screen, OVERLAY_ESC_DISABLE, &r);
    EXPECT_EQ(Changes(), (RECT{0, 0, 240, 320}));
    ReleaseDC(nullptr, screen);

    // After a reset the next call must report the full screen again, as for a viewer that has
    // nothing yet.
    WceResetDevice();
    EXPECT_EQ(Changes(), (RECT{0, 0, 240, 320}));
    EXPECT_FALSE(WceTakeScreenChanges(nullptr));
}

TEST(Screen, AreaCaptureIsThatPartOfTheWholeScreen) {
    HDC screen = GetDC(nullptr);
    Fill(screen, {0, 0, 240, 320}, RGB(0x84, 0x10, 0xC6));
    RECT text{0, 40, 240, 60};
    DrawTextW(screen, u"Harbour fog", -1, &text, DT_CENTER);
    OverlayEscapeRecord r = Request();
    ASSERT_GT(Escape(screen, OVERLAY_ESC_ALLOCATE, &r), 0);
    // Pixel (100, 45) lies inside the area captured below, so the part has to include the overlay
    // and not just the primary surface.
    OverlaySurfacePixels(&r)[45 * 240 + 100] = 0x3FFFF;
    ASSERT_GT(Escape(screen, OVERLAY_ESC_ENABLE, &r), 0);
    ReleaseDC(nullptr, screen);

    const std::vector<BYTE> whole = Capture();
    const RECT area{90, 38, 150, 62};
    const UINT pitch = 60 * 3 + 5; // rows need not be packed
    // The area is 60 by 24 pixels, and the 0xAA fill makes a write into the five spare bytes of a
    // row visible.
    std::vector<BYTE> part(pitch * 24, 0xAA);
    ASSERT_TRUE(WceCaptureScreenArea(&area, part.data(), pitch));
    for (int y = 0; y < 24; ++y) {
        // Row y of the part is row 38 + y of the screen, starting at column 90.
        const BYTE* expected = whole.data() + (size_t(38 + y) * 240 + 90) * 3;
        ASSERT_EQ(std::vector<BYTE>(part.begin() + y * pitch, part.begin() + y * pitch + 180),
                  std::vector<BYTE>(expected, expected + 180))
            << y;
        EXPECT_EQ(part[y * pitch + 180], 0xAA); // the padding is left alone
    }

    // In turn: a negative left, a right edge past 240, a bottom past 320, and a right edge left of
    // the left one. None of them is clipped to fit; the call fails.
    const RECT bad[] = {{-1, 0, 10, 10}, {0, 0, 241, 10}, {0, 0, 10, 321}, {10, 0, 5, 10}};
    for (const RECT& b : bad)
        EXPECT_FALSE(WceCaptureScreenArea(&b, part.data(), pitch)) << b.left << "," << b.right;
    // A row needs 180 bytes, so a pitch of 179 would make rows overlap and is refused.
    EXPECT_FALSE(WceCaptureScreenArea(&area, part.data(), 60 * 3 - 1));
    EXPECT_FALSE(WceCaptureScreenArea(nullptr, part.data(), pitch));
    // An empty area inside the screen succeeds, and with no rows to copy even a pitch of zero is
    // accepted.
    const RECT empty{5, 5, 5, 5};
    EXPECT_TRUE(WceCaptureScreenArea(&empty, part.data(), 0));
}
