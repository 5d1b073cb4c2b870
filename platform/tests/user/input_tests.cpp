// Injected stylus and keys: where they go, in what coordinates, and the key state.
#include <gtest/gtest.h>

#include "recorder.h"
#include "wce/host_input.h"

namespace {

// Injects stylus and key events and checks both the window that each call returns and the messages
// that reach the queue. Windows use the recording class, so the stylus test compares the
// recorder's log with a table of client coordinates, while the key test takes messages off the
// queue itself to see their order. Asynchronous key state depends on earlier queries, so the order
// of those checks matters. The last test follows a caret from creation to the destruction of its
// window.
HWND Make(DWORD style, RECT r, DWORD exStyle = WS_EX_NOACTIVATE) {
    return CreateWindowExW(exStyle, u"Rec", u"", style, r.left, r.top, r.right - r.left,
                           r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
}

// The messages have to be dispatched before the recorder can hold them. The range from
// WM_MOUSEMOVE to WM_LBUTTONUP keeps move, button down and button up.
std::vector<Recorded> Mouse() {
    Pump();
    std::vector<Recorded> out;
    for (const Recorded& m : Recorder::Get().Take())
        if (m.message >= WM_MOUSEMOVE && m.message <= WM_LBUTTONUP) out.push_back(m);
    return out;
}

class Input : public testing::Test {
protected:
    void SetUp() override { RegisterRecordingClass(); }
};

TEST_F(Input, StylusDragWithCaptureDeliversClientCoordinates) {
    // The one-pixel border puts the client origin at (30, 3), so the press at screen (40, 10)
    // arrives as (10, 7).
    HWND w = Make(WS_POPUP | WS_VISIBLE | WS_BORDER, {29, 2, 211, 24});
    HWND other = Make(WS_POPUP | WS_VISIBLE, {0, 100, 240, 200});
    Pump();
    Recorder::Get().Take();

    EXPECT_EQ(WceStylusDown(40, 10), w);
    SetCapture(w);
    EXPECT_EQ(WceStylusMove(60, 150), w); // over the other window, still to the capture
    EXPECT_EQ(WceStylusUp(20, 0), w);
    ReleaseCapture();
    EXPECT_EQ(WceStylusMove(60, 150), other);
    EXPECT_EQ(WceStylusDown(5, 250), nullptr); // the desktop takes no input

    auto log = Mouse();
    ASSERT_EQ(log.size(), 4u);
    // Under capture the coordinates stay relative to w even outside it: (60, 150) gives (30, 147)
    // and (20, 0) gives (-10, -3). After the release, the other window at (0, 100) receives (60,
    // 50). The press on the desktop adds no entry.
    struct Expected {
        HWND window;
        UINT message;
        WPARAM keys;
        int x, y;
    } expected[] = {{w, WM_LBUTTONDOWN, MK_LBUTTON, 10, 7},
                    {w, WM_MOUSEMOVE, MK_LBUTTON, 30, 147},
                    {w, WM_LBUTTONUP, 0, -10, -3},
                    {other, WM_MOUSEMOVE, 0, 60, 50}};
    for (size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(log[i].window, expected[i].window) << i;
        EXPECT_EQ(log[i].message, expected[i].message) << i;
        EXPECT_EQ(log[i].wParam, expected[i].keys) << i;
        // The signed macros are needed because captured coordinates can be negative; LOWORD would
        // turn -10 into 65526.
        EXPECT_EQ(GET_X_LPARAM(log[i].lParam), expected[i].x) << i;
        EXPECT_EQ(GET_Y_LPARAM(log[i].lParam), expected[i].y) << i;
    }
}

TEST_F(Input, KeysGoToTheFocusWindowAndSetTheKeyState) {
    // An extended style of 0 replaces the default WS_EX_NOACTIVATE, so the window takes the focus
    // when it is created.
    HWND w = Make(WS_POPUP | WS_VISIBLE, {0, 0, 50, 50}, 0);
    ASSERT_EQ(GetFocus(), w);
    Pump();
    Recorder::Get().Take();
    EXPECT_EQ(GetAsyncKeyState('Q'), 0);
    EXPECT_EQ(WceKeyDown('Q'), w);
    // This query also uses up the mark for a new press, which is why the state is 0 after the key
    // goes up. The second press is not queried while down, so its mark survives the release.
    EXPECT_EQ(GetAsyncKeyState('Q') & 0xFFFF, 0x8081);
    EXPECT_EQ(GetKeyState('Q') & 0x8000, 0x8000);
    EXPECT_EQ(WceKeyUp('Q'), w);
    EXPECT_EQ(GetAsyncKeyState('Q'), 0);
    WceKeyDown('Q');
    WceKeyUp('Q');
    EXPECT_EQ(GetAsyncKeyState('Q'), 1); // went down since the last query
    EXPECT_EQ(WceTypeChar(u'\x4e2d'), w);

    MSG msg;
    std::vector<UINT> kinds;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        kinds.push_back(msg.message);
    }
    // Each WM_CHAR comes before the WM_KEYUP that was already queued when the key was translated.
    // The final WM_CHAR is the typed character, which has no key messages around it.
    EXPECT_EQ(kinds, (std::vector<UINT>{WM_KEYDOWN, WM_CHAR, WM_KEYUP, WM_KEYDOWN, WM_CHAR,
                                        WM_KEYUP, WM_CHAR}));
    // Relies on the failed peek that ended the loop leaving msg as the last message taken.
    EXPECT_EQ(msg.wParam, (WPARAM)0x4e2d);

    SetFocus(nullptr);
    ShowWindow(w, SW_HIDE);
    // Without a focus window the key has no receiver, yet its state still changes.
    EXPECT_EQ(WceKeyDown(VK_RETURN), nullptr);
    EXPECT_EQ(GetAsyncKeyState(VK_RETURN) & 0x8000, 0x8000);
    WceKeyUp(VK_RETURN);
}

TEST_F(Input, CaretIsStateOfTheOwningThread) {
    HWND w = Make(WS_POPUP, {0, 0, 50, 50});
    POINT p;
    // There is no caret yet, so there is no position to set.
    EXPECT_FALSE(SetCaretPos(1, 1));
    ASSERT_TRUE(CreateCaret(w, nullptr, 1, 16));
    EXPECT_TRUE(SetCaretPos(7, 3));
    ASSERT_TRUE(GetCaretPos(&p));
    EXPECT_EQ(p.x, 7);
    EXPECT_TRUE(ShowCaret(w));
    EXPECT_FALSE(ShowCaret(w)); // already shown
    EXPECT_TRUE(HideCaret(w));
    DestroyWindow(w);
    EXPECT_FALSE(GetCaretPos(&p)); // it went with its window
}

} // namespace
