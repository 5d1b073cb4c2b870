// The display driven from two threads, as the plug-in drives it: the player's thread places
// the display, switches between overlay and window, moves and resizes the window and wakes
// the overlay up, while the polling thread draws frames the way a position tick does (under
// lyricsLock). The overlay back buffer and the window's memory DC are replaced under the
// drawing's feet; the locks must keep every frame whole.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "display_test_util.h"

using namespace display_test;

namespace {

// Frames of three items under the lock a position tick holds, between real ticks through
// the information screen of the song without lyrics.
int DrawFrames(CLyricsCtrl& c, const std::atomic<bool>& stop) {
    int frames = 0;
    while (!stop.load()) {
        c.OnPlaybackPosition(frames * 50);
        EnterCriticalSection(&c.lyricsLock);
        const RECT area = c.lyricsRect;
        const LONG middle = (area.left + area.right) / 2;
        c.DrawLyricsItems(LyricsDrawItem{u"Salt on the window",
                                         {area.left, area.top, middle, area.bottom},
                                         RGB(255, 255, 0)},
                          LyricsDrawItem{u"lamps along the quay", area, RGB(255, 255, 255)},
                          LyricsDrawItem{u"and the tide comes",
                                         {middle, area.top, area.right, area.bottom},
                                         RGB(0, 200, 0)});
        LeaveCriticalSection(&c.lyricsLock);
        ++frames;
        // The lock is not fair: a loop that takes it again at once can starve the player's
        // thread for minutes under a slow checker. A real tick comes every 50 ms; a short
        // pause keeps thousands of frames per run.
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return frames;
}

const WCHAR* const kRects[] = {u"RECT(30,3,210, 23)", u"RECT(0,40,240, 70)",
                               u"RECT(200,300,300, 340)"};

} // namespace

TEST(DisplayThreads, PlacingAndSwitchingWhileThePollingThreadDraws) {
    UseDriver(Driver::Overlay);
    CLyricsCtrl c;
    OpenAndPlace(c);
    std::atomic<bool> stop{false};
    std::atomic<int> frames{0};
    std::thread polling([&] { frames = DrawFrames(c, stop); });

    for (int round = 0; round < 12; ++round) {
        WriteSettingDword(u"Lyrics Use Overlay", round % 3 != 2);
        WriteSettingDword(u"Lyrics Transparent", round % 2);
        WriteSettingString(u"Lyrics Rect", kRects[round % 3]);
        WriteSettingString(u"Lyrics Back Ground Color",
                           round % 2 ? u"RGB(255,0,0)" : u"RGB(0,0,255)");
        c.ReloadSettings();
        PumpMessages();
        if (c.hwnd) {
            SendMessageW(c.hwnd, g_wakeUpMessage, 0, 0);
            SendMessageW(c.hwnd, g_settingChangeMessage, 0, 0);
            MoveWindow(c.hwnd, 10 + round, 100, 120 + 10 * round, 30, TRUE); // WM_SIZE
            PumpMessages();
        }
    }
    stop = true;
    polling.join();
    EXPECT_GT(frames.load(), 0);
}

TEST(DisplayThreads, OverlayRestartsWhileThePollingThreadDraws) {
    UseDriver(Driver::Overlay);
    WriteSettingDword(u"Lyrics Use Overlay", 1);
    CLyricsCtrl c;
    c.ReloadSettings();
    OpenAndPlace(c);
    ASSERT_EQ(c.useOverlay, 1);
    std::atomic<bool> stop{false};
    std::atomic<int> frames{0};
    std::thread polling([&] { frames = DrawFrames(c, stop); });

    // The overlay's own operations guard themselves; the player's thread calls them here
    // without lyricsLock.
    const RECT areas[] = {{30, 3, 210, 23}, {0, 0, 240, 320}, {100, 200, 300, 260}};
    for (int round = 0; round < 9; ++round) {
        const RECT& r = areas[round % 3];
        c.ConfigureOverlay(r.left, r.top, r.right, r.bottom, OVERLAY_FORMAT_RGB666,
                           round % 2 ? RGB(0, 0, 0) : RGB(0, 0, 255));
        if (round % 4 == 3) {
            c.StopOverlayOutput();
            c.FreeOverlayBuffers();
            c.StartOverlayOutput();
        }
        c.ClearOverlayArea(nullptr);
        c.FlushOverlay(nullptr, FALSE);
    }
    stop = true;
    polling.join();
    EXPECT_GT(frames.load(), 0);
    EXPECT_TRUE(WceIsOverlayEnabled());
}
