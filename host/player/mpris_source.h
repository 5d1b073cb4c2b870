// A desktop media player as the stand-in player's source: any program on the session bus
// that implements MPRIS (org.mpris.MediaPlayer2.Player), through GDBus.
//
// The source watches the bus for players that appear and quit, and follows one of them: the
// one named, else the one that plays (it keeps the one it follows while that plays, and
// otherwise takes the first one that does). It reads a player's properties once when it
// appears, takes PropertiesChanged and Seeked as they come, and reads Position again only
// when the play state, the track or the rate changed; nothing is asked per position read.
// A player that reports no position is counted on from the start of the track on the
// device clock.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "player.h"

namespace player {

// A host folder shown in the device at a device folder.
struct FolderMapping {
    std::string hostFolder;    // absolute, without a trailing slash
    std::u16string deviceFolder; // "\Storage Card\Music", without a trailing backslash
};

// The device path of a track's xesam:url: a file:// address inside one of the folders (the
// first that holds it), with its components joined by backslashes. Empty, with `why` set,
// for a stream, a file outside every folder, or a path the device cannot hold.
std::u16string DevicePathOfUrl(const std::string& url, const std::vector<FolderMapping>& folders,
                               std::string* why);

struct MprisOptions {
    // "vlc" follows org.mpris.MediaPlayer2.vlc and its instances (org.mpris.MediaPlayer2.vlc.*);
    // empty follows the one that plays.
    std::string player;
    std::vector<FolderMapping> folders;
    // The bus to watch; empty is the session bus of the environment.
    std::string busAddress;
};

class MprisSource : public Source {
public:
    explicit MprisSource(MprisOptions options);
    ~MprisSource() override;
    MprisSource(const MprisSource&) = delete;
    MprisSource& operator=(const MprisSource&) = delete;

    // Throws std::runtime_error when the bus cannot be reached.
    void Start(Report report) override;
    void Stop() override;

    // What the source follows, or why nothing is shown: for the status line, from any thread.
    std::string Status() const;
    // The bus calls made so far (reads of properties and names), from any thread.
    unsigned long BusCalls() const;

    struct Watch; // the bus side, on the source's own thread

private:
    MprisOptions options_;
    std::unique_ptr<Watch> watch_;
};

} // namespace player
