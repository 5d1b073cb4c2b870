// Playback synchronisation: from a playback position to the previous, current and next line,
// the current one scrolling left so that it is out of the way when the next is due, and the
// two cross-fading in the last second. A tick draws only when something visible changed.
#include <climits>
#include <cmath>

#include "quillora/lyrics/lyrics_ctrl.h"

namespace {

constexpr double kMinScrollSpeed = 0.02; // px/ms
constexpr double kMovingSpeed = 0.001;   // px/ms; at or below it the text stands still
constexpr long long kFadeWindow = 1000;  // ms
// Bound of a scroll offset, far beyond any screen, so the conversion to int stays defined.
constexpr double kMaxScrollOffset = 1e9;

INT ClampToInt(long long value) {
    return value < INT_MIN ? INT_MIN : value > INT_MAX ? INT_MAX : INT(value);
}

LyricsLine* LineAt(CPtrListCtrl& list, int index) {
    return static_cast<LyricsLine*>(list.GetAt(index));
}

void SetInterval(INT* start, INT* end, long long a, long long b) {
    if (start) *start = ClampToInt(a);
    if (end) *end = ClampToInt(b);
}

class LyricsLockScope {
public:
    explicit LyricsLockScope(CRITICAL_SECTION& lock) : lock_(lock) { EnterCriticalSection(&lock_); }
    ~LyricsLockScope() { LeaveCriticalSection(&lock_); }
    LyricsLockScope(const LyricsLockScope&) = delete;
    LyricsLockScope& operator=(const LyricsLockScope&) = delete;

private:
    CRITICAL_SECTION& lock_;
};

} // namespace

INT CLyricsCtrl::FindLineAt(INT t, INT* start, INT* end) {
    const int n = lyricsList.GetCount();
    if (n < 1) return -1;

    if (hasLyrics) {
        // Linear: the lines play once. Starting at the current line finds the usual answer
        // (still the same line, or the one after it) in one or two steps; the intervals do
        // not overlap, so the result is that of a scan from the first line.
        const int first = curLineIndex < 0 || curLineIndex >= n ? 0 : curLineIndex;
        for (int i = 0; i < n; ++i) {
            const int k = first + i < n ? first + i : first + i - n;
            const LyricsLine* line = LineAt(lyricsList, k);
            if (k + 1 < n) {
                const LyricsLine* following = LineAt(lyricsList, k + 1);
                if (line->timeMs <= t && t < following->timeMs) {
                    if (start) *start = line->timeMs;
                    if (end) *end = following->timeMs;
                    return k;
                }
            } else if (t > line->timeMs) {
                // The last line stays current; its interval has no end.
                if (start) *start = line->timeMs;
                return k;
            }
        }
        return -1;
    }

    // Cyclic: the list repeats with a period of the last line's time plus lastLineDuration.
    const long long firstTime = LineAt(lyricsList, 0)->timeMs;
    if (n == 1) {
        SetInterval(start, end, firstTime, firstTime + lastLineDuration);
        return 0;
    }
    if (t < 0) {
        SetInterval(start, end, firstTime, LineAt(lyricsList, 1)->timeMs);
        return 0;
    }
    const long long period = (long long)LineAt(lyricsList, n - 1)->timeMs + lastLineDuration;
    for (int k = 0; k < maxCycleSteps; ++k) {
        const int from = k % n;
        const int to = (k + 1) % n;
        const long long a = LineAt(lyricsList, from)->timeMs + (long long)(k / n) * period;
        const long long b =
            LineAt(lyricsList, to)->timeMs + (long long)((k + 1) / n) * period;
        if (a <= t && t < b) {
            SetInterval(start, end, a, b);
            return from;
        }
    }
    return -1;
}

INT CLyricsCtrl::PrevLineIndex(INT index) {
    if (index < 0) return -1;
    if (index > 0) return index - 1;
    return hasLyrics ? -1 : lyricsList.GetCount() - 1;
}

INT CLyricsCtrl::NextLineIndex(INT index) {
    if (index < 0) return -1;
    if (index < lyricsList.GetCount() - 1) return index + 1;
    return hasLyrics ? -1 : 0;
}

BOOL CLyricsCtrl::ComputeDrawItems(INT positionMs, LyricsDrawItem items[3]) {
    LyricsLockScope lock(lyricsLock);
    for (int i = 0; i < 3; ++i) items[i] = LyricsDrawItem{nullptr, RECT{0, 0, 0, 0}, 0};
    if (!(useOverlay || hwnd) || displayState != 0) return FALSE;

    // A positive delay shows every line later than its time tag.
    const INT t = ClampToInt((long long)positionMs - delayTime);
    INT start = 0;
    INT end = 0;
    const INT c = FindLineAt(t, &start, &end);
    if (c == -1) return FALSE;
    const bool cyclic = !hasLyrics;

    const INT p = PrevLineIndex(c);
    const INT q = NextLineIndex(c);
    // In index order, so the list's position ends next to where the next tick looks.
    const LyricsLine* prev = p >= 0 ? LineAt(lyricsList, p) : nullptr;
    const LyricsLine* cur = LineAt(lyricsList, c);
    const LyricsLine* next = q >= 0 ? LineAt(lyricsList, q) : nullptr;

    const LONG left = lyricsRect.left;
    const LONG right = lyricsRect.right;
    const LONG width = right - left;
    const LONG margin = marginDivisor != 0 ? width / marginDivisor : 0;
    const long long nextStart = !next ? -1 : cyclic ? end : next->timeMs;

    BOOL redraw = FALSE;
    if (c != curLineIndex || (cyclic && start != curLineStart)) {
        curLineEnterTime = t;
        curLineStart = start;
        curLineIndex = c;
        SIZE size{0, 0};
        GetStringSize(&size, cur->text, lyricsFont);
        textWidth = size.cx;
        textHeight = size.cy;
        if (nextAnchorX < 0) nextAnchorX = right - margin / 2;
        curStartX = curX = nextAnchorX;
        const long long distance = (long long)nextAnchorX - left - (3 * margin) / 2 + textWidth;
        // With no time left (a one-line cycle ticked exactly at the end of its period) the
        // line gets the minimum speed, as it does when the next start has already passed.
        const long long remaining = nextStart - t;
        rawScrollSpeed = remaining == 0 ? 0.0 : double(distance) / double(remaining);
        scrollSpeed = rawScrollSpeed < kMinScrollSpeed ? kMinScrollSpeed : rawScrollSpeed;
        fadeDuration = -1;
        redraw = TRUE;
    }

    long long x = curX;
    if (scrollSpeed > kMovingSpeed) {
        const double offset = std::trunc(double((long long)t - curLineEnterTime) * scrollSpeed);
        x = curStartX - (long long)std::fmax(-kMaxScrollOffset, std::fmin(offset, kMaxScrollOffset));
    }
    if (!next) {
        if ((long long)curX + textWidth < width - margin)
            x = curX;
        else if (x + textWidth < 0)
            x = (long long)left - textWidth + margin;
    }
    if (x < curX) {
        curX = ClampToInt(x);
        redraw = TRUE;
    }

    const LONG curLeft = curX;
    const LONG curRight = ClampToInt((long long)curX + textWidth);
    COLORREF currentColor = playColor;
    COLORREF nextLineColor = nextColor;
    if (prev && (long long)curLeft - margin > 0)
        items[0] = LyricsDrawItem{prev->text, RECT{left, lyricsRect.top, curLeft - margin,
                                                   lyricsRect.bottom},
                                  nextColor};
    if (next && (long long)right - curRight - margin > 0) {
        const long long remaining = nextStart - t;
        if (fadeDuration <= 0 && remaining < kFadeWindow) fadeDuration = ClampToInt(remaining);
        if (fadeDuration > 0) {
            const double ratio = double(remaining) / double(fadeDuration);
            currentColor = GradientColor(nextColor, playColor, ratio);
            nextLineColor = GradientColor(playColor, nextColor, ratio);
            redraw = TRUE;
        }
        const LONG nextLeft = ClampToInt((long long)curRight + margin);
        nextAnchorX = nextLeft;
        // A line held to the minimum speed stops once the next line has room to its left.
        if (scrollSpeed > rawScrollSpeed && nextLeft < right - margin) scrollSpeed = 0;
        items[2] = LyricsDrawItem{next->text,
                                  RECT{nextLeft, lyricsRect.top, right, lyricsRect.bottom},
                                  nextLineColor};
    }
    items[1] = LyricsDrawItem{cur->text, RECT{curLeft, lyricsRect.top, curRight, lyricsRect.bottom},
                              currentColor};
    return redraw;
}

void CLyricsCtrl::OnPlaybackPosition(INT positionMs) {
    LyricsLockScope lock(lyricsLock);
    LyricsDrawItem items[3];
    if (ComputeDrawItems(positionMs, items)) DrawLyricsItems(items[0], items[1], items[2]);
}
