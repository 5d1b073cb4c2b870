// Objects that threads wait on (threads, events, mutexes) and the one lock that guards
// their states, so that a wait on several objects sees and takes them all at once.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "core/handles.h"

namespace wce {

// Every signalled state is read and changed under this lock; whoever changes one calls
// NotifyWaiters() while holding it.
std::mutex& WaitLock();
void NotifyWaiters();
// Blocks until ready() holds, re-checking it at each NotifyWaiters(); lock holds WaitLock().
void WaitForChange(std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready);

class Waitable : public KernelObject {
public:
    // Under WaitLock(): whether a wait by thread `thread` would be satisfied now.
    virtual bool IsSignaled(DWORD thread) const = 0;
    // Under WaitLock(): the wait by `thread` is satisfied; take what it consumes (the signal
    // of an auto-reset event, the ownership of a mutex).
    virtual void Acquire(DWORD thread) = 0;

    // Pulses (PulseEvent) release the waiters that were waiting when the pulse came: a wait
    // notes the generation it started at; a later pulse satisfies it while tokens remain.
    uint64_t pulseGeneration = 0;
    uint64_t pulseTokens = 0;
    uint64_t waiters = 0;
};

// The id of the calling thread (given out on first use for threads the platform did not
// start).
DWORD CurrentThreadId();

// The object a handle names, with the pseudo handle of the current thread resolved; null
// (and ERROR_INVALID_HANDLE) when there is none.
std::shared_ptr<KernelObject> ResolveHandle(HANDLE handle);

} // namespace wce
