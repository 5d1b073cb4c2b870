// The terminal view (24-bit colour, two pixels per character cell with the upper half
// block) and the APNG writer (zlib-compressed frames in acTL/fcTL/fdAT chunks).
#include "screen_out.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>

namespace emu {

Screen CaptureScreen() {
    Screen screen(WCE_SCREEN_RGB888_BYTES);
    WceCaptureScreen(screen.data(), UINT(screen.size()));
    return screen;
}

namespace {

constexpr int kColumns = 80;

// The mean colour of a block of the screen.
void BlockColour(const Screen& screen, int x0, int y0, int x1, int y1, int rgb[3]) {
    long sum[3] = {0, 0, 0};
    long count = 0;
    for (int y = y0; y < std::max(y1, y0 + 1) && y < WCE_SCREEN_HEIGHT; ++y) {
        for (int x = x0; x < std::max(x1, x0 + 1) && x < WCE_SCREEN_WIDTH; ++x) {
            const uint8_t* p = &screen[(size_t(y) * WCE_SCREEN_WIDTH + x) * 3];
            for (int c = 0; c < 3; ++c)
                sum[c] += p[c];
            ++count;
        }
    }
    for (int c = 0; c < 3; ++c)
        rgb[c] = count ? int(sum[c] / count) : 0;
}

// Rows of half-block cells showing the rectangle in `columns` x `rows` cells.
std::string Picture(const Screen& screen, RECT area, int columns, int rows) {
    std::string out;
    const double sx = double(area.right - area.left) / columns;
    const double sy = double(area.bottom - area.top) / (2 * rows);
    char cell[64];
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const int x0 = area.left + int(column * sx), x1 = area.left + int((column + 1) * sx);
            int top[3], bottom[3];
            const int ya = area.top + int(2 * row * sy), yb = area.top + int((2 * row + 1) * sy);
            const int yc = area.top + int((2 * row + 2) * sy);
            BlockColour(screen, x0, ya, x1, yb, top);
            BlockColour(screen, x0, yb, x1, yc, bottom);
            std::snprintf(cell, sizeof cell, "\x1b[38;2;%d;%d;%dm\x1b[48;2;%d;%d;%dm\xe2\x96\x80",
                          top[0], top[1], top[2], bottom[0], bottom[1], bottom[2]);
            out += cell;
        }
        out += "\x1b[0m\x1b[K\n";
    }
    return out;
}

// Cuts a UTF-8 text to at most `width` characters (wide characters count as two).
std::string Fit(const std::string& text, int width) {
    std::string out;
    int used = 0;
    for (size_t i = 0; i < text.size();) {
        const unsigned char b = text[i];
        const size_t length = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : 4;
        const int cells = length >= 3 ? 2 : 1;
        if (used + cells > width) break;
        out += text.substr(i, length);
        used += cells;
        i += length;
    }
    return out;
}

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

void TerminalView::Show(const Screen& screen, const std::vector<std::string>& texts,
                        const std::string& status) {
    std::string out = started_ ? "\x1b[H" : "\x1b[2J\x1b[H";
    started_ = true;
    if (full_) {
        // 60 columns by 22 rows keeps the screen's shape (4 by about 7 pixels a cell).
        out += Picture(screen, RECT{0, 0, WCE_SCREEN_WIDTH, WCE_SCREEN_HEIGHT}, 60, 22);
    } else {
        const int rows = std::clamp(int(area_.bottom - area_.top + 3) / 4, 2, 12);
        out += Picture(screen, area_, kColumns, rows);
        for (size_t i = 0; i < 3; ++i)
            out +=
                "  " + Fit(i < texts.size() ? texts[i] : std::string(), kColumns - 3) + "\x1b[K\n";
    }
    out += Fit(status, kColumns - 1) + "\x1b[K\n";
    std::cout << out << std::flush;
}

void TerminalView::Finish() {
    if (started_) std::cout << "\x1b[0m" << std::flush;
}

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
