// `install`, `uninstall` and `play`: the plug-in on the device and the player running it.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <unistd.h>

#include "bridge.h"
#include "emu.h"
#include "keys.h"
#include "player.h"
#include "quillora/lyrics/lyrics_ctrl.h"
#include "screen_out.h"
#include "song_tags.h"
#include "terminal_view.h"
#include "wce/host.h"

namespace emu {

namespace {

const char kInstallHelp[] =
    "usage: quillora-emu install | uninstall\n"
    "install copies Quillora.dll, Mivora.dll and the language library QUENDAR.dll of the\n"
    "device's language into \\Windows on the device and runs DllRegisterServer; uninstall\n"
    "runs DllUnregisterServer and removes them. Both print what changed in the registry.\n";

const char kPlayHelp[] =
    "usage: quillora-emu play [--clock real|virtual] [--speed X] [--tty[=full]|--no-tty]\n"
    "                         [--record FILE] [--snapshot MS:FILE]... [--trace FILE]\n"
    "                         [--script \"MS:CMD,...\"] SONG...\n"
    "Plays the songs in order with the installed plug-in and shows the screen.\n"
    "  --clock        real (default) or virtual: media time moves in fixed steps, as fast as\n"
    "                 the plug-in's polling allows; every run gives the same trace and,\n"
    "                 within a song, the same pictures\n"
    "  --speed X      real clock: X media seconds per second; virtual clock: steps of\n"
    "                 X times 50 ms (default 1)\n"
    "  --tty[=full]   live view of the lyrics area, the drawn texts and the status (full:\n"
    "                 the whole screen); on by default when standard output is a terminal;\n"
    "                 keys: space pause/play, left/right seek 5 s, n/p next/previous song,\n"
    "                 +/- lyrics 100 ms later/earlier, q quit\n"
    "  --record FILE  an animated PNG of the whole run, in song time\n"
    "  --snapshot MS:FILE  a PNG of the screen when the run's clock reaches MS\n"
    "  --trace FILE   one JSON line per position tick: song, pos, drawn and the items\n"
    "  --script ...   player commands at run times: pause, play, stop, next, seek=MS\n"
    "MS counts media milliseconds from the start of the run. While it plays, `post` from\n"
    "another shell reaches it.\n";

const char16_t kPluginFolder[] = u"\\Windows";
// The plug-in polls the player's position every 50 ms.
constexpr int kPollPeriodMs = 50;
const char* const kInstalledFiles[] = {"Quillora.dll", "Mivora.dll", "QUENDAR.dll"};

std::string LanguageFolder() {
    WceDeviceProfile profile;
    WceGetDeviceProfile(&profile);
    char name[8];
    std::snprintf(name, sizeof name, "%04x", profile.langId);
    const std::string folder = ModuleFolder() + "/lang/" + name;
    return std::filesystem::exists(folder + "/QUENDAR.dll") ? folder
                                                             : ModuleFolder() + "/lang/0409";
}

// Calls an entry point of the plug-in module on the device.
HRESULT CallModule(const char* entry) {
    const std::u16string path = std::u16string(kPluginFolder) + u"\\Quillora.dll";
    HMODULE module = LoadLibraryW(path.c_str());
    if (!module) throw Error("the plug-in cannot be loaded from \\Windows\\Quillora.dll");
    auto function = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, entry));
    if (!function) {
        FreeLibrary(module);
        throw Error(std::string("the plug-in lacks ") + entry);
    }
    const HRESULT result = function();
    FreeLibrary(module);
    return result;
}

// Registry lines as "[key]" and "[key] value" entries in export order, to tell what a step
// changed.
std::vector<std::string> RegistryEntries() {
    std::vector<std::string> entries;
    std::string key;
    for (const std::string& line : ExportRegistry(nullptr)) {
        if (line[0] == '[') {
            key = line;
            entries.push_back(key);
        } else {
            entries.push_back(key + " " + line);
        }
    }
    return entries;
}

void PrintChanges(const std::vector<std::string>& before, const std::vector<std::string>& after) {
    const std::set<std::string> was(before.begin(), before.end()), is(after.begin(), after.end());
    int changes = 0;
    for (const std::string& entry : before)
        if (!is.count(entry)) std::cout << "- " << entry << "\n", ++changes;
    for (const std::string& entry : after)
        if (!was.count(entry)) std::cout << "+ " << entry << "\n", ++changes;
    if (!changes) std::cout << "registry unchanged\n";
}

std::string HostFolderOf(const std::u16string& devicePath) {
    std::string host = WceGetDeviceRoot();
    for (char c : ToUtf8(devicePath))
        host += c == '\\' ? '/' : c;
    return host;
}

} // namespace

int RunInstall(const std::vector<std::string>& args, bool install) {
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        std::cout << kInstallHelp;
        return 0;
    }
    if (!args.empty()) Usage(std::string(install ? "install" : "uninstall") + ": no arguments");
    namespace fs = std::filesystem;
    const std::vector<std::string> before = RegistryEntries();
    const std::string folder = HostFolderOf(kPluginFolder);
    std::error_code error;
    if (install) {
        CreateDirectoryW(kPluginFolder, nullptr);
        const std::string sources[] = {ModuleFolder() + "/Quillora.dll",
                                       ModuleFolder() + "/Mivora.dll",
                                       LanguageFolder() + "/QUENDAR.dll"};
        for (int i = 0; i < 3; ++i) {
            fs::copy_file(sources[i], folder + "/" + kInstalledFiles[i],
                          fs::copy_options::overwrite_existing, error);
            if (error)
                throw Error("cannot copy " + sources[i] + " to the device: " + error.message());
            std::cout << "copied " << kInstalledFiles[i] << " to \\Windows\n";
        }
        const HRESULT result = CallModule("DllRegisterServer");
        if (FAILED(result)) throw Error("DllRegisterServer failed");
    } else {
        if (GetFileAttributesW(u"\\Windows\\Quillora.dll") == INVALID_FILE_ATTRIBUTES)
            throw Error("the plug-in is not installed on this device");
        const HRESULT result = CallModule("DllUnregisterServer");
        if (FAILED(result)) throw Error("DllUnregisterServer failed");
        for (const char* name : kInstalledFiles) {
            fs::remove(folder + "/" + name, error);
            std::cout << "removed " << name << " from \\Windows\n";
        }
    }
    PrintChanges(before, RegistryEntries());
    return 0;
}

namespace {

struct ScriptCommand {
    uint64_t atMs;
    std::string command;
    uint64_t seekMs; // for seek=MS
};

struct Snapshot {
    uint64_t atMs;
    std::string path;
    bool done = false;
};

// Run and song times in ms: the device counts media milliseconds in a signed 32-bit number.
constexpr uint64_t kMaxMs = 2147483647;

// The digits of MS; a usage error that names `argument` for anything else.
uint64_t ParseMs(std::string_view text, const std::string& argument) {
    uint64_t value = 0;
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(text.data(), last, value);
    if (text.empty() || error != std::errc() || end != last || value > kMaxMs)
        Usage("play: " + argument + ": \"" + std::string(text) + "\" is not a time of 0 to " +
              std::to_string(kMaxMs) + " ms");
    return value;
}

std::vector<ScriptCommand> ParseScript(const std::string& text) {
    std::vector<ScriptCommand> commands;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        const std::string item = text.substr(start, end - start);
        start = end + 1;
        const std::string argument = "--script item \"" + item + "\"";
        const size_t colon = item.find(':');
        if (colon == std::string::npos)
            Usage("play: " + argument + " lacks the MS: before its command");
        const std::string command = item.substr(colon + 1);
        const bool seek = StartsWith(command, "seek=");
        if (command != "pause" && command != "play" && command != "stop" && command != "next" &&
            !seek)
            Usage("play: " + argument + ": unknown script command " + command);
        const uint64_t seekMs = seek ? ParseMs(std::string_view(command).substr(5), argument) : 0;
        commands.push_back(
            {ParseMs(std::string_view(item).substr(0, colon), argument), command, seekMs});
    }
    std::stable_sort(
        commands.begin(), commands.end(),
        [](const ScriptCommand& a, const ScriptCommand& b) { return a.atMs < b.atMs; });
    return commands;
}

void RunCommand(player::Player& player, const ScriptCommand& command) {
    if (command.command == "pause")
        player.Pause();
    else if (command.command == "play")
        player.Play();
    else if (command.command == "stop")
        player.Stop();
    else if (command.command == "next")
        player.Next();
    else
        player.Seek(double(command.seekMs) / 1000.0);
}

// The desktop behind the player: the taskbar at the top and the player's own window with
// the song and its position. Both are painted by the emulator's main thread.
class Desktop {
public:
    Desktop() {
        WNDCLASSW taskbar{};
        taskbar.lpfnWndProc = Procedure;
        taskbar.lpszClassName = u"HHTaskBar";
        RegisterClassW(&taskbar);
        WNDCLASSW window = taskbar;
        window.lpszClassName = u"EmuPlayerWindow";
        RegisterClassW(&window);
        WceClearScreen(RGB(0, 0, 0));
        taskbar_ = CreateWindowExW(0, u"HHTaskBar", u"Start", WS_POPUP | WS_VISIBLE, 0, 0,
                                   WCE_SCREEN_WIDTH, 26, nullptr, nullptr, nullptr, nullptr);
        player_ = CreateWindowExW(0, u"EmuPlayerWindow", u"", WS_POPUP | WS_VISIBLE, 0, 26,
                                  WCE_SCREEN_WIDTH, WCE_SCREEN_HEIGHT - 26, nullptr, nullptr,
                                  nullptr, nullptr);
        Pump();
    }
    ~Desktop() {
        DestroyWindow(player_);
        DestroyWindow(taskbar_);
        UnregisterClassW(u"EmuPlayerWindow", nullptr);
        UnregisterClassW(u"HHTaskBar", nullptr);
    }
    void SetStatus(const std::u16string& status) {
        if (status == status_) return;
        status_ = status;
        SetWindowTextW(player_, status_.c_str());
        InvalidateRect(player_, nullptr, TRUE);
        Pump();
    }
    void Pump() {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_ERASEBKGND) return 1;
        if (message != WM_PAINT) return DefWindowProcW(window, message, wParam, lParam);
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        RECT client;
        GetClientRect(window, &client);
        WCHAR text[256];
        const int length = GetWindowTextW(window, text, 256);
        const bool taskbar = client.bottom <= 26;
        HBRUSH brush = CreateSolidBrush(taskbar ? RGB(0, 0, 128) : RGB(24, 24, 32));
        FillRect(dc, &client, brush);
        DeleteObject(brush);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(230, 230, 230));
        RECT area = client;
        area.left += 6;
        area.top += taskbar ? 0 : 12;
        DrawTextW(dc, text, length, &area,
                  taskbar ? (DT_SINGLELINE | DT_VCENTER | DT_LEFT) : DT_LEFT);
        EndPaint(window, &paint);
        return 0;
    }
    HWND taskbar_ = nullptr;
    HWND player_ = nullptr;
    std::u16string status_;
};

const char* StateName(WMPPlayState state) {
    switch (state) {
    case wmppsPlaying:
        return "playing";
    case wmppsPaused:
        return "paused";
    case wmppsStopped:
        return "stopped";
    case wmppsTransitioning:
        return "opening";
    case wmppsMediaEnded:
        return "ended";
    default:
        return "ready";
    }
}

std::string FileName(const std::u16string& path) {
    const size_t slash = path.rfind(u'\\');
    return ToUtf8(slash == std::u16string::npos ? path : path.substr(slash + 1));
}

// The open song's length in seconds; 0 when none is open.
double SongDuration(const player::Player& player) {
    IWMPMedia* media = nullptr;
    double seconds = 0;
    if (player.Core()->get_currentMedia(&media) == S_OK && media) {
        media->get_duration(&seconds);
        media->Release();
    }
    return seconds;
}

// Waits until the screen differs from `before` and has then stayed the same for longer than
// a polling period (so a poll that follows the first change has drawn too), or until the
// timeout.
void WaitForChange(const Screen& before, std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    const auto quiet = std::chrono::milliseconds(kPollPeriodMs + 15);
    Screen seen = before;
    auto seenSince = Clock::now();
    while (Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        Screen now = CaptureScreen();
        if (now != seen) {
            seen = std::move(now);
            seenSince = Clock::now();
        } else if (seen != before && Clock::now() - seenSince >= quiet) {
            return;
        }
    }
}

} // namespace

int RunPlay(const std::vector<std::string>& args) {
    player::Options options;
    double speed = 1.0;
    int tty = isatty(STDOUT_FILENO) ? 1 : 0; // 0 none, 1 lyrics area, 2 full screen
    std::string recordPath, tracePath;
    std::vector<Snapshot> snapshots;
    std::vector<ScriptCommand> script;
    std::vector<std::u16string> songs;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= args.size()) Usage("play: missing value after " + arg);
            return args[++i];
        };
        if (arg == "--help" || arg == "-h") {
            std::cout << kPlayHelp;
            return 0;
        } else if (arg == "--clock") {
            const std::string kind = value();
            if (kind != "real" && kind != "virtual") Usage("play: unknown clock " + kind);
            options.clock = kind == "real" ? player::ClockKind::Real : player::ClockKind::Virtual;
        } else if (arg == "--speed") {
            const std::string text = value();
            char* end = nullptr;
            speed = std::strtod(text.c_str(), &end);
            if (*end || !(speed > 0) || speed > 1000)
                Usage("play: speed must be above 0, at most 1000");
        } else if (arg == "--tty") {
            tty = 1;
        } else if (arg == "--tty=full") {
            tty = 2;
        } else if (arg == "--no-tty") {
            tty = 0;
        } else if (arg == "--record") {
            recordPath = value();
        } else if (arg == "--trace") {
            tracePath = value();
        } else if (arg == "--snapshot") {
            const std::string text = value();
            const size_t colon = text.find(':');
            if (colon == std::string::npos || colon + 1 == text.size())
                Usage("play: --snapshot takes MS:FILE");
            snapshots.push_back(
                {ParseMs(std::string_view(text).substr(0, colon), "--snapshot " + text),
                 text.substr(colon + 1)});
        } else if (arg == "--script") {
            script = ParseScript(value());
        } else if (StartsWith(arg, "-")) {
            Usage("play: unknown option " + arg);
        } else {
            songs.push_back(SongDevicePath(arg));
        }
    }
    if (songs.empty()) Usage("play: no song given");
    options.speed = speed;

    std::ofstream trace;
    if (!tracePath.empty()) {
        trace.open(tracePath, std::ios::trunc);
        if (!trace) throw Error("cannot write the trace " + tracePath);
    }

    Desktop desktop;
    // What is posted reaches the plug-in's windows; nothing here acts on it.
    BridgeServer bridge([](const std::u16string&) {});
    // The trace and the terminal's texts: what the plug-in read and drew, poll by poll.
    PollTrace polls(trace.is_open() ? &trace : nullptr);
    options.positionRead = [&polls](double seconds, const std::u16string& url) {
        polls.PositionRead(seconds, url);
    };
    player::Player player(options);
    if (player.Plugins().empty())
        throw Error("the plug-in is not installed on this device (run quillora-emu install)");
    for (const std::u16string& song : songs)
        player.Add(song);

    const RECT lyricsArea = LyricsArea();
    TerminalView view(tty == 2, lyricsArea);
    // Keys while the view runs; q and Ctrl-C end the run through the shutdown below.
    std::optional<TerminalInput> keys;
    if (tty) keys.emplace();
    if (keys && keys->ReadsKeys())
        view.SetFooter("space pause/play  \u2190/\u2192 seek 5 s  n/p next/previous song  "
                       "+/- lyrics later/earlier  q quit");
    std::u16string statusSong;
    SongTags tags;
    double duration = 0;
    std::string notice; // what the last key did, until the song changes
    ApngRecorder recorder;

    const bool isVirtual = options.clock == player::ClockKind::Virtual;
    const uint32_t stepMs = isVirtual ? uint32_t(std::max(1.0, std::round(50 * speed))) : 0;
    // Virtual clock: after each step the plug-in's polling thread (50 ms period) must have
    // read the new position and drawn it before the screen is captured.
    const auto settle = std::chrono::milliseconds(kPollPeriodMs * 2 + 20);
    const auto start = std::chrono::steady_clock::now();
    uint64_t runMs = 0, lastFrameMs = 0;
    size_t nextCommand = 0;
    player.Play();
    Screen screen;
    for (;;) {
        if (!isVirtual) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollPeriodMs));
            runMs = uint64_t(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count() *
                speed);
        }
        const std::u16string url = player.Url();
        const WMPPlayState state = player.PlayState();
        const double position = player.Position();
        if (isVirtual) {
            // The plug-in must have read this position and drawn it before the screen is
            // taken.
            if (!url.empty() && state == wmppsPlaying)
                polls.WaitForPoll(url, CQuillora::PositionToMilliseconds(position),
                                  std::chrono::seconds(3));
            else
                std::this_thread::sleep_for(settle);
        }
        desktop.Pump();
        if (url != statusSong) {
            statusSong = url;
            tags = url.empty() ? SongTags() : ReadSongTags(url);
            duration = SongDuration(player);
            notice.clear();
        }
        PlayStatus status;
        status.state = StateName(state);
        status.title = tags.title.empty() ? FileName(url) : tags.title;
        status.artist = tags.artist;
        status.position = position;
        status.duration = duration;
        status.notice = notice;
        desktop.SetStatus(
            FromUtf8(FileName(url) + "\n\n" + StateName(state) + "  " + ClockText(position)));
        screen = CaptureScreen();
        if (tty) view.Show(screen, polls.Texts(), status);
        if (!recordPath.empty()) {
            recorder.AddFrame(screen, uint32_t(runMs - lastFrameMs));
            lastFrameMs = runMs;
        }
        for (Snapshot& snapshot : snapshots) {
            if (!snapshot.done && runMs >= snapshot.atMs) {
                snapshot.done = true;
                if (!WceSaveScreenPng(snapshot.path.c_str()))
                    throw Error("cannot write the snapshot " + snapshot.path);
            }
        }
        bool commanded = false;
        bool quit = keys && keys->Interrupted();
        if (keys) {
            for (const Key key : keys->ReadKeys()) {
                if (quit) break;
                quit = !ApplyKey(player, key, notice);
                commanded = true;
            }
        }
        if (quit) break;
        while (nextCommand < script.size() && script[nextCommand].atMs <= runMs) {
            RunCommand(player, script[nextCommand++]);
            commanded = true;
        }
        // On the virtual clock the plug-in first sees the commands' result at this time.
        if (commanded) continue;
        const bool finished =
            state == wmppsStopped && nextCommand == script.size() && player.CurrentIndex() >= 0;
        if (finished) break;
        if (isVirtual) {
            player.Advance(stepMs);
            runMs += stepMs;
        }
    }
    polls.Finish();
    view.Finish();
    if (trace.is_open() && !polls.Good()) throw Error("cannot write the trace " + tracePath);
    if (!recordPath.empty() && !recorder.Write(recordPath, 1000))
        throw Error("cannot write the picture " + recordPath);
    for (const Snapshot& snapshot : snapshots)
        if (!snapshot.done)
            std::cerr << "quillora-emu: the run ended before " << snapshot.atMs
                      << " ms; no snapshot " << snapshot.path << "\n";
    if (!recordPath.empty())
        std::cout << "recorded " << recorder.FrameCount() << " frames to " << recordPath << "\n";
    return 0;
}

} // namespace emu
