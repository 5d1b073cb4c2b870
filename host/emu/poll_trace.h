// What the plug-in did, poll by poll, as the platform saw it. A poll is one read of the
// position through the player's core by a thread; the text calls that thread makes until its
// next read belong to it. Each finished poll becomes one line of the trace,
//   {"song": DEVICE-PATH, "pos": MS, "drawn": BOOL, "items": [ITEM...]}
// with "items" (each {"text", "rect": [L, T, R, B], "color"}, in the order the texts were
// drawn) present when the poll drew; the texts of the last poll that drew are what the
// terminal shows.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "wce/types.h"

namespace emu {

class PollTrace {
public:
    // Writes the trace to `out`, flushed line by line; null writes none.
    explicit PollTrace(std::ostream* out) : out_(out) {}
    ~PollTrace();
    PollTrace(const PollTrace&) = delete;
    PollTrace& operator=(const PollTrace&) = delete;

    // The player core's hook, on the reading thread: ends that thread's poll, begins the next.
    void PositionRead(double seconds, const std::u16string& url);
    // Ends every open poll; later reads are not traced.
    void Finish();
    // The texts of the last poll that drew, in drawing order.
    std::vector<std::string> Texts() const;
    // False once a line could not be written.
    bool Good() const;

private:
    struct Poll {
        std::u16string song;
        INT positionMs;
    };
    void End(DWORD threadId, const Poll& poll); // with lock_ held

    std::ostream* out_;
    mutable std::mutex lock_;
    std::map<DWORD, Poll> open_; // by thread
    std::vector<std::string> texts_;
    bool finished_ = false;
    bool good_ = true;
};

} // namespace emu
