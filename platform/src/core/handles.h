// The kernel's handle table. Every kernel object (file, event, thread, heap, find handle,
// ...) is reached through a HANDLE that names an entry of this table; the entry holds a
// shared reference, so an object lives while a handle or a running call still uses it.
#pragma once

#include <memory>

#include "wce/types.h"

namespace wce {

class KernelObject {
public:
    virtual ~KernelObject() = default;
    // Called by CloseHandle once the handle has left the table; its result is CloseHandle's
    // (set the last error when returning FALSE). The object itself lives on while other
    // handles or running calls hold it.
    virtual BOOL OnClose() { return TRUE; }
};

// A search that FindClose ends: a folder search or a device manager search.
class SearchObject : public KernelObject {};

// Enters an object into the table; returns its new handle (never null or
// INVALID_HANDLE_VALUE).
HANDLE NewHandle(std::shared_ptr<KernelObject> object);

// The object a handle names, or null (with ERROR_INVALID_HANDLE set) for a closed, unknown or
// null handle.
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);

template <class T> std::shared_ptr<T> LookupHandleAs(HANDLE handle) {
    return std::dynamic_pointer_cast<T>(LookupHandle(handle));
}

// Removes the entry; returns the object so the caller can finish with it, or null when the
// handle was not open.
std::shared_ptr<KernelObject> RemoveHandle(HANDLE handle);

} // namespace wce
