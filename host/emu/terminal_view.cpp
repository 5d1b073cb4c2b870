// The terminal view: 24-bit colour, two pixels per character cell with the upper half block,
// every line placed with a cursor move so that nothing scrolls and an unchanged line is not
// written again.
#include "terminal_view.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <iostream>

#include "wce/host.h"

namespace emu {

namespace {

// The full view keeps the screen's shape at 60 columns by 22 rows (4 by about 7 pixels a
// cell), as it had on a fixed 80x24 terminal.
constexpr int kFullColumns = 60, kFullRows = 22;
constexpr int kTextLines = 3;

using Colour = std::array<int, 3>;

// The mean colour of a block of the screen.
Colour BlockColour(const Screen& screen, int x0, int y0, int x1, int y1) {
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
    Colour colour{};
    for (int c = 0; c < 3; ++c)
        colour[c] = count ? int(sum[c] / count) : 0;
    return colour;
}

// Rows of half-block cells showing the rectangle in `columns` x `rows` cells; a colour is
// set only where it differs from the cell before.
void AddPicture(std::vector<std::string>& lines, const Screen& screen, RECT area, int columns,
                int rows) {
    const double sx = double(area.right - area.left) / columns;
    const double sy = double(area.bottom - area.top) / (2 * rows);
    char code[32];
    for (int row = 0; row < rows; ++row) {
        std::string line;
        Colour lastTop{-1, -1, -1}, lastBottom{-1, -1, -1};
        for (int column = 0; column < columns; ++column) {
            const int x0 = area.left + int(column * sx), x1 = area.left + int((column + 1) * sx);
            const int ya = area.top + int(2 * row * sy), yb = area.top + int((2 * row + 1) * sy);
            const int yc = area.top + int((2 * row + 2) * sy);
            const Colour top = BlockColour(screen, x0, ya, x1, yb);
            const Colour bottom = BlockColour(screen, x0, yb, x1, yc);
            if (top != lastTop) {
                std::snprintf(code, sizeof code, "\x1b[38;2;%d;%d;%dm", top[0], top[1], top[2]);
                line += code;
                lastTop = top;
            }
            if (bottom != lastBottom) {
                std::snprintf(code, sizeof code, "\x1b[48;2;%d;%d;%dm", bottom[0], bottom[1],
                              bottom[2]);
                line += code;
                lastBottom = bottom;
            }
            line += "\xe2\x96\x80";
        }
        lines.push_back(std::move(line));
    }
}

// The UTF-8 character at text[i] and its length in bytes; a byte that starts no well-formed
// character gives U+FFFD and a length of 1.
char32_t Decode(const std::string& text, size_t i, size_t* length) {
    const unsigned char lead = text[i];
    *length = 1;
    if (lead < 0x80) return lead;
    const size_t count = lead >= 0xC2 && lead <= 0xDF   ? 2
                         : lead >= 0xE0 && lead <= 0xEF ? 3
                         : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                        : 0;
    if (!count || text.size() - i < count) return 0xFFFD;
    char32_t c = lead & (0x7F >> count);
    for (size_t k = 1; k < count; ++k) {
        const unsigned char next = text[i + k];
        if ((next & 0xC0) != 0x80) return 0xFFFD;
        c = (c << 6) | (next & 0x3F);
    }
    *length = count;
    return c;
}

bool IsWide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
           (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

int Cells(const std::string& text) {
    int cells = 0;
    for (size_t i = 0, length = 0; i < text.size(); i += length)
        cells += IsWide(Decode(text, i, &length)) ? 2 : 1;
    return cells;
}

std::string ProgressBar(double fraction, int cells) {
    const int done = int(std::lround(std::clamp(fraction, 0.0, 1.0) * cells));
    std::string bar;
    for (int i = 0; i < cells; ++i)
        bar += i < done ? "\xe2\x96\x88" : "\xe2\x96\x91"; // full block, light shade
    return bar;
}

void TerminalSize(int* columns, int* rows) {
    winsize size{};
    const bool known =
        ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0;
    *columns = known ? size.ws_col : 80;
    *rows = known ? size.ws_row : 24;
}

} // namespace

std::string ClockText(double seconds) {
    char text[16];
    const int whole = int(std::clamp(seconds, 0.0, 5999.0));
    std::snprintf(text, sizeof text, "%02d:%02d", whole / 60, whole % 60);
    return text;
}

std::string FitText(const std::string& text, int width) {
    std::string out;
    int used = 0;
    for (size_t i = 0, length = 0; i < text.size(); i += length) {
        const char32_t c = Decode(text, i, &length);
        const int cells = IsWide(c) ? 2 : 1;
        if (used + cells > width) break;
        used += cells;
        if (c < 0x20 || (c >= 0x7F && c < 0xA0))
            out += ' ';
        else if (c == 0xFFFD && length == 1)
            out += "\xef\xbf\xbd";
        else
            out.append(text, i, length);
    }
    return out;
}

std::string StatusLine(const PlayStatus& status, int width) {
    std::string song = status.title;
    if (!status.artist.empty()) song += (song.empty() ? "" : " - ") + status.artist;
    // "backlight" while a program holds the backlight on.
    const std::string state = status.state + (WceIsBacklightHeldOn() ? "  backlight" : "") + "  ";
    const std::string time =
        ClockText(status.position) + " / " +
        (status.duration > 0 ? ClockText(status.duration) : std::string("--:--"));
    const std::string bar =
        "  " + ProgressBar(status.duration > 0 ? status.position / status.duration : 0,
                           std::clamp(width / 5, 6, 30));
    // Where the width is short the bar goes, so that the song keeps room for a name.
    const int nameCells = std::min(Cells(song), 24);
    const std::string right =
        Cells(state) + nameCells + 2 + Cells(time + bar) <= width ? time + bar : time;
    const int room = std::max(0, width - Cells(state) - 2 - Cells(right));
    std::string fitted = FitText(song, room);
    fitted.append(size_t(room - Cells(fitted)), ' ');
    return FitText(state + fitted + "  " + right, width);
}

void TerminalView::Show(const Screen& screen, const std::vector<std::string>& texts,
                        const PlayStatus& status) {
    int columns = 0, rows = 0;
    TerminalSize(&columns, &rows);
    std::string out;
    if (!started_) out += "\x1b[?25l";
    if (!started_ || columns != columns_ || rows != rows_) {
        out += "\x1b[0m\x1b[2J";
        shown_.clear();
    }
    started_ = true;
    columns_ = columns;
    rows_ = rows;

    std::vector<std::string> lines;
    const int below = kTextLines + 1 + (footer_.empty() ? 0 : 1);
    const int pictureRows = std::max(1, rows - below);
    if (full_) {
        const int pictureHeight = std::clamp(
            std::min(pictureRows, columns * kFullRows / kFullColumns), 1, WCE_SCREEN_HEIGHT / 2);
        const int pictureWidth = std::clamp(pictureHeight * kFullColumns / kFullRows, 1,
                                            std::min(columns, WCE_SCREEN_WIDTH));
        AddPicture(lines, screen, RECT{0, 0, WCE_SCREEN_WIDTH, WCE_SCREEN_HEIGHT}, pictureWidth,
                   pictureHeight);
    } else {
        // Cells of about square pixels (a cell is twice as high as it is wide).
        const int areaWidth = area_.right - area_.left, areaHeight = area_.bottom - area_.top;
        const int pictureWidth = areaWidth > 0 ? std::min(columns, areaWidth) : columns;
        const int height =
            areaWidth > 0 ? int(std::lround(double(areaHeight) * pictureWidth / (2.0 * areaWidth)))
                          : 2;
        AddPicture(lines, screen, area_, pictureWidth,
                   std::min(std::clamp(height, 2, 12), pictureRows));
    }
    for (int i = 0; i < kTextLines; ++i)
        lines.push_back("  " + FitText(size_t(i) < texts.size() ? texts[i] : "", columns - 3));
    lines.push_back(StatusLine(status, columns - 1));
    if (!footer_.empty()) {
        const std::string footer =
            status.notice.empty() ? footer_ : status.notice + "  \u2502  " + footer_;
        lines.push_back(FitText(footer, columns - 1));
    }
    if (lines.size() > size_t(rows)) lines.resize(size_t(rows));

    for (size_t i = 0; i < lines.size(); ++i) {
        if (i < shown_.size() && shown_[i] == lines[i]) continue;
        out += "\x1b[" + std::to_string(i + 1) + ";1H" + lines[i] + "\x1b[0m\x1b[K";
    }
    if (lines.size() < shown_.size())
        out += "\x1b[" + std::to_string(lines.size() + 1) + ";1H\x1b[J";
    shown_ = std::move(lines);
    if (!out.empty()) std::cout << out << std::flush;
}

void TerminalView::Finish() {
    if (!started_) return;
    // Below the view, so that what follows starts on a line of its own.
    std::cout << "\x1b[0m\x1b[" << std::max<size_t>(shown_.size(), 1) << ";1H\n\x1b[?25h"
              << std::flush;
    started_ = false;
}

} // namespace emu
