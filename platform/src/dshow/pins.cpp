// Filters and pins: a filter is a bin of elements, each pin a ghost pad of the bin; the
// enumerators of pins and media types.
#include <cstring>

#include "dshow/engine.h"

namespace wce::dshow {
namespace {

// Maps DirectShow filter and pin calls onto GStreamer objects. A Filter collects elements in a
// GstBin through Add and Chain, then AddPin exposes an element's pad as a Pin that the filter
// owns. Connect and ReceiveConnection both end in LinkTo, which links the two pads and sets peer_
// on both sides under PinLock(); Disconnect undoes this under the same lock. Media types are
// worked out from the pad's caps at each call. Pins, filters and media types are listed through
// enumerators over snapshots, which hold their own references or copies.
WCHAR* TaskCopy(const std::u16string& text) {
    auto* copy = static_cast<WCHAR*>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
    if (copy) std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
    return copy;
}

// The capacity counts the terminator and must be at least 1, since capacity - 1 would wrap at 0.
// Longer names are cut: with a capacity of 4, "Video" is stored as "Vid" and a null.
void CopyName(WCHAR* target, size_t capacity, const std::u16string& name) {
    const size_t n = std::min(name.size(), capacity - 1);
    std::memcpy(target, name.data(), n * sizeof(WCHAR));
    target[n] = 0;
}

// An enumerator over a snapshot of items, each held with a reference while listed.
template <class Enum, class Item> class Enumerator : public Enum {
public:
    explicit Enumerator(std::vector<Item*> items) : items_(std::move(items)) {
        for (Item* item : items_)
            item->AddRef();
    }
    ~Enumerator() {
        for (Item* item : items_)
            item->Release();
    }
    HRESULT InternalQueryInterface(REFIID iid, void** object) {
        if (iid == IID_IUnknown || iid == Iid()) {
            *object = static_cast<Enum*>(this);
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    STDMETHODIMP Next(ULONG count, Item** out, ULONG* fetched) override {
        // The fetched count may be left out only when at most one item is asked for, as the result
        // code then tells the caller all there is to know.
        if (!out || (count > 1 && !fetched)) return E_POINTER;
        ULONG n = 0;
        for (; n < count && next_ < items_.size(); ++n, ++next_) {
            out[n] = items_[next_];
            out[n]->AddRef();
        }
        if (fetched) *fetched = n;
        // S_FALSE means fewer items than asked: with two left, Next(3) hands out both and sets
        // fetched to 2. Each item handed out carries a reference that the caller must release.
        return n == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG count) override {
        const size_t left = items_.size() - next_;
        // Clamping keeps next_ within the list, so the subtraction above cannot wrap. With five
        // items and next_ at 3, Skip(4) moves to 5 and returns S_FALSE, while Skip(2) also ends at
        // 5 but returns S_OK.
        next_ += std::min<size_t>(count, left);
        return count <= left ? S_OK : S_FALSE;
    }
    STDMETHODIMP Reset() override {
        next_ = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(Enum** copy) override {
        if (!copy) return E_POINTER;
        // The clone's constructor takes its own reference on every item, so either enumerator can
        // go first. The position is copied afterwards, so the clone carries on from the same
        // place.
        auto* clone = new (std::nothrow) atl::ComObject<Enumerator>(items_);
        if (!clone) return E_OUTOFMEMORY;
        clone->next_ = next_;
        clone->AddRef();
        *copy = clone;
        return S_OK;
    }

private:
    // Any Enum other than IEnumPins answers to IID_IEnumFilters, so a further kind of enumerator
    // needs its own branch here.
    static REFIID Iid() {
        if constexpr (std::is_same_v<Enum, IEnumPins>)
            return IID_IEnumPins;
        else
            return IID_IEnumFilters;
    }
    std::vector<Item*> items_;
    size_t next_ = 0;
};

class MediaTypeEnumerator : public IEnumMediaTypes {
public:
    // Takes over the format blocks of the given types; the destructor frees them, so the caller
    // must not free them as well.
    explicit MediaTypeEnumerator(std::vector<AM_MEDIA_TYPE> types) : types_(std::move(types)) {}
    ~MediaTypeEnumerator() {
        for (AM_MEDIA_TYPE& type : types_)
            FreeMediaType(type);
    }
    HRESULT InternalQueryInterface(REFIID iid, void** object) {
        if (iid == IID_IUnknown || iid == IID_IEnumMediaTypes) {
            *object = static_cast<IEnumMediaTypes*>(this);
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    STDMETHODIMP Next(ULONG count, AM_MEDIA_TYPE** out, ULONG* fetched) override {
        if (!out || (count > 1 && !fetched)) return E_POINTER;
        ULONG n = 0;
        for (; n < count && next_ < types_.size(); ++n, ++next_) {
            out[n] = CreateMediaType(&types_[next_]);
            // Leaving before the loop's increments keeps a type that could not be allocated out of
            // the count and leaves next_ on it, so a later call tries it again.
            if (!out[n]) break;
        }
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG count) override {
        const size_t left = types_.size() - next_;
        next_ += std::min<size_t>(count, left);
        return count <= left ? S_OK : S_FALSE;
    }
    STDMETHODIMP Reset() override {
        next_ = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(IEnumMediaTypes** copy) override {
        if (!copy) return E_POINTER;
        // The copies must be deep, because each enumerator frees the format blocks of its own
        // list.
        std::vector<AM_MEDIA_TYPE> types;
        for (const AM_MEDIA_TYPE& type : types_) {
            AM_MEDIA_TYPE t{};
            if (SUCCEEDED(CopyMediaType(&t, &type))) types.push_back(t);
        }
        auto* clone = new (std::nothrow) atl::ComObject<MediaTypeEnumerator>(std::move(types));
        if (!clone) return E_OUTOFMEMORY;
        clone->next_ = next_;
        clone->AddRef();
        *copy = clone;
        return S_OK;
    }

private:
    std::vector<AM_MEDIA_TYPE> types_;
    size_t next_ = 0;
};

// The caps a pin's media types come from: what was negotiated, else what it can take.
GstCaps* PinCaps(GstPad* pad) {
    // Both calls return a new reference, so whoever calls PinCaps has to unref the result.
    if (GstCaps* current = gst_pad_get_current_caps(pad)) return current;
    return gst_pad_query_caps(pad, nullptr);
}

} // namespace

// One lock guards peer_ of all pins, since connecting or disconnecting changes two pins together.
// It is not recursive: code that holds it must not call IsConnected(). The mutex is never
// destroyed, so it still works for pins used during static destruction.
std::mutex& PinLock() {
    static auto* lock = new std::mutex;
    return *lock;
}

// Tells the engine's own filters from foreign objects by asking for a private interface; a null or
// foreign object gives nullptr. The result is a borrowed pointer, valid only while the caller
// keeps its reference on the object.
Filter* EngineFilter(IUnknown* object) {
    Filter* filter = nullptr;
    if (!object || FAILED(object->QueryInterface(IID_WceEngineFilter, reinterpret_cast<void**>(&filter))))
        return nullptr;
    filter->Release(); // the caller holds the object
    return filter;
}

Pin* EnginePin(IUnknown* object) {
    Pin* pin = nullptr;
    if (!object || FAILED(object->QueryInterface(IID_WceEnginePin, reinterpret_cast<void**>(&pin))))
        return nullptr;
    // Pin has more than one COM base, so the cast says whose Release is meant. The pointer
    // returned is borrowed, as with EngineFilter.
    static_cast<IPin*>(pin)->Release();
    return pin;
}

// Pins.

Pin::Pin(Filter* filter, std::u16string name, PIN_DIRECTION direction, GstPad* target,
         const GUID* category)
    : filter_(filter), name_(std::move(name)), direction_(direction) {
    // Pad names must be unique within a bin, so the pin's own address is appended in decimal: an
    // input pin at address 4096 gets the pad "sink_4096". The visible pin name plays no part, and
    // two pins may share it.
    const std::string padName = direction == PINDIR_INPUT ? "sink_" : "src_";
    pad_ = gst_ghost_pad_new((padName + std::to_string(reinterpret_cast<uintptr_t>(this))).c_str(),
                             target);
    // The new pad has a floating reference, which gst_element_add_pad turns into the bin's own.
    // This extra one belongs to the pin and is dropped in its destructor, so pad_ stays valid
    // whatever the bin does.
    gst_object_ref(pad_);
    // The pad is made active before it is added, as GStreamer expects when the element may already
    // be running.
    gst_pad_set_active(pad_, TRUE);
    gst_element_add_pad(filter->Bin(), pad_);
    if (category) category_ = *category;
}

Pin::~Pin() {
    gst_object_unref(pad_);
}

HRESULT Pin::InternalQueryInterface(REFIID iid, void** object) {
    // EnginePin reads the pointer returned for IID_WceEnginePin back as a Pin*, so IPin must stay
    // at the start of Pin's layout. The property set is offered only by pins that were given a
    // category.
    if (iid == IID_IUnknown || iid == IID_IPin || iid == IID_WceEnginePin)
        *object = static_cast<IPin*>(this);
    else if (iid == IID_IKsPropertySet && category_)
        *object = static_cast<IKsPropertySet*>(this);
    else
        return E_NOINTERFACE;
    return S_OK;
}

GUID Pin::MajorType() {
    GstCaps* caps = PinCaps(pad_);
    std::vector<AM_MEDIA_TYPE> types = MediaTypesOfCaps(caps);
    if (caps) gst_caps_unref(caps);
    // Only the GUID is copied out, so every type, the first included, can be freed below. A pin
    // with no known types reports GUID_NULL.
    const GUID major = types.empty() ? GUID_NULL : types.front().majortype;
    for (AM_MEDIA_TYPE& type : types)
        FreeMediaType(type);
    return major;
}

bool Pin::IsConnected() {
    std::lock_guard guard(PinLock());
    return peer_ != nullptr;
}

// Must be called on the output pin; ReceiveConnection swaps the two sides for this reason. Both
// filters have to be in the same stopped graph, and a filter cannot be connected to itself. Both
// pins record the link only after GStreamer has made it, so a failure leaves them unconnected.
HRESULT Pin::LinkTo(Pin* in, const AM_MEDIA_TYPE* type) {
    if (direction_ != PINDIR_OUTPUT || in->direction_ != PINDIR_INPUT) return VFW_E_INVALID_DIRECTION;
    FilterGraph* graph = filter_->Graph();
    if (!graph || graph != in->filter_->Graph()) return VFW_E_NOT_IN_GRAPH;
    if (!GraphIsStopped(graph)) return VFW_E_NOT_STOPPED;
    if (in->filter_ == filter_) return VFW_E_CANNOT_CONNECT;
    std::lock_guard guard(PinLock());
    if (peer_ || in->peer_) return VFW_E_ALREADY_CONNECTED;
    // A null type or a GUID_NULL major type means no preference and skips the test. Otherwise the
    // type must overlap with what each pad can handle. It serves only as a test: it is not passed
    // to gst_pad_link, so the format is still negotiated by GStreamer.
    if (type && type->majortype != GUID_NULL) {
        GstCaps* wanted = CapsOfMediaType(type);
        GstCaps* offered = gst_pad_query_caps(pad_, nullptr);
        GstCaps* taken = gst_pad_query_caps(in->pad_, nullptr);
        const bool fits = gst_caps_can_intersect(wanted, offered) && gst_caps_can_intersect(wanted, taken);
        gst_caps_unref(wanted);
        gst_caps_unref(offered);
        gst_caps_unref(taken);
        if (!fits) return VFW_E_TYPE_NOT_ACCEPTED;
    }
    switch (gst_pad_link(pad_, in->pad_)) {
    case GST_PAD_LINK_OK:
        break;
    case GST_PAD_LINK_NOFORMAT:
        return VFW_E_NO_ACCEPTABLE_TYPES;
    default:
        return VFW_E_CANNOT_CONNECT;
    }
    peer_ = in;
    in->peer_ = this;
    return S_OK;
}

STDMETHODIMP Pin::Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) {
    if (!receivePin) return E_POINTER;
    Pin* in = EnginePin(receivePin);
    return in ? LinkTo(in, type) : VFW_E_CANNOT_CONNECT;
}

STDMETHODIMP Pin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) {
    if (!connector) return E_POINTER;
    Pin* out = EnginePin(connector);
    return out ? out->LinkTo(this, type) : VFW_E_CANNOT_CONNECT;
}

STDMETHODIMP Pin::Disconnect() {
    if (!GraphIsStopped(filter_->Graph())) return VFW_E_NOT_STOPPED;
    std::lock_guard guard(PinLock());
    if (!peer_) return S_FALSE;
    Pin* out = direction_ == PINDIR_OUTPUT ? this : peer_;
    // gst_pad_unlink wants the source pad first, so the pair is sorted by direction whichever end
    // was asked to disconnect.
    Pin* in = direction_ == PINDIR_OUTPUT ? peer_ : this;
    gst_pad_unlink(out->pad_, in->pad_);
    // The far side is cleared first, because it is reached through peer_.
    peer_->peer_ = nullptr;
    peer_ = nullptr;
    return S_OK;
}

STDMETHODIMP Pin::ConnectedTo(IPin** pin) {
    if (!pin) return E_POINTER;
    std::lock_guard guard(PinLock());
    *pin = peer_;
    // The out pointer is already null at this point, so a caller that ignores the error does not
    // read a stale pin.
    if (!peer_) return VFW_E_NOT_CONNECTED;
    (*pin)->AddRef();
    return S_OK;
}

STDMETHODIMP Pin::ConnectionMediaType(AM_MEDIA_TYPE* type) {
    if (!type) return E_POINTER;
    std::memset(type, 0, sizeof *type);
    // IsConnected takes PinLock() itself and lets it go again, so the caps below are read without
    // the lock.
    if (!IsConnected()) return VFW_E_NOT_CONNECTED;
    GstCaps* caps = PinCaps(pad_);
    std::vector<AM_MEDIA_TYPE> types = MediaTypesOfCaps(caps);
    if (caps) gst_caps_unref(caps);
    if (types.empty()) return S_OK; // connected, no type settled yet: GUID_NULL
    *type = types.front();
    for (size_t i = 1; i < types.size(); ++i)
        FreeMediaType(types[i]);
    return S_OK;
}

STDMETHODIMP Pin::QueryPinInfo(PIN_INFO* info) {
    if (!info) return E_POINTER;
    info->pFilter = static_cast<IBaseFilter*>(filter_);
    // The caller owns this reference and must release pFilter.
    info->pFilter->AddRef();
    info->dir = direction_;
    CopyName(info->achName, MAX_PIN_NAME, name_);
    return S_OK;
}

STDMETHODIMP Pin::QueryDirection(PIN_DIRECTION* direction) {
    if (!direction) return E_POINTER;
    *direction = direction_;
    return S_OK;
}

// The id is the pin's name, which FindPin compares against. The caller frees the copy with
// CoTaskMemFree.
STDMETHODIMP Pin::QueryId(LPWSTR* id) {
    if (!id) return E_POINTER;
    *id = TaskCopy(name_);
    return *id ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP Pin::QueryAccept(const AM_MEDIA_TYPE* type) {
    if (!type) return E_POINTER;
    GstCaps* wanted = CapsOfMediaType(type);
    // Asks what the pad could take rather than what was negotiated, so a connected pin can still
    // accept another type. A refusal is S_FALSE, which is a success code: callers must compare
    // with S_OK.
    GstCaps* caps = gst_pad_query_caps(pad_, nullptr);
    const bool accepts = gst_caps_can_intersect(wanted, caps);
    gst_caps_unref(wanted);
    gst_caps_unref(caps);
    return accepts ? S_OK : S_FALSE;
}

STDMETHODIMP Pin::EnumMediaTypes(IEnumMediaTypes** types) {
    if (!types) return E_POINTER;
    GstCaps* caps = PinCaps(pad_);
    auto* enumerator = new (std::nothrow) atl::ComObject<MediaTypeEnumerator>(MediaTypesOfCaps(caps));
    if (caps) gst_caps_unref(caps);
    if (!enumerator) return E_OUTOFMEMORY;
    enumerator->AddRef();
    *types = enumerator;
    return S_OK;
}

STDMETHODIMP Pin::QueryInternalConnections(IPin**, ULONG*) {
    return E_NOTIMPL; // every input reaches every output, as the device answers for most filters
}

// The streaming calls are GStreamer's own between elements: a pin takes them from no one.
STDMETHODIMP Pin::EndOfStream() {
    return E_UNEXPECTED;
}
STDMETHODIMP Pin::BeginFlush() {
    return E_UNEXPECTED;
}
STDMETHODIMP Pin::EndFlush() {
    return E_UNEXPECTED;
}
STDMETHODIMP Pin::NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) {
    return E_UNEXPECTED;
}

STDMETHODIMP Pin::Set(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD) {
    return E_PROP_ID_UNSUPPORTED;
}

STDMETHODIMP Pin::Get(REFGUID propertySet, DWORD property, LPVOID, DWORD, LPVOID data,
                      DWORD dataLength, DWORD* returned) {
    if (propertySet != AMPROPSETID_Pin) return E_PROP_SET_UNSUPPORTED;
    if (property != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
    if (!data) return E_POINTER;
    if (dataLength < sizeof(GUID)) return E_UNEXPECTED;
    // category_ is known to be set here, since InternalQueryInterface gives out IKsPropertySet
    // only for pins that have one.
    std::memcpy(data, &*category_, sizeof(GUID));
    if (returned) *returned = sizeof(GUID);
    return S_OK;
}

STDMETHODIMP Pin::QuerySupported(REFGUID propertySet, DWORD property, DWORD* typeSupport) {
    if (propertySet != AMPROPSETID_Pin) return E_PROP_SET_UNSUPPORTED;
    if (property != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
    if (typeSupport) *typeSupport = KSPROPERTY_SUPPORT_GET;
    return S_OK;
}

// Filters.

Filter::Filter(const CLSID& clsid, const char* binName) : clsid_(clsid) {
    StartGstreamer();
    bin_ = gst_bin_new(binName);
    // Turns the floating reference of the new bin into one the filter owns; the destructor gives
    // it back.
    gst_object_ref_sink(bin_);
}

Filter::~Filter() {
    // Pins go first, while the bin that holds their pads still exists. The bin must then reach the
    // NULL state before its last reference goes, as GStreamer requires of any element.
    pins_.clear();
    gst_element_set_state(bin_, GST_STATE_NULL);
    gst_object_unref(bin_);
}

HRESULT Filter::InternalQueryInterface(REFIID iid, void** object) {
    if (iid == IID_IUnknown || iid == IID_IPersist || iid == IID_IMediaFilter ||
        iid == IID_IBaseFilter || iid == IID_WceEngineFilter) {
        *object = static_cast<IBaseFilter*>(this);
        return S_OK;
    }
    return E_NOINTERFACE;
}

GstElement* Filter::Add(const char* factory) {
    GstElement* element = MakeElement(factory);
    // The bin takes ownership of the element, so the pointer returned is borrowed. It is null when
    // the element could not be made, which Chain accepts and reports.
    if (element) gst_bin_add(GST_BIN(bin_), element);
    return element;
}

// Links neighbours from left to right and stops at the first null element or failed link. Links
// made before that stay: with {a, b, null}, a and b are linked and the result is false. The
// elements should already be in the bin.
bool Filter::Chain(std::initializer_list<GstElement*> elements) {
    GstElement* previous = nullptr;
    for (GstElement* e : elements) {
        if (!e || (previous && !gst_element_link(previous, e))) return false;
        previous = e;
    }
    return true;
}

Pin* Filter::AddPin(const char16_t* name, PIN_DIRECTION direction, GstPad* target,
                    const GUID* category) {
    auto pin = std::make_unique<atl::ComPart<Pin>>(Identity(), this, name, direction, target, category);
    Pin* raw = pin.get();
    // The lock covers only the list. The pin was built before it, so adding the pad to the bin
    // happens outside pinsLock_.
    std::lock_guard guard(pinsLock_);
    pins_.push_back(std::move(pin));
    return raw;
}

Pin* Filter::AddPin(const char16_t* name, PIN_DIRECTION direction, GstElement* element,
                    const char* padName, const GUID* category) {
    // Finds only pads the element already has; null is returned when there is none of that name.
    // The lookup gives a reference, dropped below once the ghost pad holds its own.
    GstPad* target = gst_element_get_static_pad(element, padName);
    if (!target) return nullptr;
    Pin* pin = AddPin(name, direction, target, category);
    gst_object_unref(target);
    return pin;
}

// Returns a copy so that callers can walk the pins without holding pinsLock_. The pointers carry
// no references and rely on the filter staying alive.
std::vector<Pin*> Filter::Pins() {
    std::lock_guard guard(pinsLock_);
    std::vector<Pin*> pins;
    for (auto& pin : pins_)
        pins.push_back(pin.get());
    return pins;
}

STDMETHODIMP Filter::GetClassID(CLSID* clsid) {
    if (!clsid) return E_POINTER;
    *clsid = clsid_;
    return S_OK;
}

// A filter's own state: the graph drives the elements of every filter it holds.
STDMETHODIMP Filter::Stop() {
    state_ = State_Stopped;
    return S_OK;
}
STDMETHODIMP Filter::Pause() {
    state_ = State_Paused;
    return S_OK;
}
STDMETHODIMP Filter::Run(REFERENCE_TIME) {
    state_ = State_Running;
    return S_OK;
}

STDMETHODIMP Filter::GetState(DWORD, FILTER_STATE* state) {
    if (!state) return E_POINTER;
    *state = graph_ ? GraphState(graph_) : state_;
    return S_OK;
}

STDMETHODIMP Filter::SetSyncSource(IReferenceClock* clock) {
    clock_ = clock;
    return S_OK;
}

STDMETHODIMP Filter::GetSyncSource(IReferenceClock** clock) {
    if (!clock) return E_POINTER;
    *clock = clock_.Get();
    if (*clock) (*clock)->AddRef();
    return S_OK;
}

STDMETHODIMP Filter::EnumPins(IEnumPins** pins) {
    if (!pins) return E_POINTER;
    std::vector<IPin*> items;
    for (Pin* pin : Pins())
        items.push_back(pin);
    auto* enumerator = new (std::nothrow) atl::ComObject<Enumerator<IEnumPins, IPin>>(items);
    if (!enumerator) return E_OUTOFMEMORY;
    enumerator->AddRef();
    *pins = enumerator;
    return S_OK;
}

STDMETHODIMP Filter::FindPin(LPCWSTR id, IPin** pin) {
    if (!id || !pin) return E_POINTER;
    *pin = nullptr;
    for (Pin* candidate : Pins()) {
        LPWSTR name = nullptr;
        // A failed QueryId leaves name null, and the order of the test keeps it from being read.
        // The comparison is exact, case included, and the first of several equal names wins.
        if (SUCCEEDED(candidate->QueryId(&name)) && std::u16string_view(name) == id) *pin = candidate;
        CoTaskMemFree(name);
        if (*pin) {
            (*pin)->AddRef();
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

STDMETHODIMP Filter::QueryFilterInfo(FILTER_INFO* info) {
    if (!info) return E_POINTER;
    CopyName(info->achName, MAX_FILTER_NAME, name_);
    info->pGraph = joined_;
    // The caller must release pGraph when it is not null.
    if (joined_) joined_->AddRef();
    return S_OK;
}

STDMETHODIMP Filter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
    // A null graph means the filter is leaving, which also clears its name. Only joined_, which
    // QueryFilterInfo reports, changes here; graph_, which GetState reads, is left alone.
    joined_ = graph;
    name_ = graph && name ? name : u"";
    return S_OK;
}

STDMETHODIMP Filter::QueryVendorInfo(LPWSTR*) {
    return E_NOTIMPL; // as the device's own filters answer
}

// Helpers shared by the enumerator users in other files.
HRESULT NewFilterEnumerator(std::vector<IBaseFilter*> filters, IEnumFilters** out) {
    // The enumerator takes its own references, so the caller keeps those it had. On failure the
    // out pointer is not written.
    auto* enumerator = new (std::nothrow) atl::ComObject<Enumerator<IEnumFilters, IBaseFilter>>(
        std::move(filters));
    if (!enumerator) return E_OUTOFMEMORY;
    enumerator->AddRef();
    *out = enumerator;
    return S_OK;
}

} // namespace wce::dshow
