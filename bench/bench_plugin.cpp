// The plug-in object: one position poll while stopped (a comparison) and while playing (the
// controls query, the position and a controller tick with no display; then with the lyrics
// shown in the window and on the overlay, drawn as the line scrolls), the polls per second
// that the polling thread makes while a song with lyrics plays in the window (about 20 while
// the 50 ms pace holds), connecting to a core and letting it go again (sink, labels, polling
// thread start and join), and registering the module (the registration script applied to the
// registry, and the broadcast).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "quillora/plugin/quillora_plugin.h"
#include "quillora/plugin/tests/fake_core.h"
#include "quillora/quillora.h"
#include "wce/host.h"

namespace {

using Plugin = atl::ComObject<CQuillora>;

void UseFreshDevice() {
    static const bool ready = [] {
        std::string root = (std::filesystem::temp_directory_path() / "wce-bench-XXXXXX").string();
        if (!mkdtemp(root.data())) std::abort();
        WceSetDeviceRoot(root.c_str());
        return true;
    }();
    (void)ready;
}

// A plug-in object holding the core directly, as SetCore keeps it, without its thread.
struct Bound {
    FakeCore core;
    Plugin* plugin = nullptr;
    Bound() {
        UseFreshDevice();
        Plugin::CreateInstance(&plugin);
        plugin->AddRef();
        core.AddRef();
        plugin->core = &core;
        core.position = 12.3456;
    }
    ~Bound() { plugin->Release(); }
};

void PollStopped(benchmark::State& state) {
    Bound bound;
    for (auto _ : state)
        benchmark::DoNotOptimize(bound.plugin->PollPosition());
}
BENCHMARK(PollStopped);

void PollPlaying(benchmark::State& state) {
    Bound bound;
    bound.plugin->playState = wmppsPlaying;
    for (auto _ : state)
        benchmark::DoNotOptimize(bound.plugin->PollPosition());
}
BENCHMARK(PollPlaying);

void WriteDeviceFile(const WCHAR* path, const char* text) {
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) std::abort();
    DWORD written = 0;
    WriteFile(file, text, DWORD(strlen(text)), &written, nullptr);
    CloseHandle(file);
}

// The lyrics of the displayed song: 200 lines 3 s apart.
void WriteLyricsOfDisplayedSong() {
    CreateDirectoryW(u"\\Music", nullptr);
    WriteDeviceFile(u"\\Music\\harbour.mp3", "not audio");
    static const char* const kPhrases[] = {"Lanterns sway above the quay", "nets drying in the wind",
                                           "a gull circles the old mast", "and the tide turns home"};
    std::string lyrics;
    for (int i = 0; i < 200; ++i) {
        char line[96];
        std::snprintf(line, sizeof line, "[%02d:%02d.00]%s\n", i * 3 / 60, i * 3 % 60,
                      kPhrases[i % 4]);
        lyrics += line;
    }
    WriteDeviceFile(u"\\Music\\harbour.lrc", lyrics.c_str());
}

// One poll while playing, with the song's lyrics on show in the window (range 0) or on the
// overlay (range 1): the position moves on by the 50 ms poll period each time, so the line
// scrolls and is drawn, and every 60th poll enters the next line.
void PollPlayingShown(benchmark::State& state) {
    const bool overlay = state.range(0) != 0;
    UseFreshDevice();
    WceDeviceProfile profile;
    WceGetDeviceProfile(&profile);
    profile.overlayPresent = overlay;
    WceSetDeviceProfile(&profile);
    WriteLyricsOfDisplayedSong();
    {
        Bound bound;
        CLyricsCtrl& c = bound.plugin->lyricsCtrl;
        c.useOverlay = overlay;
        c.OpenSong(u"\\Music\\harbour.mp3");
        c.PlaceDisplay();
        if (!c.hasLyrics || (overlay ? !c.overlayEnabled : !c.hwnd || c.useOverlay)) {
            state.SkipWithError(overlay ? "no overlay" : "no lyrics window");
        } else {
            bound.plugin->playState = wmppsPlaying;
            int poll = 0;
            for (auto _ : state) {
                poll = poll == 200 * 60 - 1 ? 0 : poll + 1;
                bound.core.position = poll * 0.05;
                benchmark::DoNotOptimize(bound.plugin->PollPosition());
            }
        }
        c.CloseSong();
    }
    WceResetDevice();
}
BENCHMARK(PollPlayingShown)->ArgName("overlay")->Arg(0)->Arg(1);

// A core whose song plays on the device clock from the moment it is made.
struct PlayingCore : FakeCore {
    const DWORD start = GetTickCount();
    STDMETHODIMP get_currentPosition(double* seconds) override {
        ++positionReads;
        *seconds = (GetTickCount() - start) / 1000.0;
        return S_OK;
    }
};

// Each iteration plays the song for one second of real time; the counter is the polls made
// in it (the manual time is that second).
void PollsWhilePlaying(benchmark::State& state) {
    UseFreshDevice();
    CreateDirectoryW(u"\\Music", nullptr);
    WriteDeviceFile(u"\\Music\\song.mp3", "not audio");
    WriteDeviceFile(u"\\Music\\song.lrc", "[00:00.20]Rain on the tin roof\n"
                                            "[00:00.60]drums a slow march\n"
                                            "[00:01.00]and the gutters sing along\n");
    PlayingCore core;
    Plugin* plugin = nullptr;
    Plugin::CreateInstance(&plugin);
    plugin->AddRef();
    int64_t polls = 0;
    for (auto _ : state) {
        plugin->SetCore(&core);
        plugin->PlayStateChange(wmppsPlaying); // opens the song and shows the window
        const int before = core.positionReads;
        Sleep(1000);
        polls += core.positionReads - before;
        plugin->SetCore(nullptr);
        plugin->PlayStateChange(wmppsStopped);
        state.SetIterationTime(1.0);
    }
    plugin->Release();
    state.counters["polls_per_second"] =
        benchmark::Counter(double(polls), benchmark::Counter::kIsRate);
}
BENCHMARK(PollsWhilePlaying)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void ConnectAndRelease(benchmark::State& state) {
    UseFreshDevice();
    FakeCore core;
    Plugin* plugin = nullptr;
    Plugin::CreateInstance(&plugin);
    plugin->AddRef();
    for (auto _ : state) {
        plugin->SetCore(&core);
        plugin->SetCore(nullptr);
    }
    plugin->Release();
}
BENCHMARK(ConnectAndRelease)->Unit(benchmark::kMicrosecond);

void RegisterServer(benchmark::State& state) {
    UseFreshDevice();
    for (auto _ : state)
        benchmark::DoNotOptimize(DllRegisterServer());
    DllUnregisterServer();
}
BENCHMARK(RegisterServer)->Unit(benchmark::kMicrosecond);

} // namespace
