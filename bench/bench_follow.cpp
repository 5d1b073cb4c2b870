// Following a desktop player: the tests' MPRIS player on a private session bus plays a
// three-minute song, the stand-in player follows it through the MPRIS source with the built
// plug-in polling and drawing, and this thread takes a picture of the screen every 100 ms as
// the emulator's view does.
//   FollowPlaying: process CPU time per second of following (cpu_percent, of one core) and
//     the bus calls the source made meanwhile (bus_calls; none are made per poll).
//   SeekedToNewLine: from sending a seek to the player until the plug-in's poll that draws
//     the line at the new position (the time includes the player's own handling).
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bench_device.h"
#include "mpris_source.h"
#include "player.h"
#include "wce/host.h"
#include "wce/host_screen.h"
#include "wce/host_trace.h"
#include "wce/windows.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSongSeconds = 180;

void WriteHostFile(const std::string& path, const std::string& text) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file || std::fwrite(text.data(), 1, text.size(), file) != text.size()) std::abort();
    std::fclose(file);
}

std::string LineText(int second) {
    char line[96];
    std::snprintf(line, sizeof line, "the ferry horn at minute %d, second %d, over the pier",
                  second / 60, second % 60);
    return line;
}

// A child process with its standard input and output as pipes.
struct Child {
    pid_t pid = -1;
    FILE* in = nullptr;  // its standard input
    FILE* out = nullptr; // its standard output

    Child(std::vector<std::string> argv, const std::string& busAddress) {
        int toChild[2], fromChild[2];
        if (pipe(toChild) || pipe(fromChild)) std::abort();
        pid = fork();
        if (pid == 0) {
            dup2(toChild[0], STDIN_FILENO);
            dup2(fromChild[1], STDOUT_FILENO);
            close(toChild[1]);
            close(fromChild[0]);
            if (!busAddress.empty()) setenv("DBUS_SESSION_BUS_ADDRESS", busAddress.c_str(), 1);
            std::vector<char*> args;
            for (std::string& arg : argv)
                args.push_back(arg.data());
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        close(toChild[0]);
        close(fromChild[1]);
        in = fdopen(toChild[1], "w");
        out = fdopen(fromChild[0], "r");
    }
    ~Child() {
        std::fclose(in);
        std::fclose(out);
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    std::string ReadLine() {
        char line[512];
        if (!std::fgets(line, sizeof line, out)) std::abort();
        std::string text = line;
        if (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }
    std::string Tell(const std::string& command) {
        std::fprintf(in, "%s\n", command.c_str());
        std::fflush(in);
        return ReadLine();
    }
};

// The bus, the player playing the song, and the device with the plug-in registered.
struct Desk {
    std::string music;
    std::unique_ptr<Child> bus, player;

    Desk() {
        const std::string root = bench::NewDeviceRoot("wce-follow");
        bench::InstallBuiltPlugin();
        music = root + "-music";
        std::filesystem::create_directory(music);
        std::string lyrics;
        for (int second = 0; second < kSongSeconds; second += 4) {
            char tag[16];
            std::snprintf(tag, sizeof tag, "[%02d:%02d.00]", second / 60, second % 60);
            lyrics += tag + LineText(second) + "\n";
        }
        WriteHostFile(music + "/Long Way.mp3", "not audio: the player gives its length");
        WriteHostFile(music + "/Long Way.lrc", lyrics);
        if (!WceMountFolder(u"\\Storage Card\\Music", music.c_str(), TRUE)) std::abort();
        bus = std::make_unique<Child>(
            std::vector<std::string>{"/usr/bin/dbus-daemon", "--session", "--nofork",
                                     "--print-address=1"},
            "");
        const std::string address = bus->ReadLine();
        player = std::make_unique<Child>(
            std::vector<std::string>{"/usr/bin/python3", MPRIS_TEST_PLAYER, "bench"}, address);
        if (player->ReadLine() != "ready") std::abort();
        player->Tell("open file://" + music + "/Long%20Way.mp3 " +
                     std::to_string(kSongSeconds * 1000));
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }
};

std::shared_ptr<player::MprisSource> Source(const Desk& desk) {
    return std::make_shared<player::MprisSource>(
        player::MprisOptions{"bench", {{desk.music, u"\\Storage Card\\Music"}}, ""});
}

double CpuSeconds() {
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void FollowPlaying(benchmark::State& state) {
    Desk desk;
    WceSetClock(WCE_CLOCK_REAL, 1.0);
    WceAttachDeviceThread();
    auto source = Source(desk);
    player::Options options;
    options.source = source;
    player::Player player(options);
    std::vector<BYTE> screen(WCE_SCREEN_RGB888_BYTES);
    Sleep(500); // the song opens and the plug-in starts drawing
    const unsigned long callsBefore = source->BusCalls();
    const double cpuBefore = CpuSeconds();
    const auto start = Clock::now();
    for (auto _ : state) {
        for (int frame = 0; frame < 10; ++frame) {
            Sleep(100);
            WceCaptureScreen(screen.data(), UINT(screen.size()));
        }
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    state.counters["cpu_percent"] = 100 * (CpuSeconds() - cpuBefore) / wall;
    state.counters["bus_calls"] = double(source->BusCalls() - callsBefore);
    WceDetachDeviceThread();
}
BENCHMARK(FollowPlaying)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);

// What the polling thread drew, for the seek benchmark.
struct Watcher {
    std::mutex lock;
    std::string wanted;
    Clock::time_point pollStart, drawnAt;
    bool drawn = false;
    DWORD recording = 0;

    static void Collect(const WceTextCall* call, void* context) {
        auto* watcher = static_cast<Watcher*>(context);
        std::string text;
        for (const WCHAR* c = call->text; *c; ++c)
            text += char(*c);
        if (!watcher->drawn && text == watcher->wanted) {
            watcher->drawn = true;
            watcher->drawnAt = watcher->pollStart; // the poll that drew it began then
        }
    }
    // On the polling thread, at each read: the texts of the poll before it.
    void Read() {
        std::lock_guard guard(lock);
        const DWORD thread = GetCurrentThreadId();
        if (recording != thread) WceRecordTextCalls(recording = thread, TRUE);
        WceTakeTextCalls(thread, Collect, this);
        pollStart = Clock::now();
    }
};

void SeekedToNewLine(benchmark::State& state) {
    Desk desk;
    WceSetClock(WCE_CLOCK_REAL, 1.0);
    WceAttachDeviceThread();
    Watcher watcher;
    player::Options options;
    options.source = Source(desk);
    options.positionRead = [&watcher](double, const std::u16string&) { watcher.Read(); };
    player::Player player(options);
    Sleep(500);
    int round = 0;
    for (auto _ : state) {
        const int second = round++ % 2 ? 48 : 100; // lines that differ from the one before
        {
            std::lock_guard guard(watcher.lock);
            watcher.wanted = LineText(second);
            watcher.drawn = false;
        }
        const auto sent = Clock::now();
        desk.player->Tell("seek " + std::to_string(second * 1000 + 500));
        for (;;) {
            Sleep(5);
            std::lock_guard guard(watcher.lock);
            if (watcher.drawn) break;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(watcher.drawnAt - sent).count());
        Sleep(300);
    }
    WceDetachDeviceThread();
}
BENCHMARK(SeekedToNewLine)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
