// The lyrics engine driven from two threads, as the plug-in drives it: the player's thread
// opens, closes and reloads songs (lyrics file, embedded tag, information screen) and changes
// the settings, while the polling thread ticks positions as fast as it can. Every frame a
// tick works out must consist of lines of the song loaded at that moment, not of another.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "controller_test_util.h"

using namespace controller_test;

namespace {

const WCHAR kFileSong[] = u"\\Music\\Harbour.mp3";
const WCHAR kTagSong[] = u"\\Music\\Lantern.mp3";
const WCHAR kPlainSong[] = u"\\Music\\Quiet.mp3";

// The lines each song can show: its own lyrics and the title line before them, or the
// information screen built from its tag.
struct SongLines {
    const WCHAR* song;
    std::vector<std::u16string> prefixes;
};
const SongLines kSongLines[] = {
    {kFileSong, {u"harbour ", u"SongName:Harbour"}},
    {kTagSong, {u"lantern ", u"SongName:Lantern"}},
    {kPlainSong, {u"NO LYRICS FOUND", u"Lyrics Path:", u"Title:Quiet Room", u"Year:2011"}},
};

// Whether a line belongs to the song the controller has loaded.
bool IsLineOf(const WCHAR* song, const WCHAR* text) {
    const std::u16string line(text);
    for (const SongLines& lines : kSongLines) {
        if (_wcsicmp(song, lines.song) != 0) continue;
        for (const std::u16string& prefix : lines.prefixes)
            if (line.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

std::string NumberedLines(const char* word, int count, int stepMs) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        const int ms = 500 + i * stepMs;
        char line[64];
        snprintf(line, sizeof line, "[%02d:%02d.%02d]%s %d\n", ms / 60000, ms / 1000 % 60,
                 ms / 10 % 100, word, i);
        text += line;
    }
    return text;
}

void MakeSongs() {
    CreateDirectoryW(u"\\Music", nullptr);
    WriteDeviceFile(kFileSong, std::string(256, '\x55'));
    WriteDeviceFile(u"\\Music\\Harbour.lrc", "[offset:120]\n" + NumberedLines("harbour", 80, 700));
    WriteDeviceFile(kTagSong, Id3v2WithLyrics(NumberedLines("lantern", 40, 1300)));
    WriteDeviceFile(kPlainSong, std::string(256, '\x55') + Id3v1("Quiet Room", "", "", "2011", ""));
}

void PumpMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
}

// Ticks through the songs the way the polling thread does, checking each frame while the
// lock that the tick took is still held; counts the frames that had something to draw.
void Tick(CLyricsCtrl& ctrl, const std::atomic<bool>& stop, std::atomic<int>& drawn,
          std::atomic<int>& badFrames) {
    for (INT position = 0; !stop.load(); position = (position + 37) % 70000) {
        ctrl.OnPlaybackPosition(position);
        EnterCriticalSection(&ctrl.lyricsLock);
        LyricsDrawItem items[3];
        if (ctrl.ComputeDrawItems(position + 11, items)) {
            ++drawn;
            for (const LyricsDrawItem& item : items)
                if (item.text && !IsLineOf(ctrl.mediaPath, item.text)) ++badFrames;
        }
        LeaveCriticalSection(&ctrl.lyricsLock);
    }
}

TEST(EngineThreads, SongsOpenCloseAndReloadWhilePositionsTick) {
    MakeSongs();
    CLyricsCtrl ctrl;
    std::atomic<bool> stop{false};
    std::atomic<int> badFrames{0};
    std::atomic<int> drawn{0};
    std::thread polling([&] { Tick(ctrl, stop, drawn, badFrames); });

    const WCHAR* const songs[] = {kFileSong, kTagSong, kPlainSong};
    for (int round = 0; round < 30; ++round) {
        const WCHAR* song = songs[round % 3];
        StoreDword(SETTING_EMBEDDED_FIRST, round % 2);
        StoreDword(SETTING_DELAY_TIME, DWORD(round * 10 - 100));
        StoreText(SETTING_RECT, round % 4 ? u"RECT(30, 3, 210, 23)" : u"RECT(0, 40, 240, 70)");
        ctrl.OpenSong(song);
        ctrl.PlaceDisplay();
        PumpMessages();
        ctrl.ReloadSettings();
        PumpMessages();
        if (round % 5 == 0) {
            ctrl.PauseDisplay();
            ctrl.PlaceDisplay();
        }
        ctrl.CloseSong();
        // Reopen after the stop, as a play after stop does.
        ctrl.OpenSong(song);
        ctrl.PlaceDisplay();
        PumpMessages();
    }
    // Give the ticks a moment with the last song on screen.
    for (int waited = 0; drawn.load() == 0 && waited < 2000; ++waited)
        Sleep(1);
    stop = true;
    polling.join();
    EXPECT_EQ(badFrames.load(), 0);
    EXPECT_GT(drawn.load(), 0);
}

} // namespace
