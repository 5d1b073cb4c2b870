// The player's engine: its state, its thread and the COM objects it hands to plug-ins.
//
// Lock order: the engine's lock is taken last and never held while a sink, a plug-in or any
// other outside code (the song's graph included) runs; state changes happen on the player's
// thread only, reads on any.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "player.h"
#include "song_graph.h"
#include "wce/atl.h"
#include "wce/wmp.h"

namespace player {

struct Song {
    std::u16string url;
    double duration; // seconds
};

// The window timer of the player's thread that fires when the playing song reaches its end.
constexpr UINT_PTR kEndTimer = 1;
// The message that the open song's graph posts to the player's window when it queues events.
constexpr UINT kGraphEventMessage = WM_APP + 2;

struct LoadedPlugin {
    CLSID clsid;
    HMODULE module;
    IWMPPluginUI* ui;
};

class Engine : public std::enable_shared_from_this<Engine> {
public:
    explicit Engine(const Options& options);
    ~Engine();

    // Starts the thread and waits until its loop runs; Shutdown ends it (idempotent).
    void Start();
    void Shutdown();
    // False when the thread has ended.
    bool Run(const std::function<void()>& work);
    // Runs a control on the player's thread: its result, or E_UNEXPECTED once the thread
    // has ended.
    HRESULT Control(const std::function<HRESULT()>& control);
    DWORD ThreadId() const { return threadId_; }
    bool OnPlayerThread() const;

    // Reads, from any thread.
    WMPOpenState OpenState() const;
    WMPPlayState PlayState() const;
    double Position() const;
    // The position and the URL of the open song (empty when none is), read together; a
    // null url reads the position alone.
    double PositionOfSong(std::u16string* url) const;
    const Options& GetOptions() const { return options_; }
    int CurrentIndex() const;
    bool CurrentSong(Song* song) const;
    IWMPCore* Core() const { return core_; }

    // Changes, on the player's thread.
    void Add(const std::u16string& url, double duration);
    void Clear();
    HRESULT Play();
    HRESULT Pause();
    HRESULT Stop();
    HRESULT Step(int direction);
    HRESULT Seek(double seconds);
    // Ends the song that has played to its end, or sets the timer for when it will.
    void Tick();
    // Ends the song whose graph has played it to its end.
    void TakeGraphEvents();
    HRESULT Close();
    // Takes over the state that the source reports: a new track opens (or, without a URL,
    // closes) the song, the play state follows, and the position and rate are the report's.
    void Follow(const Followed& state);
    bool Following() const { return options_.source != nullptr; }

    // Sinks of the connection point.
    HRESULT Advise(IWMPEvents* sink, DWORD* cookie);
    HRESULT Unadvise(DWORD cookie);
    std::vector<std::pair<DWORD, atl::ComPtr<IWMPEvents>>> Sinks() const;

    // Plug-ins (player.cpp), on the player's thread.
    std::vector<CLSID> ScanPlugins();
    std::vector<CLSID> Plugins() const;
    UINT PluginMessage() const { return pluginMessage_; }

private:
    static DWORD WINAPI ThreadProc(LPVOID engine);
    void ThreadMain();
    void Fire(const std::function<void(IWMPEvents*)>& event);
    void SetPlayState(WMPPlayState state);
    void SetOpenState(WMPOpenState state);
    bool Open(int index);
    // The song's length in seconds, below 0 when it cannot be played; through the graph,
    // `graph` receives the song's graph.
    double Prepare(const Song& song, std::shared_ptr<SongGraph>* graph) const;
    // The graph of the open song again, after a stop let it go, at the position kept.
    bool RebuildGraph();
    // Stops the open song's graph and lets it go, keeping its position.
    void ReleaseGraph();
    bool PlaysThroughGraph() const { return options_.renderThroughGraph && !Following(); }
    // Whether the engine times the end of the song itself (else its graph or its followed
    // player tells it).
    bool TimesTheEnd() const { return !Following() && !PlaysThroughGraph(); }
    void StartPlaying();
    void EndOfSong();
    double PositionLocked() const; // the clock's, or the one kept while no graph is open
    double ElapsedLocked() const; // device seconds since the anchor
    void Anchor(double position); // position now, clock anchored at now
    void ScheduleEnd();
    void UnloadPlugin(const LoadedPlugin& plugin);
    void UnloadAll();

    Options options_;
    IWMPCore* core_ = nullptr; // one reference, dropped at shutdown

    mutable std::mutex lock_;
    std::vector<Song> playlist_;
    int current_ = -1;
    WMPOpenState openState_ = wmposUndefined;
    WMPPlayState playState_ = wmppsUndefined;
    // Through the graph: the open song's graph, null while stopped. Changed under the lock
    // on the player's thread, which alone reads it without.
    std::shared_ptr<SongGraph> graph_;
    double base_ = 0;          // position at the anchor (through the graph: while stopped)
    double rate_ = 1;          // media seconds per device second while playing
    std::string track_;        // the followed track
    LONGLONG anchorCount_ = 0; // the device's performance counter at the anchor
    double countsPerSecond_ = 1;
    std::map<DWORD, atl::ComPtr<IWMPEvents>> sinks_;
    DWORD nextCookie_ = 1;
    std::vector<LoadedPlugin> plugins_;
    std::vector<HMODULE> lingering_; // modules whose DllCanUnloadNow said S_FALSE

    // A device thread, so that the virtual clock waits for it; the creator waits for it to
    // start and to end on the device clock too.
    HANDLE thread_ = nullptr;
    HANDLE started_ = nullptr;
    DWORD threadId_ = 0;
    HWND window_ = nullptr;
    UINT pluginMessage_ = 0;
    std::mutex startLock_;
    bool running_ = false;
};

// The core object of an engine, with one reference for the caller.
IWMPCore* NewCore(std::shared_ptr<Engine> engine);

} // namespace player
