// Text: measuring, ExtTextOutW and DrawTextW with the system font.
#include <algorithm>
#include <bit>
#include <string>

#include "gdi/observe.h"
#include "gdi/raster.h"
#include "gdi/unifont.h"
#include "wce/kernel.h"

namespace wce::gdi {
namespace {

// One drawn character: its code unit (a surrogate pair is kept as its first unit) and whether
// a mnemonic prefix underlines it.
struct Cell {
    char16_t ch;
    bool underline = false;
};
using Line = std::vector<Cell>;

bool IsHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

int Advance(const Font& font, char16_t c) {
    return GlyphOf(c).width * font.scale;
}
int LineHeight(const Font& font) {
    return kGlyphHeight * font.scale;
}
int TabWidth(const Font& font) {
    return 8 * 8 * font.scale;
}

// Width of a cell placed at x (tabs reach the next tab stop when expanded).
int CellWidth(const Font& font, const Cell& cell, int x, bool expandTabs) {
    // x counts from the start of the line. With stops every 64 pixels a tab at 70 is 58 wide and
    // reaches 128; one exactly on a stop takes a full 64.
    if (cell.ch == u'\t' && expandTabs) return TabWidth(font) - x % TabWidth(font);
    return Advance(font, cell.ch);
}

int Measure(const Font& font, const Line& line, bool expandTabs) {
    int x = 0;
    // Each width depends on the position so far, because a tab's does, so cells cannot be measured
    // singly and added up.
    for (const Cell& c : line)
        x += CellWidth(font, c, x, expandTabs);
    return x;
}

Line ToCells(const WCHAR* text, int length, bool prefixes) {
    Line cells;
    cells.reserve(size_t(length));
    bool underlineNext = false;
    for (int i = 0; i < length; ++i) {
        char16_t c = text[i];
        // Steps over the low half while c keeps the high one, so a pair becomes one cell. The
        // result can therefore have fewer cells than length.
        if (IsHighSurrogate(c) && i + 1 < length && IsLowSurrogate(text[i + 1])) ++i;
        if (prefixes && c == u'&') {
            if (i + 1 < length && text[i + 1] == u'&') {
                ++i; // "&&" shows one '&'
            } else {
                // A single '&' is dropped and marks the next cell; at the end of the text it
                // simply vanishes.
                underlineNext = true;
                continue;
            }
        }
        cells.push_back(Cell{c, underlineNext});
        underlineNext = false;
    }
    return cells;
}

// Draws one line with its cells' top-left corner at (x, y) in surface coordinates, cut to
// clip. With an opaque background the cells are filled first, then the glyphs are set.
void DrawCells(const Target& t, const std::vector<RECT>& clip, const Font& font, const Line& line,
               int x, int y, bool expandTabs, const int* advances) {
    const DcState& state = t.dc->state;
    const Surface& s = *t.surface;
    uint32_t ink = s.FromColor(state.textColor);
    int height = LineHeight(font), scale = font.scale;
    std::vector<int> lefts(line.size() + 1);
    for (size_t i = 0, at = 0; i < line.size(); ++i) {
        lefts[i] = x + int(at);
        at += size_t(advances ? advances[i] : CellWidth(font, line[i], int(at), expandTabs));
        lefts[i + 1] = x + int(at);
    }
    // The whole line is filled before any glyph is set. Glyphs can reach into the next cell, by
    // bold or by tight caller advances, and a fill per cell would wipe out that part.
    if (state.bkMode == OPAQUE) {
        Target cut = t;
        cut.clip = &clip;
        Paint bk = ColorPaint(t, state.bkColor);
        PaintRect(cut, RECT{x, y, lefts[line.size()], y + height}, bk, R2_COPYPEN);
    }
    for (size_t i = 0; i < line.size(); ++i) {
        const Cell& cell = line[i];
        bool tab = cell.ch == u'\t' && expandTabs;
        Glyph g = GlyphOf(cell.ch);
        int left = lefts[i], cellWidth = lefts[i + 1] - lefts[i];
        // The box follows the glyph, not the advance, with one more column for bold. An underline
        // stretches it to the cell's end so that the line has no gaps under wide advances or tabs.
        RECT box{left, y, left + g.width * scale + (font.bold ? 1 : 0), y + height};
        if (cell.underline || font.underline)
            box.right = std::max<LONG>(box.right, left + cellWidth);
        for (const RECT& c : clip) {
            RECT r = Intersect(box, c);
            if (IsEmpty(r)) continue;
            if (scale == 1 && !tab && r.right - r.left <= 32) {
                // A row at a time as a bit mask, bit 31 being the cell's first column.
                uint32_t columns = r.right - r.left >= 32 ? ~0u
                                                          : ((1u << (r.right - r.left)) - 1)
                                                                << (32 - (r.right - r.left));
                // Say the clip leaves 5 columns starting 3 into the cell: the mask is the top 5
                // bits, moved right by 3. A width of 32 is handled apart above because shifting a
                // 32-bit value by 32 is undefined.
                columns >>= (r.left - left);
                uint32_t underline = ~0u << (32 - std::min(cellWidth, 32));
                for (int v = r.top; v < r.bottom; ++v) {
                    int gy = v - y;
                    // Rows are one byte for narrow glyphs and two for wide ones, first byte
                    // leftmost; both are moved up so that column 0 is bit 31.
                    uint32_t bits = g.width == 8 ? uint32_t(g.rows[gy]) << 24
                                                 : uint32_t(g.rows[2 * gy]) << 24 |
                                                       uint32_t(g.rows[2 * gy + 1]) << 16;
                    // Each pixel also sets its right neighbour, which is why the box has the extra
                    // column.
                    if (font.bold) bits |= bits >> 1;
                    if (gy == kGlyphHeight - 1 && (cell.underline || font.underline))
                        bits |= underline;
                    // Masking comes last so that it also cuts the bits added by bold and
                    // underline.
                    bits &= columns;
                    while (bits) {
                        int gx = std::countl_zero(bits);
                        bits &= ~(0x80000000u >> gx);
                        s.Put(left + gx, v, ink);
                    }
                }
                continue;
            }
            // This slower path takes scaled fonts, expanded tabs and pieces wider than 32 columns.
            // Dividing by the scale maps each surface pixel back to its glyph pixel: at scale 2,
            // surface row 5 reads glyph row 2.
            for (int v = r.top; v < r.bottom; ++v) {
                int gy = (v - y) / scale;
                bool underlineRow = gy == kGlyphHeight - 1 && (cell.underline || font.underline);
                for (int u = r.left; u < r.right; ++u) {
                    int gx = (u - left) / scale;
                    bool on = underlineRow && u < left + cellWidth;
                    if (!on && !tab && gx < g.width) on = g.Pixel(gx, gy);
                    // Bold looks one surface pixel to the left, not one glyph pixel, so a stroke
                    // gains a single pixel whatever the scale. The test u > left keeps the lookup
                    // from falling before column 0.
                    if (!on && !tab && font.bold && u > left) {
                        int bx = (u - 1 - left) / scale;
                        on = bx < g.width && g.Pixel(bx, gy);
                    }
                    if (on) s.Put(u, v, ink);
                }
            }
        }
    }
}

// The DC's clip cut to a rectangle of surface coordinates.
std::vector<RECT> ClipTo(const Target& t, const RECT* limit) {
    std::vector<RECT> out;
    for (const RECT& c : *t.clip) {
        RECT r = limit ? Intersect(c, *limit) : c;
        if (!IsEmpty(r)) out.push_back(r);
    }
    return out;
}

const Font& FontOf(const Target& t) {
    return *t.dc->state.font;
}

bool BreaksAfter(char16_t c) {
    return c == u' ' || c >= 0x2E80;
}
bool BreaksBefore(char16_t c) {
    return c >= 0x2E80;
}

// Breaks one hard line into lines no wider than width where it can: after spaces and around
// CJK characters. A word wider than the line is broken inside only for an edit control.
std::vector<Line> Wrap(const Font& font, const Line& line, int width, bool breakWords,
                       bool expandTabs) {
    std::vector<Line> out;
    size_t start = 0;
    while (start < line.size()) {
        int x = 0;
        size_t end = start, lastBreak = 0;
        bool haveBreak = false;
        for (; end < line.size(); ++end) {
            int w = CellWidth(font, line[end], x, expandTabs);
            // The test end > start gives each line at least one cell, so the loop moves on even
            // when width is 0. Spaces may hang over the edge; they are trimmed below.
            if (x + w > width && end > start && line[end].ch != u' ') {
                // When the cell that overflows may start a line, the break goes right before it
                // and replaces an earlier one.
                if (BreaksBefore(line[end].ch)) {
                    lastBreak = end;
                    haveBreak = true;
                }
                break;
            }
            x += w;
            if (BreaksAfter(line[end].ch) && end + 1 < line.size()) {
                lastBreak = end + 1;
                haveBreak = true;
            }
        }
        size_t cut = end;
        // With 8-pixel cells and width 40, "hello world" fits up to the space, which hangs over
        // and sets lastBreak to 6. The 'w' overflows, the cut falls at 6, and the piece is trimmed
        // to "hello".
        if (end < line.size() && haveBreak && lastBreak > start) {
            cut = lastBreak;
        } else if (end < line.size() && !breakWords) {
            // Keep the word whole: run on to the next break.
            while (cut < line.size() && !BreaksAfter(line[cut].ch))
                ++cut;
            if (cut < line.size()) ++cut;
        }
        Line piece(line.begin() + long(start), line.begin() + long(cut));
        while (!piece.empty() && piece.back().ch == u' ')
            piece.pop_back();
        out.push_back(std::move(piece));
        start = cut;
        while (start < line.size() && line[start].ch == u' ')
            ++start;
    }
    // An empty hard line still has to take up one line of height.
    if (out.empty()) out.emplace_back();
    return out;
}

// Shortens a line to fit width with "..." at its end.
void Ellipsize(const Font& font, Line& line, int width, bool expandTabs) {
    if (Measure(font, line, expandTabs) <= width) return;
    int dots = 3 * Advance(font, u'.');
    // With 8-pixel cells, a 10-cell line for width 60 keeps 4 cells, as 32 + 24 = 56. When not
    // even the dots fit, they are left alone and run past width.
    while (!line.empty() && Measure(font, line, expandTabs) + dots > width)
        line.pop_back();
    for (int i = 0; i < 3; ++i)
        line.push_back(Cell{u'.'});
}

int TextLength(LPCWSTR text, int length) {
    if (length >= 0) return length;
    int n = 0;
    while (text[n])
        ++n;
    return n;
}

} // namespace
} // namespace wce::gdi

using namespace wce::gdi;

BOOL GetTextExtentExPointW(HDC dc, LPCWSTR text, int length, int maxExtent, LPINT fit,
                           LPINT extents, LPSIZE size) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    Target t;
    std::shared_ptr<Dc> keep;
    if (!MakeTarget(dc, &t, &keep)) return FALSE;
    if ((!text && length) || length < 0 || !size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const Font& font = FontOf(t);
    int x = 0, fitted = 0;
    bool fits = true;
    for (int i = 0; i < length; ++i) {
        bool pair = IsHighSurrogate(text[i]) && i + 1 < length && IsLowSurrogate(text[i + 1]);
        x += Advance(font, text[i]);
        if (pair) {
            // Both halves of a pair get the same extent, so the caller's array has a value for
            // each code unit, and fit counts a pair as two or not at all.
            if (extents) extents[i] = x;
            ++i;
        }
        if (extents) extents[i] = x;
        // fits stays false after the first overflow, so fit is the length of a prefix: with
        // 8-pixel glyphs and maxExtent 20 it is 2. The size still covers the whole text.
        if (fits && x <= maxExtent)
            fitted = i + 1;
        else
            fits = false;
    }
    if (fit) *fit = fitted;
    *size = SIZE{x, LineHeight(font)};
    return TRUE;
}

BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int length, LPSIZE size) {
    return GetTextExtentExPointW(dc, text, length, 0, nullptr, nullptr, size);
}

BOOL GetTextMetricsW(HDC dc, LPTEXTMETRICW metrics) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto d = FindDc(dc);
    if (!d) return FALSE;
    if (!metrics) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const Font& font = *d->state.font;
    int s = font.scale;
    TEXTMETRICW m{};
    m.tmHeight = kGlyphHeight * s;
    m.tmAscent = kGlyphAscent * s;
    m.tmDescent = (kGlyphHeight - kGlyphAscent) * s;
    m.tmAveCharWidth = 8 * s;
    m.tmMaxCharWidth = 16 * s + (font.bold ? 1 : 0);
    m.tmWeight = font.bold ? FW_BOLD : FW_NORMAL;
    m.tmDigitizedAspectX = m.tmDigitizedAspectY = 96;
    m.tmFirstChar = 0x20;
    m.tmLastChar = 0xFFFD;
    m.tmDefaultChar = 0xFFFD;
    m.tmBreakChar = 0x20;
    m.tmUnderlined = font.underline;
    m.tmCharSet = font.logical.lfCharSet;
    *metrics = m;
    return TRUE;
}

int GetTextFaceW(HDC dc, int count, LPWSTR face) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto d = FindDc(dc);
    if (!d) return 0;
    const WCHAR* name = d->state.font->logical.lfFaceName;
    int n = 0;
    while (n < LF_FACESIZE - 1 && name[n])
        ++n;
    // Without a buffer the result counts the terminator, with one it does not: a six-letter name
    // gives 7, and with count 4 it copies and returns 3.
    if (!face) return n + 1;
    if (count <= 0) return 0;
    int copied = std::min(n, count - 1);
    std::copy_n(name, copied, face);
    face[copied] = 0;
    return copied;
}

BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT length,
                 const int* advances) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    Target t;
    std::shared_ptr<Dc> keep;
    if (!MakeTarget(dc, &t, &keep)) return FALSE;
    if (!text && length) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    RECT limit{};
    if (rect) limit = t.ToSurface(Normalized(rect->left, rect->top, rect->right, rect->bottom));
    if (rect && (options & ETO_OPAQUE))
        PaintRect(t, limit, ColorPaint(t, t.dc->state.bkColor), R2_COPYPEN);
    // The fill above comes first, so a call with ETO_OPAQUE and no text still paints its
    // rectangle.
    if (!length) return TRUE;
    std::vector<RECT> clip = ClipTo(t, rect && (options & ETO_CLIPPED) ? &limit : nullptr);
    Line line = ToCells(text, int(std::min<UINT>(length, 0x7FFFFFFF)), false);
    // Caller advances are per code unit; a surrogate pair's two advances join.
    std::vector<int> steps;
    if (advances) {
        // DrawCells indexes advances by cell, so pairs must be joined by the same test as in
        // ToCells; advances 10 and 2 on a pair give one step of 12.
        for (UINT i = 0; i < length; ++i) {
            int step = advances[i];
            if (IsHighSurrogate(text[i]) && i + 1 < length && IsLowSurrogate(text[i + 1]))
                step += advances[++i];
            steps.push_back(step);
        }
    }
    if (observe::active) {
        int width = advances ? 0 : Measure(FontOf(t), line, false);
        for (int step : steps)
            width += step;
        observe::TextCall(t, text, int(std::min<UINT>(length, 0x7FFFFFFF)),
                          rect ? *rect : RECT{x, y, x + width, y + LineHeight(FontOf(t))},
                          t.dc->state.textColor, 0);
    }
    // Tabs are not expanded here, and in OPAQUE mode DrawCells fills the cells whether or not
    // ETO_OPAQUE is set.
    DrawCells(t, clip, FontOf(t), line, Target::Shift(x, t.origin.x), Target::Shift(y, t.origin.y),
              false, advances ? steps.data() : nullptr);
    return TRUE;
}

BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int length) {
    if (length < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return ExtTextOutW(dc, x, y, 0, nullptr, text, UINT(length), nullptr);
}

int DrawTextW(HDC dc, LPCWSTR text, int length, LPRECT rect, UINT format) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    Target t;
    std::shared_ptr<Dc> keep;
    if (!MakeTarget(dc, &t, &keep)) return 0;
    if (!rect || (!text && length) || length < -1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    length = text ? TextLength(text, length) : 0;
    const Font& font = FontOf(t);
    bool expandTabs = format & DT_EXPANDTABS;
    bool single = format & DT_SINGLELINE;
    // Taken in 64 bits, as far-apart edges would overflow an int; a reversed rectangle has width
    // 0.
    int width = int(std::clamp<int64_t>(int64_t(rect->right) - rect->left, 0, 1 << 28));

    // Hard lines; a text without line breaks is one line however it is flagged.
    Line all = ToCells(text, length, !(format & DT_NOPREFIX));
    // Starts with one line, so empty text still measures one line high.
    std::vector<Line> hard(1);
    bool hasBreaks = false;
    for (size_t i = 0; i < all.size(); ++i) {
        char16_t c = all[i].ch;
        if (c == u'\r' || c == u'\n') {
            // A single-line text drops its breaks without leaving a blank, and hasBreaks stays
            // false.
            if (single) continue;
            hasBreaks = true;
            if (c == u'\r' && i + 1 < all.size() && all[i + 1].ch == u'\n') ++i;
            hard.emplace_back();
            continue;
        }
        hard.back().push_back(all[i]);
    }
    std::vector<Line> lines;
    for (Line& l : hard) {
        if (format & DT_WORDBREAK && !single) {
            for (Line& w : Wrap(font, l, width, format & DT_EDITCONTROL, expandTabs))
                lines.push_back(std::move(w));
        } else {
            lines.push_back(std::move(l));
        }
    }
    int lineHeight = LineHeight(font);
    int rectHeight =
        int(std::clamp<int64_t>(int64_t(rect->bottom) - rect->top, -(1 << 28), 1 << 28));
    if (lines.size() > 1 && !(format & DT_CALCRECT)) {
        // An edit control does not show a partly visible last line; with an end ellipsis the
        // last line that fits says that text was left out.
        size_t fitting = size_t(std::max(1, rectHeight / lineHeight));
        if (fitting < lines.size() && (format & (DT_EDITCONTROL | DT_END_ELLIPSIS))) {
            if (format & DT_END_ELLIPSIS) {
                Line& last = lines[fitting - 1];
                // The hidden lines are appended so that Ellipsize, which runs next, shows the dots
                // once the joined line is too wide.
                last.push_back(Cell{u' '});
                for (size_t i = fitting; i < lines.size(); ++i)
                    last.insert(last.end(), lines[i].begin(), lines[i].end());
            }
            lines.resize(fitting);
        }
    }
    if (format & DT_END_ELLIPSIS)
        for (Line& l : lines)
            Ellipsize(font, l, width, expandTabs);

    int textHeight = int(lines.size()) * lineHeight;
    int maxWidth = 0;
    for (const Line& l : lines)
        maxWidth = std::max(maxWidth, Measure(font, l, expandTabs));
    if (format & DT_CALCRECT) {
        // Measuring returns before anything is drawn and leaves left and top as they were.
        rect->right = rect->left + maxWidth;
        rect->bottom = rect->top + textHeight;
        return textHeight;
    }
    int top = rect->top;
    // Wrapped text without hard breaks is aligned too. A 16-pixel line centred in 50 pixels moves
    // down by (50 - 16) / 2 = 17.
    if (single || !hasBreaks) {
        if (format & DT_VCENTER)
            top += (rectHeight - textHeight) / 2;
        else if (format & DT_BOTTOM)
            top = rect->bottom - textHeight;
    }
    if (observe::active) observe::TextCall(t, text, length, *rect, t.dc->state.textColor, format);
    RECT limit = t.ToSurface(*rect);
    // DT_NOCLIP lifts the rectangle's limit but not the DC's own clip.
    std::vector<RECT> clip = ClipTo(t, (format & DT_NOCLIP) ? nullptr : &limit);
    for (size_t i = 0; i < lines.size(); ++i) {
        // Each line is aligned by its own width; a centred line wider than the rectangle sticks
        // out on both sides.
        int lineWidth = Measure(font, lines[i], expandTabs);
        int x = rect->left;
        if (format & DT_CENTER)
            x += (width - lineWidth) / 2;
        else if (format & DT_RIGHT)
            x = rect->right - lineWidth;
        DrawCells(t, clip, font, lines[i], Target::Shift(x, t.origin.x),
                  Target::Shift(top + int(i) * lineHeight, t.origin.y), expandTabs, nullptr);
    }
    // Includes the shift from vertical alignment: 17 + 16 = 33 in the example above.
    return top - rect->top + textHeight;
}
