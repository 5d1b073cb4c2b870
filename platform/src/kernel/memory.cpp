// Local/global memory, heaps, and the memory and processor figures.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <unordered_map>

#include "core/handles.h"
#include "wce/kernel.h"

namespace wce {
namespace {

// Serves two kinds of memory on top of the C heap and reports memory and processor figures. The
// Local and Global calls share one table under one mutex, so a block from either family can be
// used with the other; FindLocal hands the held lock to its caller along with the entry. Each heap
// is a kernel object with its own mutex, block map and running total, reached through LookupHeap.
// Recorded sizes are the ones asked for, not what the C heap really holds.
constexpr DWORD kErrorNotLocked = 158;

// Grows or shrinks a C heap block; the bytes past the old size are zeroed when asked.
void* Resize(void* data, size_t oldSize, size_t newSize, bool zero) {
    // A size of 0 is raised to 1, because realloc may free the block and return null for 0, which
    // would read as a failure. On a real failure the old block is still valid.
    void* grown = std::realloc(data, std::max<size_t>(newSize, 1));
    if (grown && zero && newSize > oldSize) {
        std::memset(static_cast<char*>(grown) + oldSize, 0, newSize - oldSize);
    }
    return grown;
}

void* Allocate(size_t bytes, bool zero) {
    return zero ? std::calloc(std::max<size_t>(bytes, 1), 1)
                : std::malloc(std::max<size_t>(bytes, 1));
}

// Local memory. A fixed block is known by its address. A movable block is known by a
// handle value that no C heap address can have (4 modulo 16).
struct LocalBlock {
    void* data;
    size_t size;
    bool movable;
    unsigned locks;
};

struct LocalTable {
    std::mutex lock;
    std::unordered_map<void*, LocalBlock> blocks;
    // Steps by 16 from here, giving 0x10004, 0x10014, 0x10024, so each handle keeps the remainder
    // 4.
    uintptr_t nextMovable = 0x10004;
};

LocalTable& Locals() {
    static LocalTable* table = new LocalTable;
    return *table;
}

HLOCAL NewLocal(UINT flags, SIZE_T bytes) {
    void* data = Allocate(bytes, flags & LMEM_ZEROINIT);
    if (!data) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    bool movable = flags & LMEM_MOVEABLE;
    LocalTable& t = Locals();
    std::lock_guard<std::mutex> guard(t.lock);
    void* handle = data;
    if (movable) {
        handle = reinterpret_cast<void*>(t.nextMovable);
        t.nextMovable += 16;
    }
    t.blocks.emplace(handle, LocalBlock{data, bytes, movable, 0});
    return handle;
}

// The block of a handle, with the table locked by guard; null and ERROR_INVALID_HANDLE for
// an unknown one.
LocalBlock* FindLocal(HLOCAL handle, std::unique_lock<std::mutex>& guard) {
    // The lock moves into the caller's guard and stays held on return, for an unknown handle too.
    // The entry pointer is good only while that guard is held.
    guard = std::unique_lock<std::mutex>(Locals().lock);
    auto it = Locals().blocks.find(handle);
    if (it != Locals().blocks.end()) return &it->second;
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

HLOCAL ReAllocLocal(HLOCAL handle, SIZE_T bytes, UINT flags) {
    std::unique_lock<std::mutex> guard;
    LocalBlock* block = FindLocal(handle, guard);
    if (!block) return nullptr;
    bool zero = flags & LMEM_ZEROINIT;
    // An unlocked movable block may move without the flag; a fixed or locked one only when the
    // caller passes LMEM_MOVEABLE.
    bool mayMove = (flags & LMEM_MOVEABLE) || (block->movable && block->locks == 0);
    if (bytes <= block->size) { // shrinking keeps the block where it is
        // Only the recorded size changes. If 100 bytes shrink to 40 and then grow to 80 with
        // LMEM_ZEROINIT, Resize clears bytes 40 to 79, old contents included.
        block->size = bytes;
        return handle;
    }
    if (!mayMove) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    void* data = Resize(block->data, block->size, bytes, zero);
    if (!data) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    LocalBlock moved{data, bytes, block->movable, block->locks};
    // A movable block keeps its handle and only its data pointer changes; a fixed block's address
    // is its key, so it must be entered anew.
    if (moved.movable) {
        *block = moved;
        return handle;
    }
    // Erase comes first: realloc may return the same address, and emplace would then leave the old
    // entry in place. It also ends the life of the entry behind block, hence the copy in moved.
    Locals().blocks.erase(handle);
    Locals().blocks.emplace(data, moved);
    return data;
}

// Returns null on success and the handle itself when it is unknown; a null handle succeeds and
// leaves the last error alone.
HLOCAL FreeLocal(HLOCAL handle) {
    if (!handle) return nullptr;
    std::unique_lock<std::mutex> guard;
    LocalBlock* block = FindLocal(handle, guard);
    if (!block) return handle;
    std::free(block->data);
    Locals().blocks.erase(handle);
    return nullptr;
}

SIZE_T SizeOfLocal(HLOCAL handle) {
    std::unique_lock<std::mutex> guard;
    LocalBlock* block = FindLocal(handle, guard);
    return block ? block->size : 0;
}

LPVOID LockLocal(HLOCAL handle) {
    std::unique_lock<std::mutex> guard;
    LocalBlock* block = FindLocal(handle, guard);
    if (!block) return nullptr;
    // The count stops ReAllocLocal from moving the data without LMEM_MOVEABLE while the caller
    // uses the pointer, which outlives the table's lock.
    if (block->movable) ++block->locks;
    return block->data;
}

BOOL UnlockLocal(HLOCAL handle) {
    std::unique_lock<std::mutex> guard;
    LocalBlock* block = FindLocal(handle, guard);
    if (!block) return FALSE;
    if (!block->movable) {
        SetLastError(NO_ERROR);
        return FALSE;
    }
    if (block->locks == 0) {
        SetLastError(kErrorNotLocked);
        return FALSE;
    }
    // TRUE means locks remain. After two locks, the first unlock gives TRUE, the second FALSE with
    // NO_ERROR, and a third FALSE with kErrorNotLocked.
    if (--block->locks) return TRUE;
    SetLastError(NO_ERROR);
    return FALSE;
}

// A heap whose blocks are known by address. Under lock_, used_ is the sum of the sizes in blocks_
// and stays within a nonzero maximum_, so a change to one must be matched in the other.
class Heap : public KernelObject {
public:
    explicit Heap(size_t maximum) : maximum_(maximum) {}
    ~Heap() override { FreeAll(); }

    void* Alloc(DWORD flags, size_t bytes) {
        std::lock_guard<std::mutex> guard(lock_);
        if (!Fits(0, bytes)) return nullptr;
        void* block = Allocate(bytes, flags & HEAP_ZERO_MEMORY);
        if (!block) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        blocks_.emplace(block, bytes);
        used_ += bytes;
        return block;
    }

    void* ReAlloc(DWORD flags, void* block, size_t bytes) {
        std::lock_guard<std::mutex> guard(lock_);
        auto it = blocks_.find(block);
        if (it == blocks_.end()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        size_t old = it->second;
        if (bytes <= old) { // shrinking keeps the block where it is
            it->second = bytes;
            used_ -= old - bytes;
            return block;
        }
        // realloc cannot promise to stay in place, so HEAP_REALLOC_IN_PLACE_ONLY refuses every
        // growth.
        if ((flags & HEAP_REALLOC_IN_PLACE_ONLY) || !Fits(old, bytes)) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        void* moved = Resize(block, old, bytes, flags & HEAP_ZERO_MEMORY);
        if (!moved) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        blocks_.erase(it);
        blocks_.emplace(moved, bytes);
        used_ += bytes - old;
        return moved;
    }

    bool Free(void* block) {
        std::lock_guard<std::mutex> guard(lock_);
        auto it = blocks_.find(block);
        if (it == blocks_.end()) return false;
        used_ -= it->second;
        std::free(block);
        blocks_.erase(it);
        return true;
    }

    SIZE_T Size(const void* block) {
        std::lock_guard<std::mutex> guard(lock_);
        auto it = blocks_.find(const_cast<void*>(block));
        return it == blocks_.end() ? SIZE_T(-1) : it->second;
    }

    // Runs twice for a destroyed heap, from HeapDestroy and from the destructor; the emptied map
    // makes the second run do nothing.
    void FreeAll() {
        std::lock_guard<std::mutex> guard(lock_);
        for (auto& [block, size] : blocks_)
            std::free(block);
        blocks_.clear();
        used_ = 0;
    }

private:
    // Under lock_: whether a block may grow from `old` to `bytes` within the maximum.
    bool Fits(size_t old, size_t bytes) const {
        // Compares differences, since used_ + bytes could overflow. With a maximum of 100 and 70
        // used, growing 20 to 50 asks for 30 and just fits. Needs bytes >= old, or the subtraction
        // wraps.
        if (maximum_ == 0 || bytes - old <= maximum_ - used_) return true;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }

    std::mutex lock_;
    std::unordered_map<void*, size_t> blocks_;
    const size_t maximum_; // 0: growable
    size_t used_ = 0;
};

struct ProcessHeap {
    std::shared_ptr<Heap> heap = std::make_shared<Heap>(0);
    HANDLE handle = NewHandle(heap);
};

ProcessHeap& TheProcessHeap() {
    static ProcessHeap* heap = new ProcessHeap;
    return *heap;
}

// Checks the process heap by its stored handle before asking the handle table. The shared pointer
// keeps the heap object alive when another thread destroys it during the call.
std::shared_ptr<Heap> LookupHeap(HANDLE handle) {
    ProcessHeap& process = TheProcessHeap();
    if (handle == process.handle) return process.heap;
    std::shared_ptr<Heap> heap = LookupHandleAs<Heap>(handle);
    if (!heap) SetLastError(ERROR_INVALID_HANDLE);
    return heap;
}

// A value of /proc/meminfo in bytes, 0 when missing.
uint64_t MemInfo(const std::string& field) {
    std::ifstream in("/proc/meminfo");
    std::string name;
    uint64_t kilobytes;
    std::string unit;
    while (in >> name >> kilobytes) {
        // Swallows the rest of the line, such as the unit kB, so the next read starts at a name. A
        // line "MemTotal: 2048 kB" gives 2097152 bytes.
        std::getline(in, unit);
        if (name == field + ":") return kilobytes * 1024;
    }
    return 0;
}

DWORD DeviceFigure(uint64_t bytes) {
    // Caps instead of cutting to 32 bits: 8 GiB gives 0x7FFFFFFF, where a bare cast would give 0.
    return DWORD(std::min<uint64_t>(bytes, 0x7FFFFFFF));
}

} // namespace
} // namespace wce

using namespace wce;

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) {
    return NewLocal(flags, bytes);
}
HLOCAL LocalReAlloc(HLOCAL memory, SIZE_T bytes, UINT flags) {
    return ReAllocLocal(memory, bytes, flags);
}
HLOCAL LocalFree(HLOCAL memory) {
    return FreeLocal(memory);
}
SIZE_T LocalSize(HLOCAL memory) {
    return SizeOfLocal(memory);
}
LPVOID LocalLock(HLOCAL memory) {
    return LockLocal(memory);
}
BOOL LocalUnlock(HLOCAL memory) {
    return UnlockLocal(memory);
}

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    return NewLocal(flags, bytes);
}
HGLOBAL GlobalReAlloc(HGLOBAL memory, SIZE_T bytes, UINT flags) {
    return ReAllocLocal(memory, bytes, flags);
}
HGLOBAL GlobalFree(HGLOBAL memory) {
    return FreeLocal(memory);
}
SIZE_T GlobalSize(HGLOBAL memory) {
    return SizeOfLocal(memory);
}
LPVOID GlobalLock(HGLOBAL memory) {
    return LockLocal(memory);
}
BOOL GlobalUnlock(HGLOBAL memory) {
    return UnlockLocal(memory);
}

HANDLE HeapCreate(DWORD, SIZE_T, SIZE_T maximumSize) {
    return NewHandle(std::make_shared<Heap>(maximumSize));
}

BOOL HeapDestroy(HANDLE handle) {
    if (handle == TheProcessHeap().handle) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    std::shared_ptr<Heap> heap = LookupHeap(handle);
    if (!heap) return FALSE;
    // The handle goes first, so that no later lookup finds the heap while its blocks are freed.
    RemoveHandle(handle);
    heap->FreeAll(); // also when a call on another thread still holds the heap
    return TRUE;
}

HANDLE GetProcessHeap(void) {
    return TheProcessHeap().handle;
}

LPVOID HeapAlloc(HANDLE handle, DWORD flags, SIZE_T bytes) {
    std::shared_ptr<Heap> heap = LookupHeap(handle);
    return heap ? heap->Alloc(flags, bytes) : nullptr;
}

LPVOID HeapReAlloc(HANDLE handle, DWORD flags, LPVOID block, SIZE_T bytes) {
    std::shared_ptr<Heap> heap = LookupHeap(handle);
    return heap ? heap->ReAlloc(flags, block, bytes) : nullptr;
}

BOOL HeapFree(HANDLE handle, DWORD, LPVOID block) {
    std::shared_ptr<Heap> heap = LookupHeap(handle);
    if (!heap) return FALSE;
    // Freeing null succeeds, but only with a valid heap handle.
    if (!block) return TRUE;
    if (heap->Free(block)) return TRUE;
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

SIZE_T HeapSize(HANDLE handle, DWORD, LPCVOID block) {
    std::shared_ptr<Heap> heap = LookupHeap(handle);
    SIZE_T size = heap ? heap->Size(block) : SIZE_T(-1);
    // Without a heap, LookupHeap has already set ERROR_INVALID_HANDLE, which must not be
    // overwritten.
    if (heap && size == SIZE_T(-1)) SetLastError(ERROR_INVALID_PARAMETER);
    return size;
}

void GlobalMemoryStatus(LPMEMORYSTATUS status) {
    if (!status) return;
    uint64_t total = MemInfo("MemTotal");
    uint64_t available = MemInfo("MemAvailable");
    constexpr DWORD kProcessSlot = 32u << 20;
    *status = MEMORYSTATUS{};
    status->dwLength = sizeof(MEMORYSTATUS);
    // Uses the uncapped figures; 250 available of 1000 gives a load of 75. The test keeps a total
    // of 0, as when the file cannot be read, from dividing by zero.
    status->dwMemoryLoad = total ? DWORD(100 - available * 100 / total) : 0;
    status->dwTotalPhys = DeviceFigure(total);
    status->dwAvailPhys = DeviceFigure(available);
    status->dwTotalVirtual = kProcessSlot;
    status->dwAvailVirtual = kProcessSlot;
}

void GetSystemInfo(LPSYSTEM_INFO info) {
    if (!info) return;
    *info = SYSTEM_INFO{};
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_ARM;
    info->dwPageSize = 4096;
    info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(0x10000);
    info->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(0x7FFFFFFF);
    info->dwActiveProcessorMask = 1;
    info->dwNumberOfProcessors = 1;
    info->dwProcessorType = PROCESSOR_STRONGARM;
    info->dwAllocationGranularity = 0x10000;
    info->wProcessorLevel = 4;
}
