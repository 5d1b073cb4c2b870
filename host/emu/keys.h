// The keys of a play run's terminal view: what the user types on standard input, read
// without echo or line editing while the view runs, and what each key does to the player.
#pragma once

#include <string>
#include <vector>

namespace player {
class Player;
}

namespace emu {

enum class Key {
    PlayPause,
    SeekBack,
    SeekForward,
    Next,
    Previous,
    LyricsLater,
    LyricsEarlier,
    Quit
};

// The keys in the bytes a terminal sent: space, the left and right arrows, n, p, +, - and q
// (letters in either case). They are taken from the front of `bytes`; an escape sequence cut
// short stays there for the bytes that follow, and anything else is dropped.
std::vector<Key> TakeKeys(std::string& bytes);

// The terminal while the view runs. Keys are read only when standard input is a terminal,
// which is then switched out of line editing and echo; Ctrl-C asks the run to end in any
// case, and restores the terminal and the cursor at once. The destructor restores the
// terminal as it was.
class TerminalInput {
public:
    TerminalInput();
    ~TerminalInput();
    TerminalInput(const TerminalInput&) = delete;
    TerminalInput& operator=(const TerminalInput&) = delete;

    bool ReadsKeys() const { return raw_; }
    // The keys typed since the last call; never waits.
    std::vector<Key> ReadKeys();
    // Ctrl-C was pressed.
    bool Interrupted() const;

private:
    int input_ = -1; // the terminal, opened again without blocking
    bool raw_ = false;
    std::string pending_;
};

// Does what the key asks of the player: pause or play, seek 5 s, the next or previous song,
// or the lyrics 100 ms later or earlier, through the "Lyrics Delay Time" setting and the
// "Lyrics Setting Change" message to every top-level window, as a settings program does.
// `notice` tells the user what changed, where that is not seen in the status already. False
// for Quit.
bool ApplyKey(player::Player& player, Key key, std::string& notice);

} // namespace emu
