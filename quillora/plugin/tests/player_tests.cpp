// End to end: the stand-in media player finds the registered plug-in library through the
// registry alone, loads it and hands it its core; songs play on the virtual clock and the
// screen shows the current line (in the play colour) through pause, resume, stop and the
// next song, and through a playlist that plays on by itself, past a song of a type the
// settings give no lyrics.
//
// Not run under ThreadSanitizer: capturing the screen reads the overlay surface while the
// polling thread writes it, as the display hardware scans it out, with nothing to order the two.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "player.h"
#include "quillora/plugin/quillora_plugin.h"
#include "wce/host.h"
#include "wce/host_screen.h"

namespace {

void WriteDeviceFile(const WCHAR* path, const std::string& bytes) {
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

// The channels' depth may round the default colours: play yellow, next red.
bool IsPlayColour(const BYTE* p) {
    return p[0] >= 240 && p[1] >= 240 && p[2] <= 16;
}
bool IsNextColour(const BYTE* p) {
    return p[0] >= 240 && p[1] <= 16 && p[2] <= 16;
}

// Columns spanned on the screen by pixels for which `ink` holds: -1 when there are none.
template <class Ink> int InkWidth(Ink ink) {
    std::vector<BYTE> rgb(WCE_SCREEN_RGB888_BYTES);
    if (!WceCaptureScreen(rgb.data(), UINT(rgb.size()))) return -2;
    int first = WCE_SCREEN_WIDTH, last = -1;
    for (int y = 0; y < WCE_SCREEN_HEIGHT; ++y)
        for (int x = 0; x < WCE_SCREEN_WIDTH; ++x) {
            if (ink(&rgb[size_t(y * WCE_SCREEN_WIDTH + x) * 3])) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
        }
    return last < 0 ? -1 : last - first + 1;
}

int PlayColourWidth() {
    return InkWidth(IsPlayColour);
}

// Line lengths tell the lines apart on the screen: 3, 15 and 9 characters of 8 pixels.
const char kTideLyrics[] = "[00:01.00]Oak\r\n"
                           "[00:04.00]Seven boats out\r\n"
                           "[00:09.00]Gull calls\r\n";
const char kDuneLyrics[] = "[00:01.00]Sand, wind and sky\r\n"; // 18 characters

// The test's thread is a device thread on the virtual clock: while it sleeps, the song plays
// and the plug-in polls and draws, and all that was due has happened when the sleep returns.
class PlayerEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        WceSetClock(WCE_CLOCK_VIRTUAL, 1.0);
        WceAttachDeviceThread();
    }
    void TearDown() override {
        WceDetachDeviceThread();
        WceSetClock(WCE_CLOCK_REAL, 1.0);
    }
};

// The line in the play colour spans [low, high] columns; none for low -1.
#define EXPECT_LINE(low, high)                                                                     \
    do {                                                                                           \
        const int width = PlayColourWidth();                                                       \
        EXPECT_GE(width, low);                                                                     \
        EXPECT_LE(width, high);                                                                    \
    } while (0)

// The device has the overlay; the setting chooses it or the window.
void UseOverlay(bool overlay) {
    WceDeviceProfile profile;
    WceGetDeviceProfile(&profile);
    profile.overlayPresent = TRUE;
    WceSetDeviceProfile(&profile);
    HKEY settings = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tarvex\\LyricsSetting", 0, nullptr, 0,
                              0, nullptr, &settings, nullptr),
              ERROR_SUCCESS);
    const DWORD value = overlay;
    RegSetValueExW(settings, u"Lyrics Use Overlay", 0, REG_DWORD,
                   reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(settings);
}

void WriteSongs() {
    CreateDirectoryW(u"\\Music", nullptr);
    WriteDeviceFile(u"\\Music\\Tide.mp3", std::string(512, '\0'));
    WriteDeviceFile(u"\\Music\\Tide.lrc", kTideLyrics);
    WriteDeviceFile(u"\\Music\\Dune.mp3", std::string(512, '\0'));
    WriteDeviceFile(u"\\Music\\Dune.lrc", kDuneLyrics);
}

// Installs and registers the built library; from then on the player knows it only through
// the registry. The caller frees the library.
HMODULE InstallPlugin() {
    EXPECT_TRUE(WceMountFolder(u"\\Windows", QUILLORA_LIB_DIR, TRUE));
    HMODULE library = LoadLibraryW(u"\\Windows\\Quillora.dll");
    EXPECT_NE(library, nullptr);
    if (!library) return nullptr;
    auto registerServer =
        reinterpret_cast<HRESULT (*)()>(GetProcAddress(library, "DllRegisterServer"));
    EXPECT_NE(registerServer, nullptr);
    if (registerServer) {
        EXPECT_EQ(registerServer(), S_OK);
    }
    return library;
}

TEST_F(PlayerEndToEnd, LyricsFollowPlaybackOfARegisteredPlugin) {
    UseOverlay(true);
    WriteSongs();
    HMODULE library = InstallPlugin();
    ASSERT_NE(library, nullptr);

    {
        player::Player player;
        const std::vector<CLSID> plugins = player.Plugins();
        ASSERT_EQ(plugins.size(), 1u);
        EXPECT_TRUE(plugins[0] == CLSID_Quillora);
        auto canUnload =
            reinterpret_cast<HRESULT (*)()>(GetProcAddress(library, "DllCanUnloadNow"));
        EXPECT_EQ(canUnload(), S_FALSE); // the player holds the plug-in object

        player.Add(u"\\Music\\Tide.mp3", 20.0);
        player.Add(u"\\Music\\Dune.mp3", 20.0);
        ASSERT_EQ(player.Play(), S_OK);
        Sleep(2000);
        EXPECT_LINE(20, 24); // "Oak" at 2 s
        Sleep(4500);
        EXPECT_LINE(110, 120); // "Seven boats out" at 6.5 s

        ASSERT_EQ(player.Pause(), S_OK);
        EXPECT_LINE(-1, -1);
        Sleep(3000); // paused: media time stands still
        EXPECT_DOUBLE_EQ(player.Position(), 6.5);
        ASSERT_EQ(player.Play(), S_OK);
        Sleep(250); // the line is drawn again as soon as it moves on
        EXPECT_LINE(110, 120);

        Sleep(4250);
        EXPECT_LINE(74, 80); // "Gull calls" at 11 s

        ASSERT_EQ(player.Stop(), S_OK);
        EXPECT_LINE(-1, -1);

        ASSERT_EQ(player.Next(), S_OK);
        ASSERT_EQ(player.Play(), S_OK);
        Sleep(7500);
        // "Sand, wind and sky" at 7.5 s of the next song. It enters at x 188 and scrolls at
        // 0.02 px/ms from the first poll that sees it, which leaves the text's end cut by
        // the area's right edge. Every earlier line is shorter than 121 pixels.
        EXPECT_LINE(121, 146);
        EXPECT_EQ(player.Url(), u"\\Music\\Dune.mp3");
    }

    // The player has let the plug-in go.
    auto canUnload = reinterpret_cast<HRESULT (*)()>(GetProcAddress(library, "DllCanUnloadNow"));
    EXPECT_EQ(canUnload(), S_OK);
    FreeLibrary(library);
}

// A playlist that plays on by itself: the song after one with lyrics is of a type that
// "Lyrics File Type" leaves out, so none of the earlier song's lines may stay on the screen
// against its position; the song after it has lyrics again.
TEST_F(PlayerEndToEnd, APlaylistPlaysOnPastASongWithoutLyricsType) {
    for (bool overlay : {true, false}) {
        SCOPED_TRACE(overlay ? "overlay" : "window");
        WceResetDevice(); // which sets the real clock
        WceSetClock(WCE_CLOCK_VIRTUAL, 1.0);
        UseOverlay(overlay);
        WriteSongs();
        WriteDeviceFile(u"\\Music\\Tide.ogg", std::string(512, '\0'));
        HMODULE library = InstallPlugin();
        ASSERT_NE(library, nullptr);
        {
            player::Player player;
            player.Add(u"\\Music\\Tide.mp3", 8.0);
            player.Add(u"\\Music\\Tide.ogg", 8.0); // beside a lyrics file of its name
            player.Add(u"\\Music\\Dune.mp3", 20.0);
            ASSERT_EQ(player.Play(), S_OK);
            Sleep(6500);
            EXPECT_LINE(110, 120); // "Seven boats out" at 6.5 s

            Sleep(3000); // the list goes on to the next song
            EXPECT_EQ(player.Url(), u"\\Music\\Tide.ogg");
            EXPECT_EQ(player.PlayState(), wmppsPlaying);
            Sleep(4000); // past every time of the earlier song's lines
            EXPECT_LINE(-1, -1);
            EXPECT_EQ(InkWidth(IsNextColour), -1);

            Sleep(10000); // and on to the next one, 7.5 s in
            EXPECT_EQ(player.Url(), u"\\Music\\Dune.mp3");
            EXPECT_LINE(121, 146); // "Sand, wind and sky", as in the test above
        }
        FreeLibrary(library);
    }
}

} // namespace
