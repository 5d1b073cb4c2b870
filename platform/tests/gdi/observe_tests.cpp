// The text calls a recorded thread makes, and where they land on the screen: a window DC's
// origin, the copies from bitmaps to windows, the logical rectangle where no copy was seen.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "gdi/window_surface.h"
#include "gdi_fixture.h"
#include "wce/host_trace.h"
#include "wce/kernel.h"

using gdi_test::Dib;

namespace {

struct Call {
    std::u16string text;
    RECT rect;
    COLORREF color;
    UINT format;
    BOOL onScreen;
};

std::vector<Call> Take(DWORD thread = GetCurrentThreadId()) {
    std::vector<Call> calls;
    WceTakeTextCalls(
        thread,
        [](const WceTextCall* c, void* out) {
            static_cast<std::vector<Call>*>(out)->push_back(
                {c->text, c->rect, c->color, c->format, c->onScreen});
        },
        &calls);
    return calls;
}

void ExpectCall(const Call& c, const std::u16string& text, RECT rect, COLORREF color,
                bool onScreen) {
    EXPECT_EQ(c.text, text);
    EXPECT_EQ((std::vector<LONG>{c.rect.left, c.rect.top, c.rect.right, c.rect.bottom}),
              (std::vector<LONG>{rect.left, rect.top, rect.right, rect.bottom}))
        << std::string(text.begin(), text.end());
    EXPECT_EQ(c.color, color);
    EXPECT_EQ(c.onScreen, onScreen ? TRUE : FALSE);
}

// A stand-in for the windowing family: window 1, its client area at `windowOrigin`, all of
// the screen visible.
POINT windowOrigin{0, 0};

bool OneWindow(HWND window, bool, wce::gdi::WindowSurface* out) {
    if (window != reinterpret_cast<HWND>(1)) return false;
    out->origin = windowOrigin;
    out->visible = {RECT{0, 0, 240, 320}};
    return true;
}

// The DC of that window with its client area at (x, y) of the screen.
class Window {
public:
    Window(int x, int y) {
        windowOrigin = POINT{x, y};
        wce::gdi::SetWindowSurfaceQuery(OneWindow);
        dc_ = GetDC(reinterpret_cast<HWND>(1));
    }
    ~Window() { ReleaseDC(reinterpret_cast<HWND>(1), dc_); }
    HDC dc() const { return dc_; }

private:
    HDC dc_ = nullptr;
};

int Draw(HDC dc, const char16_t* text, RECT r, COLORREF color, UINT format = DT_VCENTER) {
    SetTextColor(dc, color);
    return DrawTextW(dc, text, -1, &r, format);
}

} // namespace

TEST(TextCalls, OnlyRecordedThreadsAreKeptUntilTaken) {
    Dib bitmap(16, 40, 20);
    Draw(bitmap.dc, u"before", RECT{0, 0, 40, 20}, 0);
    WceRecordTextCalls(GetCurrentThreadId(), TRUE);
    std::thread other([&] {
        Dib mine(16, 40, 20);
        Draw(mine.dc, u"other thread", RECT{0, 0, 40, 20}, 0);
    });
    other.join();
    Draw(bitmap.dc, u"after", RECT{0, 0, 40, 20}, RGB(1, 2, 3), DT_RIGHT);
    RECT measured{0, 0, 0, 0};
    DrawTextW(bitmap.dc, u"measured", -1, &measured, DT_CALCRECT);
    Draw(bitmap.dc, u"", RECT{0, 0, 40, 20}, 0);

    const std::vector<Call> calls = Take();
    ASSERT_EQ(calls.size(), 1u);
    ExpectCall(calls[0], u"after", RECT{0, 0, 40, 20}, RGB(1, 2, 3), false);
    EXPECT_EQ(calls[0].format, UINT(DT_RIGHT));
    EXPECT_TRUE(Take().empty()); // taken once

    WceRecordTextCalls(GetCurrentThreadId(), FALSE);
    Draw(bitmap.dc, u"stopped", RECT{0, 0, 40, 20}, 0);
    EXPECT_TRUE(Take().empty());
}

TEST(TextCalls, MappedToTheScreenThroughWindowsAndCopies) {
    Window window(30, 3);
    // A back buffer of the window's size whose viewport origin shifts what is drawn into it,
    // and a second bitmap it is first copied into.
    Dib back(16, 180, 20), middle(16, 180, 20);
    SetViewportOrgEx(back.dc, 5, 0, nullptr);
    WceRecordTextCalls(GetCurrentThreadId(), TRUE);

    Draw(back.dc, u"previous", RECT{0, 0, 40, 20}, RGB(255, 0, 0), DT_RIGHT | DT_VCENTER);
    Draw(window.dc(), u"straight", RECT{10, 2, 50, 18}, RGB(0, 255, 0));
    Draw(back.dc, u"no room", RECT{0, 0, -19, 20}, RGB(255, 0, 0));
    SIZE size{};
    GetTextExtentPoint32W(back.dc, u"point", 5, &size);
    SetTextColor(back.dc, RGB(0, 0, 255));
    TextOutW(back.dc, 60, 2, u"point", 5);
    BitBlt(middle.dc, 0, 0, 180, 20, back.dc, -5, 0, SRCCOPY);
    BitBlt(window.dc(), 2, 1, 180, 20, middle.dc, 0, 0, SRCCOPY);

    // Not copied anywhere: its rectangle stays the one it was given.
    Dib overlayItem(16, 50, 20);
    SetViewportOrgEx(overlayItem.dc, -120, -3, nullptr);
    Draw(overlayItem.dc, u"overlay", RECT{120, 3, 170, 23}, RGB(9, 9, 9));

    const std::vector<Call> calls = Take();
    ASSERT_EQ(calls.size(), 5u);
    // Drawing order is kept, whenever each call reached the screen.
    ExpectCall(calls[0], u"previous", RECT{37, 4, 77, 24}, RGB(255, 0, 0), true);
    ExpectCall(calls[1], u"straight", RECT{40, 5, 80, 21}, RGB(0, 255, 0), true);
    ExpectCall(calls[2], u"no room", RECT{37, 4, 18, 24}, RGB(255, 0, 0), true);
    ExpectCall(calls[3], u"point", RECT{97, 6, 97 + size.cx, 6 + size.cy}, RGB(0, 0, 255),
               true);
    EXPECT_EQ(calls[3].format, 0u);
    ExpectCall(calls[4], u"overlay", RECT{120, 3, 170, 23}, RGB(9, 9, 9), false);
    WceRecordTextCalls(GetCurrentThreadId(), FALSE);
}

TEST(TextCalls, AStretchScalesAndAnotherThreadsCopyMovesNothing) {
    Window window(0, 100);
    Dib back(16, 100, 20);
    WceRecordTextCalls(GetCurrentThreadId(), TRUE);
    Draw(back.dc, u"wide", RECT{10, 0, 50, 20}, 0);
    std::thread other([&] { BitBlt(window.dc(), 0, 0, 100, 20, back.dc, 0, 0, SRCCOPY); });
    other.join();
    StretchBlt(window.dc(), 20, 0, 200, 40, back.dc, 0, 0, 100, 20, SRCCOPY);
    const std::vector<Call> calls = Take();
    ASSERT_EQ(calls.size(), 1u);
    ExpectCall(calls[0], u"wide", RECT{40, 100, 120, 140}, 0, true);
    WceRecordTextCalls(GetCurrentThreadId(), FALSE);
}
