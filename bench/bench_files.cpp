// Cost of the files family: path look-up (exact case and case-folded), attributes, a folder
// search, and a small file written and read back.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "files/paths.h"
#include "wce/files.h"
#include "wce/host.h"
#include "wce/kernel.h"

namespace {

// Times path mapping, attribute queries, folder searches and small-file I/O against a device tree
// built in the host's temporary folder. The benchmarks share one tree: EnsureDevice builds it on
// first use, and EnsureLargeFolder adds a second, much bigger folder to it. Both run before the
// timing loops, so set-up stays out of the measured time. The tree lasts until the process exits,
// so a benchmark that adds files must keep them out of the folders that others enumerate.
constexpr int kFolderEntries = 200;
constexpr int kLargeFolderEntries = 10000;

// A temporary device root with \Music\Albums\Evening Songs\ holding kFolderEntries lyrics files.
class Device {
public:
    Device() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "wce-bench-XXXXXX").string();
        // mkdtemp replaces the X's in place, so it needs the string's own writable buffer, and
        // root_ must be taken after it.
        if (!mkdtemp(pattern.data())) std::abort();
        root_ = pattern;
        // Must come before the device calls below, whose paths are resolved under this root.
        WceSetDeviceRoot(root_.c_str());
        // CreateDirectoryW makes only the last component of a path, so parents are created first.
        CreateDirectoryW(u"\\Music", nullptr);
        CreateDirectoryW(u"\\Music\\Albums", nullptr);
        CreateDirectoryW(u"\\Music\\Albums\\Evening Songs", nullptr);
        for (int i = 0; i < kFolderEntries; ++i) {
            std::u16string name = u"\\Music\\Albums\\Evening Songs\\Track ";
            for (char c : std::to_string(i))
                name += char16_t(c);
            name += u".lrc";
            HANDLE h =
                CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            // 14 is the length of the text without its terminating zero: 10 for the time tag and 4
            // for the word.
            WriteFile(h, "[00:01.00]line", 14, nullptr, nullptr);
            CloseHandle(h);
        }
    }
    ~Device() { std::filesystem::remove_all(root_); }

private:
    std::string root_;
};

void EnsureDevice() {
    // A function-local static is built on the first call only, and its destructor removes the tree
    // at normal process exit.
    static Device device;
}

void BM_MapPathExactCase(benchmark::State& state) {
    EnsureDevice();
    std::string host;
    DWORD error;
    for (auto _ : state) {
        // Track 150 exists, since the set-up numbers the files 0 to 199, so this measures a
        // successful look-up.
        bool ok =
            wce::MapDevicePath(u"\\Music\\Albums\\Evening Songs\\Track 150.lrc", &host, &error);
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_MapPathExactCase);

// Every component in another case: each level scans its folder.
void BM_MapPathOtherCase(benchmark::State& state) {
    EnsureDevice();
    std::string host;
    DWORD error;
    for (auto _ : state) {
        bool ok =
            wce::MapDevicePath(u"\\MUSIC\\albums\\EVENING SONGS\\track 150.LRC", &host, &error);
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_MapPathOtherCase);

void BM_GetFileAttributes(benchmark::State& state) {
    EnsureDevice();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            GetFileAttributesW(u"\\Music\\Albums\\Evening Songs\\Track 7.lrc"));
    }
}
BENCHMARK(BM_GetFileAttributes);

void BM_FindAllInFolder(benchmark::State& state) {
    EnsureDevice();
    WIN32_FIND_DATAW data;
    for (auto _ : state) {
        int count = 0;
        HANDLE find = FindFirstFileW(u"\\Music\\Albums\\Evening Songs\\*.lrc", &data);
        if (find != INVALID_HANDLE_VALUE) {
            // FindFirstFileW has already delivered the first match, so it is counted before asking
            // for the next.
            do {
                ++count;
            } while (FindNextFileW(find, &data));
            FindClose(find);
        }
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(state.iterations() * kFolderEntries);
}
BENCHMARK(BM_FindAllInFolder);

// \Music\Large: 10,000 files, a tenth of them lyrics.
void EnsureLargeFolder() {
    // The static's initializer makes the files once, however many benchmarks call this.
    static const bool created = [] {
        EnsureDevice();
        CreateDirectoryW(u"\\Music\\Large", nullptr);
        for (int i = 0; i < kLargeFolderEntries; ++i) {
            std::u16string name = u"\\Music\\Large\\Song ";
            for (char c : std::to_string(i))
                name += char16_t(c);
            // Numbers divisible by ten become lyrics: Song 0.lrc, Song 1.mp3, Song 10.lrc, giving
            // 1,000 .lrc and 9,000 .mp3 files.
            name += i % 10 == 0 ? u".lrc" : u".mp3";
            HANDLE h =
                CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            CloseHandle(h);
        }
        return true;
    }();
    benchmark::DoNotOptimize(created);
}

void SearchLargeFolder(benchmark::State& state, const char16_t* pattern) {
    EnsureLargeFolder();
    WIN32_FIND_DATAW data;
    for (auto _ : state) {
        int count = 0;
        HANDLE find = FindFirstFileW(pattern, &data);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                ++count;
            } while (FindNextFileW(find, &data));
            FindClose(find);
        }
        benchmark::DoNotOptimize(count);
    }
    // Counts the files in the folder, not the matches: the .lrc search returns 1,000 but is still
    // credited with 10,000, so both patterns' rates are per file present.
    state.SetItemsProcessed(state.iterations() * kLargeFolderEntries);
}

void BM_FindLyricsInLargeFolder(benchmark::State& state) {
    SearchLargeFolder(state, u"\\Music\\Large\\*.lrc");
}
BENCHMARK(BM_FindLyricsInLargeFolder)->Unit(benchmark::kMillisecond);

void BM_FindAllInLargeFolder(benchmark::State& state) {
    SearchLargeFolder(state, u"\\Music\\Large\\*");
}
BENCHMARK(BM_FindAllInLargeFolder)->Unit(benchmark::kMillisecond);

void BM_WriteAndReadSmallFile(benchmark::State& state) {
    EnsureDevice();
    char text[512] = {};
    char back[512];
    for (auto _ : state) {
        // CREATE_ALWAYS empties the file left by the previous iteration, so each pass starts from
        // zero length. It sits directly in \Music, outside the folders being searched.
        HANDLE h = CreateFileW(u"\\Music\\scratch.lrc", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD done = 0;
        WriteFile(h, text, sizeof text, &done, nullptr);
        // The write leaves the file pointer at 512; without this rewind the read would start at
        // the end and return nothing.
        SetFilePointer(h, 0, nullptr, FILE_BEGIN);
        ReadFile(h, back, sizeof back, &done, nullptr);
        CloseHandle(h);
        benchmark::DoNotOptimize(done);
    }
    // Each iteration moves 512 bytes out and 512 back, hence 1,024.
    state.SetBytesProcessed(state.iterations() * 2 * int64_t(sizeof text));
}
BENCHMARK(BM_WriteAndReadSmallFile);

} // namespace
