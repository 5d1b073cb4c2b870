// Outputs of a play run: the terminal view and the animated picture, fed with screen
// captures (RGB888, WCE_SCREEN_WIDTH x WCE_SCREEN_HEIGHT).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "wce/host_screen.h"

namespace emu {

using Screen = std::vector<uint8_t>;
Screen CaptureScreen();

// A live view sized for an 80x24 terminal: the lyrics area scaled to the width with the
// texts of the drawn lines and the player's status, or (full) the whole screen.
class TerminalView {
public:
    TerminalView(bool full, RECT lyricsArea) : full_(full), area_(lyricsArea) {}
    void Show(const Screen& screen, const std::vector<std::string>& texts,
              const std::string& status);
    void Finish();

private:
    bool full_;
    RECT area_;
    bool started_ = false;
};

// An animated PNG of the run: each frame shows until the next different one.
class ApngRecorder {
public:
    // `delayMs` is how long the previous frame was shown before this one.
    void AddFrame(const Screen& screen, uint32_t delayMs);
    // Writes the file; false when it cannot be written.
    bool Write(const std::string& path, uint32_t lastDelayMs) const;
    size_t FrameCount() const { return frames_.size(); }

private:
    struct Frame {
        std::vector<uint8_t> compressed;
        uint32_t delayMs; // shown for this long (the last one's is given at Write)
    };
    std::vector<Frame> frames_;
    Screen last_;
};

} // namespace emu
