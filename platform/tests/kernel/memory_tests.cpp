/*
 * Checks the local, global and heap memory calls, then the memory and processor figures the
 * platform reports. The tests follow blocks through allocation, resizing and release, and write a
 * known pattern before a resize so that kept bytes and newly zeroed bytes can be told apart.
 * Failure paths are judged by the return value and, in many cases, the last error as well. The
 * process heap is shared by the whole program, so blocks taken from it are given back before a
 * test ends.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "wce/kernel.h"

namespace {

// Stops at the first non-zero byte. A length of 0 gives true, so callers pass the exact range they
// mean to check.
bool AllZero(const void* p, size_t n) {
    auto* bytes = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i) {
        if (bytes[i]) return false;
    }
    return true;
}

TEST(LocalMemory, FixedBlocksAreTheirOwnAddress) {
    auto* p = static_cast<char*>(LocalAlloc(LPTR, 100));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(AllZero(p, 100));
    EXPECT_EQ(LocalSize(p), 100u);
    EXPECT_EQ(LocalLock(p), p);
    // Filling with a non-zero byte gives the resize checks their meaning: q[99] is the last old
    // byte and must still be 'x', while bytes 100 to 199 must be zero.
    std::memset(p, 'x', 100);

    // Growing a fixed block needs LMEM_MOVEABLE; it keeps the data and zeroes the new part.
    EXPECT_EQ(LocalReAlloc(p, 200, LMEM_ZEROINIT), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
    auto* q = static_cast<char*>(LocalReAlloc(p, 200, LMEM_MOVEABLE | LMEM_ZEROINIT));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(LocalSize(q), 200u);
    EXPECT_EQ(q[99], 'x');
    EXPECT_TRUE(AllZero(q + 100, 100));
    EXPECT_EQ(LocalReAlloc(q, 50, 0), q); // shrinking stays in place
    EXPECT_EQ(LocalSize(q), 50u);
    EXPECT_EQ(LocalFree(q), nullptr);
}

TEST(LocalMemory, MovableBlocksAreReachedByLocking) {
    HGLOBAL h = GlobalAlloc(GHND, 16);
    ASSERT_NE(h, nullptr);
    auto* p = static_cast<char*>(GlobalLock(h));
    ASSERT_NE(p, nullptr);
    EXPECT_NE(static_cast<void*>(p), h);
    EXPECT_TRUE(AllZero(p, 16));
    // The second lock returns the same address and raises the lock count to 2, so two unlocks are
    // needed before the block may move.
    EXPECT_EQ(GlobalLock(h), p);
    EXPECT_TRUE(GlobalUnlock(h)); // still locked once
    // The unlock that brings the count to 0 returns FALSE, just as a failure would. NO_ERROR tells
    // the two apart, and the planted 12345 shows that the call really sets it.
    SetLastError(12345);
    EXPECT_FALSE(GlobalUnlock(h));
    EXPECT_EQ(GetLastError(), DWORD(NO_ERROR));

    std::strcpy(p, "kept");
    HGLOBAL same = GlobalReAlloc(h, 4096, GMEM_ZEROINIT);
    EXPECT_EQ(same, h); // a movable block keeps its handle when it moves
    EXPECT_EQ(GlobalSize(h), 4096u);
    p = static_cast<char*>(GlobalLock(h));
    EXPECT_STREQ(p, "kept");
    // The block held 16 bytes before it grew, so the new part starts at offset 16 and not after
    // the 5 bytes of "kept".
    EXPECT_TRUE(AllZero(p + 16, 4096 - 16));
    // A locked movable block does not move.
    EXPECT_EQ(GlobalReAlloc(h, 1 << 20, 0), nullptr);
    GlobalUnlock(h);
    EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST(LocalMemory, UnknownHandlesFail) {
    int local = 0;
    void* bogus = &local;
    SetLastError(0);
    EXPECT_EQ(LocalFree(bogus), bogus);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_EQ(LocalSize(bogus), 0u);
    EXPECT_EQ(LocalLock(bogus), nullptr);
    EXPECT_EQ(LocalReAlloc(bogus, 10, LMEM_MOVEABLE), nullptr);
    EXPECT_EQ(LocalFree(nullptr), nullptr);

    // After the free the pointer serves as a plain value to compare and is not dereferenced.
    // LocalFree returns null on success and the handle itself on refusal.
    HLOCAL freed = LocalAlloc(LMEM_FIXED, 8);
    ASSERT_EQ(LocalFree(freed), nullptr);
    EXPECT_EQ(LocalFree(freed), freed); // a double free is refused
}

TEST(Heaps, BlocksBelongToTheirHeap) {
    HANDLE heap = HeapCreate(0, 0, 0);
    ASSERT_NE(heap, nullptr);
    auto* p = static_cast<char*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, 64));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(AllZero(p, 64));
    EXPECT_EQ(HeapSize(heap, 0, p), 64u);
    std::memset(p, 7, 64);

    // A refused in-place growth leaves the old block valid, which the next call relies on when it
    // resizes p again.
    EXPECT_EQ(HeapReAlloc(heap, HEAP_REALLOC_IN_PLACE_ONLY, p, 1 << 20), nullptr);
    auto* q = static_cast<char*>(HeapReAlloc(heap, HEAP_ZERO_MEMORY, p, 128));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q[63], 7);
    EXPECT_TRUE(AllZero(q + 64, 64));
    EXPECT_EQ(HeapSize(heap, 0, q), 128u);

    // A block of another heap is unknown here.
    void* elsewhere = HeapAlloc(GetProcessHeap(), 0, 8);
    EXPECT_FALSE(HeapFree(heap, 0, elsewhere));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(HeapSize(heap, 0, elsewhere), SIZE_T(-1));
    EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, elsewhere));
    EXPECT_FALSE(HeapFree(GetProcessHeap(), 0, elsewhere)); // already freed
    EXPECT_TRUE(HeapFree(heap, 0, nullptr));

    EXPECT_TRUE(HeapFree(heap, 0, q));
    EXPECT_TRUE(HeapDestroy(heap));
}

TEST(Heaps, DestroyFreesEveryBlockAndTheHandle) {
    HANDLE heap = HeapCreate(0, 0, 0);
    // The 100 pointers, for blocks of 1000 to 1099 bytes, are dropped on purpose, so destroying
    // the heap is what has to release them.
    for (int i = 0; i < 100; ++i)
        ASSERT_NE(HeapAlloc(heap, 0, 1000 + i), nullptr);
    EXPECT_TRUE(HeapDestroy(heap)); // the leak checker of the sanitizer build sees the rest
    EXPECT_EQ(HeapAlloc(heap, 0, 8), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(HeapDestroy(heap));
    EXPECT_FALSE(HeapDestroy(GetProcessHeap()));
    void* block = HeapAlloc(GetProcessHeap(), 0, 0);
    EXPECT_NE(block, nullptr) << "the process heap stays usable";
    EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, block));
}

TEST(Heaps, AFixedSizeHeapRefusesMore) {
    // The third argument caps the heap at 1000 bytes. After the first 600, another 600 would make
    // 1200 and a resize to 1001 is over the cap, but 400 more lands exactly on 1000. That last
    // success also shows that the refused calls used up no space.
    HANDLE heap = HeapCreate(0, 0, 1000);
    void* a = HeapAlloc(heap, 0, 600);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(HeapAlloc(heap, 0, 600), nullptr);
    EXPECT_EQ(HeapReAlloc(heap, 0, a, 1001), nullptr);
    EXPECT_NE(HeapAlloc(heap, 0, 400), nullptr);
    EXPECT_TRUE(HeapDestroy(heap));
}

TEST(SystemFigures, MemoryAndProcessor) {
    // Left uninitialised, so the length check shows that the call fills in dwLength itself.
    MEMORYSTATUS status;
    GlobalMemoryStatus(&status);
    EXPECT_EQ(status.dwLength, sizeof(MEMORYSTATUS));
    EXPECT_GT(status.dwTotalPhys, 0u);
    EXPECT_LE(status.dwTotalPhys, 0x7FFFFFFFu);
    EXPECT_LE(status.dwAvailPhys, status.dwTotalPhys);
    EXPECT_LE(status.dwMemoryLoad, 100u);

    SYSTEM_INFO info;
    GetSystemInfo(&info);
    EXPECT_EQ(info.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_ARM);
    EXPECT_EQ(info.dwPageSize, 4096u);
    EXPECT_EQ(info.dwNumberOfProcessors, 1u);
}

} // namespace
