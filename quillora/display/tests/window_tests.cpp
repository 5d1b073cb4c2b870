// The lyrics window: placing the display, the window's creation and names, the stylus drag
// and the messages of its procedure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display_test_util.h"
#include "display_util.h"

using namespace display_test;
using namespace quillora_display;

namespace {

const DWORD kOtherProcess = 4242;

RECT WindowRect(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return r;
}

// The buffer starts zeroed, so a window without text yields an empty string. At most 63 characters
// are returned, well above the longest name used here, such as "Lyrics Window_000".
std::u16string WindowName(HWND window) {
    WCHAR text[64] = {};
    GetWindowTextW(window, text, 64);
    return text;
}

// Covers rows 294 to 319, the bottom strip of the 240 x 320 screen. A test that wants the lyrics
// window owned by it has to call this before the display is placed, because the owner is settled
// when the window is created.
HWND MakeTaskBar() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"HHTaskBar";
    RegisterClassW(&wc);
    return CreateWindowExW(0, u"HHTaskBar", u"", WS_POPUP | WS_VISIBLE, 0, 294, 240, 26, nullptr,
                           nullptr, nullptr, nullptr);
}

// A mismatch prints only the actual edges and lets the test go on, so later checks in the same
// case still report.
void ExpectRect(const RECT& actual, const RECT& expected) {
    EXPECT_TRUE(RectsEqual(actual, expected))
        << actual.left << "," << actual.top << "," << actual.right << "," << actual.bottom;
}

std::u16string SavedLyricsRect() {
    return ReadMachineString(kSettingsKey, u"Lyrics Rect");
}

} // namespace

// The window is the lyrics area grown by its one-pixel border: 30,3,210,23 becomes 29,2,211,24.
// The client area is then exactly the lyrics area, and the memory bitmap has its size, 180 x 20.
TEST(PlaceDisplay, WindowCoversTheLyricsAreaOwnedByTheTaskBar) {
    UseDriver(Driver::None);
    HWND taskBar = MakeTaskBar();
    CLyricsCtrl c;
    OpenAndPlace(c);
    ASSERT_NE(c.hwnd, nullptr);
    EXPECT_EQ(c.displayState, 0);
    EXPECT_EQ(c.useOverlay, 0);
    ExpectRect(WindowRect(c.hwnd), RECT{29, 2, 211, 24});
    RECT client{};
    GetClientRect(c.hwnd, &client);
    // GetClientRect answers in client coordinates starting at 0,0, so the rectangle is mapped to
    // the screen before it is compared with the lyrics area.
    WCEClientToScreen(c.hwnd, &client);
    ExpectRect(client, RECT{30, 3, 210, 23});
    EXPECT_EQ(WindowName(c.hwnd), u"Lyrics Window");
    EXPECT_EQ(GetWindow(c.hwnd, GW_OWNER), taskBar);
    EXPECT_TRUE(IsWindowVisible(c.hwnd));
    // The mask limits the comparison to the three bits that matter here; other style bits may
    // differ without failing the test.
    EXPECT_EQ(DWORD(GetWindowLongW(c.hwnd, GWL_STYLE)) & (WS_POPUP | WS_BORDER | WS_VISIBLE),
              DWORD(WS_POPUP | WS_BORDER | WS_VISIBLE));
    EXPECT_EQ(DWORD(GetWindowLongW(c.hwnd, GWL_EXSTYLE)) & (WS_EX_NOACTIVATE | WS_EX_TOPMOST),
              DWORD(WS_EX_NOACTIVATE | WS_EX_TOPMOST));
    ASSERT_NE(c.memBitmap, nullptr);
    BITMAP bm{};
    GetObjectW(c.memBitmap, sizeof(bm), &bm);
    EXPECT_EQ(bm.bmWidth, 180);
    EXPECT_EQ(bm.bmHeight, 20);
}

// The setting asks for the overlay in every case, so the driver alone decides the path. No
// overlay, a failed allocation and a failed enable must all end in the same state: overlay off,
// overlayAvailable 0 and the window visible at its usual place.
TEST(PlaceDisplay, OverlayWhenTheDriverTakesItElseTheWindow) {
    const struct {
        Driver driver;
        bool overlay;
    } cases[] = {{Driver::Overlay, true},
                 {Driver::None, false},
                 {Driver::AllocateFails, false},
                 {Driver::EnableFails, false}};
    for (const auto& k : cases) {
        UseDriver(k.driver);
        WriteSettingDword(u"Lyrics Use Overlay", 1);
        CLyricsCtrl c;
        c.ReloadSettings();
        OpenAndPlace(c);
        ASSERT_NE(c.hwnd, nullptr);
        EXPECT_EQ(c.useOverlay, k.overlay ? 1 : 0) << int(k.driver);
        EXPECT_EQ(c.overlayAvailable, k.overlay ? 1 : 0);
        EXPECT_EQ(bool(WceIsOverlayEnabled()), k.overlay);
        // The window exists on the overlay path too, where it stays hidden, so hwnd alone doesn't
        // tell which path is in use.
        EXPECT_EQ(bool(IsWindowVisible(c.hwnd)), !k.overlay);
        if (!k.overlay) ExpectRect(WindowRect(c.hwnd), RECT{29, 2, 211, 24});
    }
}

TEST(CreateLyricsWindow, ReusesItsOwnWindowAndNumbersAroundOthers) {
    UseDriver(Driver::None);
    {
        CLyricsCtrl first;
        OpenAndPlace(first);
        ASSERT_NE(first.hwnd, nullptr);
        // A second controller of the same module finds the window of this process.
        CLyricsCtrl second;
        // The plain name is already taken, but by a window of this process, so the existing handle
        // comes back instead of a new window named with _000.
        EXPECT_EQ(second.CreateLyricsWindow(30, 3, 210, 23), first.hwnd);
    }

    const struct {
        std::vector<std::u16string> taken;
        std::u16string expected;
    } cases[] = {
        {{u"Lyrics Window"}, u"Lyrics Window_000"},
        {{u"Lyrics Window", u"Lyrics Window_000", u"Lyrics Window_001"}, u"Lyrics Window_002"}};
    for (const auto& k : cases) {
        WceResetDevice();
        CLyricsCtrl c;
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"Lyrics Class";
        // The class has to exist before the other process's windows can be created, since the
        // controller has not yet made a window after the reset. CreateLyricsWindow therefore also
        // runs with its class already registered.
        ASSERT_NE(RegisterClassW(&wc), 0);
        for (const auto& name : k.taken)
            ASSERT_NE(WceCreateWindowForProcess(kOtherProcess, 0, u"Lyrics Class", name.c_str(),
                                                WS_POPUP, 0, 100, 10, 10, nullptr),
                      nullptr);
        HWND window = c.CreateLyricsWindow(30, 3, 210, 23);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(WindowName(window), k.expected);
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        EXPECT_EQ(process, GetCurrentProcessId());
        DestroyWindow(window);
    }

    // With the name and its numbers 000 to 998 all taken, no window is made.
    WceResetDevice();
    CLyricsCtrl c;
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"Lyrics Class";
    ASSERT_NE(RegisterClassW(&wc), 0);
    WCHAR name[32] = u"Lyrics Window";
    // The pass with n = -1 uses the plain name and the passes 0 to 998 the numbered ones, 1000
    // windows in all. Number 999 stays free, so the null result below also shows that the search
    // ends at 998.
    for (int n = -1; n < 999; ++n) {
        if (n >= 0) wsprintfW(name, u"Lyrics Window_%03d", n);
        ASSERT_NE(WceCreateWindowForProcess(kOtherProcess, 0, u"Lyrics Class", name, WS_POPUP, 0,
                                            100, 10, 10, nullptr),
                  nullptr);
    }
    EXPECT_EQ(c.CreateLyricsWindow(30, 3, 210, 23), nullptr);
}

// The window keeps the position it was dragged to, while lyricsRect is its client area cut to the
// 240 x 320 screen. For dx = -50 the client area runs from -20 to 160 and is cut to 0 to 160;
// placing the display again adds the border, giving -1 to 161. The part cut off is not restored:
// the area stays 160 wide instead of 180.
TEST(LyricsWindowDrag, TapAndDragPartlyOffTheScreen) {
    const struct {
        int dx, dy;
        RECT window, lyrics, placed;
    } cases[] = {
        {0, 0, {29, 2, 211, 24}, {30, 3, 210, 23}, {29, 2, 211, 24}},
        {-50, 0, {-21, 2, 161, 24}, {0, 3, 160, 23}, {-1, 2, 161, 24}},
        {20, 300, {49, 302, 231, 324}, {50, 303, 230, 320}, {49, 302, 231, 321}},
    };
    for (const auto& k : cases) {
        WceResetDevice();
        UseDriver(Driver::None); // the setting asks for the overlay, the driver has none
        WriteSettingDword(u"Lyrics Use Overlay", 1);
        WriteSettingString(u"Lyrics Rect", RectText(30, 3, 210, 23).c_str());
        CLyricsCtrl c;
        c.ReloadSettings();
        OpenAndPlace(c);
        ASSERT_NE(c.hwnd, nullptr);
        const int x = 100, y = 10;
        // This pixel lies left of the window, whose edge is at 29, but on the top row of the
        // outline moved by -50, which spans -21 to 161. A change there during the drag can only
        // come from the outline.
        const WORD before = WceGetPrimaryPixel(20, 2);
        EXPECT_EQ(WceStylusDown(x, y), c.hwnd);
        // Each stylus event is pumped before the checks, so that the window procedure has handled
        // it when capture and pixels are read.
        PumpMessages();
        EXPECT_EQ(GetCapture(), c.hwnd);
        WceStylusMove(x + k.dx, y + k.dy);
        PumpMessages();
        if (k.dx == -50) {
            EXPECT_NE(WceGetPrimaryPixel(20, 2), before); // the moved outline
        }
        WceStylusUp(x + k.dx, y + k.dy);
        PumpMessages();
        EXPECT_EQ(GetCapture(), nullptr);

        ExpectRect(WindowRect(c.hwnd), k.window);
        ExpectRect(c.lyricsRect, k.lyrics);
        EXPECT_EQ(SavedLyricsRect(),
                  RectText(k.lyrics.left, k.lyrics.top, k.lyrics.right, k.lyrics.bottom));
        // The setting was written as 1, yet it reads 0 after the stylus is lifted, even for a tap
        // without movement: the path actually in use is saved along with the rectangle.
        EXPECT_EQ(ReadSettingDword(u"Lyrics Use Overlay"), 0u);
        c.PlaceDisplay();
        ExpectRect(WindowRect(c.hwnd), k.placed);
    }
}

TEST(LyricsWndProc, EraseBackgroundAlwaysAnswersOne) {
    UseDriver(Driver::None);
    CLyricsCtrl c;
    OpenAndPlace(c);
    ASSERT_NE(c.hwnd, nullptr);
    c.backColor = RGB(0, 255, 0);
    // A black screen makes the first check meaningful: the pixel stays 0 unless the erase painted
    // it.
    WceClearScreen(RGB(0, 0, 0));
    HDC dc = GetDC(c.hwnd);
    c.useOverlay = 1; // nothing is painted while the overlay is in use
    EXPECT_EQ(SendMessageW(c.hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0), 1);
    EXPECT_EQ(WceGetPrimaryPixel(100, 10), 0);
    c.useOverlay = 0;
    EXPECT_EQ(SendMessageW(c.hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0), 1);
    EXPECT_EQ(WceGetPrimaryPixel(100, 10), 0x07E0);
    // The last pixel of the client area, which ends at 210,23, so the fill has to reach the far
    // corner.
    EXPECT_EQ(WceGetPrimaryPixel(209, 22), 0x07E0);
    ReleaseDC(c.hwnd, dc);
}

// Only displayState 0, neither paused (1) nor closed (2), together with useOverlay 0 lets the
// message show the window. The fields are set by hand and the window is hidden before each case,
// so a visible window can only be the message's doing.
TEST(LyricsWndProc, RaiseOnlyWhileShownInTheWindow) {
    UseDriver(Driver::None);
    const struct {
        INT displayState, useOverlay;
        bool shown;
    } cases[] = {{0, 0, true}, {1, 0, false}, {2, 0, false}, {0, 1, false}};
    CLyricsCtrl c;
    OpenAndPlace(c);
    ASSERT_NE(c.hwnd, nullptr);
    for (const auto& k : cases) {
        ShowWindow(c.hwnd, SW_HIDE);
        c.displayState = k.displayState;
        c.useOverlay = k.useOverlay;
        SendMessageW(c.hwnd, WM_LYRICS_RAISE, 0, 0);
        EXPECT_EQ(bool(IsWindowVisible(c.hwnd)), k.shown) << k.displayState << k.useOverlay;
    }
    // Any other message above WM_USER posts the raise.
    c.displayState = 0;
    c.useOverlay = 0;
    ShowWindow(c.hwnd, SW_HIDE);
    SendMessageW(c.hwnd, WM_USER + 7, 0, 0);
    // Still hidden, because the sent message has only queued the raise; pumping the queue delivers
    // it.
    EXPECT_FALSE(IsWindowVisible(c.hwnd));
    PumpMessages();
    EXPECT_TRUE(IsWindowVisible(c.hwnd));
}

// The test never calls ReloadSettings itself, so the new position can only arrive through the
// message.
TEST(LyricsWndProc, SettingChangeReloadsAndPlacesTheDisplay) {
    UseDriver(Driver::None);
    CLyricsCtrl c;
    OpenAndPlace(c);
    ASSERT_NE(c.hwnd, nullptr);
    WriteSettingString(u"Lyrics Rect", RectText(40, 50, 200, 70).c_str());
    SendMessageW(c.hwnd, g_settingChangeMessage, 0, 0);
    PumpMessages();
    ExpectRect(WindowRect(c.hwnd), RECT{39, 49, 201, 71});
    EXPECT_TRUE(IsWindowVisible(c.hwnd));
}

TEST(LyricsWndProc, WakeUpRestartsTheOverlay) {
    UseDriver(Driver::Overlay);
    WriteSettingDword(u"Lyrics Use Overlay", 1);
    CLyricsCtrl c;
    c.ReloadSettings();
    OpenAndPlace(c);
    ASSERT_EQ(c.useOverlay, 1);
    ASSERT_NE(c.hwnd, nullptr);
    // Created after the overlay was first started, so the counts cover only the restart: exactly
    // one disable and one enable.
    DebugLines debug;
    SendMessageW(c.hwnd, g_wakeUpMessage, 0, 0);
    PumpMessages();
    EXPECT_EQ(debug.Count(u"Overlay1_Disable!"), 1);
    EXPECT_EQ(debug.Count(u"Overlay1_Enable Success!"), 1);
    EXPECT_TRUE(WceIsOverlayEnabled());
    EXPECT_FALSE(IsWindowVisible(c.hwnd)); // the raise does nothing on the overlay
}

// Moving to 102 x 32 leaves a client area of 100 x 30 inside the border, and the memory bitmap
// must follow that size rather than the lyrics area's 180 x 20.
TEST(LyricsWndProc, SizeRebuildsTheMemoryDcAndDestroyForgetsTheWindow) {
    UseDriver(Driver::None);
    CLyricsCtrl c;
    OpenAndPlace(c);
    ASSERT_NE(c.hwnd, nullptr);
    MoveWindow(c.hwnd, 10, 10, 102, 32, TRUE);
    BITMAP bm{};
    ASSERT_NE(c.memBitmap, nullptr);
    GetObjectW(c.memBitmap, sizeof(bm), &bm);
    EXPECT_EQ(bm.bmWidth, 100);
    EXPECT_EQ(bm.bmHeight, 30);

    // A frame fills the rebuilt client area (11, 11)-(111, 41) with the background, up to the
    // lyrics area's height; after the window is gone the same frame draws nothing.
    c.backColor = RGB(0, 255, 0);
    const auto frame = [&c] {
        c.DrawLyricsItems(LyricsDrawItem{nullptr, {}, 0},
                          LyricsDrawItem{u"x", RECT{200, 3, 210, 23}, RGB(255, 0, 0)},
                          LyricsDrawItem{nullptr, {}, 0});
    };
    // The background covers 20 rows from y = 11, so 110,30 is its last pixel and 50,31 lies just
    // below it. The points at x = 10 and x = 111 fall on the border and stay black.
    const struct {
        LONG x, y;
        WORD expected;
    } shown[] = {{11, 11, 0x07E0}, {110, 30, 0x07E0}, {10, 20, 0}, {111, 20, 0}, {50, 31, 0}};
    WceClearScreen(RGB(0, 0, 0));
    frame();
    for (const auto& p : shown)
        EXPECT_EQ(WceGetPrimaryPixel(p.x, p.y), p.expected) << p.x << "," << p.y;

    DestroyWindow(c.hwnd);
    // The test leaves the field alone, so it is the window's destruction that clears it. The frame
    // that follows relies on this to draw nothing instead of using a dead handle.
    EXPECT_EQ(c.hwnd, nullptr);
    WceClearScreen(RGB(0, 0, 0));
    frame();
    for (const auto& p : shown)
        EXPECT_EQ(WceGetPrimaryPixel(p.x, p.y), 0) << p.x << "," << p.y;
}

// Pausing gives state 1 and closing the song state 2; both must hide the window and switch the
// overlay off, whichever path was in use.
TEST(PlaceDisplay, PauseAndStopHideTheDisplay) {
    const struct {
        Driver driver;
        bool close;
        INT state;
    } cases[] = {{Driver::None, false, 1},
                 {Driver::None, true, 2},
                 {Driver::Overlay, false, 1},
                 {Driver::Overlay, true, 2}};
    for (const auto& k : cases) {
        WceResetDevice();
        UseDriver(k.driver);
        WriteSettingDword(u"Lyrics Use Overlay", 1);
        CLyricsCtrl c;
        c.ReloadSettings();
        OpenAndPlace(c);
        ASSERT_NE(c.hwnd, nullptr);
        if (k.close)
            c.CloseSong();
        else
            c.PauseDisplay();
        EXPECT_EQ(c.displayState, k.state);
        EXPECT_FALSE(IsWindowVisible(c.hwnd));
        EXPECT_FALSE(WceIsOverlayEnabled());
        // Placing the display again shows it on the same path.
        OpenAndPlace(c);
        EXPECT_EQ(c.displayState, 0);
        EXPECT_EQ(bool(WceIsOverlayEnabled()), k.driver == Driver::Overlay);
        EXPECT_EQ(bool(IsWindowVisible(c.hwnd)), k.driver == Driver::None);
    }
}
