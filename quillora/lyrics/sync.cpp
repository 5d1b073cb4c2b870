// Playback synchronisation: from a playback position to the previous, current and next line,
// the current one scrolling left so that it is out of the way when the next is due, and the
// two cross-fading in the last second. A tick draws only when something visible changed.
#include <climits>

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
        const long long b = LineAt(lyricsList, to)->timeMs + (long long)((k + 1) / n) * period;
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

namespace {

// The work of one tick, under lyricsLock held by the caller.
BOOL ComputeTick(CLyricsCtrl& ctrl, INT positionMs, LyricsDrawItem items[3]) {
    for (int i = 0; i < 3; ++i)
        items[i] = LyricsDrawItem{nullptr, RECT{0, 0, 0, 0}, 0};
    if (!(ctrl.useOverlay || ctrl.hwnd) || ctrl.displayState != 0) return FALSE;

    // A positive delay shows every line later than its time tag.
    const INT t = ClampToInt((long long)positionMs - ctrl.delayTime);
    INT start = 0;
    INT end = 0;
    const INT c = ctrl.FindLineAt(t, &start, &end);
    if (c == -1) return FALSE;
    const bool cyclic = !ctrl.hasLyrics;

    const INT p = ctrl.PrevLineIndex(c);
    const INT q = ctrl.NextLineIndex(c);
    // In index order, so the list's position ends next to where the next tick looks.
    const LyricsLine* prev = p >= 0 ? LineAt(ctrl.lyricsList, p) : nullptr;
    const LyricsLine* cur = LineAt(ctrl.lyricsList, c);
    const LyricsLine* next = q >= 0 ? LineAt(ctrl.lyricsList, q) : nullptr;

    const LONG left = ctrl.lyricsRect.left;
    const LONG right = ctrl.lyricsRect.right;
    const LONG width = right - left;
    const LONG margin = ctrl.marginDivisor != 0 ? width / ctrl.marginDivisor : 0;
    const long long nextStart = !next ? -1 : cyclic ? end : next->timeMs;

    BOOL redraw = ctrl.redrawPending ? TRUE : FALSE;
    if (c != ctrl.curLineIndex || (cyclic && start != ctrl.curLineStart)) {
        ctrl.curLineEnterTime = t;
        ctrl.curLineStart = start;
        ctrl.curLineIndex = c;
        SIZE size{0, 0};
        GetStringSize(&size, cur->text, ctrl.lyricsFont);
        ctrl.textWidth = size.cx;
        ctrl.textHeight = size.cy;
        if (ctrl.nextAnchorX < 0) ctrl.nextAnchorX = right - margin / 2;
        ctrl.curStartX = ctrl.curX = ctrl.nextAnchorX;
        const long long distance =
            (long long)ctrl.nextAnchorX - left - (3 * margin) / 2 + ctrl.textWidth;
        // With no time left (a one-line cycle ticked exactly at the end of its period) the
        // line gets the minimum speed, as it does when the next start has already passed.
        const long long remaining = nextStart - t;
        ctrl.rawScrollSpeed = remaining == 0 ? 0.0 : double(distance) / double(remaining);
        ctrl.scrollSpeed =
            ctrl.rawScrollSpeed < kMinScrollSpeed ? kMinScrollSpeed : ctrl.rawScrollSpeed;
        ctrl.fadeDuration = -1;
        redraw = TRUE;
    }

    long long x = ctrl.curX;
    if (ctrl.scrollSpeed > kMovingSpeed) {
        double offset = double((long long)t - ctrl.curLineEnterTime) * ctrl.scrollSpeed;
        if (offset > kMaxScrollOffset) offset = kMaxScrollOffset;
        if (offset < -kMaxScrollOffset) offset = -kMaxScrollOffset;
        x = ctrl.curStartX - (long long)offset; // the conversion truncates toward zero
    }
    if (!next) {
        if ((long long)ctrl.curX + ctrl.textWidth < width - margin)
            x = ctrl.curX;
        else if (x + ctrl.textWidth < 0)
            x = (long long)left - ctrl.textWidth + margin;
    }
    if (x < ctrl.curX) {
        ctrl.curX = ClampToInt(x);
        redraw = TRUE;
    }

    const LONG curLeft = ctrl.curX;
    const LONG curRight = ClampToInt((long long)ctrl.curX + ctrl.textWidth);
    COLORREF currentColor = ctrl.playColor;
    COLORREF nextLineColor = ctrl.nextColor;
    if (prev && (long long)curLeft - margin > 0)
        items[0] = LyricsDrawItem{
            prev->text, RECT{left, ctrl.lyricsRect.top, curLeft - margin, ctrl.lyricsRect.bottom},
            ctrl.nextColor};
    if (next && (long long)right - curRight - margin > 0) {
        const long long remaining = nextStart - t;
        if (ctrl.fadeDuration <= 0 && remaining < kFadeWindow)
            ctrl.fadeDuration = ClampToInt(remaining);
        if (ctrl.fadeDuration > 0) {
            const double ratio = double(remaining) / double(ctrl.fadeDuration);
            currentColor = GradientColor(ctrl.nextColor, ctrl.playColor, ratio);
            nextLineColor = GradientColor(ctrl.playColor, ctrl.nextColor, ratio);
            redraw = TRUE;
        }
        const LONG nextLeft = ClampToInt((long long)curRight + margin);
        ctrl.nextAnchorX = nextLeft;
        // A line held to the minimum speed stops once the next line has room to its left.
        if (ctrl.scrollSpeed > ctrl.rawScrollSpeed && nextLeft < right - margin)
            ctrl.scrollSpeed = 0;
        items[2] = LyricsDrawItem{
            next->text, RECT{nextLeft, ctrl.lyricsRect.top, right, ctrl.lyricsRect.bottom},
            nextLineColor};
    }
    items[1] = LyricsDrawItem{cur->text,
                              RECT{curLeft, ctrl.lyricsRect.top, curRight, ctrl.lyricsRect.bottom},
                              currentColor};
    if (redraw) ctrl.redrawPending = 0;
    return redraw;
}

} // namespace

BOOL CLyricsCtrl::ComputeDrawItems(INT positionMs, LyricsDrawItem items[3]) {
    LyricsLockScope lock(lyricsLock);
    return ComputeTick(*this, positionMs, items);
}

void CLyricsCtrl::OnPlaybackPosition(INT positionMs) {
    // Drawn under the lock too: the items point into lines that a reload would free.
    LyricsLockScope lock(lyricsLock);
    LyricsDrawItem items[3];
    if (ComputeTick(*this, positionMs, items)) DrawLyricsItems(items[0], items[1], items[2]);
}
