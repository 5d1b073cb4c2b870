// CPtrArrayCtrl: the buffer's capacity sequence, and the current position's rules.
#include <gtest/gtest.h>

#include <cstdint>

#include "mivora/mivora.h"

namespace {

// The integer becomes a pointer value that is only stored and compared here, so it needs no object
// behind it.
void* Item(intptr_t value) {
    return reinterpret_cast<void*>(value);
}

class ProbeArray : public CPtrArrayCtrl {
public:
    int Cur() const { return curPos; }
};

// Appended items carry their own index as value, so a later GetAt shows which original element has
// moved into a slot.
void Grow(CPtrArrayCtrl& a, int to) {
    while (a.GetCount() < to)
        a.Add(Item(a.GetCount()), -1);
}

// Removing singly from the end makes the count pass through every value, so no halving point is
// skipped.
void Shrink(CPtrArrayCtrl& a, int to) {
    while (a.GetCount() > to)
        a.DeleteAt(a.GetCount() - 1, 1);
}

TEST(PtrArrayCapacity, DoublesAtHalfAndHalvesUnderAQuarter) {
    CPtrArrayCtrl a;
    EXPECT_EQ(a.GetCapability(), 0);
    // The rows share one array and depend on their order. 512 is half of 1024, so the buffer
    // doubles to 2048; 1023 is below a quarter of 4096, so it halves to 2048. At 0 elements 1024
    // slots remain until DeleteAll.
    struct Step {
        int count, capability;
    } steps[] = {
        {1, 1024},
        {511, 1024},
        {512, 2048},
        {1023, 2048},
        {1024, 4096},
        {1100, 4096},
        // down again: halving as soon as fewer than a quarter of the slots are in use
        {1024, 4096},
        {1023, 2048},
        {512, 2048},
        {511, 1024},
        {0, 1024},
    };
    for (const Step& s : steps) {
        if (s.count > a.GetCount()) {
            Grow(a, s.count);
        } else {
            Shrink(a, s.count);
        }
        EXPECT_EQ(a.GetCapability(), s.capability) << "at " << s.count << " elements";
    }
    a.DeleteAll();
    EXPECT_EQ(a.GetCapability(), 0);
}

TEST(PtrArrayCapacity, BulkOperationsSizeTheBufferOnce) {
    CPtrArrayCtrl big, copy;
    Grow(big, 5000);
    EXPECT_EQ(copy.Copy(&big), 5000);
    EXPECT_GT(copy.GetCapability(), 2 * 5000);
    EXPECT_EQ(copy.GetAt(4999), Item(4999));

    copy.DeleteAt(10, 4985); // one removal halves once
    // 5000 - 4985 leaves 15, and the element from index 10 + 4985 = 4995 slides down to index 10.
    EXPECT_EQ(copy.GetCount(), 15);
    EXPECT_EQ(copy.GetCapability(), big.GetCapability() / 2);
    EXPECT_EQ(copy.GetAt(10), Item(4995));
}

TEST(PtrArrayPosition, FollowsAccessesAndMatchesButNotRemovals) {
    ProbeArray a;
    Grow(a, 6);
    EXPECT_EQ(a.Cur(), 5);
    a.GetHead();
    EXPECT_EQ(a.Cur(), 0);
    a.GetTail();
    EXPECT_EQ(a.Cur(), 5);
    a.DeleteAt(4, 2);
    EXPECT_EQ(a.Cur(), 5); // now past the end: the next search starts from index 0
    EXPECT_EQ(a.FindFirst(Item(3)), 3);
    EXPECT_EQ(a.Cur(), 3);
    EXPECT_EQ(a.FindFirst(Item(77)), -1);
    EXPECT_EQ(a.Cur(), 3);
    a.Set(1, Item(8));
    EXPECT_EQ(a.Cur(), 1);

    // The source stands at position 1, yet the copy starts at 0: positions are not copied.
    ProbeArray copy;
    copy.Copy(&a);
    EXPECT_EQ(copy.Cur(), 0);
}

} // namespace
