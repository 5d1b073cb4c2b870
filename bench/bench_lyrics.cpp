// The lyrics model and the playback tick: parsing 1 MiB of LRC written in order, 100,000
// lines in reverse and in random order, the heap taken per loaded line, and a position tick
// on a list of 10,000 lines when nothing changes and when the line changes.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "quillora/lyrics/lyrics_ctrl.h"
#include "wce/host.h"

namespace {

// Lines of about 30 characters.
const char16_t* const kPhrases[] = {
    u"the lamps along the pier glow",  u"we counted boats until the tide",
    u"your coat still smells of rain", u"a kite above the railway yard",
    u"slow bells from across the bay", u"I kept the ticket in my pocket",
};

std::u16string TimeTag(int ms) {
    char tag[32];
    std::snprintf(tag, sizeof tag, "[%02d:%02d.%02d]", ms / 60000, ms / 1000 % 60, ms / 10 % 100);
    return std::u16string(tag, tag + std::strlen(tag));
}

std::u16string LineOf(int index, int ms) {
    return TimeTag(ms) + kPhrases[index % std::size(kPhrases)] + u"\r\n";
}

// Lines 10 ms apart, the last one at most 16:39.99, in the given order of their indexes.
std::u16string LrcText(const std::vector<int>& order) {
    std::u16string text;
    for (int index : order)
        text += LineOf(index, index * 10);
    return text;
}

CLyricsCtrl& Controller() {
    static CLyricsCtrl* ctrl = [] {
        static std::string root =
            (std::filesystem::temp_directory_path() / "wce-bench-XXXXXX").string();
        if (!mkdtemp(root.data())) std::abort();
        WceSetDeviceRoot(root.c_str());
        return new CLyricsCtrl;
    }();
    return *ctrl;
}

void ParseInOrder(benchmark::State& state) {
    CLyricsCtrl& ctrl = Controller();
    std::u16string text;
    for (int i = 0; text.size() < (1u << 20); ++i)
        text += LineOf(i, i * 10);
    for (auto _ : state)
        ctrl.ParseLyricsText(text.c_str(), int(text.size()));
    if (ctrl.lyricsList.GetCount() < 20000) state.SkipWithError("lines lost");
    // One character of the text is one byte of the ASCII file it was read from.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    state.counters["lines"] = ctrl.lyricsList.GetCount();
}
BENCHMARK(ParseInOrder)->Unit(benchmark::kMillisecond);

void ParseOutOfOrder(benchmark::State& state) {
    CLyricsCtrl& ctrl = Controller();
    std::vector<int> order(100000);
    for (int i = 0; i < int(order.size()); ++i)
        order[i] = i;
    if (state.range(0) == 0) {
        std::reverse(order.begin(), order.end());
    } else {
        std::mt19937 random(11);
        std::shuffle(order.begin(), order.end(), random);
    }
    const std::u16string text = LrcText(order);
    for (auto _ : state)
        ctrl.ParseLyricsText(text.c_str(), int(text.size()));
    if (ctrl.lyricsList.GetCount() != 100000) state.SkipWithError("lines lost");
    state.SetLabel(state.range(0) == 0 ? "reverse" : "random");
}
BENCHMARK(ParseOutOfOrder)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Heap bytes held per line of about 30 characters once the text is parsed (the line record,
// its text and its list node, with the allocator's overhead).
void HeapPerLine(benchmark::State& state) {
    CLyricsCtrl& ctrl = Controller();
    const int lines = 10000;
    std::vector<int> order(lines);
    for (int i = 0; i < lines; ++i)
        order[i] = i;
    const std::u16string text = LrcText(order);
    double perLine = 0;
    for (auto _ : state) {
        ctrl.ClearLyrics();
        const size_t before = mallinfo2().uordblks;
        ctrl.ParseLyricsText(text.c_str(), int(text.size()));
        perLine = double(mallinfo2().uordblks - before) / ctrl.lyricsList.GetCount();
    }
    state.counters["bytes_per_line"] = perLine;
}
BENCHMARK(HeapPerLine)->Iterations(5);

// A list of 10,000 lines 3 s apart, shown, with the current line entered.
CLyricsCtrl& TickController() {
    CLyricsCtrl& ctrl = Controller();
    ctrl.ClearLyrics();
    for (int i = 0; i < 10000; ++i)
        ctrl.AddLyricsLine(i * 3000, kPhrases[i % std::size(kPhrases)]);
    ctrl.hasLyrics = 1;
    ctrl.delayTime = 0;
    ctrl.useOverlay = 1;
    ctrl.displayState = 0;
    ctrl.lyricsRect = RECT{30, 280, 210, 296};
    return ctrl;
}

void TickNoChange(benchmark::State& state) {
    CLyricsCtrl& ctrl = TickController();
    const int position = 5000 * 3000 + 100;
    ctrl.OnPlaybackPosition(position);
    for (auto _ : state)
        ctrl.OnPlaybackPosition(position);
    if (ctrl.curLineIndex != 5000) state.SkipWithError("wrong line");
}
BENCHMARK(TickNoChange);

// Every tick enters the next line: the lookup, the text measured, the speeds and the frame
// drawn (into the overlay path, which has no surface here).
void TickLineChange(benchmark::State& state) {
    CLyricsCtrl& ctrl = TickController();
    int line = 0;
    for (auto _ : state) {
        line = line == 9998 ? 0 : line + 1;
        ctrl.OnPlaybackPosition(line * 3000 + 100);
    }
    if (ctrl.curLineIndex != line) state.SkipWithError("wrong line");
}
BENCHMARK(TickLineChange);

} // namespace
