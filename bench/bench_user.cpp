// Windows and messages: a posted message's round trip, a send to another thread, moving a
// window over others (exposure and erase), and the lyrics window's drag outline path.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include "wce/gdi.h"
#include "wce/host.h"
#include "wce/kernel.h"
#include "wce/user.h"

namespace {

LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_USER) return static_cast<LRESULT>(wp) + 1;
    return DefWindowProcW(h, m, wp, lp);
}

void Register() {
    static bool done = [] {
        WceSetDeviceRoot("/tmp/wce-bench-user");
        WNDCLASSW wc{};
        wc.lpfnWndProc = Proc;
        wc.lpszClassName = u"Bench";
        wc.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
        return RegisterClassW(&wc) != 0;
    }();
    (void)done;
}

HWND Make(int x, int y, int w, int h, DWORD exStyle = WS_EX_NOACTIVATE) {
    return CreateWindowExW(exStyle, u"Bench", u"", WS_POPUP | WS_VISIBLE | WS_BORDER, x, y, w, h,
                           nullptr, nullptr, nullptr, nullptr);
}

void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
}

void BM_PostPeekDispatch(benchmark::State& state) {
    Register();
    HWND w = Make(0, 0, 10, 10);
    Pump();
    MSG msg;
    for (auto _ : state) {
        PostMessageW(w, WM_USER, 1, 0);
        PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);
        benchmark::DoNotOptimize(DispatchMessageW(&msg));
    }
    DestroyWindow(w);
}
BENCHMARK(BM_PostPeekDispatch);

void BM_SendToAnotherThread(benchmark::State& state) {
    Register();
    std::atomic<HWND> target{nullptr};
    std::atomic<DWORD> thread{0};
    std::thread loop([&] {
        HWND w = Make(0, 0, 10, 10);
        thread = GetCurrentThreadId();
        target = w;
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0)
            DispatchMessageW(&msg);
        DestroyWindow(w);
    });
    while (!target)
        std::this_thread::yield();
    for (auto _ : state)
        benchmark::DoNotOptimize(SendMessageW(target, WM_USER, 1, 0));
    PostThreadMessageW(thread, WM_QUIT, 0, 0);
    loop.join();
}
BENCHMARK(BM_SendToAnotherThread)->UseRealTime();

// The lyrics window's move (182x22, topmost) over a screen of ten windows: visible regions,
// exposure of what it uncovers, the erases that follow and the paints.
void BM_MoveTopmostOverTenWindows(benchmark::State& state) {
    Register();
    std::vector<HWND> below;
    for (int i = 0; i < 10; ++i)
        below.push_back(Make(i * 20, i * 25, 120, 100));
    HWND lyrics = Make(29, 2, 182, 22, WS_EX_TOPMOST | WS_EX_NOACTIVATE);
    Pump();
    int y = 0;
    for (auto _ : state) {
        y = (y + 7) % 280;
        MoveWindow(lyrics, 29, y, 182, 22, TRUE);
        Pump();
    }
    DestroyWindow(lyrics);
    for (HWND w : below)
        DestroyWindow(w);
}
BENCHMARK(BM_MoveTopmostOverTenWindows);

} // namespace
