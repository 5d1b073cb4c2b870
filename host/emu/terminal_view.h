// The live view of a play run in the terminal: the lyrics area (or the whole screen) as a
// picture in character cells, the texts the plug-in drew and the player's status line.
#pragma once

#include <string>
#include <vector>

#include "screen_out.h"

namespace emu {

// What the status line tells, in UTF-8.
struct PlayStatus {
    std::string state;  // "playing", "paused", ...
    std::string title;  // from the song's tags, or its file name
    std::string artist; // empty when the tags name none
    double position = 0;
    double duration = 0; // seconds; 0 when unknown
    std::string notice;  // what the last key did, shown before the footer
};

// Sized to the terminal on standard output (80x24 when it is none) at every frame, so that
// it follows a resize. Each frame rewrites only the lines that differ from the last one; the
// cursor is hidden while the view runs.
class TerminalView {
public:
    TerminalView(bool full, RECT lyricsArea) : full_(full), area_(lyricsArea) {}
    ~TerminalView() { Finish(); }
    TerminalView(const TerminalView&) = delete;
    TerminalView& operator=(const TerminalView&) = delete;
    // A line under the status, such as the keys the user can press; the status's notice
    // comes first on it.
    void SetFooter(std::string footer) { footer_ = std::move(footer); }
    void Show(const Screen& screen, const std::vector<std::string>& texts,
              const PlayStatus& status);
    // Shows the cursor again below the view: the last thing the view writes. The destructor
    // does it when the run did not get here.
    void Finish();

private:
    bool full_;
    RECT area_;
    std::string footer_;
    bool started_ = false;
    int columns_ = 0, rows_ = 0;     // the terminal's size at the last frame
    std::vector<std::string> shown_; // the lines on the terminal now
};

// The status line in at most `width` cells: state, song, "00:12 / 03:20" and a progress
// bar; the bar goes where the width is short, and then the song's text is cut.
std::string StatusLine(const PlayStatus& status, int width);

// Minutes and seconds: "03:20".
std::string ClockText(double seconds);

// The text cut to at most `width` cells (East Asian wide characters take two); control
// characters become spaces, so that no text can move the cursor or change the terminal.
std::string FitText(const std::string& text, int width);

} // namespace emu
