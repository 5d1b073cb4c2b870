// The stand-in media player of the emulated handheld.
//
// A player runs its own thread with a message loop: it owns a hidden top-level window, so
// that the broadcast "WMPlayer_PluginAddRemove" reaches it, and every change of its state
// happens on that thread, which is also where it calls the advised IWMPEvents sinks and the
// plug-ins' SetCore. The control calls below may come from any thread; they wait until the
// player's thread has done them.
//
// Background UI plug-ins are found as the device's player finds them: every subkey of
// HKEY_LOCAL_MACHINE "SOFTWARE\Microsoft\MediaPlayer\UIPlugins" that is a class id with a
// Capabilities value whose kind is PLUGIN_TYPE_BACKGROUND; the class's InprocServer32 module
// is loaded, asked through DllGetClassObject for its factory, the factory creates the
// plug-in's IWMPPluginUI, and SetCore hands it the core. A plug-in whose key went away gets
// SetCore(NULL) and is released at the next scan; all get it at shutdown.
//
// Events, in the order a song's life fires them:
//   opening a song:   PlayStateChange(9) unless stopped, OpenStateChange(8), CurrentItemChange,
//                     OpenStateChange(12), OpenStateChange(13); a file that cannot be opened
//                     gives MediaError and Error instead of the last two, and the player goes
//                     on as at the end of the song
//   starting play:    PlayStateChange(9) unless already 9, then PlayStateChange(3)
//   pause:            PlayStateChange(2);      stop: PlayStateChange(1), position 0
//   seek:             PositionChange(old, new)
//   every PlayStateChange is followed by StatusChange (get_status follows the play state)
//   end of a song:    EndOfStream(0), PlayStateChange(8), then the next song opens and plays,
//                     or, after the last one, PlayStateChange(1)
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "wce/wmp.h"

namespace player {

// The state of an outside player that the engine follows, as its source reports it.
struct Followed {
    // The source's identity of the track (player, track id, address): a new one opens the
    // song again, even at the same URL.
    std::string track;
    std::u16string url;                // the song's device path; empty when none is open
    double duration = 0;               // seconds; 0 when the player does not know it
    WMPPlayState state = wmppsStopped; // playing, paused or stopped
    double position = 0;               // seconds, read at `atCount`
    LONGLONG atCount = 0;              // the device's performance counter at the read
    double rate = 1;                   // media seconds per second while playing
    bool seeked = false;               // the player moved the position itself
};

// What drives a player that follows an outside one. The source reports each change of the
// outside player from a thread of its own; the engine takes it over on the player's thread,
// with the events of the device's player, and counts the position on from the last report
// at its rate, so that reading it costs no call to the outside player.
class Source {
public:
    using Report = std::function<void(const Followed&)>;
    virtual ~Source() = default;
    // Begins to report, first the state as it is now. `report` returns once the engine has
    // taken the change over.
    virtual void Start(Report report) = 0;
    // Ends the reports, and waits until none runs any more.
    virtual void Stop() = 0;
};

// Media time follows the device clock (GetTickCount / QueryPerformanceCounter): real or
// virtual, at the speed the emulator sets (WceSetClock). The player's thread is a device
// thread, so on the virtual clock a song plays as far as the clock has moved, and ends, and
// the next one starts, at exactly its time.
struct Options {
    bool loadPlugins = true; // scan the registry for plug-ins when the player starts
    // Set: each song plays through the media engine's filter graph, heard on the host's sound
    // server where the device profile and the clock let it (WceDeviceProfile.silentAudio).
    // Its length is the graph's whatever the playlist says (the file headers' where the
    // graph cannot tell it before playing), the position is the graph's, the song ends when
    // the graph completes, and one the graph cannot render is skipped as a file that cannot
    // be opened. Stop lets the graph go. Unset, songs only keep time on the device clock,
    // for the lengths the playlist gives.
    bool renderThroughGraph = false;
    // Called on the reading thread each time a plug-in reads the position through
    // IWMPControls, with the answer and the URL that get_URL gives at that time.
    std::function<void(double seconds, const std::u16string& url)> positionRead;
    // Set: the player follows this source instead of its own playlist, and refuses every
    // control (E_ACCESSDENIED), the plug-ins' and its own alike; it never ends a song itself.
    std::shared_ptr<Source> source;
};

class Engine;

class Player {
public:
    explicit Player(const Options& options = {});
    // Plug-ins get SetCore(NULL) and are released, then the thread ends.
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Playlist. A duration below 0 is read from the file (MPEG audio or WAV), or from its
    // graph when songs play through the graph.
    void Add(const std::u16string& url, double durationSeconds = -1);
    void Clear();

    // Controls, as IWMPControls offers them. Play opens the current song first when none is
    // open; Next and Previous keep playing when the player was playing. E_FAIL when the
    // playlist is empty or there is no song in that direction.
    HRESULT Play();
    HRESULT Pause();
    HRESULT Stop();
    HRESULT Next();
    HRESULT Previous();
    HRESULT Seek(double seconds);

    WMPOpenState OpenState() const;
    WMPPlayState PlayState() const;
    double Position() const;    // seconds
    double Duration() const;    // of the open song, in seconds; 0 when none is open
    int CurrentIndex() const;   // -1 before the first song is opened
    std::u16string Url() const; // of the open song; empty when none is

    // The core that plug-ins get (no reference is added); it outlives the player while a
    // plug-in holds it, answering E_UNEXPECTED to controls after shutdown.
    IWMPCore* Core() const;
    DWORD ThreadId() const;

    // Scans the registry now, as on "WMPlayer_PluginAddRemove"; the class ids loaded after it.
    std::vector<CLSID> ScanPlugins();
    std::vector<CLSID> Plugins() const;

    // Runs work on the player's thread and waits for it.
    void Run(const std::function<void()>& work);

private:
    std::shared_ptr<Engine> engine_;
};

} // namespace player
