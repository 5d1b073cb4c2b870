// The lyrics file search in a lyrics folder of 10,000 ".lrc" files where the song has no
// direct hit: the whole folder is enumerated and scored, in exact and in similarity mode,
// once with plain ASCII names and once with Chinese names (which are also converted to the
// other script for scoring).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "quillora/lyrics/lyrics_ctrl.h"
#include "wce/host.h"

namespace {

constexpr int kFiles = 10000;

const char16_t* const kWords[] = {u"Harbour", u"Lantern", u"Ferry", u"Tide", u"Kite", u"Bell"};
const char16_t* const kChineseWords[] = {u"桥上", u"灯笼", u"渡船", u"潮水", u"风筝", u"钟声"};

std::u16string Number(int value) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%05d", value);
    return std::u16string(digits, digits + std::strlen(digits));
}

void WriteLyricsFile(const std::u16string& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) std::abort();
    static const char kLine[] = "[00:01.00]a line of lyrics\r\n";
    DWORD written = 0;
    WriteFile(file, kLine, sizeof kLine - 1, &written, nullptr);
    CloseHandle(file);
}

// A device root with \Music (the song's folder, no lyrics) and the two lyrics folders.
CLyricsCtrl& Controller() {
    static CLyricsCtrl* ctrl = [] {
        static std::string root =
            (std::filesystem::temp_directory_path() / "wce-bench-discovery-XXXXXX").string();
        if (!mkdtemp(root.data())) std::abort();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(root, ignored);
        });
        WceSetDeviceRoot(root.c_str());
        CreateDirectoryW(u"\\Music", nullptr);
        CreateDirectoryW(u"\\Ascii", nullptr);
        CreateDirectoryW(u"\\Chinese", nullptr);
        for (int i = 0; i < kFiles; ++i) {
            const auto* word = kWords[i % std::size(kWords)];
            const auto* chinese = kChineseWords[i % std::size(kChineseWords)];
            WriteLyricsFile(u"\\Ascii\\" + Number(i) + u" " + word + u" Song.lrc");
            WriteLyricsFile(u"\\Chinese\\" + Number(i) + u" " + chinese + u"之歌.lrc");
        }
        return new CLyricsCtrl;
    }();
    return *ctrl;
}

void FindLyricsFile(benchmark::State& state, const char16_t* folder, const char16_t* song) {
    CLyricsCtrl& ctrl = Controller();
    std::memcpy(ctrl.lyricsFolder, folder,
                (std::char_traits<char16_t>::length(folder) + 1) * sizeof(WCHAR));
    ctrl.matchExact = state.range(0) ? 1 : 0;
    ctrl.matchTitleContext = 0;
    for (auto _ : state) {
        ctrl.hasLyrics = 0;
        benchmark::DoNotOptimize(ctrl.FindLyricsFile(song));
    }
    // Similarity mode takes the best near miss (two agreeing letters suffice) and loads it.
    state.counters["loaded"] = ctrl.hasLyrics;
    state.SetItemsProcessed(state.iterations() * kFiles);
}

void FindAsciiNoHit(benchmark::State& state) {
    FindLyricsFile(state, u"\\Ascii\\", u"\\Music\\Quiet Orchard.mp3");
}
void FindChineseNoHit(benchmark::State& state) {
    FindLyricsFile(state, u"\\Chinese\\", u"\\Music\\遠方的雨.mp3");
}

// The floor under the search: listing the folder once, and one lookup of a name it lacks.
void ListFolder(benchmark::State& state) {
    Controller();
    WIN32_FIND_DATAW entry;
    for (auto _ : state) {
        HANDLE search = FindFirstFileW(u"\\Ascii\\*.lrc", &entry);
        int count = 1;
        while (FindNextFileW(search, &entry))
            ++count;
        FindClose(search);
        benchmark::DoNotOptimize(count);
    }
}
void LookUpMissingName(benchmark::State& state) {
    Controller();
    WIN32_FIND_DATAW entry;
    for (auto _ : state) {
        HANDLE search = FindFirstFileW(u"\\Ascii\\QuietOrchard.lrc", &entry);
        benchmark::DoNotOptimize(search);
    }
}

BENCHMARK(ListFolder)->Unit(benchmark::kMillisecond);
BENCHMARK(LookUpMissingName)->Unit(benchmark::kMillisecond);
BENCHMARK(FindAsciiNoHit)->ArgName("exact")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(FindChineseNoHit)->ArgName("exact")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

} // namespace
