// Costs of the media engine as the player meets them: building and rendering the graph of a
// song, the processor time that a second of playback takes (through the paced sink, so the
// figure is the engine's own decoding and pacing, not a sound server's), and the position
// query that the plug-in's polling thread makes every 50 ms.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>

#include "bench_device.h"
#include "wce/atl.h"
#include "wce/host.h"
#include "wce/windows.h"

namespace {

using atl::ComPtr;

const char16_t kSong[] = u"\\Music\\Harbour Lights.mp3";

// A fresh device with the sample songs at \Music and sound kept off the host's server.
struct Device {
    Device() : root_(bench::NewDeviceRoot()) {
        WceDeviceProfile profile;
        WceGetDeviceProfile(&profile);
        profile.silentAudio = TRUE;
        WceSetDeviceProfile(&profile);
        WceMountFolder(u"\\Music", QUILLORA_SAMPLES_DIR "/My Documents/My Music", TRUE);
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    }
    ~Device() {
        CoUninitialize();
        WceResetDevice();
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    std::string root_;
};

ComPtr<IGraphBuilder> RenderedSong() {
    ComPtr<IGraphBuilder> graph;
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.Out());
    if (!graph || FAILED(graph->RenderFile(kSong, nullptr))) return {};
    return graph;
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_RenderFileMp3(benchmark::State& state) {
    Device device;
    for (auto _ : state) {
        ComPtr<IGraphBuilder> graph = RenderedSong();
        if (!graph) {
            state.SkipWithError("the sample song does not render");
            return;
        }
    }
}
BENCHMARK(BM_RenderFileMp3)->Unit(benchmark::kMillisecond);

// The whole song on the real clock; the counter is the share of one core it took.
void BM_PlaybackCpuPerSecond(benchmark::State& state) {
    Device device;
    for (auto _ : state) {
        ComPtr<IGraphBuilder> graph = RenderedSong();
        ComPtr<IMediaControl> control;
        ComPtr<IMediaEventEx> events;
        ComPtr<IMediaSeeking> seeking;
        if (!graph || FAILED(graph.As(control, IID_IMediaControl)) ||
            FAILED(graph.As(events, IID_IMediaEventEx)) || FAILED(graph.As(seeking, IID_IMediaSeeking))) {
            state.SkipWithError("the sample song does not render");
            return;
        }
        LONGLONG duration = 0;
        seeking->GetDuration(&duration);
        const double before = CpuSeconds();
        control->Run();
        LONG code = 0;
        events->WaitForCompletion(INFINITE, &code);
        const double cpu = CpuSeconds() - before;
        control->Stop();
        state.counters["cpu_percent_of_core"] = 100.0 * cpu / (double(duration) / 1e7);
        state.counters["song_seconds"] = double(duration) / 1e7;
    }
}
BENCHMARK(BM_PlaybackCpuPerSecond)->Iterations(1)->Unit(benchmark::kSecond);

void BM_CurrentPositionWhilePlaying(benchmark::State& state) {
    Device device;
    ComPtr<IGraphBuilder> graph = RenderedSong();
    ComPtr<IMediaControl> control;
    ComPtr<IMediaSeeking> seeking;
    if (!graph || FAILED(graph.As(control, IID_IMediaControl)) ||
        FAILED(graph.As(seeking, IID_IMediaSeeking))) {
        state.SkipWithError("the sample song does not render");
        return;
    }
    control->Run();
    LONGLONG position = 0;
    for (auto _ : state) {
        seeking->GetCurrentPosition(&position);
        benchmark::DoNotOptimize(position);
    }
    control->Stop();
}
BENCHMARK(BM_CurrentPositionWhilePlaying);

} // namespace
