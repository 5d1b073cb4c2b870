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

// Hoare partition of [lo, hi] around the item at the middle, calling the comparator exactly
// where the plain one-step scans do and in their order.
//
// The list reaches an index by walking from its one cached position, so alternating between
// the two scan ends would cost a walk across the range per step. Each scan therefore reads
// the items ahead of it in a run (a window), and the exchanges are written back in batches,
// left side ascending, right side descending. The windows always hold what the list would
// hold with the pending exchanges written: each exchange updates them as well, and a window
// that would cover a pending exchange is read only after the batch is written.
class Partition {
public:
    Partition(CPtrListCtrl* list, Compare compare, int param, int lo, int hi)
        : list(list), compare(compare), param(param), lo(lo), hi(hi) {
        pivot = list->GetAt(lo + (hi - lo) / 2);
    }

    int Split() {
        int left = lo - 1;
        int right = hi + 1;
        for (;;) {
            // The range ends stop a scan that an inconsistent comparator would run past them;
            // a consistent one stops every scan inside the range first.
            void* rightItem;
            do
                rightItem = RightItem(--right);
            while (rightItem && pivot && compare(rightItem, pivot, param) > 0 && right > lo);
            void* leftItem;
            do
                leftItem = LeftItem(++left);
            while (leftItem && pivot && compare(pivot, leftItem, param) > 0 && left < hi);
            if (left >= right) break;
            Exchange(left, leftItem, right, rightItem);
        }
        Flush();
        // Only an inconsistent comparator can put the split at hi; keep the ranges shrinking.
        return std::min(right, hi - 1);
    }

private:
    // Items a window reads ahead, and exchanges written back at once.
    static constexpr int kRun = 1024;
    static constexpr int kWrites = 512;

    // Consecutive items of the list, first to last.
    struct Window {
        int first = 0;
        int last = -1;
        void* items[kRun];
        bool Holds(int index) const { return index >= first && index <= last; }
        void*& At(int index) { return items[index - first]; }
        void* At(int index) const { return items[index - first]; }
    };
    struct Write {
        int index;
        void* item;
    };

    // The right scan reads ahead downwards, the left scan upwards.
    void* RightItem(int index) {
        return ItemAt(index, rightRun, leftRun, std::max(lo, index - kRun + 1), index);
    }
    void* LeftItem(int index) {
        return ItemAt(index, leftRun, rightRun, index, std::min(hi, index + kRun - 1));
    }

    // The item at index, from either window, or from the list through the scan's own window,
    // which then holds first to last.
    void* ItemAt(int index, Window& own, const Window& other, int first, int last) {
        if (own.Holds(index)) return own.At(index);
        if (other.Holds(index)) return other.At(index);
        // Left writes lie below all right writes, ascending and descending.
        if (pending > 0 &&
            (first <= leftWrites[pending - 1].index || last >= rightWrites[pending - 1].index))
            Flush();
        own.first = first;
        own.last = last;
        // Read in the scan's direction, so the list's cached position follows the scan.
        if (index == first) {
            for (int k = first; k <= last; ++k)
                own.At(k) = list->GetAt(k);
        } else {
            for (int k = last; k >= first; --k)
                own.At(k) = list->GetAt(k);
        }
        return own.At(index);
    }

    void Exchange(int left, void* leftItem, int right, void* rightItem) {
        for (Window* run : {&leftRun, &rightRun}) {
            if (run->Holds(left)) run->At(left) = rightItem;
            if (run->Holds(right)) run->At(right) = leftItem;
        }
        if (pending == kWrites) Flush();
        leftWrites[pending] = {left, rightItem};
        rightWrites[pending] = {right, leftItem};
        ++pending;
    }

    void Flush() {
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
    Window leftRun, rightRun;
    Write leftWrites[kWrites], rightWrites[kWrites];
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
            // A null left item always moves right, even past another null, so a pass that
            // meets two nulls is never the last; equal items keep their order.
            bool exchange = !left || (right && compare(left, right, param) > 0);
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
