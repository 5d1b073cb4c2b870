// Keys from the terminal and what they do to the player. Ctrl-C stays a signal (the terminal
// keeps ISIG); its handler restores the terminal's modes and the cursor and sets a flag, so
// that the run ends through its normal shutdown.
#include "keys.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>

#include "player.h"
#include "quillora/lyrics/settings.h"

namespace emu {

namespace {

constexpr double kSeekSeconds = 5;
constexpr int kLyricsStepMs = 100;

volatile std::sig_atomic_t interrupted = 0;
volatile std::sig_atomic_t restoreTerminal = 0; // `savedTerminal` holds the modes to restore
termios savedTerminal;
struct sigaction previousInterrupt;

// The run's end restores the cursor below the view; the handler writes nothing then, since
// it may interrupt a frame being written on another thread.
void OnInterrupt(int) {
    const int savedErrno = errno;
    if (restoreTerminal) tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    // A second Ctrl-C while the run shuts down ends it at once, with the cursor shown.
    if (interrupted) {
        static const char kShowCursor[] = "\x1b[0m\x1b[?25h";
        if (write(STDOUT_FILENO, kShowCursor, sizeof kShowCursor - 1) < 0) {
            // Nothing more can be done about a terminal that has gone.
        }
        _exit(130);
    }
    interrupted = 1;
    errno = savedErrno;
}

// Adds `changeMs` to the stored delay, tells every top-level window and gives the delay now
// stored.
INT MoveLyricsDelay(INT changeMs) {
    HKEY key = OpenSettingsKey();
    const INT delay = ReadDelayTime(key);
    if (key) RegCloseKey(key);
    WriteDelayTime(INT(std::clamp<int64_t>(int64_t(delay) + changeMs, INT32_MIN, INT32_MAX)));
    PostMessageW(HWND_BROADCAST, RegisterWindowMessageW(u"Lyrics Setting Change"), 0, 0);
    key = OpenSettingsKey();
    const INT stored = ReadDelayTime(key);
    if (key) RegCloseKey(key);
    return stored;
}

} // namespace

std::vector<Key> TakeKeys(std::string& bytes) {
    std::vector<Key> keys;
    size_t i = 0;
    while (i < bytes.size()) {
        const char c = bytes[i];
        if (c != '\x1b') {
            switch (c) {
            case ' ':
                keys.push_back(Key::PlayPause);
                break;
            case 'n':
            case 'N':
                keys.push_back(Key::Next);
                break;
            case 'p':
            case 'P':
                keys.push_back(Key::Previous);
                break;
            case '+':
                keys.push_back(Key::LyricsLater);
                break;
            case '-':
                keys.push_back(Key::LyricsEarlier);
                break;
            case 'q':
            case 'Q':
                keys.push_back(Key::Quit);
                break;
            default:
                break;
            }
            ++i;
            continue;
        }
        // ESC [ parameters final (CSI) or ESC O final (SS3); the arrows end in C and D.
        if (i + 1 == bytes.size()) break;
        const char kind = bytes[i + 1];
        if (kind != '[' && kind != 'O') {
            ++i; // the escape key on its own
            continue;
        }
        size_t end = i + 2;
        if (kind == '[')
            while (end < bytes.size() && bytes[end] >= 0x20 && bytes[end] <= 0x3F)
                ++end;
        if (end == bytes.size()) break;
        const char final = bytes[end];
        if (final < 0x40 || final > 0x7E) {
            i = end; // not a sequence: read on from the byte that broke it
            continue;
        }
        if (final == 'C') keys.push_back(Key::SeekForward);
        if (final == 'D') keys.push_back(Key::SeekBack);
        i = end + 1;
    }
    bytes.erase(0, i);
    return keys;
}

TerminalInput::TerminalInput() {
    interrupted = 0;
    // Keys are read through a descriptor of our own that never blocks, so that neither the
    // shell's descriptor changes nor a read waits once Ctrl-C has restored line editing.
    const char* name = isatty(STDIN_FILENO) ? ttyname(STDIN_FILENO) : nullptr;
    if (name) input_ = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (input_ >= 0 && tcgetattr(STDIN_FILENO, &savedTerminal) == 0) {
        termios raw = savedTerminal;
        raw.c_lflag &= tcflag_t(~(ICANON | ECHO));
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        raw_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
        restoreTerminal = raw_;
    }
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &previousInterrupt);
}

TerminalInput::~TerminalInput() {
    sigaction(SIGINT, &previousInterrupt, nullptr);
    if (raw_) tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    restoreTerminal = 0;
    if (input_ >= 0) close(input_);
}

std::vector<Key> TerminalInput::ReadKeys() {
    if (!raw_) return {};
    char buffer[64];
    for (;;) {
        const ssize_t got = read(input_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        pending_.append(buffer, size_t(got));
        if (size_t(got) < sizeof buffer) break;
    }
    return TakeKeys(pending_);
}

bool TerminalInput::Interrupted() const {
    return interrupted != 0;
}

bool ApplyKey(player::Player& player, Key key, std::string& notice) {
    switch (key) {
    case Key::PlayPause:
        if (player.PlayState() == wmppsPlaying)
            player.Pause();
        else
            player.Play();
        break;
    case Key::SeekBack:
        player.Seek(std::max(0.0, player.Position() - kSeekSeconds));
        break;
    case Key::SeekForward:
        player.Seek(player.Position() + kSeekSeconds);
        break;
    case Key::Next:
        if (FAILED(player.Next())) notice = "no next song";
        break;
    case Key::Previous:
        if (FAILED(player.Previous())) notice = "no previous song";
        break;
    case Key::LyricsLater:
    case Key::LyricsEarlier: {
        const INT delay = MoveLyricsDelay(key == Key::LyricsLater ? kLyricsStepMs : -kLyricsStepMs);
        notice =
            "lyrics delay " + std::string(delay > 0 ? "+" : "") + std::to_string(delay) + " ms";
        break;
    }
    case Key::Quit:
        return false;
    }
    return true;
}

} // namespace emu
