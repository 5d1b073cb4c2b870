// `follow`: the plug-in shows the lyrics of what a desktop media player plays.
#include <CLI/CLI.hpp>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <unistd.h>

#include "bridge.h"
#include "emu.h"
#include "keys.h"
#include "mivora/mivora.h"
#include "mpris_source.h"
#include "player.h"
#include "poll_trace.h"
#include "screen_out.h"
#include "song_tags.h"
#include "terminal_view.h"
#include "wce/host.h"
#include "window_view.h"

namespace emu {

namespace {

// Plays on the device what a desktop MPRIS player is playing and shows the plug-in's lyrics in the
// terminal or a window; without either it prints a status line per change. DefineFollow binds the
// options to a shared FollowArguments, and RunFollow does the rest: it checks the music folder,
// mounts it, starts the bridge, builds the player over an MprisSource and then loops every 100 ms
// over keys, window messages and drawing. The loop ends on Ctrl-C or the quit key, and the player
// is destroyed before the objects its callback uses.
const char kFollowHelp[] =
    "Follows a media player of this desktop that speaks MPRIS (vlc, mpv, rhythmbox, ...)\n"
    "with the installed plug-in: the player's song, play state and position drive the\n"
    "device's player, and the plug-in shows the song's lyrics. The music folder appears\n"
    "in the device as \\Storage Card\\Music; a song elsewhere is opened where the device\n"
    "shows it, and a stream or a song the device cannot see gets nothing drawn. The\n"
    "desktop player is never controlled. Ctrl-C or q ends the run.";

// Used both as the mount point and in the path pairs given to MprisSource; the two must agree for
// a song's host path to become its device path.
const char16_t kMusicFolder[] = u"\\Storage Card\\Music";
// The view shows a frame every so many milliseconds.
constexpr DWORD kFrameMs = 100;

struct FollowArguments {
    std::string player, music, trace;
    bool window = false, wholeScreen = false, tty = false, noTty = false;
    int scale = kDefaultWindowScale;
};

// Where the lyrics strip was on the desktop, kept in the device's registry as the plug-in
// keeps its own window's place: the rectangle text of the settings.
const char16_t kDesktopKey[] = u"Software\\Quillora\\Desktop";
const char16_t kStripPlace[] = u"Lyrics Window Rect";

// All four sides are -1 when no place has been kept or it cannot be read.
RECT KeptStripPlace() {
    RECT place{-1, -1, -1, -1};
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kDesktopKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return place;
    WCHAR text[64] = {};
    if (ReadStringRegKey(key, kStripPlace, text, 63) == ERROR_SUCCESS)
        place = FormatStringToRectW(text);
    RegCloseKey(key);
    return place;
}

// A key that cannot be created leaves the place unsaved without stopping the run.
void KeepStripPlace(const RECT& place) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kDesktopKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return;
    WCHAR text[64];
    FormatRectToStringW(place.left, place.top, place.right, place.bottom, text);
    WriteStringRegKey(key, kStripPlace, text);
    RegCloseKey(key);
}

// The user's music folder: what xdg-user-dir says, else ~/Music.
std::string UserMusicFolder() {
    std::string folder;
    // A missing xdg-user-dir only makes the answer empty, since the shell's complaint goes to
    // /dev/null.
    if (FILE* answer = popen("xdg-user-dir MUSIC 2>/dev/null", "r")) {
        char line[4096];
        if (std::fgets(line, sizeof line, answer)) folder = line;
        pclose(answer);
    }
    // "/data/Music/\n" becomes "/data/Music". A lone "/" becomes empty and so takes the ~/Music
    // path below.
    while (!folder.empty() && (folder.back() == '\n' || folder.back() == '/'))
        folder.pop_back();
    if (folder.empty()) {
        const char* home = std::getenv("HOME");
        if (home && *home) folder = std::string(home) + "/Music";
    }
    return folder;
}

// Runs what the main thread's windows were sent, as the desktop of play does.
void Pump() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

int RunFollow(const FollowArguments& arguments) {
    namespace fs = std::filesystem;
    std::error_code error;
    const std::string music = arguments.music.empty() ? UserMusicFolder() : arguments.music;
    if (music.empty() || !fs::is_directory(music, error))
        throw Error("there is no music folder " + music +
                    (arguments.music.empty() ? " (name one with --music)" : ""));
    const std::string musicHost = fs::canonical(music, error).string();
    const std::string deviceHost = fs::canonical(WceGetDeviceRoot(), error).string();
    // Tested before the window, clock and mount are touched, so a bad trace path stops the run
    // early.
    CheckOutputFile(arguments.trace, "trace");
    // --no-tty wins; --tty turns the view on even when output is piped; with neither, it is on
    // only for a terminal and without --window.
    const bool tty =
        !arguments.noTty && (arguments.tty || (!arguments.window && isatty(STDOUT_FILENO)));

    std::optional<WindowView> window;
    RECT stripPlace{};
    if (arguments.window && arguments.wholeScreen) {
        window.emplace(arguments.scale);
    } else if (arguments.window) {
        // Only the left and top edges are reused to open the window. stripPlace then holds the
        // place last saved, for the comparison in the loop.
        stripPlace = KeptStripPlace();
        window.emplace(arguments.scale, LyricsArea(), stripPlace.left, stripPlace.top);
    }

    // The desktop player's time is real time: the device's clock runs at its speed.
    WceSetClock(WCE_CLOCK_REAL, 1.0);
    WceAttachDeviceThread();
    WceClearScreen(RGB(0, 0, 0));
    if (!WceMountFolder(kMusicFolder, musicHost.c_str(), TRUE))
        throw Error("cannot show the music folder " + musicHost + " in the device");

    // What is posted reaches the plug-in's windows; nothing here acts on it.
    BridgeServer bridge([](const std::u16string&) {});
    std::ofstream trace;
    if (!arguments.trace.empty()) {
        trace.open(arguments.trace, std::ios::trunc);
        if (!trace) throw Error("cannot write the trace " + arguments.trace);
    }
    PollTrace polls(arguments.trace.empty() ? nullptr : &trace);
    // Each pair is a host folder and its device path: a file a.mp3 in the music folder is \Storage
    // Card\Music\a.mp3, one in the device root is \a.mp3.
    auto source = std::make_shared<player::MprisSource>(player::MprisOptions{
        arguments.player, {{musicHost, kMusicFolder}, {deviceHost, u""}}, ""});
    player::Options options;
    // The callback holds a reference to polls, so the player must be gone before polls is finished
    // or destroyed.
    options.positionRead = [&polls](double seconds, const std::u16string& url) {
        polls.PositionRead(seconds, url);
    };
    options.source = source;
    std::optional<player::Player> player;
    try {
        player.emplace(options);
    } catch (const std::runtime_error& failure) {
        // Error is what main prints as a plain message, so the player's own failures are turned
        // into it.
        throw Error(failure.what());
    }
    if (player->Plugins().empty())
        throw Error("the plug-in is not installed on this device (run quillora-emu install)");

    TerminalView view(false, LyricsArea());
    // Always there, so that Ctrl-C ends the run through the shutdown below; keys are read
    // when standard input is a terminal.
    TerminalInput keys;
    if (tty && keys.ReadsKeys()) view.SetFooter("+/- lyrics later/earlier  q quit");
    std::u16string statusSong;
    SongTags tags;
    double duration = 0;
    std::string notice; // what the last key did, until the song changes
    std::string printed;
    for (;;) {
        Sleep(kFrameMs);
        const std::u16string url = player->Url();
        std::vector<Key> typed = keys.ReadKeys();
        if (window) {
            const std::vector<Key> windowKeys = window->ReadKeys(Pump);
            typed.insert(typed.end(), windowKeys.begin(), windowKeys.end());
            // Compared with the last saved place so that the registry is written only when the
            // window has moved, not ten times a second.
            const RECT place = window->Place();
            if (!arguments.wholeScreen &&
                std::memcmp(&place, &stripPlace, sizeof place) != 0) {
                stripPlace = place;
                KeepStripPlace(place);
            }
        }
        Pump();
        // Tags and duration are read only when the song changes. The last key's notice goes with
        // the old song, and the source's own status shows again.
        if (url != statusSong) {
            statusSong = url;
            tags = url.empty() ? SongTags() : ReadSongTags(url);
            duration = player->Duration();
            notice.clear();
        }
        PlayStatus status;
        status.state = StateName(player->PlayState());
        status.title = tags.title.empty() ? FileName(url) : tags.title;
        status.artist = tags.artist;
        status.position = player->Position();
        status.duration = duration;
        status.notice = notice.empty() ? source->Status() : notice;
        if (tty) view.Show(CaptureScreen(), polls.Texts(), status);
        if (window) window->Show(status);
        // Without a view, each new state of what is followed is a line of its own.
        const std::string line = source->Status() + (url.empty() ? "" : "  " + ToUtf8(url));
        if (!tty && !window && line != printed) {
            printed = line;
            std::cout << line << std::endl;
        }
        bool quit = keys.Interrupted();
        // ApplyKey gives false for Quit alone, so a delay key leaves quit unset and the loop goes
        // on to the next key.
        for (const Key key : typed) {
            if (quit) break;
            // The desktop player is not ours: only the lyrics delay and quitting act.
            if (key == Key::LyricsLater || key == Key::LyricsEarlier || key == Key::Quit)
                quit = !ApplyKey(*player, key, notice);
        }
        if (quit) break;
    }
    // The order matters: with the player gone no more positions reach polls, so Finish comes after
    // the last of them. A failed trace is reported only after the view is finished.
    player.reset();
    polls.Finish();
    view.Finish();
    if (trace.is_open() && !polls.Good()) throw Error("cannot write the trace " + arguments.trace);
    return 0;
}

} // namespace

CommandRun DefineFollow(CLI::App& command) {
    command.footer(kFollowHelp);
    // Shared, because the parser fills it after this function has returned and the returned
    // function reads it later.
    const auto a = std::make_shared<FollowArguments>();
    command
        .add_option("--player", a->player,
                    "the player to follow, by its bus name after org.mpris.MediaPlayer2.\n"
                    "(vlc, mpv, rhythmbox, ...); default: the one that plays")
        ->option_text("NAME");
    command
        .add_option("--music", a->music,
                    "the music folder, shown as \\Storage Card\\Music (default: the\n"
                    "user's music folder, xdg-user-dir MUSIC)")
        ->option_text("DIR");
    // Kept so that --no-tty and --window can exclude it; the parser then refuses those pairs, and
    // RunFollow need not handle them.
    CLI::Option* tty = command.add_flag(
        "--tty", a->tty,
        "live view of the lyrics area, the drawn texts and the status (on by\n"
        "default when standard output is a terminal); keys: +/- lyrics 100 ms\n"
        "later/earlier, q quit");
    command.add_flag("--no-tty", a->noTty, "no live view")->excludes(tty);
    CLI::Option* window =
        command
            .add_flag("--window", a->window,
                      "the lyrics area in a borderless window on top of the desktop's\n"
                      "others; drag it anywhere, it opens there again next time")
            ->excludes(tty);
    command.add_flag("--whole-screen", a->wholeScreen, "the window shows the whole screen")
        ->needs(window);
    // The help repeats the default set by kDefaultWindowScale, so the two must change together.
    command
        .add_option("--scale", a->scale, "the window's pixels per screen pixel (1 to 8, default 2)")
        ->option_text("N")
        ->needs(window)
        ->check(CLI::Range(1, 8));
    command
        .add_option("--trace", a->trace,
                    "one JSON line per position the plug-in read, as play writes it")
        ->option_text("FILE");
    return [a]() { return RunFollow(*a); };
}

} // namespace emu
