// Screen captures and the APNG writer (zlib-compressed frames in acTL/fcTL/fdAT chunks, each
// later frame only the changed rectangle).
#include "screen_out.h"

#include <zlib.h>

#include <algorithm>
#include <fstream>

namespace emu {

// Captures the device's screen as 24-bit RGB and makes an animated PNG of such captures. AddFrame
// compares a capture with the one before and stores the compressed rectangle that changed; Write
// lays the stored frames out as PNG chunks. How long a frame shows is known only when the next
// capture arrives, so the last frame's delay is given to Write.
Screen CaptureScreen() {
    Screen screen(WCE_SCREEN_RGB888_BYTES);
    WceCaptureScreen(screen.data(), UINT(screen.size()));
    return screen;
}

namespace {

// PNG stores its integers with the most significant byte first.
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
    // Taken after the length, because the chunk's CRC covers the type and the data but not the
    // length.
    const size_t start = file.size();
    file.insert(file.end(), type, type + 4);
    file.insert(file.end(), data.begin(), data.end());
    const uLong crc = crc32(0, file.data() + start, uInt(file.size() - start));
    PutBig32(file, uint32_t(crc));
}

} // namespace

void ApngRecorder::AddFrame(const Screen& screen, uint32_t delayMs) {
    constexpr uint32_t kStride = WCE_SCREEN_WIDTH * 3;
    uint32_t left = 0, top = 0, right = WCE_SCREEN_WIDTH, bottom = WCE_SCREEN_HEIGHT;
    if (!frames_.empty()) {
        // The delay is the time since the previous capture, so it belongs to the frame before; the
        // first call's delay is not used. With delays 0, 100 and 50 and an unchanged second
        // capture, the first frame lasts 150 ms.
        frames_.back().delayMs += delayMs;
        // The rectangle of the pixels that differ from the last frame.
        left = WCE_SCREEN_WIDTH, right = 0, bottom = 0, top = WCE_SCREEN_HEIGHT;
        // The bounds start inside out, so the first row that differs replaces them all.
        for (uint32_t y = 0; y < WCE_SCREEN_HEIGHT; ++y) {
            const uint8_t* now = &screen[y * kStride];
            const uint8_t* was = &last_[y * kStride];
            if (std::equal(now, now + kStride, was)) continue;
            uint32_t first = 0, end = kStride;
            // Neither scan needs a bounds test, as the row is known to differ somewhere.
            while (now[first] == was[first])
                ++first;
            while (now[end - 1] == was[end - 1])
                --end;
            // Bytes become pixel columns, rounded outwards: if bytes 4 to 7 differ, first is 4 and
            // end is 8, giving left 1 and right 3, with right exclusive.
            left = std::min(left, first / 3);
            right = std::max(right, (end + 2) / 3);
            top = std::min(top, y);
            bottom = y + 1;
        }
        if (bottom == 0) return; // the same picture: the last frame shows longer
    }
    // Rows with filter type 1 (difference to the pixel on the left) compress well here.
    const uint32_t rowBytes = (right - left) * 3;
    std::vector<uint8_t> raw;
    raw.reserve(size_t(bottom - top) * (rowBytes + 1));
    for (uint32_t y = top; y < bottom; ++y) {
        raw.push_back(1);
        const uint8_t* row = &screen[y * kStride + left * 3];
        // The first pixel has no left neighbour inside the frame and is stored as it is.
        // Differences wrap at 256: 10 after 20 is stored as 246.
        for (uint32_t i = 0; i < rowBytes; ++i)
            raw.push_back(uint8_t(row[i] - (i >= 3 ? row[i - 3] : 0)));
    }
    // The buffer has the worst-case size; compress2 puts the real length into size, and the buffer
    // is cut to it.
    uLongf size = compressBound(uLong(raw.size()));
    Frame frame{left, top, right - left, bottom - top, std::vector<uint8_t>(size), 0};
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
    // The fcTL and fdAT chunks share one running number, and IDAT has none. Three frames give fcTL
    // 0, IDAT, fcTL 1, fdAT 2, fcTL 3, fdAT 4.
    uint32_t sequence = 0;
    for (size_t i = 0; i < frames_.size(); ++i) {
        const Frame& frame = frames_[i];
        const uint32_t delay = i + 1 == frames_.size() ? lastDelayMs : frame.delayMs;
        std::vector<uint8_t> control;
        PutBig32(control, sequence++);
        PutBig32(control, frame.width);
        PutBig32(control, frame.height);
        PutBig32(control, frame.x);
        PutBig32(control, frame.y);
        // The delay as a fraction: milliseconds over 1000, in coarser units while the count
        // does not fit 16 bits, and at most 65535 s.
        uint32_t numerator = std::max<uint32_t>(delay, 1), denominator = 1000;
        // A delay of 70000 ms becomes 7000 over 100, still 70 s.
        while (numerator > 0xFFFF && denominator > 1) {
            numerator /= 10;
            denominator /= 10;
        }
        PutBig16(control, uint16_t(std::min<uint32_t>(numerator, 0xFFFF)));
        PutBig16(control, uint16_t(denominator));
        control.push_back(0); // dispose: none
        control.push_back(0); // blend: source
        PutChunk(file, "fcTL", control);
        // The first frame covers the whole screen, so it can be the IDAT picture that viewers
        // without animation show.
        if (i == 0) {
            PutChunk(file, "IDAT", frame.compressed);
        } else {
            std::vector<uint8_t> data;
            PutBig32(data, sequence++);
            data.insert(data.end(), frame.compressed.begin(), frame.compressed.end());
            PutChunk(file, "fdAT", data);
        }
    }
    PutChunk(file, "IEND", {});
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    // Flushed before the test, so that a file that did not open or a write that failed returns
    // false.
    return bool(out.flush());
}

} // namespace emu
