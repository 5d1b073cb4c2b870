// The device's virtual clock: it stands still while a device thread runs, moves to the
// earliest time-out when every device thread waits, wakes one waiter at a time, and every
// wait of the platform (sleeps, waits on objects, critical sections, message timers and
// cross-thread sends) follows it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kernel/clock.h"
#include "wce/host.h"
#include "wce/kernel.h"
#include "wce/user.h"

namespace {

constexpr DWORD kLongWait = 10000; // virtual milliseconds; never reached unless broken

HANDLE Start(std::function<void()> body) {
    auto* owned = new std::function<void()>(std::move(body));
    return CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            std::unique_ptr<std::function<void()>> f(static_cast<std::function<void()>*>(p));
            (*f)();
            return 0;
        },
        owned, 0, nullptr);
}

void Join(HANDLE thread) {
    ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    CloseHandle(thread);
}

// The test's own thread is a device thread on the virtual clock for the test's length.
class VirtualClock : public testing::Test {
protected:
    void SetUp() override {
        WceSetClock(WCE_CLOCK_VIRTUAL, 1.0);
        WceAttachDeviceThread();
        InitializeCriticalSection(&logLock);
        start = GetTickCount();
    }
    void TearDown() override {
        DeleteCriticalSection(&logLock);
        WceDetachDeviceThread();
        WceSetClock(WCE_CLOCK_REAL, 1.0);
    }
    // Appends "name@ms" (ms since start) to the log.
    void Note(const std::string& name) {
        EnterCriticalSection(&logLock);
        log.push_back(name + "@" + std::to_string(GetTickCount() - start));
        LeaveCriticalSection(&logLock);
    }

    DWORD start = 0;
    CRITICAL_SECTION logLock;
    std::vector<std::string> log;
};

TEST_F(VirtualClock, StandsStillWhileAThreadRunsAndJumpsWhenAllWait) {
    const DWORD before = GetTickCount();
    volatile unsigned spin = 0;
    for (unsigned i = 0; i < 20000000; ++i)
        spin = spin + i;
    EXPECT_EQ(GetTickCount(), before);

    Sleep(180000); // three minutes of device time
    EXPECT_EQ(GetTickCount() - before, 180000u);

    LARGE_INTEGER a, b;
    QueryPerformanceCounter(&a);
    Sleep(7);
    QueryPerformanceCounter(&b);
    EXPECT_EQ(b.QuadPart - a.QuadPart, 7000);
}

TEST_F(VirtualClock, ThreadsWakeInDeadlineOrderAndTiesInWaitingOrder) {
    HANDLE fast = Start([&] {
        for (int i = 0; i < 4; ++i) {
            Sleep(30);
            Note("fast");
        }
    });
    HANDLE slow = Start([&] {
        for (int i = 0; i < 2; ++i) {
            Sleep(60);
            Note("slow");
        }
    });
    Join(fast);
    Join(slow);
    // At 60 and 120 both are due: the one that began waiting first goes first (slow began
    // its sleeps at 0 and 60, fast the ones due then at 30 and 90).
    const std::vector<std::string> expected = {"fast@30", "slow@60",  "fast@60",
                                               "fast@90", "slow@120", "fast@120"};
    EXPECT_EQ(log, expected);
}

TEST_F(VirtualClock, AWaiterDueAtTheSameTimeWaitsUntilTheOneBeforeItWaitsAgain) {
    HANDLE first = Start([&] {
        Sleep(100);
        // Work that takes a while on the host but no device time.
        volatile unsigned spin = 0;
        for (unsigned i = 0; i < 60000000; ++i)
            spin = spin + i;
        Note("first done");
    });
    HANDLE second = Start([&] {
        // Starts its wait for 100 after the first thread started its own: the clock reaches
        // 1 only once both threads wait.
        Sleep(1);
        Sleep(99);
        Note("second");
    });
    Join(first);
    Join(second);
    const std::vector<std::string> expected = {"first done@100", "second@100"};
    EXPECT_EQ(log, expected);
}

TEST_F(VirtualClock, WaitsTimeOutOrEndAtTheSignalOnDeviceTime) {
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    DWORD t0 = GetTickCount();
    EXPECT_EQ(WaitForSingleObject(event, 200), WAIT_TIMEOUT);
    EXPECT_EQ(GetTickCount() - t0, 200u);

    HANDLE setter = Start([&] {
        Sleep(70);
        SetEvent(event);
    });
    t0 = GetTickCount();
    EXPECT_EQ(WaitForSingleObject(event, kLongWait), WAIT_OBJECT_0);
    EXPECT_EQ(GetTickCount() - t0, 70u);
    Join(setter);
    CloseHandle(event);
}

TEST_F(VirtualClock, AThreadWaitingForACriticalSectionLetsTheHolderSleep) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    HANDLE holding = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE holder = Start([&] {
        EnterCriticalSection(&section);
        SetEvent(holding);
        Sleep(100);
        Note("holder leaves");
        LeaveCriticalSection(&section);
    });
    ASSERT_EQ(WaitForSingleObject(holding, kLongWait), WAIT_OBJECT_0);
    EnterCriticalSection(&section);
    Note("waiter enters");
    LeaveCriticalSection(&section);
    Join(holder);
    const std::vector<std::string> expected = {"holder leaves@100", "waiter enters@100"};
    EXPECT_EQ(log, expected);
    CloseHandle(holding);
    DeleteCriticalSection(&section);
}

TEST_F(VirtualClock, MessageTimersAndSendsAcrossThreadsFollowIt) {
    const UINT_PTR timer = SetTimer(nullptr, 0, 100, nullptr);
    ASSERT_NE(timer, 0u);
    MSG msg;
    for (int i = 1; i <= 3; ++i) {
        ASSERT_GT(GetMessageW(&msg, nullptr, 0, 0), 0);
        EXPECT_EQ(msg.message, UINT(WM_TIMER));
        EXPECT_EQ(GetTickCount() - start, DWORD(100 * i));
    }
    KillTimer(nullptr, timer);

    // A thread posts to this one after 40 ms of its own sleep; the wait for the message
    // ends then, not before and not at a later timer.
    const DWORD self = GetCurrentThreadId();
    HANDLE poster = Start([&] {
        Sleep(40);
        PostThreadMessageW(self, WM_APP, 7, 0);
    });
    const DWORD t0 = GetTickCount();
    ASSERT_GT(GetMessageW(&msg, nullptr, 0, 0), 0);
    EXPECT_EQ(msg.message, UINT(WM_APP));
    EXPECT_EQ(GetTickCount() - t0, 40u);
    Join(poster);
}

// Media made on a host thread: while it holds its count, device time stands still, also
// between the wake of its wait and its next step, however long that step takes on the host.
TEST_F(VirtualClock, MediaThatWakesHoldsTheClockUntilItWaitsAgain) {
    std::vector<uint64_t> wakes, afterWork;
    wce::clock::CountStream(); // for the media thread, before it starts
    std::thread media([&] {
        std::mutex lock;
        std::condition_variable cv;
        std::unique_lock held(lock);
        for (int i = 0; i < 5; ++i) {
            wce::clock::WaitForStream(cv, held, wce::clock::NowUs() + 10000,
                                      [] { return false; }, true);
            wakes.push_back(wce::clock::NowUs());
            volatile unsigned spin = 0;
            for (unsigned n = 0; n < 3000000; ++n)
                spin = spin + n;
            afterWork.push_back(wce::clock::NowUs());
        }
        wce::clock::UncountStream();
    });
    const uint64_t t0 = wce::clock::NowUs();
    Sleep(1000); // the only other deadline: reached only once the media gives its count back
    EXPECT_EQ(wce::clock::NowUs() - t0, 1000000u);
    media.join();
    ASSERT_EQ(wakes.size(), 5u);
    for (size_t i = 0; i < wakes.size(); ++i) {
        EXPECT_EQ(wakes[i] - t0, 10000u * (i + 1));
        EXPECT_EQ(afterWork[i], wakes[i]);
    }
}

TEST_F(VirtualClock, TheSameRunGivesTheSameSequence) {
    auto run = [&] {
        log.clear();
        std::vector<HANDLE> threads;
        for (int t = 0; t < 3; ++t)
            threads.push_back(Start([&, t] {
                for (int i = 0; i < 20; ++i) {
                    Sleep(DWORD(10 + 7 * t));
                    Note(std::to_string(t));
                }
            }));
        for (HANDLE h : threads)
            Join(h);
        for (std::string& entry : log) // relative to each run's own start
            entry = entry.substr(0, entry.find('@'));
        return log;
    };
    const std::vector<std::string> first = run();
    EXPECT_EQ(first.size(), 60u);
    EXPECT_EQ(run(), first);
}

} // namespace
