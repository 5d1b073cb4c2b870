// The stand-in player: events of a song's life in order on the player's thread, the
// connection point's bookkeeping, media time on the device clock, sample songs played through
// the media engine's graph, and plug-ins found through the registry.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "duration.h"
#include "mpris_source.h"
#include "player.h"
#include "test_plugin.h"
#include "wce/host.h"
#include "wce/kernel.h"
#include "wce/files.h"
#include "wce/module.h"
#include "wce/registry.h"
#include "wce/user.h"

namespace {

using Lines = std::vector<std::string>;

// Records the events it receives, and whether each came on the player's thread.
class Sink final : public WmpEventsIgnored {
public:
    explicit Sink(DWORD playerThread = 0) : playerThread_(playerThread) {}

    // Hands over the record and starts an empty one. statusAfter_ is a length of the old record
    // and goes with it: a 6 left behind would make a rightful StatusChange after the sixth new
    // line count as a repeated one.
    Lines Take() {
        std::lock_guard guard(lock_);
        statusAfter_ = 0;
        return std::exchange(lines_, {});
    }
    std::atomic<ULONG> refs = 1; // the player's thread adds and drops references too

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IUnknown || iid == IID_IWMPEvents) {
            *object = static_cast<IWMPEvents*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // Counts without deleting, as the tests own their sinks on the stack or through a unique_ptr.
    STDMETHODIMP_(ULONG) Release() override { return --refs; }

    STDMETHODIMP_(void) OpenStateChange(LONG s) override { Note("Open " + std::to_string(s)); }
    STDMETHODIMP_(void) PlayStateChange(LONG s) override { Note("Play " + std::to_string(s)); }
    STDMETHODIMP_(void) AudioLanguageChange(LONG) override { Note("AudioLanguageChange"); }
    // Expected right after each play state change only; anywhere else it shows in the record.
    STDMETHODIMP_(void) StatusChange() override {
        std::lock_guard guard(lock_);
        // A call leaves no line when the last line is a Play line and no StatusChange has come
        // since it. After five lines ending in "Play 9" the first call stores 5; a second finds 5
        // equal to the size and adds "Status", which breaks the exact comparison.
        if (lines_.empty() || lines_.back().rfind("Play ", 0) != 0 || statusAfter_ == lines_.size())
            lines_.push_back("Status");
        statusAfter_ = lines_.size();
    }
    STDMETHODIMP_(void) ScriptCommand(BSTR, BSTR) override { Note("ScriptCommand"); }
    STDMETHODIMP_(void) NewStream() override { Note("NewStream"); }
    STDMETHODIMP_(void) Disconnect(LONG) override { Note("Disconnect"); }
    STDMETHODIMP_(void) Buffering(VARIANT_BOOL) override { Note("Buffering"); }
    STDMETHODIMP_(void) Error() override { Note("Error"); }
    STDMETHODIMP_(void) Warning(LONG, LONG, BSTR) override { Note("Warning"); }
    STDMETHODIMP_(void) EndOfStream(LONG r) override { Note("EndOfStream " + std::to_string(r)); }
    STDMETHODIMP_(void) PositionChange(double from, double to) override {
        // to_string writes six decimals and the cut keeps five characters, so 2.5 reads 2.500 and
        // 12 reads 12.00.
        Note("Position " + std::to_string(from).substr(0, 5) + " " +
             std::to_string(to).substr(0, 5));
    }
    STDMETHODIMP_(void) MarkerHit(LONG) override { Note("MarkerHit"); }
    STDMETHODIMP_(void) CurrentItemChange(IDispatch* media) override {
        IWMPMedia* item = nullptr;
        std::string line = "Item";
        if (media &&
            SUCCEEDED(media->QueryInterface(IID_IWMPMedia, reinterpret_cast<void**>(&item)))) {
            BSTR name = nullptr;
            item->get_name(&name);
            line += " ";
            for (UINT i = 0; i < SysStringLen(name); ++i)
                line += static_cast<char>(name[i]);
            SysFreeString(name);
            item->Release();
        }
        Note(line);
    }
    STDMETHODIMP_(void) MediaError(IDispatch*) override { Note("MediaError"); }

private:
    void Note(const std::string& line) {
        std::lock_guard guard(lock_);
        // A line from a wrong thread gets a " !" at its end, so the exact comparison with the
        // expected lines also checks the thread.
        lines_.push_back(GetCurrentThreadId() == playerThread_ ? line : line + " !");
    }
    std::mutex lock_;
    Lines lines_;
    size_t statusAfter_ = 0; // the record's length at the last StatusChange
    DWORD playerThread_;
};

bool KeyExists(HKEY root, const WCHAR* path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// Four bytes of text, not media: enough for a player that times songs by the length given to Add,
// and a song that the filter graph fails to render. A failed assertion here returns from this
// helper and does not end the calling test.
void WriteSong(const WCHAR* path) {
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, "song", 4, &written, nullptr);
    CloseHandle(file);
}

IConnectionPoint* EventsPoint(IWMPCore* core) {
    IConnectionPointContainer* container = nullptr;
    IConnectionPoint* point = nullptr;
    EXPECT_EQ(
        core->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)),
        S_OK);
    EXPECT_EQ(container->FindConnectionPoint(IID_IWMPEvents, &point), S_OK);
    container->Release();
    return point;
}

// Reads the position through the COM interfaces that a plug-in would use, not through Player. The
// -1 it starts from cannot be mistaken for the start of a song when a call fails to write.
double CorePosition(IWMPCore* core) {
    IWMPControls* controls = nullptr;
    double seconds = -1;
    EXPECT_EQ(core->get_controls(&controls), S_OK);
    EXPECT_EQ(controls->get_currentPosition(&seconds), S_OK);
    controls->Release();
    return seconds;
}

player::Options WithoutPlugins() {
    player::Options options;
    options.loadPlugins = false;
    return options;
}

// The test's thread is a device thread on the virtual clock: its Sleep is the time that the
// song plays, and everything due meanwhile has happened when it returns.
class OnVirtualClock : public testing::Test {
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

class Playback : public OnVirtualClock {
protected:
    // The player and its sink stand before the songs are added, so nothing that follows escapes
    // the record. The files carry no length; the 10.0 and 4.0 seconds given here decide when each
    // song ends.
    void SetUp() override {
        OnVirtualClock::SetUp();
        CreateDirectoryW(u"\\Music", nullptr);
        WriteSong(u"\\Music\\First.mp3");
        WriteSong(u"\\Music\\Second.mp3");
        StartPlayer(WithoutPlugins());
        player_->Add(u"\\Music\\First.mp3", 10.0);
        player_->Add(u"\\Music\\Second.mp3", 4.0);
    }
    // The order is fixed: the sink needs the player's thread id, and Advise needs the sink. The
    // cookie it fills in is what TearDown uses to disconnect.
    void StartPlayer(const player::Options& options) {
        player_ = std::make_unique<player::Player>(options);
        sink_ = std::make_unique<Sink>(player_->ThreadId());
        point_ = EventsPoint(player_->Core());
        ASSERT_EQ(point_->Advise(sink_.get(), &cookie_), S_OK);
    }
    // Disconnects before the player goes, then checks that only the test's own reference to the
    // sink is left. The sink itself is still alive at that point, and the clock is restored last.
    void TearDown() override {
        point_->Unadvise(cookie_);
        point_->Release();
        player_.reset();
        EXPECT_EQ(sink_->refs, 1u);
        OnVirtualClock::TearDown();
    }

    // A step of a scripted run: what is done, the events it fires, the state and position
    // after it.
    struct Step {
        const char* step;
        std::function<void(player::Player&)> action;
        Lines events;
        WMPPlayState state;
        double position;
    };
    // Positions compare exactly, or within tolerance when one is given.
    void RunScript(std::span<const Step> script, double tolerance = 0) {
        // Take empties the record at each step, so an event that comes too early or too late fails
        // the step where it turns up. The comparison follows the action directly, which relies on
        // Player's calls returning once their events have been fired.
        for (const Step& s : script) {
            s.action(*player_);
            EXPECT_EQ(sink_->Take(), s.events) << s.step;
            EXPECT_EQ(player_->PlayState(), s.state) << s.step;
            if (tolerance == 0)
                EXPECT_DOUBLE_EQ(CorePosition(player_->Core()), s.position) << s.step;
            else
                EXPECT_NEAR(CorePosition(player_->Core()), s.position, tolerance) << s.step;
        }
    }

    std::unique_ptr<player::Player> player_;
    std::unique_ptr<Sink> sink_;
    IConnectionPoint* point_ = nullptr;
    DWORD cookie_ = 0;
};

// Walks two songs through play, pause, seek, stop and list moves. The states beside the lines show
// that Play 1, 2, 3 and 9 are stopped, paused, playing and transitioning. The seek to 9.0 leaves 1
// s of the 10 s song, so the 1.5 s sleep after it crosses into the second song and ends at 0.5.
// There Play 9 is fired before the next file is opened, and Play 3 after.
TEST_F(Playback, ASongsLifeFiresItsEventsInOrderOnThePlayersThread) {
    const Step script[] = {
        {"play",
         [](player::Player& p) { p.Play(); },
         {"Open 8", "Item First", "Open 12", "Open 13", "Play 9", "Play 3"},
         wmppsPlaying,
         0},
        {"2.5 s", [](player::Player&) { Sleep(2500); }, {}, wmppsPlaying, 2.5},
        {"pause", [](player::Player& p) { p.Pause(); }, {"Play 2"}, wmppsPaused, 2.5},
        {"time stands while paused", [](player::Player&) { Sleep(1000); }, {}, wmppsPaused, 2.5},
        {"resume", [](player::Player& p) { p.Play(); }, {"Play 9", "Play 3"}, wmppsPlaying, 2.5},
        {"seek", [](player::Player& p) { p.Seek(9.0); }, {"Position 2.500 9.000"}, wmppsPlaying, 9},
        {"end of the first song",
         [](player::Player&) { Sleep(1500); },
         {"EndOfStream 0", "Play 8", "Play 9", "Open 8", "Item Second", "Open 12", "Open 13",
          "Play 3"},
         wmppsPlaying,
         0.5},
        {"stop", [](player::Player& p) { p.Stop(); }, {"Play 1"}, wmppsStopped, 0},
        {"play again", [](player::Player& p) { p.Play(); }, {"Play 9", "Play 3"}, wmppsPlaying, 0},
        {"previous while playing",
         [](player::Player& p) { p.Previous(); },
         {"Play 9", "Open 8", "Item First", "Open 12", "Open 13", "Play 3"},
         wmppsPlaying,
         0},
        {"next while paused",
         [](player::Player& p) {
             p.Pause();
             // Moving on from a pause opens the next song without starting it: no Play 3 follows,
             // and the state stays transitioning until the next step calls Play.
             p.Next();
         },
         {"Play 2", "Play 9", "Open 8", "Item Second", "Open 12", "Open 13"},
         wmppsTransitioning,
         0},
        {"play to the end of the list",
         [](player::Player& p) {
             p.Play();
             // Far more than the second song's 4 s, so the stop comes from the list's end and then
             // lasts: nothing wraps round to the first song.
             Sleep(60000);
         },
         {"Play 3", "EndOfStream 0", "Play 8", "Play 1"},
         wmppsStopped,
         0},
    };
    RunScript(script);
    EXPECT_EQ(player_->OpenState(), wmposMediaOpen);
    EXPECT_EQ(player_->Url(), u"\\Music\\Second.mp3");
    EXPECT_EQ(player_->Next(), E_FAIL);
}

TEST_F(Playback, TheCoreAnswersWhatIsPlaying) {
    IWMPCore* core = player_->Core();
    BSTR url = nullptr;
    EXPECT_EQ(core->get_URL(&url), S_OK);
    EXPECT_EQ(SysStringLen(url), 0u); // nothing open yet
    SysFreeString(url);

    IWMPControls* controls = nullptr;
    ASSERT_EQ(core->get_controls(&controls), S_OK);
    EXPECT_EQ(controls->play(), S_OK); // from this thread, done on the player's
    // The six lines are Open 8, the item, Open 12, Open 13, Play 9 and Play 3. They are there as
    // soon as play returns, so the call waits for the player's thread.
    EXPECT_EQ(sink_->Take().size(), 6u);
    // The first song takes 10 s of the 12.345, which leaves 2.345 s of the second, short of its 4
    // s end. No Sleep follows, so the later questions all meet the same moment.
    Sleep(12345);
    double seconds = 0;
    EXPECT_EQ(controls->get_currentPosition(&seconds), S_OK);
    EXPECT_DOUBLE_EQ(seconds, 2.345); // the second song, which began at the first one's end
    IWMPPlayer* playerInterface = nullptr;
    ASSERT_EQ(core->QueryInterface(IID_IWMPPlayer, reinterpret_cast<void**>(&playerInterface)),
              S_OK);
    EXPECT_EQ(playerInterface->get_URL(&url), S_OK);
    EXPECT_EQ(std::u16string(url, SysStringLen(url)), u"\\Music\\Second.mp3");
    SysFreeString(url);
    WMPOpenState open;
    WMPPlayState play;
    EXPECT_EQ(playerInterface->get_openState(&open), S_OK);
    EXPECT_EQ(playerInterface->get_playState(&play), S_OK);
    EXPECT_EQ(open, wmposMediaOpen);
    EXPECT_EQ(play, wmppsPlaying);
    IWMPMedia* media = nullptr;
    ASSERT_EQ(core->get_currentMedia(&media), S_OK);
    double duration = 0;
    EXPECT_EQ(media->get_duration(&duration), S_OK);
    EXPECT_EQ(duration, 4.0);
    media->Release();
    playerInterface->Release();
    controls->Release();
}

TEST_F(Playback, AFileThatCannotBeOpenedIsSkipped) {
    player_->Clear();
    player_->Add(u"\\Music\\Missing.mp3", 3.0);
    player_->Add(u"\\Music\\First.mp3", 10.0);
    sink_->Take();
    EXPECT_EQ(player_->Play(), S_OK);
    EXPECT_EQ(sink_->Take(), (Lines{"Open 8", "Item Missing", "MediaError", "Error", "Open 8",
                                    "Item First", "Open 12", "Open 13", "Play 9", "Play 3"}));
    EXPECT_EQ(player_->CurrentIndex(), 1);
}

const std::string kMusic = QUILLORA_SAMPLES_DIR "/My Documents/My Music";

// The sample songs at \Music, played through the graph on the device clock.
class ThroughTheGraph : public Playback {
protected:
    // Calls the clock fixture's SetUp and passes over Playback's, which would write text files
    // into \Music and start a player without the graph. Playback's TearDown still applies, since
    // StartPlayer fills the same members.
    void SetUp() override {
        OnVirtualClock::SetUp();
        ASSERT_TRUE(WceMountFolder(u"\\Music", kMusic.c_str(), TRUE));
        player::Options options = WithoutPlugins();
        options.renderThroughGraph = true;
        StartPlayer(options);
    }
};

// The sample songs are MPEG-2 layer III at 16 kHz: 576 samples a frame.
constexpr double kFrameSeconds = 576.0 / 16000;

// Whether this process holds the host file open.
bool HostFileIsOpen(const std::string& path) {
    // The entries under /proc/self/fd are links to resolved absolute paths, so the path asked for
    // is resolved first; canonical throws when the file does not exist.
    const std::filesystem::path file = std::filesystem::canonical(path);
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code gone; // the directory's own descriptor, for one
        // With an error code given, a link that cannot be read yields an empty path, which equals
        // no file, and the search goes on.
        if (std::filesystem::read_symlink(entry.path(), gone) == file) return true;
    }
    return false;
}

double OpenSongDuration(IWMPCore* core) {
    IWMPMedia* media = nullptr;
    double seconds = -1;
    EXPECT_EQ(core->get_currentMedia(&media), S_OK);
    if (media) {
        media->get_duration(&seconds);
        media->Release();
    }
    return seconds;
}

TEST_F(ThroughTheGraph, ASampleSongKeepsTheGraphsTimeAndEndsWithIt) {
    const std::string quietRoom = kMusic + "/Quiet Room.mp3";
    player_->Add(u"\\Music\\Quiet Room.mp3", 99.0); // the graph knows better
    player_->Add(u"\\Music\\Harbour Lights.mp3");
    const Step script[] = {
        {"play",
         [](player::Player& p) { p.Play(); },
         {"Open 8", "Item Quiet Room", "Open 12", "Open 13", "Play 9", "Play 3"},
         wmppsPlaying,
         0},
        {"2.5 s", [](player::Player&) { Sleep(2500); }, {}, wmppsPlaying, 2.5},
        {"pause", [](player::Player& p) { p.Pause(); }, {"Play 2"}, wmppsPaused, 2.5},
        {"the position holds while paused",
         [](player::Player&) { Sleep(1000); },
         {},
         wmppsPaused,
         2.5},
        {"resume", [](player::Player& p) { p.Play(); }, {"Play 9", "Play 3"}, wmppsPlaying, 2.5},
        {"seek",
         [](player::Player& p) { p.Seek(12.0); },
         {"Position 2.500 12.00"},
         wmppsPlaying,
         12.0},
        {"on from there", [](player::Player&) { Sleep(1000); }, {}, wmppsPlaying, 13.0},
    };
    // The graph counts positions in units of 1e-7 s, so 1e-6 allows ten of them.
    RunScript(script, 1e-6);
    const double duration = OpenSongDuration(player_->Core());
    // Two separate measures of the same file, one from the graph and one from reading the file,
    // may differ by a frame of 0.036 s. The 99.0 given to Add must not come through.
    EXPECT_NEAR(duration, player::FileDuration(u"\\Music\\Quiet Room.mp3"), kFrameSeconds);
    EXPECT_TRUE(HostFileIsOpen(quietRoom));

    // The song ends when its graph has played it to the end; the next one starts then.
    Sleep(2000);
    EXPECT_EQ(sink_->Take(), (Lines{"EndOfStream 0", "Play 8", "Play 9", "Open 8",
                                    "Item Harbour Lights", "Open 12", "Open 13", "Play 3"}));
    // The script left the first song at 13.0 and 2 s have passed since, so 15 less the second
    // song's position is the moment the first one ended. Were the second at 0.6, the first would
    // have lasted 14.4 s.
    const double next = CorePosition(player_->Core());
    EXPECT_NEAR(13.0 + 2.0 - next, duration, kFrameSeconds);
    EXPECT_FALSE(HostFileIsOpen(quietRoom));

    // Stop lets the graph go; play builds it again.
    const std::string harbourLights = kMusic + "/Harbour Lights.mp3";
    EXPECT_TRUE(HostFileIsOpen(harbourLights));
    EXPECT_EQ(player_->Stop(), S_OK);
    EXPECT_FALSE(HostFileIsOpen(harbourLights));
    EXPECT_EQ(CorePosition(player_->Core()), 0.0);
    EXPECT_EQ(player_->Seek(5.0), S_OK); // while stopped: where play starts
    EXPECT_EQ(player_->Play(), S_OK);
    Sleep(500);
    // Stop, seek and play leave their lines in one record. The seek while stopped fires a position
    // change from 0 to 5, and after half a second of play the position is 5.5, so the rebuilt
    // graph began at the sought place and not at 0.
    EXPECT_EQ(sink_->Take(), (Lines{"Play 1", "Position 0.000 5.000", "Play 9", "Play 3"}));
    EXPECT_NEAR(CorePosition(player_->Core()), 5.5, 1e-6);
    EXPECT_EQ(player_->Previous(), S_OK);
    EXPECT_EQ(sink_->Take(),
              (Lines{"Play 9", "Open 8", "Item Quiet Room", "Open 12", "Open 13", "Play 3"}));
    EXPECT_FALSE(HostFileIsOpen(harbourLights));
    EXPECT_EQ(CorePosition(player_->Core()), 0.0);
}

TEST_F(ThroughTheGraph, ASongTheGraphCannotRenderIsSkipped) {
    WriteSong(u"\\Notes.mp3"); // not media
    player_->Add(u"\\Missing.mp3");
    player_->Add(u"\\Notes.mp3");
    player_->Add(u"\\Music\\Quiet Room.mp3");
    EXPECT_EQ(player_->Play(), S_OK);
    // A file that is missing and a file that is not media leave the same four lines each: Open 8,
    // the item, MediaError and Error. The first Play line comes only with the song that renders,
    // at index 2.
    EXPECT_EQ(sink_->Take(), (Lines{"Open 8", "Item Missing", "MediaError", "Error", "Open 8",
                                    "Item Notes", "MediaError", "Error", "Open 8",
                                    "Item Quiet Room", "Open 12", "Open 13", "Play 9", "Play 3"}));
    EXPECT_EQ(player_->CurrentIndex(), 2);
    Sleep(1000);
    EXPECT_NEAR(CorePosition(player_->Core()), 1.0, 1e-6);
}

TEST(ConnectionPoint, KeepsOneReferencePerAdvisedSink) {
    player::Player player(WithoutPlugins());
    IConnectionPoint* point = EventsPoint(player.Core());
    IID iid{};
    EXPECT_EQ(point->GetConnectionInterface(&iid), S_OK);
    EXPECT_EQ(iid, IID_IWMPEvents);
    IConnectionPointContainer* container = nullptr;
    EXPECT_EQ(point->GetConnectionPointContainer(&container), S_OK);
    // An invalid non-null value to begin with, so the null found afterwards can come only from the
    // call that failed.
    IConnectionPoint* other = reinterpret_cast<IConnectionPoint*>(1);
    EXPECT_EQ(container->FindConnectionPoint(IID_IWMPPluginUI, &other), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(other, nullptr);
    container->Release();

    // The sinks are declared after the player and are therefore destroyed before it, so both must
    // be disconnected by the end of the test.
    Sink a, b;
    DWORD first = 0, second = 0;
    EXPECT_EQ(point->Advise(&a, &first), S_OK);
    EXPECT_EQ(point->Advise(&b, &second), S_OK);
    EXPECT_NE(first, 0u);
    EXPECT_NE(first, second);
    EXPECT_EQ(a.refs, 2u);

    IEnumConnections* connections = nullptr;
    ASSERT_EQ(point->EnumConnections(&connections), S_OK);
    CONNECTDATA items[3];
    ULONG fetched = 0;
    // Three are asked for and two exist, so Next fills two and answers S_FALSE, which means fewer
    // than asked and is no failure.
    EXPECT_EQ(connections->Next(3, items, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(items[0].dwCookie, first);
    EXPECT_EQ(items[1].dwCookie, second);
    // Each CONNECTDATA carries a reference that passes to the caller. Without these releases the
    // count checked below would be 3 instead of 2.
    for (ULONG i = 0; i < fetched; ++i)
        items[i].pUnk->Release();
    connections->Release();
    EXPECT_EQ(a.refs, 2u);

    // A sink without the event interface, and cookies that are not advised.
    struct NotASink : IUnknown {
        STDMETHODIMP QueryInterface(REFIID, void** o) override {
            *o = nullptr;
            return E_NOINTERFACE;
        }
        STDMETHODIMP_(ULONG) AddRef() override { return 2; }
        STDMETHODIMP_(ULONG) Release() override { return 1; }
    } notASink;
    // Starts as 7 so that the 0 afterwards shows that a refused Advise clears the cookie.
    DWORD cookie = 7;
    EXPECT_EQ(point->Advise(&notASink, &cookie), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(cookie, 0u);
    EXPECT_EQ(point->Advise(nullptr, &cookie), E_POINTER);
    EXPECT_EQ(point->Unadvise(0), CONNECT_E_NOCONNECTION);

    EXPECT_EQ(point->Unadvise(first), S_OK);
    EXPECT_EQ(point->Unadvise(first), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(a.refs, 1u);
    player.Add(u"\\nothing.mp3", 1);
    player.Play();
    EXPECT_TRUE(a.Take().empty());
    EXPECT_FALSE(b.Take().empty());
    EXPECT_EQ(point->Unadvise(second), S_OK);
    point->Release();
    EXPECT_EQ(b.refs, 1u);
}

// The real clock, sped up: 1 s of song in 20 ms.
class FastRealClock : public testing::Test {
protected:
    void SetUp() override { WceSetClock(WCE_CLOCK_REAL, 50.0); }
    void TearDown() override { WceSetClock(WCE_CLOCK_REAL, 1.0); }
};

TEST_F(FastRealClock, ScaledTimeEndsTheSongOnItsOwn) {
    WriteSong(u"\\Short.mp3");
    player::Player player(WithoutPlugins());
    Sink sink(player.ThreadId());
    IConnectionPoint* point = EventsPoint(player.Core());
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
    player.Add(u"\\Short.mp3", 1.0);
    ASSERT_EQ(player.Play(), S_OK);
    // The bound of 500 rounds ends the wait if the song does not stop, and the check after the
    // loop then fails.
    for (int i = 0; i < 500 && player.PlayState() != wmppsStopped; ++i) {
        // The song may end between the loop's check and this call, so the 0 to 1.0 range has to
        // hold on both sides of the end.
        const double position = player.Position();
        EXPECT_GE(position, 0.0);
        EXPECT_LE(position, 1.0);
        Sleep(5);
    }
    EXPECT_EQ(player.PlayState(), wmppsStopped);
    player.Run([] {}); // the player's thread has finished firing the stop
    EXPECT_EQ(sink.Take(), (Lines{"Open 8", "Item Short", "Open 12", "Open 13", "Play 9", "Play 3",
                                  "EndOfStream 0", "Play 8", "Play 1"}));
    point->Unadvise(cookie);
    point->Release();
}

// The test plug-in's record, read through the module's export.
std::string TakeRecord(HMODULE plugin) {
    auto take =
        reinterpret_cast<TestPluginTakeRecordProc>(GetProcAddress(plugin, "TestPluginTakeRecord"));
    // The expected records are far shorter than 4096 bytes. Each call returns what has gathered
    // since the one before, as the later expectations show, so a record read here cannot be read
    // again.
    char buffer[4096];
    take(buffer, sizeof buffer);
    return buffer;
}

using Plugins = OnVirtualClock;

TEST_F(Plugins, TheRegisteredPluginIsLoadedDrivenAndLetGo) {
    ASSERT_TRUE(WceMountFolder(u"\\Windows", WCE_TEST_PLUGIN_DIR, TRUE));
    CreateDirectoryW(u"\\Music", nullptr);
    WriteSong(u"\\Music\\Song.mp3");
    HMODULE plugin =
        LoadLibraryW(u"\\Windows\\TestPlugin.dll"); // held: the record outlives unloading
    ASSERT_NE(plugin, nullptr);
    auto registerServer =
        reinterpret_cast<HRESULT (*)()>(GetProcAddress(plugin, "DllRegisterServer"));
    ASSERT_EQ(registerServer(), S_OK);
    // Another plug-in kind is not loaded in the background.
    HKEY other = nullptr;
    RegCreateKeyExW(
        HKEY_LOCAL_MACHINE,
        u"SOFTWARE\\Microsoft\\MediaPlayer\\UIPlugins\\{11111111-2222-3333-4444-555555555555}", 0,
        nullptr, 0, KEY_ALL_ACCESS, nullptr, &other, nullptr);
    const DWORD displayArea = PLUGIN_TYPE_DISPLAYAREA;
    RegSetValueExW(other, u"Capabilities", 0, REG_DWORD,
                   reinterpret_cast<const BYTE*>(&displayArea), 4);
    RegCloseKey(other);

    {
        // Default options load plug-ins, so the registry has to be filled before this line. The
        // inner block ends the player ahead of the last checks, which read what shutdown recorded.
        player::Player player;
        ASSERT_EQ(player.Plugins(), std::vector<CLSID>{CLSID_TestPlugin});
        auto thread =
            reinterpret_cast<TestPluginThreadProc>(GetProcAddress(plugin, "TestPluginThread"));
        EXPECT_EQ(thread(), player.ThreadId());

        player.Add(u"\\Music\\Song.mp3", 30.0);
        player.Play();
        // The 1.25 s played here come back in the record as the position of the second
        // PlayStateChange 3, since no time passes between pause and resume.
        Sleep(1250);
        player.Pause();
        player.Play();
        player.Stop();
        EXPECT_EQ(TakeRecord(plugin), "SetCore core\n"
                                      "OpenStateChange 8\n"
                                      "CurrentItemChange\n"
                                      "OpenStateChange 12\n"
                                      "OpenStateChange 13 \\Music\\Song.mp3\n"
                                      "PlayStateChange 9\n"
                                      "PlayStateChange 3 at 0.000\n"
                                      "PlayStateChange 2\n"
                                      "PlayStateChange 9\n"
                                      "PlayStateChange 3 at 1.250\n"
                                      "PlayStateChange 1\n");

        // Unregistered: the broadcast makes the player let the plug-in go.
        auto unregisterServer =
            reinterpret_cast<HRESULT (*)()>(GetProcAddress(plugin, "DllUnregisterServer"));
        ASSERT_EQ(unregisterServer(), S_OK);
        // The entry of the other kind was made under this key, so unregistering one plug-in must
        // not take the whole key away.
        EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\MediaPlayer\\UIPlugins"));
        PostMessageW(HWND_BROADCAST, RegisterWindowMessageW(u"WMPlayer_PluginAddRemove"), 0, 0);
        // PostMessageW returns before the player has handled the message, so the test waits, for
        // at most 500 times 10 ms, or 5 s of device time.
        for (int i = 0; i < 500 && !player.Plugins().empty(); ++i)
            Sleep(10);
        EXPECT_TRUE(player.Plugins().empty());
        EXPECT_EQ(TakeRecord(plugin), "SetCore null\n");

        // Registered again: the next scan loads it again, and shutdown lets it go.
        ASSERT_EQ(registerServer(), S_OK);
        EXPECT_EQ(player.ScanPlugins(), std::vector<CLSID>{CLSID_TestPlugin});
        EXPECT_EQ(TakeRecord(plugin), "SetCore core\n");
    }
    EXPECT_EQ(TakeRecord(plugin), "SetCore null\n");
    auto canUnload = reinterpret_cast<HRESULT (*)()>(GetProcAddress(plugin, "DllCanUnloadNow"));
    EXPECT_EQ(canUnload(), S_OK);
    EXPECT_TRUE(FreeLibrary(plugin));
    // A module stays loaded while any load of it is unmatched. The test has just given up its own,
    // so a null handle shows that the player freed each of its loads too.
    EXPECT_EQ(GetModuleHandleW(u"TestPlugin.dll"), nullptr);
}

} // namespace

// A source that reports what the test tells it, on the test's thread.
class ScriptedSource : public player::Source {
public:
    // Keeps the callback for Send, which therefore belongs between Start and Stop; Stop drops it
    // so that nothing is reported to a player that has let go.
    void Start(Report report) override {
        report_ = std::move(report);
        report_(player::Followed{}); // nothing open yet
    }
    void Stop() override { report_ = nullptr; }
    void Send(const player::Followed& state) { report_(state); }

private:
    Report report_;
};

player::Followed Track(const std::string& id, const std::u16string& url, WMPPlayState state,
                       double position, double rate = 1, bool seeked = false) {
    player::Followed followed;
    followed.track = id;
    followed.url = url;
    followed.state = state;
    followed.position = position;
    followed.rate = rate;
    followed.seeked = seeked;
    return followed;
}

// Feeds the player the states of another player that it follows and checks the events it makes of
// them. A pause at 4.2 s against the counted 4.0 fires no position change, yet a jump from 1.0 to
// 30.0 does, even without the seek flag. A new id opens the same file again, and a track that the
// device cannot open stops the player.
TEST_F(OnVirtualClock, AFollowedPlayersChangesBecomeTheDevicesEvents) {
    CreateDirectoryW(u"\\Music", nullptr);
    WriteSong(u"\\Music\\First.mp3"); // no length in it: the followed player knows it
    auto source = std::make_shared<ScriptedSource>();
    player::Options options = WithoutPlugins();
    options.source = source;
    player::Player player(options);
    Sink sink(player.ThreadId());
    IConnectionPoint* point = EventsPoint(player.Core());
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
    const std::u16string first = u"\\Music\\First.mp3";
    const struct {
        const char* step;
        std::function<void()> action;
        Lines events;
        WMPPlayState state;
        double position;
    } script[] = {
        {"a track plays",
         [&] { source->Send(Track("1", first, wmppsPlaying, 3.0)); },
         {"Open 8", "Item First", "Open 12", "Open 13", "Play 9", "Play 3"},
         wmppsPlaying,
         3.0},
        {"its position runs on between reports, past no length",
         [] { Sleep(1000); }, {}, wmppsPlaying, 4.0},
        {"paused a little later than counted",
         [&] { source->Send(Track("1", first, wmppsPaused, 4.2)); },
         {"Play 2"},
         wmppsPaused,
         4.2},
        {"playing at double rate",
         [&] {
             // One second at rate 2.0 adds two, so 4.2 becomes 6.2 without another report.
             source->Send(Track("1", first, wmppsPlaying, 4.2, 2.0));
             Sleep(1000);
         },
         {"Play 9", "Play 3"},
         wmppsPlaying,
         6.2},
        {"a seek",
         [&] { source->Send(Track("1", first, wmppsPlaying, 1.0, 2.0, true)); },
         {"Position 6.200 1.000"},
         wmppsPlaying,
         1.0},
        {"a position moved without a seek",
         [&] { source->Send(Track("1", first, wmppsPlaying, 30.0, 2.0)); },
         {"Position 1.000 30.00"},
         wmppsPlaying,
         30.0},
        {"the same file as a new track opens again",
         [&] { source->Send(Track("2", first, wmppsPlaying, 0)); },
         {"Play 9", "Open 8", "Item First", "Open 12", "Open 13", "Play 3"},
         wmppsPlaying,
         0},
        {"a track the device cannot open",
         [&] { source->Send(Track("3", u"http://radio.example/live", wmppsPlaying, 0)); },
         {"Play 9", "Open 8", "Item live", "MediaError", "Error", "Play 1"},
         wmppsStopped,
         0},
        {"its play state changes nothing",
         [&] { source->Send(Track("3", u"http://radio.example/live", wmppsPaused, 5)); },
         {},
         wmppsStopped,
         0},
        {"the player quits", [&] { source->Send(player::Followed{}); }, {"Open 0"}, wmppsStopped, 0},
    };
    for (const auto& s : script) {
        s.action();
        EXPECT_EQ(sink.Take(), s.events) << s.step;
        EXPECT_EQ(player.PlayState(), s.state) << s.step;
        EXPECT_DOUBLE_EQ(CorePosition(player.Core()), s.position) << s.step;
    }
    // The followed player is never controlled, neither by plug-ins nor by the program.
    IWMPControls* controls = nullptr;
    ASSERT_EQ(player.Core()->get_controls(&controls), S_OK);
    EXPECT_EQ(controls->play(), E_ACCESSDENIED);
    EXPECT_EQ(controls->put_currentPosition(3), E_ACCESSDENIED);
    controls->Release();
    EXPECT_EQ(player.Seek(1), E_ACCESSDENIED);
    EXPECT_EQ(sink.Take(), Lines{});
    point->Unadvise(cookie);
    point->Release();
}

// Checks the mapping from track addresses to device paths, and the reason given where there is
// none. "Musical" begins with the letters of "Music" but is another folder, so a match has to end
// at a separator. Percent escapes decode as UTF-8: the bytes E9 9B A8 become the single character
// U+96E8.
TEST(MprisSource, TrackAddressesBecomeDevicePathsInsideTheFolders) {
    // The second folder maps to an empty device path, which puts it at the device's root: "My
    // Documents" inside it becomes \My Documents.
    const std::vector<player::FolderMapping> folders = {{"/home/u/Music", u"\\Storage Card\\Music"},
                                                        {"/home/u/device", u""}};
    const std::u16string music = u"\\Storage Card\\Music\\";
    const std::string longName(300, 'x');
    // (xesam:url, device path, why there is none)
    const struct {
        std::string url;
        std::u16string path;
        std::string why;
    } cases[] = {
        {"file:///home/u/Music/a/b.mp3", music + u"a\\b.mp3", ""},
        {"file:///home/u/Music/Harbour%20Lights.mp3", music + u"Harbour Lights.mp3", ""},
        {"file:///home/u/Music/%E9%9B%A8.mp3", music + u"\u96e8.mp3", ""},
        {"file:///home/u/device/My%20Documents/x.mp3", u"\\My Documents\\x.mp3", ""},
        {"file:///home/u/Musical/x.mp3", u"", "outside the music folder: /home/u/Musical/x.mp3"},
        {"file:///tmp/x.mp3", u"", "outside the music folder: /tmp/x.mp3"},
        {"file:///home/u/Music/" + longName, u"",
         "the path is too long for the device: /home/u/Music/" + longName},
        {"http://radio.example/live", u"", "a stream, not a file: http://radio.example/live"},
        {"file://host%", u"", "not a file address: file://host%"},
        {"", u"", "the player names no file"},
    };
    for (const auto& c : cases) {
        // Fresh for each case, so a reason left by an earlier one cannot pass for this one's; a
        // path that is found leaves it empty.
        std::string why;
        EXPECT_EQ(player::DevicePathOfUrl(c.url, folders, &why), c.path) << c.url;
        EXPECT_EQ(why, c.why) << c.url;
    }
}
