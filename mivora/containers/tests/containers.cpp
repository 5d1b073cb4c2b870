// Behaviour shared by CPtrListCtrl and CPtrArrayCtrl: insertion positions, indexed access,
// the cyclic searches and their find state, bulk insertion, copy and the operators.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <type_traits>
#include <vector>

#include "mivora/mivora.h"

namespace {

// Runs one set of tests against both the list and the array, so that a difference in their
// behaviour shows up as a failure for one type. Small integers cast to pointers stand for the
// items and are never dereferenced. Fill builds a container and Contents reads it back as integers
// for comparison with a vector. Because Contents reads through GetAt, it moves the current
// position, and the search tests therefore set the position themselves before a FindFirst whose
// order matters. The last test compares a long random run with a std::vector.
void* Item(intptr_t value) {
    return reinterpret_cast<void*>(value);
}

template <class C> std::vector<intptr_t> Contents(C& c) {
    std::vector<intptr_t> out;
    for (int i = 0; i < c.GetCount(); ++i)
        out.push_back(reinterpret_cast<intptr_t>(c.GetAt(i)));
    return out;
}

template <class C> void Fill(C& c, std::initializer_list<intptr_t> values) {
    for (intptr_t v : values)
        c.Add(Item(v), -1);
}

int IsEven(void* element, void*) {
    return reinterpret_cast<intptr_t>(element) % 2 == 0;
}

// Matches by identity as FindFirst and FindNext do, so callback searches can be checked against
// the same cyclic order.
int Equals(void* element, void* param) {
    return element == param;
}

// Needed where the two containers deliberately return different values from a bulk Add.
template <class C> constexpr bool kIsList = std::is_same_v<C, CPtrListCtrl>;

// Each TYPED_TEST below is instantiated once per type in Both, with TypeParam as the container.
template <class C> class Containers : public testing::Test {};
using Both = testing::Types<CPtrListCtrl, CPtrArrayCtrl>;
TYPED_TEST_SUITE(Containers, Both);

TYPED_TEST(Containers, AddPlacesTheItemAndOutOfRangeIndexesAppend) {
    struct Case {
        int index;
        int expectedIndex;
        std::vector<intptr_t> expected;
    } cases[] = {
        {-1, 3, {1, 2, 3, 9}}, {3, 3, {1, 2, 3, 9}}, {8, 3, {1, 2, 3, 9}},
        {-7, 3, {1, 2, 3, 9}}, {0, 0, {9, 1, 2, 3}}, {2, 2, {1, 2, 9, 3}},
    };
    // A new container for each case keeps one insertion from shifting the next; the returned index
    // is where the item landed, so -7 and 8 both report 3.
    for (const Case& c : cases) {
        TypeParam box;
        Fill(box, {1, 2, 3});
        EXPECT_EQ(box.Add(Item(9), c.index), c.expectedIndex) << "index " << c.index;
        EXPECT_EQ(Contents(box), c.expected) << "index " << c.index;
    }
}

TYPED_TEST(Containers, OutOfRangeIndexesFailQuietly) {
    TypeParam box;
    EXPECT_EQ(box.GetAt(0), nullptr);
    EXPECT_EQ(box.Set(0, Item(1)), -1);
    EXPECT_EQ(box.GetHead(), nullptr);
    EXPECT_EQ(box.GetTail(), nullptr);
    EXPECT_TRUE(box.IsEmpty());
    Fill(box, {1, 2});
    // With two elements, 2 is the first index past the end, which Add would accept but access must
    // refuse.
    for (int index : {-1, 2, 1 << 30}) {
        EXPECT_EQ(box.GetAt(index), nullptr);
        EXPECT_EQ(box.Set(index, Item(5)), -1);
        EXPECT_EQ(box.DeleteAt(index, 1), nullptr);
    }
    // A valid index with a count of zero or less must remove nothing.
    EXPECT_EQ(box.DeleteAt(0, 0), nullptr);
    EXPECT_EQ(box.DeleteAt(0, -3), nullptr);
    EXPECT_EQ(Contents(box), (std::vector<intptr_t>{1, 2}));
    EXPECT_EQ(box.Set(1, Item(7)), 1);
    EXPECT_EQ(box.GetHead(), Item(1));
    EXPECT_EQ(box.GetTail(), Item(7));
    EXPECT_EQ(box.GetSize(), 2);
}

TYPED_TEST(Containers, SearchesVisitEveryMatchOnceInCyclicOrder) {
    const intptr_t A = 10, B = 11, C = 12;
    TypeParam box;
    Fill(box, {A, B, A, C, A});
    box.GetAt(0);
    // The scan starts just before the current position, so the match at 4 comes first.
    EXPECT_EQ(box.FindFirst(Item(A)), 4);
    EXPECT_EQ(box.FindNext(Item(A)), 0);
    EXPECT_EQ(box.FindNext(Item(A)), 2);
    // The search stops before coming back to 4, where it began. Asking again gives -1 too, because
    // a miss leaves the find state alone.
    EXPECT_EQ(box.FindNext(Item(A)), -1);
    EXPECT_EQ(box.FindNext(Item(A)), -1);

    // From position 3 the scan starts at 2, so the matches come in the order 2, 4, 0.
    box.GetAt(3);
    EXPECT_EQ(box.FindFirstCallBack(Equals, Item(A)), 2);
    EXPECT_EQ(box.FindNextCallBack(Equals, Item(A)), 4);
    EXPECT_EQ(box.FindNextCallBack(Equals, Item(A)), 0);
    EXPECT_EQ(box.FindNextCallBack(Equals, Item(A)), -1);

    EXPECT_EQ(box.FindFirst(Item(99)), -1);
    EXPECT_EQ(box.FindFirstCallBack(nullptr, nullptr), -1);
    EXPECT_EQ(box.FindNextCallBack(nullptr, nullptr), -1);
}

TYPED_TEST(Containers, FindNextNeedsAPrecedingFindFirst) {
    TypeParam fresh;
    EXPECT_EQ(fresh.FindNext(Item(1)), -1);
    EXPECT_EQ(fresh.FindFirst(Item(1)), -1);
    Fill(fresh, {1, 1});
    // Two elements match, yet with no find state the first index and the next index both count as
    // 0, leaving no distance to scan.
    EXPECT_EQ(fresh.FindNext(Item(1)), -1);

    TypeParam single;
    Fill(single, {1});
    EXPECT_EQ(single.FindFirst(Item(1)), 0);
    // The index after the only element wraps to 0, which is where the search began.
    EXPECT_EQ(single.FindNext(Item(1)), -1);
}

TYPED_TEST(Containers, RemovalRevalidatesTheFindState) {
    TypeParam box;
    Fill(box, {1, 2, 1, 2, 1});
    box.GetAt(0);
    ASSERT_EQ(box.FindFirst(Item(1)), 4);
    box.DeleteAt(3, 2); // both indexes of the find state are now out of range
    EXPECT_EQ(Contents(box), (std::vector<intptr_t>{1, 2, 1}));
    // With the state reset to none, FindNext has nothing to continue and must not report the
    // matches that are still there.
    EXPECT_EQ(box.FindNext(Item(1)), -1);
    // Puts the start of the next scan at index 0; the following search then covers 1 and 2 and
    // finds 2.
    box.GetAt(1);
    EXPECT_EQ(box.FindFirst(Item(1)), 0);
    EXPECT_EQ(box.FindNext(Item(1)), 2);
    EXPECT_EQ(box.FindNext(Item(1)), -1);
}

TYPED_TEST(Containers, FindAllCollectsAscendingIndexes) {
    TypeParam box, out;
    Fill(box, {7, 8, 7});
    // Old content in the output must be discarded, not added to.
    Fill(out, {55, 56});
    box.FindAll(Item(7), out);
    EXPECT_EQ(Contents(out), (std::vector<intptr_t>{0, 2}));

    box.FindAllCallBack(out, IsEven, nullptr);
    EXPECT_EQ(Contents(out), (std::vector<intptr_t>{1}));
    // A null callback must leave the earlier result in place.
    box.FindAllCallBack(out, nullptr, nullptr);
    EXPECT_EQ(Contents(out), (std::vector<intptr_t>{1}));

    // Collecting into the container itself replaces its content with the indexes.
    box.FindAll(Item(7), box);
    EXPECT_EQ(Contents(box), (std::vector<intptr_t>{0, 2}));
}

TYPED_TEST(Containers, BulkInsertionKeepsOrder) {
    TypeParam box, source;
    Fill(box, {1, 2, 3});
    Fill(source, {8, 9});
    const int result = box.Add(&source, 1);
    EXPECT_EQ(Contents(box), (std::vector<intptr_t>{1, 8, 9, 2, 3}));
    EXPECT_EQ(Contents(source), (std::vector<intptr_t>{8, 9}));
    // The list reports how many it inserted, the array where the run starts.
    EXPECT_EQ(result, kIsList<TypeParam> ? 2 : 1);

    // Appending a container to itself must add the ten-element result's first half exactly once,
    // in order.
    box.Add(&box, -1);
    EXPECT_EQ(Contents(box), (std::vector<intptr_t>{1, 8, 9, 2, 3, 1, 8, 9, 2, 3}));

    TypeParam empty;
    // The cast selects the bulk overload; a bare nullptr would fit the void* overload as well.
    EXPECT_EQ(box.Add(static_cast<TypeParam*>(nullptr), 0), kIsList<TypeParam> ? 0 : -1);
    EXPECT_EQ(box.Add(&empty, 0), kIsList<TypeParam> ? 0 : -1);
    EXPECT_EQ(box.GetCount(), 10);
}

TYPED_TEST(Containers, CopyAssignmentAndSum) {
    TypeParam a, b;
    Fill(a, {1, 2});
    Fill(b, {3});
    EXPECT_EQ(a.Copy(nullptr), 0);
    EXPECT_EQ(Contents(a), (std::vector<intptr_t>{1, 2}));
    EXPECT_EQ(a.Copy(&a), 2);
    EXPECT_EQ(Contents(a), (std::vector<intptr_t>{1, 2}));

    TypeParam sum = a + b;
    EXPECT_EQ(Contents(sum), (std::vector<intptr_t>{1, 2, 3}));
    // The sum must be a separate container, with both operands unchanged.
    EXPECT_EQ(Contents(a), (std::vector<intptr_t>{1, 2}));
    EXPECT_EQ(Contents(b), (std::vector<intptr_t>{3}));

    TypeParam copy(sum);
    EXPECT_EQ(Contents(copy), (std::vector<intptr_t>{1, 2, 3}));
    copy = b;
    EXPECT_EQ(Contents(copy), (std::vector<intptr_t>{3}));
    copy += a;
    EXPECT_EQ(Contents(copy), (std::vector<intptr_t>{3, 1, 2}));
    // The target held three items, so a result of 2 shows that Copy replaces rather than appends.
    EXPECT_EQ(copy.Copy(&a), 2);
    copy.ClearAll();
    EXPECT_TRUE(copy.IsEmpty());
    EXPECT_EQ(copy.FindFirst(Item(1)), -1);
}

TYPED_TEST(Containers, RandomOperationsMatchAVector) {
    // The fixed seed makes mt19937 produce the same numbers on each run, so a failing step can be
    // repeated.
    std::mt19937 random(1234);
    TypeParam box;
    std::vector<intptr_t> model;
    for (int step = 0; step < 4000; ++step) {
        const int size = static_cast<int>(model.size());
        // Gives -1 to size + 1, so indexes just outside both ends are tried too: with 2 elements,
        // -1 to 3.
        const int index = static_cast<int>(random() % (size + 3)) - 1;
        const intptr_t value = step;
        switch (random() % 4) {
        case 0:
        case 1: {
            const int at = index < 0 || index > size ? size : index;
            ASSERT_EQ(box.Add(Item(value), index), at);
            model.insert(model.begin() + at, value);
            break;
        }
        case 2: {
            const int howMany = static_cast<int>(random() % 4);
            box.DeleteAt(index, howMany);
            if (index >= 0 && index < size && howMany > 0) {
                // Up to three removals may be asked for near the end, so the model clips the
                // number as the containers do: size 5, index 4 and howMany 3 remove one.
                const int removed = std::min(howMany, size - index);
                model.erase(model.begin() + index, model.begin() + index + removed);
            }
            break;
        }
        default:
            if (index >= 0 && index < size) {
                ASSERT_EQ(box.GetAt(index), Item(model[index]));
                box.Set(index, Item(-value));
                model[index] = -value;
            }
            break;
        }
        ASSERT_EQ(box.GetCount(), static_cast<int>(model.size()));
    }
    // The full comparison waits until the end; inside the loop it would move the current position
    // to the last element at each step.
    EXPECT_EQ(Contents(box), model);
}

} // namespace
