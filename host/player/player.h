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

// Media time follows the device clock (GetTickCount / QueryPerformanceCounter): real or
// virtual, at the speed the emulator sets (WceSetClock). The player's thread is a device
// thread, so on the virtual clock a song plays as far as the clock has moved, and ends, and
// the next one starts, at exactly its time.
struct Options {
    bool loadPlugins = true; // scan the registry for plug-ins when the player starts
    // Called on the reading thread each time a plug-in reads the position through
    // IWMPControls, with the answer and the URL that get_URL gives at that time.
    std::function<void(double seconds, const std::u16string& url)> positionRead;
};

class Engine;

class Player {
public:
    explicit Player(const Options& options = {});
    // Plug-ins get SetCore(NULL) and are released, then the thread ends.
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Playlist. A duration below 0 is read from the file (MPEG audio or WAV).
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
