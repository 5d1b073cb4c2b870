// Quicksort of a 100,000-item list against std::sort of the same items in a vector, and the
// calls the quicksort makes: comparisons, GetAt and Set per item, and link steps per call.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "mivora/mivora.h"

namespace {

constexpr int kItems = 100000;

// Built on first use from a fixed seed, so each run and both sorts get the same sequence. Values
// run from 1 to 1,000,000, so no item cast to a pointer is null.
const std::vector<intptr_t>& RandomValues() {
    static const std::vector<intptr_t> values = [] {
        std::mt19937 random(1);
        std::vector<intptr_t> v(kItems);
        for (auto& x : v)
            x = 1 + static_cast<intptr_t>(random() % 1000000);
        return v;
    }();
    return values;
}

// Shared by the benchmarks here and reset only in QuicksortListCalls; std::sort goes through
// Ascending too, so both sorts pay for the increment.
long long comparisons = 0;
int Ascending(void* left, void* right, int) {
    ++comparisons;
    auto a = reinterpret_cast<intptr_t>(left);
    auto b = reinterpret_cast<intptr_t>(right);
    return a < b ? -1 : a > b ? 1 : 0;
}

// Overwrites items in place, so the list must already hold kItems of them.
void Refill(CPtrListCtrl& list) {
    const auto& values = RandomValues();
    for (int i = 0; i < kItems; ++i)
        list.Set(i, reinterpret_cast<void*>(values[i]));
}

void QuicksortList(benchmark::State& state) {
    CPtrListCtrl list;
    for (intptr_t v : RandomValues())
        list.Add(reinterpret_cast<void*>(v), -1);
    for (auto _ : state) {
        // Each iteration leaves the list sorted, so the random order is put back, off the clock,
        // before the next sort.
        state.PauseTiming();
        Refill(list);
        state.ResumeTiming();
        QuicksortList_Heap(&list, nullptr, Ascending, 0, -1, 0);
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(QuicksortList)->Unit(benchmark::kMillisecond);

void StdSortVector(benchmark::State& state) {
    std::vector<void*> items(kItems);
    for (auto _ : state) {
        state.PauseTiming();
        const auto& values = RandomValues();
        for (int i = 0; i < kItems; ++i)
            items[i] = reinterpret_cast<void*>(values[i]);
        state.ResumeTiming();
        // Equal items compare as 0 and give false, the strict ordering that std::sort requires.
        std::sort(items.begin(), items.end(),
                  [](void* a, void* b) { return Ascending(a, b, 0) < 0; });
        benchmark::DoNotOptimize(items.data());
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(StdSortVector)->Unit(benchmark::kMillisecond);

// Counts the calls and the link steps each one walks: from the nearest of head, tail and
// the current position, as the list does.
class CountingList : public CPtrListCtrl {
public:
    long long gets = 0, sets = 0, steps = 0;
    void* GetAt(int index) override {
        ++gets;
        // Counted before the base call, while curPos is still where the previous call left it.
        Walked(index);
        return CPtrListCtrl::GetAt(index);
    }
    int Set(int index, void* item) override {
        ++sets;
        Walked(index);
        return CPtrListCtrl::Set(index, item);
    }

private:
    // With 100,000 items, curPos 500 and index 510, the distances are 510, 99,489 and 10, so 10
    // steps are added. Without a current position, count stands in for that distance; it exceeds
    // the other two for a valid index and so is never chosen.
    void Walked(int index) {
        long long fromCurrent = curPos >= 0 ? std::llabs(static_cast<long long>(index) - curPos)
                                            : static_cast<long long>(count);
        steps += std::min({static_cast<long long>(index), static_cast<long long>(count) - 1 - index,
                           fromCurrent});
    }
};

void QuicksortListCalls(benchmark::State& state) {
    CountingList list;
    for (intptr_t v : RandomValues())
        list.Add(reinterpret_cast<void*>(v), -1);
    for (auto _ : state) {
        state.PauseTiming();
        Refill(list);
        // Reset after Refill, whose Set calls go through the override and would be counted. The
        // counters therefore describe the last iteration alone and are not divided by the
        // iterations.
        list.gets = list.sets = list.steps = 0;
        comparisons = 0;
        state.ResumeTiming();
        QuicksortList_Heap(&list, nullptr, Ascending, 0, -1, 0);
    }
    state.counters["compare/item"] = static_cast<double>(comparisons) / kItems;
    state.counters["GetAt/item"] = static_cast<double>(list.gets) / kItems;
    state.counters["Set/item"] = static_cast<double>(list.sets) / kItems;
    state.counters["steps/call"] = static_cast<double>(list.steps) / (list.gets + list.sets);
}
BENCHMARK(QuicksortListCalls)->Unit(benchmark::kMillisecond);

} // namespace
