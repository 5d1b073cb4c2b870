// CPtrListCtrl when nodes cannot be allocated. The program replaces the global allocation
// functions so that a test can make the next allocations fail.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "mivora/mivora.h"

namespace {

// Allocations still allowed before they fail; negative: no limit.
int g_allowed = -1;

void* Allocate(std::size_t size) {
    if (g_allowed == 0) return nullptr;
    if (g_allowed > 0) --g_allowed;
    return std::malloc(size ? size : 1);
}

} // namespace

void* operator new(std::size_t size) {
    if (void* p = Allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
// Kept out of line, so that the compiler does not see free() meet a pointer from new.
__attribute__((noinline)) void operator delete(void* p) noexcept {
    std::free(p);
}
__attribute__((noinline)) void operator delete[](void* p) noexcept {
    std::free(p);
}
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
__attribute__((noinline)) void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

void* Item(intptr_t value) {
    return reinterpret_cast<void*>(value);
}

std::vector<intptr_t> Contents(CPtrListCtrl& list) {
    std::vector<intptr_t> out;
    for (int i = 0; i < list.GetCount(); ++i)
        out.push_back(reinterpret_cast<intptr_t>(list.GetAt(i)));
    return out;
}

TEST(PtrListNoMemory, AddFailsAndLeavesTheItemsUnchanged) {
    CPtrListCtrl list;
    list.Add(Item(1), -1);
    list.Add(Item(2), -1);
    g_allowed = 0;
    const int result = list.Add(Item(3), 1);
    g_allowed = -1;
    EXPECT_EQ(result, -1);
    EXPECT_EQ(Contents(list), (std::vector<intptr_t>{1, 2}));
    EXPECT_EQ(list.GetTail(), Item(2));
}

// A failed insertion has already moved the current position to the predecessor, whether it
// was found by a walk or, for an append, is the tail.
TEST(PtrListNoMemory, FailedAddLeavesThePositionOnThePredecessor) {
    struct Positioned : CPtrListCtrl {
        int Cur() const { return curPos; }
    };
    for (const int index : {1, 3, -1}) {
        Positioned list;
        for (intptr_t v : {1, 2, 3})
            list.Add(Item(v), -1);
        list.GetAt(0);
        g_allowed = 0;
        EXPECT_EQ(list.Add(Item(4), index), -1);
        g_allowed = -1;
        EXPECT_EQ(list.Cur(), index == 1 ? 0 : 2) << "index " << index;
        EXPECT_EQ(Contents(list), (std::vector<intptr_t>{1, 2, 3}));
    }
}

TEST(PtrListNoMemory, BulkInsertionCarriesOnAndCountsWhatItInserted) {
    CPtrListCtrl list, source;
    list.Add(Item(1), -1);
    list.Add(Item(2), -1);
    for (intptr_t v : {7, 8, 9})
        source.Add(Item(v), -1);
    g_allowed = 1; // the first node only
    const int inserted = list.Add(&source, 1);
    g_allowed = -1;
    EXPECT_EQ(inserted, 1);
    EXPECT_EQ(Contents(list), (std::vector<intptr_t>{1, 7, 2}));
}

} // namespace
