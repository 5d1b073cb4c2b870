// A song played through the media engine: the filter graph that RenderFile builds for it,
// with the controls, the position and the events that the player uses.
#pragma once

#include <memory>
#include <string>

#include "wce/atl.h"
#include "wce/dshow.h"
#include "wce/user.h"

namespace player {

class SongGraph {
public:
    // The graph of the song at a device path, which posts `message` to `window` whenever it
    // queues events; null when the song cannot be rendered (missing, not media, cut short).
    static std::shared_ptr<SongGraph> Render(const std::u16string& url, HWND window, UINT message);

    // Seconds, known before the graph plays; 0 when the graph cannot tell.
    double Duration() const;
    // Seconds, from any thread: one query of the graph.
    double Position() const;

    // On the thread that owns the window.
    void Run();
    void Pause();
    void Seek(double seconds);
    // Nothing of the graph runs any more.
    void Stop();
    // Takes the queued events: whether the stream has ended (played to its end, or stopped
    // by an error), or the graph could not start.
    bool TakeEnd();

private:
    SongGraph() = default;
    // Takes the queued events: whether one of them ended the stream.
    bool DrainEvents();

    atl::ComPtr<IGraphBuilder> graph_;
    atl::ComPtr<IMediaControl> control_;
    atl::ComPtr<IMediaSeeking> seeking_;
    atl::ComPtr<IMediaEventEx> events_;
    HWND window_ = nullptr;
    UINT message_ = 0;
    bool runFailed_ = false;
};

} // namespace player
