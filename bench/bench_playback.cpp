// Play runs on the virtual clock: the stand-in player with the installed plug-in polling a
// song with lyrics and drawing it in the window, and this thread, a device thread, taking a
// picture of the screen every so often as the emulator's frames do (the argument, in ms; 0
// takes none). The counter is media seconds played per second of run time. The song is a
// three-minute one that only keeps time on the device clock, or, as the emulator plays, a
// sample song decoded through the media engine's graph (silent on the virtual clock). Beside
// them, the plug-in's 50 ms poll of the position through the player's controls while a song
// plays through the graph (the graph's own query alone is in bench_dshow).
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
const WCHAR kSampleSong[] = u"\\Music\\Harbour Lights.mp3"; // beside its lyrics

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

// The sample songs at \Music, kept off the host's sound server.
void MountSampleSongs() {
    WceDeviceProfile profile;
    WceGetDeviceProfile(&profile);
    profile.silentAudio = TRUE;
    WceSetDeviceProfile(&profile);
    if (!WceMountFolder(u"\\Music", QUILLORA_SAMPLES_DIR "/My Documents/My Music", TRUE))
        std::abort();
}

// Plays the song to its end once per iteration; the media seconds played.
double PlayRuns(benchmark::State& state, const player::Options& options, const WCHAR* song,
                double duration) {
    const DWORD frameMs = DWORD(state.range(0));
    std::vector<BYTE> screen(WCE_SCREEN_RGB888_BYTES);
    WceSetClock(WCE_CLOCK_VIRTUAL, 1.0);
    WceAttachDeviceThread();
    double played = 0;
    for (auto _ : state) {
        player::Player player(options);
        player.Add(song, duration);
        player.Play();
        played += player.Duration();
        while (player.PlayState() == wmppsPlaying) {
            Sleep(frameMs ? frameMs : DWORD(kSongSeconds * 1000));
            if (frameMs) WceCaptureScreen(screen.data(), UINT(screen.size()));
        }
    }
    WceDetachDeviceThread();
    WceSetClock(WCE_CLOCK_REAL, 1.0);
    return played;
}

void PlayOnVirtualClock(benchmark::State& state) {
    PrepareDevice();
    const double played = PlayRuns(state, {}, u"\\Music\\Long Way.mp3", kSongSeconds);
    state.counters["media_seconds_per_second"] =
        benchmark::Counter(played, benchmark::Counter::kIsRate);
}
BENCHMARK(PlayOnVirtualClock)->Arg(0)->Arg(100)->UseRealTime()->Unit(benchmark::kMillisecond);

void PlayThroughGraphOnVirtualClock(benchmark::State& state) {
    bench::NewDeviceRoot();
    bench::InstallBuiltPlugin();
    MountSampleSongs();
    player::Options options;
    options.renderThroughGraph = true;
    const double played = PlayRuns(state, options, kSampleSong, -1);
    if (played <= 0) state.SkipWithError("the sample song does not play through the graph");
    state.counters["media_seconds_per_second"] =
        benchmark::Counter(played, benchmark::Counter::kIsRate);
}
BENCHMARK(PlayThroughGraphOnVirtualClock)
    ->Arg(0)
    ->Arg(100)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// On the real clock, so that the song plays on (through the paced sink) while it is read.
void PositionReadThroughGraph(benchmark::State& state) {
    bench::NewDeviceRoot();
    MountSampleSongs();
    player::Options options;
    options.loadPlugins = false;
    options.renderThroughGraph = true;
    player::Player player(options);
    player.Add(kSampleSong);
    player.Play();
    IWMPControls* controls = nullptr;
    if (player.PlayState() != wmppsPlaying || FAILED(player.Core()->get_controls(&controls))) {
        state.SkipWithError("the sample song does not play through the graph");
        return;
    }
    double seconds = 0;
    for (auto _ : state) {
        controls->get_currentPosition(&seconds);
        benchmark::DoNotOptimize(seconds);
    }
    controls->Release();
}
BENCHMARK(PositionReadThroughGraph);

} // namespace
