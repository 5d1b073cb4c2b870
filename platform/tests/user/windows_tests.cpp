// Classes, creation and destruction, geometry, z-order, searches and window data.
#include <gtest/gtest.h>

#include <functional>

#include "recorder.h"
#include "wce/host_input.h"
#include "wce/kernel.h"

namespace {

// Takes edges and passes on a position and a size: {10, 5, 30, 15} becomes a window at (10, 5)
// that is 20 wide and 10 high. With WS_CHILD the parent argument is the parent and the position
// counts from its client area; with WS_POPUP it is the owner and the position is on the screen.
HWND Make(DWORD style, RECT r, HWND parent = nullptr, DWORD exStyle = 0, LPCWSTR name = u"w") {
    return CreateWindowExW(exStyle, u"Rec", name, style, r.left, r.top, r.right - r.left,
                           r.bottom - r.top, parent, nullptr, nullptr, nullptr);
}

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

class Windows : public testing::Test {
protected:
    void SetUp() override { RegisterRecordingClass(); }
};

// The steps depend on their order: the class is refused a second registration, cannot go while w
// exists, goes once w is destroyed, and then can be neither removed again nor used for a new
// window.
TEST_F(Windows, ClassRegistrationRules) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = u"REC"; // names compare without case
    EXPECT_EQ(RegisterClassW(&wc), 0);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_CLASS_ALREADY_EXISTS);

    HWND w = Make(WS_POPUP, {0, 0, 10, 10});
    ASSERT_TRUE(w);
    EXPECT_FALSE(UnregisterClassW(u"Rec", nullptr));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_CLASS_HAS_WINDOWS);
    EXPECT_TRUE(DestroyWindow(w));
    EXPECT_TRUE(UnregisterClassW(u"rec", nullptr));
    EXPECT_FALSE(UnregisterClassW(u"Rec", nullptr));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_CLASS_DOES_NOT_EXIST);

    EXPECT_EQ(Make(WS_POPUP, {0, 0, 10, 10}), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_CLASS_DOES_NOT_EXIST);
}

TEST_F(Windows, CreationSendsItsMessagesAndCarriesTheCreateStruct) {
    // Static because the window procedure is a lambda that must convert to a plain function
    // pointer and so cannot capture a local.
    static CREATESTRUCTW seen;
    WNDCLASSW wc{};
    wc.lpszClassName = u"Seen";
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        Recorder::Get().Add({h, m, wp, lp});
        if (m == WM_CREATE) seen = *reinterpret_cast<CREATESTRUCTW*>(lp);
        return DefWindowProcW(h, m, wp, lp);
    };
    ASSERT_TRUE(RegisterClassW(&wc));
    int param = 7;
    HWND w = CreateWindowExW(WS_EX_TOPMOST, u"Seen", u"Title", WS_POPUP | WS_VISIBLE | WS_BORDER, 5,
                             6, 70, 80, nullptr, nullptr, nullptr, &param);
    ASSERT_TRUE(w);
    std::vector<UINT> expected{WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE, WM_SHOWWINDOW};
    std::vector<UINT> got;
    // Painting and focus messages are dropped from the record, so the comparison covers only the
    // creation sequence and its order.
    for (UINT m : Kinds(Recorder::Get().Take()))
        if (m != WM_NCPAINT && m != WM_ERASEBKGND && m != WM_SETFOCUS) got.push_back(m);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(seen.lpCreateParams, &param);
    EXPECT_EQ(seen.x, 5);
    // The struct carries a width and a height, not a right and bottom edge, so cy is the 80 passed
    // in.
    EXPECT_EQ(seen.cy, 80);
    EXPECT_EQ(seen.dwExStyle, (DWORD)WS_EX_TOPMOST);
    EXPECT_EQ(std::u16string(seen.lpszName), u"Title");
    EXPECT_TRUE(IsWindowVisible(w));
    WCHAR name[16];
    // The count leaves out the terminator: four characters for Seen.
    EXPECT_EQ(GetClassNameW(w, name, 16), 4);
    EXPECT_EQ(std::u16string(name), u"Seen");
}

TEST_F(Windows, CreationFailsWhenCreateReturnsMinusOne) {
    WNDCLASSW wc{};
    wc.lpszClassName = u"Refuse";
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        Recorder::Get().Add({h, m, wp, lp});
        // WM_NCCREATE still goes to the default handler, so the window exists by the time
        // WM_CREATE turns it down. That is why the record below also holds the two destruction
        // messages.
        return m == WM_CREATE ? -1 : DefWindowProcW(h, m, wp, lp);
    };
    ASSERT_TRUE(RegisterClassW(&wc));
    EXPECT_EQ(CreateWindowExW(0, u"Refuse", u"", WS_POPUP | WS_VISIBLE, 0, 0, 9, 9, nullptr,
                              nullptr, nullptr, nullptr),
              nullptr);
    auto log = Recorder::Get().Take();
    ASSERT_EQ(Kinds(log), (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}));
    // Creation returned null, so the handle is taken from the first recorded message.
    EXPECT_FALSE(IsWindow(log[0].window));
    EXPECT_TRUE(UnregisterClassW(u"Refuse", nullptr)); // no window of it is left
}

TEST_F(Windows, DestroyTakesOwnedAndChildWindows) {
    HWND owner = Make(WS_POPUP, {0, 0, 100, 100});
    HWND owned = Make(WS_POPUP, {10, 10, 50, 50}, owner);
    HWND child = Make(WS_CHILD, {1, 1, 5, 5}, owner);
    ASSERT_TRUE(owner && owned && child);
    EXPECT_EQ(GetWindow(owned, GW_OWNER), owner);
    // GetParent gives the owner for a popup and the parent for a child, so both calls return the
    // same window here.
    EXPECT_EQ(GetParent(owned), owner);
    EXPECT_EQ(GetParent(child), owner);
    EXPECT_EQ(GetWindow(owner, GW_CHILD), child);
    // Throws away what creation recorded, so that the next Take holds only the destruction.
    Recorder::Get().Take();

    ASSERT_TRUE(DestroyWindow(owner));
    // The owned popup is finished completely before the owner hears anything. The child goes
    // between the owner's two messages, so the owner's WM_DESTROY still finds its children alive
    // and its WM_NCDESTROY comes last of all.
    std::vector<Recorded> expected{{owned, WM_DESTROY, 0, 0},   {owned, WM_NCDESTROY, 0, 0},
                                   {owner, WM_DESTROY, 0, 0},   {child, WM_DESTROY, 0, 0},
                                   {child, WM_NCDESTROY, 0, 0}, {owner, WM_NCDESTROY, 0, 0}};
    EXPECT_EQ(Recorder::Get().Take(), expected);
    EXPECT_FALSE(IsWindow(owner) || IsWindow(owned) || IsWindow(child));
}

TEST_F(Windows, BorderGeometryAndCoordinateMapping) {
    // The lyrics window's layout: a client area of (30, 3, 210, 23) inside one-pixel borders.
    int cx = GetSystemMetrics(SM_CXBORDER), cy = GetSystemMetrics(SM_CYBORDER);
    ASSERT_EQ(cx, 1);
    // The wanted client area is widened by one border on each side, giving an outer rectangle of
    // (29, 2, 211, 24). Its size of 182 by 22 less two borders each way leaves a client area of
    // 180 by 20, and the client origin falls on (30, 3).
    HWND w = Make(WS_POPUP | WS_BORDER, {30 - cx, 3 - cy, 210 + cx, 23 + cy});
    RECT r;
    ASSERT_TRUE(GetWindowRect(w, &r));
    EXPECT_TRUE(SameRect(r, {29, 2, 211, 24}));
    ASSERT_TRUE(GetClientRect(w, &r));
    EXPECT_TRUE(SameRect(r, {0, 0, 180, 20}));
    POINT p{0, 0};
    ClientToScreen(w, &p);
    EXPECT_EQ(p.x, 30);
    EXPECT_EQ(p.y, 3);
    ScreenToClient(w, &p);
    EXPECT_EQ(p.x, 0);

    // A child is placed from its parent's client origin: (30 + 10, 3 + 5) is (40, 8), and its size
    // of 20 by 10 puts the far corner at (60, 18).
    HWND child = Make(WS_CHILD | WS_VISIBLE, {10, 5, 30, 15}, w);
    ASSERT_TRUE(GetWindowRect(child, &r));
    EXPECT_TRUE(SameRect(r, {40, 8, 60, 18}));
    POINT pts[2] = {{0, 0}, {3, 4}};
    // Only the offset between the two client origins is added. The child has no border and sits at
    // (10, 5), so (3, 4) becomes (13, 9).
    MapWindowPoints(child, w, pts, 2);
    EXPECT_EQ(pts[1].x, 13);
    EXPECT_EQ(pts[1].y, 9);
    // The client origin is now (1, 1), one border in from the screen corner, which puts the child
    // at (11, 6) with its size unchanged.
    MoveWindow(w, 0, 0, 100, 50, FALSE);
    ASSERT_TRUE(GetWindowRect(child, &r));
    EXPECT_TRUE(SameRect(r, {11, 6, 31, 16})); // children move with their parent

    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 240);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 320);
}

// The three windows cover the same area, so a hit test names the front one and GetWindow shows the
// order behind it. From front to back the order starts as top, b, a, since a new window goes in
// front of the others in its band.
TEST_F(Windows, TopmostWindowsStayAboveTheOthers) {
    HWND top =
        Make(WS_POPUP | WS_VISIBLE, {0, 0, 50, 50}, nullptr, WS_EX_TOPMOST | WS_EX_NOACTIVATE);
    HWND a = Make(WS_POPUP | WS_VISIBLE, {0, 0, 50, 50});
    HWND b = Make(WS_POPUP | WS_VISIBLE, {0, 0, 50, 50});
    EXPECT_EQ(WindowFromPoint({10, 10}), top);
    EXPECT_EQ(GetWindow(top, GW_HWNDNEXT), b);
    EXPECT_EQ(GetWindow(b, GW_HWNDNEXT), a);
    EXPECT_EQ(GetWindow(a, GW_HWNDPREV), b);

    // The zero position and size are ignored because of the NOMOVE and NOSIZE flags, so only the
    // order changes: top, a, b.
    SetWindowPos(a, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(GetWindow(top, GW_HWNDNEXT), a); // HWND_TOP stays below the topmost band
    // HWND_TOPMOST moves b into the topmost band, in front of top, and sets the extended style bit
    // to match. The order is now b, top, a.
    SetWindowPos(b, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(WindowFromPoint({10, 10}), b);
    EXPECT_TRUE(GetWindowLongW(b, GWL_EXSTYLE) & WS_EX_TOPMOST);
    // Leaving the band puts b at the front of the ordinary windows, not back where it was: top, b,
    // a.
    SetWindowPos(b, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(WindowFromPoint({10, 10}), top);
    EXPECT_EQ(GetWindow(top, GW_HWNDNEXT), b);
    SetWindowPos(b, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), b);

    // A hidden window keeps its place in the order but is skipped by the hit test, so a, now ahead
    // of b, is found.
    ShowWindow(top, SW_HIDE);
    EXPECT_EQ(WindowFromPoint({10, 10}), a);
    EXPECT_EQ(WindowFromPoint({100, 100}), GetDesktopWindow());
}

TEST_F(Windows, WindowFromPointFindsTheDeepestChild) {
    HWND w = Make(WS_POPUP | WS_VISIBLE | WS_BORDER, {0, 0, 100, 100});
    // The border moves the children by one pixel, so this one covers (11, 11) to (41, 41) on the
    // screen and contains (20, 20). The hidden one covers (55, 55) but is passed over, and the
    // parent is found there.
    HWND child = Make(WS_CHILD | WS_VISIBLE, {10, 10, 40, 40}, w);
    HWND hidden = Make(WS_CHILD, {50, 50, 60, 60}, w);
    EXPECT_EQ(WindowFromPoint({20, 20}), child);
    EXPECT_EQ(WindowFromPoint({55, 55}), w);
    EXPECT_EQ(WindowFromPoint({0, 0}), w); // the border belongs to the window
    EXPECT_TRUE(IsChild(w, child));
    EXPECT_FALSE(IsWindowVisible(hidden));
}

TEST_F(Windows, FindWindowAndProcessIds) {
    HWND a = Make(WS_POPUP, {0, 0, 10, 10}, nullptr, 0, u"Lyrics Window");
    // This window reports process 4242 although the calling thread makes it. Below, its thread id
    // therefore equals that of a while its process id differs.
    HWND other = WceCreateWindowForProcess(4242, 0, u"Rec", u"Lyrics Window_000", WS_POPUP, 0, 0,
                                           10, 10, nullptr);
    ASSERT_TRUE(a && other);
    // Class and title are both matched without regard to case, and the whole title must match: the
    // longer title of other does not count.
    EXPECT_EQ(FindWindowW(u"rec", u"lyrics window"), a);
    EXPECT_EQ(FindWindowW(nullptr, u"Lyrics Window_000"), other);
    EXPECT_EQ(FindWindowW(u"Rec", u"Nothing"), nullptr);
    EXPECT_EQ(FindWindowW(u"NoClass", nullptr), nullptr);
    DWORD pid = 0;
    EXPECT_EQ(GetWindowThreadProcessId(other, &pid), GetWindowThreadProcessId(a, nullptr));
    EXPECT_EQ(pid, 4242u);
    GetWindowThreadProcessId(a, &pid);
    EXPECT_NE(pid, 4242u);

    int count = 0;
    // The callback adds to the counter through lParam and returns true below 100, which keeps the
    // enumeration going. A count of 2 needs a and other to be the only top-level windows at this
    // point.
    EnumWindows([](HWND, LPARAM lp) -> BOOL { return ++*reinterpret_cast<int*>(lp) < 100; },
                reinterpret_cast<LPARAM>(&count));
    EXPECT_EQ(count, 2);
}

// Keeps the procedure it replaced in the window's extra bytes at offset 0 and forwards to it,
// except for WM_USER, which it answers itself. The old procedure must be stored there before the
// first message that gets forwarded.
LRESULT CALLBACK Subclass(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    auto old = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(h, 0));
    if (m == WM_USER) return 99;
    return CallWindowProcW(old, h, m, wp, lp);
}

TEST_F(Windows, WindowDataTextAndSubclassing) {
    WNDCLASSW wc{};
    wc.lpszClassName = u"Extra";
    wc.lpfnWndProc = RecordingProc;
    // Eight extra bytes hold two LONG values, at offsets 0 and 4. Offset 8 is the first one
    // outside and fails with ERROR_INVALID_INDEX. The pointer stored at offset 0 later may take up
    // both slots, so the check of offset 4 comes first.
    wc.cbWndExtra = 8;
    ASSERT_TRUE(RegisterClassW(&wc));
    HWND w = CreateWindowExW(WS_EX_LAYERED, u"Extra", u"abc", WS_POPUP | WS_BORDER, 0, 0, 9, 9,
                             nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(w);
    EXPECT_EQ((DWORD)GetWindowLongW(w, GWL_STYLE), (DWORD)(WS_POPUP | WS_BORDER));
    EXPECT_EQ(SetWindowLongW(w, GWL_USERDATA, 1234), 0);
    EXPECT_EQ(GetWindowLongW(w, GWL_USERDATA), 1234);
    EXPECT_EQ(SetWindowLongW(w, 4, 77), 0);
    EXPECT_EQ(GetWindowLongW(w, 4), 77);
    EXPECT_EQ(GetWindowLongW(w, 8), 0); // past the extra bytes
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_INDEX);

    WCHAR text[8];
    EXPECT_EQ(GetWindowTextLengthW(w), 3);
    EXPECT_TRUE(SetWindowTextW(w, u"longer text"));
    // A buffer of 8 holds 7 characters and the terminator, so the text ends after the space.
    EXPECT_EQ(GetWindowTextW(w, text, 8), 7); // cut to the buffer, terminated
    EXPECT_EQ(std::u16string(text), u"longer ");

    LONG_PTR old = SetWindowLongPtrW(w, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(Subclass));
    // The old procedure is known only after the exchange, so no message may reach the window
    // between these two calls.
    SetWindowLongPtrW(w, 0, old);
    Recorder::Get().Take();
    EXPECT_EQ(SendMessageW(w, WM_USER, 0, 0), 99);
    EXPECT_EQ(SendMessageW(w, WM_USER + 1, 0, 0), 0);
    // WM_USER is missing from the record because Subclass answered 99 without calling the
    // recording procedure.
    EXPECT_EQ(Kinds(Recorder::Get().Take()), std::vector<UINT>{WM_USER + 1});

    BYTE alpha = 0;
    DWORD flags = 0;
    EXPECT_TRUE(SetLayeredWindowAttributes(w, 0, 120, LWA_ALPHA));
    EXPECT_TRUE(GetLayeredWindowAttributes(w, nullptr, &alpha, &flags));
    EXPECT_EQ(alpha, 120);
    EXPECT_EQ(flags, (DWORD)LWA_ALPHA);
    // Made without WS_EX_LAYERED, so setting layered attributes on it must fail.
    HWND plain = Make(WS_POPUP, {0, 0, 9, 9});
    EXPECT_FALSE(SetLayeredWindowAttributes(plain, 0, 120, LWA_ALPHA));
}

TEST_F(Windows, FocusAndEnabling) {
    HWND a = Make(WS_POPUP | WS_VISIBLE, {0, 0, 9, 9});
    HWND b = Make(WS_POPUP | WS_VISIBLE, {0, 0, 9, 9});
    EXPECT_EQ(GetFocus(), b); // shown windows are activated
    EXPECT_EQ(GetForegroundWindow(), b);
    Recorder::Get().Take();
    // SetFocus returns the window that had the focus before, and that window hears of its loss
    // before the new one hears of its gain.
    EXPECT_EQ(SetFocus(a), b);
    std::vector<Recorded> expected{{b, WM_KILLFOCUS, 0, 0}, {a, WM_SETFOCUS, 0, 0}};
    EXPECT_EQ(Recorder::Get().Take(), expected);
    // EnableWindow tells whether the window was disabled before the call: false here, and true
    // when it is enabled again below.
    EXPECT_FALSE(EnableWindow(a, FALSE));
    EXPECT_FALSE(IsWindowEnabled(a));
    EXPECT_EQ(GetFocus(), nullptr); // a disabled window loses the focus
    EXPECT_EQ(SetFocus(a), nullptr);
    EXPECT_TRUE(EnableWindow(a, TRUE));

    // WS_EX_NOACTIVATE lets the window be shown without coming to the foreground, unlike a and b
    // above.
    HWND quiet = Make(WS_POPUP | WS_VISIBLE, {0, 0, 9, 9}, nullptr, WS_EX_NOACTIVATE);
    EXPECT_NE(GetForegroundWindow(), quiet);
}

TEST_F(Windows, UnknownHandlesFailCleanly) {
    HWND bogus = reinterpret_cast<HWND>(0x7777);
    RECT r;
    POINT p{};
    WCHAR text[4];
    using Check = std::function<bool()>;
    // Each entry turns its function's own failure value, such as zero, null or FALSE, into false,
    // so that one loop can check them. The name identifies a failing case in the test output.
    std::vector<std::pair<const char*, Check>> cases = {
        {"IsWindow", [&] { return IsWindow(bogus); }},
        {"DestroyWindow", [&] { return DestroyWindow(bogus); }},
        {"ShowWindow", [&] { return ShowWindow(bogus, SW_SHOW); }},
        {"MoveWindow", [&] { return MoveWindow(bogus, 0, 0, 1, 1, TRUE); }},
        {"SetWindowPos", [&] { return SetWindowPos(bogus, HWND_TOP, 0, 0, 1, 1, 0); }},
        {"GetWindowRect", [&] { return GetWindowRect(bogus, &r); }},
        {"GetClientRect", [&] { return GetClientRect(bogus, &r); }},
        {"ClientToScreen", [&] { return ClientToScreen(bogus, &p); }},
        {"GetWindowTextW", [&] { return GetWindowTextW(bogus, text, 4) != 0; }},
        {"SetWindowTextW", [&] { return SetWindowTextW(bogus, u"x"); }},
        {"GetWindowLongW", [&] { return GetWindowLongW(bogus, GWL_STYLE) != 0; }},
        {"GetWindowThreadProcessId", [&] { return GetWindowThreadProcessId(bogus, nullptr) != 0; }},
        {"GetParent", [&] { return GetParent(bogus) != nullptr; }},
        {"GetWindow", [&] { return GetWindow(bogus, GW_OWNER) != nullptr; }},
        {"GetClassNameW", [&] { return GetClassNameW(bogus, text, 4) != 0; }},
        {"PostMessageW", [&] { return PostMessageW(bogus, WM_USER, 0, 0); }},
        {"SendMessageW", [&] { return SendMessageW(bogus, WM_USER, 0, 0) != 0; }},
        {"InvalidateRect", [&] { return InvalidateRect(bogus, nullptr, TRUE); }},
        {"UpdateWindow", [&] { return UpdateWindow(bogus); }},
        {"SetLayeredWindowAttributes", [&] { return SetLayeredWindowAttributes(bogus, 0, 1, 2); }},
        {"EnableWindow", [&] { return EnableWindow(bogus, TRUE); }},
        {"SetTimer", [&] { return SetTimer(bogus, 1, 10, nullptr) != 0; }},
    };
    for (auto& [name, call] : cases) {
        // Cleared for each case, so that an error code left by the one before cannot satisfy the
        // check.
        SetLastError(0);
        EXPECT_FALSE(call()) << name;
        // IsWindow merely answers a question, so no error code is expected of it. The std::string
        // makes this a comparison of text, not of pointers.
        if (std::string(name) != "IsWindow") {
            EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_WINDOW_HANDLE) << name;
        }
    }
    EXPECT_EQ(
        CreateWindowExW(0, u"Rec", u"", WS_CHILD, 0, 0, 1, 1, bogus, nullptr, nullptr, nullptr),
        nullptr);
}

} // namespace
