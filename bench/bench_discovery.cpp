// The lyrics file search in a lyrics folder of 10,000 ".lrc" files where the song has no
// direct hit: the whole folder is enumerated and scored, in exact and in similarity mode,
// once with plain ASCII names and once with Chinese names (which are also converted to the
// other script for scoring). Beside it, its floors: the host's own readdir of the folder, the
// platform's listing and one lookup of a missing name; and the cost of creating many files in
// one folder through the platform, against open/close.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/utf.h"
#include "quillora/lyrics/lyrics_ctrl.h"
#include "wce/host.h"

namespace {

constexpr int kFiles = 10000;

const char* const kWords[] = {"Harbour", "Lantern", "Ferry", "Tide", "Kite", "Bell"};
const char* const kChineseWords[] = {"桥上", "灯笼", "渡船", "潮水", "风筝", "钟声"};

std::string Number(int value) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%05d", value);
    return digits;
}

void WriteHostFile(const std::string& path, const char* text) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0 || write(fd, text, std::strlen(text)) < 0) std::abort();
    close(fd);
}

std::string MakeTemporaryFolder(const char* prefix) {
    std::string path = (std::filesystem::temp_directory_path() / prefix).string() + "-XXXXXX";
    if (!mkdtemp(path.data())) std::abort();
    return path;
}

// A device root with \Music (the song's folder, no lyrics) and the two lyrics folders, laid
// out with host calls so that the set-up does not depend on the code under test.
const std::string& DeviceRoot() {
    static const std::string root = [] {
        std::string folder = MakeTemporaryFolder("wce-bench-discovery");
        for (const char* sub : {"/Music", "/Ascii", "/Chinese"}) {
            if (mkdir((folder + sub).c_str(), 0777) != 0) std::abort();
        }
        for (int i = 0; i < kFiles; ++i) {
            const char* line = "[00:01.00]a line of lyrics\r\n";
            WriteHostFile(folder + "/Ascii/" + Number(i) + " " + kWords[i % std::size(kWords)] +
                              " Song.lrc",
                          line);
            WriteHostFile(folder + "/Chinese/" + Number(i) + " " +
                              kChineseWords[i % std::size(kChineseWords)] + "之歌.lrc",
                          line);
        }
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(DeviceRoot(), ignored);
        });
        WceSetDeviceRoot(folder.c_str());
        return folder;
    }();
    return root;
}

CLyricsCtrl& Controller() {
    DeviceRoot();
    static CLyricsCtrl* ctrl = new CLyricsCtrl;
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

// The host's floor: readdir of the folder, each name converted to UTF-16 as a listing must.
void ReaddirFolder(benchmark::State& state) {
    const std::string folder = DeviceRoot() + "/Ascii";
    for (auto _ : state) {
        DIR* dir = opendir(folder.c_str());
        int count = 0;
        while (dirent* entry = readdir(dir)) {
            benchmark::DoNotOptimize(wce::FromUtf8(entry->d_name));
            ++count;
        }
        closedir(dir);
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}

// The platform's listing of the folder, every record handed out.
void ListFolder(benchmark::State& state) {
    DeviceRoot();
    WIN32_FIND_DATAW entry;
    for (auto _ : state) {
        HANDLE search = FindFirstFileW(u"\\Ascii\\*.lrc", &entry);
        int count = 1;
        while (FindNextFileW(search, &entry))
            ++count;
        FindClose(search);
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}

// One lookup of a name the folder lacks and of one it holds in another case, against one
// stat of the name.
void LookUpMissingName(benchmark::State& state) {
    DeviceRoot();
    WIN32_FIND_DATAW entry;
    for (auto _ : state) {
        HANDLE search = FindFirstFileW(u"\\Ascii\\QuietOrchard.lrc", &entry);
        benchmark::DoNotOptimize(search);
    }
}
void LookUpNameInOtherCase(benchmark::State& state) {
    DeviceRoot();
    WIN32_FIND_DATAW entry;
    for (auto _ : state) {
        HANDLE search = FindFirstFileW(u"\\Ascii\\05000 FERRY SONG.LRC", &entry);
        if (search == INVALID_HANDLE_VALUE) std::abort();
        FindClose(search);
    }
}
void StatMissingName(benchmark::State& state) {
    const std::string path = DeviceRoot() + "/Ascii/QuietOrchard.lrc";
    struct stat st;
    for (auto _ : state)
        benchmark::DoNotOptimize(stat(path.c_str(), &st));
}

// Creating range(0) files in a fresh folder through the platform, and with open/close. The
// time per file stays flat as the folder grows when creation is linear.
void CreateFilesThroughPlatform(benchmark::State& state) {
    DeviceRoot();
    const int count = int(state.range(0));
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::u16string folder = u"\\Create" + wce::FromUtf8(std::to_string(round++));
        CreateDirectoryW(folder.c_str(), nullptr);
        state.ResumeTiming();
        for (int i = 0; i < count; ++i) {
            std::u16string path = folder + u"\\" + wce::FromUtf8(Number(i)) + u" Song.lrc";
            HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file == INVALID_HANDLE_VALUE) std::abort();
            CloseHandle(file);
        }
        state.PauseTiming();
        std::filesystem::remove_all(DeviceRoot() + "/" + wce::ToUtf8(folder.substr(1)));
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
void CreateFilesWithOpen(benchmark::State& state) {
    const int count = int(state.range(0));
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::string folder = DeviceRoot() + "/Open" + std::to_string(round++);
        mkdir(folder.c_str(), 0777);
        state.ResumeTiming();
        for (int i = 0; i < count; ++i) {
            std::string path = folder + "/" + Number(i) + " Song.lrc";
            int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0) std::abort();
            close(fd);
        }
        state.PauseTiming();
        std::filesystem::remove_all(folder);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

BENCHMARK(ReaddirFolder)->Unit(benchmark::kMillisecond);
BENCHMARK(ListFolder)->Unit(benchmark::kMillisecond);
BENCHMARK(LookUpMissingName)->Unit(benchmark::kMicrosecond);
BENCHMARK(LookUpNameInOtherCase)->Unit(benchmark::kMicrosecond);
BENCHMARK(StatMissingName)->Unit(benchmark::kMicrosecond);
BENCHMARK(FindAsciiNoHit)->ArgName("exact")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(FindChineseNoHit)->ArgName("exact")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(CreateFilesThroughPlatform)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(8000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(CreateFilesWithOpen)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Unit(benchmark::kMillisecond);

} // namespace
