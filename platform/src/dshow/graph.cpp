// The filter graph: a GStreamer pipeline holding the filters' bins. Its states are the
// pipeline's (stopped is the pipeline torn down, with the position kept for the next start),
// seeking and duration are the pipeline's queries, and the bus's end of stream and errors
// become the graph's events.
#include <condition_variable>
#include <deque>

#include "core/utf.h"
#include "dshow/engine.h"
#include "files/paths.h"
#include "kernel/clock.h"
#include "wce/kernel.h"
#include "wce/files.h"
#include "wce/user.h"
#include "wce/wstr.h"

namespace wce::dshow {

namespace {

// A host-time limit on the pipeline's own work of starting (prerolling) a graph.
constexpr GstClockTime kStartTimeout = 10 * GST_SECOND;

// Marks a stop position that was not given, and, as an argument to SeekLocked, a start that is to
// be left alone. Valid positions are zero or more, so -1 cannot be mistaken for one.
constexpr LONGLONG kUnset = -1;

// An entry of the queue between GStreamer's threads, which fill it through QueueEvent, and the
// application, which empties it through GetEvent.
struct Event {
    LONG code;
    LONG_PTR param1;
    LONG_PTR param2;
};

// Picks the HRESULT that an error event carries in its first parameter. The tests run from general
// to specific and a later match overwrites an earlier one: a stream error of code FORMAT is first
// given VFW_E_INVALID_FILE_FORMAT and then VFW_E_TYPE_NOT_ACCEPTED. An error of no listed domain
// keeps VFW_E_RUNTIME_ERROR.
HRESULT ErrorOfMessage(GstMessage* message) {
    GError* error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    HRESULT hr = VFW_E_RUNTIME_ERROR;
    // A resource error of whatever code becomes "file not found", so the code alone does not tell
    // a missing file from one that failed to open or read.
    if (error && error->domain == GST_RESOURCE_ERROR) hr = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    if (error && error->domain == GST_STREAM_ERROR) hr = VFW_E_INVALID_FILE_FORMAT;
    if (error && error->domain == GST_CORE_ERROR && error->code == GST_CORE_ERROR_NEGOTIATION)
        hr = VFW_E_TYPE_NOT_ACCEPTED;
    if (error && error->domain == GST_STREAM_ERROR && error->code == GST_STREAM_ERROR_FORMAT)
        hr = VFW_E_TYPE_NOT_ACCEPTED;
    g_clear_error(&error);
    return hr;
}

} // namespace

// Two locks divide the work. Callers' threads change filters, states and positions under lock_,
// and ChangeState keeps it while it waits for the pipeline. GStreamer's threads report through
// OnBusMessage, which must never take lock_, or a start waiting for them would deadlock. They
// touch only the event data under eventsLock_ and the atomic playing_. Methods with Locked in
// their name, and TearDown, expect lock_ to be held already.
class FilterGraph : public IGraphBuilder,
                    public IMediaControl,
                    public IMediaEventEx,
                    public IMediaSeeking {
public:
    FilterGraph() {
        StartGstreamer();
        pipeline_ = gst_pipeline_new("FilterGraph");
        // A new element has a floating reference; sinking it makes the graph an owner, which the
        // destructor's unref matches.
        gst_object_ref_sink(pipeline_);
        GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline_));
        // A sync handler is called directly on the posting thread, so events arrive without a main
        // loop having to run.
        gst_bus_set_sync_handler(bus, OnBusMessage, this, nullptr);
        gst_object_unref(bus);
        // Manual reset and at first unsignalled: the handle stays signalled as long as events
        // wait, and GetEvent resets it when it takes the last one.
        eventHandle_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }

    ~FilterGraph() {
        // Teardown goes from the outside in. Taking the pipeline to NULL ends its streaming
        // threads first, so no message can reach the handler while the filters and the event
        // members are being released.
        state_ = State_Stopped;
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        // Gives back this graph's share of the count kept by StreamPlaying if it was destroyed
        // while playing.
        SetPlaying(false);
        GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline_));
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
        for (Entry& entry : filters_)
            Forget(entry);
        gst_object_unref(pipeline_);
        if (eventHandle_) CloseHandle(eventHandle_);
    }

    HRESULT InternalQueryInterface(REFIID iid, void** object) {
        // IUnknown must give the same pointer on every query, since COM compares objects by it, so
        // one base is fixed for it. IDispatch is inherited along more than one path and likewise
        // needs a fixed choice, here IMediaControl. No reference is added in this method.
        if (iid == IID_IUnknown || iid == IID_IFilterGraph || iid == IID_IGraphBuilder)
            *object = static_cast<IGraphBuilder*>(this);
        else if (iid == IID_IMediaControl || iid == IID_IDispatch)
            *object = static_cast<IMediaControl*>(this);
        else if (iid == IID_IMediaEvent || iid == IID_IMediaEventEx)
            *object = static_cast<IMediaEventEx*>(this);
        else if (iid == IID_IMediaSeeking)
            *object = static_cast<IMediaSeeking*>(this);
        else
            return E_NOINTERFACE;
        return S_OK;
    }

    // Reads the atomic without lock_, so it can be called while another method of the graph holds
    // that lock. Until a state change has succeeded, it gives the previous state.
    FILTER_STATE LogicalState() const { return state_.load(); }

    // IFilterGraph

    STDMETHODIMP AddFilter(IBaseFilter* filter, LPCWSTR name) override {
        if (!filter) return E_POINTER;
        Filter* engine = EngineFilter(filter);
        if (!engine) return E_NOINTERFACE; // only the platform's own filters join a graph
        std::lock_guard guard(lock_);
        // A filter that already belongs to a graph, this one included, is refused, so its bin
        // never has two parents and filters_ holds no duplicates.
        if (engine->Graph()) return VFW_E_WRONG_STATE;
        if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
        TearDown();
        std::u16string unique = name && *name ? name : u"Filter";
        HRESULT result = S_OK;
        // Counts up until the name is free, always starting again from the base name. With
        // "Source" and "Source 0001" present, adding "Source" gives "Source 0002" and the success
        // code VFW_S_DUPLICATE_NAME. A null or empty name uses "Filter" as its base.
        for (int n = 1; FindLocked(unique); ++n) {
            WCHAR suffix[8];
            swprintf(suffix, 8, u" %04d", n);
            unique = (name && *name ? std::u16string(name) : u"Filter") + suffix;
            result = VFW_S_DUPLICATE_NAME;
        }
        // The one step here that can still fail comes before the reference, the back pointer and
        // the list entry, so a failure leaves nothing to undo.
        if (!gst_bin_add(GST_BIN(pipeline_), engine->Bin())) return E_FAIL;
        filter->AddRef();
        engine->SetGraph(this);
        filter->JoinFilterGraph(static_cast<IGraphBuilder*>(this), unique.c_str());
        filters_.push_back({filter, engine, unique});
        Log(u"AddFilter " + unique);
        return result;
    }

    STDMETHODIMP RemoveFilter(IBaseFilter* filter) override {
        std::lock_guard guard(lock_);
        if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
        for (auto it = filters_.begin(); it != filters_.end(); ++it) {
            if (it->filter != filter) continue;
            TearDown();
            // A copy, because erase destroys the element while Forget still needs its pointers.
            Entry entry = *it;
            filters_.erase(it);
            Forget(entry);
            return S_OK;
        }
        return VFW_E_NOT_FOUND;
    }

    STDMETHODIMP EnumFilters(IEnumFilters** filters) override {
        if (!filters) return E_POINTER;
        std::lock_guard guard(lock_);
        // The pointers are collected under lock_, so the enumerator works from a list of this
        // moment and not from filters_ itself.
        std::vector<IBaseFilter*> items;
        for (Entry& entry : filters_)
            items.push_back(entry.filter);
        return NewFilterEnumerator(std::move(items), filters);
    }

    STDMETHODIMP FindFilterByName(LPCWSTR name, IBaseFilter** filter) override {
        if (!name || !filter) return E_POINTER;
        std::lock_guard guard(lock_);
        // The name must match exactly, case included, and must be the one the filter was given on
        // joining, with its number if it got one.
        const Entry* entry = FindLocked(name);
        *filter = entry ? entry->filter : nullptr;
        if (!entry) return VFW_E_NOT_FOUND;
        entry->filter->AddRef();
        return S_OK;
    }

    // Connects two pins with nothing put between them. Connect builds on it for both its direct
    // attempt and its two halves through a converter.
    STDMETHODIMP ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* type) override {
        if (!out || !in) return E_POINTER;
        {
            // lock_ covers only the state check and the teardown. It is not recursive, so the
            // pin's own work runs after it is released.
            std::lock_guard guard(lock_);
            if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
            TearDown();
        }
        const HRESULT hr = out->Connect(in, type);
        if (SUCCEEDED(hr)) Log(u"Connect");
        return hr;
    }

    STDMETHODIMP Reconnect(IPin* pin) override {
        if (!pin) return E_POINTER;
        Pin* engine = EnginePin(pin);
        if (!engine) return E_INVALIDARG;
        // Types are settled as the graph starts, so a connection needs no renegotiation now.
        return engine->IsConnected() ? S_OK : VFW_E_NOT_CONNECTED;
    }

    STDMETHODIMP Disconnect(IPin* pin) override {
        if (!pin) return E_POINTER;
        {
            std::lock_guard guard(lock_);
            if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
            TearDown();
        }
        return pin->Disconnect();
    }

    STDMETHODIMP SetDefaultSyncSource() override {
        return S_OK; // the clock is always chosen as the graph starts
    }

    // IGraphBuilder

    STDMETHODIMP Connect(IPin* out, IPin* in) override {
        if (!out || !in) return E_POINTER;
        const HRESULT direct = ConnectDirect(out, in, nullptr);
        // A running graph, a pin already connected or two pins of the wrong direction are failures
        // that a converter could not cure, so they are returned at once.
        if (SUCCEEDED(direct) || direct == VFW_E_NOT_STOPPED || direct == VFW_E_ALREADY_CONNECTED ||
            direct == VFW_E_INVALID_DIRECTION)
            return direct;
        Pin* engineOut = EnginePin(out);
        if (!engineOut) return direct;
        // Through a converter of the stream's major type.
        atl::ComPtr<IBaseFilter> converter;
        if (FAILED(CreateConverter(engineOut->MajorType(), &converter))) return direct;
        if (FAILED(AddFilter(converter.Get(), u"Converter"))) return direct;
        Filter* engine = EngineFilter(converter.Get());
        std::vector<Pin*> pins = engine->Pins();
        // The converter is expected to have two pins, its input first and its output second.
        if (pins.size() == 2 && SUCCEEDED(ConnectDirect(out, pins[0], nullptr))) {
            if (SUCCEEDED(ConnectDirect(pins[1], in, nullptr))) return S_OK;
            // Frees the caller's output pin again, so that a failed Connect leaves it as it was
            // found.
            pins[0]->Disconnect();
        }
        RemoveFilter(converter.Get());
        return direct;
    }

    // Adds a renderer for one output pin and connects to it. Audio goes to the audio renderer and
    // every other major type to the null renderer, which joins under the name "Video Renderer". A
    // second audio pin works too: AddFilter then names its renderer "Audio Renderer 0001", and its
    // duplicate-name code counts as success.
    STDMETHODIMP Render(IPin* out) override {
        if (!out) return E_POINTER;
        Pin* engine = EnginePin(out);
        if (!engine || engine->Direction() != PINDIR_OUTPUT) return E_INVALIDARG;
        if (engine->IsConnected()) return VFW_E_ALREADY_CONNECTED;
        const GUID major = engine->MajorType();
        atl::ComPtr<IBaseFilter> renderer;
        const HRESULT created = major == MEDIATYPE_Audio
                                    ? CreateAudioRenderer(IID_IBaseFilter, renderer.Out())
                                    : CreateNullRenderer(IID_IBaseFilter, renderer.Out());
        if (FAILED(created)) return created;
        const bool audio = major == MEDIATYPE_Audio;
        HRESULT hr = AddFilter(renderer.Get(), audio ? u"Audio Renderer" : u"Video Renderer");
        if (FAILED(hr)) return hr;
        std::vector<Pin*> pins = EngineFilter(renderer.Get())->Pins();
        hr = pins.empty() ? VFW_E_CANNOT_RENDER : Connect(out, pins[0]);
        // The renderer was added for this pin alone, so it is taken out again. The reason for the
        // failure is folded into VFW_E_CANNOT_RENDER.
        if (FAILED(hr)) {
            RemoveFilter(renderer.Get());
            return VFW_E_CANNOT_RENDER;
        }
        return S_OK;
    }

    // Adds a source for the file and renders each of its pins. A pin that fails does not stop the
    // others: with one of two pins rendered the result is VFW_S_PARTIAL_RENDER, and only when none
    // could be rendered is the source removed again.
    STDMETHODIMP RenderFile(LPCWSTR file, LPCWSTR playlist) override {
        if (!file) return E_POINTER;
        if (playlist) return E_INVALIDARG;
        // An Abort from an earlier call must not end this one. Abort only sets the flag, which is
        // looked at between pins, so a pin being rendered is finished first.
        aborted_ = false;
        atl::ComPtr<IBaseFilter> source;
        HRESULT hr = AddSourceFilter(file, file, &source);
        if (FAILED(hr)) return hr;
        int rendered = 0, failed = 0;
        for (Pin* pin : EngineFilter(source.Get())->Pins()) {
            if (aborted_) break;
            if (SUCCEEDED(Render(pin)))
                ++rendered;
            else
                ++failed;
        }
        if (rendered == 0) {
            RemoveFilter(source.Get());
            return aborted_ ? E_ABORT : VFW_E_CANNOT_RENDER;
        }
        return failed ? VFW_S_PARTIAL_RENDER : S_OK;
    }

    STDMETHODIMP AddSourceFilter(LPCWSTR file, LPCWSTR filterName, IBaseFilter** filter) override {
        if (!file || !filter) return E_POINTER;
        *filter = nullptr;
        std::string host;
        DWORD error = 0;
        // The mapped path serves as the fallback; when the lookup below finds an existing file,
        // its host path is used instead.
        if (!MapDevicePath(file, &host, &error)) return HRESULT_FROM_WIN32(error);
        ResolvedPath resolved;
        if (ResolveDevicePath(file, false, &resolved, &error) && resolved.exists) host = resolved.host;
        IBaseFilter* source = nullptr;
        const HRESULT created = CreateFileSource(host, &source);
        if (FAILED(created)) return created;
        // Without a name of its own the filter is called by the file's path, as given by the
        // caller.
        const HRESULT added = AddFilter(source, filterName ? filterName : file);
        if (FAILED(added)) {
            // The graph takes its reference only when AddFilter succeeds, so the one from
            // CreateFileSource has to be dropped here. On success that reference passes to the
            // caller.
            source->Release();
            return added;
        }
        *filter = source;
        return S_OK;
    }

    STDMETHODIMP SetLogFile(DWORD_PTR file) override {
        std::lock_guard guard(lock_);
        // The handle stays the caller's: the graph writes to it but does not close it, so it must
        // stay open until another one, or 0, is set here.
        logFile_ = reinterpret_cast<HANDLE>(file);
        return S_OK;
    }

    STDMETHODIMP Abort() override {
        aborted_ = true;
        return S_OK;
    }

    STDMETHODIMP ShouldOperationContinue() override { return aborted_ ? S_FALSE : S_OK; }

    // IDispatch: the graph's automation names are not offered.
    STDMETHODIMP GetTypeInfoCount(UINT* count) override {
        if (!count) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return DISP_E_BADINDEX; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return DISP_E_UNKNOWNNAME;
    }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                        UINT*) override {
        return DISP_E_MEMBERNOTFOUND;
    }

    // IMediaControl

    STDMETHODIMP Run() override { return ChangeState(State_Running); }
    STDMETHODIMP Pause() override { return ChangeState(State_Paused); }
    STDMETHODIMP Stop() override { return ChangeState(State_Stopped); }

    // Reports the state the graph was last put in and, through the result, whether the pipeline
    // has reached it. It waits without lock_, so other calls are not held up. A timeout of 0 just
    // looks, and a negative one waits for at most kStartTimeout, not forever.
    STDMETHODIMP GetState(LONG msTimeout, OAFilterState* state) override {
        if (!state) return E_POINTER;
        *state = state_.load();
        if (*state == State_Stopped) return S_OK;
        GstState current, pending;
        const GstClockTime wait = msTimeout < 0 ? kStartTimeout : GstClockTime(msTimeout) * GST_MSECOND;
        const GstStateChangeReturn r = gst_element_get_state(pipeline_, &current, &pending, wait);
        if (r == GST_STATE_CHANGE_ASYNC) return VFW_S_STATE_INTERMEDIATE;
        // A live source gives no data while paused, so there is nothing to cue; the graph is
        // paused all the same.
        if (r == GST_STATE_CHANGE_NO_PREROLL && *state == State_Paused) return VFW_S_CANT_CUE;
        return r == GST_STATE_CHANGE_FAILURE ? E_FAIL : S_OK;
    }

    STDMETHODIMP RenderFile(BSTR file) override { return RenderFile(file, nullptr); }
    STDMETHODIMP AddSourceFilter(BSTR, IDispatch**) override { return E_NOTIMPL; }
    STDMETHODIMP get_FilterCollection(IDispatch**) override { return E_NOTIMPL; }
    STDMETHODIMP get_RegFilterCollection(IDispatch**) override { return E_NOTIMPL; }
    STDMETHODIMP StopWhenReady() override {
        // Pause returns once the pipeline has prerolled or the wait has run out, so the Stop comes
        // after the graph had its chance to get ready. If pausing fails, ChangeState has already
        // left the graph stopped.
        const HRESULT paused = Pause();
        return FAILED(paused) ? paused : Stop();
    }

    // IMediaEvent(Ex)

    STDMETHODIMP GetEventHandle(OAEVENT* event) override {
        if (!event) return E_POINTER;
        *event = reinterpret_cast<OAEVENT>(eventHandle_);
        return S_OK;
    }

    // Takes the oldest event, waiting up to the timeout for one. On a timeout it clears all three
    // outputs and returns E_ABORT.
    STDMETHODIMP GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG msTimeout) override {
        if (!code || !param1 || !param2) return E_POINTER;
        std::unique_lock lock(eventsLock_);
        const uint64_t deadline = clock::DeadlineAfterMs(DWORD(msTimeout));
        if (!clock::Wait(eventsChanged_, lock, deadline, [this] { return !events_.empty(); })) {
            *code = 0;
            *param1 = *param2 = 0;
            return E_ABORT;
        }
        const Event event = events_.front();
        events_.pop_front();
        // Done under eventsLock_, as is the SetEvent in QueueEvent. Otherwise an event queued
        // between the test and the reset would leave the handle unsignalled with an event waiting.
        if (events_.empty()) ResetEvent(eventHandle_);
        *code = event.code;
        *param1 = event.param1;
        *param2 = event.param2;
        return S_OK;
    }

    // Waits on completion_ and not on the queue, so it takes no event from GetEvent. The code
    // stays set until a stop, a new start or a change of positions, so a second call after the end
    // returns at once.
    STDMETHODIMP WaitForCompletion(LONG msTimeout, LONG* code) override {
        if (!code) return E_POINTER;
        *code = 0;
        if (state_ != State_Running) return VFW_E_WRONG_STATE;
        std::unique_lock lock(eventsLock_);
        const uint64_t deadline = clock::DeadlineAfterMs(DWORD(msTimeout));
        if (!clock::Wait(eventsChanged_, lock, deadline, [this] { return completion_ != 0; }))
            return E_ABORT;
        *code = completion_;
        return S_OK;
    }

    // The graph's default handling is GStreamer's: the end of stream is reported once every
    // renderer has reached it, and it cannot be turned off.
    STDMETHODIMP CancelDefaultHandling(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP RestoreDefaultHandling(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP FreeEventParams(LONG, LONG_PTR, LONG_PTR) override {
        return S_OK; // no event of this graph carries allocated parameters
    }

    STDMETHODIMP SetNotifyWindow(OAHWND window, LONG message, LONG_PTR instanceData) override {
        std::lock_guard lock(eventsLock_);
        notifyWindow_ = reinterpret_cast<HWND>(window);
        notifyMessage_ = UINT(message);
        notifyData_ = instanceData;
        return S_OK;
    }
    STDMETHODIMP SetNotifyFlags(LONG flags) override {
        if (flags & ~AM_MEDIAEVENT_NONOTIFY) return E_INVALIDARG;
        std::lock_guard lock(eventsLock_);
        notifyFlags_ = flags;
        return S_OK;
    }
    STDMETHODIMP GetNotifyFlags(LONG* flags) override {
        if (!flags) return E_POINTER;
        std::lock_guard lock(eventsLock_);
        *flags = notifyFlags_;
        return S_OK;
    }

    // IMediaSeeking, in TIME_FORMAT_MEDIA_TIME only.

    STDMETHODIMP GetCapabilities(DWORD* capabilities) override {
        if (!capabilities) return E_POINTER;
        *capabilities = kCapabilities;
        return S_OK;
    }
    // Cuts the caller's set down to what the graph can do. If all the bits asked for remain the
    // result is S_OK, if some do S_FALSE, and if none do E_FAIL. Asking for absolute seeking
    // together with a capability not in kCapabilities gives S_FALSE, with only the absolute bit
    // left.
    STDMETHODIMP CheckCapabilities(DWORD* capabilities) override {
        if (!capabilities) return E_POINTER;
        const DWORD asked = *capabilities;
        *capabilities &= kCapabilities;
        return *capabilities == asked ? S_OK : *capabilities ? S_FALSE : E_FAIL;
    }
    STDMETHODIMP IsFormatSupported(const GUID* format) override {
        if (!format) return E_POINTER;
        return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
    }
    STDMETHODIMP QueryPreferredFormat(GUID* format) override { return GetTimeFormat(format); }
    STDMETHODIMP GetTimeFormat(GUID* format) override {
        if (!format) return E_POINTER;
        *format = TIME_FORMAT_MEDIA_TIME;
        return S_OK;
    }
    STDMETHODIMP IsUsingTimeFormat(const GUID* format) override { return IsFormatSupported(format); }
    STDMETHODIMP SetTimeFormat(const GUID* format) override {
        if (!format) return E_POINTER;
        return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
    }

    // The duration may be known while the graph is stopped, when a filter can tell it. If nobody
    // can, the output is 0 and the result E_NOTIMPL.
    STDMETHODIMP GetDuration(LONGLONG* duration) override {
        if (!duration) return E_POINTER;
        std::lock_guard guard(lock_);
        const std::optional<LONGLONG> known = DurationLocked();
        *duration = known.value_or(0);
        return known ? S_OK : E_NOTIMPL;
    }

    STDMETHODIMP GetStopPosition(LONGLONG* stop) override {
        if (!stop) return E_POINTER;
        std::lock_guard guard(lock_);
        // Without a stop position of its own the graph stops at the end, so the duration is the
        // answer.
        const std::optional<LONGLONG> end = StopLocked();
        *stop = end.value_or(0);
        return end ? S_OK : E_NOTIMPL;
    }

    STDMETHODIMP GetCurrentPosition(LONGLONG* current) override {
        if (!current) return E_POINTER;
        std::lock_guard guard(lock_);
        *current = PositionLocked();
        return S_OK;
    }

    STDMETHODIMP ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                   const GUID* sourceFormat) override {
        if (!target) return E_POINTER;
        // A null format means the current one, which can only be media time, so the conversion is
        // a plain copy.
        const auto isMediaTime = [](const GUID* f) { return !f || *f == TIME_FORMAT_MEDIA_TIME; };
        if (!isMediaTime(targetFormat) || !isMediaTime(sourceFormat)) return E_INVALIDARG;
        *target = source;
        return S_OK;
    }

    // Works out both new positions before it stores either, so an invalid argument changes
    // nothing. Positions count units of 100 ns. At 50000000 (5 s), a relative current of 10000000
    // gives 60000000, and an incremental stop of 20000000 then gives 80000000.
    STDMETHODIMP SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                              DWORD stopFlags) override {
        const DWORD currentHow = currentFlags & AM_SEEKING_PositioningBitsMask;
        const DWORD stopHow = stopFlags & AM_SEEKING_PositioningBitsMask;
        if ((currentHow && !current) || (stopHow && !stop)) return E_POINTER;
        std::lock_guard guard(lock_);
        const LONGLONG now = PositionLocked();
        LONGLONG newCurrent = now;
        if (currentHow == AM_SEEKING_AbsolutePositioning) newCurrent = *current;
        if (currentHow == AM_SEEKING_RelativePositioning ||
            currentHow == AM_SEEKING_IncrementalPositioning)
            newCurrent = now + *current;
        LONGLONG newStop = stop_;
        // A relative stop counts from the stop in force, which is the duration if none was set, or
        // 0 if that is unknown too.
        const LONGLONG stopBase = StopLocked().value_or(0);
        if (stopHow == AM_SEEKING_AbsolutePositioning) newStop = *stop;
        if (stopHow == AM_SEEKING_RelativePositioning) newStop = stopBase + *stop;
        // An incremental stop counts from the new current position, so newCurrent has to be
        // settled first.
        if (stopHow == AM_SEEKING_IncrementalPositioning) newStop = newCurrent + *stop;
        if (newCurrent < 0 || (newStop != kUnset && newStop < 0)) return E_INVALIDARG;
        // Stored before the seek, because SeekLocked reads the stop from stop_. In a graph that
        // has not started, both values simply wait for StartLocked.
        stop_ = newStop;
        if (currentHow) position_ = newCurrent;
        if (currentHow || stopHow) {
            // While the end of stream is still noted, PositionLocked answers with the end and
            // would hide the new position.
            ClearCompletion();
            if (Started()) {
                // When only the stop changes, kUnset leaves the place of playback as it is.
                if (!SeekLocked(currentHow ? newCurrent : kUnset)) return E_FAIL;
                // A flushing seek prerolls again: once it has, positions are the new ones.
                gst_element_get_state(pipeline_, nullptr, nullptr, kStartTimeout);
            }
        }
        if (currentFlags & AM_SEEKING_ReturnTime && current) *current = newCurrent;
        if (stopFlags & AM_SEEKING_ReturnTime && stop) *stop = StopLocked().value_or(0);
        return S_OK;
    }

    STDMETHODIMP GetPositions(LONGLONG* current, LONGLONG* stop) override {
        // GetCurrentPosition takes lock_ itself, so the lock for the stop position is taken only
        // afterwards.
        if (current) GetCurrentPosition(current);
        if (stop) {
            std::lock_guard guard(lock_);
            *stop = StopLocked().value_or(0);
        }
        return S_OK;
    }

    STDMETHODIMP GetAvailable(LONGLONG* earliest, LONGLONG* latest) override {
        if (earliest) *earliest = 0;
        if (latest) {
            std::lock_guard guard(lock_);
            *latest = DurationLocked().value_or(0);
        }
        return S_OK;
    }

    STDMETHODIMP SetRate(double rate) override {
        if (rate <= 0) return E_INVALIDARG;
        std::lock_guard guard(lock_);
        // Read before the rate changes, because GStreamer takes a new rate only with a seek, and
        // that seek has to go to the place already reached.
        const LONGLONG now = PositionLocked();
        rate_ = rate;
        // Before a start the rate is only kept; StartLocked applies it.
        if (Started() && !SeekLocked(now)) return E_FAIL;
        return S_OK;
    }
    STDMETHODIMP GetRate(double* rate) override {
        if (!rate) return E_POINTER;
        std::lock_guard guard(lock_);
        *rate = rate_;
        return S_OK;
    }
    STDMETHODIMP GetPreroll(LONGLONG* preroll) override {
        if (!preroll) return E_POINTER;
        *preroll = 0;
        return S_OK;
    }

private:
    // A filter of the graph under two pointers: the COM interface, through which it is referenced,
    // and the engine's object behind it, which lives as long as that reference.
    struct Entry {
        IBaseFilter* filter; // held
        Filter* engine;
        std::u16string name;
    };

    static constexpr DWORD kCapabilities =
        AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards |
        AM_SEEKING_CanGetCurrentPos | AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;

    const Entry* FindLocked(std::u16string_view name) const {
        for (const Entry& entry : filters_)
            if (entry.name == name) return &entry;
        return nullptr;
    }

    // Takes a filter out of the pipeline and drops the graph's reference.
    void Forget(Entry& entry) {
        for (Pin* pin : entry.engine->Pins())
            pin->Disconnect();
        gst_bin_remove(GST_BIN(pipeline_), entry.engine->Bin());
        entry.engine->SetGraph(nullptr);
        entry.filter->JoinFilterGraph(nullptr, nullptr);
        entry.filter->Release();
    }

    void Log(const std::u16string& line) {
        if (!logFile_) return;
        const std::string text = ToUtf8(line) + "\r\n";
        DWORD written = 0;
        WriteFile(logFile_, text.data(), DWORD(text.size()), &written, nullptr);
    }

    // Whether the pipeline has started (it holds a position of its own).
    bool Started() const { return GST_STATE(pipeline_) >= GST_STATE_PAUSED; }

    // Under lock_: the pipeline goes back to nothing, keeping the position for the next start.
    void TearDown() {
        // The pending state counts too: a pipeline still at NULL but on its way up has to be taken
        // down as well.
        if (GST_STATE(pipeline_) == GST_STATE_NULL && GST_STATE_PENDING(pipeline_) == GST_STATE_VOID_PENDING)
            return;
        // Asked before the state changes, since a pipeline at NULL can no longer answer the
        // position query.
        position_ = PositionLocked();
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        SetPlaying(false);
    }

    // Whether the graph plays: then it counts on the device clock (see StreamPlaying).
    void SetPlaying(bool playing) {
        // The exchange makes only a real change count. The end of stream and a later Stop both
        // pass false, but just the first takes 1 off, whichever thread it comes from.
        if (playing_.exchange(playing) != playing) StreamPlaying(playing ? 1 : -1);
    }

    // Asks the pipeline if it has started and otherwise the filters in the order they were added,
    // the first that knows deciding. GStreamer counts nanoseconds: 2 s is 2000000000 there and
    // 20000000 here.
    std::optional<LONGLONG> DurationLocked() {
        gint64 ns = 0;
        if (Started() && gst_element_query_duration(pipeline_, GST_FORMAT_TIME, &ns) && ns > 0)
            return LONGLONG(ns / 100);
        for (const Entry& entry : filters_)
            if (std::optional<LONGLONG> known = entry.engine->Duration()) return known;
        return std::nullopt;
    }

    std::optional<LONGLONG> StopLocked() {
        if (stop_ != kUnset) return stop_;
        return DurationLocked();
    }

    LONGLONG PositionLocked() {
        {
            std::lock_guard events(eventsLock_);
            // After the end of stream the position is the end itself, not the last value the
            // pipeline measured. With neither a stop nor a duration known, the query below decides
            // after all. eventsLock_ is taken inside lock_ here, never the other way round.
            if (completion_ == EC_COMPLETE) {
                if (std::optional<LONGLONG> end = StopLocked()) return *end;
            }
        }
        gint64 ns = 0;
        // When the query fails or the pipeline is down, the last known position is returned. A
        // successful query also refreshes it, so position_ is never older than the last question.
        if (Started() && gst_element_query_position(pipeline_, GST_FORMAT_TIME, &ns) && ns >= 0)
            position_ = LONGLONG(ns / 100);
        return position_;
    }

    // Sends position, stop and rate in one seek, as GStreamer wants them. A value of kUnset
    // becomes GST_SEEK_TYPE_NONE, which leaves that end unchanged; others are multiplied by 100 to
    // give nanoseconds. The flush drops data already queued, so the pipeline prerolls again.
    bool SeekLocked(LONGLONG current) {
        const GstSeekType currentType = current == kUnset ? GST_SEEK_TYPE_NONE : GST_SEEK_TYPE_SET;
        const GstSeekType stopType = stop_ == kUnset ? GST_SEEK_TYPE_NONE : GST_SEEK_TYPE_SET;
        return gst_element_seek(pipeline_, rate_, GST_FORMAT_TIME,
                                GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), currentType,
                                current == kUnset ? 0 : current * 100, stopType,
                                stop_ == kUnset ? 0 : stop_ * 100);
    }

    bool Completed() {
        std::lock_guard events(eventsLock_);
        return completion_ != 0;
    }

    void ClearCompletion() {
        std::lock_guard events(eventsLock_);
        completion_ = 0;
        lastError_ = S_OK;
    }

    // Gives the error from the bus if there was one. A state change can fail without a message, so
    // the fallback makes sure that a failure is still returned.
    HRESULT LastError() {
        std::lock_guard events(eventsLock_);
        return FAILED(lastError_) ? lastError_ : E_FAIL;
    }

    // The way of Run, Pause and Stop. Stopping is done at once, and the other two start the
    // pipeline first if it is down. state_ changes only after the pipeline has followed, and a
    // failure to follow ends with the graph stopped.
    HRESULT ChangeState(FILTER_STATE target) {
        std::lock_guard guard(lock_);
        if (target == State_Stopped) {
            // Comes before ClearCompletion: a graph that played to its end then keeps the end as
            // its position, and does not start over by itself at the next Run.
            TearDown();
            state_ = State_Stopped;
            ClearCompletion();
            return S_OK;
        }
        if (GST_STATE(pipeline_) == GST_STATE_NULL) {
            const HRESULT started = StartLocked();
            if (FAILED(started)) return started;
        }
        const GstState want = target == State_Running ? GST_STATE_PLAYING : GST_STATE_PAUSED;
        GstStateChangeReturn changed = gst_element_set_state(pipeline_, want);
        // The running time starts once the pipeline is there: wait for it, so that device
        // time (which stands still while this device thread works) cannot pass before.
        if (changed == GST_STATE_CHANGE_ASYNC)
            changed = gst_element_get_state(pipeline_, nullptr, nullptr, kStartTimeout);
        if (changed == GST_STATE_CHANGE_FAILURE) {
            // The error is picked up first, then the pipeline is taken down, with the position
            // kept for another try.
            const HRESULT error = LastError();
            TearDown();
            state_ = State_Stopped;
            return error;
        }
        state_ = target;
        // A very short stream can reach its end while the state is still changing. Its
        // SetPlaying(false) then came before this call, so completion_ is asked, or the graph
        // would count as playing after its end.
        SetPlaying(target == State_Running && !Completed());
        return S_OK;
    }

    // Under lock_: prerolls the pipeline from nothing, on the clock of its sinks, and puts it
    // at the kept position.
    HRESULT StartLocked() {
        // Errors and ends of an earlier run are cleared, so LastError can only give what this
        // start brings.
        ClearCompletion();
        bool soundClock = false;
        // One filter with a clock of its own is enough to leave the choice to GStreamer; otherwise
        // the graph runs on the device clock.
        for (const Entry& entry : filters_)
            soundClock = soundClock || entry.engine->ProvidesClock();
        if (soundClock) {
            // Also lifts a clock fixed by use_clock in an earlier start, when the graph had other
            // filters.
            gst_pipeline_auto_clock(GST_PIPELINE(pipeline_));
        } else {
            GstClock* device = DeviceClock();
            gst_pipeline_use_clock(GST_PIPELINE(pipeline_), device);
            // The pipeline holds its own reference to the clock, so the one from DeviceClock is
            // given back.
            gst_object_unref(device);
        }
        GstStateChangeReturn r = gst_element_set_state(pipeline_, GST_STATE_PAUSED);
        if (r == GST_STATE_CHANGE_ASYNC) r = gst_element_get_state(pipeline_, nullptr, nullptr, kStartTimeout);
        // ASYNC after the wait means that kStartTimeout passed without a preroll. The pipeline
        // goes back to NULL directly and not through TearDown, so position_ stays as it was for
        // the next try.
        if (r == GST_STATE_CHANGE_FAILURE || r == GST_STATE_CHANGE_ASYNC) {
            const HRESULT error = r == GST_STATE_CHANGE_ASYNC ? VFW_E_TIMEOUT : LastError();
            gst_element_set_state(pipeline_, GST_STATE_NULL);
            return error;
        }
        const bool live = r == GST_STATE_CHANGE_NO_PREROLL;
        // A fresh pipeline already stands at 0 with rate 1.0 and no stop, so the seek is saved
        // when nothing differs from that. Live sources gave no preroll and are not seeked.
        if (!live && (position_ > 0 || stop_ != kUnset || rate_ != 1.0)) {
            SeekLocked(position_);
            gst_element_get_state(pipeline_, nullptr, nullptr, kStartTimeout);
        }
        return S_OK;
    }

    // Called on GStreamer's threads, so it takes eventsLock_ alone. Queue, handle and completion
    // code change together under it, and a waiter never sees one without the others.
    void QueueEvent(LONG code, LONG_PTR param1) {
        std::lock_guard events(eventsLock_);
        events_.push_back({code, param1, 0});
        SetEvent(eventHandle_);
        if (code == EC_COMPLETE || code == EC_ERROR_ABORT || code == EC_USERABORT) completion_ = code;
        if (code == EC_ERROR_ABORT) lastError_ = HRESULT(param1);
        clock::Notify(eventsChanged_);
        // The message carries no event, only the instance data; the window has to fetch the event
        // with GetEvent. The flag AM_MEDIAEVENT_NONOTIFY silences the message but not the queue or
        // the handle.
        if (notifyWindow_ && !(notifyFlags_ & AM_MEDIAEVENT_NONOTIFY))
            PostMessageW(notifyWindow_, notifyMessage_, 0, notifyData_);
    }

    // On the thread that posts: GStreamer's streaming threads.
    static GstBusSyncReply OnBusMessage(GstBus*, GstMessage* message, gpointer self) {
        auto* graph = static_cast<FilterGraph*>(self);
        switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_EOS:
            graph->QueueEvent(EC_COMPLETE, S_OK);
            graph->SetPlaying(false);
            break;
        case GST_MESSAGE_ERROR:
            graph->QueueEvent(EC_ERROR_ABORT, ErrorOfMessage(message));
            graph->SetPlaying(false);
            break;
        default:
            break;
        }
        return GST_BUS_DROP;
    }

    std::mutex lock_; // filters, states, positions; before eventsLock_
    GstElement* pipeline_;
    std::vector<Entry> filters_;
    // Written under lock_ by ChangeState but atomic, because LogicalState, GetState and
    // WaitForCompletion read it without the lock.
    std::atomic<FILTER_STATE> state_{State_Stopped};
    std::atomic<bool> aborted_{false};
    std::atomic<bool> playing_{false};
    LONGLONG position_ = 0; // kept while the pipeline is down
    LONGLONG stop_ = kUnset;
    double rate_ = 1.0;
    HANDLE logFile_ = nullptr;

    std::mutex eventsLock_;
    std::condition_variable eventsChanged_;
    std::deque<Event> events_;
    LONG completion_ = 0; // the code that ended playback, 0 while it goes on
    HRESULT lastError_ = S_OK;
    HANDLE eventHandle_;
    HWND notifyWindow_ = nullptr;
    UINT notifyMessage_ = 0;
    LONG_PTR notifyData_ = 0;
    LONG notifyFlags_ = 0;
};

// A filter outside a graph has a null graph and counts as stopped.
FILTER_STATE GraphState(const FilterGraph* graph) {
    return graph ? graph->LogicalState() : State_Stopped;
}

bool GraphIsStopped(const FilterGraph* graph) {
    return GraphState(graph) == State_Stopped;
}

HRESULT CreateFilterGraph(REFIID iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    // The constructor cannot report a failure, so GStreamer is checked here before a graph is
    // made.
    if (!StartGstreamer()) return E_FAIL;
    auto* graph = new (std::nothrow) atl::ComObject<FilterGraph>;
    if (!graph) return E_OUTOFMEMORY;
    // The temporary reference keeps the graph alive through the query. After the release the
    // caller's reference remains, or, if iid is not supported, none of those taken here.
    graph->AddRef();
    const HRESULT result = graph->QueryInterface(iid, object);
    graph->Release();
    return result;
}

} // namespace wce::dshow
