// The device's clock. Every tick count, sleep, wait time-out and timer of the device reads it
// or waits on it, never the host's clock.
//
// Real: the host's monotonic clock, optionally sped up. Virtual: time stands still while any
// device thread runs; when every device thread waits, the clock moves to the earliest
// time-out and wakes that one waiter alone (ties go to the waiter that started waiting
// first), so that a run is as fast as the machine allows and repeats exactly.
//
// Device threads are the threads CreateThread starts, and host threads that join with
// WceAttachDeviceThread (the emulator's player thread). Every wait of the platform that can
// block a device thread goes through Wait(), and whoever changes what such a wait looks at
// calls Notify() on its condition variable while holding its mutex.
//
// Locks: the clock's own lock is taken inside a waiter's mutex and never the other way
// round; the thread that moves the clock takes the woken waiter's mutex only after it has
// let go of its own and of the clock's.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace wce::clock {

constexpr uint64_t kForever = UINT64_MAX;

// Device time in microseconds since the platform started.
uint64_t NowUs();
// Whether device time runs as the host's time does: the real clock at speed 1.
bool IsHostPaced();
// A deadline ms milliseconds from now (kForever for INFINITE).
uint64_t DeadlineAfterMs(uint32_t ms);

// Waits on cv, with lock held on entry and exit, until ready() is true (then true) or the
// device time reaches deadlineUs (then false, after one last look at ready()).
bool Wait(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint64_t deadlineUs,
          const std::function<bool()>& ready);

// Wait() for a thread of playing media (see CountStream): when handsOverCount, the caller
// holds one of the media's running counts and the clock takes it for the wait's length;
// either way the caller leaves holding one, so that device time cannot pass between the
// wake and the media's next step.
bool WaitForStream(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                   uint64_t deadlineUs, const std::function<bool()>& ready, bool handsOverCount);

// Wakes every waiter of cv; the caller holds the mutex those waiters wait with.
void Notify(std::condition_variable& cv);

// The calling thread starts or stops counting as a device thread.
void AttachThread();
void DetachThread();
// CreateThread counts its thread as running before the thread starts, so that the virtual
// clock cannot move in between; the new thread then adopts that count, or the creator
// takes it back when the thread could not start.
void CountNewThread();
void AdoptNewThread();
void UncountNewThread();
// Media that plays counts as running device threads while its renderers are not waiting
// on the device clock, so that virtual time never passes media still being made; these
// take and give back one such count.
void CountStream();
void UncountStream();

// Device time in which every device thread waited (the processor's idle time), in microseconds.
uint64_t IdleUs();

} // namespace wce::clock
