// CPtrListCtrl: the choice of where a walk starts, the links after every change, and where
// the current position goes when elements are removed.
#include <gtest/gtest.h>

#include <cstdint>

#include "mivora/mivora.h"
#include "walk.h"

namespace {

using mivora::ChooseWalkStart;
using mivora::WalkStart;

void* Item(intptr_t value) {
    return reinterpret_cast<void*>(value);
}

// Reads the list's own fields to check its invariants.
class ProbeList : public CPtrListCtrl {
public:
    explicit ProbeList(int n) {
        for (int i = 0; i < n; ++i)
            Add(Item(100 + i), -1);
    }
    int Cur() const { return curPos; }
    tagLIST* Tail() const { return tail; }
    int FoundFirst() const { return findFirst; }
    int FoundLast() const { return findLast; }

    // The chain from head to tail with consistent back links, and the current node at its
    // index.
    void ExpectConsistent() {
        ASSERT_EQ(head.data, nullptr);
        ASSERT_EQ(head.prev, nullptr);
        tagLIST* before = &head;
        int n = 0;
        for (tagLIST* node = head.next; node; node = node->next, ++n) {
            ASSERT_EQ(node->prev, before) << "node " << n;
            if (n == curPos) {
                ASSERT_EQ(node, curNode);
            }
            before = node;
        }
        ASSERT_EQ(n, count);
        ASSERT_EQ(tail, count ? before : nullptr);
        ASSERT_EQ(curPos == -1, count == 0);
        ASSERT_EQ(curNode == nullptr, count == 0);
    }
};

TEST(PtrListWalk, StartsAtTheNearestOfHeadTailAndCurrentPosition) {
    struct Case {
        int index, count, curPos;
        WalkStart expected;
    } cases[] = {
        {5, 10, 0, WalkStart::Head},    // all three five away: the head wins the tie
        {6, 10, 0, WalkStart::Tail},    // four back from the tail
        {8, 10, 7, WalkStart::Current}, // one step on from the current position
        {8, 10, 6, WalkStart::Tail},    // tail and current both two away: the tail wins
        {1, 10, 0, WalkStart::Head},    // head and current both one away: the head wins
        {9, 10, 8, WalkStart::Tail},    // the last element is always one from the tail
        {3, 10, -1, WalkStart::Head},   // no current position
        {7, 10, -1, WalkStart::Tail},         {4, 10, 4, WalkStart::Current}, // already there
        {500, 1000, 499, WalkStart::Current},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChooseWalkStart(c.index, c.count, true, c.curPos), c.expected)
            << "index " << c.index << " of " << c.count << " from " << c.curPos;
    }
    EXPECT_EQ(ChooseWalkStart(7, 10, false, 4), WalkStart::Current);
}

TEST(PtrListWalk, EveryWalkReachesTheRightNode) {
    ProbeList list(10);
    const int order[] = {0, 1, 2, 9, 8, 5, 6, 3, 7, 4, 4, 0, 9};
    for (int index : order) {
        EXPECT_EQ(list.GetAt(index), Item(100 + index));
        EXPECT_EQ(list.Cur(), index);
        list.ExpectConsistent();
    }
    // An out-of-range index leaves the current position alone.
    EXPECT_EQ(list.GetAt(10), nullptr);
    EXPECT_EQ(list.Cur(), 9);
}

// In-order access near both ends of short lists, and one step past the end.
TEST(PtrListWalk, InOrderAccessOfShortListsStopsAtTheEnd) {
    for (int count = 0; count <= 5; ++count) {
        ProbeList list(count);
        for (int index = 0; index < count; ++index) {
            EXPECT_EQ(list.GetAt(index), Item(100 + index)) << count;
            EXPECT_EQ(list.Cur(), index);
        }
        EXPECT_EQ(list.GetAt(count), nullptr);
        EXPECT_EQ(list.Cur(), count - 1);
        list.ExpectConsistent();
    }
}

TEST(PtrListWalk, InsertionKeepsTheLinksAndMovesToTheNewItem) {
    struct Case {
        int index, expectedPos;
    } cases[] = {{0, 0}, {2, 2}, {4, 4}, {-1, 4}, {9, 4}};
    for (const Case& c : cases) {
        ProbeList list(4);
        list.GetAt(1);
        EXPECT_EQ(list.Add(Item(7), c.index), c.expectedPos);
        EXPECT_EQ(list.Cur(), c.expectedPos);
        EXPECT_EQ(list.GetTail(), c.expectedPos == 4 ? Item(7) : Item(103));
        list.ExpectConsistent();
    }
    ProbeList empty(0);
    EXPECT_EQ(empty.Add(Item(1), 0), 0);
    EXPECT_EQ(empty.GetHead(), Item(1));
    EXPECT_EQ(empty.GetTail(), Item(1));
    empty.ExpectConsistent();
}

TEST(PtrListRemoval, CurrentPositionMovesToTheElementThatTakesTheIndex) {
    struct Case {
        int size, index, howMany;
        void* result;
        int expectedCount, expectedPos;
        void* itemAtPos;
    } cases[] = {
        {5, 2, 1, Item(102), 4, 2, Item(103)}, // the follower takes the index
        {5, 4, 1, Item(104), 4, 3, Item(103)}, // the last one: back by one
        {1, 0, 1, Item(100), 0, -1, nullptr},  // the only one: no position, no tail
        {5, 1, 3, Item(101), 2, 1, Item(104)}, // elements 1, 2 and 3
        {5, 4, 3, Item(104), 4, 3, Item(103)}, // only one is left to remove
        {5, 0, 9, Item(100), 0, -1, nullptr},
        {5, -1, 2, nullptr, 5, 2, Item(102)}, // nothing removed, position untouched
        {5, 5, 2, nullptr, 5, 2, Item(102)},
    };
    for (const Case& c : cases) {
        ProbeList list(c.size);
        list.GetAt(c.size > 2 ? 2 : 0);
        EXPECT_EQ(list.DeleteAt(c.index, c.howMany), c.result) << "at " << c.index;
        EXPECT_EQ(list.GetCount(), c.expectedCount);
        EXPECT_EQ(list.Cur(), c.expectedPos) << "at " << c.index;
        list.ExpectConsistent();
        if (c.expectedPos >= 0) {
            EXPECT_EQ(list.GetAt(c.expectedPos), c.itemAtPos);
        }
    }
}

TEST(PtrListRemoval, DeleteAllEmptiesEverything) {
    ProbeList list(6);
    list.GetAt(2);
    ASSERT_EQ(list.FindFirst(Item(103)), 3);
    list.DeleteAll();
    list.ExpectConsistent();
    EXPECT_EQ(list.Tail(), nullptr);
    EXPECT_EQ(list.FoundFirst(), -1);
    EXPECT_EQ(list.FoundLast(), -1);
    EXPECT_EQ(list.Add(Item(1), 3), 0);
    list.ExpectConsistent();
}

TEST(PtrListSearch, TheCurrentPositionFollowsTheScan) {
    ProbeList list(5);
    list.GetAt(0);
    EXPECT_EQ(list.FindFirst(Item(102)), 2);
    EXPECT_EQ(list.Cur(), 2);
    EXPECT_EQ(list.FindFirst(Item(999)), -1);
    EXPECT_EQ(list.Cur(), 0); // the scan began at 1 and ended after wrapping round to 0
    list.ExpectConsistent();
}

} // namespace
