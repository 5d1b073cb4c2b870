// String functions: pattern search over a large text, similarity of two file names, and the
// cost of the memory-fault guard on a short call.
#include <benchmark/benchmark.h>

#include <vector>

#include "mivora/mivora.h"

namespace {

constexpr int kMiB = 1 << 20;

// A 1 MiB text without the pattern, so the whole of it is scanned.
std::vector<WCHAR> Text() {
    std::vector<WCHAR> text(kMiB / sizeof(WCHAR));
    const char16_t sample[] = u"[00:12.50]Rain on the window, tea going cold ";
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = sample[i % (sizeof(sample) / 2 - 1)];
    return text;
}

void FindBufW(benchmark::State& state) {
    const std::vector<WCHAR> text = Text();
    const BOOL exact = static_cast<BOOL>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            MemFindBufW(text.data(), static_cast<int>(text.size()), u"[offset:", 8, exact));
    }
    state.SetBytesProcessed(state.iterations() * kMiB);
}
BENCHMARK(FindBufW)->ArgName("exact")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void MaxSameLengthW(benchmark::State& state) {
    const WCHAR a[] = u"Evening Harbour Lights - Lin Yue (Live).mp3"; // 40+ characters
    const WCHAR b[] = u"lin yue - evening harbor lights live.lrc";
    const BOOL contiguous = static_cast<BOOL>(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(StrMaxSameLengthW(a, b, nullptr, contiguous));
}
BENCHMARK(MaxSameLengthW)->ArgName("contiguous")->Arg(0)->Arg(1);

void StringLengthW(benchmark::State& state) {
    CPtrListCtrl set;
    set.Add(reinterpret_cast<void*>(static_cast<intptr_t>(u' ')), -1);
    for (auto _ : state)
        benchmark::DoNotOptimize(GetStringLengthW(u"Harbour Lights", &set));
}
BENCHMARK(StringLengthW);

} // namespace
