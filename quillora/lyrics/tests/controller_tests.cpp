// The lyrics controller: labels by the system language, the song-open sequence with its source
// order, same-path and file-type rules, the delay store, pause and close, and the lifetime of
// the controller's globals and window.
#include <gtest/gtest.h>

#include <string>

#include "controller_test_util.h"
#include "wce/host.h"

using namespace controller_test;

namespace {

// The two paths differ only in their extension, so the search of the song's folder finds the
// lyrics file for this song.
const WCHAR kSong[] = u"\\Music\\Song.mp3";
const WCHAR kSongLrc[] = u"\\Music\\Song.lrc";

std::u16string LineText(CLyricsCtrl& ctrl, int index) {
    const LyricsLine* line = static_cast<const LyricsLine*>(ctrl.lyricsList.GetAt(index));
    return line ? std::u16string(line->text) : u"<none>";
}

INT LineTime(CLyricsCtrl& ctrl, int index) {
    const LyricsLine* line = static_cast<const LyricsLine*>(ctrl.lyricsList.GetAt(index));
    return line ? line->timeMs : -1;
}

// A song whose ID3v2 tag holds lyrics, and a lyrics file of the same name beside it.
void MakeSongWithBothSources() {
    // The folder must exist before the files are written. The result is not checked, so a folder
    // that is already there does no harm.
    CreateDirectoryW(u"\\Music", nullptr);
    // Both sources use the same times, so only the text tells which one was loaded.
    WriteDeviceFile(kSong, Id3v2WithLyrics("[00:01.00]from the tag\n[00:04.00]tag again\n"));
    WriteDeviceFile(kSongLrc, "[00:01.00]from the file\n[00:04.00]file again\n");
}

// Reads the whole profile first so that only the language changes. Tests that compare label text
// such as "SongName:" need a language that gets the English labels.
void SetLanguage(LANGID language) {
    WceDeviceProfile profile;
    WceGetDeviceProfile(&profile);
    profile.langId = language;
    WceSetDeviceProfile(&profile);
}

// The last row expects the same labels as the one before it: a language without its own set gets
// the English texts.
TEST(ControllerLabels, ChosenBySystemLanguage) {
    const struct {
        LANGID language;
        const char16_t* noLyrics;
        const char16_t* songName;
        const char16_t* lyricsPath;
        const char16_t* comment;
    } cases[] = {
        {0x0804, u"没有搜索到歌词", u"歌曲名:", u"LRC歌词存放路径:", u"备注:"},
        {0x0404, u"沒有搜索到歌詞", u"歌曲名:", u"LRC歌詞存放路徑:", u"備註:"},
        {0x0409, u"NO LYRICS FOUND", u"SongName:", u"Lyrics Path:", u"Comment:"},
        {0x0411, u"NO LYRICS FOUND", u"SongName:", u"Lyrics Path:", u"Comment:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        // Must come before the controller is built, because the labels are compared with no
        // further call that could load them.
        SetLanguage(c.language);
        CLyricsCtrl ctrl;
        EXPECT_EQ(std::u16string(ctrl.labelNoLyrics), c.noLyrics);
        EXPECT_EQ(std::u16string(ctrl.labelSongName), c.songName);
        EXPECT_EQ(std::u16string(ctrl.labelLyricsPath), c.lyricsPath);
        EXPECT_EQ(std::u16string(ctrl.labelComment), c.comment);
    }
}

TEST(ControllerLabels, SetLabelsKeepsOrderCutsAndSkipsNull) {
    CLyricsCtrl ctrl;
    const std::u16string longText(150, u'x');
    ctrl.SetLabels(u"1", u"2", u"3", u"4", u"5", u"6", u"7", longText.c_str());
    EXPECT_EQ(std::u16string(ctrl.labelNoLyrics), u"1");
    EXPECT_EQ(std::u16string(ctrl.labelSongName), u"2");
    EXPECT_EQ(std::u16string(ctrl.labelLyricsPath), u"3");
    EXPECT_EQ(std::u16string(ctrl.labelArtist), u"4");
    EXPECT_EQ(std::u16string(ctrl.labelTitle), u"5");
    EXPECT_EQ(std::u16string(ctrl.labelAlbum), u"6");
    EXPECT_EQ(std::u16string(ctrl.labelYear), u"7");
    // 150 characters go in and 100 come out, so an overlong label is cut, not refused.
    EXPECT_EQ(std::u16string(ctrl.labelComment), std::u16string(100, u'x'));

    // A null argument keeps the label it stands for; only the song name changes here.
    ctrl.SetLabels(nullptr, u"song", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(std::u16string(ctrl.labelNoLyrics), u"1");
    EXPECT_EQ(std::u16string(ctrl.labelSongName), u"song");
    EXPECT_EQ(std::u16string(ctrl.labelComment), std::u16string(100, u'x'));
}

TEST(ControllerOpenSong, FirstInsideLrcChoosesTheSource) {
    const struct {
        DWORD embeddedFirst;
        const char16_t* first;
        const char16_t* lrcPath;
    } cases[] = {{1, u"from the tag", u""}, {0, u"from the file", kSongLrc}};
    MakeSongWithBothSources();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.embeddedFirst);
        // No ReloadSettings follows, so the value has to be in the store before the controller is
        // built and opens the song.
        StoreDword(SETTING_EMBEDDED_FIRST, c.embeddedFirst);
        CLyricsCtrl ctrl;
        ctrl.OpenSong(kSong);
        EXPECT_EQ(ctrl.songOpen, 1);
        EXPECT_EQ(ctrl.hasLyrics, 1);
        EXPECT_EQ(std::u16string(ctrl.songPath), kSong);
        EXPECT_EQ(std::u16string(ctrl.mediaPath), kSong);
        // The path stays empty when the lyrics come from the tag; it names a file only when that
        // file was the source.
        EXPECT_EQ(std::u16string(ctrl.lrcPath), c.lrcPath);
        // The title line at 0 ms comes first: the lyrics start later.
        EXPECT_EQ(LineText(ctrl, 0), u"SongName:Song");
        EXPECT_EQ(LineTime(ctrl, 1), 1000);
        EXPECT_EQ(LineText(ctrl, 1), c.first);
    }
}

TEST(ControllerOpenSong, SamePathInOtherCaseKeepsTheLyricsUntilClosed) {
    MakeSongWithBothSources();
    StoreDword(SETTING_EMBEDDED_FIRST, 0);
    CLyricsCtrl ctrl;
    ctrl.OpenSong(kSong);
    ASSERT_EQ(LineText(ctrl, 1), u"from the file");

    // The new file text and the odd delay are markers: a second load would replace the text and
    // set the delay to 0, as the reopening after CloseSong does below.
    WriteDeviceFile(kSongLrc, "[00:01.00]rewritten\n");
    ctrl.delayTime = 4321;
    ctrl.OpenSong(u"\\MUSIC\\song.MP3");
    EXPECT_EQ(LineText(ctrl, 1), u"from the file");
    EXPECT_EQ(ctrl.delayTime, 4321);
    // The first spelling of the path is kept, not the one passed last.
    EXPECT_EQ(std::u16string(ctrl.songPath), kSong);

    ctrl.CloseSong();
    EXPECT_EQ(ctrl.songOpen, 0);
    EXPECT_EQ(ctrl.displayState, 2);
    EXPECT_EQ(ctrl.songPath[0], 0);
    EXPECT_EQ(ctrl.mediaPath[0], 0);
    EXPECT_EQ(ctrl.lrcPath[0], 0);
    // Three lines: the title line and the two timed lines of the file.
    EXPECT_EQ(ctrl.lyricsList.GetCount(), 3); // the list stays until the next song

    ctrl.OpenSong(kSong);
    EXPECT_EQ(ctrl.songOpen, 1);
    EXPECT_EQ(LineText(ctrl, 1), u"rewritten");
    EXPECT_EQ(ctrl.delayTime, 0);
}

TEST(ControllerOpenSong, RefusedPathsChangeNothing) {
    CreateDirectoryW(u"\\Music", nullptr);
    WriteDeviceFile(u"\\Music\\Tune.ogg", "not a known type");
    // 7 + 260 + 4 = 271 characters, past MAX_PATH (260), with an extension that would otherwise be
    // accepted.
    const std::u16string tooLong = u"\\Music\\" + std::u16string(260, u'a') + u".mp3";
    CLyricsCtrl ctrl;
    // The cast gives the braced list one element type; a bare nullptr among string literals would
    // not compile.
    for (const WCHAR* path : {static_cast<const WCHAR*>(nullptr), u"", u"\\Music\\Tune.ogg",
                              u"\\Music\\noext", tooLong.c_str()}) {
        ctrl.OpenSong(path);
        EXPECT_EQ(ctrl.songOpen, 0);
        EXPECT_EQ(ctrl.songPath[0], 0);
        EXPECT_EQ(ctrl.lyricsList.GetCount(), 0);
    }

    // With "*.*" every file is a song; this one has no lyrics and gets the information screen.
    StoreText(SETTING_FILE_TYPE, u"*.*");
    // The controller already exists, so it has to be told to read the changed file types; the file
    // refused above is then accepted.
    ctrl.ReloadSettings();
    ctrl.OpenSong(u"\\Music\\Tune.ogg");
    EXPECT_EQ(ctrl.songOpen, 1);
    EXPECT_EQ(ctrl.hasLyrics, 0);
    EXPECT_EQ(LineText(ctrl, 0), u"NO LYRICS FOUND");
}

TEST(ControllerOpenSong, LoadedLyricsStoreTheirDelay) {
    CreateDirectoryW(u"\\Music", nullptr);
    // 200 equal bytes hold no tag marker, so lyrics can only come from a file beside the song.
    WriteDeviceFile(kSong, std::string(200, '\x55'));
    WriteDeviceFile(kSongLrc, "[offset:250]\n[00:00.00]start\n");
    WriteDeviceFile(u"\\Music\\Plain.mp3", std::string(200, '\x55'));
    // A marker value: it must survive the song without lyrics and be replaced by the 250 of the
    // [offset:250] tag.
    StoreDword(SETTING_DELAY_TIME, 99);
    CLyricsCtrl ctrl;

    // A song without lyrics leaves the stored delay alone.
    ctrl.OpenSong(u"\\Music\\Plain.mp3");
    EXPECT_EQ(ctrl.hasLyrics, 0);
    EXPECT_EQ(ctrl.delayTime, 0);
    EXPECT_EQ(StoredDword(SETTING_DELAY_TIME), 99u);

    ctrl.OpenSong(kSong);
    EXPECT_EQ(ctrl.hasLyrics, 1);
    EXPECT_EQ(ctrl.delayTime, 250);
    EXPECT_EQ(StoredDword(SETTING_DELAY_TIME), 250u);

    // Another program changes the delay of the playing song.
    StoreDword(SETTING_DELAY_TIME, DWORD(-40));
    ctrl.ReloadSettings();
    EXPECT_EQ(ctrl.delayTime, -40);
}

TEST(ControllerDisplay, PauseAndCloseHideTheWindow) {
    CreateDirectoryW(u"\\Music", nullptr);
    WriteDeviceFile(kSongLrc, "[00:00.00]one\n");
    WriteDeviceFile(kSong, std::string(200, '\x55'));
    CLyricsCtrl ctrl;
    // The values seen here are 2 with no song open, 0 while shown and 1 while paused.
    EXPECT_EQ(ctrl.IsDisplayHidden(), 2);
    ctrl.OpenSong(kSong);
    ctrl.PlaceDisplay();
    ASSERT_NE(ctrl.hwnd, nullptr);
    EXPECT_EQ(ctrl.IsDisplayHidden(), 0);
    EXPECT_TRUE(IsWindowVisible(ctrl.hwnd));

    ctrl.PauseDisplay();
    EXPECT_EQ(ctrl.IsDisplayHidden(), 1);
    EXPECT_FALSE(IsWindowVisible(ctrl.hwnd));
    ctrl.PlaceDisplay();
    EXPECT_TRUE(IsWindowVisible(ctrl.hwnd));

    ctrl.CloseSong();
    EXPECT_EQ(ctrl.IsDisplayHidden(), 2);
    EXPECT_FALSE(IsWindowVisible(ctrl.hwnd));
    // Nothing to place once the song is closed.
    ctrl.PlaceDisplay();
    EXPECT_EQ(ctrl.IsDisplayHidden(), 2);
}

TEST(ControllerDisplay, OverlayStopsOnPauseAndWhenSwitchedOff) {
    WceDeviceProfile profile;
    WceGetDeviceProfile(&profile);
    // The simulated device must report an overlay, and the setting must be stored, before the
    // controller is built.
    profile.overlayPresent = TRUE;
    WceSetDeviceProfile(&profile);
    CreateDirectoryW(u"\\Music", nullptr);
    WriteDeviceFile(kSong, std::string(200, '\x55'));
    StoreDword(SETTING_USE_OVERLAY, 1);
    CLyricsCtrl ctrl;
    ctrl.OpenSong(kSong);
    ctrl.PlaceDisplay();
    ASSERT_EQ(ctrl.useOverlay, 1);
    EXPECT_EQ(ctrl.overlayEnabled, 1);

    // Pausing clears only the running state in overlayEnabled; the next PlaceDisplay starts the
    // overlay again.
    ctrl.PauseDisplay();
    EXPECT_EQ(ctrl.overlayEnabled, 0);
    ctrl.PlaceDisplay();
    EXPECT_EQ(ctrl.overlayEnabled, 1);

    // Switched off by another program: the overlay stops and the window takes over.
    StoreDword(SETTING_USE_OVERLAY, 0);
    // No PlaceDisplay follows: the reload itself has to stop the overlay and show the window.
    ctrl.ReloadSettings();
    EXPECT_EQ(ctrl.overlayEnabled, 0);
    EXPECT_EQ(ctrl.useOverlay, 0);
    ASSERT_NE(ctrl.hwnd, nullptr);
    EXPECT_TRUE(IsWindowVisible(ctrl.hwnd));
}

TEST(ControllerLifetime, GlobalsMessagesAndWindow) {
    // The ignore list is global and may already hold entries, so the test checks its growth by
    // two, not its total.
    const int ignoredBefore = g_nameIgnoreChars.GetCount();
    {
        CLyricsCtrl first;
        EXPECT_EQ(g_activeLyricsCtrl, &first);
        // Registering the same text again returns the same id, which proves the names. Zero means
        // failure, hence the separate check below.
        EXPECT_EQ(g_wakeUpMessage, RegisterWindowMessageW(u"TARVEX_SYSTEM_WAKEUP_MESSAGE"));
        EXPECT_EQ(g_settingChangeMessage, RegisterWindowMessageW(u"Lyrics Setting Change"));
        EXPECT_NE(g_wakeUpMessage, 0u);
        ASSERT_EQ(g_nameIgnoreChars.GetCount(), ignoredBefore + 2);
        // The list entries are the characters themselves stored as pointer values, so they must
        // not be dereferenced or freed.
        EXPECT_EQ(uintptr_t(g_nameIgnoreChars.GetAt(ignoredBefore)), uintptr_t(u' '));
        EXPECT_EQ(uintptr_t(g_nameIgnoreChars.GetAt(ignoredBefore + 1)), uintptr_t(u'-'));

        // On the heap, so that it can be destroyed while the first controller lives on. The global
        // then becomes null and does not return to the first.
        auto* second = new CLyricsCtrl;
        EXPECT_EQ(g_activeLyricsCtrl, second);
        delete second;
        EXPECT_EQ(g_activeLyricsCtrl, nullptr);

        CreateDirectoryW(u"\\Music", nullptr);
        WriteDeviceFile(kSong, std::string(200, '\x55'));
        first.SetModuleInstance(nullptr);
        first.OpenSong(kSong);
        first.PlaceDisplay();
        ASSERT_NE(first.hwnd, nullptr);
        EXPECT_EQ(FindWindowW(u"Lyrics Class", nullptr), first.hwnd);
    }
    // Leaving the block destroyed the first controller, which must take its window and the
    // registered window class with it.
    EXPECT_EQ(g_activeLyricsCtrl, nullptr);
    EXPECT_EQ(FindWindowW(u"Lyrics Class", nullptr), nullptr);
    WNDCLASSW wc{};
    EXPECT_FALSE(GetClassInfoW(nullptr, u"Lyrics Class", &wc));
}

// The counterpart of the case above: a controller clears the global only when it is itself the
// active one.
TEST(ControllerLifetime, AnEarlierControllerLeavesTheLaterOneReachable) {
    auto* first = new CLyricsCtrl;
    CLyricsCtrl second;
    delete first;
    EXPECT_EQ(g_activeLyricsCtrl, &second);
}

} // namespace
