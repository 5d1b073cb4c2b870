// List sorts: large random lists against std::sort with both work stacks, the comparisons
// against the plain scans, null items, the range rules, stability, the comparator's param,
// and comparators that break the rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "mivora/mivora.h"

namespace {

void* Item(intptr_t value) {
    return reinterpret_cast<void*>(value);
}
intptr_t Value(void* item) {
    return reinterpret_cast<intptr_t>(item);
}

void Fill(CPtrListCtrl& list, const std::vector<intptr_t>& values) {
    for (intptr_t v : values)
        list.Add(Item(v), -1);
}
std::vector<intptr_t> Values(CPtrListCtrl& list) {
    std::vector<intptr_t> out;
    for (int i = 0; i < list.GetCount(); ++i)
        out.push_back(Value(list.GetAt(i)));
    return out;
}

int nullsSeen = 0;
int Ascending(void* left, void* right, int) {
    if (!left || !right) ++nullsSeen;
    return Value(left) < Value(right) ? -1 : Value(left) > Value(right) ? 1 : 0;
}
// Orders by the value's tens; the units tell equal keys apart for the stability check.
int ByTens(void* left, void* right, int) {
    return static_cast<int>(Value(left) / 10 - Value(right) / 10);
}

using Sorter = void (*)(CPtrListCtrl*, int (*)(void*, void*, int), int, int, int);
void Quicksort(CPtrListCtrl* list, int (*compare)(void*, void*, int), int first, int last,
               int param) {
    QuicksortList_Heap(list, nullptr, compare, first, last, param);
}
const Sorter kSorters[] = {Quicksort, BubbleSortList};

TEST(QuicksortList, SortsRandomItemsWithEitherWorkStack) {
    const int n = 100000;
    std::mt19937 random(7);
    std::vector<intptr_t> values(n);
    for (auto& v : values)
        v = 1 + static_cast<intptr_t>(random() % 5000); // many equal keys
    std::vector<intptr_t> expected = values;
    std::sort(expected.begin(), expected.end());

    // The caller's buffer is used from its first 8-byte aligned address, for exactly
    // (count + 1) frames; the bytes around that stay as they were.
    const size_t stackBytes = (n + 1) * size_t{16};
    std::vector<unsigned char> buffer(stackBytes + 64, 0xA5);
    uintptr_t base = reinterpret_cast<uintptr_t>(buffer.data());
    unsigned char* start = buffer.data() + ((8 - base % 8) % 8) + 1; // misaligned on purpose
    unsigned char* aligned = start + 7;

    for (void* work : {static_cast<void*>(nullptr), static_cast<void*>(start)}) {
        SCOPED_TRACE(work ? "caller buffer" : "private heap");
        CPtrListCtrl list;
        Fill(list, values);
        nullsSeen = 0;
        QuicksortList_Heap(&list, work, Ascending, 0, -1, 0);
        EXPECT_EQ(Values(list), expected);
        EXPECT_EQ(nullsSeen, 0);
    }
    for (unsigned char* p = buffer.data(); p < aligned; ++p)
        EXPECT_EQ(*p, 0xA5);
    for (unsigned char* p = aligned + stackBytes; p < buffer.data() + buffer.size(); ++p)
        EXPECT_EQ(*p, 0xA5);
}

TEST(QuicksortList, OrderedReversedAndEqualInputs) {
    std::vector<std::vector<intptr_t>> inputs;
    std::vector<intptr_t> ordered(3000);
    for (int i = 0; i < 3000; ++i)
        ordered[i] = i + 1;
    inputs.push_back(ordered);
    inputs.push_back({ordered.rbegin(), ordered.rend()});
    inputs.push_back(std::vector<intptr_t>(3000, 42));
    inputs.push_back({2, 1});
    for (const auto& values : inputs) {
        CPtrListCtrl list;
        Fill(list, values);
        QuicksortList_Heap(&list, nullptr, Ascending, 0, -1, 0);
        std::vector<intptr_t> expected = values;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Values(list), expected);
    }
}

TEST(QuicksortList, NeverPassesANullItem) {
    // Nulls among the items, and as the middle item that becomes the first pivot.
    std::mt19937 random(11);
    for (int round = 0; round < 50; ++round) {
        std::vector<intptr_t> values(1 + random() % 200);
        for (auto& v : values)
            v = random() % 3 == 0 ? 0 : 1 + static_cast<intptr_t>(random() % 100);
        values[(values.size() - 1) / 2] = 0;
        CPtrListCtrl list;
        Fill(list, values);
        nullsSeen = 0;
        QuicksortList_Heap(&list, nullptr, Ascending, 0, -1, 0);
        EXPECT_EQ(nullsSeen, 0);
        std::vector<intptr_t> got = Values(list);
        std::sort(got.begin(), got.end());
        std::sort(values.begin(), values.end());
        EXPECT_EQ(got, values) << "items lost or duplicated";
    }
}

// Every comparison a sort asks for, as the two values in the order they were passed.
using CallLog = std::vector<std::pair<intptr_t, intptr_t>>;
CallLog callLog;
int LoggedByTens(void* left, void* right, int param) {
    callLog.emplace_back(Value(left), Value(right));
    return ByTens(left, right, param);
}

// The plain Hoare scans, one index step and one comparison at a time, on a vector.
void ReferenceQuicksort(std::vector<intptr_t>& v, int lo, int hi) {
    if (lo >= hi) return;
    void* pivot = Item(v[lo + (hi - lo) / 2]);
    int i = lo - 1, j = hi + 1;
    for (;;) {
        do
            --j;
        while (v[j] && pivot && LoggedByTens(Item(v[j]), pivot, 0) > 0);
        do
            ++i;
        while (v[i] && pivot && LoggedByTens(pivot, Item(v[i]), 0) > 0);
        if (i >= j) break;
        std::swap(v[i], v[j]);
    }
    ReferenceQuicksort(v, lo, j);
    ReferenceQuicksort(v, j + 1, hi);
}

TEST(QuicksortList, ComparesAndArrangesExactlyAsThePlainScans) {
    // Equal keys, nulls, and lists long enough for many read-ahead runs and written batches.
    std::mt19937 random(5);
    std::vector<std::vector<intptr_t>> inputs = {{1, 2}, {2, 1}, {0, 5, 0}, {15, 0, 11, 0}};
    for (int n : {7, 100, 1000, 20000}) {
        for (int nullEvery : {0, 4}) {
            std::vector<intptr_t> values(n);
            for (auto& v : values) {
                bool null = nullEvery && random() % nullEvery == 0;
                v = null ? 0 : 1 + static_cast<intptr_t>(random() % (n * 3 + 10));
            }
            inputs.push_back(values);
        }
        std::vector<intptr_t> descending(n);
        for (int i = 0; i < n; ++i)
            descending[i] = (n - i) * 10;
        inputs.push_back(descending);
    }
    for (const auto& values : inputs) {
        SCOPED_TRACE(testing::Message() << values.size() << " items");
        CPtrListCtrl list;
        Fill(list, values);
        callLog.clear();
        QuicksortList_Heap(&list, nullptr, LoggedByTens, 0, -1, 0);
        const CallLog calls = callLog;

        std::vector<intptr_t> expected = values;
        callLog.clear();
        ReferenceQuicksort(expected, 0, static_cast<int>(expected.size()) - 1);
        EXPECT_EQ(Values(list), expected);
        ASSERT_EQ(calls.size(), callLog.size());
        auto differing = std::mismatch(calls.begin(), calls.end(), callLog.begin()).first;
        EXPECT_TRUE(differing == calls.end())
            << "first differing comparison: " << differing - calls.begin();
    }
}

TEST(QuicksortList, InconsistentComparatorStillEnds) {
    // A comparator that answers at random must not run a scan off the range or loop forever.
    static std::mt19937 random(3);
    auto coinToss = [](void*, void*, int) { return static_cast<int>(random() % 3) - 1; };
    std::vector<intptr_t> values(2000);
    for (int i = 0; i < 2000; ++i)
        values[i] = i + 1;
    CPtrListCtrl list;
    Fill(list, values);
    QuicksortList_Heap(&list, nullptr, coinToss, 0, -1, 0);
    std::vector<intptr_t> got = Values(list);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, values);
}

TEST(ListSorts, RangeRules) {
    const std::vector<intptr_t> input = {9, 8, 7, 6, 5, 4, 3, 2};
    struct Case {
        int first, last;
        std::vector<intptr_t> expected;
    } cases[] = {
        {5, 2, {9, 8, 4, 5, 6, 7, 3, 2}},   // swapped ends: items 2 to 5
        {3, -1, {9, 8, 7, 2, 3, 4, 5, 6}},  // -1: to the end
        {3, 100, {9, 8, 7, 2, 3, 4, 5, 6}}, // past the end: to the end
        {-4, 2, {7, 8, 9, 6, 5, 4, 3, 2}},  // negative first: from 0
        {100, 5, {9, 8, 7, 6, 5, 2, 3, 4}}, // first past the end: the last item
        {0, -1, {2, 3, 4, 5, 6, 7, 8, 9}},  // whole list
        {4, 4, {9, 8, 7, 6, 5, 4, 3, 2}},   // one item
    };
    for (Sorter sort : kSorters) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "first " << c.first << " last " << c.last);
            CPtrListCtrl list;
            Fill(list, input);
            sort(&list, Ascending, c.first, c.last, 0);
            EXPECT_EQ(Values(list), c.expected);
        }
        // Nothing to do: null list, null comparator, a single item.
        sort(nullptr, Ascending, 0, -1, 0);
        CPtrListCtrl list;
        Fill(list, input);
        sort(&list, nullptr, 0, -1, 0);
        EXPECT_EQ(Values(list), input);
        CPtrListCtrl single;
        Fill(single, {5});
        sort(&single, Ascending, 0, -1, 0);
        EXPECT_EQ(Values(single), std::vector<intptr_t>{5});
    }
}

TEST(BubbleSortList, WholeRangePassesUntilOneWithoutAnExchange) {
    struct Case {
        std::vector<intptr_t> input;
        CallLog calls;
    } cases[] = {
        // Every pass runs to the end of the range, also past items already in place.
        {{30, 10, 20}, {{30, 10}, {30, 20}, {10, 20}, {20, 30}}},
        // Two nulls are exchanged too, so no pass is the last until (hi - lo) passes.
        {{10, 20, 0, 0}, {{10, 20}, {10, 20}, {10, 20}}},
        {{0, 0}, {}},
    };
    for (const Case& c : cases) {
        CPtrListCtrl list;
        Fill(list, c.input);
        callLog.clear();
        BubbleSortList(&list, LoggedByTens, 0, -1, 0);
        EXPECT_EQ(callLog, c.calls) << c.input.size() << " items";
    }
}

TEST(BubbleSortList, StableWithNullsAtTheEnd) {
    CPtrListCtrl list;
    Fill(list, {31, 0, 12, 33, 0, 11, 32, 13, 0});
    BubbleSortList(&list, ByTens, 0, -1, 0);
    EXPECT_EQ(Values(list), (std::vector<intptr_t>{12, 11, 13, 31, 33, 32, 0, 0, 0}));

    CPtrListCtrl mostlyNull;
    Fill(mostlyNull, {0, 0, 0, 0, 5});
    nullsSeen = 0;
    BubbleSortList(&mostlyNull, Ascending, 0, -1, 0);
    EXPECT_EQ(Values(mostlyNull), (std::vector<intptr_t>{5, 0, 0, 0, 0}));
    EXPECT_EQ(nullsSeen, 0);
}

TEST(ListSorts, FileRecordsBySizeWithParamZeroAreDescending) {
    const uint32_t sizes[] = {300, 7, 4096, 0, 300, 65536, 12};
    std::vector<FileProp> records(std::size(sizes));
    for (size_t i = 0; i < records.size(); ++i)
        records[i] = {{u'f'}, 0, sizes[i], {}, 0};
    for (Sorter sort : kSorters) {
        CPtrListCtrl list;
        for (auto& record : records)
            list.Add(&record, -1);
        sort(&list, CompareFilePropBySize, 0, -1, 0);
        std::vector<uint32_t> got;
        for (int i = 0; i < list.GetCount(); ++i)
            got.push_back(static_cast<FileProp*>(list.GetAt(i))->size);
        EXPECT_EQ(got, (std::vector<uint32_t>{65536, 4096, 300, 300, 12, 7, 0}));
    }
}

} // namespace
