// Registry costs: a DWORD query from the cache, a DWORD write, which includes the atomic save
// of the hive (temporary file, fsync, rename, fsync of the folder), loading a large hive, and
// the emulator's import of a .reg file.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "emu.h"
#include "wce/host.h"
#include "wce/registry.h"

namespace {

std::u16string ValueName(int i) {
    std::u16string digits;
    for (int n = i; digits.size() < 5; n /= 10)
        digits.insert(digits.begin(), (char16_t)(u'0' + n % 10));
    return u"Setting " + digits;
}

// A fresh device root holding no hive yet.
void FreshDevice() {
    static std::string root;
    if (!root.empty()) std::filesystem::remove_all(root);
    root = (std::filesystem::temp_directory_path() / "wce-bench-XXXXXX").string();
    if (!mkdtemp(root.data())) std::abort();
    WceSetDeviceRoot(root.c_str());
}

// A fresh device whose settings key holds the given number of extra values, written as the
// hive file itself so that preparing a large hive does not cost a save per value.
HKEY PrepareHive(int extraValues) {
    FreshDevice();
    std::string text = "Windows Registry Editor Version 5.00\n\n"
                       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarvex\\LyricsSetting]\n";
    for (int i = 0; i < extraValues; ++i)
        text += "\"" + emu::ToUtf8(ValueName(i)) + "\"=\"\\\\Storage Card\\\\Lyrics\"\n";
    text += "\"Lyrics Font Size\"=dword:00000012\n";
    const std::string folder = std::string(WceGetDeviceRoot()) + "/.wce";
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/registry.reg", std::ios::binary) << text;
    HKEY key = nullptr;
    RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tarvex\\LyricsSetting", 0, 0, &key);
    return key;
}

void QueryDword(benchmark::State& state) {
    HKEY key = PrepareHive((int)state.range(0));
    for (auto _ : state) {
        DWORD value = 0, size = sizeof(value);
        LONG e = RegQueryValueExW(key, u"Lyrics Font Size", nullptr, nullptr, (BYTE*)&value, &size);
        benchmark::DoNotOptimize(e);
    }
}

void SetDword(benchmark::State& state) {
    HKEY key = PrepareHive((int)state.range(0));
    DWORD value = 0;
    for (auto _ : state) {
        ++value;
        LONG e = RegSetValueExW(key, u"Lyrics Font Size", 0, REG_DWORD, (const BYTE*)&value,
                                sizeof(value));
        benchmark::DoNotOptimize(e);
    }
}

// Reading the hive file after the cache was dropped: the first call of another process.
void LoadHive(benchmark::State& state) {
    PrepareHive((int)state.range(0));
    for (auto _ : state) {
        WceResetDevice();
        HKEY key = nullptr;
        LONG e = RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tarvex\\LyricsSetting", 0, 0, &key);
        benchmark::DoNotOptimize(e);
    }
}

// `quillora-emu reg import` of a file of new values, into an empty registry each time.
void ImportValues(benchmark::State& state) {
    std::string text = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Imported]\n";
    for (int i = 0; i < state.range(0); ++i)
        text += "\"" + emu::ToUtf8(ValueName(i)) + "\"=dword:0000002a\n";
    for (auto _ : state) {
        state.PauseTiming();
        FreshDevice();
        state.ResumeTiming();
        emu::ImportRegistry(text);
    }
}

} // namespace

BENCHMARK(QueryDword)->Arg(12)->Arg(200)->Arg(40000);
BENCHMARK(SetDword)->Arg(12)->Arg(200)->Arg(40000)->Unit(benchmark::kMicrosecond);
BENCHMARK(LoadHive)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(ImportValues)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(1);
