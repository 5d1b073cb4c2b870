// Screen captures of a play run (RGB888, WCE_SCREEN_WIDTH x WCE_SCREEN_HEIGHT) and the
// animated picture made of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "wce/host_screen.h"

namespace emu {

using Screen = std::vector<uint8_t>;
Screen CaptureScreen();

// An animated PNG of the run: each frame shows until the next different one. The first frame
// holds the whole screen; every later one only the rectangle that changed since the frame
// before, drawn over it (dispose op none, blend op source).
class ApngRecorder {
public:
    // `delayMs` is how long the previous frame was shown before this one.
    void AddFrame(const Screen& screen, uint32_t delayMs);
    // Writes the file; false when it cannot be written.
    bool Write(const std::string& path, uint32_t lastDelayMs) const;
    size_t FrameCount() const { return frames_.size(); }

private:
    struct Frame {
        uint32_t x, y, width, height; // the rectangle on the screen
        std::vector<uint8_t> compressed;
        uint32_t delayMs; // shown for this long (the last one's is given at Write)
    };
    std::vector<Frame> frames_;
    Screen last_;
};

} // namespace emu
