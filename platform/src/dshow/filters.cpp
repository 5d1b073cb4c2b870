// The engine's filters and the elements behind them:
//   file source     filesrc ! decodebin, its audio through audioconvert ! audioresample !
//                   capsfilter (16-bit interleaved PCM at the stream's rate and channels)
//   audio renderer  queue ! audioconvert ! audioresample ! the sound server's sink, or a
//                   fakesink synchronised to the device clock (the paced sink)
//   null renderer   fakesink synchronised to the device clock
//   sample grabber  capsfilter ! identity, whose hand-offs reach the callback
//   video capture   v4l2src or videotestsrc ! videoconvert ! videoscale ! videorate !
//                   capsfilter (RGB565, 320 x 240, 15 frames a second) ! tee, two queues
//   audio capture   the sound server's source or audiotestsrc ! audioconvert !
//                   audioresample ! capsfilter (16-bit mono PCM, 22050 Hz)
//   DMO wrapper     audioconvert ! audioresample ! audioconvert for the resampler,
//                   videoconvert ! videoscale for the colour converter
#include <gst/pbutils/pbutils.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>

#include "dshow/engine.h"
#include "wce/wstr.h"

namespace wce::dshow {
namespace {

// The extra reference is held only across QueryInterface. On success the closing Release leaves
// the caller's reference in place; when the interface is not supported it drops the last one, and
// the object deletes itself.
template <class T> HRESULT CreateAs(REFIID iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    auto* created = new (std::nothrow) atl::ComObject<T>;
    if (!created) return E_OUTOFMEMORY;
    created->AddRef();
    const HRESULT result = created->QueryInterface(iid, object);
    created->Release();
    return result;
}

// Passes a null element straight through, so a call can wrap Add() and leave the null check to the
// caller. The element's property takes its own reference to the caps, which is why the local one
// is dropped here.
GstElement* SetCaps(GstElement* capsfilter, const char* caps) {
    if (!capsfilter) return nullptr;
    GstCaps* parsed = gst_caps_from_string(caps);
    g_object_set(capsfilter, "caps", parsed, nullptr);
    gst_caps_unref(parsed);
    return capsfilter;
}

// What a failed discovery means on the device.
HRESULT DiscoveryResult(GstDiscovererResult result, const GError* error) {
    switch (result) {
    case GST_DISCOVERER_OK:
        return S_OK;
    case GST_DISCOVERER_URI_INVALID:
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    case GST_DISCOVERER_TIMEOUT:
        return VFW_E_TIMEOUT;
    case GST_DISCOVERER_MISSING_PLUGINS:
        return VFW_E_UNSUPPORTED_STREAM;
    case GST_DISCOVERER_ERROR:
        // Not media at all: no type found, or a type that is no stream (text, for one).
        if (error && error->domain == GST_STREAM_ERROR &&
            (error->code == GST_STREAM_ERROR_TYPE_NOT_FOUND || error->code == GST_STREAM_ERROR_WRONG_TYPE))
            return VFW_E_UNKNOWN_FILE_TYPE;
        // The resource domain covers a file that cannot be opened or read, which callers see as a
        // missing file. Any error left over after this test counts as damaged media.
        if (error && error->domain == GST_RESOURCE_ERROR)
            return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        return VFW_E_INVALID_FILE_FORMAT;
    default:
        return E_FAIL;
    }
}

// The stream a file holds: what discovery found before the graph plays it.
struct Discovered {
    // Zero means that no usable audio stream was seen. Discover() rejects such a result, so Open()
    // can put both numbers into its caps unchecked.
    int rate = 0;
    int channels = 0;
    GstClockTime duration = GST_CLOCK_TIME_NONE;
};

// A host-time limit on discovering a file, which GStreamer does on threads of its own.
constexpr GstClockTime kDiscoveryTimeout = 10 * GST_SECOND;

// Blocks the calling thread until discovery ends or the time limit passes. The fields of found are
// meaningful only when the result is a success, because they may be partly filled for a stream
// that is then refused.
HRESULT Discover(const std::string& hostPath, Discovered* found) {
    GError* error = nullptr;
    gchar* uri = gst_filename_to_uri(hostPath.c_str(), &error);
    if (!uri) {
        g_clear_error(&error);
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
    GstDiscoverer* discoverer = gst_discoverer_new(kDiscoveryTimeout, &error);
    if (!discoverer) {
        g_free(uri);
        g_clear_error(&error);
        return E_FAIL;
    }
    GstDiscovererInfo* info = gst_discoverer_discover_uri(discoverer, uri, &error);
    // The info object and the error can both be set: the info's result picks the case, and the
    // error only refines GST_DISCOVERER_ERROR. Without an info object there is nothing to
    // classify.
    HRESULT result = info ? DiscoveryResult(gst_discoverer_info_get_result(info), error) : E_FAIL;
    if (SUCCEEDED(result)) {
        // The list is owned here and its entries stay valid until it is freed, so the numbers are
        // copied out first. Only the first audio stream counts. A file with nothing but video
        // gives an empty (null) list and ends as an unsupported stream.
        GList* streams = gst_discoverer_info_get_audio_streams(info);
        if (streams) {
            auto* audio = GST_DISCOVERER_AUDIO_INFO(streams->data);
            found->rate = int(gst_discoverer_audio_info_get_sample_rate(audio));
            found->channels = int(gst_discoverer_audio_info_get_channels(audio));
            found->duration = gst_discoverer_info_get_duration(info);
        }
        if (!streams || found->rate <= 0 || found->channels <= 0) result = VFW_E_UNSUPPORTED_STREAM;
        gst_discoverer_stream_info_list_free(streams);
    }
    if (info) g_object_unref(info);
    g_clear_error(&error);
    g_object_unref(discoverer);
    g_free(uri);
    return result;
}

// Has no pins until Open() succeeds. Open() learns the format by discovery and builds everything
// except the link from the decoder to the converter; that link is made by TakeStream() each time
// the decoder exposes a stream.
class FileSource : public Filter {
public:
    FileSource() : Filter(CLSID_AsyncReader, "FileSource") {}
    ~FileSource() {
        // The signal carries a bare pointer to this object, so it must be cut before the members
        // go away. The decoder is null when Open() was not reached or failed before creating it.
        if (decoder_) g_signal_handlers_disconnect_by_data(decoder_, this);
    }

    // Discovery has to come first: the output pin needs exact caps to offer a media type, and the
    // decoder knows its streams only once data flows. A 44100 Hz stereo file, for example, fixes
    // the caps at rate=44100,channels=2 before the graph runs.
    HRESULT Open(const std::string& hostPath) {
        Discovered found;
        const HRESULT discovered = Discover(hostPath, &found);
        if (FAILED(discovered)) return discovered;
        // Discovery may give up on the length (0): the pipeline then answers once it runs.
        if (GST_CLOCK_TIME_IS_VALID(found.duration) && found.duration > 0)
            duration_ = LONGLONG(found.duration / 100);
        GstElement* source = Add("filesrc");
        decoder_ = Add("decodebin");
        convert_ = Add("audioconvert");
        GstElement* resample = Add("audioresample");
        GstElement* format = Add("capsfilter");
        if (!source || !decoder_ || !convert_ || !resample || !format) return VFW_E_UNSUPPORTED_STREAM;
        g_object_set(source, "location", hostPath.c_str(), nullptr);
        const std::string caps = "audio/x-raw,format=S16LE,layout=interleaved,rate=" +
                                 std::to_string(found.rate) +
                                 ",channels=" + std::to_string(found.channels);
        SetCaps(format, caps.c_str());
        // There are two separate chains because decodebin has no source pads yet. The gap between
        // decoder_ and convert_ is closed at run time from the pad-added signal.
        if (!Chain({source, decoder_}) || !Chain({convert_, resample, format}))
            return VFW_E_UNSUPPORTED_STREAM;
        g_signal_connect(decoder_, "pad-added", G_CALLBACK(OnPadAdded), this);
        // The pin sits behind the capsfilter, so the types it offers are the fixed PCM format and
        // not whatever the decoder produces.
        return AddPin(u"Audio", PINDIR_OUTPUT, format, "src") ? S_OK : E_OUTOFMEMORY;
    }

    // In 100 ns units, converted from GStreamer's nanoseconds: 2.5 seconds is 2500000000 ns,
    // stored as 25000000. Empty when discovery gave no length.
    std::optional<LONGLONG> Duration() const override { return duration_; }

private:
    // Decoded streams appear while the graph starts: the first audio stream feeds the pin,
    // any other stream a discarding sink of its own.
    static void OnPadAdded(GstElement*, GstPad* pad, gpointer self) {
        static_cast<FileSource*>(self)->TakeStream(pad);
    }

    // Called on GStreamer's threads. The lock makes the test for a free converter input and the
    // link that follows one step, and it also guards discards_.
    void TakeStream(GstPad* pad) {
        std::lock_guard guard(streamsLock_);
        // A new pad may not have negotiated caps yet; the query then tells what it could carry.
        // Only the first structure's name is examined, so "audio/x-raw" counts as audio and
        // "video/x-raw" does not.
        GstCaps* caps = gst_pad_get_current_caps(pad);
        if (!caps) caps = gst_pad_query_caps(pad, nullptr);
        const bool audio = caps && gst_caps_get_size(caps) > 0 &&
                           g_str_has_prefix(gst_structure_get_name(gst_caps_get_structure(caps, 0)), "audio/");
        if (caps) gst_caps_unref(caps);
        GstPad* audioIn = gst_element_get_static_pad(convert_, "sink");
        // The converter has one input, so a second audio stream in the same file falls through to
        // a discarding sink like a video stream does.
        if (audio && !gst_pad_is_linked(audioIn)) {
            gst_pad_link(pad, audioIn);
            gst_object_unref(audioIn);
            return;
        }
        gst_object_unref(audioIn);
        GstPad* discardIn = FreeDiscardingSink();
        if (discardIn) {
            gst_pad_link(pad, discardIn);
            gst_object_unref(discardIn);
        }
    }

    // A discarding sink that no stream uses (each start of the graph brings new streams).
    GstPad* FreeDiscardingSink() {
        // The caller holds streamsLock_ and must unref the returned pad. A sink whose stream went
        // away when the graph stopped is unlinked again and gets reused, which keeps the bin from
        // growing with each restart.
        for (GstElement* sink : discards_) {
            GstPad* in = gst_element_get_static_pad(sink, "sink");
            if (!gst_pad_is_linked(in)) return in;
            gst_object_unref(in);
        }
        GstElement* sink = MakeElement("fakesink");
        if (!sink) return nullptr;
        // With sync off the sink drops data as it arrives without waiting for the clock. With
        // async off it does not make the pipeline wait for a first buffer, which matters because
        // it joins while the graph is already starting.
        g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
        gst_bin_add(GST_BIN(Bin()), sink);
        // An element added to a bin keeps its own state, so without this step the new sink would
        // stay stopped and refuse the stream about to be linked to it.
        gst_element_sync_state_with_parent(sink);
        discards_.push_back(sink);
        return gst_element_get_static_pad(sink, "sink");
    }

    GstElement* decoder_ = nullptr;
    GstElement* convert_ = nullptr;
    std::mutex streamsLock_;
    std::vector<GstElement*> discards_; // held by the bin
    std::optional<LONGLONG> duration_;
};

class AudioRenderer : public Filter {
public:
    AudioRenderer() : Filter(CLSID_AudioRender, "AudioRenderer") {
        GstElement* sink = MakeSoundSink();
        // Must be noted before the fallback replaces the null sink, since ProvidesClock() depends
        // on whether the real sound sink was obtained.
        toServer_ = sink != nullptr;
        if (!sink) {
            sink = MakeElement("fakesink");
            // A fakesink does not wait by default. With sync on it holds each buffer until its
            // timestamp is due, so a silent graph still takes as long as the sound would.
            g_object_set(sink, "sync", TRUE, nullptr);
        }
        // The sink was not made through Add(), so it has to be put in the bin by hand, and before
        // Chain(), because elements are linked inside a common parent.
        gst_bin_add(GST_BIN(Bin()), sink);
        // The queue gives the renderer a thread of its own, so a sink waiting on the clock does
        // not directly stall the decoding upstream until the queue is full.
        GstElement* queue = Add("queue");
        if (Chain({queue, Add("audioconvert"), Add("audioresample"), sink}))
            AddPin(u"Audio Input pin (rendered)", PINDIR_INPUT, queue, "sink");
    }
    bool ProvidesClock() const override { return toServer_; }

private:
    bool toServer_;
};

class NullRenderer : public Filter {
public:
    NullRenderer() : Filter(CLSID_NullRenderer, "NullRenderer") {
        GstElement* sink = Add("fakesink");
        g_object_set(sink, "sync", TRUE, nullptr);
        AddPin(u"In", PINDIR_INPUT, sink, "sink");
    }
};

// A sample handed to ISampleGrabberCB::SampleCB: the buffer's bytes and times while the
// callback runs.
class GrabbedSample : public IMediaSample {
public:
    GrabbedSample(BYTE* data, LONG length, REFERENCE_TIME start, REFERENCE_TIME end)
        : data_(data), size_(length), length_(length), start_(start), end_(end) {}
    HRESULT InternalQueryInterface(REFIID iid, void** object) {
        if (iid != IID_IUnknown && iid != IID_IMediaSample) return E_NOINTERFACE;
        *object = static_cast<IMediaSample*>(this);
        return S_OK;
    }
    STDMETHODIMP GetPointer(BYTE** buffer) override {
        if (!buffer) return E_POINTER;
        *buffer = data_;
        return S_OK;
    }
    STDMETHODIMP_(LONG) GetSize() override { return size_; }
    STDMETHODIMP GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override {
        if (!start || !end) return E_POINTER;
        *start = start_;
        *end = end_;
        return S_OK;
    }
    STDMETHODIMP SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override {
        if (start) start_ = *start;
        if (end) end_ = *end;
        return S_OK;
    }
    STDMETHODIMP IsSyncPoint() override { return sync_ ? S_OK : S_FALSE; }
    STDMETHODIMP SetSyncPoint(BOOL sync) override {
        sync_ = sync;
        return S_OK;
    }
    STDMETHODIMP IsPreroll() override { return preroll_ ? S_OK : S_FALSE; }
    STDMETHODIMP SetPreroll(BOOL preroll) override {
        preroll_ = preroll;
        return S_OK;
    }
    STDMETHODIMP_(LONG) GetActualDataLength() override { return length_; }
    // The capacity size_ stays fixed while the used length may move between 0 and it. For a
    // 1000-byte buffer, 400 is accepted and 1001 is refused.
    STDMETHODIMP SetActualDataLength(LONG length) override {
        if (length < 0 || length > size_) return VFW_E_BUFFER_OVERFLOW;
        length_ = length;
        return S_OK;
    }
    STDMETHODIMP GetMediaType(AM_MEDIA_TYPE** type) override {
        if (!type) return E_POINTER;
        *type = nullptr;
        return S_FALSE; // the type of the connection holds
    }
    STDMETHODIMP SetMediaType(AM_MEDIA_TYPE*) override { return VFW_E_TYPE_NOT_ACCEPTED; }
    STDMETHODIMP IsDiscontinuity() override { return discontinuity_ ? S_OK : S_FALSE; }
    STDMETHODIMP SetDiscontinuity(BOOL discontinuity) override {
        discontinuity_ = discontinuity;
        return S_OK;
    }
    STDMETHODIMP GetMediaTime(LONGLONG*, LONGLONG*) override { return VFW_E_MEDIA_TIME_NOT_SET; }
    STDMETHODIMP SetMediaTime(LONGLONG*, LONGLONG*) override { return S_OK; }

private:
    BYTE* data_;
    LONG size_, length_;
    REFERENCE_TIME start_, end_;
    BOOL sync_ = TRUE, preroll_ = FALSE, discontinuity_ = FALSE;
};

// Data passes from the capsfilter, which restricts the type, through the identity element, whose
// hand-off signal calls Grab() on the streaming thread. The application's calls come from other
// threads and meet Grab() under lock_.
class SampleGrabber : public Filter, public ISampleGrabber {
public:
    SampleGrabber() : Filter(CLSID_SampleGrabber, "SampleGrabber") {
        filter_ = Add("capsfilter");
        pass_ = Add("identity");
        g_object_set(pass_, "signal-handoffs", TRUE, nullptr);
        g_signal_connect(pass_, "handoff", G_CALLBACK(OnHandoff), this);
        if (Chain({filter_, pass_})) {
            input_ = AddPin(u"Input", PINDIR_INPUT, filter_, "sink");
            AddPin(u"Output", PINDIR_OUTPUT, pass_, "src");
        }
    }
    ~SampleGrabber() { g_signal_handlers_disconnect_by_data(pass_, this); }

    HRESULT InternalQueryInterface(REFIID iid, void** object) {
        if (iid == IID_ISampleGrabber) {
            *object = static_cast<ISampleGrabber*>(this);
            return S_OK;
        }
        return Filter::InternalQueryInterface(iid, object);
    }

    STDMETHODIMP SetOneShot(BOOL oneShot) override {
        // The identity element ends the stream after the given number of buffers; -1 removes the
        // limit.
        g_object_set(pass_, "eos-after", oneShot ? 1 : -1, nullptr);
        return S_OK;
    }
    STDMETHODIMP SetMediaType(const AM_MEDIA_TYPE* type) override {
        // The type restricts negotiation, so it has to be set before the input is connected. A
        // null type yields ANY caps and thereby lifts an earlier restriction.
        if (input_ && input_->IsConnected()) return VFW_E_ALREADY_CONNECTED;
        GstCaps* caps = CapsOfMediaType(type);
        g_object_set(filter_, "caps", caps, nullptr);
        gst_caps_unref(caps);
        return S_OK;
    }
    STDMETHODIMP GetConnectedMediaType(AM_MEDIA_TYPE* type) override {
        if (!type) return E_POINTER;
        if (!input_) return VFW_E_NOT_CONNECTED;
        return input_->ConnectionMediaType(type);
    }
    STDMETHODIMP SetBufferSamples(BOOL bufferThem) override {
        std::lock_guard guard(lock_);
        bufferSamples_ = bufferThem;
        return S_OK;
    }
    // Meant to be called twice: with a null buffer to learn the size, then with memory of that
    // size. Sizes are in bytes although the pointer is to LONG. A 320 x 240 RGB565 frame needs
    // 153600, so offering 100000 gives E_OUTOFMEMORY. The size is checked again on the second call
    // because a new sample may have arrived in between.
    STDMETHODIMP GetCurrentBuffer(LONG* size, LONG* buffer) override {
        if (!size) return E_POINTER;
        std::lock_guard guard(lock_);
        if (!bufferSamples_ || !hasSample_) return VFW_E_WRONG_STATE;
        const LONG needed = LONG(lastSample_.size());
        if (!buffer) {
            *size = needed;
            return S_OK;
        }
        if (*size < needed) return E_OUTOFMEMORY;
        std::memcpy(buffer, lastSample_.data(), lastSample_.size());
        *size = needed;
        return S_OK;
    }
    STDMETHODIMP GetCurrentSample(IMediaSample**) override {
        return E_NOTIMPL; // the device's grabber has no stored sample either
    }
    // Method 0 selects SampleCB and 1 selects BufferCB; a null callback ends the calls. Both
    // values change under one lock, so Grab() cannot pair a new callback with the old method.
    STDMETHODIMP SetCallback(ISampleGrabberCB* callback, LONG whichMethod) override {
        if (whichMethod != 0 && whichMethod != 1) return E_INVALIDARG;
        std::lock_guard guard(lock_);
        callback_ = callback;
        whichMethod_ = whichMethod;
        return S_OK;
    }


private:
    static void OnHandoff(GstElement*, GstBuffer* buffer, gpointer self) {
        static_cast<SampleGrabber*>(self)->Grab(buffer);
    }

    void Grab(GstBuffer* buffer) {
        GstMapInfo map;
        if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return;
        atl::ComPtr<ISampleGrabberCB> callback;
        LONG which;
        {
            // Only the copying happens under the lock. The callback runs after it is released,
            // because std::mutex is not recursive and a callback that called GetCurrentBuffer() or
            // SetCallback() would otherwise deadlock. The local pointer keeps the callback alive
            // if it is replaced meanwhile.
            std::lock_guard guard(lock_);
            if (bufferSamples_) {
                lastSample_.assign(map.data, map.data + map.size);
                hasSample_ = true;
            }
            callback = callback_;
            which = whichMethod_;
        }
        if (callback) {
            const GstClockTime pts = GST_BUFFER_PTS(buffer);
            const GstClockTime duration = GST_BUFFER_DURATION(buffer);
            // Nanoseconds become 100 ns units. A buffer at 1 s lasting 66666666 ns gives start
            // 10000000, end 10666666 and seconds 1.0. Without a timestamp the start is 0; without
            // a duration the end equals the start.
            const REFERENCE_TIME start = GST_CLOCK_TIME_IS_VALID(pts) ? REFERENCE_TIME(pts / 100) : 0;
            const REFERENCE_TIME end =
                start + (GST_CLOCK_TIME_IS_VALID(duration) ? REFERENCE_TIME(duration / 100) : 0);
            const double seconds = double(start) / 1e7;
            if (which == 1) {
                callback->BufferCB(seconds, map.data, LONG(map.size));
            } else {
                // The sample lives on the stack. The reference taken here is not released, so
                // balanced AddRef and Release calls in the callback cannot bring the count to zero
                // and delete it.
                atl::ComObject<GrabbedSample> sample(map.data, LONG(map.size), start, end);
                sample.AddRef();
                callback->SampleCB(seconds, &sample);
            }
        }
        // Must follow the callback, which reads the mapped memory directly and not a copy.
        gst_buffer_unmap(buffer, &map);
    }

    GstElement* filter_;
    GstElement* pass_;
    // Owned by the base class's pin list; null when the two elements could not be linked.
    Pin* input_ = nullptr;
    // Guards callback_, whichMethod_, bufferSamples_, hasSample_ and lastSample_.
    std::mutex lock_;
    atl::ComPtr<ISampleGrabberCB> callback_;
    LONG whichMethod_ = 0;
    BOOL bufferSamples_ = FALSE;
    bool hasSample_ = false;
    std::vector<BYTE> lastSample_;
};

// The camera's legacy name, as the device manager lists it.
constexpr char16_t kCameraName[] = u"CAM1:";

class VideoCapture : public Filter, public IPersistPropertyBag {
public:
    VideoCapture() : Filter(CLSID_VideoCapture, "VideoCapture") {}

    HRESULT InternalQueryInterface(REFIID iid, void** object) {
        if (iid == IID_IPersistPropertyBag) {
            *object = static_cast<IPersistPropertyBag*>(this);
            return S_OK;
        }
        return Filter::InternalQueryInterface(iid, object);
    }
    // IBaseFilter and IPersistPropertyBag each bring their own GetClassID, so one override here
    // answers for both.
    STDMETHODIMP GetClassID(CLSID* clsid) override { return Filter::GetClassID(clsid); }
    STDMETHODIMP InitNew() override { return S_OK; }
    // The camera is opened by the name under "VCapName"; the pins appear then.
    STDMETHODIMP Load(IPropertyBag* bag, IErrorLog* errorLog) override {
        if (!bag) return E_POINTER;
        // Opening again would add a second set of elements and pins to the same bin. The flag is
        // set only at the end of a successful Open().
        if (loaded_) return E_UNEXPECTED;
        VARIANT name;
        VariantInit(&name);
        name.vt = VT_BSTR;
        const HRESULT read = bag->Read(u"VCapName", &name, errorLog);
        if (FAILED(read)) return read;
        // The bag may hand back another type than the one asked for, so the type is tested before
        // the string is read. Case is ignored: "cam1:" matches too. The variant is cleared only
        // after the comparison has used its string.
        const bool known = name.vt == VT_BSTR && name.bstrVal &&
                           wcsicmp(name.bstrVal, kCameraName) == 0;
        VariantClear(&name);
        if (!known) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        return Open();
    }
    // Writes the same name that Load() accepts, so a saved bag can be loaded again. VariantClear
    // frees the allocated string.
    STDMETHODIMP Save(IPropertyBag* bag, BOOL, BOOL) override {
        if (!bag) return E_POINTER;
        VARIANT name;
        VariantInit(&name);
        name.vt = VT_BSTR;
        name.bstrVal = SysAllocString(kCameraName);
        const HRESULT written = bag->Write(u"VCapName", &name);
        VariantClear(&name);
        return written;
    }

private:
    HRESULT Open() {
        const bool test = UseTestCaptureSources();
        GstElement* source = Add(test ? "videotestsrc" : "v4l2src");
        if (!source) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        // A live test source produces frames at the clock's pace, as a camera does, instead of as
        // fast as they are taken.
        if (test) g_object_set(source, "is-live", TRUE, nullptr);
        // The converters in front of this filter adapt pixel format, size and rate to it, whatever
        // the source delivers. At two bytes a pixel a frame is 320 x 240 x 2 = 153600 bytes.
        GstElement* format =
            SetCaps(Add("capsfilter"), "video/x-raw,format=RGB16,width=320,height=240,framerate=15/1");
        GstElement* tee = Add("tee");
        // Each branch of the tee gets its own queue, and so its own thread, to let the two pins be
        // consumed independently.
        GstElement* capture = Add("queue");
        GstElement* preview = Add("queue");
        if (!tee || !capture || !preview ||
            !Chain({source, Add("videoconvert"), Add("videoscale"), Add("videorate"), format, tee}) ||
            !Chain({tee, capture}) || !Chain({tee, preview}))
            return VFW_E_RUNTIME_ERROR;
        // Lets the source keep running when neither branch has a taker; the tee would otherwise
        // return a not-linked error upstream.
        g_object_set(tee, "allow-not-linked", TRUE, nullptr);
        AddPin(u"Capture", PINDIR_OUTPUT, capture, "src", &PIN_CATEGORY_CAPTURE);
        AddPin(u"Preview", PINDIR_OUTPUT, preview, "src", &PIN_CATEGORY_PREVIEW);
        loaded_ = true;
        return S_OK;
    }

    bool loaded_ = false;
};

class AudioCapture : public Filter, public IPersistPropertyBag {
public:
    // Unlike the camera, the microphone is complete after construction, so its pin exists without
    // a Load(). When no sound server answers, the test source stands in for it.
    AudioCapture() : Filter(CLSID_AudioRecord, "AudioCapture") {
        const bool test = UseTestCaptureSources() || !SoundServerReachable();
        GstElement* source = Add(test ? "audiotestsrc" : "pulsesrc");
        if (test && source) g_object_set(source, "is-live", TRUE, nullptr);
        GstElement* format = SetCaps(
            Add("capsfilter"), "audio/x-raw,format=S16LE,layout=interleaved,rate=22050,channels=1");
        if (Chain({source, Add("audioconvert"), Add("audioresample"), format}))
            AddPin(u"Capture", PINDIR_OUTPUT, format, "src", &PIN_CATEGORY_CAPTURE);
    }

    HRESULT InternalQueryInterface(REFIID iid, void** object) {
        if (iid == IID_IPersistPropertyBag) {
            *object = static_cast<IPersistPropertyBag*>(this);
            return S_OK;
        }
        return Filter::InternalQueryInterface(iid, object);
    }
    STDMETHODIMP GetClassID(CLSID* clsid) override { return Filter::GetClassID(clsid); }
    STDMETHODIMP InitNew() override { return S_OK; }
    // The microphone needs no properties: a bag may be given or not.
    STDMETHODIMP Load(IPropertyBag*, IErrorLog*) override { return S_OK; }
    STDMETHODIMP Save(IPropertyBag*, BOOL, BOOL) override { return S_OK; }
};

// The DMOs the wrapper can hold, with their categories and elements.
struct DmoClass {
    const GUID* clsid;
    const GUID* category;
    // Element names in link order, ended by a null pointer that stops the loop in Init().
    const char* const* elements;
};
// A converter stands on both sides because the resampler handles only some sample formats: the
// first brings the input into one of them, the last produces the format wanted downstream.
const char* const kResamplerElements[] = {"audioconvert", "audioresample", "audioconvert", nullptr};
const char* const kColorElements[] = {"videoconvert", "videoscale", nullptr};
// CreateConverter() picks entries by index, 0 for audio and 1 for video, so the order matters.
const DmoClass kDmoClasses[] = {
    {&CLSID_CResamplerMediaObject, &DMOCATEGORY_AUDIO_EFFECT, kResamplerElements},
    {&CLSID_CColorConvertDMO, &DMOCATEGORY_VIDEO_EFFECT, kColorElements},
};

class DmoWrapper : public Filter, public IDMOWrapperFilter {
public:
    DmoWrapper() : Filter(CLSID_DMOWrapperFilter, "DMOWrapper") {}

    HRESULT InternalQueryInterface(REFIID iid, void** object) {
        if (iid == IID_IDMOWrapperFilter) {
            *object = static_cast<IDMOWrapperFilter*>(this);
            return S_OK;
        }
        return Filter::InternalQueryInterface(iid, object);
    }
    // Turns an empty filter into one with two pins, once. Class and category must both match an
    // entry of the table; a known class under the wrong category is reported as not registered.
    STDMETHODIMP Init(REFCLSID dmo, REFCLSID category) override {
        if (initialised_) return E_UNEXPECTED;
        for (const DmoClass& c : kDmoClasses) {
            if (*c.clsid != dmo || *c.category != category) continue;
            GstElement* first = nullptr;
            GstElement* last = nullptr;
            for (const char* const* name = c.elements; *name; ++name) {
                GstElement* e = Add(*name);
                // Each element is linked to the one before it; the first has none. For the colour
                // converter, videoconvert becomes first and videoscale last, so in0 is the sink of
                // the former and out0 the source of the latter.
                if (!e || (last && !gst_element_link(last, e))) return VFW_E_RUNTIME_ERROR;
                if (!first) first = e;
                last = e;
            }
            AddPin(u"in0", PINDIR_INPUT, first, "sink");
            AddPin(u"out0", PINDIR_OUTPUT, last, "src");
            initialised_ = true;
            return S_OK;
        }
        return REGDB_E_CLASSNOTREG;
    }

private:
    bool initialised_ = false;
};

} // namespace

HRESULT CreateFileSource(const std::string& hostPath, IBaseFilter** filter) {
    *filter = nullptr;
    struct stat st {};
    // These cheap checks run before GStreamer is started and give a directory or an empty file its
    // own answer instead of a discovery error.
    if (stat(hostPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    if (st.st_size == 0) return VFW_E_FILE_TOO_SHORT;
    if (!StartGstreamer()) return E_FAIL;
    auto* source = new (std::nothrow) atl::ComObject<FileSource>;
    if (!source) return E_OUTOFMEMORY;
    // On success this reference becomes the caller's. On failure the Release below drops it, and
    // the half-built source goes with it.
    source->AddRef();
    const HRESULT opened = source->Open(hostPath);
    if (FAILED(opened)) {
        source->Release();
        return opened;
    }
    *filter = source;
    return S_OK;
}

HRESULT CreateAudioRenderer(REFIID iid, void** object) {
    return CreateAs<AudioRenderer>(iid, object);
}
HRESULT CreateNullRenderer(REFIID iid, void** object) {
    return CreateAs<NullRenderer>(iid, object);
}
HRESULT CreateSampleGrabber(REFIID iid, void** object) {
    return CreateAs<SampleGrabber>(iid, object);
}
HRESULT CreateVideoCapture(REFIID iid, void** object) {
    return CreateAs<VideoCapture>(iid, object);
}
HRESULT CreateAudioCapture(REFIID iid, void** object) {
    return CreateAs<AudioCapture>(iid, object);
}
HRESULT CreateDmoWrapper(REFIID iid, void** object) {
    return CreateAs<DmoWrapper>(iid, object);
}

HRESULT CreateConverter(REFGUID majorType, IBaseFilter** filter) {
    *filter = nullptr;
    const DmoClass* use = majorType == MEDIATYPE_Audio   ? &kDmoClasses[0]
                          : majorType == MEDIATYPE_Video ? &kDmoClasses[1]
                                                         : nullptr;
    if (!use) return E_FAIL;
    atl::ComPtr<IDMOWrapperFilter> wrapper;
    HRESULT hr = CreateDmoWrapper(IID_IDMOWrapperFilter, wrapper.Out());
    if (SUCCEEDED(hr)) hr = wrapper->Init(*use->clsid, *use->category);
    // Takes the caller's reference before the local wrapper pointer lets go of its own. If Init()
    // failed, no one else holds the wrapper and it is destroyed on return.
    if (SUCCEEDED(hr)) hr = wrapper->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(filter));
    return hr;
}

} // namespace wce::dshow
