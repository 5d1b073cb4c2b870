// Code-page throughput on 1 MiB of lyrics text (words mixed with ASCII time tags): Chinese,
// Japanese and Korean in their double-byte pages, Cyrillic in 1251, and Vietnamese in 1258,
// which decodes byte by byte.
#include <benchmark/benchmark.h>

#include <string>

#include "wce/codepage.h"

namespace {

constexpr size_t kTarget = 1 << 20;

std::u16string Line(UINT cp) {
    switch (cp) {
    case 936:
        return u"[01:23.45]夜里的风吹过小城，灯光一盏一盏亮起来。\r\n";
    case 950:
        return u"[01:23.45]夜裡的風吹過小城，燈光一盞一盞亮起來。\r\n";
    case 932:
        return u"[01:23.45]夜の街にひかりが灯る、カタカナの歌。\r\n";
    case 949:
        return u"[01:23.45]밤하늘에 별이 빛난다, 노래가 흐른다.\r\n";
    case 1251:
        return u"[01:23.45]Тихий вечер над рекой, песня плывёт.\r\n";
    default: // 1258, with its tone marks as separate characters
        return u"[01:23.45]Vi\u00EA\u0323t Nam, \u0111\u01B0\u01A1\u0300ng xa.\r\n";
    }
}

// Repeats whole lines until there are at least 524,288 UTF-16 units, which is 1 MiB of UTF-16, so
// the text ends on a line break and may run slightly past the target.
std::u16string Sample(UINT cp) {
    const std::u16string line = Line(cp);
    std::u16string text;
    while (text.size() * 2 < kTarget)
        text += line;
    return text;
}

std::string Encoded(UINT cp, const std::u16string& text) {
    // The first call, with no output buffer, only returns the number of bytes needed; the second
    // fills a string of exactly that size.
    int n = WideCharToMultiByte(cp, 0, text.data(), (int)text.size(), nullptr, 0, nullptr, nullptr);
    std::string bytes(n, '\0');
    WideCharToMultiByte(cp, 0, text.data(), (int)text.size(), bytes.data(), n, nullptr, nullptr);
    return bytes;
}

void Decode(benchmark::State& state) {
    UINT cp = (UINT)state.range(0);
    std::string bytes = Encoded(cp, Sample(cp));
    bytes.resize(kTarget);
    // One UTF-16 unit for each input byte is enough, as a character in these pages takes one or
    // two bytes and decodes to one unit.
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
    // Two bytes for each unit, the longest form in these pages, so the output fits without a
    // sizing call.
    std::string out(text.size() * 2, '\0');
    for (auto _ : state) {
        int n = WideCharToMultiByte(cp, 0, text.data(), (int)text.size(), out.data(),
                                    (int)out.size(), nullptr, nullptr);
        benchmark::DoNotOptimize(n);
    }
    // Counts the UTF-16 bytes read, whereas Decode counts code-page bytes read, so the two rates
    // have different bases.
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)(text.size() * 2));
}

} // namespace

// The argument is the code page itself, which Decode passes on to Line to choose the text.
BENCHMARK(Decode)->Arg(936)->Arg(950)->Arg(932)->Arg(949)->Arg(1251)->Arg(1258)->Unit(
    benchmark::kMillisecond);
BENCHMARK(Encode)->Arg(936)->Arg(950)->Arg(932)->Arg(949)->Arg(1251)->Arg(1258)->Unit(
    benchmark::kMillisecond);
