// Threads, thread ids and priorities, the tick count, Sleep and the performance counter.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <system_error>
#include <thread>

#include "kernel/clock.h"
#include "kernel/hooks.h"
#include "kernel/waitable.h"
#include "wce/kernel.h"

namespace wce {
namespace {

// Runs each created thread as a detached std::thread with a shared Thread record, which handles
// refer to and which waits see as signalled once the thread has finished. A thread reaches its own
// record through a thread-local pointer, set by CreateThread or filled in on first use. Finish
// state, exit code and suspend count change under WaitLock(), followed by NotifyWaiters() so that
// blocked threads look again. Sleeping, ticks and the performance counter all go through
// wce::clock.
constexpr int kDefaultPriority = 251;
constexpr int kClassicBase = 248; // THREAD_PRIORITY_TIME_CRITICAL as a device level

// Held by shared_ptr from the running thread as well as through handles, so the record stays valid
// when either goes first.
class Thread : public Waitable {
public:
    explicit Thread(DWORD id) : id(id) {}
    bool IsSignaled(DWORD) const override { return finished; }
    // Takes nothing: a finished thread stays signalled and satisfies every waiter, including later
    // ones.
    void Acquire(DWORD) override {}

    const DWORD id;
    // Atomic because it is read and written without WaitLock(). The value is only stored and
    // reported here, not passed to the host's scheduler.
    std::atomic<int> priority{kDefaultPriority};
    // Under WaitLock().
    bool finished = false;
    DWORD exitCode = STILL_ACTIVE;
    // Looked at only before the start routine runs; it does not stop a thread that is already
    // running.
    DWORD suspendCount = 0;
};

std::atomic<DWORD> nextThreadId{0x100};

DWORD NewThreadId() {
    // Gives 0x100, 0x104, 0x108 and so on. Starting above 0 matters because currentId uses 0 for
    // "no id yet".
    return nextThreadId.fetch_add(4, std::memory_order_relaxed);
}

void Finish(Thread& thread, DWORD exitCode) {
    std::lock_guard<std::mutex> guard(WaitLock());
    // The first exit code wins. A created thread finishes with its routine's result, and the
    // destructor of its thread-local record then calls again with 0, which must not replace it.
    if (thread.finished) return;
    thread.finished = true;
    thread.exitCode = exitCode;
    NotifyWaiters();
}

// The calling thread's record. Threads the platform did not start get one on first use,
// which is marked finished (exit code 0) when the thread ends.
struct CurrentThreadRecord {
    std::shared_ptr<Thread> thread;
    ~CurrentThreadRecord() {
        if (thread) Finish(*thread, 0);
    }
};
thread_local CurrentThreadRecord current;
// The calling thread's id, kept apart from its record: a plain value is never destroyed, so
// other families' thread-exit cleanup (a window queue, for one) can still ask for the id after
// the record has gone.
thread_local DWORD currentId = 0;

Thread& CurrentThread() {
    if (!current.thread) {
        current.thread = std::make_shared<Thread>(NewThreadId());
        currentId = current.thread->id;
    }
    return *current.thread;
}

// A handle to another kind of object, such as an event, fails the cast and is reported just like
// an unknown handle.
std::shared_ptr<Thread> LookupThread(HANDLE handle) {
    std::shared_ptr<Thread> thread = std::dynamic_pointer_cast<Thread>(ResolveHandle(handle));
    if (!thread) SetLastError(ERROR_INVALID_HANDLE);
    return thread;
}

// Shifts GetTickCount only; the performance counter does not include it.
std::atomic<uint32_t> tickOffset{0};

} // namespace

DWORD CurrentThreadId() {
    return currentId ? currentId : CurrentThread().id;
}

std::shared_ptr<KernelObject> ResolveHandle(HANDLE handle) {
    // The pseudo handle means whichever thread is calling, so it is resolved here before the
    // handle lookup. CurrentThread() is called first to make sure the record exists.
    if (handle == GetCurrentThread()) {
        CurrentThread();
        return current.thread;
    }
    return LookupHandle(handle);
}

void SetTickCountOffset(DWORD offset) {
    tickOffset.store(offset, std::memory_order_relaxed);
}

} // namespace wce

using namespace wce;

HANDLE GetCurrentThread(void) {
    return reinterpret_cast<HANDLE>(LONG_PTR(-2));
}

HANDLE GetCurrentProcess(void) {
    return reinterpret_cast<HANDLE>(LONG_PTR(-1));
}

DWORD GetCurrentThreadId(void) {
    return CurrentThreadId();
}

DWORD GetCurrentProcessId(void) {
    return DWORD(getpid());
}

DWORD GetTickCount(void) {
    const uint64_t ms = wce::clock::NowUs() / 1000u;
    return uint32_t(ms) + tickOffset.load(std::memory_order_relaxed); // wraps modulo 2^32
}

// Zero only gives up the processor. Otherwise the thread waits on a condition variable nobody else
// can reach, with a condition that is never true, so only the deadline ends the wait.
void Sleep(DWORD milliseconds) {
    if (milliseconds == 0) {
        std::this_thread::yield();
        return;
    }
    std::mutex mutex;
    std::condition_variable never;
    std::unique_lock<std::mutex> lock(mutex);
    wce::clock::Wait(never, lock, wce::clock::DeadlineAfterMs(milliseconds), [] { return false; });
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    if (!frequency) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Must match the unit of QueryPerformanceCounter: a difference of 1500000 counts is 1.5
    // seconds.
    frequency->QuadPart = 1000000; // microseconds
    return TRUE;
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
    if (!count) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    count->QuadPart = LONGLONG(wce::clock::NowUs());
    return TRUE;
}

// The security attributes and stack size are ignored. The thread id is stored only on success.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD flags, LPDWORD threadId) {
    if (!start) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto thread = std::make_shared<Thread>(NewThreadId());
    thread->suspendCount = (flags & CREATE_SUSPENDED) ? 1 : 0;
    // Counted before the host thread exists, then balanced once: by AdoptNewThread() in the new
    // thread, or by UncountNewThread() if it could not be started.
    wce::clock::CountNewThread();
    try {
        std::thread([thread, start, parameter] {
            wce::clock::AdoptNewThread();
            // Set before the start routine runs, so that GetCurrentThread() inside it leads to
            // this record instead of making a second one with another id.
            current.thread = thread;
            currentId = thread->id;
            {
                // The inner block releases the lock before the start routine runs; the routine and
                // Finish may need to take it themselves.
                std::unique_lock<std::mutex> lock(WaitLock());
                WaitForChange(lock, [&] { return thread->suspendCount == 0; }); // ResumeThread
            }
            Finish(*thread, start(parameter));
        }).detach();
    } catch (const std::system_error&) {
        wce::clock::UncountNewThread();
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (threadId) *threadId = thread->id;
    return NewHandle(thread);
}

DWORD ResumeThread(HANDLE handle) {
    std::shared_ptr<Thread> thread = LookupThread(handle);
    if (!thread) return 0xFFFFFFFFu;
    std::lock_guard<std::mutex> guard(WaitLock());
    DWORD previous = thread->suspendCount;
    // Stops at 0, so resuming a running thread changes nothing and returns 0. The first resume of
    // a suspended thread returns 1.
    if (previous) --thread->suspendCount;
    NotifyWaiters();
    return previous;
}

BOOL GetExitCodeThread(HANDLE handle, LPDWORD exitCode) {
    std::shared_ptr<Thread> thread = LookupThread(handle);
    if (!thread) return FALSE;
    if (!exitCode) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(WaitLock());
    *exitCode = thread->exitCode;
    return TRUE;
}

BOOL CeSetThreadPriority(HANDLE handle, int priority) {
    std::shared_ptr<Thread> thread = LookupThread(handle);
    if (!thread) return FALSE;
    if (priority < 0 || priority > 255) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    thread->priority.store(priority, std::memory_order_relaxed);
    return TRUE;
}

int CeGetThreadPriority(HANDLE handle) {
    std::shared_ptr<Thread> thread = LookupThread(handle);
    return thread ? thread->priority.load(std::memory_order_relaxed) : THREAD_PRIORITY_ERROR_RETURN;
}

// Maps the classic range 0 to 7 onto device levels 248 to 255: normal, 3, becomes 251, the default
// of a new thread.
BOOL SetThreadPriority(HANDLE handle, int priority) {
    if (priority < THREAD_PRIORITY_TIME_CRITICAL || priority > THREAD_PRIORITY_IDLE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return CeSetThreadPriority(handle, kClassicBase + priority);
}

int GetThreadPriority(HANDLE handle) {
    int level = CeGetThreadPriority(handle);
    // The error value must pass unchanged; subtracting the base would turn it into an ordinary
    // number.
    if (level == THREAD_PRIORITY_ERROR_RETURN) return level;
    // Levels above the classic range in urgency have no equivalent, so 100 is reported as time
    // critical, while 251 gives 3.
    return level < kClassicBase ? THREAD_PRIORITY_TIME_CRITICAL : level - kClassicBase;
}
