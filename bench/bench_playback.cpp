// A play run on the virtual clock: the stand-in player with the installed plug-in polling a
// three-minute song with lyrics and drawing it in the window, and this thread, a device
// thread, taking a picture of the screen every so often as the emulator's frames do (the
// argument, in ms; 0 takes none). The counter is media seconds played per second of run time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_device.h"
#include "player.h"
#include "wce/host.h"
#include "wce/host_screen.h"
#include "wce/windows.h"

namespace {

constexpr double kSongSeconds = 180;

// A fresh device with the built plug-in registered and the song beside its lyrics: a line
// every four seconds, long enough to scroll.
void PrepareDevice() {
    bench::NewDeviceRoot();
    bench::InstallBuiltPlugin();
    std::string lyrics;
    for (int second = 0; second < kSongSeconds; second += 4) {
        char line[96];
        std::snprintf(
            line, sizeof line,
            "[%02d:%02d.00]the tram bell at minute %d, second %d, rings past the bakery\n",
            second / 60, second % 60, second / 60, second % 60);
        lyrics += line;
    }
    CreateDirectoryW(u"\\Music", nullptr);
    bench::WriteDeviceFile(u"\\Music\\Long Way.mp3", "not audio: the player is given its length");
    bench::WriteDeviceFile(u"\\Music\\Long Way.lrc", lyrics);
}

void PlayOnVirtualClock(benchmark::State& state) {
    PrepareDevice();
    const DWORD frameMs = DWORD(state.range(0));
    std::vector<BYTE> screen(WCE_SCREEN_RGB888_BYTES);
    WceSetClock(WCE_CLOCK_VIRTUAL, 1.0);
    WceAttachDeviceThread();
    for (auto _ : state) {
        player::Player player;
        player.Add(u"\\Music\\Long Way.mp3", kSongSeconds);
        player.Play();
        while (player.PlayState() == wmppsPlaying) {
            Sleep(frameMs ? frameMs : DWORD(kSongSeconds * 1000));
            if (frameMs) WceCaptureScreen(screen.data(), UINT(screen.size()));
        }
    }
    WceDetachDeviceThread();
    WceSetClock(WCE_CLOCK_REAL, 1.0);
    state.counters["media_seconds_per_second"] =
        benchmark::Counter(kSongSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(PlayOnVirtualClock)->Arg(0)->Arg(100)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
