// The device's clock, real or virtual; see clock.h.
#include "kernel/clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <vector>

#include "core/device.h"
#include "wce/host.h"
#include "wce/kernel.h"

namespace wce::clock {
namespace {

uint64_t HostMonotonicUs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000000u + uint64_t(now.tv_nsec) / 1000u;
}

// One thread inside Wait().
struct Waiter {
    std::condition_variable* cv;
    uint64_t deadline;
    uint64_t order; // ties between equal deadlines go to the earlier waiter
    // Leaves the wait counted among the running device threads, as a device thread does.
    bool keepsCount;
    // Counted among the running device threads: true while a thread that came with a count
    // evaluates its wait, and from the moment something wakes it until it waits again.
    std::atomic<bool> counted;
};

struct State {
    std::mutex lock;
    std::atomic<bool> isVirtual{false};
    // Real clock: device time = base + (host - hostBase) * speed.
    uint64_t baseUs = 0;
    uint64_t hostBaseUs = HostMonotonicUs();
    double speed = 1.0;
    // Virtual clock.
    std::atomic<uint64_t> virtualNowUs{0};
    // Device threads that run, or are about to.
    int running = 0;
    std::vector<Waiter*> waiters;
    uint64_t nextOrder = 0;
    // Idle time: the device's one processor idles while every device thread waits.
    int deviceThreads = 0;
    int waitingDeviceThreads = 0;
    uint64_t idleUs = 0;      // idle time before idleSinceUs
    uint64_t idleSinceUs = 0; // when the current idle stretch began
};

State& TheState() {
    static State* state = new State; // outlives every thread-local and static user
    return *state;
}

uint64_t RealNowLocked(const State& s, uint64_t host) {
    return s.baseUs + uint64_t(double(host - s.hostBaseUs) * s.speed);
}

// Whether the calling thread is a device thread; a thread that ends while it is one stops
// counting.
struct DeviceThreadMark {
    bool on = false;
    ~DeviceThreadMark() {
        if (on) DetachThread();
    }
};
thread_local DeviceThreadMark mark;

// Under the state's lock: when every device thread waits, the waiter to wake next, with the
// clock moved to its deadline; null when something still runs or nobody waits for a time.
Waiter* PickLocked(State& s) {
    if (!s.isVirtual.load(std::memory_order_relaxed) || s.running > 0) return nullptr;
    Waiter* next = nullptr;
    for (Waiter* w : s.waiters) {
        if (w->counted.load(std::memory_order_relaxed) || w->deadline == kForever) continue;
        if (!next || w->deadline < next->deadline ||
            (w->deadline == next->deadline && w->order < next->order))
            next = w;
    }
    if (!next) return nullptr;
    if (next->deadline > s.virtualNowUs.load(std::memory_order_relaxed))
        s.virtualNowUs.store(next->deadline, std::memory_order_relaxed);
    next->counted.store(true, std::memory_order_relaxed);
    ++s.running;
    next->cv->notify_all(); // the waiter cannot leave while we hold the state's lock
    return next;
}

uint64_t NowLocked(const State& s) {
    return s.isVirtual.load(std::memory_order_relaxed) ? s.virtualNowUs.load(std::memory_order_relaxed)
                                                      : RealNowLocked(s, HostMonotonicUs());
}

bool IdleLocked(const State& s) {
    return s.waitingDeviceThreads >= s.deviceThreads;
}

// Under the state's lock: device threads start or stop existing or waiting.
void ChangeDeviceThreadsLocked(State& s, int threads, int waiting) {
    const bool wasIdle = IdleLocked(s);
    s.deviceThreads += threads;
    s.waitingDeviceThreads += waiting;
    const bool idle = IdleLocked(s);
    if (wasIdle == idle) return;
    const uint64_t now = NowLocked(s);
    if (idle)
        s.idleSinceUs = now;
    else
        s.idleUs += now - std::min(now, s.idleSinceUs);
}

// A device thread counts as waiting while it is inside Wait().
struct WaitingMark {
    State& s;
    bool on;
    WaitingMark(State& state, bool device) : s(state), on(device) {
        if (!on) return;
        std::lock_guard guard(s.lock);
        ChangeDeviceThreadsLocked(s, 0, 1);
    }
    ~WaitingMark() {
        if (!on) return;
        std::lock_guard guard(s.lock);
        ChangeDeviceThreadsLocked(s, 0, -1);
    }
};

void StopCountingLocked(State& s) {
    --s.running;
    PickLocked(s);
}

// A wait that a move of the virtual clock may have missed is looked at again this often.
constexpr auto kMissedWakeCheck = std::chrono::milliseconds(5);

// holdsCount: the caller comes counted among the running device threads and hands that
// count to the clock while it waits; keepsCount: it leaves the wait counted.
bool VirtualWait(State& s, std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                 uint64_t deadline, const std::function<bool()>& ready, bool holdsCount,
                 bool keepsCount) {
    auto leaveCounted = [&] {
        if (holdsCount == keepsCount) return;
        std::lock_guard guard(s.lock);
        if (keepsCount)
            ++s.running;
        else
            StopCountingLocked(s);
    };
    if (ready()) {
        leaveCounted();
        return true;
    }
    if (deadline != kForever && NowUs() >= deadline) { // over before it began
        leaveCounted();
        return false;
    }
    Waiter w{&cv, deadline, 0, keepsCount, {holdsCount}};
    {
        std::lock_guard guard(s.lock);
        w.order = s.nextOrder++;
        s.waiters.push_back(&w);
        // A wait without a count may come when every device thread already waits: the
        // clock then moves for it at once (one with a count still counts as running here).
        if (!holdsCount) PickLocked(s);
    }
    bool result = false;
    for (;;) {
        if (ready()) {
            result = true;
            break;
        }
        // Only a waiter the clock moved for (or a signal woke) sees its time-out: another one
        // with the same deadline may not run before its turn comes.
        if (deadline != kForever && w.counted.load(std::memory_order_relaxed) &&
            NowUs() >= deadline)
            break;
        {
            std::lock_guard guard(s.lock);
            if (w.counted.load(std::memory_order_relaxed)) {
                w.counted.store(false, std::memory_order_relaxed);
                StopCountingLocked(s);
            }
        }
        if (w.counted.load(std::memory_order_relaxed)) continue; // the clock moved for us
        if (deadline == kForever)
            cv.wait(lock); // only Notify() wakes it, and that holds our mutex
        else
            cv.wait_for(lock, kMissedWakeCheck);
    }
    std::lock_guard guard(s.lock);
    s.waiters.erase(std::find(s.waiters.begin(), s.waiters.end(), &w));
    const bool counted = w.counted.load(std::memory_order_relaxed);
    if (w.keepsCount && !counted)
        ++s.running;
    else if (!w.keepsCount && counted)
        StopCountingLocked(s);
    return result;
}

bool RealWait(State& s, std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
              uint64_t deadlineUs, const std::function<bool()>& ready) {
    if (deadlineUs == kForever) {
        cv.wait(lock, ready);
        return true;
    }
    for (;;) {
        if (ready()) return true;
        uint64_t hostDeadline;
        {
            std::lock_guard guard(s.lock);
            const uint64_t now = RealNowLocked(s, HostMonotonicUs());
            if (now >= deadlineUs) return ready();
            hostDeadline = HostMonotonicUs() + uint64_t(double(deadlineUs - now) / s.speed) + 1;
        }
        const auto until = std::chrono::steady_clock::time_point(
            std::chrono::microseconds(hostDeadline));
        cv.wait_until(lock, until);
    }
}

const bool resetHookAdded = [] {
    AddResetHook([] { WceSetClock(WCE_CLOCK_REAL, 1.0); });
    return true;
}();

} // namespace

uint64_t NowUs() {
    State& s = TheState();
    if (s.isVirtual.load(std::memory_order_acquire))
        return s.virtualNowUs.load(std::memory_order_relaxed);
    const uint64_t host = HostMonotonicUs();
    std::lock_guard guard(s.lock);
    return RealNowLocked(s, host);
}

bool IsHostPaced() {
    State& s = TheState();
    if (s.isVirtual.load(std::memory_order_acquire)) return false;
    std::lock_guard guard(s.lock);
    return s.speed == 1.0;
}

uint64_t DeadlineAfterMs(uint32_t ms) {
    return ms == 0xFFFFFFFFu ? kForever : NowUs() + uint64_t(ms) * 1000u;
}

bool Wait(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint64_t deadlineUs,
          const std::function<bool()>& ready) {
    State& s = TheState();
    const WaitingMark waiting(s, mark.on);
    if (s.isVirtual.load(std::memory_order_acquire))
        return VirtualWait(s, cv, lock, deadlineUs, ready, mark.on, mark.on);
    return RealWait(s, cv, lock, deadlineUs, ready);
}

bool WaitForStream(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                   uint64_t deadlineUs, const std::function<bool()>& ready, bool handsOverCount) {
    State& s = TheState();
    if (s.isVirtual.load(std::memory_order_acquire))
        return VirtualWait(s, cv, lock, deadlineUs, ready, handsOverCount, true);
    const bool result = RealWait(s, cv, lock, deadlineUs, ready);
    if (!handsOverCount) {
        std::lock_guard guard(s.lock);
        ++s.running;
    }
    return result;
}

void Notify(std::condition_variable& cv) {
    State& s = TheState();
    if (s.isVirtual.load(std::memory_order_acquire)) {
        std::lock_guard guard(s.lock);
        for (Waiter* w : s.waiters) {
            if (w->cv == &cv && !w->counted.load(std::memory_order_relaxed)) {
                w->counted.store(true, std::memory_order_relaxed);
                ++s.running;
            }
        }
    }
    cv.notify_all();
}

void AttachThread() {
    if (mark.on) return;
    State& s = TheState();
    std::lock_guard guard(s.lock);
    mark.on = true;
    ++s.running;
    ChangeDeviceThreadsLocked(s, 1, 0);
}

void DetachThread() {
    if (!mark.on) return;
    State& s = TheState();
    std::lock_guard guard(s.lock);
    mark.on = false;
    ChangeDeviceThreadsLocked(s, -1, 0);
    StopCountingLocked(s);
}

void CountNewThread() {
    State& s = TheState();
    std::lock_guard guard(s.lock);
    ++s.running;
    ChangeDeviceThreadsLocked(s, 1, 0);
}

void CountStream() {
    State& s = TheState();
    std::lock_guard guard(s.lock);
    ++s.running;
}

void UncountStream() {
    State& s = TheState();
    std::lock_guard guard(s.lock);
    StopCountingLocked(s);
}

void AdoptNewThread() {
    mark.on = true;
}

void UncountNewThread() {
    State& s = TheState();
    std::lock_guard guard(s.lock);
    ChangeDeviceThreadsLocked(s, -1, 0);
    StopCountingLocked(s);
}

uint64_t IdleUs() {
    State& s = TheState();
    std::lock_guard guard(s.lock);
    const uint64_t now = NowLocked(s);
    return s.idleUs + (IdleLocked(s) ? now - std::min(now, s.idleSinceUs) : 0);
}

} // namespace wce::clock

using namespace wce::clock;

void WceSetClock(WceClockKind kind, double speed) {
    State& s = TheState();
    std::lock_guard guard(s.lock);
    const uint64_t host = HostMonotonicUs();
    const uint64_t now = s.isVirtual.load() ? s.virtualNowUs.load() : RealNowLocked(s, host);
    s.baseUs = now;
    s.hostBaseUs = host;
    s.speed = speed > 0 ? speed : 1.0;
    s.virtualNowUs.store(now);
    s.isVirtual.store(kind == WCE_CLOCK_VIRTUAL, std::memory_order_release);
    PickLocked(s);
}

void WceAttachDeviceThread(void) {
    AttachThread();
}

void WceDetachDeviceThread(void) {
    DetachThread();
}

DWORD GetIdleTime(void) {
    return DWORD(IdleUs() / 1000u);
}
