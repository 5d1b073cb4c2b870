// Bitmaps made over the GDI and the shell: filled, cut, stretched, fitted and recoloured
// copies, rows at a chosen depth, icon planes and icons, window and screen shots, image-list
// images.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "mivora/mivora.h"

namespace {

// Every channel here is 0 or 255, so the tests can compare the results of GetPixel exactly, with
// no allowance for rounding at lower colour depths.
const COLORREF kRed = RGB(255, 0, 0), kGreen = RGB(0, 255, 0), kBlue = RGB(0, 0, 255);
const COLORREF kBlack = RGB(0, 0, 0), kWhite = RGB(255, 255, 255);

// Reads a bitmap's pixels through a memory DC.
class Reader {
public:
    // Selects the bitmap into a DC of its own for as long as the Reader lives. GDI lets a bitmap
    // be selected into one DC at a time and will not delete it while it is selected, so the inner
    // braces in the tests end a Reader before DeleteObject is called.
    explicit Reader(HBITMAP bitmap) : dc_(CreateCompatibleDC(nullptr)) {
        old_ = SelectObject(dc_, bitmap);
        // Zeroed first, so a failing GetObjectW leaves width and height at 0.
        BITMAP size{};
        GetObjectW(bitmap, sizeof(size), &size);
        width = size.bmWidth;
        height = size.bmHeight;
    }
    // The old object goes back in before the DC is deleted, which frees the bitmap for other DCs.
    // The bitmap itself still belongs to the caller.
    ~Reader() {
        SelectObject(dc_, old_);
        DeleteDC(dc_);
    }
    // GetPixel gives CLR_INVALID outside the bitmap, which equals none of the test colours, so a
    // wrong size also fails the comparison.
    COLORREF At(int x, int y) const { return GetPixel(dc_, x, y); }
    // The right and bottom edges are excluded: All(kGreen, 0, 0, 2, 1) looks at (0, 0) and (1, 0).
    // An empty rectangle gives true.
    bool All(COLORREF color, int left, int top, int right, int bottom) const {
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                if (At(x, y) != color) return false;
        return true;
    }
    int width = 0, height = 0;

private:
    HDC dc_;
    HGDIOBJ old_;
};

// A screen-compatible bitmap of width x height painted by the given steps.
HBITMAP Painted(int width, int height, COLORREF background,
                const std::function<void(HDC)>& paint = {}) {
    HBITMAP bitmap = CreateColorBmp(width, height, background);
    // Calling an empty std::function throws, so a plain bitmap skips the DC altogether.
    if (paint) {
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, bitmap);
        paint(dc);
        // Deselected before it is returned, so that the caller can select it elsewhere. The caller
        // must delete it.
        SelectObject(dc, old);
        DeleteDC(dc);
    }
    return bitmap;
}

// 4 x 4 in quadrants: red, green / blue, white.
HBITMAP Quadrants() {
    // The bottom right quadrant is never painted; it is the white background showing.
    return Painted(4, 4, kWhite, [](HDC dc) {
        FillRectBackGround(dc, 0, 0, 2, 2, kRed);
        FillRectBackGround(dc, 2, 0, 4, 2, kGreen);
        FillRectBackGround(dc, 0, 2, 2, 4, kBlue);
    });
}

TEST(BitmapCopies, FilledCutAndStretched) {
    HBITMAP filled = CreateColorBmp(5, 3, kRed);
    ASSERT_NE(filled, nullptr);
    {
        Reader r(filled);
        EXPECT_EQ(r.width, 5);
        EXPECT_EQ(r.height, 3);
        EXPECT_TRUE(r.All(kRed, 0, 0, 5, 3));
    }
    DeleteObject(filled);
    // A zero or negative side gives a null handle, so there is nothing to delete.
    EXPECT_EQ(CreateColorBmp(0, 3, kRed), nullptr);
    EXPECT_EQ(CreateColorBmp(3, -1, kRed), nullptr);

    HBITMAP source = Quadrants();
    // Left 2, top 1, then width 4 and height 4. Only source columns 2 and 3 and rows 1 to 3 exist,
    // so the image fills 2 x 3 pixels of the part: one green row, then two white ones.
    HBITMAP part = GetBitmapFromBitmap(source, 2, 1, 4, 4);
    ASSERT_NE(part, nullptr);
    {
        Reader r(part);
        EXPECT_EQ(r.width, 4);
        EXPECT_TRUE(r.All(kGreen, 0, 0, 2, 1));
        EXPECT_TRUE(r.All(kWhite, 0, 1, 2, 3));
        EXPECT_TRUE(r.All(kBlack, 2, 0, 4, 4)) << "black beyond the image";
        EXPECT_TRUE(r.All(kBlack, 0, 3, 4, 4));
    }
    DeleteObject(part);
    // Running past the right or bottom edge is allowed, as above, but a negative origin, an empty
    // size or a null source gives null.
    EXPECT_EQ(GetBitmapFromBitmap(source, -1, 0, 2, 2), nullptr);
    EXPECT_EQ(GetBitmapFromBitmap(source, 0, 0, 0, 2), nullptr);
    EXPECT_EQ(GetBitmapFromBitmap(nullptr, 0, 0, 2, 2), nullptr);

    // Only the width doubles, so each 2 x 2 quadrant becomes 4 columns by 2 rows, with no mixed
    // colours at the borders.
    HBITMAP stretched = StretchBitmap(source, 8, 4);
    ASSERT_NE(stretched, nullptr);
    {
        Reader r(stretched);
        EXPECT_TRUE(r.All(kRed, 0, 0, 4, 2));
        EXPECT_TRUE(r.All(kGreen, 4, 0, 8, 2));
        EXPECT_TRUE(r.All(kBlue, 0, 2, 4, 4));
        EXPECT_TRUE(r.All(kWhite, 4, 2, 8, 4));
    }
    DeleteObject(stretched);
    // The result is deleted here while source is used again below, so the test relies on getting a
    // separate bitmap even when the size does not change.
    HBITMAP same = StretchBitmap(source, 4, 4);
    // The temporary Reader ends with this statement, so the bitmap is deselected before the
    // DeleteObject that follows.
    EXPECT_TRUE(Reader(same).All(kBlue, 0, 2, 2, 4));
    DeleteObject(same);
    EXPECT_EQ(StretchBitmap(source, 0, 4), nullptr);
    EXPECT_EQ(StretchBitmap(nullptr, 4, 4), nullptr);
    DeleteObject(source);
}

TEST(BitmapCopies, ResizeKeepsTheAspectRatioCentredOnTheBackground) {
    HBITMAP source =
        Painted(4, 2, kRed, [](HDC dc) { FillRectBackGround(dc, 2, 0, 4, 2, kGreen); });
    // The scale is the smaller of 8 / 4 and 8 / 2; the larger would make the picture 16 wide. The
    // 4 rows left over are shared equally above and below.
    HBITMAP fitted = ResizeBitmap(source, 8, 8, kBlue); // scaled by 2 to 8 x 4, 2 rows down
    ASSERT_NE(fitted, nullptr);
    {
        Reader r(fitted);
        EXPECT_TRUE(r.All(kBlue, 0, 0, 8, 2));
        EXPECT_TRUE(r.All(kRed, 0, 2, 4, 6));
        EXPECT_TRUE(r.All(kGreen, 4, 2, 8, 6));
        EXPECT_TRUE(r.All(kBlue, 0, 6, 8, 8));
    }
    DeleteObject(fitted);
    // The height ratio 2 / 2 = 1 limits the scale although the width has room, and (6 - 4) / 2 = 1
    // column remains on each side.
    HBITMAP unscaled = ResizeBitmap(source, 6, 2, kBlue); // same size: centred, 1 column in
    {
        Reader r(unscaled);
        EXPECT_TRUE(r.All(kBlue, 0, 0, 1, 2));
        EXPECT_TRUE(r.All(kRed, 1, 0, 3, 2));
        EXPECT_TRUE(r.All(kGreen, 3, 0, 5, 2));
        EXPECT_TRUE(r.All(kBlue, 5, 0, 6, 2));
    }
    DeleteObject(unscaled);
    EXPECT_EQ(ResizeBitmap(source, 0, 8, kBlue), nullptr);
    EXPECT_EQ(ResizeBitmap(nullptr, 8, 8, kBlue), nullptr);

    // Pixels of the first colour take the second one and the others stay as they are. The result
    // is a bitmap of its own, deleted apart from source.
    HBITMAP recoloured = ConvertBmpBkColor(source, kGreen, kBlue);
    {
        Reader r(recoloured);
        EXPECT_TRUE(r.All(kRed, 0, 0, 2, 2));
        EXPECT_TRUE(r.All(kBlue, 2, 0, 4, 2));
    }
    DeleteObject(recoloured);
    DeleteObject(source);
}

TEST(HBitmapDiBits, RowsBottomUpAtTheAskedDepthWithAnEvenWidth) {
    // DC rows count downwards, so (0, 1) is the left pixel of the bottom line.
    HBITMAP source = Painted(3, 2, kRed, [](HDC dc) { SetPixel(dc, 0, 1, kBlue); });
    BITMAPINFO* block = GetHBitmapDiBits(source, 24);
    ASSERT_NE(block, nullptr);
    const BITMAPINFOHEADER& h = block->bmiHeader;
    EXPECT_EQ(h.biSize, 40u);
    // The width of 3 is rounded up to 4. A row then takes 4 * 3 = 12 bytes, already a multiple of
    // four, which is why the second row is looked for at offset 12.
    EXPECT_EQ(h.biWidth, 4);
    EXPECT_EQ(h.biHeight, 2);
    EXPECT_EQ(h.biBitCount, 24);
    EXPECT_EQ(h.biCompression, DWORD(BI_RGB));
    // A 24-bit BI_RGB block has no colour table, so the pixels start right after the header.
    // sizeof(BITMAPINFO) would be too far, since it includes one colour entry.
    const BYTE* rows = reinterpret_cast<const BYTE*>(block) + sizeof(BITMAPINFOHEADER);
    const BYTE bottomLeft[3] = {255, 0, 0}, topLeft[3] = {0, 0, 255}; // blue, green, red
    EXPECT_EQ(std::memcmp(rows, bottomLeft, 3), 0) << "the first row is the bottom line";
    EXPECT_EQ(std::memcmp(rows + 12, topLeft, 3), 0);
    // The block is local memory owned by the caller. h and rows point into it and must not be used
    // after this.
    LocalFree(block);
    EXPECT_EQ(GetHBitmapDiBits(nullptr, 24), nullptr);
    DeleteObject(source);
}

TEST(Icons, PlanesIconsAndBackAtSixteenAndTwentyFourBits) {
    // A red 2 x 2 square in a green 4 x 4 picture, as a 16-bit bitmap and a 24-bit section.
    auto paint = [](HDC dc) { FillRectBackGround(dc, 1, 1, 3, 3, kRed); };
    // Without pixels to copy, the section is created first and painted through a DC, background
    // included.
    HBITMAP deep = CreateHBitmap(nullptr, 4, 4, 24, nullptr, 0);
    {
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, deep);
        FillRectBackGround(dc, 0, 0, 4, 4, kGreen);
        paint(dc);
        SelectObject(dc, old);
        DeleteDC(dc);
    }
    // Both pictures exist before the first pass, and each pass deletes its own at the end.
    for (HBITMAP picture : {Painted(4, 4, kGreen, paint), deep}) {
        // An icon is drawn by ANDing the mask with the target and then XORing the colour plane.
        // The transparent colour must therefore be white in the mask and black in the main bitmap,
        // which leaves the target as it was; the square is black in the mask and keeps its red.
        HBITMAP mask = CreateIconMaskBitmap(picture, kGreen);
        HBITMAP main = CreateIconMainBitmap(picture, kGreen);
        ASSERT_NE(mask, nullptr);
        ASSERT_NE(main, nullptr);
        {
            Reader m(mask), c(main);
            EXPECT_EQ(m.width, 4);
            EXPECT_EQ(m.height, 4);
            EXPECT_EQ(m.At(0, 0), kWhite);
            EXPECT_EQ(m.At(1, 1), kBlack);
            EXPECT_EQ(m.At(3, 2), kWhite);
            EXPECT_EQ(c.At(0, 0), kBlack);
            EXPECT_EQ(c.At(2, 2), kRed);
            EXPECT_EQ(c.At(3, 3), kBlack);
        }
        DeleteObject(mask);
        DeleteObject(main);

        HICON icon = ConvertBitmapToIcon(picture, kGreen);
        ASSERT_NE(icon, nullptr);
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(icon, &info));
        // For an icon the hot spot is its centre, 4 / 2 = 2.
        EXPECT_EQ(info.xHotspot, 2u);
        EXPECT_EQ(info.yHotspot, 2u);
        // GetIconInfo makes new copies of both bitmaps, which the caller must delete.
        DeleteObject(info.hbmMask);
        DeleteObject(info.hbmColor);

        // Yellow occurs nowhere in the picture, so finding it after drawing means that the pixel
        // was left alone.
        HBITMAP canvas = CreateColorBmp(4, 4, RGB(255, 255, 0));
        {
            HDC dc = CreateCompatibleDC(nullptr);
            HGDIOBJ old = SelectObject(dc, canvas);
            DrawIcon(dc, 0, 0, icon);
            EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 255, 0)) << "the colour is transparent";
            EXPECT_EQ(GetPixel(dc, 1, 2), kRed);
            SelectObject(dc, old);
            DeleteDC(dc);
        }
        DeleteObject(canvas);

        HBITMAP back = ConvertIconToBitmap(icon);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(Reader(back).At(2, 1), kRed);
        DeleteObject(back);
        DestroyIcon(icon);
        DeleteObject(picture);
    }
    // A narrow 24-bit picture: its padded rows (12 bytes for 3 pixels) do not tell the depth.
    BYTE narrowPixels[2][12] = {{0, 255, 0, 0, 0, 255, 0, 255, 0},
                                {0, 0, 255, 0, 255, 0, 0, 255, 0}};
    // CreateHBitmap takes the address of a pointer to the pixels, hence the extra variable.
    void* narrowBits = narrowPixels;
    // Dividing 12 bytes by 3 pixels would suggest 4 bytes each, a 32-bit picture, and that depth
    // is refused below.
    HBITMAP narrow = CreateHBitmap(&narrowBits, 3, 2, 24, nullptr, 0);
    HBITMAP narrowMask = CreateIconMaskBitmap(narrow, kGreen);
    ASSERT_NE(narrowMask, nullptr);
    {
        Reader m(narrowMask);
        EXPECT_EQ(m.width, 3);
        // The first array row is the top line: green, red, green in blue-green-red byte order. The
        // second is red, green, green, so a flipped or misread picture changes these four results.
        EXPECT_EQ(m.At(0, 0), kWhite);
        EXPECT_EQ(m.At(1, 0), kBlack);
        EXPECT_EQ(m.At(0, 1), kBlack);
        EXPECT_EQ(m.At(2, 1), kWhite);
    }
    DeleteObject(narrowMask);
    DeleteObject(narrow);

    HBITMAP wide = CreateHBitmap(nullptr, 4, 4, 32, nullptr, 0);
    EXPECT_EQ(CreateIconMaskBitmap(wide, kGreen), nullptr) << "only 16 and 24 bits";
    DeleteObject(wide);
    EXPECT_EQ(CreateIconMainBitmap(nullptr, kGreen), nullptr);
    EXPECT_EQ(ConvertBitmapToIcon(nullptr, kGreen), nullptr);
    EXPECT_EQ(ConvertIconToBitmap(nullptr), nullptr);
}

TEST(Shots, WindowPartsAreCutAtTheWindowsEdges) {
    HWND window = CreateWindowExW(0, u"STATIC", u"", WS_POPUP | WS_VISIBLE, 10, 20, 30, 20, nullptr,
                                  nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    // A popup without a border has no frame, so the window DC covers exactly the 30 x 20 pixels
    // painted here.
    HDC dc = GetWindowDC(window);
    FillRectBackGround(dc, 0, 0, 30, 20, kRed);
    FillRectBackGround(dc, 0, 0, 5, 5, kBlue);
    ReleaseDC(window, dc);

    // Worked from the 30 x 20 window: a negative size at (5, 5) gives 30 - 5 = 25 by 20 - 5 = 15,
    // and 50 x 50 at (20, 10) is cut to 10 x 10. An origin outside the window becomes 0 while the
    // asked size is kept.
    struct {
        int x, y, width, height, expectWidth, expectHeight;
        COLORREF topLeft;
    } const cases[] = {
        {5, 5, -1, -1, 25, 15, kRed},    // negative: up to the edge
        {-3, 40, 10, 10, 10, 10, kBlue}, // outside: from 0
        {20, 10, 50, 50, 10, 10, kRed},  // cut at the edge
        {0, 0, 8, 8, 8, 8, kBlue},
    };
    for (const auto& c : cases) {
        HBITMAP part = GetWindowBitmap(window, c.x, c.y, c.width, c.height, FALSE);
        ASSERT_NE(part, nullptr);
        Reader r(part);
        EXPECT_EQ(r.width, c.expectWidth) << c.x << "," << c.y;
        EXPECT_EQ(r.height, c.expectHeight);
        EXPECT_EQ(r.At(0, 0), c.topLeft);
        // The blue corner is only 5 x 5, so the last pixel is red in all four cases.
        EXPECT_EQ(r.At(r.width - 1, r.height - 1), kRed);
        DeleteObject(part);
    }
    DestroyWindow(window);

    // A null window stands for the whole screen.
    HBITMAP desktop = GetWindowBitmap(nullptr, 0, 0, -1, -1, TRUE);
    ASSERT_NE(desktop, nullptr);
    EXPECT_EQ(Reader(desktop).width, GetSystemMetrics(SM_CXSCREEN));
    DeleteObject(desktop);
}

TEST(Shots, ScreenShotIsAnRgb565PictureOfTheScreen) {
    HDC screen = GetDC(nullptr);
    FillRectBackGround(screen, 0, 0, 240, 320, kGreen);
    FillRectBackGround(screen, 100, 150, 110, 160, kRed);
    ReleaseDC(nullptr, screen);

    void* bits = nullptr;
    // bits receives the address of the section's own pixels, valid until the bitmap is deleted.
    HBITMAP shot = WCEGetScreenHBmp(&bits);
    ASSERT_NE(shot, nullptr);
    ASSERT_NE(bits, nullptr);
    DIBSECTION dib{};
    GetObjectW(shot, sizeof(dib), &dib);
    EXPECT_EQ(dib.dsBmih.biWidth, 240);
    // A negative height means that the top line comes first, so pixel (x, y) is at y * 240 + x.
    // Rows of 480 bytes need no padding.
    EXPECT_EQ(dib.dsBmih.biHeight, -320);
    EXPECT_EQ(dib.dsBitfields[0], 0xF800u);
    const WORD* pixels = static_cast<const WORD*>(bits);
    // Point (105, 155) lies inside the red square; (20, 200) below lies on the green around it.
    EXPECT_EQ(pixels[155 * 240 + 105], 0xF800);
    EXPECT_EQ(pixels[200 * 240 + 20], 0x07E0);
    DeleteObject(shot);
}

TEST(ImageLists, AnImageDrawnTransparentlyOnTheBackground) {
    const COLORREF magenta = RGB(255, 0, 255);
    // ILC_MASK is needed for ImageList_AddMasked to store which pixels are transparent.
    HIMAGELIST list = ImageList_Create(4, 4, ILC_COLOR16 | ILC_MASK, 1, 1);
    ASSERT_NE(list, nullptr);
    HBITMAP image =
        Painted(4, 4, magenta, [](HDC dc) { FillRectBackGround(dc, 1, 1, 3, 3, kRed); });
    // The return value is the index of the new image, 0 in an empty list and -1 on failure. The
    // list keeps a copy, so image is still deleted by the test.
    ASSERT_EQ(ImageList_AddMasked(list, image, magenta), 0);
    HBITMAP drawn = GetBmpFromImageList(list, 0, kBlue);
    ASSERT_NE(drawn, nullptr);
    {
        Reader r(drawn);
        EXPECT_EQ(r.width, 4);
        // The corner was magenta in the image, so blue shows that the mask was applied and the
        // background came through.
        EXPECT_EQ(r.At(0, 0), kBlue);
        EXPECT_EQ(r.At(3, 3), kBlue);
        EXPECT_TRUE(r.All(kRed, 1, 1, 3, 3));
    }
    DeleteObject(drawn);
    DeleteObject(image);
    ImageList_Destroy(list);
    EXPECT_EQ(GetBmpFromImageList(nullptr, 0, kBlue), nullptr);
}

} // namespace
