/*
 * Keeps one process-wide map from handle values to shared kernel objects, behind a single mutex.
 * NewHandle enters an object, LookupHandle copies its reference out and RemoveHandle moves it out,
 * so callers use the object after the lock is released.
 */
#include "core/handles.h"

#include <mutex>
#include <unordered_map>

#include "wce/kernel.h"

namespace wce {
namespace {

struct HandleTable {
    std::mutex lock;
    std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> objects;
    uintptr_t next = 0x100;
};

HandleTable& Table() {
    static HandleTable* table = new HandleTable; // lives until exit, after every static user
    return *table;
}

} // namespace

HANDLE NewHandle(std::shared_ptr<KernelObject> object) {
    HandleTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    uintptr_t value = t.next;
    t.next += 4; // handle values are multiples of four, as on the device
    t.objects.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) {
    HandleTable& t = Table();
    {
        std::lock_guard<std::mutex> guard(t.lock);
        auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
        if (it != t.objects.end()) return it->second;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

std::shared_ptr<KernelObject> RemoveHandle(HANDLE handle) {
    HandleTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
    if (it == t.objects.end()) return nullptr;
    // Moved out before the erase, so that the object's destructor can't run under the table's
    // lock; it runs when the last holder lets go. Unlike LookupHandle, a miss here leaves the last
    // error alone.
    std::shared_ptr<KernelObject> object = std::move(it->second);
    t.objects.erase(it);
    return object;
}

} // namespace wce
