// Settings texts and path pieces: parsing the colour and rectangle texts that settings store,
// and splitting and joining a typical song path, each call under the memory-fault guard where
// the function has one.
#include <benchmark/benchmark.h>

#include "mivora/mivora.h"

namespace {

const WCHAR kSongPath[] = u"\\Storage Card\\Music\\Evening Songs\\Lanterns over the Harbour.mp3";

void ParseColor(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(FormatStringToColorW(u"RGB(255,128,0)"));
}
BENCHMARK(ParseColor);

void ParseRect(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(FormatStringToRectW(u"RECT(30, 3, 210, 23)"));
    }
}
BENCHMARK(ParseRect);

void ParentFolder(benchmark::State& state) {
    WCHAR folder[MAX_PATH];
    for (auto _ : state) {
        GetFileParentDirW(folder, kSongPath);
        benchmark::DoNotOptimize(folder);
    }
}
BENCHMARK(ParentFolder);

// The lyrics file beside a song: its folder, its name with the new extension, joined.
void LyricsPathBesideSong(benchmark::State& state) {
    WCHAR folder[MAX_PATH], name[MAX_PATH], lyrics[MAX_PATH];
    for (auto _ : state) {
        SpliteFileNameW(folder, name, kSongPath);
        SetFileExtNameW(name, u"lrc");
        CombinePathNameW(lyrics, folder, name);
        benchmark::DoNotOptimize(lyrics);
    }
}
BENCHMARK(LyricsPathBesideSong);

} // namespace
