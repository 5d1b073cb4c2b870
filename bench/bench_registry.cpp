// Registry costs: a DWORD query from the cache, and a DWORD write, which includes the atomic
// save of the hive (temporary file, fsync, rename, fsync of the folder).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "wce/host.h"
#include "wce/registry.h"

namespace {

// A fresh device root holding a hive of the given number of extra values.
HKEY PrepareHive(int extraValues) {
    static std::string root;
    if (!root.empty()) std::filesystem::remove_all(root);
    root = (std::filesystem::temp_directory_path() / "wce-bench-XXXXXX").string();
    if (!mkdtemp(root.data())) std::abort();
    WceSetDeviceRoot(root.c_str());
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tarvex\\LyricsSetting", 0, nullptr, 0, 0,
                    nullptr, &key, nullptr);
    for (int i = 0; i < extraValues; ++i) {
        std::u16string name =
            u"Setting " + std::u16string(1, (char16_t)(u'A' + i % 26)) + (char16_t)(u'0' + i / 26);
        std::u16string text = u"\\Storage Card\\My Documents\\Lyrics";
        RegSetValueExW(key, name.c_str(), 0, REG_SZ, (const BYTE*)text.c_str(),
                       (DWORD)(text.size() + 1) * 2);
    }
    DWORD value = 18;
    RegSetValueExW(key, u"Lyrics Font Size", 0, REG_DWORD, (const BYTE*)&value, sizeof(value));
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

} // namespace

BENCHMARK(QueryDword)->Arg(12)->Arg(200);
BENCHMARK(SetDword)->Arg(12)->Arg(200)->Unit(benchmark::kMicrosecond);
