// Layered windows: their own surface, mixed over what the windows below painted.
#include <gtest/gtest.h>

#include <vector>

#include "display/layers.h"
#include "wce/host_screen.h"
#include "wce/windows.h"

namespace {

using wce::display::BlendChannel;

// Checks how a layered window is mixed into the captured screen while the primary surface keeps
// what lies beneath. Each check fills the layer, reads the primary pixel as RGB565, widens it to
// eight bits a channel and compares it with the RGB888 capture at the same point. Widening repeats
// the top bits in the low ones, so a full 31 becomes 255. The tests cover constant alpha, a colour
// key, change tracking and the return to normal painting once the style is removed.
BYTE Widen(uint32_t v, int bits) {
    return BYTE(bits == 5 ? (v << 3 | v >> 2) : (v << 2 | v >> 4));
}

struct Rgb {
    BYTE r, g, b;
};

// For 0xF800 the shifts give 31, 0 and 0, which widen to (255, 0, 0).
Rgb Of565(WORD p) {
    return {Widen(p >> 11, 5), Widen((p >> 5) & 0x3F, 6), Widen(p & 0x1F, 5)};
}

// Captures the whole screen for one pixel. Rows follow each other without padding at three bytes a
// pixel, so the offset is (y * width + x) * 3.
Rgb Captured(int x, int y) {
    std::vector<BYTE> rgb(WCE_SCREEN_RGB888_BYTES);
    EXPECT_TRUE(WceCaptureScreen(rgb.data(), UINT(rgb.size())));
    const BYTE* p = rgb.data() + (size_t(y) * WCE_SCREEN_WIDTH + size_t(x)) * 3;
    return {p[0], p[1], p[2]};
}

class Layered : public testing::Test {
protected:
    void SetUp() override {
        WNDCLASSW cls{};
        cls.lpfnWndProc = DefWindowProcW;
        cls.lpszClassName = u"Plain";
        RegisterClassW(&cls); // no background brush: erasing leaves the pixels alone
        // The window covers x from 20 to 59 and y from 30 to 79, so the tests sample (30, 40)
        // inside it and (10, 10) outside.
        window = CreateWindowExW(WS_EX_LAYERED, u"Plain", u"", WS_POPUP | WS_VISIBLE, 20, 30,
                                 40, 50, nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(window);
    }
    // Draws in client coordinates; the rectangle matches the window's size, so the whole layer
    // takes the colour.
    void Fill(COLORREF color) {
        HDC dc = GetDC(window);
        HBRUSH brush = CreateSolidBrush(color);
        RECT all{0, 0, 40, 50};
        FillRect(dc, &all, brush);
        DeleteObject(brush);
        ReleaseDC(window, dc);
    }
    HWND window = nullptr;
};

TEST_F(Layered, AlphaMixesTheLayerOverThePrimarySurface) {
    for (int alpha : {0, 128, 255}) {
        SCOPED_TRACE(alpha);
        ASSERT_TRUE(SetLayeredWindowAttributes(window, 0, BYTE(alpha), LWA_ALPHA));
        // Read before the fill, so that the later comparison shows whether drawing touched the
        // primary surface.
        const WORD beneath = WceGetPrimaryPixel(30, 40);
        Fill(RGB(255, 0, 0));
        // The window drew on its own surface, not on the primary one.
        EXPECT_EQ(WceGetPrimaryPixel(30, 40), beneath);
        const Rgb below = Of565(beneath), seen = Captured(30, 40);
        // If the red beneath were already 255, every alpha would give the same red and the check
        // would prove nothing.
        ASSERT_NE(below.r, 255);
        EXPECT_EQ(seen.r, BlendChannel(255, below.r, BYTE(alpha)));
        EXPECT_EQ(seen.g, BlendChannel(0, below.g, BYTE(alpha)));
        EXPECT_EQ(seen.b, BlendChannel(0, below.b, BYTE(alpha)));
        const Rgb outside = Captured(10, 10);
        const Rgb primaryOutside = Of565(WceGetPrimaryPixel(10, 10));
        EXPECT_EQ(outside.r, primaryOutside.r);
    }
    // The expected values above come from BlendChannel itself, so fixed numbers check it
    // separately: alpha 0 gives the lower value, 255 the upper one.
    EXPECT_EQ(BlendChannel(200, 100, 0), 100);
    EXPECT_EQ(BlendChannel(200, 100, 255), 200);
    EXPECT_EQ(BlendChannel(255, 0, 128), 128);
}

TEST_F(Layered, ColourKeyShowsWhatLiesBelowAndLeavingTheStyleRestoresPainting) {
    ASSERT_TRUE(SetLayeredWindowAttributes(window, RGB(0, 255, 0), 0, LWA_COLORKEY));
    // The whole layer takes the key colour, so the capture must equal the primary surface.
    Fill(RGB(0, 255, 0));
    const Rgb below = Of565(WceGetPrimaryPixel(30, 40)), seen = Captured(30, 40);
    EXPECT_EQ(seen.r, below.r);
    EXPECT_EQ(seen.g, below.g);
    EXPECT_EQ(seen.b, below.b);

    RECT changed;
    // Takes the changes collected so far, so the next call reports the blue fill.
    WceTakeScreenChanges(&changed);
    Fill(RGB(0, 0, 255)); // a change of the layer alone is a change of the screen
    ASSERT_TRUE(WceTakeScreenChanges(&changed));
    // The reported rectangle may be larger than the window but must span its columns, 20 to 60.
    EXPECT_LE(changed.left, 20);
    EXPECT_GE(changed.right, 60);

    // Removing the style also drops the layer attributes, and later drawing goes to the primary
    // surface.
    SetWindowLongW(window, GWL_EXSTYLE, 0);
    EXPECT_FALSE(GetLayeredWindowAttributes(window, nullptr, nullptr, nullptr));
    Fill(RGB(255, 0, 0));
    EXPECT_EQ(WceGetPrimaryPixel(30, 40), WORD(0xF800)); // back on the primary surface
}

} // namespace
