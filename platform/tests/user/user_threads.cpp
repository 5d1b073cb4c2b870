// Windows on several threads: posted messages run on the window's thread, sends between two
// threads in both directions do not deadlock, and the window table stands concurrent use.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "recorder.h"
#include "wce/kernel.h"

namespace {

// Thread id written by Proc when it handles WM_USER. Zero means the message has not run yet, which
// works because a thread id is never zero, so a test clears it before it posts or sends.
std::atomic<DWORD> ranOn{0};

// Answers by message number so that a test can check both where it ran and what came back. WM_USER
// + 1 returns lParam when wParam is zero. Otherwise it asks the window in wParam the same question
// and adds one, so an answer one higher proves that the nested send was made.
LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_USER) {
        ranOn = GetCurrentThreadId();
        return 0;
    }
    if (m == WM_USER + 1) {
        // Sends back to the window named in wParam (on the other thread) before answering.
        if (wp) return SendMessageW(reinterpret_cast<HWND>(wp), WM_USER + 1, 0, lp) + 1;
        return lp;
    }
    return DefWindowProcW(h, m, wp, lp);
}

HWND MakeWindow() {
    return CreateWindowExW(0, u"Threaded", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                           nullptr);
}

// A thread with a window of its own and a message loop, ended with WM_QUIT.
class LoopThread {
public:
    // Returns only once window_ and id_ can be read. The thread writes both before it sets ready_,
    // and that atomic store publishes the two plain fields to the thread spinning below. Starting
    // the thread in the body, after the members are initialised, keeps it from writing ready_ too
    // early.
    LoopThread() {
        thread_ = std::thread([this] {
            window_ = MakeWindow();
            id_ = GetCurrentThreadId();
            ready_ = true;
            MSG msg;
            // GetMessageW gives 0 for WM_QUIT and -1 for an error, so comparing with zero ends the
            // loop on both.
            while (GetMessageW(&msg, nullptr, 0, 0) > 0)
                DispatchMessageW(&msg);
            // A window can only be destroyed by the thread that created it, so this cannot move to
            // the destructor.
            DestroyWindow(window_);
        });
        while (!ready_)
            std::this_thread::yield();
    }
    ~LoopThread() {
        // The quit message goes to the thread, not to a window, and the join keeps this object
        // alive while the lambda still uses it.
        PostThreadMessageW(id_, WM_QUIT, 0, 0);
        thread_.join();
    }
    HWND window() const { return window_; }
    DWORD id() const { return id_; }

private:
    std::thread thread_;
    std::atomic<bool> ready_{false};
    HWND window_ = nullptr;
    DWORD id_ = 0;
};

class Threads : public testing::Test {
protected:
    void SetUp() override {
        WNDCLASSW wc{};
        wc.lpfnWndProc = Proc;
        wc.lpszClassName = u"Threaded";
        // The result is not checked, because the class may still be registered from an earlier
        // test in the same run.
        RegisterClassW(&wc);
    }
};

TEST_F(Threads, PostedMessageRunsOnTheWindowsThread) {
    LoopThread loop;
    ranOn = 0;
    ASSERT_TRUE(PostMessageW(loop.window(), WM_USER, 0, 0));
    // A post returns before the message is handled, so the test waits for Proc to store an id. The
    // send further down returns after Proc has run and needs no wait.
    while (!ranOn)
        std::this_thread::yield();
    EXPECT_EQ(ranOn.load(), loop.id());
    EXPECT_EQ(GetWindowThreadProcessId(loop.window(), nullptr), loop.id());
    ranOn = 0;
    SendMessageW(loop.window(), WM_USER, 0, 0); // a send runs there too
    EXPECT_EQ(ranOn.load(), loop.id());
}

TEST_F(Threads, SendsBothWaysWithoutDeadlock) {
    HWND mine = MakeWindow();
    LoopThread loop;
    // Nested: our send makes the other thread send back to us while we wait.
    EXPECT_EQ(SendMessageW(loop.window(), WM_USER + 1, reinterpret_cast<WPARAM>(mine), 41), 42);

    // Both threads send to each other at the same time, many times.
    std::atomic<int> bad{0};
    std::thread other([&] {
        HWND theirs = MakeWindow();
        for (int i = 0; i < 300; ++i)
            if (SendMessageW(mine, WM_USER + 1, 0, i) != i) ++bad;
        DestroyWindow(theirs);
    });
    for (int i = 0; i < 300; ++i) {
        if (SendMessageW(loop.window(), WM_USER + 1, 0, i) != i) ++bad;
        MSG msg;
        // PeekMessageW also runs sends that are waiting for this thread, so the other thread gets
        // its answers between our own sends.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    }
    // Serve the other thread's remaining sends until it is done.
    std::atomic<bool> done{false};
    // Joining on this thread would block it without serving sends, while other may be waiting for
    // an answer from mine. A helper does the join, and this thread keeps peeking until done is
    // set.
    std::thread joiner([&] {
        other.join();
        done = true;
    });
    MSG msg;
    while (!done)
        PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);
    joiner.join();
    EXPECT_EQ(bad.load(), 0);
    DestroyWindow(mine);
}

TEST_F(Threads, WindowsGoWithTheirThread) {
    HWND left = nullptr;
    // The thread ends without calling DestroyWindow, so only its exit can remove the window. The
    // window covered (10, 10), where the hit test below must now find the desktop, and the class
    // can only be unregistered if no window of it remains.
    std::thread([&] {
        left = CreateWindowExW(WS_EX_NOACTIVATE, u"Threaded", u"", WS_POPUP | WS_VISIBLE, 0, 0, 50,
                               50, nullptr, nullptr, nullptr, nullptr);
    }).join();
    ASSERT_TRUE(left);
    EXPECT_FALSE(IsWindow(left));
    EXPECT_EQ(WindowFromPoint({10, 10}), GetDesktopWindow());
    EXPECT_TRUE(UnregisterClassW(u"Threaded", nullptr));
}

TEST_F(Threads, SendTimesOutOnAThreadThatDoesNotPump) {
    std::atomic<HWND> window{nullptr};
    std::atomic<bool> stop{false};
    std::thread idle([&] {
        window = MakeWindow();
        // Sleeping without fetching messages leaves a send to this window undelivered, so the
        // caller's 30 ms limit must run out.
        while (!stop)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        DestroyWindow(window);
    });
    while (!window)
        std::this_thread::yield();
    DWORD_PTR result = 5;
    SetLastError(0);
    EXPECT_EQ(SendMessageTimeoutW(window, WM_USER + 1, 0, 9, SMTO_NORMAL, 30, &result), 0);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_TIMEOUT);
    stop = true;
    idle.join();
}

TEST_F(Threads, TableStandsConcurrentCreationMovesAndQueries) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < 3; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < 60; ++i) {
                HWND w = CreateWindowExW(WS_EX_NOACTIVATE, u"Threaded", u"x", WS_POPUP | WS_VISIBLE,
                                         t * 20, i, 30, 30, nullptr, nullptr, nullptr, nullptr);
                MoveWindow(w, i, t * 20, 40, 40, TRUE);
                // The broadcast also reaches windows of the other workers, which may be going away
                // at that moment. Each worker then drains its own queue before it destroys its
                // window.
                PostMessageW(HWND_BROADCAST, WM_USER + 5, 0, 0);
                MSG msg;
                while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
                    DispatchMessageW(&msg);
                DestroyWindow(w);
            }
        });
    }
    std::thread reader([&] {
        while (!stop) {
            WindowFromPoint({25, 25});
            FindWindowW(u"Threaded", u"x");
            EnumWindows(
                [](HWND h, LPARAM) -> BOOL {
                    RECT r;
                    // The window may be destroyed between being listed and being asked, so the
                    // result is ignored.
                    GetWindowRect(h, &r);
                    return TRUE;
                },
                0);
        }
    });
    for (auto& w : workers)
        w.join();
    // Set only after the workers have finished, so that the reader's queries overlap their
    // creating, moving and destroying.
    stop = true;
    reader.join();
    EXPECT_EQ(FindWindowW(u"Threaded", nullptr), nullptr);
}

} // namespace
