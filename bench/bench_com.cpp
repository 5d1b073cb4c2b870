// COM and module costs on the paths the plug-in uses: BSTR and VARIANT handling, a string of
// a module's table, the position poll through the player's controls, a pause/play round trip
// with its events delivered on the player's thread, and registering a server script.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "player.h"
#include "wce/atl.h"
#include "wce/host.h"
#include "wce/files.h"
#include "wce/module.h"

namespace {

void FreshDevice() {
    static std::string root;
    if (!root.empty()) std::filesystem::remove_all(root);
    root = (std::filesystem::temp_directory_path() / "wce-bench-XXXXXX").string();
    if (!mkdtemp(root.data())) std::abort();
    WceSetDeviceRoot(root.c_str());
}

void BM_BstrAllocFree(benchmark::State& state) {
    for (auto _ : state) {
        BSTR s = SysAllocString(u"\\Storage Card\\Music\\A Song Title.mp3");
        benchmark::DoNotOptimize(s);
        SysFreeString(s);
    }
}
BENCHMARK(BM_BstrAllocFree);

void BM_VariantCopyBstr(benchmark::State& state) {
    VARIANT source, copy;
    VariantInit(&source);
    VariantInit(&copy);
    source.vt = VT_BSTR;
    source.bstrVal = SysAllocString(u"Lyrics Window");
    for (auto _ : state) {
        VariantCopy(&copy, &source);
        benchmark::DoNotOptimize(copy.bstrVal);
    }
    VariantClear(&copy);
    VariantClear(&source);
}
BENCHMARK(BM_VariantCopyBstr);

void BM_LoadString(benchmark::State& state) {
    FreshDevice();
    WceMountFolder(u"\\Windows", WCE_TEST_MODULE_DIR, TRUE);
    HMODULE module = LoadLibraryW(u"\\Windows\\TestModule.dll");
    WCHAR text[100];
    for (auto _ : state)
        benchmark::DoNotOptimize(LoadStringW(module, 1000, text, 100));
    FreeLibrary(module);
}
BENCHMARK(BM_LoadString);

// One poll of the plug-in's polling thread: get_controls, get_currentPosition, Release.
void BM_PositionPoll(benchmark::State& state) {
    FreshDevice();
    player::Options options;
    options.loadPlugins = false;
    player::Player player(options);
    HANDLE file = CreateFileW(u"\\song.mp3", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    CloseHandle(file);
    player.Add(u"\\song.mp3", 3600);
    player.Play();
    for (auto _ : state) {
        IWMPControls* controls = nullptr;
        double seconds = 0;
        player.Core()->get_controls(&controls);
        controls->get_currentPosition(&seconds);
        controls->Release();
        benchmark::DoNotOptimize(seconds);
    }
}
BENCHMARK(BM_PositionPoll);

// Pause and play from another thread: two waits on the player's thread, three events.
void BM_PausePlayRoundTrip(benchmark::State& state) {
    FreshDevice();
    player::Options options;
    options.loadPlugins = false;
    player::Player player(options);
    HANDLE file = CreateFileW(u"\\song.mp3", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    CloseHandle(file);
    player.Add(u"\\song.mp3", 3600);
    player.Play();
    for (auto _ : state) {
        player.Pause();
        player.Play();
    }
}
BENCHMARK(BM_PausePlayRoundTrip);

void BM_RegisterServerScript(benchmark::State& state) {
    FreshDevice();
    const WCHAR script[] =
        u"HKCR { NoRemove CLSID { ForceRemove {5D3A71E0-4C2B-4F86-9A1D-7E6B20C4F835} = s 'Class' "
        u"{ InprocServer32 = s '%MODULE%' { val ThreadingModel = s 'Both' } } } }";
    const WceRegistrarReplacement module[] = {{u"MODULE", u"\\Windows\\Quillora.dll"}};
    for (auto _ : state)
        WceApplyRegistrationScript(script, module, 1, TRUE);
}
BENCHMARK(BM_RegisterServerScript);

} // namespace
