// Screen captures and the APNG writer (zlib-compressed frames in acTL/fcTL/fdAT chunks).
#include "screen_out.h"

#include <zlib.h>

#include <algorithm>
#include <fstream>

namespace emu {

Screen CaptureScreen() {
    Screen screen(WCE_SCREEN_RGB888_BYTES);
    WceCaptureScreen(screen.data(), UINT(screen.size()));
    return screen;
}

namespace {

void PutBig32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(value >> shift));
}
void PutBig16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(uint8_t(value >> 8));
    out.push_back(uint8_t(value));
}

void PutChunk(std::vector<uint8_t>& file, const char type[4], const std::vector<uint8_t>& data) {
    PutBig32(file, uint32_t(data.size()));
    const size_t start = file.size();
    file.insert(file.end(), type, type + 4);
    file.insert(file.end(), data.begin(), data.end());
    const uLong crc = crc32(0, file.data() + start, uInt(file.size() - start));
    PutBig32(file, uint32_t(crc));
}

} // namespace

void ApngRecorder::AddFrame(const Screen& screen, uint32_t delayMs) {
    if (!frames_.empty()) {
        frames_.back().delayMs += delayMs;
        if (screen == last_) return;
    }
    // Rows with filter type 1 (difference to the pixel on the left) compress well here.
    std::vector<uint8_t> raw;
    raw.reserve(size_t(WCE_SCREEN_HEIGHT) * (WCE_SCREEN_WIDTH * 3 + 1));
    for (int y = 0; y < WCE_SCREEN_HEIGHT; ++y) {
        raw.push_back(1);
        const uint8_t* row = &screen[size_t(y) * WCE_SCREEN_WIDTH * 3];
        for (int i = 0; i < WCE_SCREEN_WIDTH * 3; ++i)
            raw.push_back(uint8_t(row[i] - (i >= 3 ? row[i - 3] : 0)));
    }
    uLongf size = compressBound(uLong(raw.size()));
    Frame frame{std::vector<uint8_t>(size), 0};
    compress2(frame.compressed.data(), &size, raw.data(), uLong(raw.size()), 9);
    frame.compressed.resize(size);
    frames_.push_back(std::move(frame));
    last_ = screen;
}

bool ApngRecorder::Write(const std::string& path, uint32_t lastDelayMs) const {
    if (frames_.empty()) return false;
    std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    PutBig32(header, WCE_SCREEN_WIDTH);
    PutBig32(header, WCE_SCREEN_HEIGHT);
    header.insert(header.end(), {8, 2, 0, 0, 0}); // 8-bit RGB, deflate, adaptive, no interlace
    PutChunk(file, "IHDR", header);
    std::vector<uint8_t> animation;
    PutBig32(animation, uint32_t(frames_.size()));
    PutBig32(animation, 0); // plays forever
    PutChunk(file, "acTL", animation);
    uint32_t sequence = 0;
    for (size_t i = 0; i < frames_.size(); ++i) {
        const uint32_t delay = i + 1 == frames_.size() ? lastDelayMs : frames_[i].delayMs;
        std::vector<uint8_t> control;
        PutBig32(control, sequence++);
        PutBig32(control, WCE_SCREEN_WIDTH);
        PutBig32(control, WCE_SCREEN_HEIGHT);
        PutBig32(control, 0);
        PutBig32(control, 0);
        // The delay as a fraction: milliseconds over 1000, kept within 16 bits.
        uint32_t numerator = std::max<uint32_t>(delay, 1), denominator = 1000;
        while (numerator > 0xFFFF) {
            numerator /= 10;
            denominator /= 10;
        }
        PutBig16(control, uint16_t(numerator));
        PutBig16(control, uint16_t(std::max<uint32_t>(denominator, 1)));
        control.push_back(0); // dispose: none
        control.push_back(0); // blend: source
        PutChunk(file, "fcTL", control);
        if (i == 0) {
            PutChunk(file, "IDAT", frames_[i].compressed);
        } else {
            std::vector<uint8_t> data;
            PutBig32(data, sequence++);
            data.insert(data.end(), frames_[i].compressed.begin(), frames_[i].compressed.end());
            PutChunk(file, "fdAT", data);
        }
    }
    PutChunk(file, "IEND", {});
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    return bool(out.flush());
}

} // namespace emu
