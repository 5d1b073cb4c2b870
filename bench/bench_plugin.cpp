// The plug-in object: one position poll while stopped (a comparison) and while playing (the
// controls query, the position and a controller tick with no display), connecting to a core
// and letting it go again (sink, labels, polling thread start and join), and registering the
// module (the registration script applied to the registry, and the broadcast).
#include <benchmark/benchmark.h>

#include <cstdlib>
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
