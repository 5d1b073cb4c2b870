// The COM objects of the player (core, controls, connection point, media, enumerators) and
// the engine's playback state.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "core.h"
#include "duration.h"
#include "wce/atl.h"
#include "wce/files.h"
#include "wce/kernel.h"
#include "wce/user.h"

namespace player {

namespace {

// Automation without type information: the interfaces are called through their slots only.
template <class I> class NoTypeInfo : public I {
public:
    // A count of zero tells an Automation client that there is no type description to ask for,
    // which agrees with the failures returned by the three methods below.
    STDMETHODIMP GetTypeInfoCount(UINT* count) override {
        if (!count) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        // The out pointer is cleared although the call fails, so a caller that releases it without
        // checking the result does not touch a stray value.
        if (info) *info = nullptr;
        return DISP_E_BADINDEX;
    }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return DISP_E_UNKNOWNNAME;
    }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                        UINT*) override {
        return DISP_E_MEMBERNOTFOUND;
    }
};

// The caller owns the new string and frees it with SysFreeString. The text goes in by length, not
// up to a terminator, so a character of value zero inside it survives. When the allocation fails,
// the caller gets a null string together with E_OUTOFMEMORY.
HRESULT PutBstr(BSTR* out, const std::u16string& text) {
    if (!out) return E_POINTER;
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

// The path is cut off before the dot is looked for, so a dot in a folder's name does no harm.
// "\Music\v1.2\a.b.mp3" gives "a.b", since only the last extension goes, and ".mp3" stays whole
// because its dot is the first character.
std::u16string SongName(const std::u16string& url) {
    const size_t slash = url.find_last_of(u"\\/");
    std::u16string name = slash == std::u16string::npos ? url : url.substr(slash + 1);
    const size_t dot = name.rfind(u'.');
    if (dot != std::u16string::npos && dot > 0) name.erase(dot);
    return name;
}

std::u16string ClockText(double seconds) {
    // A negative length, which marks an unknown one, shows as 00:00. The rest is rounded to the
    // nearest second and the minutes do not roll over into hours: 75.6 gives 76 and so "01:16",
    // while 3725 gives "62:05".
    const long total = std::lround(std::max(0.0, seconds));
    char text[48];
    snprintf(text, sizeof text, "%02ld:%02ld", total / 60, total % 60);
    // Widening char by char is enough here, since the text holds only ASCII digits and a colon.
    return std::u16string(text, text + strlen(text));
}

// A snapshot enumerator of references (connections or connection points).
template <class IEnum, class Item> class Enumerator : public IEnum {
public:
    using Object = atl::ComObject<Enumerator>;

    // A new enumerator with one reference for the caller.
    static HRESULT New(const std::vector<Item>& items, size_t position, IEnum** out) {
        if (!out) return E_POINTER;
        *out = nullptr;
        Object* enumerator = nullptr;
        if (FAILED(Object::CreateInstance(&enumerator, items, position))) return E_OUTOFMEMORY;
        // A freshly created object has no reference yet; this query takes the first one, which
        // belongs to the caller.
        return enumerator->QueryInterface(Iid(), reinterpret_cast<void**>(out));
    }

    // The enumerator works on its own copy of the list and holds a reference to each item, so
    // connections that are added or dropped later neither change the enumeration nor leave it with
    // dead pointers. The destructor gives the references back.
    Enumerator(std::vector<Item> items, size_t position)
        : items_(std::move(items)), position_(position) {
        for (Item& item : items_)
            Unknown(item)->AddRef();
    }
    ~Enumerator() {
        for (Item& item : items_)
            Unknown(item)->Release();
    }

    HRESULT InternalQueryInterface(REFIID iid, void** object) {
        if (iid != IID_IUnknown && iid != Iid()) return E_NOINTERFACE;
        *object = static_cast<IEnum*>(this);
        return S_OK;
    }

    STDMETHODIMP Next(ULONG count, Item* out, ULONG* fetched) override {
        // By the rules of COM enumerators the caller may leave out the fetched count only when
        // asking for a single item, because the return code then tells whether it came.
        if (!out || (count > 1 && !fetched)) return E_POINTER;
        ULONG n = 0;
        // Each item handed out carries a reference that the caller must release. With three items
        // and the position at 2, a call for two copies one, sets fetched to 1 and returns S_FALSE.
        for (; n < count && position_ < items_.size(); ++n, ++position_) {
            out[n] = items_[position_];
            Unknown(out[n])->AddRef();
        }
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG count) override {
        // The position never passes the size of the list, so this unsigned difference cannot wrap.
        // Skipping 5 with 2 left moves to the end and returns S_FALSE.
        const size_t left = items_.size() - position_;
        position_ += std::min<size_t>(count, left);
        return count <= left ? S_OK : S_FALSE;
    }
    STDMETHODIMP Reset() override {
        position_ = 0;
        return S_OK;
    }
    // The copy starts at the current position, not at the beginning, and takes its own references
    // through the constructor.
    STDMETHODIMP Clone(IEnum** copy) override { return New(items_, position_, copy); }

private:
    static IUnknown* Unknown(const CONNECTDATA& item) { return item.pUnk; }
    static IUnknown* Unknown(IConnectionPoint* item) { return item; }
    // The item type alone decides at compile time which enumerator interface the object answers
    // to: CONNECTDATA means connections, anything else connection points.
    static const IID& Iid() {
        if constexpr (std::is_same_v<Item, CONNECTDATA>)
            return IID_IEnumConnections;
        else
            return IID_IEnumConnectionPoints;
    }

    std::vector<Item> items_;
    size_t position_;
};

// A media object holds a copy of its song, so it stays valid and unchanged when the engine's
// playlist is cleared or a length is filled in later.
class Media : public NoTypeInfo<IWMPMedia> {
public:
    // The name is built from the member song_, because the parameter has been moved from by then.
    // This relies on song_ being declared before name_, as members are initialised in the order of
    // their declaration.
    explicit Media(Song song) : song_(std::move(song)), name_(SongName(song_.url)) {}

    HRESULT InternalQueryInterface(REFIID iid, void** object) {
        if (iid != IID_IUnknown && iid != IID_IDispatch && iid != IID_IWMPMedia)
            return E_NOINTERFACE;
        *object = static_cast<IWMPMedia*>(this);
        return S_OK;
    }

    // Two media are identical when their source URLs match character for character, case included;
    // names and lengths play no part. A null or failing other object counts as different, not as
    // an error, and SysFreeString accepts the null string left in that case.
    STDMETHODIMP get_isIdentical(IWMPMedia* other, VARIANT_BOOL* identical) override {
        if (!identical) return E_POINTER;
        BSTR url = nullptr;
        const bool same = other && SUCCEEDED(other->get_sourceURL(&url)) && url &&
                          song_.url == std::u16string(url, SysStringLen(url));
        SysFreeString(url);
        *identical = same ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    STDMETHODIMP get_sourceURL(BSTR* url) override { return PutBstr(url, song_.url); }
    STDMETHODIMP get_name(BSTR* name) override { return PutBstr(name, name_); }
    STDMETHODIMP put_name(BSTR name) override {
        // The new name lives in this object only. Another media object made for the same song
        // takes its name from the URL again.
        name_ = name ? std::u16string(name, SysStringLen(name)) : std::u16string();
        return S_OK;
    }
    STDMETHODIMP get_imageSourceWidth(LONG* width) override { return Zero(width); }
    STDMETHODIMP get_imageSourceHeight(LONG* height) override { return Zero(height); }
    STDMETHODIMP get_markerCount(LONG* count) override { return Zero(count); }
    // The marker count above is zero, so no index can be valid; the attribute names below follow
    // the same rule.
    STDMETHODIMP getMarkerTime(LONG, double*) override { return E_INVALIDARG; }
    STDMETHODIMP getMarkerName(LONG, BSTR*) override { return E_INVALIDARG; }
    STDMETHODIMP get_duration(double* seconds) override {
        if (!seconds) return E_POINTER;
        *seconds = song_.duration;
        return S_OK;
    }
    STDMETHODIMP get_durationString(BSTR* text) override {
        return PutBstr(text, ClockText(song_.duration));
    }
    STDMETHODIMP get_attributeCount(LONG* count) override { return Zero(count); }
    STDMETHODIMP getAttributeName(LONG, BSTR*) override { return E_INVALIDARG; }
    STDMETHODIMP getItemInfo(BSTR, BSTR* value) override { return PutBstr(value, u""); }
    STDMETHODIMP setItemInfo(BSTR, BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP getItemInfoByAtom(LONG, BSTR* value) override { return PutBstr(value, u""); }
    STDMETHODIMP isMemberOf(IWMPPlaylist*, VARIANT_BOOL* member) override {
        if (!member) return E_POINTER;
        *member = VARIANT_FALSE;
        return S_OK;
    }
    STDMETHODIMP isReadOnlyItem(BSTR, VARIANT_BOOL* readOnly) override {
        if (!readOnly) return E_POINTER;
        *readOnly = VARIANT_TRUE;
        return S_OK;
    }

private:
    static HRESULT Zero(LONG* out) {
        if (!out) return E_POINTER;
        *out = 0;
        return S_OK;
    }

    Song song_;
    std::u16string name_;
};

// Gives the caller one reference to a new media object, taken by the query at the end.
HRESULT NewMedia(const Song& song, IWMPMedia** out) {
    atl::ComObject<Media>* media = nullptr;
    if (FAILED(atl::ComObject<Media>::CreateInstance(&media, song))) return E_OUTOFMEMORY;
    return media->QueryInterface(IID_IWMPMedia, reinterpret_cast<void**>(out));
}

// The controls and the connection point are parts of the core (atl::ComPart): they share
// its reference count, and each keeps its own identity.
class Controls : public NoTypeInfo<IWMPControls> {
public:
    // The engine pointer is not counted. It stays valid because this object is a member of the
    // core, which holds the engine by shared_ptr.
    explicit Controls(Engine* engine) : engine_(engine) {}

    HRESULT InternalQueryInterface(REFIID iid, void** object) {
        if (iid != IID_IUnknown && iid != IID_IDispatch && iid != IID_IWMPControls)
            return E_NOINTERFACE;
        *object = static_cast<IWMPControls*>(this);
        return S_OK;
    }

    // The answer depends on the name alone, not on what the player is doing: "next" is available
    // even on the last song. The comparison is exact, so "Play" is unknown, as is a null name.
    STDMETHODIMP get_isAvailable(BSTR item, VARIANT_BOOL* available) override {
        if (!available) return E_POINTER;
        static const char16_t* const kKnown[] = {
            u"play", u"pause", u"stop", u"next", u"previous", u"currentPosition", u"currentItem"};
        const std::u16string name = item ? std::u16string(item, SysStringLen(item)) : u"";
        *available = VARIANT_FALSE;
        for (const char16_t* known : kKnown)
            if (name == known) *available = VARIANT_TRUE;
        return S_OK;
    }
    STDMETHODIMP play() override {
        // The transport commands are passed to Engine::Control as callables instead of being run
        // here, and the caller gets the result that Control returns.
        return engine_->Control([this] { return engine_->Play(); });
    }
    STDMETHODIMP stop() override {
        return engine_->Control([this] { return engine_->Stop(); });
    }
    STDMETHODIMP pause() override {
        return engine_->Control([this] { return engine_->Pause(); });
    }
    STDMETHODIMP fastForward() override { return E_NOTIMPL; }
    STDMETHODIMP fastReverse() override { return E_NOTIMPL; }
    STDMETHODIMP get_currentPosition(double* seconds) override {
        if (!seconds) return E_POINTER;
        // The URL is read only when someone observes position reads; otherwise the plain position
        // is enough.
        const auto& observe = engine_->GetOptions().positionRead;
        if (!observe) {
            *seconds = engine_->Position();
            return S_OK;
        }
        // Position and URL come from one call, so the observer is not told a position together
        // with the URL of a song that was opened between two separate reads.
        std::u16string url;
        *seconds = engine_->PositionOfSong(&url);
        observe(*seconds, url);
        return S_OK;
    }
    STDMETHODIMP put_currentPosition(double seconds) override {
        return engine_->Control([this, seconds] { return engine_->Seek(seconds); });
    }
    STDMETHODIMP get_currentPositionString(BSTR* text) override {
        return PutBstr(text, ClockText(engine_->Position()));
    }
    STDMETHODIMP next() override {
        return engine_->Control([this] { return engine_->Step(1); });
    }
    STDMETHODIMP previous() override {
        return engine_->Control([this] { return engine_->Step(-1); });
    }
    STDMETHODIMP get_currentItem(IWMPMedia** media) override {
        if (!media) return E_POINTER;
        *media = nullptr;
        Song song;
        // Having no open song is not an error: the caller gets S_FALSE and the null pointer stored
        // above, so testing with SUCCEEDED alone is not enough before using the media.
        return engine_->CurrentSong(&song) ? NewMedia(song, media) : S_FALSE;
    }
    STDMETHODIMP put_currentItem(IWMPMedia*) override { return E_NOTIMPL; }
    STDMETHODIMP get_currentMarker(LONG* marker) override {
        if (!marker) return E_POINTER;
        *marker = 0;
        return S_OK;
    }
    STDMETHODIMP put_currentMarker(LONG) override { return E_INVALIDARG; }
    STDMETHODIMP playItem(IWMPMedia*) override { return E_NOTIMPL; }

private:
    Engine* engine_;
};

// The single source of player events. It keeps no list of its own: the engine stores the sinks and
// gives out the cookies, and this object translates between them and the COM interface.
class EventsPoint : public IConnectionPoint {
public:
    EventsPoint(IUnknown* core, Engine* engine) : core_(core), engine_(engine) {}

    HRESULT InternalQueryInterface(REFIID iid, void** object) {
        if (iid != IID_IUnknown && iid != IID_IConnectionPoint) return E_NOINTERFACE;
        *object = static_cast<IConnectionPoint*>(this);
        return S_OK;
    }

    STDMETHODIMP GetConnectionInterface(IID* iid) override {
        if (!iid) return E_POINTER;
        *iid = IID_IWMPEvents;
        return S_OK;
    }
    STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** container) override {
        if (!container) return E_POINTER;
        // The query goes to the owner and adds the reference that the caller has to release.
        return core_->QueryInterface(IID_IConnectionPointContainer,
                                     reinterpret_cast<void**>(container));
    }
    STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) override {
        // The cookie is set to 0 before anything can fail. The engine does not give out 0, so a
        // client can tell from it that no connection was made.
        if (!sink || !cookie) return E_POINTER;
        *cookie = 0;
        atl::ComPtr<IWMPEvents> events;
        // A sink may be any object, so it is asked for the events interface first; one without it
        // is refused here and does not reach the engine.
        if (FAILED(sink->QueryInterface(IID_IWMPEvents, events.Out())) || !events)
            return CONNECT_E_CANNOTCONNECT;
        return engine_->Advise(events.Get(), cookie);
    }
    STDMETHODIMP Unadvise(DWORD cookie) override { return engine_->Unadvise(cookie); }
    STDMETHODIMP EnumConnections(IEnumConnections** connections) override {
        std::vector<CONNECTDATA> items;
        // The items below hold bare pointers. This copy of the engine's list keeps the sinks alive
        // until the enumerator has taken its own references, so it must outlive the call to New.
        const auto sinks = engine_->Sinks();
        for (const auto& [cookie, sink] : sinks)
            items.push_back({sink.Get(), cookie});
        return Enumerator<IEnumConnections, CONNECTDATA>::New(items, 0, connections);
    }

private:
    IUnknown* core_; // the owner, which counts this part's references
    Engine* engine_;
};

// The object a client creates. It joins the controls and the events point to one engine: state
// queries read the engine directly, commands go through Engine::Control, and the few display
// settings are kept here under their own lock because playback does not depend on them.
class CoreObject : public NoTypeInfo<IWMPPlayer>, public IConnectionPointContainer {
public:
    explicit CoreObject(std::shared_ptr<Engine> engine)
        : engine_(std::move(engine)), controls_(Self(), engine_.get()),
          point_(Self(), Self(), engine_.get()) {}

    HRESULT InternalQueryInterface(REFIID iid, void** object) {
        // IUnknown is answered through the IWMPPlayer base each time. The class inherits IUnknown
        // along two paths, and COM compares objects by that pointer, so giving out the other base
        // would make one object look like two.
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IWMPCore ||
            iid == IID_IWMPPlayer)
            *object = static_cast<IWMPPlayer*>(this);
        else if (iid == IID_IConnectionPointContainer)
            *object = static_cast<IConnectionPointContainer*>(this);
        else
            return E_NOINTERFACE;
        return S_OK;
    }

    // IWMPCore
    STDMETHODIMP close() override {
        return engine_->Control([this] { return engine_->Close(); });
    }
    STDMETHODIMP get_URL(BSTR* url) override {
        Song song;
        return PutBstr(url, engine_->CurrentSong(&song) ? song.url : std::u16string());
    }
    STDMETHODIMP put_URL(BSTR url) override {
        // The text is copied because the string belongs to the caller, and the callable below
        // keeps its own copy.
        const std::u16string text = url ? std::u16string(url, SysStringLen(url)) : u"";
        return engine_->Control([this, text] {
            // The old song is stopped and the list emptied before the new URL goes in, so the
            // playlist holds just that one song. An empty URL ends there, with nothing to play.
            // The -1 marks the length as unknown, which makes Engine::Prepare look for it when the
            // song is opened.
            engine_->Stop();
            engine_->Clear();
            if (text.empty()) return S_OK;
            engine_->Add(text, -1);
            return engine_->Play();
        });
    }
    STDMETHODIMP get_openState(WMPOpenState* state) override {
        if (!state) return E_POINTER;
        *state = engine_->OpenState();
        return S_OK;
    }
    STDMETHODIMP get_playState(WMPPlayState* state) override {
        if (!state) return E_POINTER;
        *state = engine_->PlayState();
        return S_OK;
    }
    STDMETHODIMP get_controls(IWMPControls** controls) override {
        if (!controls) return E_POINTER;
        // The controls share the core's reference count, so this reference keeps the whole core
        // alive even after the client has released the core itself.
        controls_.AddRef();
        *controls = &controls_;
        return S_OK;
    }
    STDMETHODIMP get_settings(IWMPSettings** settings) override { return None(settings); }
    STDMETHODIMP get_currentMedia(IWMPMedia** media) override {
        return controls_.get_currentItem(media);
    }
    STDMETHODIMP put_currentMedia(IWMPMedia*) override { return E_NOTIMPL; }
    STDMETHODIMP get_mediaCollection(IWMPMediaCollection** collection) override {
        return None(collection);
    }
    STDMETHODIMP get_playlistCollection(IWMPPlaylistCollection** collection) override {
        return None(collection);
    }
    STDMETHODIMP get_versionInfo(BSTR* version) override { return PutBstr(version, u"10.0.0.0"); }
    STDMETHODIMP launchURL(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP get_network(IWMPNetwork** network) override { return None(network); }
    STDMETHODIMP get_currentPlaylist(IWMPPlaylist** playlist) override { return None(playlist); }
    STDMETHODIMP put_currentPlaylist(IWMPPlaylist*) override { return E_NOTIMPL; }
    STDMETHODIMP get_cdromCollection(IWMPCdromCollection** collection) override {
        return None(collection);
    }
    STDMETHODIMP get_closedCaption(IWMPClosedCaption** caption) override { return None(caption); }
    STDMETHODIMP get_isOnline(VARIANT_BOOL* online) override {
        if (!online) return E_POINTER;
        *online = VARIANT_FALSE;
        return S_OK;
    }
    STDMETHODIMP get_error(IWMPError** error) override { return None(error); }
    STDMETHODIMP get_status(BSTR* status) override {
        switch (engine_->PlayState()) {
        case wmppsPlaying:
            return PutBstr(status, u"Playing");
        case wmppsPaused:
            return PutBstr(status, u"Paused");
        case wmppsStopped:
            return PutBstr(status, u"Stopped");
        case wmppsTransitioning:
            return PutBstr(status, u"Opening");
        // States without a text of their own, such as the end of a song, give an empty string and
        // still succeed.
        default:
            return PutBstr(status, u"");
        }
    }

    // IWMPPlayer
    STDMETHODIMP get_enabled(VARIANT_BOOL* value) override { return GetFlag(enabled_, value); }
    STDMETHODIMP put_enabled(VARIANT_BOOL value) override { return SetFlag(&enabled_, value); }
    STDMETHODIMP get_fullScreen(VARIANT_BOOL* value) override {
        return GetFlag(fullScreen_, value);
    }
    STDMETHODIMP put_fullScreen(VARIANT_BOOL value) override {
        return SetFlag(&fullScreen_, value);
    }
    STDMETHODIMP get_enableContextMenu(VARIANT_BOOL* value) override {
        return GetFlag(contextMenu_, value);
    }
    STDMETHODIMP put_enableContextMenu(VARIANT_BOOL value) override {
        return SetFlag(&contextMenu_, value);
    }
    STDMETHODIMP put_uiMode(BSTR mode) override {
        std::lock_guard guard(flagsLock_);
        uiMode_ = mode ? std::u16string(mode, SysStringLen(mode)) : u"";
        return S_OK;
    }
    STDMETHODIMP get_uiMode(BSTR* mode) override {
        std::lock_guard guard(flagsLock_);
        return PutBstr(mode, uiMode_);
    }

    // IConnectionPointContainer
    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** points) override {
        return Enumerator<IEnumConnectionPoints, IConnectionPoint*>::New(
            {static_cast<IConnectionPoint*>(&point_)}, 0, points);
    }
    STDMETHODIMP FindConnectionPoint(REFIID iid, IConnectionPoint** point) override {
        if (!point) return E_POINTER;
        *point = nullptr;
        // Events are the only outgoing interface, so asking for another one reports that there is
        // no such connection.
        if (iid != IID_IWMPEvents) return CONNECT_E_NOCONNECTION;
        point_.AddRef();
        *point = &point_;
        return S_OK;
    }

private:
    IUnknown* Self() { return static_cast<IWMPPlayer*>(this); }
    // An interface the stand-in does not have.
    template <class I> static HRESULT None(I** out) {
        if (!out) return E_POINTER;
        *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetFlag(bool flag, VARIANT_BOOL* out) {
        if (!out) return E_POINTER;
        std::lock_guard guard(flagsLock_);
        *out = flag ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    // Any value but VARIANT_FALSE turns the flag on, so a client that passes 1 gets the same as
    // with VARIANT_TRUE, which is -1.
    HRESULT SetFlag(bool* flag, VARIANT_BOOL value) {
        std::lock_guard guard(flagsLock_);
        *flag = value != VARIANT_FALSE;
        return S_OK;
    }

    // Declared before the two parts because they take its bare pointer when they are constructed;
    // members are destroyed in reverse, so the engine reference also outlasts them.
    std::shared_ptr<Engine> engine_;
    atl::ComPart<Controls> controls_;
    atl::ComPart<EventsPoint> point_;
    std::mutex flagsLock_;
    bool enabled_ = true, fullScreen_ = false, contextMenu_ = true;
    std::u16string uiMode_ = u"full";
};

} // namespace

IWMPCore* NewCore(std::shared_ptr<Engine> engine) {
    atl::ComObject<CoreObject>* core = nullptr;
    atl::ComObject<CoreObject>::CreateInstance(&core, std::move(engine));
    // A failed creation shows as a null pointer, so the result code is not needed. The reference
    // added below belongs to the caller.
    if (!core) return nullptr;
    core->AddRef();
    return core;
}

// Playback state.

Engine::Engine(const Options& options) : options_(options) {
    LARGE_INTEGER frequency;
    // Without a usable counter frequency the member keeps its initial value, and the division in
    // ElapsedLocked never sees a zero taken from here.
    if (QueryPerformanceFrequency(&frequency) && frequency.QuadPart > 0)
        countsPerSecond_ = double(frequency.QuadPart);
}

Engine::~Engine() {
    Shutdown();
}

WMPOpenState Engine::OpenState() const {
    std::lock_guard guard(lock_);
    return openState_;
}

WMPPlayState Engine::PlayState() const {
    std::lock_guard guard(lock_);
    return playState_;
}

double Engine::Position() const {
    return PositionOfSong(nullptr);
}

double Engine::PositionOfSong(std::u16string* url) const {
    std::shared_ptr<SongGraph> graph;
    double position;
    {
        std::lock_guard guard(lock_);
        // The URL stays empty unless a song is fully open, so a song still being opened is not
        // reported as the one that plays.
        if (url) {
            const bool open = current_ >= 0 && openState_ == wmposMediaOpen;
            *url = open ? playlist_[static_cast<size_t>(current_)].url : std::u16string();
        }
        // Copying the shared pointer keeps the graph alive if the song is released while this
        // reader is still asking it. The position read next is used only when there is no graph.
        graph = graph_;
        position = PositionLocked();
    }
    // The graph of the song whose URL was read answers, outside the lock.
    return graph ? graph->Position() : position;
}

int Engine::CurrentIndex() const {
    std::lock_guard guard(lock_);
    return current_;
}

bool Engine::CurrentSong(Song* song) const {
    std::lock_guard guard(lock_);
    // A current index is not enough: while a song is being opened, or after it failed to open,
    // current_ already points at it but it does not count as the current song.
    if (current_ < 0 || openState_ != wmposMediaOpen) return false;
    *song = playlist_[static_cast<size_t>(current_)];
    return true;
}

namespace {
LONGLONG DeviceCount() {
    LARGE_INTEGER count;
    QueryPerformanceCounter(&count);
    return count.QuadPart;
}
} // namespace

// Seconds of real time since the last Anchor. Methods ending in Locked expect the caller to hold
// lock_.
double Engine::ElapsedLocked() const {
    return double(DeviceCount() - anchorCount_) / countsPerSecond_;
}

double Engine::PositionLocked() const {
    // While nothing plays, base_ is the position itself. With a graph it is only the last one
    // noted, since the graph keeps the real time.
    if (playState_ != wmppsPlaying || current_ < 0 || PlaysThroughGraph()) return base_;
    const double duration = playlist_[static_cast<size_t>(current_)].duration;
    // The clock runs on from the anchor at the playing rate: base 10, anchored 3 seconds ago at
    // rate 1.5, gives 14.5. In a song of 12 seconds the limit below makes that 12.
    const double position = base_ + ElapsedLocked() * rate_;
    // A followed song of unknown length plays on until its player says otherwise.
    return Following() && duration <= 0 ? position : std::min(position, duration);
}

// Position and counter value are set together, since one means nothing without the other. Callers
// hold lock_.
void Engine::Anchor(double position) {
    base_ = position;
    anchorCount_ = DeviceCount();
}

// Times the end of the song that plays; no timer while none does.
void Engine::ScheduleEnd() {
    // A negative value means that nothing is to be timed. Zero still sets the timer, so a song
    // that is just over ends through it.
    double remaining = -1;
    {
        std::lock_guard guard(lock_);
        // A followed song ends when its player ends it, a song of a graph when the graph does.
        if (playState_ == wmppsPlaying && current_ >= 0 && TimesTheEnd())
            remaining = playlist_[static_cast<size_t>(current_)].duration - PositionLocked();
    }
    if (remaining < 0) {
        KillTimer(window_, kEndTimer);
        return;
    }
    // A timer's period is a 32-bit count of milliseconds; a longer song sets it again.
    const double ms = std::min(std::ceil(remaining * 1000.0), double(INT32_MAX));
    // Setting a timer with the same window and id replaces the running one, so at most one end
    // timer exists. The milliseconds were rounded up, 1.2345 seconds to 1235, so that the timer is
    // not set short of the end.
    SetTimer(window_, kEndTimer, UINT(ms), nullptr);
}

HRESULT Engine::Advise(IWMPEvents* sink, DWORD* cookie) {
    std::lock_guard guard(lock_);
    *cookie = nextCookie_++;
    // After the highest 32-bit value the counter wraps to 0, which is skipped because 0 stands for
    // no connection.
    if (nextCookie_ == 0) nextCookie_ = 1;
    sinks_[*cookie] = sink;
    return S_OK;
}

HRESULT Engine::Unadvise(DWORD cookie) {
    atl::ComPtr<IWMPEvents> sink; // let go of outside the lock
    // The guard is declared after the sink pointer and is therefore destroyed first. Swapping the
    // two lines would release the sink under the lock, and a last release runs the sink's own
    // code.
    std::lock_guard guard(lock_);
    auto it = sinks_.find(cookie);
    if (it == sinks_.end()) return CONNECT_E_NOCONNECTION;
    sink = std::move(it->second);
    sinks_.erase(it);
    return S_OK;
}

std::vector<std::pair<DWORD, atl::ComPtr<IWMPEvents>>> Engine::Sinks() const {
    std::lock_guard guard(lock_);
    return {sinks_.begin(), sinks_.end()};
}

void Engine::Fire(const std::function<void(IWMPEvents*)>& event) {
    // Events go to a copy of the list and without the lock, so a sink may query the player or
    // disconnect from inside its handler. A sink removed by an earlier handler in the same round
    // still gets this event.
    for (const auto& [cookie, sink] : Sinks())
        event(sink.Get());
}

void Engine::SetPlayState(WMPPlayState state) {
    {
        std::lock_guard guard(lock_);
        // Starting to play anchors the clock at the saved position, so the time spent paused is
        // not counted. A song paused at 15 and resumed a minute later goes on from 15.
        if (state == wmppsPlaying && playState_ != wmppsPlaying) Anchor(base_);
        // The position must be frozen before playState_ changes, because PositionLocked stops
        // counting as soon as the state is no longer playing.
        if (state != wmppsPlaying && playState_ == wmppsPlaying) base_ = PositionLocked();
        playState_ = state;
    }
    if (graph_ && state == wmppsPlaying) graph_->Run();
    if (graph_ && state == wmppsPaused) graph_->Pause();
    // The timer is set before the event goes out, so it already fits the new state if a handler
    // issues another command.
    ScheduleEnd();
    Fire([state](IWMPEvents* sink) {
        sink->PlayStateChange(state);
        sink->StatusChange(); // the status text follows the play state
    });
}

void Engine::SetOpenState(WMPOpenState state) {
    {
        std::lock_guard guard(lock_);
        openState_ = state;
    }
    Fire([state](IWMPEvents* sink) { sink->OpenStateChange(state); });
}

void Engine::Add(const std::u16string& url, double duration) {
    std::lock_guard guard(lock_);
    playlist_.push_back({url, duration});
}

void Engine::Clear() {
    // Stop comes before the lock is taken, since it locks for itself and fires events.
    Stop();
    std::lock_guard guard(lock_);
    playlist_.clear();
    current_ = -1;
    // The open state is reset without an OpenStateChange; Close is the path that announces it.
    openState_ = wmposUndefined;
}

// Makes the song at index the current one and gets it ready without playing it; StartPlaying is a
// separate step. The index must lie inside the playlist, as it is used unchecked. On failure
// current_ stays on the failed song, which is what lets EndOfSong go on with the one after it.
bool Engine::Open(int index) {
    ReleaseGraph(); // the song before lets go of its graph before the next one builds its own
    WMPPlayState previous;
    Song song;
    {
        std::lock_guard guard(lock_);
        previous = playState_;
        current_ = index;
        song = playlist_[static_cast<size_t>(index)];
    }
    // Leaving a song in the middle announces the transition here. From the stopped or undefined
    // state nothing is announced, and StartPlaying does it if the song is then played.
    if (previous != wmppsUndefined && previous != wmppsStopped && previous != wmppsTransitioning)
        SetPlayState(wmppsTransitioning);
    SetOpenState(wmposMediaChanging);
    // This media is made before Prepare runs, so it carries the length the playlist had until now,
    // which may still be the -1 for unknown.
    atl::ComPtr<IWMPMedia> media;
    if (SUCCEEDED(NewMedia(song, &media))) {
        Fire([&media](IWMPEvents* sink) { sink->CurrentItemChange(media.Get()); });
    }
    std::shared_ptr<SongGraph> graph;
    // Rendering a graph or reading a file's headers can take a while, so it happens outside the
    // lock, on the copy of the song.
    const double duration = Prepare(song, &graph);
    if (duration < 0) {
        Fire([&media](IWMPEvents* sink) {
            sink->MediaError(media.Get());
            sink->Error();
        });
        return false;
    }
    {
        std::lock_guard guard(lock_);
        // The length found is written back to the playlist, where the position limit, the end
        // timer and later media objects read it.
        playlist_[static_cast<size_t>(index)].duration = duration;
        graph_ = std::move(graph);
        Anchor(0);
    }
    SetOpenState(wmposMediaOpening);
    SetOpenState(wmposMediaOpen);
    return true;
}

// Returns the length in seconds, 0 for a song that can be played but whose length is unknown, or a
// negative value when it cannot be opened.
double Engine::Prepare(const Song& song, std::shared_ptr<SongGraph>* graph) const {
    if (PlaysThroughGraph()) {
        *graph = SongGraph::Render(song.url, window_, kGraphEventMessage);
        if (!*graph) return -1;
        // Where the graph cannot tell the length before it plays, the file's headers may.
        const double duration = (*graph)->Duration();
        // FileDuration may answer with a negative value; raising it to 0 keeps a song that the
        // graph has already accepted from being taken for a failure.
        return duration > 0 ? duration : std::max(FileDuration(song.url.c_str()), 0.0);
    }
    const DWORD attributes = GetFileAttributesW(song.url.c_str());
    // The file is checked before a known length is used, so a song whose file has vanished fails
    // here even if it was opened earlier.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return -1;
    if (song.duration >= 0) return song.duration;
    const double duration = FileDuration(song.url.c_str());
    return duration < 0 && Following() ? 0 : duration; // a followed song's player knows the end
}

bool Engine::RebuildGraph() {
    Song song;
    double position;
    {
        std::lock_guard guard(lock_);
        song = playlist_[static_cast<size_t>(current_)];
        // The saved position is 0 after Stop, or the target of a Seek made since then; the new
        // graph is moved there before it runs. The caller must have a current song.
        position = base_;
    }
    std::shared_ptr<SongGraph> graph = SongGraph::Render(song.url, window_, kGraphEventMessage);
    if (!graph) return false;
    if (position > 0) graph->Seek(position);
    std::lock_guard guard(lock_);
    graph_ = std::move(graph);
    return true;
}

void Engine::ReleaseGraph() {
    if (!graph_) return;
    // The position is read while the graph still exists and kept in base_, so position queries
    // have an answer once it is gone.
    const double position = graph_->Position();
    std::shared_ptr<SongGraph> graph;
    {
        std::lock_guard guard(lock_);
        graph = std::move(graph_);
        base_ = position;
    }
    // A reader may still hold the graph for a moment: it is stopped now all the same.
    graph->Stop();
}

void Engine::StartPlaying() {
    // Clients see the transition before playing starts. When Open has already announced it, it is
    // not sent twice.
    if (PlayState() != wmppsTransitioning) SetPlayState(wmppsTransitioning);
    SetPlayState(wmppsPlaying);
}

HRESULT Engine::Play() {
    int index;
    WMPOpenState open;
    {
        std::lock_guard guard(lock_);
        if (playlist_.empty()) return E_FAIL;
        if (playState_ == wmppsPlaying) return S_OK;
        // With no current song, as at the start or after Close, playing begins with the first one.
        // A paused song is still open and goes on where it was.
        index = current_ < 0 ? 0 : current_;
        open = openState_;
    }
    // A stopped song plays through a graph built again; one that can no longer be built
    // is opened again, as a song that cannot be opened then.
    const bool ready = open == wmposMediaOpen && (graph_ || !PlaysThroughGraph() || RebuildGraph());
    if (!ready && !Open(index)) {
        // A song that cannot be opened does not fail the command: MediaError has reported it, and
        // the playlist goes on with the next song.
        EndOfSong();
        return S_OK;
    }
    StartPlaying();
    return S_OK;
}

HRESULT Engine::Pause() {
    if (PlayState() != wmppsPlaying) return S_OK;
    SetPlayState(wmppsPaused);
    return S_OK;
}

HRESULT Engine::Stop() {
    // The graph goes even if the player is stopped already, because Step can open a song, and with
    // it a graph, without playing it. That case then returns below with no event.
    ReleaseGraph();
    const WMPPlayState state = PlayState();
    if (state == wmppsUndefined || state == wmppsStopped) return S_OK;
    {
        std::lock_guard guard(lock_);
        // The state is set here rather than through SetPlayState, which would keep the current
        // position; stopping goes back to 0. The song stays open, so Play starts it again from
        // there.
        playState_ = wmppsStopped;
        Anchor(0);
    }
    ScheduleEnd();
    Fire([](IWMPEvents* sink) {
        sink->PlayStateChange(wmppsStopped);
        sink->StatusChange();
    });
    return S_OK;
}

HRESULT Engine::Step(int direction) {
    int target;
    bool playing;
    {
        std::lock_guard guard(lock_);
        target = current_ + direction;
        // Out of range leaves the current song untouched. With no current song, index -1, a step
        // forward reaches song 0 and a step back fails.
        if (target < 0 || target >= static_cast<int>(playlist_.size())) return E_FAIL;
        // Noted before Open, which changes the play state and would hide that the player was
        // playing.
        playing = playState_ == wmppsPlaying;
    }
    if (!Open(target)) {
        EndOfSong();
        return S_OK;
    }
    if (playing) StartPlaying();
    return S_OK;
}

HRESULT Engine::Seek(double seconds) {
    double old, now;
    {
        std::lock_guard guard(lock_);
        if (current_ < 0 || openState_ != wmposMediaOpen) return E_FAIL;
        old = PositionLocked();
        const double duration = playlist_[static_cast<size_t>(current_)].duration;
        // A graph that cannot tell the song's length seeks anywhere, and ends the song itself.
        const bool bounded = duration > 0 || !PlaysThroughGraph();
        // In a song of 200 seconds, 250 becomes 200 and -5 becomes 0.
        now = bounded ? std::clamp(seconds, 0.0, duration) : std::max(seconds, 0.0);
        Anchor(now);
    }
    if (graph_) {
        // With a graph the position worked out above is only the last noted one, so the graph is
        // asked for the real one before it moves.
        old = graph_->Position();
        graph_->Seek(now);
    }
    Fire([old, now](IWMPEvents* sink) { sink->PositionChange(old, now); });
    // The end timer still counts from the old position. Tick sets it anew, or ends the song at
    // once when the seek went to its end.
    Tick();
    return S_OK;
}

HRESULT Engine::Close() {
    Stop();
    {
        std::lock_guard guard(lock_);
        // Closing a closed player fires no second event. The playlist itself is kept, so a later
        // Play starts from its first song.
        if (openState_ == wmposUndefined) return S_OK;
        current_ = -1;
    }
    SetOpenState(wmposUndefined);
    return S_OK;
}

// The song that plays has reached its end: play on with the next one, or stop after the last.
void Engine::EndOfSong() {
    bool more;
    int next;
    bool opened;
    {
        std::lock_guard guard(lock_);
        next = current_ + 1;
        more = next < static_cast<int>(playlist_.size());
        // This method also runs after a failed Open. Such a song was never open, so it gets
        // neither EndOfStream nor the ended state.
        opened = openState_ == wmposMediaOpen;
    }
    if (opened) {
        Fire([](IWMPEvents* sink) { sink->EndOfStream(0); });
        SetPlayState(wmppsMediaEnded);
    }
    // Songs that cannot be opened are passed over: if song 0 ends, song 1 fails and song 2 opens,
    // song 2 plays. The index only grows, so the loop stops at the end of the list at the latest.
    // The guard inside lasts for one pass and is released before the next Open.
    while (more) {
        if (Open(next)) {
            StartPlaying();
            return;
        }
        std::lock_guard guard(lock_);
        more = ++next < static_cast<int>(playlist_.size());
    }
    Stop();
}

void Engine::Tick() {
    bool ended;
    {
        std::lock_guard guard(lock_);
        // The decision is taken under the lock and acted on after it, since ending a song fires
        // events. A timer that came too early, or was cut to the longest period, leads to
        // ScheduleEnd for the time that remains.
        ended = playState_ == wmppsPlaying && current_ >= 0 && TimesTheEnd() &&
                base_ + ElapsedLocked() >= playlist_[static_cast<size_t>(current_)].duration;
    }
    if (ended)
        EndOfSong();
    else
        ScheduleEnd();
}

void Engine::TakeGraphEvents() {
    if (graph_ && graph_->TakeEnd()) EndOfSong();
}

// A position that a report moves by this much or more, on the same track, was moved by the
// player (a seek it did not announce, or a jump after a pause); smaller moves are the drift
// between the two clocks.
constexpr double kMovedSeconds = 0.5;

// Takes over a report from the player being followed, in three steps: change the song if the track
// differs, match the play state, then set the clock from the report. The clock comes last because
// changing the state anchors it at this engine's own position.
void Engine::Follow(const Followed& state) {
    bool sameTrack;
    {
        std::lock_guard guard(lock_);
        // Track and URL must both match, so the same file played again as another track is opened
        // anew.
        sameTrack = state.track == track_ && current_ >= 0 &&
                    playlist_[static_cast<size_t>(current_)].url == state.url;
        track_ = state.track;
    }
    if (!sameTrack) {
        // No URL means that the other player has no song: the current one is closed with its
        // events, and the list is emptied afterwards.
        if (state.url.empty()) {
            Close();
            std::lock_guard guard(lock_);
            playlist_.clear();
            return;
        }
        {
            std::lock_guard guard(lock_);
            // The playlist holds only the followed song. A length of 0 or less is stored as -1, so
            // that Prepare looks for it in the file.
            playlist_.assign(1, Song{state.url, state.duration > 0 ? state.duration : -1});
        }
        if (!Open(0)) {
            Stop(); // as after the last song of a playlist that cannot be opened
            return;
        }
    }
    if (OpenState() != wmposMediaOpen) return; // the track that could not be opened
    const WMPPlayState now = PlayState();
    if (state.state == wmppsPlaying && now != wmppsPlaying)
        StartPlaying();
    else if (state.state == wmppsPaused && now != wmppsPaused)
        SetPlayState(wmppsPaused);
    else if (state.state == wmppsStopped && now != wmppsStopped)
        Stop();
    double old, position;
    {
        std::lock_guard guard(lock_);
        // The old position has to be read before rate and base change, or the comparison below
        // would measure the report against itself.
        old = PositionLocked();
        rate_ = std::max(state.rate, 0.0);
        base_ = std::max(state.position, 0.0);
        // The report's position belongs to the moment it was taken, not to now. A position of 30
        // noted 0.2 seconds ago at rate 1 gives 30.2 while playing; a count of 0 means that no
        // moment was given, so the present one is used.
        anchorCount_ = state.atCount ? state.atCount : DeviceCount();
        position = PositionLocked();
    }
    // On the same track, 30.0 against a reported 30.3 is taken as drift and corrected silently,
    // while 31.0 is announced. A new track gets no position event, since its opening has already
    // been announced.
    if (sameTrack && (state.seeked || std::abs(position - old) >= kMovedSeconds))
        Fire([old, position](IWMPEvents* sink) { sink->PositionChange(old, position); });
}

} // namespace player
