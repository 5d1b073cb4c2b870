// Painting without backing store: the erase and paint sequences that showing, moving,
// raising and uncovering produce, and window DCs clipped to what shows.
#include <gtest/gtest.h>

#include "recorder.h"
#include "wce/host_screen.h"

namespace {

// Checks which windows are erased and painted when the window arrangement changes, and which
// pixels drawing may reach. The fixture separates messages sent during a change from those that
// arrive once the queue runs: Now reads the log right after the change and AfterPump reads it
// again after pumping. The sequence test compares both lists with a table, while the other tests
// read pixels of the primary surface to check brushes, clipping and the update region. Most
// windows are made with overlapping coordinates on purpose.
HWND Make(DWORD style, RECT r, DWORD exStyle = 0) {
    return CreateWindowExW(exStyle | WS_EX_NOACTIVATE, u"Rec", u"", style, r.left, r.top,
                           r.right - r.left, r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
}

// Keeps the top 5, 6 and 5 bits of the channels, as the primary surface does: RGB(255, 0, 0)
// becomes 0xF800.
WORD Rgb565(COLORREF c) {
    return static_cast<WORD>(((GetRValue(c) >> 3) << 11) | ((GetGValue(c) >> 2) << 5) |
                             (GetBValue(c) >> 3));
}

class Painting : public testing::Test {
protected:
    void SetUp() override {
        RegisterRecordingClass();
        WceClearScreen(RGB(0, 0, 0));
    }
    // What a change does at once (erases, top window first) and then when the queue runs.
    std::vector<Recorded> Now() { return Recorder::Get().TakePaint(); }
    // Reading the log empties it, so a test that needs the immediate messages has to call Now
    // first; otherwise they are mixed in here.
    std::vector<Recorded> AfterPump() {
        Pump();
        return Recorder::Get().TakePaint();
    }
};

TEST_F(Painting, SequencesOfShowMoveRaiseAndUncover) {
    // The two windows share the square from 50 to 100. Only the second one has a border, so it
    // alone is expected to receive WM_NCPAINT.
    HWND below = Make(WS_POPUP, {0, 0, 100, 100});
    HWND above = Make(WS_POPUP | WS_BORDER, {50, 50, 150, 150});
    HWND apart = Make(WS_POPUP | WS_VISIBLE, {200, 200, 230, 230});
    ShowWindow(below, SW_SHOW);
    // The result is dropped; the call clears the messages of the set-up so that the first step
    // starts with an empty log.
    AfterPump();
    struct Step {
        const char* what;
        std::function<void()> change;
        std::vector<Recorded> now;
        std::vector<Recorded> pumped;
    };
    // The steps run in order on the same windows, each starting from the state the previous one
    // left, so inserting or moving a step changes what later ones expect. The move from 50 to 60,
    // for example, uncovers a strip 10 pixels wide along the left and top of the shared square,
    // which is why the window below is erased and painted too.
    std::vector<Step> steps = {
        {"show",
         [&] { ShowWindow(above, SW_SHOWNOACTIVATE); },
         {{above, WM_NCPAINT}, {above, WM_ERASEBKGND}},
         {{above, WM_PAINT}}},
        {"move",
         [&] { MoveWindow(above, 60, 60, 100, 100, TRUE); },
         {{above, WM_NCPAINT}, {above, WM_ERASEBKGND}, {below, WM_ERASEBKGND}},
         {{above, WM_PAINT}, {below, WM_PAINT}}},
        {"move without repaint", [&] { MoveWindow(above, 50, 50, 100, 100, FALSE); }, {}, {}},
        {"raise the covered window",
         [&] {
             // The flags leave position, size and activation alone, so only the stacking order
             // changes. Just the covered corner becomes visible, and that is what gets erased.
             SetWindowPos(below, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
         },
         {{below, WM_ERASEBKGND}},
         {{below, WM_PAINT}}},
        {"raise it again: nothing new shows",
         [&] {
             SetWindowPos(below, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
         },
         {},
         {}},
        {"uncover by hiding",
         [&] { ShowWindow(below, SW_HIDE); },
         {{above, WM_NCPAINT}, {above, WM_ERASEBKGND}},
         {{above, WM_PAINT}}},
        {"invalidate without erase",
         [&] { InvalidateRect(above, nullptr, FALSE); },
         {},
         {{above, WM_PAINT}}},
        {"invalidate with erase: BeginPaint erases",
         [&] { InvalidateRect(above, nullptr, TRUE); },
         {},
         {{above, WM_PAINT}, {above, WM_ERASEBKGND}}},
        {"update now",
         [&] {
             InvalidateRect(above, nullptr, FALSE);
             // UpdateWindow sends WM_PAINT directly, so it shows up in the immediate list and
             // nothing is left for the pump.
             UpdateWindow(above);
         },
         {{above, WM_PAINT}},
         {}},
        {"uncover by destroying",
         [&] {
             // Brings the hidden window back and covers its corner again. The pump then discards
             // the messages this causes, so that only the effect of DestroyWindow is compared.
             ShowWindow(below, SW_SHOW);
             SetWindowPos(above, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
             AfterPump();
             DestroyWindow(above);
         },
         {{below, WM_ERASEBKGND}},
         {{below, WM_PAINT}}},
    };
    for (Step& step : steps) {
        step.change();
        // Recorded compares only window and message, so the table can leave out the parameters.
        EXPECT_EQ(Now(), step.now) << step.what;
        // The recorder logs a message before it passes it on. An erase sent by BeginPaint inside
        // the default WM_PAINT handling is therefore listed after WM_PAINT.
        EXPECT_EQ(AfterPump(), step.pumped) << step.what;
    }
    EXPECT_TRUE(IsWindow(apart)); // never touched by any step
}

TEST_F(Painting, EraseFillsTheClassBrushAndTheNullBrushPaintsNothing) {
    HWND white = Make(WS_POPUP | WS_VISIBLE, {0, 0, 40, 40});
    AfterPump();
    EXPECT_EQ(WceGetPrimaryPixel(10, 10), 0xFFFF);
    WNDCLASSW wc{};
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = u"Hollow";
    // Erasing with the null brush leaves the pixels alone, so whatever was on the screen before
    // shows through.
    wc.hbrBackground = (HBRUSH)GetStockObject(NULL_BRUSH);
    ASSERT_TRUE(RegisterClassW(&wc));
    CreateWindowExW(WS_EX_NOACTIVATE, u"Hollow", u"", WS_POPUP | WS_VISIBLE, 20, 20, 40, 40,
                    nullptr, nullptr, nullptr, nullptr);
    AfterPump();
    EXPECT_EQ(WceGetPrimaryPixel(25, 25), 0xFFFF); // still the white window below
    // This point lies in the hollow window but outside the white one, so it still has the black
    // from SetUp.
    EXPECT_EQ(WceGetPrimaryPixel(50, 50), 0x0000);
    // Hiding the white window shows the desktop's colour where nothing else is.
    ShowWindow(white, SW_HIDE);
    // Read without pumping: the desktop's colour is filled in while the window is being hidden.
    EXPECT_EQ(WceGetPrimaryPixel(5, 5), Rgb565(GetSysColor(COLOR_DESKTOP)));
}

TEST_F(Painting, WindowDcDoesNotDrawOverTheTopmostWindowCoveringIt) {
    HWND w = Make(WS_POPUP | WS_VISIBLE, {0, 0, 100, 100});
    HWND top = Make(WS_POPUP | WS_VISIBLE | WS_BORDER, {40, 40, 80, 80}, WS_EX_TOPMOST);
    AfterPump();
    HDC dc = GetDC(w);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    // Covers the whole client area, including the part under the topmost window, so only the
    // clipping of the DC protects that part.
    RECT all{0, 0, 100, 100};
    FillRect(dc, &all, red);
    ReleaseDC(w, dc);
    DeleteObject(red);
    EXPECT_EQ(WceGetPrimaryPixel(10, 10), 0xF800);
    EXPECT_EQ(WceGetPrimaryPixel(60, 60), 0xFFFF); // the topmost window's client area
    // Column 40 is the left edge of the topmost window, where its one-pixel border runs.
    EXPECT_EQ(WceGetPrimaryPixel(40, 60), Rgb565(GetSysColor(COLOR_WINDOWFRAME)));
    EXPECT_EQ(WceGetPrimaryPixel(90, 60), 0xF800);
    // Once the topmost window moves away, the window DC reaches the uncovered part.
    MoveWindow(top, 150, 150, 40, 40, TRUE);
    AfterPump();
    EXPECT_EQ(WceGetPrimaryPixel(60, 60), 0xFFFF); // erased with the class brush
    // The DC is fetched again after the move, so its clipping matches the new arrangement.
    dc = GetDC(w);
    FillRect(dc, &all, (HBRUSH)GetStockObject(BLACK_BRUSH));
    ReleaseDC(w, dc);
    EXPECT_EQ(WceGetPrimaryPixel(60, 60), 0x0000);
}

TEST_F(Painting, BeginPaintReportsTheUpdateRectangleAndClipsToIt) {
    HWND w = Make(WS_POPUP | WS_VISIBLE, {0, 0, 100, 100});
    AfterPump();
    RECT part{10, 10, 20, 20};
    // Only the square from 10 to 20 becomes invalid, and FALSE asks for no erase, which fErase
    // reports further down.
    InvalidateRect(w, &part, FALSE);
    RECT r;
    ASSERT_TRUE(GetUpdateRect(w, &r, FALSE));
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.bottom, 20);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(w, &ps);
    ASSERT_TRUE(dc);
    EXPECT_EQ(ps.rcPaint.right, 20);
    EXPECT_FALSE(ps.fErase);
    RECT all{0, 0, 100, 100};
    // The fill asks for the whole client area, but the DC is clipped to the update rectangle: (15,
    // 15) turns black and (25, 25) stays white.
    FillRect(dc, &all, (HBRUSH)GetStockObject(BLACK_BRUSH));
    EndPaint(w, &ps);
    EXPECT_EQ(WceGetPrimaryPixel(15, 15), 0x0000);
    EXPECT_EQ(WceGetPrimaryPixel(25, 25), 0xFFFF);
    // BeginPaint has validated the region, so nothing is left to update.
    EXPECT_FALSE(GetUpdateRect(w, &r, FALSE));
}

} // namespace
