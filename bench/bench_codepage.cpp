// Code-page throughput on 1 MiB of Chinese text mixed with ASCII, as lyrics files are.
#include <benchmark/benchmark.h>

#include <string>

#include "wce/codepage.h"

namespace {

constexpr size_t kTarget = 1 << 20;

std::u16string Sample(UINT cp) {
    const std::u16string line = cp == 936 ? u"[01:23.45]夜里的风吹过小城，灯光一盏一盏亮起来。\r\n"
                                          : u"[01:23.45]夜裡的風吹過小城，燈光一盞一盞亮起來。\r\n";
    std::u16string text;
    while (text.size() * 2 < kTarget)
        text += line;
    return text;
}

std::string Encoded(UINT cp, const std::u16string& text) {
    int n = WideCharToMultiByte(cp, 0, text.data(), (int)text.size(), nullptr, 0, nullptr, nullptr);
    std::string bytes(n, '\0');
    WideCharToMultiByte(cp, 0, text.data(), (int)text.size(), bytes.data(), n, nullptr, nullptr);
    return bytes;
}

void Decode(benchmark::State& state) {
    UINT cp = (UINT)state.range(0);
    std::string bytes = Encoded(cp, Sample(cp));
    bytes.resize(kTarget);
    std::u16string out(kTarget, u'\0');
    for (auto _ : state) {
        int n = MultiByteToWideChar(cp, 0, bytes.data(), (int)bytes.size(), out.data(),
                                    (int)out.size());
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)bytes.size());
}

void Encode(benchmark::State& state) {
    UINT cp = (UINT)state.range(0);
    std::u16string text = Sample(cp);
    std::string out(text.size() * 2, '\0');
    for (auto _ : state) {
        int n = WideCharToMultiByte(cp, 0, text.data(), (int)text.size(), out.data(),
                                    (int)out.size(), nullptr, nullptr);
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)(text.size() * 2));
}

} // namespace

BENCHMARK(Decode)->Arg(936)->Arg(950)->Unit(benchmark::kMillisecond);
BENCHMARK(Encode)->Arg(936)->Arg(950)->Unit(benchmark::kMillisecond);
