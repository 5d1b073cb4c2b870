// In-place sorts of CPtrListCtrl ranges: a quicksort on an explicit work stack and a bubble sort.
#include <algorithm>
#include <cstdint>

#include "mivora/mivora.h"

namespace {

using Compare = int (*)(void* left, void* right, int param);

// The sorted range after clamping; false when there is nothing to sort.
bool SortRange(CPtrListCtrl* list, Compare compare, int first, int last, int& lo, int& hi) {
    if (!list || !compare) return false;
    int count = list->GetCount();
    if (count < 2) return false;
    first = std::clamp(first, 0, count - 1);
    if (last < 0 || last > count - 1) last = count - 1;
    lo = std::min(first, last);
    hi = std::max(first, last);
    return lo < hi;
}

// One pending range of the quicksort; the layout of the caller's work buffer.
struct SortFrame {
    int32_t low;
    int32_t split;
    int32_t high;
    int32_t rightDone;
};
static_assert(sizeof(SortFrame) == 16);

// Hoare partition of [lo, hi] around the item at the middle.
//
// The list reaches an index by walking from its one cached position, so alternating between
// the two scan ends would cost a walk across the range per step. Both scans only ever read
// items that no exchange has touched yet (everything strictly between the last left stop and
// the last right stop), so each side is scanned ahead in a batch of stops, and the
// exchanges are written back in batches, left side ascending, right side descending. The
// arrangement and the split are those of the plain one-step-at-a-time scheme.
class Partition {
public:
    Partition(CPtrListCtrl* list, Compare compare, int param, int lo, int hi)
        : list(list), compare(compare), param(param), lo(lo), hi(hi), leftScan(lo), rightScan(hi) {
        pivot = list->GetAt(lo + (hi - lo) / 2);
    }

    int Split() {
        int left = lo - 1;
        int right = hi + 1;
        for (;;) {
            // A scan that finds no stop before the other side's last stop ends on that stop,
            // where the exchanged item stops it.
            Stop rightStop{std::max(left, lo), nullptr};
            bool rightFound = NextRightStop(left, rightStop);
            int lastRight = right;
            right = rightStop.index;
            if (!rightFound) break;
            Stop leftStop{std::min(lastRight, hi), nullptr};
            if (!NextLeftStop(lastRight, leftStop) || leftStop.index >= right) break;
            left = leftStop.index;
            QueueExchange(leftStop, rightStop);
        }
        FlushExchanges();
        // Only an inconsistent comparator can put the split at hi; keep the ranges shrinking.
        return std::min(right, hi - 1);
    }

private:
    static constexpr int kBatch = 128;
    struct Stop {
        int index;
        void* item;
    };

    // The right scan moves on past items that belong after the pivot, the left scan past
    // items that belong before it; a null item or a null pivot stops either scan.
    bool StopsRight(void* item) const {
        return !item || !pivot || compare(item, pivot, param) <= 0;
    }
    bool StopsLeft(void* item) const { return !item || !pivot || compare(pivot, item, param) <= 0; }

    // The next right stop above bound (the last left stop), if any.
    bool NextRightStop(int bound, Stop& stop) {
        if (rightNext == rightCount) {
            rightNext = rightCount = 0;
            for (; rightCount < kBatch && rightScan > bound && rightScan >= lo; --rightScan) {
                void* item = list->GetAt(rightScan);
                if (StopsRight(item)) rightStops[rightCount++] = {rightScan, item};
            }
            if (rightCount == 0) return false;
        }
        if (rightStops[rightNext].index <= bound) return false;
        stop = rightStops[rightNext++];
        return true;
    }

    // The next left stop below bound (the last right stop), if any.
    bool NextLeftStop(int bound, Stop& stop) {
        if (leftNext == leftCount) {
            leftNext = leftCount = 0;
            for (; leftCount < kBatch && leftScan < bound && leftScan <= hi; ++leftScan) {
                void* item = list->GetAt(leftScan);
                if (StopsLeft(item)) leftStops[leftCount++] = {leftScan, item};
            }
            if (leftCount == 0) return false;
        }
        if (leftStops[leftNext].index >= bound) return false;
        stop = leftStops[leftNext++];
        return true;
    }

    void QueueExchange(Stop left, Stop right) {
        if (pending == kBatch) FlushExchanges();
        leftWrites[pending] = {left.index, right.item};
        rightWrites[pending] = {right.index, left.item};
        ++pending;
    }

    void FlushExchanges() {
        for (int k = 0; k < pending; ++k)
            list->Set(leftWrites[k].index, leftWrites[k].item);
        for (int k = 0; k < pending; ++k)
            list->Set(rightWrites[k].index, rightWrites[k].item);
        pending = 0;
    }

    CPtrListCtrl* list;
    Compare compare;
    int param;
    int lo, hi;
    void* pivot;
    int leftScan, rightScan;
    Stop leftStops[kBatch], rightStops[kBatch];
    int leftCount = 0, leftNext = 0, rightCount = 0, rightNext = 0;
    Stop leftWrites[kBatch], rightWrites[kBatch];
    int pending = 0;
};

void Quicksort(CPtrListCtrl* list, SortFrame* stack, Compare compare, int lo, int hi, int param) {
    // Every frame's range strictly contains the ranges above it and holds at least two items,
    // so the stack never holds more frames than the list has items.
    int top = 0;
    for (;;) {
        if (lo < hi) {
            int split = Partition(list, compare, param, lo, hi).Split();
            stack[top++] = {lo, split, hi, 0};
            hi = split;
            continue;
        }
        while (top > 0 && stack[top - 1].rightDone)
            --top;
        if (top == 0) return;
        SortFrame& frame = stack[top - 1];
        frame.rightDone = 1;
        lo = frame.split + 1;
        hi = frame.high;
    }
}

} // namespace

extern "C" {

void QuicksortList_Heap(CPtrListCtrl* list, void* workBuffer, Compare compare, int first, int last,
                        int param) {
    int lo, hi;
    if (!SortRange(list, compare, first, last, lo, hi)) return;
    if (workBuffer) {
        auto aligned = (reinterpret_cast<uintptr_t>(workBuffer) + 7) & ~uintptr_t{7};
        Quicksort(list, reinterpret_cast<SortFrame*>(aligned), compare, lo, hi, param);
        return;
    }
    size_t bytes = (static_cast<size_t>(list->GetCount()) + 1) * sizeof(SortFrame);
    bytes = (bytes + 7) & ~size_t{7};
    HANDLE heap = HeapCreate(0, 0, 0);
    if (!heap) return;
    if (void* block = HeapAlloc(heap, HEAP_ZERO_MEMORY, bytes)) {
        Quicksort(list, static_cast<SortFrame*>(block), compare, lo, hi, param);
        HeapFree(heap, 0, block);
    }
    HeapDestroy(heap);
}

void BubbleSortList(CPtrListCtrl* list, Compare compare, int first, int last, int param) {
    int lo, hi;
    if (!SortRange(list, compare, first, last, lo, hi)) return;
    for (int pass = 0; pass < hi - lo; ++pass) {
        bool exchanged = false;
        void* left = list->GetAt(lo);
        for (int i = lo; i < hi; ++i) {
            void* right = list->GetAt(i + 1);
            // A null moves right past anything but another null; equal items keep their order.
            bool exchange = left ? right && compare(left, right, param) > 0 : right != nullptr;
            if (exchange) {
                list->Set(i, right);
                list->Set(i + 1, left);
                exchanged = true;
            } else {
                left = right;
            }
        }
        if (!exchanged) return;
    }
}

} // extern "C"
