// The renderer: the overlay colour rules, the keyed copy into the back buffer, clear and
// fill, and whole frames on the overlay and in the window, checked on the emulated screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display_test_util.h"
#include "display_util.h"

using namespace display_test;
using namespace quillora_display;

namespace {

const RECT kArea{30, 3, 210, 23};

DWORD Convert565(WORD v) {
    return DWORD((v & 0x07FF) | ((v & 0xF800) << 1)) << 1;
}

WORD To565(COLORREF c) {
    return WORD(((c & 0xF8) << 8) | ((c >> 5) & 0x07E0) | ((c >> 19) & 0x1F));
}

DWORD BackPixel(const CLyricsCtrl& c, LONG x, LONG y) {
    const LONG width = c.overlayRect.right - c.overlayRect.left;
    return c.overlayBackBuffer[(y - c.overlayRect.top) * width + (x - c.overlayRect.left)];
}

bool DirtyIs(const CLyricsCtrl& c, const RECT& r) {
    return RectsEqual(c.overlayDirtyRect, r);
}

// A controller whose back buffer covers the default area; the overlay itself stays off.
void AllocateOnly(CLyricsCtrl& c) {
    c.ConfigureOverlay(kArea.left, kArea.top, kArea.right, kArea.bottom, OVERLAY_FORMAT_RGB666, 0);
    ASSERT_EQ(c.AllocateOverlayBuffers(), 1);
    c.overlayDirtyRect = RECT{0, 0, 0, 0};
}

// Columns of a rectangle holding at least one pixel for which `ink` holds.
template <class Ink> std::pair<LONG, LONG> InkColumns(const RECT& r, Ink ink) {
    LONG first = -1, last = -1;
    for (LONG x = r.left; x < r.right; ++x)
        for (LONG y = r.top; y < r.bottom; ++y)
            if (ink(x, y)) {
                if (first < 0) first = x;
                last = x;
                break;
            }
    return {first, last};
}

void WriteDeviceFile(const WCHAR* path, const std::string& bytes) {
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

LyricsDrawItem Item(const WCHAR* text, RECT rect, COLORREF color) {
    return LyricsDrawItem{text, rect, color};
}

} // namespace

TEST(OverlayColours, KeyAndPixelRules) {
    const struct {
        COLORREF text, key;
    } keys[] = {{RGB(10, 10, 10), RGB(20, 20, 20)},
                {RGB(10, 200, 10), RGB(20, 10, 20)},
                {RGB(255, 255, 255), RGB(10, 10, 10)},
                {RGB(0, 10, 255), RGB(10, 20, 10)}};
    for (const auto& k : keys)
        EXPECT_EQ(OverlayKeyColor(k.text), k.key) << std::hex << k.text;

    EXPECT_EQ(OverlayPixelOf(RGB(255, 0, 0)), 0x3F000u);
    EXPECT_EQ(OverlayPixelOf(RGB(0, 255, 0)), 0x00FC0u);
    EXPECT_EQ(OverlayPixelOf(RGB(0, 0, 255)), 0x0003Fu);
    EXPECT_EQ(OverlayPixelOf(RGB(7, 128, 3)), 0x01800u);
}

TEST(CopyToOverlayArea, ConvertsAllButTheKeyAndClipsToTheArea) {
    CLyricsCtrl c;
    AllocateOnly(c);
    const DWORD key = 0x0A0A0A; // RGB(10,10,10) as 0x00RRGGBB
    const WORD key565 = To565(RGB(10, 10, 10));
    // Three rows of four pixels, five to a row; the rectangle starts one row above and two
    // columns left of the area, so only the lower right 2 x 2 pixels land.
    std::vector<WORD> source(15, 0);
    source[1 * 5 + 2] = 0xF800;
    source[1 * 5 + 3] = 0x07E0;
    source[2 * 5 + 2] = 0x001F;
    source[2 * 5 + 3] = key565;
    source[0] = 0xFFFF; // skipped row
    const RECT r{28, 2, 32, 5};
    c.CopyToOverlayArea(source.data(), &r, 5, key);
    EXPECT_EQ(BackPixel(c, 30, 3), Convert565(0xF800));
    EXPECT_EQ(BackPixel(c, 30, 3), 0x3E000u);
    EXPECT_EQ(BackPixel(c, 31, 3), Convert565(0x07E0));
    EXPECT_EQ(BackPixel(c, 30, 4), Convert565(0x001F));
    EXPECT_EQ(BackPixel(c, 31, 4), OVERLAY_CLEAR_RGB666); // the key is left out
    EXPECT_EQ(BackPixel(c, 32, 3), OVERLAY_CLEAR_RGB666);
    EXPECT_TRUE(DirtyIs(c, RECT{30, 3, 32, 5}));

    // Calls that must change nothing.
    const RECT outside{0, 100, 10, 110}, empty{40, 5, 40, 9};
    const struct {
        const WORD* pixels;
        const RECT* rect;
        INT rowPixels;
    } nothing[] = {{nullptr, &r, 5},
                   {source.data(), nullptr, 5},
                   {source.data(), &r, 0},
                   {source.data(), &empty, 5},
                   {source.data(), &outside, 5}};
    c.overlayDirtyRect = RECT{0, 0, 0, 0};
    for (const auto& call : nothing) {
        c.CopyToOverlayArea(call.pixels, call.rect, call.rowPixels, key);
        EXPECT_TRUE(DirtyIs(c, RECT{0, 0, 0, 0}));
    }
}

TEST(ClearAndFill, CutToTheAreaAndExtendTheDirtyRectangle) {
    CLyricsCtrl c;
    AllocateOnly(c);
    c.FillOverlayArea(nullptr, RGB(255, 0, 0));
    EXPECT_EQ(BackPixel(c, 30, 3), 0x3F000u);
    EXPECT_EQ(BackPixel(c, 209, 22), 0x3F000u);
    EXPECT_TRUE(DirtyIs(c, kArea));

    c.overlayDirtyRect = RECT{0, 0, 0, 0};
    const RECT corner{0, 0, 40, 10};
    c.ClearOverlayArea(&corner);
    EXPECT_EQ(BackPixel(c, 39, 9), OVERLAY_CLEAR_RGB666);
    EXPECT_EQ(BackPixel(c, 40, 9), 0x3F000u);
    EXPECT_EQ(BackPixel(c, 39, 10), 0x3F000u);
    EXPECT_TRUE(DirtyIs(c, RECT{30, 3, 40, 10}));
    const RECT more{100, 20, 120, 30};
    c.FillOverlayArea(&more, RGB(0, 0, 255));
    EXPECT_TRUE(DirtyIs(c, RECT{30, 3, 120, 23}));
}

TEST(ClearAndFill, BackBufferLeftFromASmallerAreaIsNotWritten) {
    // Stopping keeps the back buffer; configuring a larger area while stopped must not let
    // the next frame write the old, smaller buffer with the new geometry.
    UseDriver(Driver::Overlay);
    CLyricsCtrl c;
    c.ConfigureOverlay(kArea.left, kArea.top, kArea.right, kArea.bottom, OVERLAY_FORMAT_RGB666, 0);
    ASSERT_EQ(c.StartOverlayOutput(), 1);
    c.StopOverlayOutput();
    ASSERT_NE(c.overlayBackBuffer, nullptr);
    c.ConfigureOverlay(0, 0, 240, 200, OVERLAY_FORMAT_RGB666, 0);
    c.overlayDirtyRect = RECT{0, 0, 0, 0};
    std::vector<WORD> source(240 * 200, 0x1234);
    const RECT all{0, 0, 240, 200};
    c.FillOverlayArea(nullptr, RGB(255, 0, 0));
    c.ClearOverlayArea(nullptr);
    c.CopyToOverlayArea(source.data(), &all, 240, 0);
    EXPECT_TRUE(DirtyIs(c, RECT{0, 0, 0, 0}));
}

TEST(DrawLyricsItems, OverlayFrameOnTheScreen) {
    UseDriver(Driver::Overlay);
    const RECT previousRect{30, 3, 110, 23}, nextRect{120, 3, 210, 23};
    for (INT transparent : {1, 0}) {
        CLyricsCtrl c;
        c.lyricsRect = kArea;
        c.backColor = RGB(255, 0, 0);
        c.transparent = transparent;
        c.useOverlay = 1;
        c.ConfigureOverlay(kArea.left, kArea.top, kArea.right, kArea.bottom, OVERLAY_FORMAT_RGB666,
                           c.backColor);
        ASSERT_EQ(c.StartOverlayOutput(), 1);
        c.DrawLyricsItems(Item(u"Lantern", previousRect, RGB(255, 255, 255)),
                          Item(nullptr, RECT{110, 3, 120, 23}, RGB(0, 0, 255)),
                          Item(u"tide", nextRect, RGB(0, 255, 0)));

        const DWORD background = transparent ? OVERLAY_CLEAR_RGB666 : 0x3F000u;
        EXPECT_EQ(WceGetOverlayPixel(31, 3), background) << transparent;
        EXPECT_EQ(WceGetOverlayPixel(115, 12), background) << transparent; // null item
        EXPECT_EQ(WceGetOverlayPixel(29, 12), OVERLAY_CLEAR_RGB666);
        EXPECT_EQ(WceGetOverlayPixel(210, 12), OVERLAY_CLEAR_RGB666);

        const DWORD white = Convert565(0xFFFF), green = Convert565(0x07E0);
        auto previousInk = InkColumns(
            previousRect, [&](LONG x, LONG y) { return WceGetOverlayPixel(x, y) == white; });
        auto nextInk =
            InkColumns(nextRect, [&](LONG x, LONG y) { return WceGetOverlayPixel(x, y) == green; });
        ASSERT_GE(previousInk.first, 0);
        ASSERT_GE(nextInk.first, 0);
        EXPECT_GE(previousInk.second, 105); // right-aligned against 110
        EXPECT_GT(previousInk.first, 30 + 8);
        EXPECT_LE(nextInk.first, 122); // left-aligned at 120
        EXPECT_LT(nextInk.second, 120 + 4 * 8);
        EXPECT_TRUE(DirtyIs(c, RECT{0, 0, 0, 0})); // flushed
    }
}

TEST(DrawLyricsItems, TextWhoseColourIsTheKeyIsLeftOut) {
    UseDriver(Driver::Overlay);
    const struct {
        COLORREF color;
        bool drawn;
    } cases[] = {{RGB(12, 9, 12), false}, // the same RGB565 as the key RGB(10,10,10)
                 {RGB(10, 10, 10), true}, // its key is RGB(20,20,20)
                 {RGB(10, 200, 10), true}};
    for (const auto& k : cases) {
        CLyricsCtrl c;
        c.lyricsRect = kArea;
        c.transparent = 1;
        c.useOverlay = 1;
        c.ConfigureOverlay(kArea.left, kArea.top, kArea.right, kArea.bottom, OVERLAY_FORMAT_RGB666,
                           0);
        ASSERT_EQ(c.StartOverlayOutput(), 1);
        c.DrawLyricsItems(Item(nullptr, kArea, 0), Item(u"Harbour", kArea, k.color),
                          Item(nullptr, kArea, 0));
        auto ink = InkColumns(
            kArea, [](LONG x, LONG y) { return WceGetOverlayPixel(x, y) != OVERLAY_CLEAR_RGB666; });
        EXPECT_EQ(ink.first >= 0, k.drawn) << std::hex << k.color;
    }
}

namespace {

// One item drawn as a bitmap of its own would be: its rectangle filled with the key, the
// text drawn, the pixels other than the key copied into the back buffer.
void DrawItemInItsOwnBitmap(CLyricsCtrl& c, const LyricsDrawItem& item, UINT format) {
    const COLORREF key = OverlayKeyColor(item.color);
    const RECT& r = item.rect;
    void* bits = nullptr;
    HBITMAP bitmap = Create565HBitmap(&bits, r.right - r.left, r.bottom - r.top);
    ASSERT_NE(bitmap, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ previous = SelectObject(dc, bitmap);
    SetViewportOrgEx(dc, -r.left, -r.top, nullptr);
    FillRectBackGround(dc, r.left, r.top, r.right, r.bottom, key);
    DrawParentText(dc, r.left, r.top, r.right, r.bottom, item.text, c.overlayFont, item.color,
                   format);
    SelectObject(dc, previous);
    DeleteDC(dc);
    BITMAP info{};
    ASSERT_NE(GetObjectW(bitmap, sizeof(info), &info), 0);
    const DWORD keyRgb = ((key & 0xFF) << 16) | (key & 0xFF00) | ((key >> 16) & 0xFF);
    c.CopyToOverlayArea(static_cast<const WORD*>(info.bmBits), &r, info.bmWidthBytes / 2, keyRgb);
    DeleteObject(bitmap);
}

} // namespace

TEST(DrawLyricsItems, OverlayFrameEqualsEachItemDrawnInABitmapOfItsOwn) {
    const RECT wide{20, 0, 220, 30}; // a second size of the lyrics area
    const struct {
        LyricsDrawItem items[3];
    } frames[] = {
        // Overlapping items, one of odd width, a text longer than its rectangle.
        {{Item(u"Lanterns along the harbour wall", RECT{30, 3, 121, 23}, RGB(200, 200, 200)),
          Item(u"tide", RECT{90, 3, 171, 23}, RGB(255, 255, 0)),
          Item(u"and the ferry bell", RECT{150, 3, 210, 23}, RGB(0, 255, 0))}},
        // Items reaching past the area on every side; a text in the key's own colour
        // (RGB(10,10,10) gets the key RGB(20,20,20)) and one the key of RGB(10,10,10) hides.
        {{Item(u"Kites over the dunes", RECT{0, 0, 60, 40}, RGB(10, 10, 10)),
          Item(u"gulls", RECT{70, -5, 140, 12}, RGB(12, 9, 12)),
          Item(u"and the long pier", RECT{140, 10, 239, 31}, RGB(255, 0, 255))}},
    };
    // A text with DT_NOCLIP shows only within its rectangle, as only that part is copied.
    const LyricsDrawItem unclipped =
        Item(u"a sail past the breakwater", RECT{60, 3, 100, 23}, RGB(0, 255, 255));
    const UINT unclippedFormat = DT_VCENTER | DT_NOCLIP;
    for (const RECT& area : {kArea, wide}) {
        // Transparent or filled, in the default font or a bold one.
        for (int variant = 0; variant < 4; ++variant) {
            const INT transparent = variant & 1;
            const bool bold = variant & 2;
            for (const auto& frame : frames) {
                CLyricsCtrl kept, own;
                for (CLyricsCtrl* c : {&kept, &own}) {
                    c->lyricsRect = area;
                    c->backColor = RGB(0, 0, 128);
                    c->transparent = transparent;
                    c->useOverlay = 1;
                    c->ConfigureOverlay(area.left, area.top, area.right, area.bottom,
                                        OVERLAY_FORMAT_RGB666, 0);
                    ASSERT_EQ(c->AllocateOverlayBuffers(), 1);
                    if (bold) {
                        LOGFONTW font{};
                        font.lfHeight = 16;
                        font.lfWeight = FW_BOLD;
                        c->SetOverlayFont(CreateFontIndirectW(&font));
                    }
                }
                // Twice on the same controller: the second frame draws over the first.
                for (int round = 0; round < 2; ++round)
                    kept.DrawLyricsItems(frame.items[0], frame.items[1], frame.items[2]);
                kept.DrawOverlayText(unclipped.text, &unclipped.rect, unclipped.color,
                                     unclippedFormat);
                if (transparent)
                    own.ClearOverlayArea(nullptr);
                else
                    own.FillOverlayArea(&own.lyricsRect, own.backColor);
                for (int i = 0; i < 3; ++i)
                    DrawItemInItsOwnBitmap(own, frame.items[i],
                                           i == 0 ? DT_RIGHT | DT_VCENTER : DT_VCENTER);
                DrawItemInItsOwnBitmap(own, unclipped, unclippedFormat);
                const size_t pixels = size_t(area.right - area.left) * (area.bottom - area.top);
                ASSERT_EQ(std::vector<DWORD>(kept.overlayBackBuffer,
                                             kept.overlayBackBuffer + pixels),
                          std::vector<DWORD>(own.overlayBackBuffer,
                                             own.overlayBackBuffer + pixels))
                    << area.right << " " << transparent << " " << bold << " "
                    << frame.items[0].rect.left;
                EXPECT_TRUE(DirtyIs(kept, own.overlayDirtyRect));
            }
        }
    }
}

TEST(DrawLyricsItems, TextIsDrawnInTheBackBufferWhileItHasTheAreasShape) {
    CLyricsCtrl c;
    AllocateOnly(c);
    c.useOverlay = 1;
    c.transparent = 1;
    c.lyricsRect = kArea;
    ASSERT_NE(c.overlayBitmap, nullptr);
    BITMAP info{};
    ASSERT_NE(GetObjectW(c.overlayBitmap, sizeof(info), &info), 0);
    EXPECT_EQ(info.bmWidth, kArea.right - kArea.left);
    EXPECT_EQ(info.bmHeight, kArea.bottom - kArea.top);
    EXPECT_EQ(info.bmBitsPixel, 32);
    EXPECT_EQ(info.bmBits, static_cast<void*>(c.overlayBackBuffer));

    // An area of another shape but as many pixels, set while the output is off, leaves the
    // buffer in place: clear and fill still use it, but no text is drawn into it.
    const LyricsDrawItem none = Item(nullptr, kArea, 0);
    const RECT tall{30, 3, 120, 43};
    c.ConfigureOverlay(tall.left, tall.top, tall.right, tall.bottom, OVERLAY_FORMAT_RGB666, 0);
    c.DrawLyricsItems(none, Item(u"Harbour", tall, RGB(255, 255, 255)), none);
    for (LONG y = tall.top; y < tall.bottom; ++y)
        for (LONG x = tall.left; x < tall.right; ++x)
            ASSERT_EQ(BackPixel(c, x, y), OVERLAY_CLEAR_RGB666) << x << " " << y;

    // Freeing the buffer deletes the bitmap and its DC with it.
    const HBITMAP bitmap = c.overlayBitmap;
    const HDC dc = c.overlayBitmapDC;
    c.FreeOverlayBuffers();
    EXPECT_EQ(c.overlayBackBuffer, nullptr);
    EXPECT_EQ(c.overlayBitmap, nullptr);
    EXPECT_EQ(c.overlayBitmapDC, nullptr);
    EXPECT_EQ(GetObjectType(bitmap), 0u);
    EXPECT_EQ(GetObjectType(dc), 0u);
}

TEST(DrawLyricsItems, WindowFrameOnTheScreen) {
    UseDriver(Driver::None);
    CLyricsCtrl c;
    OpenAndPlace(c);
    ASSERT_NE(c.hwnd, nullptr);
    ASSERT_EQ(c.useOverlay, 0);
    c.lyricsRect = kArea;
    c.backColor = RGB(0, 0, 255);
    c.transparent = 1; // no effect on the window
    const RECT previousRect{30, 3, 110, 23}, nextRect{120, 3, 210, 23};
    c.DrawLyricsItems(Item(u"Lantern", previousRect, RGB(255, 255, 255)),
                      Item(nullptr, RECT{110, 3, 120, 23}, RGB(255, 0, 0)),
                      Item(u"tide", nextRect, RGB(255, 255, 0)));

    const WORD blue = To565(RGB(0, 0, 255));
    EXPECT_EQ(WceGetPrimaryPixel(31, 3), blue);
    EXPECT_EQ(WceGetPrimaryPixel(115, 12), blue);
    EXPECT_EQ(WceGetPrimaryPixel(209, 22), blue);
    auto previousInk =
        InkColumns(previousRect, [](LONG x, LONG y) { return WceGetPrimaryPixel(x, y) == 0xFFFF; });
    auto nextInk = InkColumns(nextRect, [](LONG x, LONG y) {
        return WceGetPrimaryPixel(x, y) == To565(RGB(255, 255, 0));
    });
    ASSERT_GE(previousInk.first, 0);
    ASSERT_GE(nextInk.first, 0);
    EXPECT_GE(previousInk.second, 105);
    EXPECT_LE(nextInk.first, 122);
    EXPECT_LT(nextInk.second, 120 + 4 * 8);
}

TEST(DrawLyricsItems, PositionsOfASongShowItsLineOnBothPaths) {
    for (bool overlay : {false, true}) {
        WceResetDevice();
        UseDriver(overlay ? Driver::Overlay : Driver::None);
        WriteSettingDword(u"Lyrics Use Overlay", overlay);
        WriteSettingString(u"Lyrics Play Color", u"RGB(255,255,0)");
        CreateDirectoryW(u"\\Music", nullptr);
        WriteDeviceFile(u"\\Music\\harbour.lrc",
                        "[00:01.00]Lanterns on the quay\r\n[00:06.00]and the tide comes in\r\n");
        CLyricsCtrl c;
        c.ReloadSettings();
        c.OpenSong(u"\\Music\\harbour.mp3");
        ASSERT_EQ(c.hasLyrics, 1);
        c.PlaceDisplay();
        PumpMessages();
        ASSERT_EQ(c.useOverlay, overlay ? 1 : 0);
        for (INT t = 1000; t <= 3000; t += 50)
            c.OnPlaybackPosition(t); // scrolled well in

        const WORD yellow = To565(RGB(255, 255, 0));
        auto ink = InkColumns(c.lyricsRect, [&](LONG x, LONG y) {
            return overlay ? WceGetOverlayPixel(x, y) == Convert565(yellow)
                           : WceGetPrimaryPixel(x, y) == yellow;
        });
        EXPECT_GE(ink.first, c.lyricsRect.left) << overlay;
        EXPECT_GT(ink.second - ink.first, 8 * 10) << overlay; // most of the line is shown
    }
}

// The window has no backing store and a restarted overlay is clear: after a pause, and on
// the overlay after the wake-up message restarted it, the current line must come back at the
// next tick, even when the line has stopped moving.
TEST(DrawLyricsItems, LostPictureIsDrawnAgainAtTheNextTick) {
    enum class Loss { Pause, WakeUp };
    const struct {
        bool overlay;
        Loss loss;
    } cases[] = {{false, Loss::Pause}, {true, Loss::Pause}, {true, Loss::WakeUp}};
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.overlay ? "overlay" : "window") +
                     (k.loss == Loss::Pause ? ", pause" : ", wake-up"));
        WceResetDevice();
        UseDriver(k.overlay ? Driver::Overlay : Driver::None);
        WriteSettingDword(u"Lyrics Use Overlay", k.overlay);
        WriteSettingString(u"Lyrics Play Color", u"RGB(255,255,0)");
        CreateDirectoryW(u"\\Music", nullptr);
        WriteDeviceFile(u"\\Music\\harbour.lrc",
                        "[00:01.00]Lanterns on the quay\r\n[00:06.00]and the tide comes in\r\n");
        CLyricsCtrl c;
        c.ReloadSettings();
        c.OpenSong(u"\\Music\\harbour.mp3");
        c.PlaceDisplay();
        PumpMessages();
        ASSERT_EQ(c.useOverlay, k.overlay ? 1 : 0);
        for (INT t = 1000; t <= 3000; t += 50)
            c.OnPlaybackPosition(t);
        LyricsDrawItem items[3];
        EXPECT_FALSE(c.ComputeDrawItems(3000, items)); // nothing moved

        const WORD yellow = To565(RGB(255, 255, 0));
        const auto lineWidth = [&] {
            auto ink = InkColumns(c.lyricsRect, [&](LONG x, LONG y) {
                return k.overlay ? WceGetOverlayPixel(x, y) == Convert565(yellow)
                                 : WceGetPrimaryPixel(x, y) == yellow;
            });
            return ink.second - ink.first;
        };
        ASSERT_GT(lineWidth(), 8 * 10);
        if (k.loss == Loss::Pause) {
            c.PauseDisplay();
            PumpMessages();
            c.PlaceDisplay();
        } else {
            SendMessageW(c.hwnd, g_wakeUpMessage, 0, 0);
        }
        PumpMessages();
        EXPECT_EQ(lineWidth(), 0); // the picture is gone
        c.OnPlaybackPosition(3000); // the same position: only the lost picture changed

        EXPECT_GT(lineWidth(), 8 * 10);
        EXPECT_FALSE(c.ComputeDrawItems(3000, items)); // drawn once, then quiet again
    }
}
