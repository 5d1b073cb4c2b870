// Drawing helpers: colour interpolation, outlined text and its key colour, XOR outlines,
// frames, bitmaps drawn centred, cut and stretched, shapes and regions, lines into raw
// buffers, and rectangles moved between windows and the screen.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "drawing_canvas.h"
#include "mivora/graphics/drawing_internal.h"
#include "mivora/mivora.h"

using graphics_test::Canvas;

namespace {

struct GradientCase {
    COLORREF a, b;
    double t;
    COLORREF expected;
};

TEST(GradientColor, RoundsTowardTheFirstColourAndClampsT) {
    const GradientCase cases[] = {
        {RGB(0, 0, 0), RGB(255, 255, 255), 0.5, RGB(127, 127, 127)},
        {RGB(0, 0, 0), RGB(255, 255, 255), 2.0, RGB(255, 255, 255)},
        {RGB(0, 0, 0), RGB(255, 255, 255), -1.0, RGB(0, 0, 0)},
        {RGB(200, 0, 0), RGB(100, 0, 0), 0.5, RGB(150, 0, 0)},
        {RGB(255, 0, 0), RGB(0, 0, 0), 0.999, RGB(1, 0, 0)}, // truncation toward zero
        {RGB(0, 0, 0), RGB(0, 0, 255), 0.999, RGB(0, 0, 254)},
        {RGB(10, 20, 30), RGB(40, 80, 120), 1.0, RGB(40, 80, 120)},
        {RGB(10, 20, 30), RGB(40, 80, 120), 0.0, RGB(10, 20, 30)},
        {0xFF000000 | RGB(1, 2, 3), 0xFF000000 | RGB(1, 2, 3), 0.5, RGB(1, 2, 3)}, // top byte 0
        {RGB(9, 9, 9), RGB(99, 99, 99), std::numeric_limits<double>::quiet_NaN(), RGB(9, 9, 9)},
    };
    for (const GradientCase& c : cases)
        EXPECT_EQ(GradientColor(c.a, c.b, c.t), c.expected) << c.a << " " << c.b << " " << c.t;
}

// The expected keys fit one rule per channel: edge + 10, or edge - 10 if that meets the face or
// passes 255, or edge + 20 if edge - 10 falls below 0. In the mixed case red 5 meets the face at
// 15 and cannot go down, so it becomes 25, while green 100 meets 110 and becomes 90.
TEST(DrawHollowText, KeyColourStaysAwayFromEdgeAndFace) {
    struct {
        COLORREF edge, face, key;
    } const cases[] = {
        {RGB(0, 0, 0), RGB(10, 10, 10), RGB(20, 20, 20)}, // edge + 10 meets the face
        {RGB(0, 0, 0), RGB(255, 255, 255), RGB(10, 10, 10)},
        {RGB(255, 250, 246), RGB(0, 0, 0), RGB(245, 240, 236)}, // edge + 10 above 255
        {RGB(5, 100, 20), RGB(15, 110, 30), RGB(25, 90, 10)},   // mixed per channel
    };
    for (const auto& c : cases)
        EXPECT_EQ(mivora::HollowTextKey(c.edge, c.face), c.key);
}

TEST(DrawHollowText, FaceLiesWholeInsideAnEdgeOutlineAndTheKeyNeverShows) {
    const COLORREF background = RGB(0, 0, 255), edge = RGB(0, 0, 0), face = RGB(255, 255, 255);
    Canvas canvas(64, 24, background);
    DrawHollowText(canvas.dc, 4, 2, 60, 22, u"Ab", edge, face, nullptr, DT_LEFT, 1);

    // The face is the text drawn in the face rectangle (1, 0, w, h - 1) of the area.
    Canvas reference(64, 24, background);
    // The outlined area is 56 x 20 at (4, 2), so the face rectangle (1, 0, 56, 19) within it
    // becomes (5, 2) to (60, 21) on the canvas.
    DrawParentText(reference.dc, 5, 2, 60, 21, u"Ab", nullptr, face, DT_LEFT);

    int edgePixels = 0;
    for (int y = 0; y < canvas.height; ++y)
        for (int x = 0; x < canvas.width; ++x) {
            const COLORREF got = canvas.At(x, y);
            // The comparison runs both ways: a face pixel missing from the outlined text fails,
            // and so does an extra one.
            ASSERT_EQ(got == face, reference.At(x, y) == face) << x << "," << y;
            // A key pixel left behind would be a fourth colour and fail here, as would a blended
            // shade from smoothed glyphs.
            ASSERT_TRUE(got == face || got == edge || got == background) << x << "," << y;
            if (got != edge) continue;
            ++edgePixels;
            bool besideFace = false;
            // Looks for a face pixel in the 3 x 3 block around the edge pixel, diagonals included,
            // which matches an outline one pixel thick. At has no bounds check; the text area
            // stays at least two pixels from the canvas border, so the neighbours of a pixel
            // inside it can be read.
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    besideFace |= reference.At(x + dx, y + dy) == face;
            EXPECT_TRUE(besideFace) << x << "," << y;
        }
    // Without these two counts a canvas with no text at all would pass the loop above.
    EXPECT_GT(edgePixels, 0);
    EXPECT_GT(reference.Count(face), 0);
}

TEST(DrawHollowText, NothingForMissingDcTextOrArea) {
    Canvas canvas(16, 16, RGB(1, 2, 3));
    const auto before = canvas.Snapshot();
    DrawHollowText(nullptr, 0, 0, 16, 16, u"A", 0, RGB(255, 255, 255), nullptr, 0, 1);
    DrawHollowText(canvas.dc, 0, 0, 16, 16, nullptr, 0, RGB(255, 255, 255), nullptr, 0, 1);
    DrawHollowText(canvas.dc, 0, 0, 16, 16, u"", 0, RGB(255, 255, 255), nullptr, 0, 1);
    DrawHollowText(canvas.dc, 10, 10, 0, 0, u"A", 0, RGB(255, 255, 255), nullptr, 0, 1);
    EXPECT_EQ(canvas.Snapshot(), before);
}

// Gives neighbouring pixels different values, so a misplaced or half-restored pixel shows in a
// snapshot. Red is x * 7 and green y * 11 only up to x = 36 and y = 23; beyond that the product
// exceeds 255 and spills into the next byte, so exact colour checks must stay below those limits.
void Pattern(Canvas& canvas) {
    for (int y = 0; y < canvas.height; ++y)
        for (int x = 0; x < canvas.width; ++x)
            canvas.pixels[y * canvas.width + x] = DWORD(x * 7) << 16 | DWORD(y * 11) << 8 | 0x55;
}

TEST(DrawXORRect, DrawingTwiceRestoresAndTheDcIsLeftAsItWas) {
    for (int width : {1, 3}) {
        Canvas canvas(40, 30);
        Pattern(canvas);
        const auto before = canvas.Snapshot();
        HGDIOBJ pen = GetCurrentObject(canvas.dc, OBJ_PEN);
        // The second call must repeat the same rectangle, colour and width, because the outline is
        // removed only by combining the same pixels with the same value again.
        DrawXORRect(canvas.dc, 5, 5, 30, 20, 0x808080, width);
        EXPECT_NE(canvas.Snapshot(), before);
        EXPECT_NE(canvas.At(5, 5), RGB(35, 55, 0x55));
        // This point is far enough from the frame that even the pen three pixels wide cannot reach
        // it.
        EXPECT_EQ(canvas.At(15, 12), RGB(15 * 7, 12 * 11, 0x55)); // white brush: inside kept
        DrawXORRect(canvas.dc, 5, 5, 30, 20, 0x808080, width);
        EXPECT_EQ(canvas.Snapshot(), before) << width;
        // A raster mode or pen left behind would silently change whatever is drawn next through
        // this DC.
        EXPECT_EQ(GetROP2(canvas.dc), R2_COPYPEN);
        EXPECT_EQ(GetCurrentObject(canvas.dc, OBJ_PEN), pen);
    }
}

TEST(DrawXORRect, TwiceOnTheScreenRestoresIt) {
    HDC screen = GetDC(nullptr);
    // Gives the screen known content first, since whatever it showed before the test is arbitrary.
    FillRectBackGround(screen, 0, 0, 240, 320, RGB(0, 128, 255));
    // Puts an odd pixel under the top left corner of the outline, so restoring has to bring back
    // two different colours and not just a uniform background.
    SetPixel(screen, 20, 10, RGB(255, 0, 0));
    std::vector<COLORREF> before;
    // The 60 x 40 block read here encloses the whole outline, (20, 10) to (50, 30), with a margin
    // that would reveal stray pixels outside it.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x)
            before.push_back(GetPixel(screen, x, y));
    DrawXORRect(screen, 20, 10, 50, 30, 0x808080, 1);
    EXPECT_NE(GetPixel(screen, 20, 10), RGB(255, 0, 0));
    DrawXORRect(screen, 20, 10, 50, 30, 0x808080, 1);
    std::vector<COLORREF> after;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x)
            after.push_back(GetPixel(screen, x, y));
    EXPECT_EQ(after, before);
    ReleaseDC(nullptr, screen);
}

TEST(FillAndText, FillRectBackGroundAndDrawParentTextKeepTheDcState) {
    Canvas canvas(48, 20, RGB(0, 0, 0));
    FillRectBackGround(canvas.dc, 2, 3, 6, 5, RGB(9, 8, 7));
    // The area is 4 wide and 2 high, hence 8 pixels.
    EXPECT_EQ(canvas.Count(RGB(9, 8, 7)), 8); // right and bottom exclusive
    EXPECT_EQ(canvas.At(2, 3), RGB(9, 8, 7));
    EXPECT_EQ(canvas.At(6, 3), RGB(0, 0, 0));

    // Sets a text colour and background mode that differ from what the drawing needs, so the
    // checks at the end can tell a restored DC from an untouched default.
    SetTextColor(canvas.dc, RGB(1, 1, 1));
    SetBkMode(canvas.dc, OPAQUE);
    HGDIOBJ font = GetCurrentObject(canvas.dc, OBJ_FONT);
    DrawParentText(canvas.dc, 10, 0, 48, 20, u"Hi", nullptr, RGB(0, 255, 0), DT_LEFT);
    EXPECT_GT(canvas.Count(RGB(0, 255, 0)), 0);
    // Black, green and the 8 filled pixels must add up to all 960. An opaque text background would
    // paint a further colour and make the sum fall short; the text starts at x = 10, clear of the
    // filled block.
    EXPECT_EQ(canvas.Count(RGB(0, 0, 0)) + canvas.Count(RGB(0, 255, 0)) + 8, 48 * 20)
        << "transparent background: only glyph pixels change";
    EXPECT_EQ(GetTextColor(canvas.dc), RGB(1, 1, 1));
    EXPECT_EQ(GetBkMode(canvas.dc), OPAQUE);
    EXPECT_EQ(GetCurrentObject(canvas.dc, OBJ_FONT), font);
}

TEST(Frames, Draw3DRectPaintsEachSideOnceAndHalvesEachChannel) {
    const COLORREF light = RGB(200, 200, 200), dark = RGB(0, 129, 65);
    for (BOOL sunken : {FALSE, TRUE}) {
        Canvas canvas(10, 8);
        // Moves the current position away from its default, so that line drawing which fails to
        // put it back is noticed.
        MoveToEx(canvas.dc, 7, 6, nullptr);
        const RECT r = {1, 1, 6, 5};
        Draw3DRect(canvas.dc, &r, sunken, light, dark);
        // Sunken swaps the sides and halves the dark colour with integer division: 129 becomes 64
        // and 65 becomes 32. Raised uses both colours unchanged.
        const COLORREF topLeft = sunken ? RGB(0, 64, 32) : light;
        const COLORREF bottomRight = sunken ? light : dark;
        // The loops also fix who owns the shared corners: (1, 4) belongs to the left side and (5,
        // 1) to the right side. Right and bottom of the rectangle are exclusive, so the frame ends
        // at x = 5 and y = 4.
        for (int y = 1; y <= 4; ++y)
            EXPECT_EQ(canvas.At(1, y), topLeft) << y;
        for (int x = 1; x <= 4; ++x)
            EXPECT_EQ(canvas.At(x, 1), topLeft) << x;
        for (int y = 1; y <= 3; ++y)
            EXPECT_EQ(canvas.At(5, y), bottomRight) << y;
        for (int x = 2; x <= 5; ++x)
            EXPECT_EQ(canvas.At(x, 4), bottomRight) << x;
        // The frame has 2 * 5 + 2 * 4 - 4 = 14 pixels, as each corner lies on two sides.
        EXPECT_EQ(canvas.Count(RGB(255, 255, 255)), 80 - 14); // a 5 x 4 frame
        POINT position;
        GetCurrentPositionEx(canvas.dc, &position);
        EXPECT_EQ(position.x, 7);
        EXPECT_EQ(position.y, 6);
    }
}

TEST(Frames, DrawPaneOutlinesAndDrawShadowInvertsTwiceBack) {
    Canvas canvas(12, 10, RGB(255, 255, 255));
    DrawPane(canvas.dc, 1, 1, 9, 7, TRUE, 1, RGB(255, 0, 0));
    // The rectangle covers 8 x 6 pixels: two rows of 8, plus two columns of the 4 rows between
    // them.
    EXPECT_EQ(canvas.Count(RGB(255, 0, 0)), 2 * 8 + 2 * 4);
    EXPECT_EQ(canvas.At(4, 4), RGB(255, 255, 255));
    // With FALSE the width 5 and the green are ignored. The outline of a 3 x 3 square is 8 pixels,
    // all but its centre.
    DrawPane(canvas.dc, 3, 3, 6, 6, FALSE, 5, RGB(0, 255, 0)); // the DC's black pen
    EXPECT_EQ(canvas.Count(RGB(0, 0, 0)), 8);

    const auto before = canvas.Snapshot();
    DrawShadow(canvas.dc, 0, 0, 12, 10, RGB(255, 255, 255));
    EXPECT_EQ(canvas.At(0, 0), RGB(0, 0, 0));
    // This pixel was red from the first pane, so its inverse is cyan.
    EXPECT_EQ(canvas.At(1, 1), RGB(0, 255, 255));
    DrawShadow(canvas.dc, 0, 0, 12, 10, RGB(255, 255, 255));
    EXPECT_EQ(canvas.Snapshot(), before);
}

// A 4 x 2 bitmap with a distinct colour per pixel.
HBITMAP SmallBitmap() {
    // Static storage keeps the pixel data alive after the function returns.
    static DWORD pixels[8];
    // Pixels run row by row with red in bits 16 to 23, from 0x10 for the first to 0x80 for the
    // last.
    for (int i = 0; i < 8; ++i)
        pixels[i] = DWORD(0x10 * (i + 1)) << 16;
    void* bits = pixels;
    return CreateHBitmap(&bits, 4, 2, 32, nullptr, 0);
}
// Gives the colour SmallBitmap stored at (x, y), as a COLORREF with red in the low byte. For (3,
// 1) the index is 7, so red is 0x80. Both functions must use the same numbering.
COLORREF SmallPixel(int x, int y) {
    return RGB(0x10 * (y * 4 + x + 1), 0, 0);
}

TEST(DrawBitmap, CentredCutStretchedAndKeyed) {
    HBITMAP bitmap = SmallBitmap();
    {
        Canvas canvas(10, 6);
        // The margins are (10 - 4) / 2 = 3 across and (6 - 2) / 2 = 2 down, which gives the
        // offsets below.
        DrawBitmap(canvas.dc, 0, 0, 10, 6, bitmap, FALSE, CLR_INVALID);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(canvas.At(3 + x, 2 + y), SmallPixel(x, y));
        EXPECT_EQ(canvas.Count(RGB(255, 255, 255)), 60 - 8);
    }
    {
        Canvas canvas(10, 6);
        // The 8 x 4 area doubles the bitmap in both directions, so each source pixel fills a 2 x 2
        // block and x / 2, y / 2 finds it.
        DrawBitmap(canvas.dc, 1, 1, 9, 5, bitmap, TRUE, CLR_INVALID);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x)
                EXPECT_EQ(canvas.At(1 + x, 1 + y), SmallPixel(x / 2, y / 2));
    }
    {
        Canvas canvas(10, 6);
        // An area smaller than the bitmap keeps the bitmap's top left part; centring would have
        // started at source column 1.
        DrawBitmap(canvas.dc, 2, 2, 4, 3, bitmap, FALSE, CLR_INVALID); // 2 x 1: cut
        EXPECT_EQ(canvas.At(2, 2), SmallPixel(0, 0));
        EXPECT_EQ(canvas.At(3, 2), SmallPixel(1, 0));
        EXPECT_EQ(canvas.Count(RGB(255, 255, 255)), 58);
    }
    {
        Canvas canvas(10, 6, RGB(0, 0, 9));
        // The key is the colour of pixel (1, 0), so just that pixel leaves the background visible.
        DrawBitmap(canvas.dc, 0, 0, 4, 2, bitmap, FALSE, SmallPixel(1, 0));
        EXPECT_EQ(canvas.At(0, 0), SmallPixel(0, 0));
        EXPECT_EQ(canvas.At(1, 0), RGB(0, 0, 9));
        EXPECT_EQ(canvas.At(3, 1), SmallPixel(3, 1));
    }
    {
        Canvas canvas(10, 6);
        DrawPartBitmap(canvas.dc, 0, 0, 2, 2, 1, 0, 3, 9, bitmap, FALSE, CLR_INVALID);
        EXPECT_EQ(canvas.At(0, 0), SmallPixel(1, 0));
        EXPECT_EQ(canvas.At(1, 1), SmallPixel(2, 1)); // source bottom cut at the edge
        const auto before = canvas.Snapshot();
        // The source starts at x = 4, just past the last column, so nothing remains after cutting;
        // the next call has its right side left of its left side.
        DrawPartBitmap(canvas.dc, 0, 0, 2, 2, 4, 0, 6, 2, bitmap, FALSE, CLR_INVALID);
        DrawPartBitmap(canvas.dc, 0, 0, 2, 2, 0, 0, -1, 2, bitmap, FALSE, CLR_INVALID);
        DrawBitmap(canvas.dc, 0, 0, 2, 2, nullptr, FALSE, CLR_INVALID);
        EXPECT_EQ(canvas.Snapshot(), before);
    }
    DeleteObject(bitmap);
}

TEST(Shapes, IsPtInTriangleCountsCornersAndEdges) {
    const POINT triangle[3] = {{0, 0}, {10, 0}, {0, 10}};
    const POINT reversed[3] = {{0, 10}, {10, 0}, {0, 0}};
    // Three points on one line have no area, so only the segment between the ends counts: (2, 2)
    // is inside, while (9, 9) is on the line but past the end.
    const POINT flat[3] = {{0, 0}, {4, 4}, {8, 8}};
    // The slanted side is x + y = 10, which puts (5, 5) on the edge and (6, 5) outside. The
    // reversed order of corners must give the same answers.
    struct {
        const POINT* points;
        int x, y, inside;
    } const cases[] = {
        {triangle, 0, 0, 1},  {triangle, 10, 0, 1}, {triangle, 0, 10, 1}, {triangle, 5, 0, 1},
        {triangle, 0, 5, 1},  {triangle, 5, 5, 1},  {triangle, 2, 3, 1},  {triangle, 6, 5, 0},
        {triangle, -1, 0, 0}, {triangle, 11, 0, 0}, {triangle, 3, -1, 0}, {reversed, 5, 5, 1},
        {reversed, 1, 1, 1},  {reversed, 6, 6, 0},  {flat, 2, 2, 1},      {flat, 8, 8, 1},
        {flat, 3, 2, 0},      {flat, 9, 9, 0},      {flat, -1, -1, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsPtInTriangle(c.points, 3, c.x, c.y), c.inside) << c.x << "," << c.y;
    EXPECT_EQ(IsPtInTriangle(nullptr, 3, 0, 0), 0);
}

// The rectangle starts as the point (0, 0) and grows, so a single point (5, 7) gives 0, 0, 5, 7.
// Right and bottom are the largest coordinates themselves, not one past them.
TEST(Shapes, GetPolygonRectIncludesTheOrigin) {
    RECT r;
    const POINT one[1] = {{5, 7}};
    EXPECT_EQ(GetPolygonRect(&r, one, 1), &r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 5);
    EXPECT_EQ(r.bottom, 7);
    const POINT two[2] = {{-3, 4}, {6, -2}};
    GetPolygonRect(&r, two, 2);
    EXPECT_EQ(r.left, -3);
    EXPECT_EQ(r.top, -2);
    EXPECT_EQ(r.right, 6);
    EXPECT_EQ(r.bottom, 4);
    EXPECT_EQ(GetPolygonRect(nullptr, two, 2), nullptr);
}

// Ignores the polygon, so the region's shape depends on the callback alone.
int Checkerboard(const POINT*, int, int x, int y) {
    return (x + y) % 2 == 0;
}

TEST(Regions, CreatePolygonRgnHoldsExactlyThePassingPixels) {
    const POINT triangle[3] = {{1, 1}, {12, 3}, {4, 11}};
    HRGN region = CreatePolygonRgn(triangle, 3, IsPtInTriangle);
    ASSERT_NE(region, nullptr);
    // Starts and ends outside the corners' range, so pixels wrongly added around the triangle are
    // caught too.
    for (int y = -1; y <= 13; ++y)
        for (int x = -1; x <= 13; ++x)
            EXPECT_EQ(PtInRegion(region, x, y) != 0, IsPtInTriangle(triangle, 3, x, y) == 1)
                << x << "," << y;
    DeleteObject(region);

    // 100 rows of 50 one-pixel runs: the rectangles are joined in several batches.
    const POINT corner[1] = {{99, 99}};
    // The single corner and the origin span 0 to 99 both ways, with the last row and column
    // included.
    region = CreatePolygonRgn(corner, 1, Checkerboard);
    ASSERT_NE(region, nullptr);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            ASSERT_EQ(PtInRegion(region, x, y) != 0, (x + y) % 2 == 0) << x << "," << y;
    DeleteObject(region);

    EXPECT_EQ(CreatePolygonRgn(nullptr, 3, IsPtInTriangle), nullptr);
    EXPECT_EQ(CreatePolygonRgn(triangle, 3, nullptr), nullptr);
}

TEST(Regions, DrawTriangleFillsTheTrianglePixels) {
    Canvas canvas(16, 16);
    const POINT triangle[3] = {{2, 2}, {13, 2}, {2, 13}};
    EXPECT_EQ(DrawTriangle(canvas.dc, triangle, RGB(0, 0, 255)), 1);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ(canvas.At(x, y) == RGB(0, 0, 255), IsPtInTriangle(triangle, 3, x, y) == 1);
    EXPECT_EQ(DrawTriangle(canvas.dc, nullptr, 0), 0);
}

TEST(Regions, CreateRgnFromBitmapTakesPixelsOutsideTheTolerance) {
    constexpr int w = 20, h = 10;
    // A DIB pixel holds red in the high colour byte and a COLORREF holds it in the low one, so the
    // same colour is written in opposite byte orders here and in the call below.
    std::vector<DWORD> pixels(w * h, 0xC86432); // RGB(200, 100, 50) as the DIB stores it
    for (int y = 2; y < 5; ++y)
        for (int x = 3; x < 7; ++x)
            pixels[y * w + x] = 0;
    pixels[8 * w + 15] = 0xCC6032; // RGB(204, 96, 50): within the tolerance
    pixels[9 * w + 19] = 0xCF6432; // RGB(207, 100, 50): red just outside
    void* bits = pixels.data();
    HBITMAP bitmap = CreateHBitmap(&bits, w, h, 32, nullptr, 0);
    ASSERT_NE(bitmap, nullptr);
    HRGN region = CreateRgnFromBitmap(bitmap, RGB(200, 100, 50), RGB(5, 5, 5));
    ASSERT_NE(region, nullptr);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The second pixel sits in the last column of the last row, where a run ends at the
            // bitmap border and not at a matching pixel.
            const bool expected = (y >= 2 && y < 5 && x >= 3 && x < 7) || (x == 19 && y == 9);
            EXPECT_EQ(PtInRegion(region, x, y) != 0, expected) << x << "," << y;
        }
    DeleteObject(region);
    DeleteObject(bitmap);
    EXPECT_EQ(CreateRgnFromBitmap(nullptr, 0, 0), nullptr);
}

// Turns cells into text, one '/' after each full row, so a failed comparison prints a readable
// picture.
std::string Art(const std::vector<int>& cells, int width) {
    std::string art;
    for (size_t i = 0; i < cells.size(); ++i) {
        art += cells[i] ? '#' : '.';
        if ((i + 1) % size_t(width) == 0) art += '/';
    }
    return art;
}

TEST(BufferLines, BresenhamWithBothEndsInRowsOfPixels) {
    // The slanted line appears in both directions with the same picture, so swapping the ends must
    // not shift its steps.
    struct {
        int x0, y0, x1, y1;
        const char* art;
    } const cases[] = {
        {1, 1, 6, 1, "......../.######./......../"}, {2, 0, 2, 2, "..#...../..#...../..#...../"},
        {0, 0, 2, 2, "#......./.#....../..#...../"}, {2, 0, 0, 2, "..#...../.#....../#......./"},
        {0, 0, 7, 2, "##....../..####../......##/"}, {7, 2, 0, 0, "##....../..####../......##/"},
        {3, 1, 3, 1, "......../...#..../......../"},
    };
    for (const auto& c : cases) {
        std::vector<BYTE> bytes(24, 0);
        EXPECT_EQ(BufferDrawLine_8(c.x0, c.y0, c.x1, c.y1, bytes.data(), 1, 8), 1);
        EXPECT_EQ(Art(std::vector<int>(bytes.begin(), bytes.end()), 8), c.art)
            << c.x0 << "," << c.y0 << " " << c.x1 << "," << c.y1;
        std::vector<WORD> words(24, 0);
        // The stride of 8 counts pixels and not bytes, as the same value serves for BYTE and WORD
        // buffers.
        EXPECT_EQ(BufferDrawLine_16(c.x0, c.y0, c.x1, c.y1, words.data(), 0xF800, 8), 1);
        std::vector<int> set;
        for (WORD w : words)
            set.push_back(w == 0xF800);
        EXPECT_EQ(Art(set, 8), c.art);
    }
    EXPECT_EQ(BufferDrawLine_8(0, 0, 1, 1, nullptr, 1, 8), 0);
    EXPECT_EQ(BufferDrawLine_16(0, 0, 1, 1, nullptr, 1, 8), 0);
}

TEST(WindowRects, MoveAndConvertBetweenClientAndScreen) {
    // A popup without a border has a client area as large as the window, which is why the
    // converted client rectangle must equal place.
    HWND window = CreateWindowExW(0, u"STATIC", u"", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr,
                                  nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    const RECT place = {29, 2, 211, 24};
    EXPECT_TRUE(WCEMoveWindow(window, &place, TRUE));
    RECT r;
    GetWindowRect(window, &r);
    EXPECT_EQ(r.left, 29);
    EXPECT_EQ(r.top, 2);
    EXPECT_EQ(r.right - r.left, 182);
    EXPECT_EQ(r.bottom - r.top, 22);

    GetClientRect(window, &r);
    EXPECT_TRUE(WCEClientToScreen(window, &r));
    EXPECT_EQ(r.left, 29);
    EXPECT_EQ(r.top, 2);
    EXPECT_EQ(r.right, 211);
    EXPECT_EQ(r.bottom, 24);
    // Converts back the rectangle converted above, so the bottom returns from 24 to 24 - 2 = 22.
    EXPECT_TRUE(WCEScreenToClient(window, &r));
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.bottom, 22);

    EXPECT_FALSE(WCEMoveWindow(nullptr, &place, TRUE));
    EXPECT_FALSE(WCEMoveWindow(window, nullptr, TRUE));
    EXPECT_FALSE(WCEClientToScreen(nullptr, &r));
    EXPECT_FALSE(WCEScreenToClient(window, nullptr));
    DestroyWindow(window);
}

} // namespace

namespace {

TEST(BadInput, NullDcsBitmapsAndEmptyAreasDrawNothing) {
    const POINT triangle[3] = {{0, 0}, {4, 0}, {0, 4}};
    const RECT rect = {0, 0, 4, 4};
    FillRectBackGround(nullptr, 0, 0, 4, 4, 0);
    DrawParentText(nullptr, 0, 0, 4, 4, u"x", nullptr, 0, 0);
    DrawXORRect(nullptr, 0, 0, 4, 4, 0, 1);
    FillRgnBackGround(nullptr, nullptr, 0);
    DrawShadow(nullptr, 0, 0, 4, 4, 0);
    DrawPane(nullptr, 0, 0, 4, 4, TRUE, 1, 0);
    Draw3DRect(nullptr, &rect, FALSE, 0, 0);
    DrawBitmap(nullptr, 0, 0, 4, 4, nullptr, TRUE, 0);
    EXPECT_EQ(DrawTriangle(nullptr, triangle, 0), 1) << "the region is made; the fill fails";

    Canvas canvas(8, 8, RGB(1, 2, 3));
    const auto before = canvas.Snapshot();
    DrawParentText(canvas.dc, 0, 0, 8, 8, nullptr, nullptr, 0, 0);
    Draw3DRect(canvas.dc, nullptr, TRUE, 0, 0);
    FillRgnBackGround(canvas.dc, nullptr, 0);
    FillRectBackGround(canvas.dc, 6, 6, 2, 2, 0); // inverted corners: empty
    // A valid bitmap makes the empty area, and not a missing bitmap, the reason nothing is drawn.
    HBITMAP bitmap = CreateColorBmp(2, 2, 0);
    DrawBitmap(canvas.dc, 4, 4, 4, 8, bitmap, TRUE, CLR_INVALID); // zero width
    DrawPartBitmap(canvas.dc, 0, 0, 8, 8, 0, 0, 0, 0, bitmap, TRUE, CLR_INVALID);
    DeleteObject(bitmap);
    EXPECT_EQ(canvas.Snapshot(), before);
}

} // namespace
