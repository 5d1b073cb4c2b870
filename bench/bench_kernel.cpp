// Costs of the wide-string runtime and the kernel services the product calls per frame or
// per line: formatting, case-insensitive compare, locks, small allocations, waits.
#include <benchmark/benchmark.h>

#include "wce/kernel.h"
#include "wce/wstr.h"

namespace {

// Each benchmark repeats one call, or a matched pair such as enter and leave, on a single thread.
// Buffers, locks and handles that outlive an iteration are made before the loop and released after
// it, so the loop holds only the measured calls.
void BM_wsprintfW_rect(benchmark::State& state) {
    // wsprintfW is given no buffer size; the result, "RECT(0,10,240, 320)", takes 20 of the 64
    // units with its terminator.
    WCHAR buf[64];
    for (auto _ : state) {
        benchmark::DoNotOptimize(wsprintfW(buf, u"RECT(%d,%d,%d, %d)", 0, 10, 240, 320));
    }
}
BENCHMARK(BM_wsprintfW_rect);

void BM_swprintf_mixed(benchmark::State& state) {
    // The text produced is "Lyrics Window_007 0000beef ab    |Z", 35 characters.
    WCHAR buf[128];
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            swprintf(buf, 128, u"%s_%03d %08x %-6s|%c", u"Lyrics Window", 7, 0xBEEFu, u"ab", u'Z'));
    }
}
BENCHMARK(BM_swprintf_mixed);

void BM_wcsicmp(benchmark::State& state) {
    const bool ascii = state.range(0) == 0;
    const WCHAR* a = ascii ? u"\\My Documents\\Lyrics\\Some Song Title.lrc"
                           : u"\\\u6211\u7684\u6587\u4EF6\\\u6B4C\u8BCD\\\u00C9t\u00E9 Song.lrc";
    const WCHAR* b = ascii ? u"\\MY DOCUMENTS\\LYRICS\\SOME SONG TITLE.LRC"
                           : u"\\\u6211\u7684\u6587\u4EF6\\\u6B4C\u8BCD\\\u00E9T\u00C9 SONG.LRC";
    for (auto _ : state)
        benchmark::DoNotOptimize(_wcsicmp(a, b));
    state.SetLabel(ascii ? "ascii" : "bmp");
}
BENCHMARK(BM_wcsicmp)->Arg(0)->Arg(1);

void BM_CriticalSection(benchmark::State& state) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    for (auto _ : state) {
        EnterCriticalSection(&section);
        LeaveCriticalSection(&section);
    }
    DeleteCriticalSection(&section);
}
BENCHMARK(BM_CriticalSection);

void BM_LocalAllocFree(benchmark::State& state) {
    for (auto _ : state) {
        // LPTR asks for fixed, zeroed memory, so clearing the 64 bytes is timed too, while the
        // HeapAlloc below passes no zeroing flag.
        HLOCAL block = LocalAlloc(LPTR, 64);
        benchmark::DoNotOptimize(block);
        LocalFree(block);
    }
}
BENCHMARK(BM_LocalAllocFree);

void BM_HeapAllocFree(benchmark::State& state) {
    HANDLE heap = GetProcessHeap();
    for (auto _ : state) {
        void* block = HeapAlloc(heap, 0, 64);
        benchmark::DoNotOptimize(block);
        HeapFree(heap, 0, block);
    }
}
BENCHMARK(BM_HeapAllocFree);

void BM_EventSetWait(benchmark::State& state) {
    // The event is auto-reset and starts unsignalled: each successful wait consumes the signal
    // just set, and the zero timeout keeps the wait from blocking.
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    for (auto _ : state) {
        SetEvent(event);
        benchmark::DoNotOptimize(WaitForSingleObject(event, 0));
    }
    CloseHandle(event);
}
BENCHMARK(BM_EventSetWait);

void BM_GetTickCount(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(GetTickCount());
}
BENCHMARK(BM_GetTickCount);

} // namespace
