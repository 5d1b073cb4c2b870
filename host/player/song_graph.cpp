// A song's filter graph and what the player asks of it.
#include "song_graph.h"

#include <cmath>
#include <utility>

namespace player {

namespace {

// Drives one song through a DirectShow filter graph: building it, running it, timing it and
// noticing its end. Render hands out a song only when every step has succeeded, so the other
// methods use the interfaces without null checks. The graph posts a window message when events
// wait; TakeEnd then empties the queue and answers whether the song is over. A failed Run takes
// that same route, with a flag in place of an event.
constexpr double kUnitsPerSecond = 1e7; // REFERENCE_TIME counts 100 ns

} // namespace

std::shared_ptr<SongGraph> SongGraph::Render(const std::u16string& url, HWND window, UINT message) {
    std::shared_ptr<SongGraph> song(new SongGraph);
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                song->graph_.Out())) ||
        FAILED(song->graph_->RenderFile(url.c_str(), nullptr)) ||
        FAILED(song->graph_.As(song->control_, IID_IMediaControl)) ||
        FAILED(song->graph_.As(song->seeking_, IID_IMediaSeeking)) ||
        FAILED(song->graph_.As(song->events_, IID_IMediaEventEx)) ||
        FAILED(song->events_->SetNotifyWindow(reinterpret_cast<OAHWND>(window), LONG(message), 0)))
        return nullptr;
    song->window_ = window;
    song->message_ = message;
    return song;
}

double SongGraph::Duration() const {
    LONGLONG duration = 0;
    return SUCCEEDED(seeking_->GetDuration(&duration)) ? double(duration) / kUnitsPerSecond : 0;
}

double SongGraph::Position() const {
    LONGLONG position = 0;
    return SUCCEEDED(seeking_->GetCurrentPosition(&position)) ? double(position) / kUnitsPerSecond
                                                              : 0;
}

void SongGraph::Run() {
    if (SUCCEEDED(control_->Run())) return;
    // A graph that cannot start ends its song, through the message its events would post.
    runFailed_ = true;
    PostMessageW(window_, message_, 0, 0);
}

void SongGraph::Pause() {
    control_->Pause();
}

void SongGraph::Seek(double seconds) {
    DrainEvents(); // what the stream queued before the seek is over with it
    // 2.5 s becomes 25,000,000; rounding keeps a value just under a whole unit from being cut to
    // the one below.
    LONGLONG position = std::llround(seconds * kUnitsPerSecond);
    seeking_->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr,
                           AM_SEEKING_NoPositioning);
}

void SongGraph::Stop() {
    control_->Stop();
}

bool SongGraph::TakeEnd() {
    const bool ended = DrainEvents();
    // The queue is drained before the flag is looked at, so no event stays behind when a failed
    // start already decides; exchange clears the flag, so that failure is reported once.
    return std::exchange(runFailed_, false) || ended;
}

bool SongGraph::DrainEvents() {
    bool ended = false;
    LONG code = 0;
    LONG_PTR param1 = 0, param2 = 0;
    while (events_->GetEvent(&code, &param1, &param2, 0) == S_OK) {
        ended = ended || code == EC_COMPLETE || code == EC_ERROR_ABORT || code == EC_USERABORT;
        events_->FreeEventParams(code, param1, param2);
    }
    return ended;
}

} // namespace player
