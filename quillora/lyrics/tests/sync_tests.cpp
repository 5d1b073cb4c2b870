// Playback synchronisation through the three draw items of each tick: line lookup in linear
// and cyclic mode, the delay, the scroll positions and speeds, the fade and the redraw rule.
// Text is measured in the system font: 8 pixels per narrow character, 16 pixels high.
#include <gtest/gtest.h>

#include <string>

#include "quillora/lyrics/lyrics_ctrl.h"

namespace {

const COLORREF kPlay = RGB(0, 255, 0);
const COLORREF kNext = RGB(255, 255, 255);

struct Line {
    INT timeMs;
    const char16_t* text;
};

class Sync : public testing::Test {
protected:
    // The default lyrics area: left 30, right 210, so W 180 and the margin 45.
    void Load(std::initializer_list<Line> lines, bool lyrics) {
        ctrl.ClearLyrics();
        for (const Line& line : lines)
            ASSERT_EQ(ctrl.AddLyricsLine(line.timeMs, line.text), 1);
        ctrl.hasLyrics = lyrics ? 1 : 0;
        ctrl.delayTime = 0;
        ctrl.lyricsRect = RECT{30, 280, 210, 296};
        ctrl.playColor = kPlay;
        ctrl.nextColor = kNext;
        ctrl.useOverlay = 1; // a display to draw into, so ticks are processed
        ctrl.displayState = 0;
    }

    BOOL Tick(INT position) { return ctrl.ComputeDrawItems(position, items); }

    std::u16string Text(int item) const {
        return items[item].text ? std::u16string(items[item].text) : u"(none)";
    }

    CLyricsCtrl ctrl;
    LyricsDrawItem items[3] = {};
};

TEST_F(Sync, LinearLookup) {
    Load({{0, u"one"}, {5000, u"two"}, {9000, u"three"}}, true);
    struct Case {
        INT position;
        BOOL drawn;
        INT line;
        const char16_t* current;
    };
    // Each row follows the one before it; 9000 is in no interval (the last line only counts
    // after its time), so that tick changes nothing.
    const Case cases[] = {{4999, TRUE, 0, u"one"},     {5000, TRUE, 1, u"two"},
                          {9000, FALSE, 1, u"(none)"}, {9001, TRUE, 2, u"three"},
                          {60000, TRUE, 2, u"three"},  {100, TRUE, 0, u"one"}};
    for (const Case& c : cases) {
        EXPECT_EQ(Tick(c.position), c.drawn) << c.position;
        EXPECT_EQ(ctrl.curLineIndex, c.line) << c.position;
        EXPECT_EQ(Text(1), c.current) << c.position;
    }
    INT start = -1, end = -1;
    EXPECT_EQ(ctrl.FindLineAt(7000, &start, &end), 1);
    EXPECT_EQ(start, 5000);
    EXPECT_EQ(end, 9000);
    EXPECT_EQ(ctrl.PrevLineIndex(0), -1);
    EXPECT_EQ(ctrl.NextLineIndex(2), -1);
    EXPECT_EQ(ctrl.PrevLineIndex(-1), -1);
    EXPECT_EQ(ctrl.NextLineIndex(-1), -1);
}

TEST_F(Sync, BeforeTheFirstLineNothingChanges) {
    Load({{1000, u"late"}, {2000, u"later"}}, true);
    EXPECT_FALSE(Tick(500));
    EXPECT_EQ(ctrl.curLineIndex, -1);
    EXPECT_EQ(items[1].text, nullptr);
}

TEST_F(Sync, DelayShowsLinesLater) {
    Load({{0, u"intro"}, {10000, u"verse"}, {20000, u"bridge"}}, true);
    ctrl.delayTime = 500;
    Tick(10499);
    EXPECT_EQ(ctrl.curLineIndex, 0);
    Tick(10500);
    EXPECT_EQ(ctrl.curLineIndex, 1);
}

TEST_F(Sync, HiddenOrWithoutDisplayIgnoresTicks) {
    Load({{0, u"one"}, {5000, u"two"}}, true);
    ctrl.displayState = 1;
    EXPECT_FALSE(Tick(100));
    ctrl.displayState = 0;
    ctrl.useOverlay = 0; // and no window
    EXPECT_FALSE(Tick(100));
    EXPECT_EQ(ctrl.curLineIndex, -1);
}

TEST_F(Sync, CyclicPassesRepeat) {
    Load({{0, u"a"}, {4000, u"b"}}, false);
    ctrl.lastLineDuration = 5000; // period 9000
    INT start = 0, end = 0;
    EXPECT_EQ(ctrl.FindLineAt(9500, &start, &end), 0);
    EXPECT_EQ(start, 9000);
    EXPECT_EQ(end, 13000);
    EXPECT_EQ(ctrl.FindLineAt(8999, &start, &end), 1);
    EXPECT_EQ(start, 4000);
    EXPECT_EQ(end, 9000);
    EXPECT_EQ(ctrl.FindLineAt(-5, &start, &end), 0);
    EXPECT_EQ(end, 4000);
    EXPECT_EQ(ctrl.PrevLineIndex(0), 1);
    EXPECT_EQ(ctrl.NextLineIndex(1), 0);

    // The line before the first is the last; the same index in a new pass is a new line.
    EXPECT_TRUE(Tick(100));
    EXPECT_EQ(Text(0), u"b");
    EXPECT_FALSE(Tick(100));
    EXPECT_TRUE(Tick(9100));
    EXPECT_EQ(ctrl.curLineIndex, 0);
    EXPECT_EQ(ctrl.curLineStart, 9000);
    EXPECT_EQ(ctrl.curLineEnterTime, 9100);

    // The search is bounded: beyond maxCycleSteps intervals nothing is found.
    ctrl.maxCycleSteps = 4; // two passes, up to 18000
    EXPECT_EQ(ctrl.FindLineAt(17999, nullptr, nullptr), 1);
    EXPECT_EQ(ctrl.FindLineAt(18000, nullptr, nullptr), -1);
    ctrl.maxCycleSteps = 0;
    EXPECT_EQ(ctrl.FindLineAt(10, nullptr, nullptr), -1);
}

TEST_F(Sync, SingleLineCycle) {
    Load({{0, u"only"}}, false);
    ctrl.lastLineDuration = 3000;
    for (INT t : {0, 2999, 3000, 123456}) {
        INT start = -1, end = -1;
        EXPECT_EQ(ctrl.FindLineAt(t, &start, &end), 0) << t;
        EXPECT_EQ(start, 0);
        EXPECT_EQ(end, 3000);
    }
    EXPECT_EQ(ctrl.PrevLineIndex(0), 0);
    EXPECT_EQ(ctrl.NextLineIndex(0), 0);

    // A first tick exactly at the end of the period: no time left to scroll through, so the
    // line takes the minimum speed instead of dividing by zero.
    EXPECT_TRUE(Tick(3000));
    EXPECT_EQ(Text(1), u"only");
    EXPECT_EQ(ctrl.rawScrollSpeed, 0.0);
    EXPECT_EQ(ctrl.scrollSpeed, 0.02);
}

TEST_F(Sync, FirstLineGeometry) {
    // "Paper boat": 10 characters, 80 pixels. It starts half a margin inside the right edge,
    // at 188, and its right end heads for 30 + 3 * 45 / 2 = 97 at the next line's time.
    Load({{0, u"Paper boat"}, {5000, u"Downstream"}, {9000, u"Gone"}}, true);
    EXPECT_TRUE(Tick(0));
    EXPECT_EQ(ctrl.textWidth, 80);
    EXPECT_EQ(ctrl.textHeight, 16);
    EXPECT_EQ(items[1].rect.left, 188);
    EXPECT_EQ(items[1].rect.right, 268);
    EXPECT_EQ(items[1].rect.top, 280);
    EXPECT_EQ(items[1].rect.bottom, 296);
    EXPECT_EQ(items[1].color, kPlay);
    EXPECT_EQ(items[0].text, nullptr); // no line before the first
    EXPECT_EQ(items[2].text, nullptr); // no room right of the current text yet
    EXPECT_DOUBLE_EQ(ctrl.rawScrollSpeed, (188 + 80 - 97) / 5000.0);

    EXPECT_TRUE(Tick(2000)); // 2000 * 0.0342 = 68.4 pixels
    EXPECT_EQ(ctrl.curX, 188 - 68);
    EXPECT_FALSE(Tick(2000)); // the same position again draws nothing
    EXPECT_FALSE(Tick(2010)); // 68.742: not a whole pixel further

    EXPECT_TRUE(Tick(4999)); // 170.9658 pixels: the right end at 98, one short of 97
    EXPECT_EQ(ctrl.curX, 18);
    EXPECT_EQ(Text(2), u"Downstream");
    EXPECT_EQ(items[2].rect.left, 98 + 45);
    EXPECT_EQ(items[2].rect.right, 210);
    EXPECT_EQ(ctrl.nextAnchorX, 143);

    // The next line starts where it was drawn as the next item; the old one is previous,
    // right-aligned up to a margin before the current text.
    EXPECT_TRUE(Tick(5000));
    EXPECT_EQ(Text(1), u"Downstream");
    EXPECT_EQ(items[1].rect.left, 143);
    EXPECT_EQ(ctrl.curStartX, 143);
    EXPECT_EQ(Text(0), u"Paper boat");
    EXPECT_EQ(items[0].rect.left, 30);
    EXPECT_EQ(items[0].rect.right, 143 - 45);
    EXPECT_EQ(items[0].color, kNext);
    EXPECT_DOUBLE_EQ(ctrl.rawScrollSpeed, (143 + 80 - 97) / 4000.0);
}

TEST_F(Sync, FadeInTheLastSecond) {
    Load({{0, u"Paper boat"}, {5000, u"Downstream"}}, true);
    Tick(0);
    EXPECT_TRUE(Tick(3970));  // 135.774 pixels on
    EXPECT_FALSE(Tick(3975)); // 135.945: not a whole pixel further, and 1025 ms to go
    EXPECT_EQ(ctrl.fadeDuration, -1);
    EXPECT_TRUE(Tick(4100)); // 900 ms to go: the fade is fixed to that
    EXPECT_EQ(ctrl.fadeDuration, 900);
    EXPECT_EQ(items[1].color, kPlay);
    EXPECT_EQ(items[2].color, kNext);
    EXPECT_TRUE(Tick(4550)); // half way
    EXPECT_EQ(ctrl.fadeDuration, 900);
    EXPECT_EQ(items[1].color, GradientColor(kNext, kPlay, 0.5));
    EXPECT_EQ(items[2].color, GradientColor(kPlay, kNext, 0.5));
    EXPECT_TRUE(Tick(4550)); // every tick of a fade draws
}

TEST_F(Sync, ShortLineFadesWhole) {
    // "B" comes up at 143 with room for the next item at once, 600 ms before it is due.
    Load({{0, u"Paper boat"}, {5000, u"B"}, {5600, u"C"}}, true);
    Tick(0);
    Tick(4999);
    EXPECT_TRUE(Tick(5000));
    EXPECT_EQ(ctrl.fadeDuration, 600);
    EXPECT_EQ(items[1].color, kPlay);
    Tick(5300);
    EXPECT_EQ(items[1].color, GradientColor(kNext, kPlay, 0.5));
}

TEST_F(Sync, MinimumSpeedThenStop) {
    // "A": 8 pixels, (188 + 8 - 97) / 5000 = 0.0198 px/ms, raised to 0.02.
    Load({{0, u"A"}, {5000, u"B"}}, true);
    Tick(0);
    EXPECT_DOUBLE_EQ(ctrl.rawScrollSpeed, 99 / 5000.0);
    EXPECT_EQ(ctrl.scrollSpeed, 0.02);
    Tick(3000); // x 128: the next item at 181, not yet left of 210 - 45
    EXPECT_EQ(ctrl.curX, 128);
    EXPECT_EQ(ctrl.scrollSpeed, 0.02);
    Tick(3900); // x 110: the next item at 163, so the line stops there
    EXPECT_EQ(ctrl.curX, 110);
    EXPECT_EQ(ctrl.scrollSpeed, 0.0);
    EXPECT_FALSE(Tick(3950));
    EXPECT_EQ(ctrl.curX, 110);
    EXPECT_EQ(items[1].rect.left, 110);
}

TEST_F(Sync, LastLineStopsOnceInside) {
    Load({{0, u"Paper boat"}, {1000, u"End"}}, true);
    Tick(0);
    Tick(999);  // "End" is drawn as the next item at 143
    Tick(1001); // the last line: no next line, so the minimum speed
    EXPECT_EQ(ctrl.curX, 143);
    EXPECT_EQ(ctrl.scrollSpeed, 0.02);
    EXPECT_TRUE(Tick(2001));
    EXPECT_EQ(ctrl.curX, 123);
    EXPECT_TRUE(Tick(3001)); // right end at 127, inside W - m = 135
    EXPECT_EQ(ctrl.curX, 103);
    EXPECT_FALSE(Tick(4001));
    EXPECT_EQ(ctrl.curX, 103);
}

TEST_F(Sync, ClearLyricsResetsTheState) {
    Load({{0, u"one"}, {5000, u"two"}}, true);
    Tick(4999);
    ctrl.ClearLyrics();
    EXPECT_EQ(ctrl.curLineIndex, -1);
    EXPECT_EQ(ctrl.curX, -1);
    EXPECT_EQ(ctrl.curStartX, -1);
    EXPECT_EQ(ctrl.nextAnchorX, -1);
    EXPECT_EQ(ctrl.textWidth, 0);
    EXPECT_EQ(ctrl.textHeight, 0);
    EXPECT_EQ(ctrl.curLineStart, 0);
    EXPECT_EQ(ctrl.curLineEnterTime, 0);
    EXPECT_FALSE(Tick(100)); // an empty list ignores every tick
}

} // namespace
