/*
 * Follows an object through the handle table: a handle finds it until removal, after which lookups
 * fail with an error code.
 */
#include <gtest/gtest.h>

#include "core/handles.h"
#include "wce/kernel.h"

namespace {

// Counts live instances through the caller's integer, which must outlive the probe.
struct Probe : wce::KernelObject {
    explicit Probe(int* alive) : alive(alive) { ++*alive; }
    ~Probe() override { --*alive; }
    int* alive;
};

TEST(HandleTable, LookupFindsTheObjectUntilItIsRemoved) {
    int alive = 0;
    HANDLE h = wce::NewHandle(std::make_shared<Probe>(&alive));
    ASSERT_NE(h, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_NE(wce::LookupHandleAs<Probe>(h), nullptr);
    // The returned pointer is a temporary holding the last reference, so the probe is destroyed
    // when this statement ends.
    EXPECT_NE(wce::RemoveHandle(h), nullptr);
    EXPECT_EQ(alive, 0);
    SetLastError(0);
    EXPECT_EQ(wce::LookupHandle(h), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
    EXPECT_EQ(wce::RemoveHandle(h), nullptr);
}

TEST(HandleTable, NullAndInvalidHandlesAreUnknown) {
    EXPECT_EQ(wce::LookupHandle(nullptr), nullptr);
    EXPECT_EQ(wce::LookupHandle(INVALID_HANDLE_VALUE), nullptr);
}

} // namespace
