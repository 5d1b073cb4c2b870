// The media engine inside: GStreamer behind the filter graph. A filter is a bin of elements,
// a pin is a ghost pad of that bin whose media types come from the pad's caps, and the graph
// is a pipeline (graph.cpp).
//
// Locks: a graph's state lock is taken before its event lock and never the other way round;
// the pin lock (connections) is taken alone. GStreamer's streaming threads take only the
// event lock, so a state change may wait for them while holding the state lock.
#pragma once

#include <gst/gst.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "wce/atl.h"
#include "wce/dshow.h"

#pragma GCC visibility push(hidden)

namespace wce::dshow {

// GStreamer, started once per process; false when it cannot start.
bool StartGstreamer();
// The device clock as a GStreamer clock (a new reference to the one clock of the process).
GstClock* DeviceClock();
// A graph starts (+1) or stops (-1) playing on the device clock. A playing graph counts as a
// running device thread, except while its renderer waits on the clock for the next sample.
void StreamPlaying(int change);
// A sink of the host's sound server, or null when sound must not or cannot reach one: the
// profile is silent, device time does not run at the host's pace, or there is no server.
GstElement* MakeSoundSink();
// Whether the host's sound server answers (probed once).
bool SoundServerReachable();
// Whether the camera and microphone are the test sources.
bool UseTestCaptureSources();

// Media types of caps: one per structure, each fixated; none for ANY or empty caps. The
// records own their format blocks (FreeMediaType).
std::vector<AM_MEDIA_TYPE> MediaTypesOfCaps(const GstCaps* caps);
// Caps that a media type describes (ANY for a null type or MEDIATYPE_NULL), a new reference.
GstCaps* CapsOfMediaType(const AM_MEDIA_TYPE* type);

// A new element of the factory (a floating reference), or null when the plug-in is missing.
GstElement* MakeElement(const char* factory);

// Interfaces that let the engine find its own objects behind the published ones.
DEFINE_GUID(IID_WceEngineFilter, 0x3B0E6C41, 0x9D27, 0x4F5A, 0x8E, 0x11, 0x52, 0xA4, 0xC7, 0x0D,
            0x36, 0x9F);
DEFINE_GUID(IID_WceEnginePin, 0x3B0E6C42, 0x9D27, 0x4F5A, 0x8E, 0x11, 0x52, 0xA4, 0xC7, 0x0D, 0x36,
            0x9F);

class Filter;
class FilterGraph;

class Pin : public IPin, public IKsPropertySet {
public:
    // The pin's pad is a ghost pad of the filter's bin aimed at target; category may be null.
    Pin(Filter* filter, std::u16string name, PIN_DIRECTION direction, GstPad* target,
        const GUID* category);
    ~Pin();
    HRESULT InternalQueryInterface(REFIID iid, void** object);

    STDMETHODIMP Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) override;
    STDMETHODIMP ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
    STDMETHODIMP Disconnect() override;
    STDMETHODIMP ConnectedTo(IPin** pin) override;
    STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE* type) override;
    STDMETHODIMP QueryPinInfo(PIN_INFO* info) override;
    STDMETHODIMP QueryDirection(PIN_DIRECTION* direction) override;
    STDMETHODIMP QueryId(LPWSTR* id) override;
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* type) override;
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** types) override;
    STDMETHODIMP QueryInternalConnections(IPin** pins, ULONG* count) override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    STDMETHODIMP NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

    STDMETHODIMP Set(REFGUID propertySet, DWORD property, LPVOID instanceData,
                     DWORD instanceLength, LPVOID propertyData, DWORD dataLength) override;
    STDMETHODIMP Get(REFGUID propertySet, DWORD property, LPVOID instanceData,
                     DWORD instanceLength, LPVOID propertyData, DWORD dataLength,
                     DWORD* returned) override;
    STDMETHODIMP QuerySupported(REFGUID propertySet, DWORD property, DWORD* typeSupport) override;

    GstPad* Pad() const { return pad_; }
    PIN_DIRECTION Direction() const { return direction_; }
    Filter* Owner() const { return filter_; }
    // The major type of the pin's first media type (GUID_NULL when it offers none).
    GUID MajorType();
    bool IsConnected();

private:
    // Links this output pin to an input pin of the same graph.
    HRESULT LinkTo(Pin* in, const AM_MEDIA_TYPE* type);

    Filter* filter_; // owns this pin
    std::u16string name_;
    PIN_DIRECTION direction_;
    GstPad* pad_;
    std::optional<GUID> category_;
    Pin* peer_ = nullptr; // under PinLock()
};

// The one lock of pin connections.
std::mutex& PinLock();

class Filter : public IBaseFilter {
public:
    Filter(const CLSID& clsid, const char* binName);
    ~Filter();
    HRESULT InternalQueryInterface(REFIID iid, void** object);

    STDMETHODIMP GetClassID(CLSID* clsid) override;
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME start) override;
    STDMETHODIMP GetState(DWORD msTimeout, FILTER_STATE* state) override;
    STDMETHODIMP SetSyncSource(IReferenceClock* clock) override;
    STDMETHODIMP GetSyncSource(IReferenceClock** clock) override;
    STDMETHODIMP EnumPins(IEnumPins** pins) override;
    STDMETHODIMP FindPin(LPCWSTR id, IPin** pin) override;
    STDMETHODIMP QueryFilterInfo(FILTER_INFO* info) override;
    STDMETHODIMP JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
    STDMETHODIMP QueryVendorInfo(LPWSTR* vendorInfo) override;

    GstElement* Bin() const { return bin_; }
    IUnknown* Identity() { return static_cast<IBaseFilter*>(this); }
    std::vector<Pin*> Pins();
    // The graph that holds the filter (set by the graph itself), or null.
    FilterGraph* Graph() const { return graph_; }
    void SetGraph(FilterGraph* graph) { graph_ = graph; }
    // The filter's sink sets the pipeline's clock (a sound server's sink).
    virtual bool ProvidesClock() const { return false; }
    // The duration of the stream the filter reads, in 100 ns units, when it knows one.
    virtual std::optional<LONGLONG> Duration() const { return std::nullopt; }

protected:
    // Adds an element to the bin (sinks the floating reference); the element, or null when
    // its plug-in is missing.
    GstElement* Add(const char* factory);
    // Links elements of the bin in order; false when a link fails.
    static bool Chain(std::initializer_list<GstElement*> elements);
    Pin* AddPin(const char16_t* name, PIN_DIRECTION direction, GstPad* target,
                const GUID* category = nullptr);
    Pin* AddPin(const char16_t* name, PIN_DIRECTION direction, GstElement* element,
                const char* padName, const GUID* category = nullptr);

private:
    CLSID clsid_;
    GstElement* bin_;
    std::mutex pinsLock_;
    std::vector<std::unique_ptr<atl::ComPart<Pin>>> pins_;
    FILTER_STATE state_ = State_Stopped;
    IFilterGraph* joined_ = nullptr; // not held: the graph holds the filter
    FilterGraph* graph_ = nullptr;
    std::u16string name_;
    atl::ComPtr<IReferenceClock> clock_;
};

// The engine filter behind a published interface, or null for another object.
Filter* EngineFilter(IUnknown* object);
Pin* EnginePin(IUnknown* object);

// The filters of this engine that a graph creates itself.
// The source of a file (a host path): reads, parses and decodes it; one output pin "Audio".
HRESULT CreateFileSource(const std::string& hostPath, IBaseFilter** filter);
// The renderers: sound (a sound server or the paced sink) and the null renderer.
HRESULT CreateAudioRenderer(REFIID iid, void** object);
HRESULT CreateNullRenderer(REFIID iid, void** object);
// A converter between two pins of the major type (audio or video), or E_FAIL for others.
HRESULT CreateConverter(REFGUID majorType, IBaseFilter** filter);
HRESULT CreateSampleGrabber(REFIID iid, void** object);
HRESULT CreateVideoCapture(REFIID iid, void** object);
HRESULT CreateAudioCapture(REFIID iid, void** object);
HRESULT CreateDmoWrapper(REFIID iid, void** object);
HRESULT CreateFilterGraph(REFIID iid, void** object);

// A new enumerator over the filters (each held while listed).
HRESULT NewFilterEnumerator(std::vector<IBaseFilter*> filters, IEnumFilters** out);

// The state a graph's filters report.
FILTER_STATE GraphState(const FilterGraph* graph);
bool GraphIsStopped(const FilterGraph* graph);

} // namespace wce::dshow

#pragma GCC visibility pop
