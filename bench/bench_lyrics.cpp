// The lyrics model and the playback tick: parsing 1 MiB of LRC written in order (as UTF-16,
// and loaded from the bytes of an ANSI and of a GB file), 100,000 lines in reverse and in
// random order, the heap taken per loaded line, the time and peak heap of the loader on files
// that repeat one time tag or one text many times, and a position tick on a list of 10,000
// lines when nothing changes and when the line changes.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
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

// ---- Heap accounting ----------------------------------------------------------------------
//
// The allocation functions of this program count the bytes in use and their peak while a
// measurement asks for it (`MeasureHeap`); the product's libraries resolve malloc and free
// here too. Otherwise they only pass the call on, so that the timed benchmarks see the
// allocator's own cost. Only differences taken within one measurement are read, so a block
// counted at one end of its life and not at the other does no harm.
namespace {

std::atomic<bool> heapCounting{false};
std::atomic<ptrdiff_t> heapInUse{0};
std::atomic<ptrdiff_t> heapPeak{0};

void Count(void* block) {
    if (!block || !heapCounting.load(std::memory_order_relaxed)) return;
    const ptrdiff_t size = ptrdiff_t(malloc_usable_size(block));
    const ptrdiff_t now = heapInUse.fetch_add(size) + size;
    ptrdiff_t peak = heapPeak.load();
    while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {
    }
}

void Uncount(void* block) {
    if (!block || !heapCounting.load(std::memory_order_relaxed)) return;
    heapInUse.fetch_sub(ptrdiff_t(malloc_usable_size(block)));
}

} // namespace

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* block);

void* malloc(size_t size) {
    void* block = __libc_malloc(size);
    Count(block);
    return block;
}
void* calloc(size_t count, size_t size) {
    void* block = __libc_calloc(count, size);
    Count(block);
    return block;
}
void* realloc(void* block, size_t size) {
    Uncount(block);
    void* moved = __libc_realloc(block, size);
    Count(moved ? moved : (size ? block : nullptr));
    return moved;
}
void* memalign(size_t alignment, size_t size) {
    void* block = __libc_memalign(alignment, size);
    Count(block);
    return block;
}
void* aligned_alloc(size_t alignment, size_t size) {
    return memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size) {
    void* block = memalign(alignment, size);
    if (!block) return ENOMEM;
    *out = block;
    return 0;
}
void free(void* block) {
    Uncount(block);
    __libc_free(block);
}
} // extern "C"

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

// Chinese lines of about 40 bytes in GB, after their time tags.
const char16_t* const kChinesePhrases[] = {
    u"码头的灯一盏一盏亮起来", u"我们数着船等潮水回来", u"你的外套还有雨的味道",
    u"风筝飞过铁路边的空地",   u"对岸传来慢慢的钟声",   u"那张车票我一直放在口袋里",
};

// About 1 MiB of lines 10 ms apart in the device's ANSI code page (plain ASCII) or in GB,
// as the file loader hands them over: with two zero bytes after the text.
std::string InOrderFile(UINT codePage) {
    std::u16string text;
    for (int i = 0; text.size() * (codePage == 936 ? 2 : 1) < (1u << 20); ++i) {
        text += TimeTag(i * 10);
        text += codePage == 936 ? kChinesePhrases[i % std::size(kChinesePhrases)]
                                : kPhrases[i % std::size(kPhrases)];
        text += u"\r\n";
    }
    const int size = WideCharToMultiByte(codePage, 0, text.data(), int(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string bytes(size_t(size) + 2, '\0');
    WideCharToMultiByte(codePage, 0, text.data(), int(text.size()), bytes.data(), size, nullptr,
                        nullptr);
    return bytes;
}

// The byte path of the same kind of text: detection, conversion and parse.
void LoadInOrder(benchmark::State& state, UINT codePage) {
    CLyricsCtrl& ctrl = Controller();
    const std::string file = InOrderFile(codePage);
    const BYTE* bytes = reinterpret_cast<const BYTE*>(file.data());
    for (auto _ : state)
        ctrl.LoadLyricsBytes(bytes, int(file.size()), -1);
    if (ctrl.lyricsList.GetCount() < 20000) state.SkipWithError("lines lost");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size() - 2));
    state.counters["lines"] = ctrl.lyricsList.GetCount();
}
BENCHMARK_CAPTURE(LoadInOrder, ansi, UINT(CP_ACP))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LoadInOrder, gb, UINT(936))->Unit(benchmark::kMillisecond);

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

// ---- Files that repeat a tag or a text ---------------------------------------------------

std::string Narrow(const std::u16string& text) {
    return std::string(text.begin(), text.end());
}

// count lines of about 30 characters, all on the time tag 00:01.00.
std::string LinesOnOneTag(int count) {
    std::u16string text;
    for (int i = 0; i < count; ++i)
        text += u"[00:01.00]" + std::u16string(kPhrases[i % std::size(kPhrases)]) + u"\r\n";
    return Narrow(text);
}

// count distinct time tags 10 ms apart written one after the other, then one text of
// textChars characters that all of them carry.
std::string TagsBeforeOneText(int count, int textChars) {
    std::u16string text;
    for (int i = 0; i < count; ++i)
        text += TimeTag(i * 10);
    std::u16string words;
    for (int i = 0; int(words.size()) < textChars; ++i)
        words += std::u16string(kPhrases[i % std::size(kPhrases)]) + u" ";
    words.resize(size_t(textChars));
    return Narrow(text + words);
}

// The heap that call takes at its peak beyond what was in use before it, and the part of
// that which stays in use after it.
struct HeapUse {
    size_t peak = 0;
    size_t kept = 0;
};

template <class Call> HeapUse MeasureHeap(Call&& call) {
    const ptrdiff_t before = heapInUse.load();
    heapPeak.store(before);
    heapCounting.store(true);
    call();
    heapCounting.store(false);
    return {size_t(heapPeak.load() - before), size_t(heapInUse.load() - before)};
}

// Loads the file's bytes as an .lrc file without a mark is loaded (code page detection
// included), and reports per byte of the file the heap beyond the loaded lines at the peak
// of a load (the decoded text included) and of its parse alone (the decoded text given).
void LoadRepeatingFile(benchmark::State& state, const std::string& file) {
    CLyricsCtrl& ctrl = Controller();
    const BYTE* bytes = reinterpret_cast<const BYTE*>(file.c_str());
    HeapUse load;
    for (auto _ : state) {
        ctrl.ClearLyrics();
        load = MeasureHeap([&] { ctrl.LoadLyricsBytes(bytes, int(file.size()) + 1, -1); });
    }
    if (!ctrl.hasLyrics) state.SkipWithError("no lyrics");
    ctrl.ClearLyrics();
    const std::u16string wide(file.begin(), file.end());
    const HeapUse parse =
        MeasureHeap([&] { ctrl.ParseLyricsText(wide.c_str(), int(wide.size())); });
    ctrl.ClearLyrics();

    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
    const double size = double(file.size());
    state.counters["file_MB"] = size / 1e6;
    state.counters["lines_MB"] = double(load.kept) / 1e6;
    state.counters["load_peak_MB"] = double(load.peak) / 1e6;
    state.counters["load_rest_x"] = double(load.peak - load.kept) / size;
    state.counters["parse_rest_x"] = double(parse.peak - parse.kept) / size;
}

void LoadLinesOnOneTag(benchmark::State& state) {
    LoadRepeatingFile(state, LinesOnOneTag(int(state.range(0))));
}
BENCHMARK(LoadLinesOnOneTag)
    ->ArgName("lines")
    ->Arg(25000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

void LoadTagsBeforeOneText(benchmark::State& state) {
    LoadRepeatingFile(state, TagsBeforeOneText(int(state.range(0)), int(state.range(1))));
}
// About 0.25, 1 and 6 MB.
BENCHMARK(LoadTagsBeforeOneText)
    ->ArgNames({"tags", "text"})
    ->Args({25000, 3300})
    ->Args({100000, 3300})
    ->Args({600000, 10000})
    ->Unit(benchmark::kMillisecond);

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

// Every tick enters the next line: the lookup, the text measured and the speeds; the frame
// finds no surface to draw on here (bench_display's BM_TickLineChange draws it in the window
// and in the overlay).
void TickLineChangeWithoutSurface(benchmark::State& state) {
    CLyricsCtrl& ctrl = TickController();
    int line = 0;
    for (auto _ : state) {
        line = line == 9998 ? 0 : line + 1;
        ctrl.OnPlaybackPosition(line * 3000 + 100);
    }
    if (ctrl.curLineIndex != line) state.SkipWithError("wrong line");
}
BENCHMARK(TickLineChangeWithoutSurface);

} // namespace
