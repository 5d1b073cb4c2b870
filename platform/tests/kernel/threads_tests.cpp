// Threads, waits, events, mutexes and critical sections, driven from several threads.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "core/handles.h"
#include "wce/kernel.h"

namespace {

// In milliseconds, so ten seconds. A stuck wait then ends as a failed check and not as a hung run.
constexpr DWORD kLongWait = 10000; // never reached unless something is broken

// Runs a function on a platform thread; its exit code is the function's result.
HANDLE Start(std::function<DWORD()> body, DWORD flags = 0, DWORD* id = nullptr) {
    // The function is moved to the heap because Start returns while the new thread may not have
    // run yet. Callers often capture locals by reference, so they must wait until the thread has
    // finished with them before those locals go out of scope.
    auto* owned = new std::function<DWORD()>(std::move(body));
    return CreateThread(
        nullptr, 0,
        [](LPVOID p) {
            // The thread takes ownership here, and the function is deleted once it has returned.
            std::unique_ptr<std::function<DWORD()>> f(static_cast<std::function<DWORD()>*>(p));
            return (*f)();
        },
        owned, flags, id);
}

// A failed ASSERT leaves just this function, so the calling test carries on after it.
void Join(HANDLE thread) {
    ASSERT_EQ(WaitForSingleObject(thread, kLongWait), WAIT_OBJECT_0);
    ASSERT_TRUE(CloseHandle(thread));
}

// A worker in the style the product uses: it polls until its stop event is set, and its
// owner signals and joins it before going away.
class Poller {
public:
    // The order matters: the new thread may use the counter and the stop event at once, so both
    // are set before it starts. The event is manual-reset and stays set once signalled.
    explicit Poller(std::atomic<int>* ticks) : ticks_(ticks) {
        stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        thread_ = CreateThread(nullptr, 0, &Poller::Run, this, 0, nullptr);
    }
    // Signals first, then joins, and reads the exit code after that, since a running thread would
    // give STILL_ACTIVE. The stop event is closed last because the thread waits on it until it
    // ends.
    ~Poller() {
        SetEvent(stop_);
        joined = WaitForSingleObject(thread_, kLongWait) == WAIT_OBJECT_0;
        GetExitCodeThread(thread_, &exitCode);
        CloseHandle(thread_);
        CloseHandle(stop_);
    }
    HANDLE thread() const { return thread_; }
    // Static so that the test can read the results after the object has been destroyed.
    static inline bool joined = false;
    static inline DWORD exitCode = 0;

private:
    // The 5 ms wait is both the pause between ticks and the check for a stop. A timeout counts one
    // tick; any other result ends the loop.
    static DWORD Run(LPVOID self) {
        auto* p = static_cast<Poller*>(self);
        while (WaitForSingleObject(p->stop_, 5) == WAIT_TIMEOUT)
            ++*p->ticks_;
        return 77;
    }
    // Belongs to the test and must outlive the thread that increments it.
    std::atomic<int>* ticks_;
    HANDLE stop_;
    HANDLE thread_;
};

TEST(Threads, AThreadToldToStopIsJoinedBeforeItsOwnerReturns) {
    std::atomic<int> ticks{0};
    {
        Poller poller(&ticks);
        // Three ticks prove that the thread is up and polling before its exit code is queried.
        while (ticks < 3)
            Sleep(1);
        DWORD code = 0;
        EXPECT_TRUE(GetExitCodeThread(poller.thread(), &code));
        EXPECT_EQ(code, STILL_ACTIVE);
    }
    EXPECT_TRUE(Poller::joined);
    EXPECT_EQ(Poller::exitCode, 77u);
    // Sampled after the join. The 30 ms sleep would cover about six polling periods, so a thread
    // still alive would change the count.
    int after = ticks;
    Sleep(30);
    EXPECT_EQ(ticks, after) << "nothing runs after the join";
}

TEST(Threads, IdsPrioritiesAndSuspendedStart) {
    std::atomic<bool> ran{false};
    DWORD id = 0;
    // Atomic because the new thread writes these values while the test holds references to them.
    std::atomic<DWORD> seenId{0};
    std::atomic<int> seenPriority{0};
    HANDLE thread = Start(
        [&] {
            seenId = GetCurrentThreadId();
            seenPriority = CeGetThreadPriority(GetCurrentThread());
            ran = true;
            return DWORD(0);
        },
        CREATE_SUSPENDED, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(WaitForSingleObject(thread, 50), WAIT_TIMEOUT);
    EXPECT_FALSE(ran) << "a suspended thread does not run";
    EXPECT_EQ(CeGetThreadPriority(thread), 251);
    EXPECT_TRUE(CeSetThreadPriority(thread, 100));
    // The old scale has eight levels, 0 to 7, which stand for 248 to 255 on the 256-level scale. A
    // priority of 100 lies above that range and so reads as the most urgent old level.
    EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_TIME_CRITICAL);
    // Returns the suspend count before the call: 1 from the suspended start.
    EXPECT_EQ(ResumeThread(thread), 1u);
    Join(thread);
    EXPECT_TRUE(ran);
    EXPECT_EQ(seenId, id);
    EXPECT_NE(id, GetCurrentThreadId());
    EXPECT_EQ(seenPriority, 100) << "priorities belong to each thread";

    EXPECT_EQ(CeGetThreadPriority(GetCurrentThread()), 251);
    EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_LOWEST));
    // THREAD_PRIORITY_LOWEST is 5 on this platform, and 248 + 5 = 253. The two refusals below are
    // one past the end of each scale: 8 and 256.
    EXPECT_EQ(CeGetThreadPriority(GetCurrentThread()), 253);
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_LOWEST);
    EXPECT_FALSE(SetThreadPriority(GetCurrentThread(), 8));
    EXPECT_FALSE(CeSetThreadPriority(GetCurrentThread(), 256));
    // Puts the default back, because this thread goes on to run other tests.
    EXPECT_TRUE(CeSetThreadPriority(GetCurrentThread(), 251));
    EXPECT_EQ(CeGetThreadPriority(nullptr), THREAD_PRIORITY_ERROR_RETURN);
    EXPECT_EQ(GetCurrentProcessId(), DWORD(getpid()));
}

TEST(Threads, ClosingTheHandleLeavesTheThreadRunning) {
    HANDLE go = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // The thread blocks on go, so it is certain not to have finished when its handle is closed.
    HANDLE thread = Start([&] {
        WaitForSingleObject(go, kLongWait);
        SetEvent(done);
        return DWORD(0);
    });
    ASSERT_TRUE(CloseHandle(thread));
    EXPECT_FALSE(CloseHandle(thread));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    DWORD code;
    EXPECT_FALSE(GetExitCodeThread(thread, &code));
    SetEvent(go);
    // Signalling done is the thread's last use of the captured handles. This wait proves that it
    // survived the close and lets the events be closed afterwards.
    EXPECT_EQ(WaitForSingleObject(done, kLongWait), WAIT_OBJECT_0);
    CloseHandle(go);
    CloseHandle(done);
    // GetCurrentThread returns a pseudo handle, so closing it succeeds without ending anything for
    // the running thread.
    EXPECT_TRUE(CloseHandle(GetCurrentThread()));
    EXPECT_FALSE(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr));
}

TEST(Events, AutoAndManualReset) {
    // The second argument selects manual reset and the third the initial state, so both events
    // start signalled and differ just in how a wait treats them.
    HANDLE autoEvent = CreateEventW(nullptr, FALSE, TRUE, nullptr);
    HANDLE manual = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    EXPECT_EQ(WaitForSingleObject(autoEvent, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(autoEvent, 0), WAIT_TIMEOUT) << "a wait takes the signal";
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0) << "stays set";
    ResetEvent(manual);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);

    DWORD start = GetTickCount();
    EXPECT_EQ(WaitForSingleObject(manual, 60), WAIT_TIMEOUT);
    // One millisecond less than the timeout, to allow for rounding in the tick count.
    EXPECT_GE(GetTickCount() - start, 59u);

    // One SetEvent of an auto-reset event releases one of two waiters.
    std::atomic<int> released{0};
    std::vector<HANDLE> waiters;
    for (int i = 0; i < 2; ++i) {
        waiters.push_back(Start([&] {
            if (WaitForSingleObject(autoEvent, kLongWait) == WAIT_OBJECT_0) ++released;
            return DWORD(0);
        }));
    }
    // It does not matter whether the threads are already waiting: the event stays set until one
    // wait takes it.
    SetEvent(autoEvent);
    HANDLE pair[2] = {waiters[0], waiters[1]};
    // Either thread may win, so index 0 and index 1 are both right. The sleep that follows gives
    // the other waiter time to slip through if the event had released both.
    EXPECT_LT(WaitForMultipleObjects(2, pair, FALSE, kLongWait), 2u);
    Sleep(30);
    EXPECT_EQ(released, 1);
    SetEvent(autoEvent);
    // A finished thread stays signalled, so the one released earlier still counts towards this
    // wait for both.
    EXPECT_EQ(WaitForMultipleObjects(2, pair, TRUE, kLongWait), WAIT_OBJECT_0);
    EXPECT_EQ(released, 2);
    for (HANDLE h : waiters)
        CloseHandle(h);

    EXPECT_FALSE(SetEvent(nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    CloseHandle(autoEvent);
    CloseHandle(manual);
}

TEST(Events, PulseReleasesAWaiterAndLeavesTheEventReset) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    EXPECT_TRUE(PulseEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT) << "no waiter: the pulse is lost";

    HANDLE thread = Start([&] { return WaitForSingleObject(event, kLongWait); });
    DWORD state = WAIT_TIMEOUT;
    // The test cannot see when the thread has entered its wait, and a pulse sent before that is
    // lost, so it keeps pulsing. The 1000 rounds of 5 ms come to about 5 seconds, less than the
    // thread's own 10-second limit.
    for (int i = 0; i < 1000 && state == WAIT_TIMEOUT; ++i) {
        PulseEvent(event);
        state = WaitForSingleObject(thread, 5);
    }
    EXPECT_EQ(state, WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, WAIT_OBJECT_0) << "released by a pulse, not by the timeout";
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    CloseHandle(thread);
    CloseHandle(event);
}

TEST(Events, NamedEventsAreSharedInTheProcess) {
    HANDLE first = CreateEventW(nullptr, TRUE, FALSE, u"LyricsReady");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    // Asks for auto-reset and signalled, the opposite of the first call. Both settings are ignored
    // because the name already exists, and the waits below check each of them.
    HANDLE second = CreateEventW(nullptr, FALSE, TRUE, u"LyricsReady");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    EXPECT_NE(first, second);
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_TIMEOUT) << "the first call's settings";
    // Set through one handle and seen through the other, so the two distinct handles share one
    // event.
    SetEvent(first);
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0) << "manual reset";

    HANDLE other = CreateEventW(nullptr, TRUE, FALSE, u"lyricsready"); // names keep case
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    // Events and mutexes share their names, so a mutex cannot take the name of a living event.
    EXPECT_EQ(CreateMutexW(nullptr, FALSE, u"LyricsReady"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    CloseHandle(first);
    CloseHandle(second);
    CloseHandle(other);
    // With every handle closed the name is free again.
    HANDLE fresh = CreateEventW(nullptr, FALSE, FALSE, u"LyricsReady");
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    // The old event was left set, so a timeout here shows that this is a new object and not the
    // old one.
    EXPECT_EQ(WaitForSingleObject(fresh, 0), WAIT_TIMEOUT);
    CloseHandle(fresh);
}

TEST(Waits, WaitAnyAndWaitAll) {
    // The first event resets itself when a wait takes it; the second is manual-reset and stays
    // set. The results below depend on this difference.
    HANDLE a = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE b = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE both[2] = {a, b};
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 20), WAIT_TIMEOUT);
    SetEvent(b);
    SetEvent(a);
    // Index 0 wins although b was set first. This wait resets a and leaves b set, so the next one
    // returns index 1.
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0) << "the lowest index";
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0 + 1);

    // Wait-all takes nothing until everything is signalled.
    ResetEvent(b);
    SetEvent(a);
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 20), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0) << "a was not consumed";

    std::atomic<bool> through{false};
    HANDLE waiter = Start([&] {
        DWORD r = WaitForMultipleObjects(2, both, TRUE, kLongWait);
        through = true;
        return r;
    });
    // With b still reset, one signal must not let the waiter through. The 40 ms wait gives it time
    // to go wrong.
    SetEvent(a);
    EXPECT_EQ(WaitForSingleObject(waiter, 40), WAIT_TIMEOUT);
    EXPECT_FALSE(through);
    SetEvent(b);
    EXPECT_EQ(WaitForSingleObject(waiter, kLongWait), WAIT_OBJECT_0);
    DWORD code;
    GetExitCodeThread(waiter, &code);
    EXPECT_EQ(code, WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_TIMEOUT) << "the auto-reset event was taken";
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);
    CloseHandle(waiter);

    // The same object twice is refused in a wait for all.
    HANDLE twice[2] = {a, a};
    EXPECT_EQ(WaitForMultipleObjects(2, twice, TRUE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    HANDLE bad[2] = {a, reinterpret_cast<HANDLE>(0x7777)};
    EXPECT_EQ(WaitForMultipleObjects(2, bad, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    // Both counts must be refused before the array is read, since it holds just two handles.
    EXPECT_EQ(WaitForMultipleObjects(0, both, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS + 1, both, FALSE, 0), WAIT_FAILED);
    HANDLE heap = HeapCreate(0, 0, 0);
    EXPECT_EQ(WaitForSingleObject(heap, 0), WAIT_FAILED) << "a heap cannot be waited on";
    HeapDestroy(heap);
    CloseHandle(a);
    CloseHandle(b);
}

TEST(Locks, CriticalSectionIsReentrantAndExclusive) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    // Needs another thread because the owner may always enter again. The exit code is 1 if the
    // thread got in and 0 if it was refused; the starting value 2 matches neither. A thread that
    // got in leaves again before it ends.
    auto tryFromOtherThread = [&] {
        HANDLE t = Start([&] {
            if (!TryEnterCriticalSection(&section)) return DWORD(0);
            LeaveCriticalSection(&section);
            return DWORD(1);
        });
        WaitForSingleObject(t, kLongWait);
        DWORD entered = 2;
        GetExitCodeThread(t, &entered);
        CloseHandle(t);
        return entered;
    };
    EnterCriticalSection(&section);
    EnterCriticalSection(&section);
    EXPECT_TRUE(TryEnterCriticalSection(&section));
    // Two enters and one successful try make 3. After two leaves the count is 1, so other threads
    // are still kept out.
    EXPECT_EQ(section.LockCount, 3u);
    EXPECT_EQ(section.OwnerThread, GetCurrentThreadId());
    LeaveCriticalSection(&section);
    LeaveCriticalSection(&section);
    EXPECT_EQ(tryFromOtherThread(), 0u) << "still held once";
    LeaveCriticalSection(&section);
    EXPECT_EQ(section.OwnerThread, 0u);
    EXPECT_EQ(tryFromOtherThread(), 1u);

    // Leaving a section another thread holds changes nothing.
    HANDLE entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE holder = Start([&] {
        EnterCriticalSection(&section);
        SetEvent(entered);
        WaitForSingleObject(release, kLongWait);
        LeaveCriticalSection(&section);
        return DWORD(0);
    });
    // The holder must own the section before the stray leave below, or that call would not be
    // testing a section held by another thread.
    ASSERT_EQ(WaitForSingleObject(entered, kLongWait), WAIT_OBJECT_0);
    LeaveCriticalSection(&section);
    // Still refused: the stray leave did not take the section away from its holder.
    EXPECT_FALSE(TryEnterCriticalSection(&section));
    SetEvent(release);
    Join(holder);
    EXPECT_TRUE(TryEnterCriticalSection(&section));
    LeaveCriticalSection(&section);
    CloseHandle(entered);
    CloseHandle(release);
    DeleteCriticalSection(&section);
}

TEST(Locks, CriticalSectionAndInterlockedUnderContention) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    // An ordinary variable, so its total comes out right just if the section keeps the threads
    // apart. The counter beside it is changed outside the section and relies on the interlocked
    // calls.
    long plain = 0;
    LONG counter = 0;
    constexpr int kThreads = 4, kRounds = 5000;
    std::vector<HANDLE> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.push_back(Start([&] {
            for (int n = 0; n < kRounds; ++n) {
                EnterCriticalSection(&section);
                // Entered twice so that reentry is tested under contention too; each enter needs
                // its own leave.
                EnterCriticalSection(&section);
                ++plain;
                LeaveCriticalSection(&section);
                LeaveCriticalSection(&section);
                InterlockedIncrement(&counter);
                InterlockedExchangeAdd(&counter, 2);
                InterlockedDecrement(&counter);
            }
            return DWORD(0);
        }));
    }
    EXPECT_EQ(WaitForMultipleObjects(kThreads, threads.data(), TRUE, kLongWait), WAIT_OBJECT_0);
    for (HANDLE h : threads)
        CloseHandle(h);
    EXPECT_EQ(plain, kThreads * kRounds);
    // Each round adds 1, adds 2 and subtracts 1, a net 2. With 4 threads of 5000 rounds that gives
    // 40000, while plain reaches 20000.
    EXPECT_EQ(counter, 2 * kThreads * kRounds);
    DeleteCriticalSection(&section);

    LONG value = 5;
    // The arguments are target, new value and expected value, and the old value is returned either
    // way. Here 5 is not the expected 4, so nothing is stored; the second call expects 5 and
    // stores 9.
    EXPECT_EQ(InterlockedCompareExchange(&value, 9, 4), 5);
    EXPECT_EQ(value, 5);
    EXPECT_EQ(InterlockedCompareExchange(&value, 9, 5), 5);
    EXPECT_EQ(value, 9);
    EXPECT_EQ(InterlockedExchange(&value, 1), 9);
    LONG top = INT32_MAX;
    EXPECT_EQ(InterlockedIncrement(&top), INT32_MIN) << "wraps";
    int object = 0;
    PVOID slot = nullptr;
    // The slot is null as expected, so the address is stored and the old null returned. The
    // exchange that follows hands the address back.
    EXPECT_EQ(InterlockedCompareExchangePointer(&slot, &object, nullptr), nullptr);
    EXPECT_EQ(InterlockedExchangePointer(&slot, nullptr), &object);
}

TEST(Locks, MutexIsOwnedAndReentrant) {
    // Created already owned by this thread. The wait below enters it again, so two releases are
    // needed to free it.
    HANDLE mutex = CreateMutexW(nullptr, TRUE, nullptr);
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0) << "the owner enters again";
    // Ownership belongs to a thread, so the check has to run on another one. A thread that gets
    // the mutex releases it when asked to, so as not to end while owning it.
    auto waitFromOtherThread = [&](DWORD ms, bool release) {
        HANDLE t = Start([=] {
            DWORD r = WaitForSingleObject(mutex, ms);
            if (r == WAIT_OBJECT_0 && release) ReleaseMutex(mutex);
            return r;
        });
        WaitForSingleObject(t, kLongWait);
        DWORD r = WAIT_FAILED;
        GetExitCodeThread(t, &r);
        CloseHandle(t);
        return r;
    };
    EXPECT_EQ(waitFromOtherThread(20, true), WAIT_TIMEOUT);
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(waitFromOtherThread(20, true), WAIT_TIMEOUT) << "held twice, released once";
    EXPECT_TRUE(ReleaseMutex(mutex));
    // The two holds are gone, so a third release is refused because this thread no longer owns the
    // mutex.
    EXPECT_FALSE(ReleaseMutex(mutex));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_OWNER));
    EXPECT_EQ(waitFromOtherThread(kLongWait, true), WAIT_OBJECT_0);
    CloseHandle(mutex);
}

// Counts its close calls and fails each one with its own error code, so a test can see whether
// CloseHandle passes on the result and the last error unchanged.
class ClosingProbe : public wce::KernelObject {
public:
    explicit ClosingProbe(int* closes) : closes_(closes) {}
    BOOL OnClose() override {
        ++*closes_;
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }

private:
    // Belongs to the test, so the count can still be read when the object is gone.
    int* closes_;
};

TEST(Handles, CloseHandleRunsTheObjectsCloseAction) {
    int closes = 0;
    HANDLE h = wce::NewHandle(std::make_shared<ClosingProbe>(&closes));
    EXPECT_FALSE(CloseHandle(h)) << "the close action's result";
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DISK_FULL));
    EXPECT_EQ(closes, 1);
    // The failed close action did not keep the handle alive: a second close finds it invalid and
    // does not run the action again, so the count stays at 1.
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_EQ(closes, 1);
}

} // namespace
