// Throughput of the code page detection and the Big5/GB conversions on 1 MiB of lyrics text,
// and of the wide conversion on a title and on 1 MiB, with its two code page steps alone (their
// share of the wide conversion's time).
#include <benchmark/benchmark.h>

#include <iterator>
#include <string>
#include <vector>

#include "quillora/quillora.h"

namespace {

constexpr size_t kMiB = 1 << 20;

const char16_t kSimplified[] = u"[00:12.50]清晨的雨落在老街的石板上，卖花的姑娘撑着一把蓝色的伞\r\n"
                               u"[00:17.20]她说今天的风有点冷，可是她的声音很温暖\r\n"
                               u"[00:21.80]我们在海边的小镇住了三年，每天傍晚都去码头看船回来\r\n"
                               u"[00:26.40]后来你去了远方，天空是淡淡的灰色，海鸟一直在飞\r\n";
const char16_t kTraditional[] =
    u"[00:12.50]清晨的雨落在老街的石板上，賣花的姑娘撐著一把藍色的傘\r\n"
    u"[00:17.20]她說今天的風有點冷，可是她的聲音很溫暖\r\n"
    u"[00:21.80]我們在海邊的小鎮住了三年，每天傍晚都去碼頭看船回來\r\n"
    u"[00:26.40]後來你去了遠方，天空是淡淡的灰色，海鳥一直在飛\r\n";
const char16_t kTitle[] = u"夜裡的燈一盞一盞亮起來 (Live at North Harbour 1998)";
static_assert(std::size(kTitle) == 40 + 1);

std::string Encode(UINT codePage, const std::u16string& text) {
    int size = WideCharToMultiByte(codePage, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string bytes(size, '\0');
    WideCharToMultiByte(codePage, 0, text.c_str(), -1, bytes.data(), size, nullptr, nullptr);
    bytes.resize(size - 1);
    return bytes;
}

// Whole copies of the passage up to about 1 MiB.
std::string MiBOf(const std::string& passage) {
    std::string text;
    while (text.size() + passage.size() <= kMiB)
        text += passage;
    return text;
}

std::u16string WideMiBOf(const std::u16string& passage) {
    std::u16string text;
    while (2 * (text.size() + passage.size()) <= kMiB)
        text += passage;
    return text;
}

const std::string& GbMiB() {
    static const std::string text = MiBOf(Encode(936, kSimplified));
    return text;
}
const std::string& Big5MiB() {
    static const std::string text = MiBOf(Encode(950, kTraditional));
    return text;
}

// A Big5 text that the detection reads to its end: the passage without the characters that
// only Big5 has, and two of those at the very end.
const std::string& Big5ReadToTheEndMiB() {
    static const std::string text = [] {
        std::u16string shared;
        std::u16string big5Only;
        for (char16_t c : std::u16string(kTraditional)) {
            const std::string pair = Encode(950, std::u16string(2, c));
            (pair.size() == 4 && GetCodePage(pair.c_str()) == 950 ? big5Only : shared) += c;
        }
        const std::string ending = Encode(950, big5Only.substr(0, 2));
        std::string body = MiBOf(Encode(950, shared));
        body.resize(kMiB - ending.size());
        return body + ending;
    }();
    return text;
}

void BM_GetCodePage(benchmark::State& state, const std::string& text, INT codePage) {
    for (auto _ : state)
        benchmark::DoNotOptimize(GetCodePage(text.c_str()));
    if (GetCodePage(text.c_str()) != codePage) state.SkipWithError("wrong code page");
    state.SetBytesProcessed(state.iterations() * text.size());
}
// Both texts are scanned to their end (a Big5 text stops at its second Big5-only pair).
BENCHMARK_CAPTURE(BM_GetCodePage, gb_1MiB, GbMiB(), 936);
BENCHMARK_CAPTURE(BM_GetCodePage, big5_1MiB, Big5ReadToTheEndMiB(), 950);

void BM_Big5ToGbA(benchmark::State& state) {
    const std::string& text = Big5MiB();
    std::vector<char> dst(text.size() + 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(Big5ToGbA(text.c_str(), dst.data()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_Big5ToGbA);

void BM_GbToBig5A(benchmark::State& state) {
    const std::string& text = GbMiB();
    std::vector<char> dst(text.size() + 1);
    for (auto _ : state) {
        GbToBig5A(text.c_str(), dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_GbToBig5A);

void BM_Big5ToGbW(benchmark::State& state, const std::u16string& text) {
    std::vector<WCHAR> dst(text.size() + 1);
    for (auto _ : state) {
        Big5ToGbW(text.c_str(), dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * text.size());
}
BENCHMARK_CAPTURE(BM_Big5ToGbW, title, std::u16string(kTitle));
BENCHMARK_CAPTURE(BM_Big5ToGbW, text_1MiB, WideMiBOf(kTraditional));

// The two code page conversions that Big5ToGbW makes, without the table step between them.
void BM_Big5ToGbW_CodePageSteps(benchmark::State& state, const std::u16string& text) {
    const int size = static_cast<int>(2 * (text.size() + 1));
    std::vector<char> bytes(size);
    std::vector<WCHAR> dst(text.size() + 1);
    std::string gb = Encode(950, text);
    Big5ToGbA(gb.c_str(), gb.data());
    for (auto _ : state) {
        WideCharToMultiByte(950, 0, text.c_str(), -1, bytes.data(), size, nullptr, nullptr);
        MultiByteToWideChar(936, 0, gb.c_str(), -1, dst.data(), static_cast<int>(dst.size()));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * text.size());
}
BENCHMARK_CAPTURE(BM_Big5ToGbW_CodePageSteps, title, std::u16string(kTitle));
BENCHMARK_CAPTURE(BM_Big5ToGbW_CodePageSteps, text_1MiB, WideMiBOf(kTraditional));

} // namespace
