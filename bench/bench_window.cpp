// The emulator's live window at scale 2 (it needs a desktop display: DISPLAY or
// WAYLAND_DISPLAY). One changed lyrics line reaching the window: the screen's changes found,
// the changed rectangle put into the texture and the window presented. And a three-minute
// song played on the virtual clock with the window taking every 100 ms frame as the emulator
// does, against the same run without the window: the counter is the process's CPU time per
// second of song, as a percentage of one core.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "bench_device.h"
#include "player.h"
#include "wce/host.h"
#include "wce/windows.h"
#include "window_view.h"

namespace {

constexpr double kSongSeconds = 180;
constexpr DWORD kFrameMs = 100;
constexpr int kScale = 2;

bool HasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
        if (const char* value = std::getenv(name); value && *value) return true;
    return false;
}

void PresentChangedLyricsLine(benchmark::State& state) {
    if (!HasDisplay()) {
        state.SkipWithError("needs a desktop display");
        return;
    }
    bench::NewDeviceRoot();
    emu::WindowView view(kScale);
    emu::PlayStatus status;
    status.state = "playing";
    view.Show(status);
    HDC screen = GetDC(nullptr);
    SetBkColor(screen, RGB(0, 0, 255));
    SetTextColor(screen, RGB(255, 255, 0));
    RECT line{30, 3, 210, 23};
    const WCHAR* texts[] = {u"lanterns in the mist", u"and a boat coming in"};
    int which = 0;
    for (auto _ : state) {
        DrawTextW(screen, texts[which ^= 1], -1, &line, DT_CENTER | DT_SINGLELINE);
        view.Show(status);
    }
    ReleaseDC(nullptr, screen);
    WceResetDevice();
}
BENCHMARK(PresentChangedLyricsLine)->UseRealTime()->Unit(benchmark::kMicrosecond);

// A fresh device with the built plug-in registered and the song beside its lyrics: a line
// every four seconds.
void PrepareDevice() {
    bench::NewDeviceRoot();
    bench::InstallBuiltPlugin();
    std::string lyrics;
    for (int second = 0; second < kSongSeconds; second += 4) {
        char text[96];
        std::snprintf(text, sizeof text, "[%02d:%02d.00]the ferry horn at %d:%02d, over the roofs\n",
                      second / 60, second % 60, second / 60, second % 60);
        lyrics += text;
    }
    CreateDirectoryW(u"\\Music", nullptr);
    bench::WriteDeviceFile(u"\\Music\\Long Way.mp3", "not audio: the player is given its length");
    bench::WriteDeviceFile(u"\\Music\\Long Way.lrc", lyrics);
}

void PlaySongPerSecond(benchmark::State& state) {
    const bool withWindow = state.range(0) != 0;
    if (withWindow && !HasDisplay()) {
        state.SkipWithError("needs a desktop display");
        return;
    }
    PrepareDevice();
    std::optional<emu::WindowView> view;
    if (withWindow) view.emplace(kScale);
    WceSetClock(WCE_CLOCK_VIRTUAL, 1.0);
    WceAttachDeviceThread();
    emu::PlayStatus status;
    status.state = "playing";
    status.title = "Long Way";
    const auto dispatch = [] {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
    };
    for (auto _ : state) {
        player::Player player;
        player.Add(u"\\Music\\Long Way.mp3", kSongSeconds);
        player.Play();
        while (player.PlayState() == wmppsPlaying) {
            Sleep(kFrameMs);
            if (!view) continue;
            view->ReadKeys(dispatch);
            dispatch();
            view->Show(status);
        }
    }
    WceDetachDeviceThread();
    WceSetClock(WCE_CLOCK_REAL, 1.0);
    view.reset();
    WceResetDevice();
    // The CPU time (the benchmark's time) per song second, in percent: the share of one
    // core that a run at the song's own pace takes.
    state.counters["cpu_percent"] =
        benchmark::Counter(kSongSeconds * double(state.iterations()) / 100.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(PlaySongPerSecond)
    ->ArgName("window")
    ->Arg(0)
    ->Arg(1)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
