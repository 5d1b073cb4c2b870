// The plug-in object connected to a core double: SetCore's steps and results, the language
// labels, the polling thread, its pace and its end.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "fake_core.h"
#include "quillora/plugin/quillora_plugin.h"
#include "wce/host.h"

namespace {

using Plugin = atl::ComObject<CQuillora>;

// A plug-in object held by the test.
struct Held {
    Plugin* object = nullptr;
    Held() {
        Plugin::CreateInstance(&object);
        object->AddRef();
    }
    ~Held() { object->Release(); }
    CQuillora* operator->() const { return object; }
};

// Waits (bounded) until the core has been asked for the position more than `reads` times.
bool PolledBeyond(FakeCore& core, int reads) {
    for (int i = 0; i < 400; ++i) {
        if (core.positionReads > reads) return true;
        Sleep(5);
    }
    return false;
}

TEST(SetCore, NullLeavesNoThreadSinkOrCore) {
    Held plugin;
    EXPECT_EQ(plugin->SetCore(nullptr), S_OK);
    EXPECT_EQ(plugin->pollThread, nullptr);
    EXPECT_EQ(plugin->eventsConnectionPoint, nullptr);
    EXPECT_EQ(plugin->core, nullptr);

    FakeCore core;
    ASSERT_EQ(plugin->SetCore(&core), S_OK);
    EXPECT_NE(plugin->pollThread, nullptr);
    EXPECT_EQ(CeGetThreadPriority(plugin->pollThread), QUILLORA_POLL_PRIORITY);
    EXPECT_EQ(plugin->eventsCookie, 7u);
    EXPECT_NE(core.sink, nullptr);

    EXPECT_EQ(plugin->SetCore(nullptr), S_OK);
    EXPECT_EQ(plugin->pollThread, nullptr);
    EXPECT_EQ(plugin->eventsConnectionPoint, nullptr);
    EXPECT_EQ(plugin->eventsCookie, 0u);
    EXPECT_EQ(plugin->core, nullptr);
    EXPECT_EQ(core.unadviseCalls, 1);
    EXPECT_EQ(core.unadvisedCookie, 7u);
    EXPECT_EQ(core.sink, nullptr);
    EXPECT_EQ(core.refs, 1); // every reference the plug-in took was given back
}

TEST(SetCore, AFailingConnectionStepIsTheResultAndTheRestStillRuns) {
    struct Case {
        const char* what;
        bool offerContainer;
        HRESULT findResult;
        HRESULT adviseResult;
        DWORD cookie;
        HRESULT expected;
        int advises;
    };
    const Case cases[] = {
        {"no container", false, S_OK, S_OK, 7, E_NOINTERFACE, 0},
        {"no connection point", true, CONNECT_E_NOCONNECTION, S_OK, 7, CONNECT_E_NOCONNECTION, 0},
        {"advise refused", true, S_OK, E_OUTOFMEMORY, 7, E_OUTOFMEMORY, 1},
        {"cookie 0", true, S_OK, S_OK, 0, S_OK, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeCore core;
        core.offerContainer = c.offerContainer;
        core.findResult = c.findResult;
        core.adviseResult = c.adviseResult;
        core.adviseCookie = c.cookie;
        {
            Held plugin;
            EXPECT_EQ(plugin->SetCore(&core), c.expected);
            EXPECT_EQ(core.adviseCalls, c.advises);
            EXPECT_EQ(plugin->eventsConnectionPoint, nullptr);
            EXPECT_EQ(plugin->eventsCookie, 0u);
            EXPECT_EQ(plugin->core, &core);
            EXPECT_NE(plugin->pollThread, nullptr);
            EXPECT_NE(plugin->lyricsCtrl.hinstance, nullptr);

            // The thread polls all the same.
            plugin->PlayStateChange(wmppsPlaying);
            EXPECT_TRUE(PolledBeyond(core, 0));
            EXPECT_EQ(plugin->SetCore(nullptr), S_OK);
        }
        EXPECT_EQ(core.unadviseCalls, 0);
        // Only the double itself may still hold the sink it was given with cookie 0.
        EXPECT_EQ(core.refs, 1);
    }
}

TEST(SetCore, ASecondCoreReplacesTheFirst) {
    FakeCore first, second;
    Held plugin;
    ASSERT_EQ(plugin->SetCore(&first), S_OK);
    ASSERT_EQ(plugin->SetCore(&second), S_OK);
    EXPECT_EQ(first.unadviseCalls, 1);
    EXPECT_EQ(first.refs, 1);
    EXPECT_EQ(plugin->core, &second);
    EXPECT_NE(plugin->pollThread, nullptr);
    plugin->SetCore(nullptr);
    EXPECT_EQ(second.refs, 1);
}

TEST(Polling, FollowsThePlayStateAndEndsWithTheCore) {
    FakeCore core;
    core.position = 12.3456;
    Held plugin;
    ASSERT_EQ(plugin->SetCore(&core), S_OK);

    Sleep(120);
    EXPECT_EQ(core.positionReads, 0); // stopped: nothing is read

    plugin->PlayStateChange(wmppsPlaying);
    ASSERT_TRUE(PolledBeyond(core, 0));
    plugin->PlayStateChange(wmppsTransitioning); // keeps the last state: still polling
    int reads = core.positionReads;
    EXPECT_TRUE(PolledBeyond(core, reads));

    plugin->PlayStateChange(wmppsPaused);
    Sleep(60); // a poll that was under way when the state changed ends
    reads = core.positionReads;
    Sleep(150);
    EXPECT_EQ(core.positionReads, reads);

    // A failing controls query skips polls without ending the thread.
    plugin->PlayStateChange(wmppsPlaying);
    core.controlsResult = E_FAIL;
    Sleep(60);
    reads = core.positionReads;
    Sleep(100);
    EXPECT_EQ(core.positionReads, reads);
    core.controlsResult = S_OK;
    EXPECT_TRUE(PolledBeyond(core, reads));

    plugin->SetCore(nullptr);
    reads = core.positionReads;
    Sleep(150);
    EXPECT_EQ(core.positionReads, reads); // never after the core is released
}

TEST(Polling, TheFinalReleaseWhilePlayingEndsTheThread) {
    FakeCore core;
    core.adviseResult = E_FAIL; // no sink reference: the test's release is the last one
    {
        Held plugin;
        plugin->SetCore(&core);
        plugin->PlayStateChange(wmppsPlaying);
        ASSERT_TRUE(PolledBeyond(core, 0));
    }
    const int reads = core.positionReads;
    Sleep(100);
    EXPECT_EQ(core.positionReads, reads);
    EXPECT_EQ(core.refs, 1);
}

// On the device's virtual clock a poll takes no time at all, so this counts the polls of a
// playing song over device time: one every 50 ms. The test's thread is not a device thread:
// the clock moves on whenever the polling thread waits, so a run takes no real time, and a
// poll loop that never waits keeps the clock still and fails here at once.
TEST(Polling, OnePollEveryPeriodOfDeviceTime) {
    struct TimedCore : FakeCore {
        std::vector<DWORD> ticks; // of the first polls, written by the polling thread only
        STDMETHODIMP get_currentPosition(double* seconds) override {
            if (ticks.size() < 100) ticks.push_back(GetTickCount());
            return FakeCore::get_currentPosition(seconds);
        }
    } core;
    WceSetClock(WCE_CLOCK_VIRTUAL, 1.0);
    {
        Held plugin;
        plugin->playState = wmppsPlaying; // every poll reads the position; nothing is shown
        ASSERT_EQ(plugin->SetCore(&core), S_OK);
        for (int i = 0; i < 5000 && core.positionReads <= 40; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        plugin->SetCore(nullptr);
    }
    WceSetClock(WCE_CLOCK_REAL, 1.0);
    ASSERT_GT(core.ticks.size(), 40u);
    for (size_t i = 1; i <= 40; ++i)
        ASSERT_EQ(core.ticks[i] - core.ticks[i - 1], DWORD(QUILLORA_POLL_PERIOD)) << "poll " << i;
}

struct LabelCase {
    const char* language; // folder of the library variant, or null for none
    const char16_t* noLyrics;
    const char16_t* artist; // string 1004
    const char16_t* title;  // string 1003
    const char16_t* comment;
};

TEST(Labels, ComeFromTheLanguageLibraryBesideTheModule) {
    const LabelCase cases[] = {
        {nullptr, u"NO LYRICS FOUND", u"Artist:", u"Title:", u"Comment:"}, // built-in
        {"0409", u"No lyrics for this song", u"Artist:", u"Title:", u"Note:"},
        {"0804", u"本歌曲暂无歌词", u"歌手:", u"曲名:", u"附注:"},
        {"0404", u"本歌曲暫無歌詞", u"歌手:", u"曲名:", u"附註:"},
    };
    for (const LabelCase& c : cases) {
        SCOPED_TRACE(c.language ? c.language : "none");
        // The test program is the module here: it lives in "\Windows".
        if (c.language) {
            const std::string folder = std::string(QUILLORA_LANG_DIR) + "/" + c.language;
            ASSERT_TRUE(WceMountFolder(u"\\Windows", folder.c_str(), TRUE));
        }
        FakeCore core;
        {
            Held plugin;
            plugin->SetCore(&core);
            const CLyricsCtrl& ctrl = plugin->lyricsCtrl;
            EXPECT_EQ(std::u16string(ctrl.labelNoLyrics), c.noLyrics);
            EXPECT_EQ(std::u16string(ctrl.labelArtist), c.artist);
            EXPECT_EQ(std::u16string(ctrl.labelTitle), c.title);
            EXPECT_EQ(std::u16string(ctrl.labelComment), c.comment);
            plugin->SetCore(nullptr);
        }
        if (c.language) WceUnmountFolder(u"\\Windows");
    }
}

} // namespace
