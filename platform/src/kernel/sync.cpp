// Waiting, events, mutexes, critical sections, atomic operations and CloseHandle.
#include <array>
#include <chrono>
#include <map>
#include <string>

#include "kernel/clock.h"
#include "kernel/waitable.h"
#include "wce/kernel.h"

namespace wce {
namespace {

// Implements waiting on handles, events, mutexes, critical sections and atomic operations. Waits
// on handles share this one mutex and condition variable: a thread checks its objects under
// WaitLock, sleeps through the device clock, and takes what it waited for before it lets the lock
// go. Code that makes an object available does so under the same lock and then calls
// NotifyWaiters, so that waiters check again. Critical sections stay apart, each with its own
// mutex and condition variable.
struct WaitState {
    std::mutex lock;
    std::condition_variable changed;
};

WaitState& State() {
    static WaitState* state = new WaitState; // outlives every thread-local and static user
    return *state;
}

// Its state is read and changed under WaitLock. Acquire consumes the signal of an auto-reset
// event, so one SetEvent lets one waiter through; a manual-reset event stays signalled until
// ResetEvent or PulseEvent.
class Event : public Waitable {
public:
    Event(bool manualReset, bool signaled) : manualReset(manualReset), signaled(signaled) {}
    bool IsSignaled(DWORD) const override { return signaled; }
    void Acquire(DWORD) override {
        if (!manualReset) signaled = false;
    }
    const bool manualReset;
    bool signaled;
};

// An owner of 0 means free. The owner finds its own mutex signalled, so it can take it again
// without blocking; count is how many ReleaseMutex calls it then owes.
class Mutex : public Waitable {
public:
    bool IsSignaled(DWORD thread) const override { return owner == 0 || owner == thread; }
    void Acquire(DWORD thread) override {
        owner = thread;
        ++count;
    }
    DWORD owner = 0;
    DWORD count = 0;
};

// Named events and mutexes share one name space; names are case-sensitive.
struct NamedObjects {
    std::mutex lock;
    // Weak, so a name does not keep its object alive.
    std::map<std::u16string, std::weak_ptr<KernelObject>> objects;
};

NamedObjects& Names() {
    static NamedObjects* names = new NamedObjects;
    return *names;
}

// Creates an object, or opens the living one of that name when it has the same kind.
template <class T, class Make> HANDLE CreateNamed(LPCWSTR name, Make make) {
    if (!name || !*name) {
        SetLastError(ERROR_SUCCESS);
        return NewHandle(make());
    }
    std::u16string key(name);
    if (key.size() >= MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return nullptr;
    }
    NamedObjects& names = Names();
    // Held from lookup to insertion, so that two threads creating the same name end up with one
    // object.
    std::lock_guard<std::mutex> guard(names.lock);
    std::shared_ptr<KernelObject> existing = names.objects[key].lock();
    if (existing) {
        if (!std::dynamic_pointer_cast<T>(existing)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        SetLastError(ERROR_ALREADY_EXISTS);
        return NewHandle(existing);
    }
    std::shared_ptr<T> object = make();
    names.objects[key] = object;
    // Drops the names of dead objects whenever a new one is added. The new entry survives because
    // object still holds it.
    for (auto it = names.objects.begin(); it != names.objects.end();) {
        it = it->second.expired() ? names.objects.erase(it) : std::next(it);
    }
    SetLastError(ERROR_SUCCESS);
    return NewHandle(object);
}

template <class T> std::shared_ptr<T> LookupAs(HANDLE handle) {
    std::shared_ptr<T> object = std::dynamic_pointer_cast<T>(ResolveHandle(handle));
    if (!object) SetLastError(ERROR_INVALID_HANDLE);
    return object;
}

DWORD Wait(const std::shared_ptr<Waitable>* objects, DWORD count, bool waitAll, DWORD ms) {
    const DWORD self = CurrentThreadId();
    std::array<uint64_t, MAXIMUM_WAIT_OBJECTS> since{};
    std::unique_lock<std::mutex> lock(WaitLock());
    for (DWORD i = 0; i < count; ++i) {
        // Only a pulse that comes after this point can satisfy the wait; waiters tells PulseEvent
        // how many threads to let through.
        since[i] = objects[i]->pulseGeneration;
        ++objects[i]->waiters;
    }
    // Say two threads wait on an auto-reset event and it is pulsed: one token exists, the first
    // thread takes it, and the second sees a new generation but no token and goes on waiting.
    auto pulsed = [&](DWORD i) {
        return objects[i]->pulseGeneration != since[i] && objects[i]->pulseTokens > 0;
    };
    auto ready = [&](DWORD i) { return objects[i]->IsSignaled(self) || pulsed(i); };
    auto take = [&](DWORD i) {
        // A lasting signal is preferred, so a token is spent only when the pulse alone made the
        // object ready.
        if (objects[i]->IsSignaled(self))
            objects[i]->Acquire(self);
        else
            --objects[i]->pulseTokens;
    };
    // Whether the wait can be satisfied now. A pulse that comes while some of the objects
    // of a wait for all are not signalled is missed.
    auto satisfiable = [&] {
        if (!waitAll) {
            for (DWORD i = 0; i < count; ++i)
                if (ready(i)) return true;
            return false;
        }
        for (DWORD i = 0; i < count; ++i) {
            if (ready(i)) continue;
            // Moving every entry of since forward forgets the pulse: if A is pulsed while B is not
            // signalled, setting B later does not complete the wait.
            for (DWORD j = 0; j < count; ++j)
                since[j] = objects[j]->pulseGeneration;
            return false;
        }
        return true;
    };
    const bool satisfied = ms == 0 ? satisfiable()
                                   : wce::clock::Wait(State().changed, lock,
                                                 wce::clock::DeadlineAfterMs(ms), satisfiable);
    DWORD result = WAIT_TIMEOUT;
    // The lock has been held since satisfiable returned true, so no other thread can have taken
    // anything in between.
    if (satisfied && waitAll) {
        for (DWORD i = 0; i < count; ++i)
            take(i);
        result = WAIT_OBJECT_0;
    } else if (satisfied) {
        DWORD i = 0;
        // The lowest ready index wins; the loop ends because at least one object is ready.
        while (!ready(i))
            ++i;
        take(i);
        result = WAIT_OBJECT_0 + i;
    }
    for (DWORD i = 0; i < count; ++i)
        --objects[i]->waiters;
    return result;
}

} // namespace

std::mutex& WaitLock() {
    return State().lock;
}

void NotifyWaiters() {
    wce::clock::Notify(State().changed);
}

void WaitForChange(std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready) {
    wce::clock::Wait(State().changed, lock, wce::clock::kForever, ready);
}

} // namespace wce

using namespace wce;

BOOL CloseHandle(HANDLE object) {
    if (object == GetCurrentThread() || object == GetCurrentProcess()) return TRUE;
    std::shared_ptr<KernelObject> closed = RemoveHandle(object);
    if (!closed) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return closed->OnClose();
}

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) {
    return WaitForMultipleObjects(1, &object, FALSE, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* objects, BOOL waitAll, DWORD milliseconds) {
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !objects) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    // Shared pointers keep the objects alive through the wait, even when another thread closes the
    // handles.
    std::array<std::shared_ptr<Waitable>, MAXIMUM_WAIT_OBJECTS> waitables;
    for (DWORD i = 0; i < count; ++i) {
        waitables[i] = LookupAs<Waitable>(objects[i]);
        if (!waitables[i]) return WAIT_FAILED;
        // Objects are compared, not handles, so two handles to one named event are caught as well.
        // A wait for any one object allows duplicates.
        for (DWORD j = 0; waitAll && j < i; ++j) {
            if (waitables[j] == waitables[i]) { // the same object twice cannot be taken at once
                SetLastError(ERROR_INVALID_PARAMETER);
                return WAIT_FAILED;
            }
        }
    }
    return Wait(waitables.data(), count, waitAll, milliseconds);
}

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name) {
    return CreateNamed<Event>(
        name, [&] { return std::make_shared<Event>(manualReset != FALSE, initialState != FALSE); });
}

namespace {

// Finds the event, changes it under WaitLock and notifies before the lock is released, which the
// clock's Notify requires.
template <class Change> BOOL ChangeEvent(HANDLE handle, Change change) {
    std::shared_ptr<Event> event = LookupAs<Event>(handle);
    if (!event) return FALSE;
    std::lock_guard<std::mutex> guard(WaitLock());
    change(*event);
    NotifyWaiters();
    return TRUE;
}

} // namespace

BOOL SetEvent(HANDLE event) {
    return ChangeEvent(event, [](Event& e) { e.signaled = true; });
}

BOOL ResetEvent(HANDLE event) {
    return ChangeEvent(event, [](Event& e) { e.signaled = false; });
}

BOOL PulseEvent(HANDLE event) {
    return ChangeEvent(event, [](Event& e) {
        e.signaled = false;
        ++e.pulseGeneration;
        // With three waiters a manual-reset event gets 3 tokens, an auto-reset one gets 1; without
        // waiters there are none and the pulse is lost. The assignment also discards unspent
        // tokens of an earlier pulse.
        e.pulseTokens = e.manualReset ? e.waiters : std::min<uint64_t>(e.waiters, 1);
    });
}

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name) {
    bool created = false;
    HANDLE handle = CreateNamed<Mutex>(name, [&] {
        created = true;
        return std::make_shared<Mutex>();
    });
    // Only a newly made mutex is taken here; opening an existing one does not grant ownership,
    // whatever initialOwner says.
    if (handle && created && initialOwner) {
        DWORD error = GetLastError();
        WaitForSingleObject(handle, 0);
        SetLastError(error);
    }
    return handle;
}

BOOL ReleaseMutex(HANDLE handle) {
    std::shared_ptr<Mutex> mutex = LookupAs<Mutex>(handle);
    if (!mutex) return FALSE;
    std::lock_guard<std::mutex> guard(WaitLock());
    if (mutex->owner != CurrentThreadId() || mutex->count == 0) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    // A mutex taken twice needs two releases; waiters are woken only at the last.
    if (--mutex->count == 0) {
        mutex->owner = 0;
        NotifyWaiters();
    }
    return TRUE;
}

namespace {

// A critical section waits on the device's clock like every other wait, so that a thread
// that waits for one does not stop the virtual clock.
struct Section {
    std::mutex mutex;
    std::condition_variable free;
    // Guarded by mutex; this, not the mutex, says who is in the section, 0 for nobody.
    DWORD owner = 0;
};

Section* SectionOf(LPCRITICAL_SECTION section) {
    return static_cast<Section*>(section->Lock);
}

// Only the owner writes OwnerThread and LockCount while holding the section; other threads
// read OwnerThread, hence the atomic accesses.
void TakeOwnership(LPCRITICAL_SECTION section, DWORD self) {
    __atomic_store_n(&section->OwnerThread, self, __ATOMIC_RELAXED);
    ++section->LockCount;
}

} // namespace

void InitializeCriticalSection(LPCRITICAL_SECTION section) {
    section->Lock = new Section;
    section->OwnerThread = 0;
    section->LockCount = 0;
}

void DeleteCriticalSection(LPCRITICAL_SECTION section) {
    delete SectionOf(section);
    section->Lock = nullptr;
}

void EnterCriticalSection(LPCRITICAL_SECTION section) {
    Section* s = SectionOf(section);
    const DWORD self = CurrentThreadId();
    std::unique_lock<std::mutex> lock(s->mutex);
    // The owner enters again without waiting. The mutex is held only during this call, not for as
    // long as the section is owned.
    if (s->owner != self)
        wce::clock::Wait(s->free, lock, wce::clock::kForever, [&] { return s->owner == 0; });
    s->owner = self;
    TakeOwnership(section, self);
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) {
    Section* s = SectionOf(section);
    const DWORD self = CurrentThreadId();
    std::lock_guard<std::mutex> guard(s->mutex);
    if (s->owner != 0 && s->owner != self) return FALSE;
    s->owner = self;
    TakeOwnership(section, self);
    return TRUE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION section) {
    Section* s = SectionOf(section);
    std::lock_guard<std::mutex> guard(s->mutex);
    if (s->owner != CurrentThreadId()) return;
    if (--section->LockCount != 0) return;
    // Cleared before the mutex is let go, so it cannot overwrite the next owner's id.
    __atomic_store_n(&section->OwnerThread, 0, __ATOMIC_RELAXED);
    s->owner = 0;
    wce::clock::Notify(s->free);
}

LONG InterlockedIncrement(LONG volatile* target) {
    // Returns the new value, while InterlockedExchangeAdd returns the old one: from 5, this gives
    // 6, but adding 3 there gives 5.
    return __atomic_add_fetch(target, 1, __ATOMIC_SEQ_CST);
}

LONG InterlockedDecrement(LONG volatile* target) {
    return __atomic_sub_fetch(target, 1, __ATOMIC_SEQ_CST);
}

LONG InterlockedExchange(LONG volatile* target, LONG value) {
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}

LONG InterlockedCompareExchange(LONG volatile* target, LONG exchange, LONG comparand) {
    // On a mismatch the builtin writes the value found into comparand: with 7 in target and 5
    // expected, comparand becomes 7 and target stays 7. On a match comparand already equals the
    // old value.
    __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST,
                                __ATOMIC_SEQ_CST);
    return comparand; // the value found, whether or not it was replaced
}

LONG InterlockedExchangeAdd(LONG volatile* target, LONG value) {
    return __atomic_fetch_add(target, value, __ATOMIC_SEQ_CST);
}

PVOID InterlockedExchangePointer(PVOID volatile* target, PVOID value) {
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}

PVOID InterlockedCompareExchangePointer(PVOID volatile* target, PVOID exchange, PVOID comparand) {
    // Here too comparand ends up holding the pointer found in target.
    __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST,
                                __ATOMIC_SEQ_CST);
    return comparand;
}
