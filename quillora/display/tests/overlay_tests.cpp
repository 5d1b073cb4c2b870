// The hardware overlay: escapes and their record, the back buffer and target, the flush of
// the changed area, the published rectangle, restarts and driver failures.
#include <gtest/gtest.h>

#include <cstring>

#include "display_test_util.h"

using namespace display_test;

namespace {

// 180 by 20 pixels, wholly on the 240 by 320 screen, so ConfigureOverlay keeps it uncut. At four
// bytes a pixel its back buffer takes 180 * 20 * 4 = 14400 bytes.
const RECT kDefaultArea{30, 3, 210, 23};
const WCHAR kOverlayKey[] = u"SOFTWARE\\Overlay";
const WCHAR kOverlayValue[] = u"Overlay1 Rect";

// Reads the record by byte offset, so the checks pin the layout handed to the driver and not the
// field names. The offset plus four must stay within the record.
INT RecordInt(const CLyricsCtrl& c, size_t offset) {
    INT value;
    std::memcpy(&value, reinterpret_cast<const BYTE*>(&c.overlayEscapeRecord) + offset, 4);
    return value;
}

// While the overlay is off this only stores the values; while it is on, a changed area or colour
// restarts the output.
void Configure(CLyricsCtrl& c, const RECT& r, COLORREF color = RGB(0, 0, 255)) {
    c.ConfigureOverlay(r.left, r.top, r.right, r.bottom, OVERLAY_FORMAT_RGB666, color);
}

// Takes screen coordinates, which must lie inside overlayRect, and needs a 32-bit buffer. In
// kDefaultArea, (100, 10) is index 7 * 180 + 70 = 1330.
DWORD BackPixel(const CLyricsCtrl& c, LONG x, LONG y) {
    const LONG width = c.overlayRect.right - c.overlayRect.left;
    return c.overlayBackBuffer[(y - c.overlayRect.top) * width + (x - c.overlayRect.left)];
}

// Writes past the drawing methods, so overlayDirtyRect doesn't grow; a test must set it or pass
// FlushOverlay an area to get the pixels copied.
void FillBackBuffer(CLyricsCtrl& c, DWORD value) {
    for (INT i = 0; i < c.overlayBufferBytes / 4; ++i)
        c.overlayBackBuffer[i] = value;
}

} // namespace

TEST(OverlayStart, RecordTargetBackBufferAndPublishedRect) {
    UseDriver(Driver::Overlay);
    {
        // The inner scope ends the controller's life before the last two checks.
        CLyricsCtrl c;
        DebugLines debug;
        Configure(c, kDefaultArea);
        ASSERT_EQ(c.StartOverlayOutput(), 1);

        // The height comes first in the record, then the width, both of the whole screen and not
        // of the lyrics area.
        EXPECT_EQ(RecordInt(c, 0), 320);
        EXPECT_EQ(RecordInt(c, 4), 240);
        EXPECT_EQ(RecordInt(c, 40), 7);
        // The target points at the area's first pixel in the surface: (30 + 240 * 3) * 4 = 3000
        // bytes.
        EXPECT_EQ(static_cast<BYTE*>(c.overlayTarget) - reinterpret_cast<BYTE*>(c.overlaySurface),
                  3000);
        EXPECT_EQ(c.overlayBufferBytes, 14400);
        EXPECT_EQ(c.overlayEnabled, 1);
        EXPECT_TRUE(WceIsOverlayEnabled());
        for (INT i = 0; i < c.overlayBufferBytes / 4; ++i)
            ASSERT_EQ(c.overlayBackBuffer[i], OVERLAY_CLEAR_RGB666) << i;
        // Nothing has been flushed yet; this value comes from SwitchOverlay, which fills the
        // surface before it enables the overlay.
        EXPECT_EQ(WceGetOverlayPixel(0, 0), OVERLAY_CLEAR_RGB666);
        EXPECT_EQ(WceGetOverlayPixel(239, 319), OVERLAY_CLEAR_RGB666);
        // The published rectangle is the screen's, although the lyrics area is smaller.
        EXPECT_EQ(ReadMachineString(kOverlayKey, kOverlayValue), RectText(0, 0, 240, 320));
        EXPECT_EQ(debug.Count(u"Overlay1_Enable Success!"), 1);
    }
    // The controller's destruction switches off and publishes an empty rectangle.
    EXPECT_FALSE(WceIsOverlayEnabled());
    EXPECT_EQ(ReadMachineString(kOverlayKey, kOverlayValue), RectText(0, 0, 0, 0));
}

TEST(OverlaySwitch, EachStateChangeTalksToTheDriverOnce) {
    UseDriver(Driver::Overlay);
    CLyricsCtrl c;
    // Without an area SwitchOverlay would return 0 before it compares the states.
    Configure(c, kDefaultArea);
    DebugLines debug;
    EXPECT_EQ(c.StopOverlayOutput(), 1); // off while off: nothing sent
    EXPECT_EQ(c.SwitchOverlay(1), 1);
    EXPECT_EQ(c.SwitchOverlay(1), 1);
    EXPECT_EQ(debug.Count(u"Overlay1_Enable Success!"), 1);
    EXPECT_EQ(c.SwitchOverlay(0), 1);
    EXPECT_EQ(c.SwitchOverlay(0), 1);
    EXPECT_EQ(debug.Count(u"Overlay1_Disable!"), 1);
    EXPECT_EQ(c.overlaySurface, nullptr);
    EXPECT_FALSE(WceIsOverlayEnabled());
}

TEST(OverlaySwitch, AreaOffTheScreenFailsWithoutEscapes) {
    UseDriver(Driver::Overlay);
    CLyricsCtrl c;
    // Cut to the screen, the left edge 250 lies beyond the right edge 240, so overlayRect becomes
    // (0, 0, 0, 0). SwitchOverlay then returns before it reaches the driver or prints, which is
    // why even the failure message is absent.
    c.ConfigureOverlay(250, 330, 300, 400, OVERLAY_FORMAT_RGB666, 0);
    DebugLines debug;
    EXPECT_EQ(c.StartOverlayOutput(), 0);
    EXPECT_EQ(debug.Count(u"Overlay1_Enable Failed!"), 0);
    EXPECT_EQ(debug.Count(u"Overlay1_Enable Success!"), 0);
    EXPECT_FALSE(WceIsOverlayEnabled());
}

TEST(OverlayStart, DriverFailuresLeaveItOffAndUnpublished) {
    for (Driver driver : {Driver::None, Driver::AllocateFails, Driver::EnableFails}) {
        UseDriver(driver);
        CLyricsCtrl c;
        Configure(c, kDefaultArea);
        DebugLines debug;
        EXPECT_EQ(c.StartOverlayOutput(), 0) << int(driver);
        EXPECT_EQ(c.overlayEnabled, 0);
        // StartOverlayOutput allocates the back buffer only after a successful switch.
        EXPECT_EQ(c.overlayBackBuffer, nullptr);
        EXPECT_EQ(debug.Count(u"Overlay1_Enable Failed!"), 1);
        // Only inequality is checked, since the value may be absent or left by an earlier
        // controller.
        EXPECT_NE(ReadMachineString(kOverlayKey, kOverlayValue), RectText(0, 0, 240, 320));
        // The query asks only whether the enable escape is supported, so a driver whose allocation
        // or enabling fails still answers 1.
        EXPECT_EQ(c.QueryOverlaySupport(), driver == Driver::None ? 0 : 1);
    }
}

TEST(OverlayConfigure, AreaIsCutToTheScreen) {
    CLyricsCtrl c;
    c.ConfigureOverlay(200, 300, 300, 400, OVERLAY_FORMAT_RGB666, 0);
    EXPECT_EQ(c.overlayRect.left, 200);
    EXPECT_EQ(c.overlayRect.top, 300);
    EXPECT_EQ(c.overlayRect.right, 240);
    EXPECT_EQ(c.overlayRect.bottom, 320);
}

TEST(OverlayBuffers, EachPixelSizeGetsItsOwnClearedBufferAndFreesIt) {
    // 32-bit pixels live in a bitmap that text is drawn into, 16-bit ones in a plain block;
    // an odd width shows that rows have no gaps. Each reallocation releases the other kind.
    const RECT odd{30, 3, 33, 5};
    CLyricsCtrl c;
    // The order covers both changes of kind, block to bitmap and bitmap to block. DeleteBackBuffer
    // tells them apart by overlayBitmap, not by the pixel format, which ConfigureOverlay has
    // already replaced by then.
    for (INT format : {OVERLAY_FORMAT_RGB565, OVERLAY_FORMAT_RGB666, OVERLAY_FORMAT_RGB565}) {
        c.ConfigureOverlay(odd.left, odd.top, odd.right, odd.bottom, format, 0);
        ASSERT_EQ(c.AllocateOverlayBuffers(), 1);
        if (format == OVERLAY_FORMAT_RGB565) {
            // 3 * 2 pixels of two bytes; the 32-bit buffer below needs 24.
            EXPECT_EQ(c.overlayBufferBytes, 12);
            EXPECT_EQ(c.overlayBitmap, nullptr);
            const WORD* pixels = reinterpret_cast<const WORD*>(c.overlayBackBuffer);
            for (int i = 0; i < 6; ++i)
                EXPECT_EQ(pixels[i], 0x8000) << i;
        } else {
            EXPECT_EQ(c.overlayBufferBytes, 24);
            ASSERT_NE(c.overlayBitmap, nullptr);
            EXPECT_EQ(c.overlayBitmapBits, static_cast<void*>(c.overlayBackBuffer));
            for (int i = 0; i < 6; ++i)
                EXPECT_EQ(c.overlayBackBuffer[i], OVERLAY_CLEAR_RGB666) << i;
        }
    }
    c.FreeOverlayBuffers();
    EXPECT_EQ(c.overlayBackBuffer, nullptr);
    EXPECT_EQ(c.overlayBufferBytes, 0);
}

TEST(OverlayConfigure, ColourChangeWhileRunningRestartsWithAClearedSurface) {
    UseDriver(Driver::Overlay);
    CLyricsCtrl c;
    Configure(c, kDefaultArea, RGB(0, 0, 255));
    ASSERT_EQ(c.StartOverlayOutput(), 1);
    FillBackBuffer(c, 0x12345);
    c.FlushOverlay(&kDefaultArea, FALSE);
    ASSERT_EQ(WceGetOverlayPixel(100, 10), 0x12345u);

    // Created after the first start, so the counts below cover only the reconfiguring.
    DebugLines debug;
    Configure(c, kDefaultArea, RGB(0, 0, 255)); // nothing changed: no restart
    EXPECT_EQ(debug.Count(u"Overlay1_Disable!"), 0);
    // The colour alone forces a stop, a release of the buffers and a new start, which clears both
    // the surface and the new back buffer.
    Configure(c, kDefaultArea, RGB(255, 0, 0));
    EXPECT_EQ(debug.Count(u"Overlay1_Disable!"), 1);
    EXPECT_EQ(debug.Count(u"Overlay1_Enable Success!"), 1);
    EXPECT_EQ(c.overlayEnabled, 1);
    EXPECT_EQ(c.overlayColorKey, RGB(255, 0, 0));
    EXPECT_EQ(WceGetOverlayPixel(100, 10), OVERLAY_CLEAR_RGB666);
    EXPECT_EQ(BackPixel(c, 100, 10), OVERLAY_CLEAR_RGB666);
}

TEST(OverlayFlush, CopiesOnlyTheChangedAreaAndEmptiesIt) {
    UseDriver(Driver::Overlay);
    CLyricsCtrl c;
    Configure(c, kDefaultArea);
    ASSERT_EQ(c.StartOverlayOutput(), 1);
    FillBackBuffer(c, 0x12345);

    c.overlayDirtyRect = RECT{0, 0, 0, 0};
    c.FlushOverlay(nullptr, FALSE); // nothing changed: nothing copied
    EXPECT_EQ(WceGetOverlayPixel(100, 10), OVERLAY_CLEAR_RGB666);

    // Right and bottom are exclusive: columns 40 to 49 and rows 5 to 7 are copied, and the four
    // clear pixels checked lie just outside each edge.
    c.overlayDirtyRect = RECT{40, 5, 50, 8};
    c.FlushOverlay(nullptr, FALSE);
    EXPECT_EQ(WceGetOverlayPixel(40, 5), 0x12345u);
    EXPECT_EQ(WceGetOverlayPixel(49, 7), 0x12345u);
    EXPECT_EQ(WceGetOverlayPixel(39, 5), OVERLAY_CLEAR_RGB666);
    EXPECT_EQ(WceGetOverlayPixel(50, 5), OVERLAY_CLEAR_RGB666);
    EXPECT_EQ(WceGetOverlayPixel(40, 8), OVERLAY_CLEAR_RGB666);
    EXPECT_EQ(WceGetOverlayPixel(40, 4), OVERLAY_CLEAR_RGB666);
    EXPECT_TRUE(c.overlayDirtyRect.left == 0 && c.overlayDirtyRect.top == 0 &&
                c.overlayDirtyRect.right == 0 && c.overlayDirtyRect.bottom == 0);

    // A given rectangle is cut to the lyrics area.
    const RECT corner{0, 0, 35, 5};
    // The cut leaves (30, 3, 35, 5), five columns by two rows.
    c.FlushOverlay(&corner, FALSE);
    EXPECT_EQ(WceGetOverlayPixel(30, 3), 0x12345u);
    EXPECT_EQ(WceGetOverlayPixel(34, 4), 0x12345u);
    EXPECT_EQ(WceGetOverlayPixel(35, 3), OVERLAY_CLEAR_RGB666);
    EXPECT_EQ(WceGetOverlayPixel(29, 3), OVERLAY_CLEAR_RGB666);
    EXPECT_EQ(WceGetOverlayPixel(30, 5), OVERLAY_CLEAR_RGB666);
}

TEST(OverlayFlush, WholeScreenAreaIsCopiedInOneBlock) {
    UseDriver(Driver::Overlay);
    CLyricsCtrl c;
    Configure(c, RECT{0, 0, 240, 320});
    ASSERT_EQ(c.StartOverlayOutput(), 1);
    // An area starting at (0, 0) has offset 0. Its rows are also as long as the surface's, which
    // is what lets a single memcpy replace the copy row by row.
    EXPECT_EQ(c.overlayTarget, static_cast<void*>(c.overlaySurface));
    FillBackBuffer(c, 0x00ABC);
    c.FlushOverlay(nullptr, TRUE);
    EXPECT_EQ(WceGetOverlayPixel(0, 0), 0x00ABCu);
    EXPECT_EQ(WceGetOverlayPixel(239, 319), 0x00ABCu);
}

TEST(OverlayFont, ReplacedFontIsDeletedAndTheSameFontIsKept) {
    LOGFONTW font{};
    font.lfHeight = 16;
    HFONT first = CreateFontIndirectW(&font);
    HFONT second = CreateFontIndirectW(&font);
    CLyricsCtrl c;
    c.SetOverlayFont(first);
    c.SetOverlayFont(first); // handing over the same font again must not delete it
    EXPECT_EQ(GetObjectType(first), DWORD(OBJ_FONT));
    c.SetOverlayFont(second);
    // GetObjectType returns 0 for a handle that no longer names an object.
    EXPECT_EQ(GetObjectType(first), 0u);
    // The controller owns the font it holds and DestroyOverlayState deletes it, so the test must
    // not delete either handle.
    EXPECT_EQ(c.overlayFont, second);
}
