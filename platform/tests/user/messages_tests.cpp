// Queues on one thread: registered messages, posting and peeking with filters, broadcast,
// WM_QUIT, key translation, timers, and WM_PAINT coming last.
#include <gtest/gtest.h>

#include "recorder.h"
#include "wce/kernel.h"

namespace {

// Checks the order and filtering of messages on a single thread's queue. Tests post to their own
// windows or to the thread, then either take messages with PeekMessageW and GetMessageW and
// inspect them, or pump and read what the recording procedure logged. The fixture drains the queue
// and the log before each test that uses it, since a leftover message would shift the expected
// order. Timers are awaited with a blocking GetMessageW, so those checks need no sleep.
HWND Make(DWORD style, HWND parent = nullptr) {
    return CreateWindowExW(0, u"Rec", u"", style, 0, 0, 20, 20, parent, nullptr, nullptr, nullptr);
}

class Messages : public testing::Test {
protected:
    void SetUp() override {
        RegisterRecordingClass();
        // Pumping can itself add log entries, so the log is cleared after it.
        Pump();
        Recorder::Get().Take();
    }
};

TEST(RegisteredMessages, SameNameSameNumberInTheRegisteredRange) {
    UINT a = RegisterWindowMessageW(u"Lyrics Setting Change");
    EXPECT_GE(a, 0xC000u);
    EXPECT_LE(a, 0xFFFFu);
    // Names are compared without regard to case.
    EXPECT_EQ(RegisterWindowMessageW(u"LYRICS SETTING CHANGE"), a);
    EXPECT_NE(RegisterWindowMessageW(u"TARVEX_SYSTEM_WAKEUP_MESSAGE"), a);
    EXPECT_EQ(RegisterWindowMessageW(u""), 0u);
    EXPECT_EQ(RegisterWindowMessageW(nullptr), 0u);
}

TEST_F(Messages, PeekFiltersByRangeAndWindowAndCanLeaveMessages) {
    HWND a = Make(WS_POPUP), b = Make(WS_POPUP);
    HWND child = Make(WS_CHILD, a);
    // Each message has its own number and wParam, so every peek below can tell which one it
    // received.
    PostMessageW(a, WM_USER + 1, 1, 0);
    PostMessageW(b, WM_USER + 2, 2, 0);
    PostMessageW(child, WM_USER + 3, 3, 0);
    PostThreadMessageW(GetCurrentThreadId(), WM_APP, 4, 0);
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_USER + 2, WM_USER + 2, PM_NOREMOVE));
    EXPECT_EQ(msg.hwnd, b);
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_USER + 2, WM_USER + 3, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 2u); // the one left in place is still first
    ASSERT_TRUE(PeekMessageW(&msg, a, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, (UINT)WM_USER + 1);
    ASSERT_TRUE(PeekMessageW(&msg, a, 0, 0, PM_REMOVE)); // a's children count for a
    EXPECT_EQ(msg.hwnd, child);
    // Only the thread message is left, and it belongs to no window, so a filter on a does not
    // match it.
    EXPECT_FALSE(PeekMessageW(&msg, a, 0, 0, PM_REMOVE));
    // A window filter of -1 selects messages posted to the thread itself, whose hwnd is null.
    ASSERT_TRUE(PeekMessageW(&msg, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, nullptr);
    EXPECT_EQ(msg.message, (UINT)WM_APP);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(Messages, BroadcastReachesEachTopLevelWindowOnce) {
    HWND a = Make(WS_POPUP | WS_VISIBLE), b = Make(WS_POPUP);
    // The child is visible and of the same class, so it would appear in the log if the broadcast
    // reached children. The hidden popup b must receive it all the same.
    Make(WS_CHILD | WS_VISIBLE, a);
    Pump();
    Recorder::Get().Take();
    UINT msgId = RegisterWindowMessageW(u"WMPlayer_PluginAddRemove");
    ASSERT_TRUE(PostMessageW(HWND_BROADCAST, msgId, 0, 0));
    Pump();
    std::vector<HWND> got;
    for (const Recorded& m : Recorder::Get().Take())
        if (m.message == msgId) got.push_back(m.window);
    // Sorting removes the delivery order from the comparison but keeps duplicates, so a window
    // reached twice would still fail the test.
    std::sort(got.begin(), got.end());
    std::vector<HWND> expected{a, b};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
}

TEST_F(Messages, QuitComesAfterPostedMessages) {
    HWND a = Make(WS_POPUP);
    PostMessageW(a, WM_USER, 0, 0);
    PostQuitMessage(3);
    MSG msg;
    ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, (UINT)WM_USER);
    // For WM_QUIT, GetMessageW returns 0 but still fills in msg, with the exit code in wParam.
    EXPECT_FALSE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, (UINT)WM_QUIT);
    EXPECT_EQ(msg.wParam, 3u);
    // An invalid window handle gives -1, which is not FALSE; a loop that only tests for nonzero
    // would keep running.
    EXPECT_EQ(GetMessageW(&msg, reinterpret_cast<HWND>(0x7777), 0, 0), -1);
}

TEST_F(Messages, TranslateTurnsKeysIntoCharacters) {
    HWND a = Make(WS_POPUP);
    struct Case {
        WPARAM key;
        WCHAR ch; // 0: no WM_CHAR
    };
    for (Case c : {Case{'A', u'a'}, Case{'7', u'7'}, Case{VK_BACK, 8}, Case{VK_SPACE, u' '},
                   Case{VK_LEFT, 0}}) {
        // The key message is built by hand and never queued, so anything the peek finds was posted
        // by TranslateMessage.
        MSG key{a, WM_KEYDOWN, c.key, 1, 0, {}};
        EXPECT_EQ(TranslateMessage(&key), c.ch != 0);
        MSG msg;
        // Taking the character off here leaves the queue empty for the next case.
        bool got = PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);
        EXPECT_EQ(got, c.ch != 0) << c.key;
        if (got) {
            EXPECT_EQ(msg.message, (UINT)WM_CHAR);
            EXPECT_EQ(msg.wParam, (WPARAM)c.ch);
        }
    }
}

TEST_F(Messages, TimersTickUntilKilled) {
    HWND a = Make(WS_POPUP);
    // A timer that belongs to a window keeps the id it was given; the period is 10 milliseconds.
    ASSERT_EQ(SetTimer(a, 5, 10, nullptr), 5u);
    MSG msg;
    ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, (UINT)WM_TIMER);
    EXPECT_EQ(msg.wParam, 5u);
    EXPECT_TRUE(KillTimer(a, 5));
    EXPECT_FALSE(KillTimer(a, 5));
    // Static, because a lambda passed as a plain function pointer cannot capture a local variable.
    static int calls = 0;
    // Without a window the requested id is not used; the returned one is needed to kill the timer.
    UINT_PTR id = SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR, DWORD) { ++calls; });
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    // Dispatching is what runs the callback; taking the message off the queue does not.
    DispatchMessageW(&msg);
    EXPECT_EQ(calls, 1);
    KillTimer(nullptr, id);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(Messages, PaintComesWhenNothingElseWaitsAndStopsOnceValidated) {
    HWND a = Make(WS_POPUP | WS_VISIBLE);
    Pump();
    Recorder::Get().Take();
    // The window is invalidated before the message is posted, yet WM_PAINT still comes second: it
    // depends on the update region and waits until no posted message is left.
    InvalidateRect(a, nullptr, FALSE);
    PostMessageW(a, WM_USER, 0, 0);
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, (UINT)WM_USER);
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, (UINT)WM_PAINT);
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)); // not validated yet
    EXPECT_EQ(msg.message, (UINT)WM_PAINT);
    DispatchMessageW(&msg); // the default procedure validates
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    RECT r;
    // Handling the paint emptied the update region, so no further WM_PAINT is produced.
    EXPECT_FALSE(GetUpdateRect(a, &r, FALSE));
}

} // namespace
