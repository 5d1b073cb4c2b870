// Drawing: fills, rectangles and lines under raster operations, regions and clipping, and
// window DCs clipped to what of their window is visible.
#include <gtest/gtest.h>

#include "gdi/window_surface.h"
#include "gdi_fixture.h"
#include "wce/host_screen.h"
#include "wce/kernel.h"

using namespace gdi_test;

namespace {

// Copies the whole primary surface, row after row, so pixel (x, y) is at y * width + x. Two
// snapshots compared with == show a change anywhere on the screen, not just at probed pixels.
std::vector<WORD> Screen() {
    std::vector<WORD> pixels(WCE_SCREEN_WIDTH * WCE_SCREEN_HEIGHT);
    WceReadPrimarySurface(pixels.data(), UINT(pixels.size()));
    return pixels;
}

// A few stripes of colour so that an operation that does not restore shows.
void Stripes(HDC dc, int width, int height) {
    const COLORREF colors[] = {RGB(255, 0, 0), RGB(0, 128, 255), RGB(40, 200, 90), RGB(0, 0, 0)};
    for (int i = 0; i < 4; ++i) {
        HBRUSH b = CreateSolidBrush(colors[i]);
        // Multiplying before dividing makes each band end where the next begins, even when the
        // height is not a multiple of 4: a height of 30 gives edges 0, 7, 15, 22 and 30.
        RECT r{0, i * height / 4, width, (i + 1) * height / 4};
        FillRect(dc, &r, b);
        DeleteObject(b);
    }
}

} // namespace

// Draws the same shape twice under an operation that is its own inverse and compares whole
// surfaces before and after, first on the screen and then on DIBs of several depths.
TEST(Rectangle, NotXorPenTwiceRestoresTheSurface) {
    // The drag outline: a pen under R2_NOTXORPEN over the white stock brush, drawn twice.
    HDC screen = GetDC(nullptr);
    Stripes(screen, 240, 320);
    std::vector<WORD> before = Screen();
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(0x80, 0x80, 0x80));
    HGDIOBJ oldPen = SelectObject(screen, pen);
    int oldRop = SetROP2(screen, R2_NOTXORPEN);
    EXPECT_EQ(oldRop, R2_COPYPEN);
    ASSERT_TRUE(Rectangle(screen, 29, 2, 211, 24));
    std::vector<WORD> outlined = Screen();
    EXPECT_NE(outlined, before);
    // Row 2 is the top edge of the outline. The grey pen is 0x8410 in 565 and the stripe here is
    // red, 0xF800, so the first pass gives ~(0xF800 ^ 0x8410) = 0x83EF. The second gives ~(0x83EF
    // ^ 0x8410) = 0xF800 again.
    EXPECT_EQ(outlined[2 * 240 + 100], WORD(~(before[2 * 240 + 100] ^ 0x8410))); // the outline
    // White is all ones, and ~(d ^ 0xFFFF) is d, so filling the inside under R2_NOTXORPEN leaves
    // each pixel as it was.
    EXPECT_EQ(outlined[10 * 240 + 100], before[10 * 240 + 100]); // the white brush changes nothing
    ASSERT_TRUE(Rectangle(screen, 29, 2, 211, 24));
    EXPECT_EQ(Screen(), before);
    // The mode and pen go back before the DC is released, and the pen has to be out of the DC
    // before it can be deleted.
    SetROP2(screen, oldRop);
    SelectObject(screen, oldPen);
    DeleteObject(pen);
    ReleaseDC(nullptr, screen);

    // The same on other formats, with a wide pen and a coloured brush under R2_XORPEN.
    for (int bpp : {4, 8, 24, 32}) {
        SCOPED_TRACE(bpp);
        // The 24-bit surface is built bottom-up and the others top-down, so both row orders are
        // covered. The 4 and 8-bit ones get the grey ramp palette.
        Dib d(bpp, 40, 30, bpp != 24);
        Stripes(d.dc, 40, 30);
        std::vector<uint8_t> original = Bytes(d);
        HPEN wide = CreatePen(PS_SOLID, 3, RGB(255, 255, 255));
        HBRUSH brush = CreateSolidBrush(RGB(128, 128, 128));
        SelectObject(d.dc, wide);
        SelectObject(d.dc, brush);
        SetROP2(d.dc, R2_XORPEN);
        Rectangle(d.dc, 5, 4, 30, 20);
        EXPECT_NE(Bytes(d), original);
        Rectangle(d.dc, 5, 4, 30, 20);
        EXPECT_EQ(Bytes(d), original);
        // Stock objects take the place of the test's own pen and brush, since a GDI object must
        // not be deleted while a DC has it selected. The raster operation needs no reset because
        // the DC goes away with d.
        SelectObject(d.dc, GetStockObject(BLACK_PEN));
        SelectObject(d.dc, GetStockObject(WHITE_BRUSH));
        DeleteObject(wide);
        DeleteObject(brush);
    }
}

TEST(Rectangle, OutlineLiesInsideAndBrushFillsTheRest) {
    Dib d(16, 12, 12, true, kRed565, kGreen565, kBlue565);
    d.Fill(RGB(0, 0, 0));
    HPEN pen = CreatePen(PS_SOLID, 2, RGB(255, 0, 0));
    HBRUSH brush = CreateSolidBrush(RGB(0, 0, 255));
    SelectObject(d.dc, pen);
    SelectObject(d.dc, brush);
    // Right and bottom are exclusive, so the shape covers columns 1 to 10 and rows 1 to 8. The
    // 2-pixel pen lies wholly inside that, taking columns 1, 2, 9 and 10 and rows 1, 2, 7 and 8,
    // which leaves columns 3 to 8 and rows 3 to 6 to the brush.
    ASSERT_TRUE(Rectangle(d.dc, 1, 1, 11, 9));
    const COLORREF k = RGB(0, 0, 0), r = RGB(255, 0, 0), b = RGB(0, 0, 255);
    // The probes sit in pairs on either side of an edge, such as (8, 6) in the brush and (9, 6) in
    // the pen, so an error of one pixel in width or position shows.
    struct Probe {
        int x, y;
        COLORREF color;
    } probes[] = {{0, 0, k},  {1, 1, r},  {2, 2, r},  {3, 3, b}, {8, 6, b}, {9, 6, r},
                  {10, 8, r}, {11, 8, k}, {10, 9, k}, {3, 7, r}, {3, 6, b}};
    for (const Probe& p : probes)
        EXPECT_EQ(GetPixel(d.dc, p.x, p.y), p.color) << p.x << "," << p.y;
    // A null brush leaves the inside alone; a null pen draws no outline.
    d.Fill(RGB(0, 0, 0));
    SelectObject(d.dc, GetStockObject(NULL_BRUSH));
    Rectangle(d.dc, 1, 1, 11, 9);
    EXPECT_EQ(GetPixel(d.dc, 5, 5), k);
    EXPECT_EQ(GetPixel(d.dc, 1, 5), r);
    SelectObject(d.dc, GetStockObject(NULL_PEN));
    SelectObject(d.dc, brush);
    d.Fill(RGB(0, 0, 0));
    // With a null pen the shape loses its last column and row: the brush fills columns 1 to 9 and
    // rows 1 to 7. So (9, 7) is blue while (10, 8), which the outline covered before, stays black.
    Rectangle(d.dc, 1, 1, 11, 9);
    EXPECT_EQ(GetPixel(d.dc, 1, 1), b);
    EXPECT_EQ(GetPixel(d.dc, 9, 7), b);
    EXPECT_EQ(GetPixel(d.dc, 10, 8), k);
    SelectObject(d.dc, GetStockObject(BLACK_PEN));
    SelectObject(d.dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(pen);
    DeleteObject(brush);
}

TEST(Lines, EndPointIsNotDrawnAndJointsOnlyOnce) {
    Dib d(16, 10, 10, true, kRed565, kGreen565, kBlue565);
    d.Fill(RGB(0, 0, 0));
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
    SelectObject(d.dc, pen);
    MoveToEx(d.dc, 1, 1, nullptr);
    // The line covers x = 1 to 4 on row 1. Its end at x = 5 is left for the next segment, but it
    // does become the current position, from which the following LineTo starts.
    ASSERT_TRUE(LineTo(d.dc, 5, 1));
    for (int x = 0; x < 7; ++x)
        EXPECT_EQ(GetPixel(d.dc, x, 1), x >= 1 && x < 5 ? RGB(255, 255, 255) : RGB(0, 0, 0)) << x;
    POINT at;
    GetCurrentPositionEx(d.dc, &at);
    EXPECT_EQ(at.x, 5);
    // From (5, 1) this sets (5, 1), (6, 2) and (7, 3), and stops before (8, 4).
    ASSERT_TRUE(LineTo(d.dc, 8, 4)); // a diagonal
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(GetPixel(d.dc, 5 + i, 1 + i), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(d.dc, 8, 4), RGB(0, 0, 0));

    // Under XOR a joint drawn twice would vanish.
    d.Fill(RGB(0, 0, 0));
    SetROP2(d.dc, R2_XORPEN);
    // The first segment sets x = 1 to 3 on row 5 and the second sets y = 5 to 7 in column 4, so
    // the joint (4, 5) belongs to the second alone. Were it drawn by both, white XOR white would
    // turn it black again. The path's last point (4, 8) stays undrawn.
    POINT path[] = {{1, 5}, {4, 5}, {4, 8}};
    ASSERT_TRUE(Polyline(d.dc, path, 3));
    EXPECT_EQ(GetPixel(d.dc, 4, 5), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(d.dc, 4, 7), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(d.dc, 4, 8), RGB(0, 0, 0));
    SelectObject(d.dc, GetStockObject(BLACK_PEN));
    DeleteObject(pen);
}

TEST(PatBlt, PatternOperations) {
    Dib d(16, 4, 1, true, kRed565, kGreen565, kBlue565);
    // The start value goes straight into the bitmap's memory, so the results below can be checked
    // bit for bit with no colour conversion in between.
    reinterpret_cast<uint16_t*>(d.bits)[0] = 0x1234;
    HBRUSH brush = CreateSolidBrush(RGB(0, 0, 255)); // 0x001F
    SelectObject(d.dc, brush);
    // The cases run in order on one pixel, each starting from the value the last one left, so they
    // can't be reordered. 0x1234 ^ 0x001F is 0x122B, and the second PATINVERT brings 0x1234 back;
    // the two DSTINVERTs do the same through 0xEDCB.
    struct Case {
        DWORD rop;
        WORD expected;
    } cases[] = {{PATINVERT, 0x122B}, {PATINVERT, 0x1234}, {DSTINVERT, 0xEDCB}, {DSTINVERT, 0x1234},
                 {PATCOPY, 0x001F},   {WHITENESS, 0xFFFF}, {BLACKNESS, 0x0000}};
    for (const Case& c : cases) {
        ASSERT_TRUE(PatBlt(d.dc, 0, 0, 1, 1, c.rop));
        EXPECT_EQ(d.Pixel16(0, 0), c.expected) << std::hex << c.rop;
    }
    EXPECT_FALSE(PatBlt(d.dc, 0, 0, 1, 1, SRCCOPY)); // needs a source
    SelectObject(d.dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(brush);
}

TEST(Regions, CombineAndQuery) {
    HRGN a = CreateRectRgn(0, 0, 10, 10), b = CreateRectRgn(5, 5, 15, 15);
    HRGN out = CreateRectRgn(0, 0, 0, 0);
    // The two squares overlap in (5, 5)-(10, 10). Each case names a point that must be in the
    // result and one that must not: (12, 2) lies inside the bounding box of the union but in
    // neither square, and (10, 10) is outside the copy of a because right and bottom edges are
    // exclusive.
    struct Case {
        int mode;
        int kind;
        RECT box;
        POINT in, outside;
    } cases[] = {
        {RGN_OR, COMPLEXREGION, {0, 0, 15, 15}, {12, 12}, {12, 2}},
        {RGN_AND, SIMPLEREGION, {5, 5, 10, 10}, {7, 7}, {2, 2}},
        {RGN_DIFF, COMPLEXREGION, {0, 0, 10, 10}, {2, 7}, {7, 7}},
        {RGN_XOR, COMPLEXREGION, {0, 0, 15, 15}, {12, 7}, {7, 7}},
        {RGN_COPY, SIMPLEREGION, {0, 0, 10, 10}, {9, 9}, {10, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // CombineRgn replaces what out held, so one region serves all the cases. It returns the
        // kind of the result, which GetRgnBox must then report as well.
        EXPECT_EQ(CombineRgn(out, a, b, c.mode), c.kind);
        RECT box;
        EXPECT_EQ(GetRgnBox(out, &box), c.kind);
        EXPECT_EQ(box.left, c.box.left);
        EXPECT_EQ(box.bottom, c.box.bottom);
        EXPECT_TRUE(PtInRegion(out, c.in.x, c.in.y));
        EXPECT_FALSE(PtInRegion(out, c.outside.x, c.outside.y));
    }
    EXPECT_EQ(CombineRgn(out, a, b, 99), ERROR);
    // The move puts a at x = 100 to 109, clear of b, so their intersection below is empty and
    // comes back as NULLREGION rather than as an error.
    EXPECT_EQ(OffsetRgn(a, 100, 0), SIMPLEREGION);
    EXPECT_TRUE(PtInRegion(a, 100, 0));
    EXPECT_EQ(CombineRgn(out, a, b, RGN_AND), NULLREGION);

    // Rectangles of RGNDATA, one per run, as the region builders make them.
    std::vector<uint8_t> buffer(sizeof(RGNDATAHEADER) + 3 * sizeof(RECT));
    auto* data = reinterpret_cast<RGNDATA*>(buffer.data());
    // The bounding rectangle in the header is left all zero, yet points in the runs must still be
    // found, so the bounds have to come from the rectangles themselves.
    data->rdh = RGNDATAHEADER{sizeof(RGNDATAHEADER), RDH_RECTANGLES, 3, 0, {0, 0, 0, 0}};
    RECT runs[3] = {{1, 0, 4, 1}, {2, 1, 6, 2}, {3, 1, 8, 2}}; // the last two overlap
    std::memcpy(data->Buffer, runs, sizeof runs);
    HRGN built = ExtCreateRegion(nullptr, DWORD(buffer.size()), data);
    ASSERT_NE(built, nullptr);
    EXPECT_TRUE(PtInRegion(built, 7, 1));
    EXPECT_FALSE(PtInRegion(built, 0, 0));
    // With no buffer, GetRegionData returns the bytes it needs. The second call fills a buffer of
    // that size, and building a region from it must give one equal to the first.
    DWORD needed = GetRegionData(built, 0, nullptr);
    std::vector<uint8_t> copy(needed);
    ASSERT_EQ(GetRegionData(built, needed, reinterpret_cast<RGNDATA*>(copy.data())), needed);
    HRGN again = ExtCreateRegion(nullptr, needed, reinterpret_cast<RGNDATA*>(copy.data()));
    EXPECT_TRUE(EqualRgn(again, built));
    DeleteObject(again);
    data->rdh.nCount = 1000; // more rectangles than the buffer holds
    EXPECT_EQ(ExtCreateRegion(nullptr, DWORD(buffer.size()), data), nullptr);

    Dib d(16, 10, 3, true, kRed565, kGreen565, kBlue565);
    d.Fill(RGB(0, 0, 0));
    ASSERT_TRUE(FillRgn(d.dc, built, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH))));
    int lit = 0;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 10; ++x)
            lit += GetPixel(d.dc, x, y) == RGB(255, 255, 255);
    // Row 0 has x = 1 to 3, which is 3 pixels. On row 1 the runs 2 to 5 and 3 to 7 merge into 2 to
    // 7, which is 6, so the shared pixels count once.
    EXPECT_EQ(lit, 3 + 6);
    for (HRGN r : {a, b, out, built})
        EXPECT_TRUE(DeleteObject(r));
}

// A header whose byte count lies past the buffer is refused before any rectangle is read,
// however large the count.
TEST(Regions, RegionDataHeaderSizePastTheBuffer) {
    std::vector<uint8_t> buffer(sizeof(RGNDATAHEADER) + sizeof(RECT));
    auto* data = reinterpret_cast<RGNDATA*>(buffer.data());
    const RECT one{0, 0, 4, 4};
    std::memcpy(data->Buffer, &one, sizeof one);
    // The header takes 32 bytes and the one rectangle 16, so size is 48. The limits in the cases
    // are built from it.
    const DWORD size = DWORD(buffer.size());
    const struct {
        DWORD headerSize;
        DWORD count;
        bool accepted;
    } cases[] = {
        {sizeof(RGNDATAHEADER), 1, true},
        {size, 0, true},              // a header that fills the buffer, no rectangles
        {size + 1, 0, false},         // one byte past the buffer
        {0xFFFFFFF0u, 1, false},      // size - 0xFFFFFFF0 wraps to 64, room for 4 rectangles
        {0xFFFFFFFFu, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.headerSize);
        data->rdh = RGNDATAHEADER{c.headerSize, RDH_RECTANGLES, c.count, 0, {0, 0, 0, 0}};
        // Clearing the last error first makes sure that the code checked below was set by this
        // call and not left over from an earlier case.
        SetLastError(0);
        HRGN region = ExtCreateRegion(nullptr, size, data);
        EXPECT_EQ(region != nullptr, c.accepted);
        if (region)
            DeleteObject(region);
        else
            EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    }
}

TEST(Clipping, ClipRegionsCutEveryDrawingCall) {
    Dib d(16, 20, 10, true, kRed565, kGreen565, kBlue565);
    d.Fill(RGB(0, 0, 0));
    HRGN clip = CreateRectRgn(2, 2, 8, 8);
    EXPECT_EQ(SelectClipRgn(d.dc, clip), SIMPLEREGION);
    DeleteObject(clip); // the DC keeps its own copy
    // The clip region (2, 2)-(8, 8) cut by (4, 0)-(20, 20) leaves (4, 2)-(8, 8). IntersectClipRect
    // narrows the clip already there and does not replace it.
    EXPECT_EQ(IntersectClipRect(d.dc, 4, 0, 20, 20), SIMPLEREGION);
    RECT box;
    EXPECT_EQ(GetClipBox(d.dc, &box), SIMPLEREGION);
    EXPECT_EQ(box.left, 4);
    EXPECT_EQ(box.right, 8);
    RECT all{0, 0, 20, 10};
    FillRect(d.dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    EXPECT_EQ(GetPixel(d.dc, 3, 3), CLR_INVALID); // outside the clip
    // GetPixel honours the clip too, so it has to be removed before the pixels around the filled
    // area can be read.
    SelectClipRgn(d.dc, nullptr);
    EXPECT_EQ(GetPixel(d.dc, 3, 3), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(d.dc, 4, 2), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(d.dc, 7, 7), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(d.dc, 8, 7), RGB(0, 0, 0));
    // Drawing past the surface's edges is cut too.
    FillRect(d.dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    // Cut to the 20 x 10 surface this covers rows 0 to 4 at full width, hence white at (19, 4) and
    // black at (19, 5).
    RECT huge{-1000000, -5, 1000000, 5};
    EXPECT_EQ(FillRect(d.dc, &huge, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH))), 1);
    EXPECT_EQ(GetPixel(d.dc, 19, 4), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(d.dc, 19, 5), RGB(0, 0, 0));
    MoveToEx(d.dc, -50, -50, nullptr);
    EXPECT_TRUE(LineTo(d.dc, 100, 100));
    // The viewport origin moves logical coordinates.
    SetViewportOrgEx(d.dc, 10, 0, nullptr);
    SetPixel(d.dc, 0, 9, RGB(255, 0, 0));
    // The origin is put back before reading, so that (10, 9) names the device pixel that logical
    // (0, 9) was mapped to.
    SetViewportOrgEx(d.dc, 0, 0, nullptr);
    EXPECT_EQ(GetPixel(d.dc, 10, 9), RGB(255, 0, 0));
}

namespace {

// A stand-in for the windowing family: window 1 has its client area at (50, 60), 100 x 40,
// with a topmost window covering (120, 50)-(200, 80); window 2 does not exist.
RECT fakeCover{120, 50, 200, 80};
// Not const, because the test moves the window by changing it. The DC learns of the change through
// InvalidateWindowSurfaces.
POINT fakeOrigin{50, 60};

// Answers for a window's surface in screen coordinates: the origin to which the DC's (0, 0) maps,
// and the rectangles where drawing may land. False means that there is no such window. For the
// whole window the origin lies one pixel up and to the left of the client's.
bool FakeQuery(HWND window, bool wholeWindow, wce::gdi::WindowSurface* out) {
    if (window != reinterpret_cast<HWND>(1)) return false;
    POINT o = wholeWindow ? POINT{fakeOrigin.x - 1, fakeOrigin.y - 1} : fakeOrigin;
    RECT client{o.x, o.y, o.x + 100, o.y + 40};
    out->origin = o;
    out->visible.clear();
    // The client minus the cover, as bands.
    out->visible.push_back(RECT{client.left, client.top, client.right, fakeCover.bottom});
    // The band beside the cover ends at the cover's left edge. At the usual origin the two bands
    // are (50, 60)-(120, 80) and (50, 80)-(150, 100).
    out->visible.back().right = fakeCover.left;
    out->visible.push_back(RECT{client.left, fakeCover.bottom, client.right, client.bottom});
    return true;
}

} // namespace

TEST(WindowDc, DrawsOnlyWhereTheWindowIsVisible) {
    // The query has to be in place before GetDC, which asks it about the window. It stays set
    // beyond this scope, so the test takes it out again at the end.
    wce::gdi::SetWindowSurfaceQuery(FakeQuery);
    HWND window = reinterpret_cast<HWND>(1);
    WceClearScreen(RGB(0, 0, 0));
    HDC dc = GetDC(window);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(wce::gdi::WindowOfDc(dc), window);
    // Client coordinates: the fill reaches the screen shifted by (50, 60), so its last pixel is
    // (149, 99).
    RECT client{0, 0, 100, 40};
    FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    EXPECT_EQ(WceGetPrimaryPixel(50, 60), 0xFFFF);  // the client's corner
    EXPECT_EQ(WceGetPrimaryPixel(49, 60), 0x0000);  // left of the window
    EXPECT_EQ(WceGetPrimaryPixel(130, 70), 0x0000); // under the topmost window
    EXPECT_EQ(WceGetPrimaryPixel(130, 80), 0xFFFF); // below it
    EXPECT_EQ(WceGetPrimaryPixel(149, 99), 0xFFFF);
    EXPECT_EQ(WceGetPrimaryPixel(150, 99), 0x0000);
    RECT box;
    // The visible part is an L shape, so the clip is complex. Its box is given in the DC's own
    // coordinates, from 0 to 100, not in those of the screen.
    EXPECT_EQ(GetClipBox(dc, &box), COMPLEXREGION);
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.right, 100);

    // The window moves: the DC follows once told.
    fakeOrigin = POINT{0, 200};
    // The DC stays open through the move. After this call its (0, 0) must land at the new origin
    // (0, 200).
    wce::gdi::InvalidateWindowSurfaces();
    SetPixel(dc, 0, 0, RGB(255, 0, 0));
    EXPECT_EQ(WceGetPrimaryPixel(0, 200), 0xF800);
    ReleaseDC(window, dc);
    fakeOrigin = POINT{50, 60};

    HDC whole = GetWindowDC(window);
    SetPixel(whole, 0, 0, RGB(0, 0, 255));
    EXPECT_EQ(WceGetPrimaryPixel(49, 59), 0x001F); // the window's own corner, outside the client
    ReleaseDC(window, whole);

    SetLastError(0);
    EXPECT_EQ(GetDC(reinterpret_cast<HWND>(2)), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
    // Without a query no window can be resolved, so even window 1, which had a DC above, gets none
    // now.
    wce::gdi::SetWindowSurfaceQuery(nullptr);
    EXPECT_EQ(GetDC(window), nullptr);
}

TEST(Shapes, EllipsesRoundRectsPolygonsAndGradients) {
    Dib d(16, 40, 30, true, kRed565, kGreen565, kBlue565);
    d.Fill(RGB(0, 0, 0));
    HPEN pen = CreatePen(PS_SOLID, 2, RGB(255, 0, 0));
    HBRUSH brush = CreateSolidBrush(RGB(0, 0, 255));
    SelectObject(d.dc, pen);
    SelectObject(d.dc, brush);
    ASSERT_TRUE(Ellipse(d.dc, 0, 0, 20, 10));
    const COLORREF k = RGB(0, 0, 0), r = RGB(255, 0, 0), b = RGB(0, 0, 255);
    EXPECT_EQ(GetPixel(d.dc, 0, 0), k); // corners stay outside
    EXPECT_EQ(GetPixel(d.dc, 19, 9), k);
    EXPECT_EQ(GetPixel(d.dc, 10, 0), r); // top of the outline
    EXPECT_EQ(GetPixel(d.dc, 0, 5), r);  // its left end
    EXPECT_EQ(GetPixel(d.dc, 10, 5), b); // the middle
    // The ellipse spans columns 0 to 19, so column x mirrors column 19 - x, and checking the left
    // half against the right covers the full width.
    for (int y = 0; y < 10; ++y)         // left-right symmetric
        for (int x = 0; x < 10; ++x)
            EXPECT_EQ(GetPixel(d.dc, x, y), GetPixel(d.dc, 19 - x, y));
    ASSERT_TRUE(RoundRect(d.dc, 0, 12, 20, 28, 8, 8));
    EXPECT_EQ(GetPixel(d.dc, 0, 12), k);
    EXPECT_EQ(GetPixel(d.dc, 10, 12), r);
    EXPECT_EQ(GetPixel(d.dc, 0, 20), r);
    EXPECT_EQ(GetPixel(d.dc, 10, 20), b);
    // Outline and inside never overlap: XOR twice restores.
    std::vector<uint8_t> before = Bytes(d);
    SetROP2(d.dc, R2_XORPEN);
    Ellipse(d.dc, 21, 1, 39, 29);
    RoundRect(d.dc, 22, 3, 37, 26, 10, 6);
    POINT star[] = {{30, 0}, {38, 28}, {22, 10}, {38, 10}, {22, 28}};
    Polygon(d.dc, star, 5);
    EXPECT_NE(Bytes(d), before);
    // The second round goes in reverse order, though XOR with fixed colours gives the same result
    // in any order. Each shape just has to touch the same pixels both times.
    Polygon(d.dc, star, 5);
    RoundRect(d.dc, 22, 3, 37, 26, 10, 6);
    Ellipse(d.dc, 21, 1, 39, 29);
    EXPECT_EQ(Bytes(d), before);
    SetROP2(d.dc, R2_COPYPEN);
    // A polygon's inside follows the alternate rule: the star's centre stays empty.
    d.Fill(RGB(0, 0, 0));
    // Without a pen the outline can't colour the probed pixels. On row 15 two edges lie left of x
    // = 30, near 25.7 and 26.4, and an even count means outside. On row 3 there is one, near 29.1,
    // so the tip is filled.
    SelectObject(d.dc, GetStockObject(NULL_PEN));
    Polygon(d.dc, star, 5);
    EXPECT_EQ(GetPixel(d.dc, 30, 15), k);
    EXPECT_EQ(GetPixel(d.dc, 30, 3), b);
    SelectObject(d.dc, GetStockObject(BLACK_PEN));
    SelectObject(d.dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(pen);
    DeleteObject(brush);

    // Channels are 16 bits wide, with 0xFF00 standing for 255. The first vertex is the right one,
    // so the rectangle's corners come in reversed order and each colour must stay with its own x.
    TRIVERTEX v[2] = {{10, 0, 0xFF00, 0, 0, 0}, {0, 1, 0, 0, 0xFF00, 0}}; // red on the right
    GRADIENT_RECT g{0, 1};
    ASSERT_TRUE(GradientFill(d.dc, v, 2, &g, 1, GRADIENT_FILL_RECT_H));
    EXPECT_EQ(GetPixel(d.dc, 0, 0), b);
    // At x = 9 red is about 229 and blue 25. In 565 they keep 5 bits, 28 and 3, which read back as
    // 231 and 24.
    EXPECT_EQ(GetPixel(d.dc, 9, 0), RGB(231, 0, 24)); // 9/10 of the way to red
    EXPECT_EQ(GetPixel(d.dc, 10, 0), k);
}

TEST(Brushes, PatternBrushTilesFromTheSurfaceOrigin) {
    const WORD tile[2][2] = {{0xF800, 0x001F}, {0x07E0, 0xFFFF}}; // red blue / green white
    HBITMAP bitmap = CreateBitmap(2, 2, 1, 16, tile);
    HBRUSH brush = CreatePatternBrush(bitmap);
    ASSERT_NE(brush, nullptr);
    EXPECT_TRUE(DeleteObject(bitmap)); // the brush keeps its own copy
    Dib d(16, 5, 4, true, kRed565, kGreen565, kBlue565);
    // The fill starts at (1, 1), but pixel (x, y) takes tile[y % 2][x % 2] counted from the
    // surface's corner. So the first pixel is white, tile[1][1], and not the red of tile[0][0].
    RECT r{1, 1, 5, 4};
    ASSERT_EQ(FillRect(d.dc, &r, brush), 1);
    EXPECT_EQ(d.Pixel16(0, 0), 0);
    EXPECT_EQ(d.Pixel16(1, 1), 0xFFFF);
    EXPECT_EQ(d.Pixel16(2, 1), 0x07E0);
    EXPECT_EQ(d.Pixel16(2, 2), 0xF800);
    EXPECT_EQ(d.Pixel16(4, 3), 0x07E0);
    DeleteObject(brush);

    // System colour brushes, as window classes name them (index + 1) or through the API.
    EXPECT_EQ(FillRect(d.dc, &r, reinterpret_cast<HBRUSH>(COLOR_WINDOWTEXT + 1)), 1);
    EXPECT_EQ(GetPixel(d.dc, 1, 1), GetSysColor(COLOR_WINDOWTEXT));
    EXPECT_EQ(FillRect(d.dc, &r, GetSysColorBrush(COLOR_WINDOW)), 1);
    EXPECT_EQ(GetPixel(d.dc, 1, 1), GetSysColor(COLOR_WINDOW));
    EXPECT_TRUE(DeleteObject(GetSysColorBrush(COLOR_WINDOW))); // harmless
    EXPECT_EQ(GetSysColor(COLOR_WINDOW | SYS_COLOR_INDEX_FLAG), GetSysColor(COLOR_WINDOW));
    PALETTEENTRY entries[256];
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(GetSystemPaletteEntries(screen, 0, 256, entries), 256u);
    EXPECT_EQ(entries[255].peRed, 255);
    EXPECT_EQ(entries[0].peRed, 0);
    // The table has 256 entries, so from 250 there are 6 left, and the count returned is what was
    // available, not the 10 asked for.
    EXPECT_EQ(GetSystemPaletteEntries(screen, 250, 10, entries), 6u);
    ReleaseDC(nullptr, screen);
}

TEST(Clipping, ExtremeCoordinatesNeitherWrapNorHang) {
    Dib d(16, 8, 8, true, kRed565, kGreen565, kBlue565);
    d.Fill(RGB(0, 0, 0));
    const int lo = INT32_MIN, hi = INT32_MAX;
    // The width, hi - lo, is 4294967295 and does not fit in an int, so any sum or difference of
    // these edges taken in 32 bits would wrap.
    RECT everything{lo, lo, hi, hi};
    EXPECT_EQ(FillRect(d.dc, &everything, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH))), 1);
    EXPECT_EQ(GetPixel(d.dc, 7, 7), RGB(255, 255, 255));
    // A pen far wider than the 8 x 8 surface, on a line across the whole coordinate range: the
    // cost has to depend on the visible part, not on the length or width.
    HPEN wide = CreatePen(PS_SOLID, 5000, RGB(255, 0, 0));
    SelectObject(d.dc, wide);
    MoveToEx(d.dc, lo, lo, nullptr);
    EXPECT_TRUE(LineTo(d.dc, hi, hi));
    EXPECT_EQ(GetPixel(d.dc, 3, 3), RGB(255, 0, 0));
    SelectObject(d.dc, GetStockObject(BLACK_PEN));
    DeleteObject(wide);
    EXPECT_TRUE(Ellipse(d.dc, lo, lo, hi, hi));
    EXPECT_TRUE(Rectangle(d.dc, lo, 0, hi, 4));
    POINT far[] = {{lo, lo}, {hi, 0}, {0, hi}};
    EXPECT_TRUE(Polygon(d.dc, far, 3));
    // Unlike the shapes above, these copies must report failure, and must do so without walking
    // the huge extents.
    EXPECT_FALSE(BitBlt(d.dc, lo, lo, hi, hi, d.dc, 0, 0, SRCCOPY));
    EXPECT_FALSE(StretchBlt(d.dc, 0, 0, 8, 8, d.dc, 0, 0, hi, lo, SRCCOPY));
    EXPECT_GT(DrawTextW(d.dc, u"far away", -1, &everything, DT_CENTER | DT_VCENTER | DT_WORDBREAK),
              0);
    // Origin plus coordinate comes to 4294967294, beyond the int range. SetPixel must answer that
    // there is no such pixel.
    SetViewportOrgEx(d.dc, hi, hi, nullptr);
    EXPECT_EQ(SetPixel(d.dc, hi, hi, RGB(1, 2, 3)), CLR_INVALID);
}
