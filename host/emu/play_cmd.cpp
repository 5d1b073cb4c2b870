// `install`, `uninstall` and `play`: the plug-in on the device and the player running it.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <unistd.h>

#include "bridge.h"
#include "emu.h"
#include "keys.h"
#include "player.h"
#include "poll_trace.h"
#include "quillora/lyrics/settings.h"
#include "screen_out.h"
#include "song_tags.h"
#include "terminal_view.h"
#include "wce/host.h"
#include "window_view.h"

namespace emu {

namespace {

const char kInstallHelp[] =
    "install copies Quillora.dll, Mivora.dll and the language library QUENDAR.dll of the\n"
    "device's language into \\Windows on the device and runs DllRegisterServer; uninstall\n"
    "runs DllUnregisterServer and removes them. Both print what changed in the registry.";

const char kPlayHelp[] =
    "Plays the songs in order with the installed plug-in and shows the screen. MS counts\n"
    "media milliseconds from the start of the run. While it plays, `post` from another\n"
    "shell reaches it.";

const char16_t kPluginFolder[] = u"\\Windows";
// The plug-in polls the player's position every 50 ms.
constexpr DWORD kPollPeriodMs = 50;
// A play run takes a frame (the screen, the terminal view, the recording) every so many
// milliseconds of run time.
constexpr uint64_t kFrameMs = 100;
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

namespace {

int RunInstall(bool install) {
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

} // namespace

// Throws Error when `path` (unless empty) cannot be written: its folder must exist and take
// new files, and the file, when there, must be a file that can be written.
void CheckOutputFile(const std::string& path, const std::string& what) {
    if (path.empty()) return;
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path file(path);
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    std::string problem;
    if (!fs::is_directory(folder, error))
        problem = "there is no folder " + folder.string();
    else if (!file.has_filename() || fs::is_directory(file, error))
        problem = "that is a folder";
    else if (fs::exists(file, error) ? access(path.c_str(), W_OK) != 0
                                     : access(folder.c_str(), W_OK | X_OK) != 0)
        problem = std::strerror(errno);
    if (!problem.empty()) throw Error("cannot write the " + what + " " + path + ": " + problem);
}

namespace {

// Run and song times in ms: the device counts media milliseconds in a signed 32-bit number.
constexpr uint64_t kMaxMs = 2147483647;

// The digits of MS; a usage error that names `argument` for anything else.
uint64_t ParseMs(std::string_view text, const std::string& argument = "") {
    uint64_t value = 0;
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(text.data(), last, value);
    if (text.empty() || error != std::errc() || end != last || value > kMaxMs)
        Usage(argument + (argument.empty() ? "\"" : ": \"") + std::string(text) +
              "\" is not a time of 0 to " + std::to_string(kMaxMs) + " ms");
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
        const std::string argument = "item \"" + item + "\"";
        const size_t colon = item.find(':');
        if (colon == std::string::npos) Usage(argument + " lacks the MS: before its command");
        const std::string command = item.substr(colon + 1);
        const bool seek = StartsWith(command, "seek=");
        if (command != "pause" && command != "play" && command != "stop" && command != "next" &&
            !seek)
            Usage(argument + ": unknown script command " + command);
        const uint64_t seekMs = seek ? ParseMs(std::string_view(command).substr(5), argument) : 0;
        commands.push_back(
            {ParseMs(std::string_view(item).substr(0, colon), argument), command, seekMs});
    }
    std::stable_sort(
        commands.begin(), commands.end(),
        [](const ScriptCommand& a, const ScriptCommand& b) { return a.atMs < b.atMs; });
    return commands;
}

// --snapshot MS:FILE.
Snapshot ParseSnapshot(const std::string& text) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos || colon + 1 == text.size()) Usage("MS:FILE expected");
    return {ParseMs(std::string_view(text).substr(0, colon)), text.substr(colon + 1)};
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

} // namespace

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


namespace {

// The songs that the player could not open, as its MediaError events name them. Advised on
// the player's events for its own lifetime, which ends before the player's.
class OpenFailures : public WmpEventsIgnored {
public:
    explicit OpenFailures(IWMPCore* core) {
        IConnectionPointContainer* container = nullptr;
        if (SUCCEEDED(core->QueryInterface(IID_IConnectionPointContainer,
                                           reinterpret_cast<void**>(&container)))) {
            if (SUCCEEDED(container->FindConnectionPoint(IID_IWMPEvents, &point_)) &&
                FAILED(point_->Advise(this, &cookie_))) {
                point_->Release();
                point_ = nullptr;
            }
            container->Release();
        }
        if (!point_) throw emu::Error("the player's events cannot be followed");
    }
    ~OpenFailures() {
        point_->Unadvise(cookie_);
        point_->Release();
    }
    OpenFailures(const OpenFailures&) = delete;
    OpenFailures& operator=(const OpenFailures&) = delete;

    // The songs that failed since the last call, in order.
    std::vector<std::u16string> Take() {
        std::lock_guard guard(lock_);
        return std::exchange(songs_, {});
    }

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        *object = iid == IID_IUnknown || iid == IID_IWMPEvents ? static_cast<IWMPEvents*>(this)
                                                               : nullptr;
        return *object ? S_OK : E_NOINTERFACE;
    }
    // Lives on the stack: references are not counted.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }

    STDMETHODIMP_(void) MediaError(IDispatch* item) override {
        IWMPMedia* media = nullptr;
        if (!item ||
            FAILED(item->QueryInterface(IID_IWMPMedia, reinterpret_cast<void**>(&media))))
            return;
        BSTR url = nullptr;
        if (SUCCEEDED(media->get_sourceURL(&url)) && url) {
            std::lock_guard guard(lock_);
            songs_.emplace_back(url, SysStringLen(url));
        }
        SysFreeString(url);
        media->Release();
    }

private:
    IConnectionPoint* point_ = nullptr;
    DWORD cookie_ = 0;
    std::mutex lock_;
    std::vector<std::u16string> songs_;
};

} // namespace

// The lyrics area of the plug-in's settings, on the screen.
RECT LyricsArea() {
    HKEY key = OpenSettingsKey();
    const RECT r = ReadLyricsRect(key);
    if (key) RegCloseKey(key);
    RECT area{std::max<LONG>(r.left, 0), std::max<LONG>(r.top, 0),
              std::min<LONG>(r.right, WCE_SCREEN_WIDTH), std::min<LONG>(r.bottom, WCE_SCREEN_HEIGHT)};
    if (area.right <= area.left || area.bottom <= area.top) area = RECT{0, 0, 0, 0};
    return area;
}

namespace {

// What play's command line gives, checked.
struct PlayArguments {
    std::string clock = "real";
    double speed = 1.0;
    std::string tty; // "true" for --tty, "full" for --tty=full
    bool noTty = false;
    bool window = false;
    int scale = kDefaultWindowScale;
    std::string record, trace, script;
    std::vector<std::string> snapshots, songs;
};

int RunPlay(const PlayArguments& arguments) {
    player::Options options;
    options.renderThroughGraph = true; // heard, as the device's player is
    const bool virtualClock = arguments.clock == "virtual";
    const double speed = arguments.speed;
    // 0 none, 1 lyrics area, 2 full screen
    const int tty = arguments.noTty           ? 0
                    : arguments.tty == "full" ? 2
                    : !arguments.tty.empty()  ? 1
                    : isatty(STDOUT_FILENO)   ? 1
                                              : 0;
    const std::string& recordPath = arguments.record;
    const std::string& tracePath = arguments.trace;
    std::vector<Snapshot> snapshots;
    for (const std::string& snapshot : arguments.snapshots)
        snapshots.push_back(ParseSnapshot(snapshot));
    const std::vector<ScriptCommand> script =
        arguments.script.empty() ? std::vector<ScriptCommand>() : ParseScript(arguments.script);
    std::vector<std::u16string> songs;
    for (const std::string& song : arguments.songs)
        songs.push_back(SongDevicePath(song));

    // Every output file can be written, or the run does not start; nothing is made before.
    CheckOutputFile(recordPath, "picture");
    CheckOutputFile(tracePath, "trace");
    for (const Snapshot& snapshot : snapshots)
        CheckOutputFile(snapshot.path, "snapshot");

    // The window opens before the device starts, so that a desktop without a display ends
    // the run before anything happened.
    std::optional<WindowView> window;
    if (arguments.window) window.emplace(arguments.scale);

    // The clock is set before any device thread starts. This thread, which takes the frames,
    // is one of them: on the virtual clock the device's time moves on only while it sleeps.
    WceSetClock(virtualClock ? WCE_CLOCK_VIRTUAL : WCE_CLOCK_REAL, virtualClock ? 1.0 : speed);
    WceAttachDeviceThread();

    Desktop desktop;
    // What is posted reaches the plug-in's windows; nothing here acts on it.
    BridgeServer bridge([](const std::u16string&) {});
    // The trace and the terminal's texts: what the plug-in read and drew, poll by poll.
    std::ofstream trace;
    PollTrace polls(tracePath.empty() ? nullptr : &trace);
    options.positionRead = [&polls](double seconds, const std::u16string& url) {
        polls.PositionRead(seconds, url);
    };
    player::Player player(options);
    if (player.Plugins().empty())
        throw Error("the plug-in is not installed on this device (run quillora-emu install)");
    for (const std::u16string& song : songs)
        player.Add(song);
    if (!tracePath.empty()) {
        trace.open(tracePath, std::ios::trunc);
        if (!trace) throw Error("cannot write the trace " + tracePath);
    }

    const RECT lyricsArea = LyricsArea();
    TerminalView view(tty == 2, lyricsArea);
    // Keys while the view runs; q and Ctrl-C end the run through the shutdown below.
    std::optional<TerminalInput> keys;
    if (tty) keys.emplace();
    if (keys && keys->ReadsKeys())
        view.SetFooter("space pause  \u2190/\u2192 seek  n/p song  +/- lyrics later/earlier  q quit");
    std::u16string statusSong;
    SongTags tags;
    double duration = 0;
    std::string notice; // what the last key did, until the song changes
    ApngRecorder recorder;

    OpenFailures failures(player.Core());
    // The plug-in's polling thread started with the plug-in, at the same device time as this
    // thread got here. The song starts after its first poll, so that every run starts alike:
    // a poll period later, with the last millisecond waited on its own (see the frames).
    Sleep(kPollPeriodMs - 1);
    Sleep(1);
    player.Play();
    if (player.OpenState() != wmposMediaOpen)
        throw Error(songs.size() == 1 ? "cannot open the song " + ToUtf8(songs[0])
                                      : "none of the " + std::to_string(songs.size()) +
                                            " songs can be opened");
    const DWORD start = GetTickCount();
    uint64_t lastFrameMs = 0;
    size_t nextCommand = 0;
    Screen screen;
    // Frames come every kFrameMs of run time, and at the times of snapshots and commands.
    const auto nextFrame = [&](uint64_t runMs) {
        uint64_t next = (runMs / kFrameMs + 1) * kFrameMs;
        for (const Snapshot& snapshot : snapshots)
            if (!snapshot.done && snapshot.atMs > runMs) next = std::min(next, snapshot.atMs);
        if (nextCommand < script.size()) next = std::min(next, script[nextCommand].atMs);
        return next;
    };
    for (uint64_t runMs = 0;; runMs = nextFrame(runMs)) {
        // A frame shows what the device did up to and including its time. The clock wakes
        // the earliest of the waits due at the same time first, so the last millisecond is a
        // wait of its own, begun after those of the polls and timers due then. A late frame
        // on the real clock shows the time it is taken at.
        const uint64_t now = DWORD(GetTickCount() - start);
        if (now + 1 < runMs) Sleep(DWORD(runMs - 1 - now));
        if (now < runMs) Sleep(1);
        runMs = std::max<uint64_t>(runMs, DWORD(GetTickCount() - start));
        for (const std::u16string& song : failures.Take())
            std::cerr << "quillora-emu: cannot open the song " << ToUtf8(song) << "; skipped\n";
        const std::u16string url = player.Url();
        const WMPPlayState state = player.PlayState();
        const double position = player.Position();
        // The window's stylus and keys go to the device; its windows handle each stylus
        // event before the next one comes, as on the device.
        std::vector<Key> windowKeys;
        if (window) windowKeys = window->ReadKeys([&desktop] { desktop.Pump(); });
        desktop.Pump();
        if (url != statusSong) {
            statusSong = url;
            tags = url.empty() ? SongTags() : ReadSongTags(url);
            duration = player.Duration();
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
        if (window) window->Show(status);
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
        for (const Key key : windowKeys) {
            if (quit) break;
            quit = !ApplyKey(player, key, notice);
            commanded = true;
        }
        if (quit) break;
        while (nextCommand < script.size() && script[nextCommand].atMs <= runMs) {
            RunCommand(player, script[nextCommand++]);
            commanded = true;
        }
        // The next frame shows what the commands did.
        if (commanded) continue;
        const bool finished =
            state == wmppsStopped && nextCommand == script.size() && player.CurrentIndex() >= 0;
        if (finished) break;
    }
    polls.Finish();
    view.Finish();
    if (trace.is_open() && !polls.Good()) throw Error("cannot write the trace " + tracePath);
    if (!recordPath.empty() && !recorder.Write(recordPath, 1000))
        throw Error("cannot write the picture " + recordPath);
    if (!recordPath.empty())
        std::cout << "recorded " << recorder.FrameCount() << " frames to " << recordPath << "\n";
    for (const Snapshot& snapshot : snapshots)
        if (!snapshot.done)
            throw Error("the run ended before " + std::to_string(snapshot.atMs) +
                        " ms: no snapshot " + snapshot.path);
    return 0;
}

} // namespace

CommandRun DefineInstall(CLI::App& command, bool install) {
    command.footer(kInstallHelp);
    return [install]() { return RunInstall(install); };
}

CommandRun DefinePlay(CLI::App& command) {
    command.footer(kPlayHelp);
    const auto a = std::make_shared<PlayArguments>();
    command
        .add_option("--clock", a->clock,
                    "real (default) or virtual: the device's time moves on only while\n"
                    "all its threads wait, so the run is as fast as the machine allows\n"
                    "and gives the same trace and pictures every time")
        ->option_text("real|virtual")
        ->check(CLI::IsMember({"real", "virtual"}));
    command
        .add_option("--speed", a->speed,
                    "real clock: X media seconds per second (default 1); no effect on\n"
                    "the virtual clock")
        ->option_text("X")
        ->check([](const std::string& text) {
            char* end = nullptr;
            const double speed = std::strtod(text.c_str(), &end);
            if (text.empty() || *end || !(speed > 0) || speed > 1000)
                Usage("\"" + text + "\" is not a number above 0, at most 1000");
            return std::string();
        });
    CLI::Option* tty =
        command
            .add_flag("--tty", a->tty,
                      "live view of the lyrics area, the drawn texts and the status\n"
                      "(full: the whole screen); on by default when standard output is\n"
                      "a terminal; keys: space pause/play, left/right seek 5 s, n/p\n"
                      "next/previous song, +/- lyrics 100 ms later/earlier, q quit")
            ->option_text("[=full]")
            ->check([](const std::string& value) {
                if (value != "true" && value != "full") Usage("=full or no value expected");
                return std::string();
            });
    command.add_flag("--no-tty", a->noTty, "no live view")->excludes(tty);
    CLI::Option* window =
        command.add_flag("--window", a->window,
                         "a desktop window with the live screen: the mouse is the stylus,\n"
                         "the keyboard the device's keys, with the keys of --tty; closing\n"
                         "it ends the run");
    command
        .add_option("--scale", a->scale,
                    "the window's pixels per screen pixel (1 to 8, default 2)")
        ->option_text("N")
        ->needs(window)
        ->check([](const std::string& text) {
            int scale = 0;
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), scale);
            if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
                scale < 1 || scale > 8)
                Usage("\"" + text + "\" is not a whole number of 1 to 8");
            return std::string();
        });
    command
        .add_option("--record", a->record,
                    "an animated PNG of the whole run, a frame every 100 ms")
        ->option_text("FILE");
    command
        .add_option("--snapshot", a->snapshots,
                    "a PNG of the screen when the run's clock reaches MS (repeatable)")
        ->option_text("MS:FILE")
        ->allow_extra_args(false)
        ->check([](const std::string& text) {
            ParseSnapshot(text);
            return std::string();
        });
    command
        .add_option("--trace", a->trace,
                    "one JSON line per position the plug-in read: the song, pos, whether\n"
                    "it drew, and the texts it drew with their rectangles and colours")
        ->option_text("FILE");
    command
        .add_option("--script", a->script,
                    "player commands at run times, \"MS:CMD,...\" with CMD one of\n"
                    "pause, play, stop, next, seek=MS")
        ->option_text("MS:CMD,...")
        ->check([](const std::string& text) {
            ParseScript(text);
            return std::string();
        });
    command.add_option("SONG", a->songs, "the songs: device paths or host paths inside the device")
        ->type_name("")
        ->required();
    return [a]() { return RunPlay(*a); };
}

} // namespace emu
