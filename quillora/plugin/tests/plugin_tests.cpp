// The plug-in object without its polling thread: interfaces, the plain UI methods, the
// song URL, the events and the position conversion. The core double is handed to the object
// directly, as SetCore keeps it.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

#include "fake_core.h"
#include "quillora/plugin/quillora_plugin.h"

namespace {

using Plugin = atl::ComObject<CQuillora>;

// Owns one plug-in object for a test's scope. Storing the core directly skips SetCore, so no sink
// is advised and no thread starts, and a test can drive polls and events step by step. Declare the
// FakeCore before the Held: locals are destroyed in reverse order, and the plug-in still releases
// its core while going away.
struct Held {
    Plugin* object = nullptr;
    explicit Held(FakeCore* core = nullptr) {
        Plugin::CreateInstance(&object);
        object->AddRef();
        if (core) {
            // The plug-in's own reference, taken here because SetCore does not run.
            core->AddRef();
            object->core = core; // released by ReleaseCore
        }
    }
    ~Held() { object->Release(); }
    CQuillora* operator->() const { return object; }
};

// The plug-in has two COM bases, so the pointer for each interface must be the right base part of
// the object.
TEST(PluginObject, AnswersItsTwoInterfacesAndIUnknown) {
    Held plugin;
    void* unknown = nullptr;
    void* events = nullptr;
    void* ui = nullptr;
    ASSERT_EQ(plugin.object->QueryInterface(IID_IUnknown, &unknown), S_OK);
    ASSERT_EQ(plugin.object->QueryInterface(IID_IWMPEvents, &events), S_OK);
    ASSERT_EQ(plugin.object->QueryInterface(IID_IWMPPluginUI, &ui), S_OK);
    EXPECT_EQ(unknown, events); // IWMPEvents also serves IUnknown
    EXPECT_EQ(ui, static_cast<IWMPPluginUI*>(plugin.object));
    // Starts non-null, so the null check below proves that a refused query clears the output.
    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(plugin.object->QueryInterface(IID_IDispatch, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    // Each successful query added a reference; without these releases the object would outlive
    // Held.
    for (void* p : {unknown, events, ui})
        static_cast<IUnknown*>(p)->Release();
}

// No method is called before the registry is read, so the association is expected from
// construction alone.
TEST(PluginObject, StartsDisconnectedAndAssociatesLyricsFilesWithText) {
    Held plugin;
    EXPECT_EQ(plugin->playState, wmppsStopped);
    EXPECT_EQ(plugin->pollThread, nullptr);
    EXPECT_EQ(plugin->core, nullptr);
    EXPECT_EQ(plugin->eventsConnectionPoint, nullptr);

    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u".lrc", 0, 0, &key), ERROR_SUCCESS);
    WCHAR text[32] = {};
    // The size goes in as bytes, not characters, and the null value name selects the key's default
    // value.
    DWORD type = 0, size = sizeof(text);
    EXPECT_EQ(RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(text), &size),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(type, DWORD(REG_SZ));
    EXPECT_EQ(std::u16string(text), u"txtfile");
}

TEST(PluginObject, UiMethodsDoNothing) {
    Held plugin;
    VARIANT value;
    // Sets the type to VT_EMPTY, so the later check shows that GetProperty left the variant alone.
    VariantInit(&value);
    HWND window = nullptr;
    EXPECT_EQ(plugin->GetProperty(u"Name", nullptr), E_POINTER);
    EXPECT_EQ(plugin->GetProperty(u"Name", &value), E_NOTIMPL);
    EXPECT_EQ(value.vt, VT_EMPTY);
    EXPECT_EQ(plugin->SetProperty(u"Name", &value), E_NOTIMPL);
    EXPECT_EQ(plugin->Create(nullptr, &window), E_NOTIMPL);
    EXPECT_EQ(plugin->Destroy(), E_NOTIMPL);
    EXPECT_EQ(plugin->DisplayPropertyPage(nullptr), E_NOTIMPL);
    EXPECT_EQ(plugin->TranslateAccelerator(nullptr), E_NOTIMPL);
}

TEST(PluginObject, SongUrlIsCopiedAndClipped) {
    WCHAR buffer[MAX_PATH];
    {
        Held plugin;
        // A leftover character makes the clearing visible: without a core the call must fail and
        // still leave an empty string.
        buffer[0] = u'x';
        EXPECT_EQ(plugin->GetSongUrl(buffer), E_FAIL); // no core
        EXPECT_EQ(buffer[0], 0);
    }
    // Lives outside the inner block, so its count can be read after the plug-in is destroyed.
    FakeCore core;
    {
        Held plugin(&core);
        EXPECT_EQ(plugin->GetSongUrl(buffer), S_OK);
        EXPECT_EQ(std::u16string(buffer), u"\\Music\\song.mp3");

        // 301 characters, more than the buffer holds: with MAX_PATH at 260, the first 259 and a
        // terminator remain.
        core.url = u"\\" + std::u16string(300, u'a');
        EXPECT_EQ(plugin->GetSongUrl(buffer), S_OK);
        EXPECT_EQ(std::u16string(buffer), core.url.substr(0, MAX_PATH - 1));

        core.urlResult = E_FAIL; // the query's result stands; the URL is empty
        EXPECT_EQ(plugin->GetSongUrl(buffer), S_OK);
        EXPECT_EQ(buffer[0], 0);
    }
    // Only the test's own reference is left, so the stored core and the player interface taken by
    // each GetSongUrl were released.
    EXPECT_EQ(core.refs, 1);
}

TEST(PluginObject, PositionInWholeMilliseconds) {
    // Covers truncation toward zero on both sides (12345.6 gives 12345, -1.9 gives -1 and not -2),
    // saturation (1e10 seconds is 1e13 ms, far beyond INT_MAX) and NaN, which no range comparison
    // would catch.
    const struct {
        double seconds;
        INT ms;
    } cases[] = {
        {12.3456, 12345}, {0.0, 0},         {0.0009, 0},       {-0.0019, -1},
        {1e10, INT_MAX},  {-1e10, INT_MIN}, {std::nan(""), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CQuillora::PositionToMilliseconds(c.seconds), c.ms) << c.seconds;
}

TEST(PluginObject, PollsOnlyWhilePlayingAndTransitionsKeepTheState) {
    FakeCore core;
    core.position = 12.3456;
    Held plugin(&core);
    // The object starts out stopped, so the poll ends with S_FALSE before it asks for a position.
    EXPECT_EQ(plugin->PollPosition(), S_FALSE);
    EXPECT_EQ(core.positionReads, 0);

    plugin->PlayStateChange(wmppsPlaying);
    EXPECT_EQ(plugin->PollPosition(), S_OK);
    EXPECT_EQ(core.positionReads, 1);
    // None of these values may replace the playing state; otherwise the poll after the loop would
    // return S_FALSE and lyrics would stall during a transition.
    for (LONG other : {0, 4, 6, 8, 9, 10}) {
        plugin->PlayStateChange(other);
        EXPECT_EQ(plugin->playState, wmppsPlaying) << other;
    }
    EXPECT_EQ(plugin->PollPosition(), S_OK);
    EXPECT_EQ(core.positionReads, 2);

    // The poll reports its own E_FAIL, not the core's code, and reads no position.
    core.controlsResult = E_NOINTERFACE;
    EXPECT_EQ(plugin->PollPosition(), E_FAIL);
    core.controlsResult = S_OK;

    plugin->PlayStateChange(wmppsPaused);
    EXPECT_EQ(plugin->playState, wmppsPaused);
    EXPECT_EQ(plugin->PollPosition(), S_FALSE);
    plugin->PlayStateChange(wmppsStopped);
    EXPECT_EQ(plugin->playState, wmppsStopped);
    // Still the two reads made while playing: the failed poll and the paused one added none.
    EXPECT_EQ(core.positionReads, 2);
}

// Uses urlReads as the count of song openings: opening the media makes 1, playing after the pause
// 2, and playing after the stop 3.
TEST(PluginObject, PlayingReopensTheSongOnlyAfterAPauseOrStop) {
    FakeCore core;
    Held plugin(&core);
    const CLyricsCtrl& ctrl = plugin->lyricsCtrl;

    plugin->OpenStateChange(wmposMediaOpening); // not the open state: nothing
    EXPECT_EQ(core.urlReads, 0);
    plugin->OpenStateChange(wmposMediaOpen);
    EXPECT_EQ(core.urlReads, 1);
    EXPECT_EQ(std::u16string(ctrl.songPath), u"\\Music\\song.mp3");
    EXPECT_FALSE(ctrl.IsDisplayHidden()); // the settings placed the display

    // The first play event follows the media open with the display already visible, so a second
    // opening would be wasted work.
    plugin->PlayStateChange(wmppsPlaying); // shown: the song is not opened again
    EXPECT_EQ(core.urlReads, 1);

    // Pausing hides the display, and that is what makes the next play event open the song again.
    plugin->PlayStateChange(wmppsPaused);
    EXPECT_TRUE(ctrl.IsDisplayHidden());
    plugin->PlayStateChange(wmppsPlaying);
    EXPECT_EQ(core.urlReads, 2);
    EXPECT_FALSE(ctrl.IsDisplayHidden());

    // Stopping closes the song, so the next play event has to restore both the open song and the
    // visible display.
    plugin->PlayStateChange(wmppsStopped);
    EXPECT_FALSE(ctrl.songOpen);
    plugin->PlayStateChange(wmppsPlaying);
    EXPECT_EQ(core.urlReads, 3);
    EXPECT_TRUE(ctrl.songOpen);
    EXPECT_FALSE(ctrl.IsDisplayHidden());
}

} // namespace
