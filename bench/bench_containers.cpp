// Containers: in-order indexed access of the list (beside a std::list walk), appends and
// searches of the array.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <list>

#include "mivora/mivora.h"

namespace {

void* Item(intptr_t value) {
    return reinterpret_cast<void*>(value);
}

constexpr int kItems = 1000000;

// One link step per call from the current position, over range(0) items: a million nodes
// (32 MB) come from memory, 10,000 stay in the core's cache. Reported per element.
void ListGetAtInOrder(benchmark::State& state) {
    const int items = static_cast<int>(state.range(0));
    CPtrListCtrl list;
    for (int i = 0; i < items; ++i)
        list.Add(Item(i), -1);
    for (auto _ : state) {
        intptr_t sum = 0;
        for (int i = 0; i < items; ++i)
            sum += reinterpret_cast<intptr_t>(list.GetAt(i));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * items);
    state.counters["ns_per_item"] = benchmark::Counter(
        double(state.iterations()) * items, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(ListGetAtInOrder)->ArgName("items")->Arg(kItems)->Arg(10000);

// The anchor: iterating a std::list of as many items, in the same run.
void StdListInOrder(benchmark::State& state) {
    const int items = static_cast<int>(state.range(0));
    std::list<void*> list;
    for (int i = 0; i < items; ++i)
        list.push_back(Item(i));
    for (auto _ : state) {
        intptr_t sum = 0;
        for (void* item : list)
            sum += reinterpret_cast<intptr_t>(item);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * items);
    state.counters["ns_per_item"] = benchmark::Counter(
        double(state.iterations()) * items, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(StdListInOrder)->ArgName("items")->Arg(kItems)->Arg(10000);

// Any index is reached from the nearest of head, tail and current position.
void ListGetAtStrided(benchmark::State& state) {
    CPtrListCtrl list;
    for (int i = 0; i < kItems; ++i)
        list.Add(Item(i), -1);
    const int stride = static_cast<int>(state.range(0));
    int index = 0;
    for (auto _ : state) {
        index = (index + stride) % kItems;
        benchmark::DoNotOptimize(list.GetAt(index));
    }
}
BENCHMARK(ListGetAtStrided)->Arg(16)->Arg(1000);

// Appending a million items to an empty array, buffer growth included.
void ArrayAddAtEnd(benchmark::State& state) {
    for (auto _ : state) {
        CPtrArrayCtrl array;
        for (int i = 0; i < kItems; ++i)
            array.Add(Item(i), -1);
        benchmark::DoNotOptimize(array.GetCount());
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(ArrayAddAtEnd)->Unit(benchmark::kMillisecond);

// One insertion and one removal in turn, at a count of range(0) elements. At 511 the
// insertion doubles the buffer and the removal halves it again, each time; at 700 neither
// reallocates.
void ArrayAlternate(benchmark::State& state) {
    CPtrArrayCtrl array;
    const int base = static_cast<int>(state.range(0));
    for (int i = 0; i < base; ++i)
        array.Add(Item(i), -1);
    for (auto _ : state) {
        array.Add(Item(1), -1);
        array.DeleteAt(base, 1);
    }
    state.counters["capability"] = array.GetCapability();
}
BENCHMARK(ArrayAlternate)->Arg(511)->Arg(700);

// A search that examines every item before it finds the last one.
void ArrayFindFirst(benchmark::State& state) {
    CPtrArrayCtrl array;
    for (int i = 0; i < kItems; ++i)
        array.Add(Item(i), -1);
    for (auto _ : state) {
        array.GetAt(0);
        benchmark::DoNotOptimize(array.FindFirst(Item(kItems - 2)));
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(ArrayFindFirst)->Unit(benchmark::kMicrosecond);

void ListFindFirst(benchmark::State& state) {
    CPtrListCtrl list;
    for (int i = 0; i < kItems; ++i)
        list.Add(Item(i), -1);
    for (auto _ : state) {
        list.GetAt(0);
        benchmark::DoNotOptimize(list.FindFirst(Item(kItems - 2)));
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(ListFindFirst)->Unit(benchmark::kMillisecond);

} // namespace
