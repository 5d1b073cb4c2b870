// The filter graph on the media engine: files decoded through it, its events, seeking and
// the paced sink on the device clock, bad input, and the registry entries of its classes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "wce/atl.h"
#include "wce/host.h"
#include "wce/windows.h"

namespace {

using atl::ComPtr;

// A WAV file of 16-bit PCM samples.
std::string WavBytes(const std::vector<int16_t>& samples, int rate, int channels) {
    // Writing byte by byte keeps the file little-endian whatever the byte order of the host.
    auto le32 = [](std::string& s, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            s += char(v >> (8 * i));
    };
    auto le16 = [](std::string& s, uint16_t v) {
        s += char(v);
        s += char(v >> 8);
    };
    // The samples are interleaved, so the count already covers every channel and only the two
    // bytes per sample are multiplied in.
    const uint32_t data = uint32_t(samples.size() * 2);
    std::string s = "RIFF";
    // The RIFF size leaves out its own first 8 bytes: the 44-byte header contributes 36, and the
    // data follows.
    le32(s, 36 + data);
    s += "WAVEfmt ";
    le32(s, 16);
    le16(s, 1);                                    // PCM
    le16(s, uint16_t(channels));
    le32(s, uint32_t(rate));
    // For 8000 Hz stereo this is 8000 * 2 * 2 = 32000.
    le32(s, uint32_t(rate * channels * 2));        // bytes per second
    le16(s, uint16_t(channels * 2));               // block
    le16(s, 16);                                   // bits
    s += "data";
    le32(s, data);
    for (int16_t v : samples)
        le16(s, uint16_t(v));
    return s;
}

// Samples that change every one, so a dropped or repeated sample shows.
std::vector<int16_t> Ramp(size_t count) {
    std::vector<int16_t> samples(count);
    // The odd step 7919 shares no factor with 65536, so no value repeats within 65536 samples. The
    // sequence starts at -32768, then -24849, and wraps at the tenth sample to -27033.
    for (size_t i = 0; i < count; ++i)
        samples[i] = int16_t((i * 7919) % 65536 - 32768);
    return samples;
}

void WriteDeviceFile(const char* name, const std::string& bytes) {
    // The temporary stream is destroyed at the end of the statement, so the file is flushed and
    // closed before a graph opens it.
    std::ofstream(std::string(WceGetDeviceRoot()) + "/" + name, std::ios::binary) << bytes;
}

// Gives each test a fresh, empty filter graph, together with three further interfaces of that same
// object.
class Graph : public testing::Test {
protected:
    void SetUp() override {
        WceDeviceProfile profile;
        WceGetDeviceProfile(&profile);
        profile.silentAudio = TRUE;
        profile.testCaptureSources = TRUE;
        // The profile is set before any COM object exists, so the graph and the camera are created
        // under these settings.
        WceSetDeviceProfile(&profile);
        // SUCCEEDED is used because COM answers S_FALSE when the thread is already initialised,
        // which is no failure.
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IGraphBuilder, graph_.Out()),
                  S_OK);
        ASSERT_EQ(graph_.As(control_, IID_IMediaControl), S_OK);
        ASSERT_EQ(graph_.As(events_, IID_IMediaEventEx), S_OK);
        ASSERT_EQ(graph_.As(seeking_, IID_IMediaSeeking), S_OK);
    }
    void TearDown() override {
        // The member pointers would otherwise release their objects in the fixture's destructor,
        // which runs after CoUninitialize.
        seeking_.Release();
        events_.Release();
        control_.Release();
        graph_.Release();
        CoUninitialize();
    }

    // Returns the first pin of that direction, or an empty pointer if the filter has none, so
    // callers that need the pin should test it.
    ComPtr<IPin> PinOf(IBaseFilter* filter, PIN_DIRECTION direction) {
        ComPtr<IEnumPins> pins;
        EXPECT_EQ(filter->EnumPins(&pins), S_OK);
        ComPtr<IPin> pin;
        while (pins->Next(1, &pin, nullptr) == S_OK) {
            PIN_DIRECTION d;
            pin->QueryDirection(&d);
            if (d == direction) return pin;
        }
        return {};
    }

    ComPtr<IGraphBuilder> graph_;
    ComPtr<IMediaControl> control_;
    ComPtr<IMediaEventEx> events_;
    ComPtr<IMediaSeeking> seeking_;
};

// Collects what passes a sample grabber.
struct Collector : ISampleGrabberCB {
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        // A grabber asks for this interface when the callback is set, so both it and IUnknown have
        // to be answered.
        if (iid != IID_IUnknown && iid != IID_ISampleGrabberCB) return E_NOINTERFACE;
        *object = this;
        return S_OK;
    }
    // The counts are constants because the collector lives on the test's stack and must not delete
    // itself. Whoever installs it therefore has to remove it before it goes out of scope.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP SampleCB(double, IMediaSample*) override { return S_OK; }
    STDMETHODIMP BufferCB(double, BYTE* buffer, LONG length) override {
        // The bytes are copied because the buffer belongs to the sample and may be reused after
        // the call returns.
        bytes.insert(bytes.end(), buffer, buffer + length);
        return S_OK;
    }
    std::vector<BYTE> bytes;
};

TEST_F(Graph, WavDecodedThroughTheGraphGivesTheFileSamplesExactly) {
    // That is 4000 values, or 2000 stereo frames at 8000 a second.
    const std::vector<int16_t> samples = Ramp(2 * 8000 / 4); // a quarter second of stereo
    WriteDeviceFile("ramp.wav", WavBytes(samples, 8000, 2));
    ComPtr<IBaseFilter> source, grabber, sink;
    // The file was written as ramp.wav; the different case checks that device paths ignore case.
    ASSERT_EQ(graph_->AddSourceFilter(u"\\Ramp.WAV", u"Source", &source), S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               grabber.Out()),
              S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               sink.Out()),
              S_OK);
    ASSERT_EQ(graph_->AddFilter(grabber.Get(), u"Grabber"), S_OK);
    ASSERT_EQ(graph_->AddFilter(sink.Get(), u"Sink"), S_OK);
    ComPtr<ISampleGrabber> grab;
    ASSERT_EQ(grabber.As(grab, IID_ISampleGrabber), S_OK);
    Collector collector;
    // The 1 selects BufferCB, which gets the raw bytes; with 0 the grabber would call SampleCB,
    // which collects nothing.
    ASSERT_EQ(grab->SetCallback(&collector, 1), S_OK);

    ComPtr<IPin> out = PinOf(source.Get(), PINDIR_OUTPUT);
    ASSERT_TRUE(out);
    ComPtr<IEnumMediaTypes> types;
    ASSERT_EQ(out->EnumMediaTypes(&types), S_OK);
    AM_MEDIA_TYPE* type = nullptr;
    // The enumerator allocates the type and its format block, and the caller must free both with
    // DeleteMediaType.
    ASSERT_EQ(types->Next(1, &type, nullptr), S_OK);
    EXPECT_EQ(type->majortype, MEDIATYPE_Audio);
    EXPECT_EQ(type->subtype, MEDIASUBTYPE_PCM);
    ASSERT_EQ(type->formattype, FORMAT_WaveFormatEx);
    const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(type->pbFormat);
    EXPECT_EQ(wave->nSamplesPerSec, 8000u);
    EXPECT_EQ(wave->nChannels, 2);
    EXPECT_EQ(wave->wBitsPerSample, 16);
    // wave points into the format block, so it must not be used after this line.
    DeleteMediaType(type);

    // The grabber sits between source and sink and passes the data on, so it sees exactly what is
    // rendered.
    ASSERT_EQ(graph_->Connect(out.Get(), PinOf(grabber.Get(), PINDIR_INPUT).Get()), S_OK);
    ASSERT_EQ(graph_->Connect(PinOf(grabber.Get(), PINDIR_OUTPUT).Get(),
                              PinOf(sink.Get(), PINDIR_INPUT).Get()),
              S_OK);
    ASSERT_EQ(control_->Run(), S_OK);
    LONG code = 0;
    ASSERT_EQ(events_->WaitForCompletion(10000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    // ASSERT on the size first, since the comparison below reads that many bytes from both
    // buffers. Here it is 8000.
    ASSERT_EQ(collector.bytes.size(), samples.size() * 2);
    EXPECT_EQ(std::memcmp(collector.bytes.data(), samples.data(), collector.bytes.size()), 0);
    EXPECT_EQ(control_->Stop(), S_OK);
    EXPECT_EQ(grab->SetCallback(nullptr, 1), S_OK); // the collector ends before the graph
}

// What gst-discoverer-1.0 says the duration is, in 100 ns units; -1 when it cannot say.
LONGLONG DiscovererDuration(const std::string& hostPath) {
    // The single quotes keep a path with spaces, such as that of the songs, as one argument; the
    // path itself must not contain one.
    const std::string command = "gst-discoverer-1.0 '" + hostPath + "' 2>/dev/null";
    // pclose as the deleter closes the pipe and waits for the child on each way out of the
    // function.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return -1;
    char line[512];
    while (fgets(line, sizeof line, pipe.get())) {
        unsigned h = 0, m = 0, s = 0, ns = 0;
        // The leading space skips the indentation, and all four fields must match, so other lines
        // are passed over. A duration of 0:00:02.500000000 becomes 2500000000 ns and then 25000000
        // units.
        if (std::sscanf(line, " Duration: %u:%u:%u.%u", &h, &m, &s, &ns) == 4)
            return ((LONGLONG(h) * 3600 + m * 60 + s) * 1000000000LL + ns) / 100;
    }
    return -1;
}

// A WMA file of a tone, made with the host's encoder: the tests ship no encoded samples but
// the songs of the sample device.
bool MakeWmaTone(const std::string& hostPath) {
    // The tone is 40 buffers of 4410 samples at 44100 Hz, which makes four seconds.
    const std::string command =
        "gst-launch-1.0 -q audiotestsrc num-buffers=40 samplesperbuffer=4410 ! "
        "audio/x-raw,rate=44100,channels=2 ! audioconvert ! avenc_wmav2 ! avmux_asf ! "
        "filesink location='" + hostPath + "' >/dev/null 2>&1";
    // A missing encoder or muxer makes the command exit with a non-zero status, which the caller
    // sees as false.
    return std::system(command.c_str()) == 0;
}

TEST_F(Graph, DurationsAreWithinOneFrameOfTheDiscoverer) {
    const std::string music = std::string(QUILLORA_SAMPLES_DIR) + "/My Documents/My Music";
    // The song folder of the host appears on the device as \Music, while the discoverer reads the
    // same files by their host path.
    ASSERT_TRUE(WceMountFolder(u"\\Music", music.c_str(), TRUE));
    const std::string wma = std::string(WceGetDeviceRoot()) + "/Tone.wma";
    ASSERT_TRUE(MakeWmaTone(wma));
    struct Case {
        const WCHAR* song;
        std::string hostPath;
        // The tolerance comes to 522448 units, about 52 ms, for the MP3 and 464399, about 46 ms,
        // for the WMA.
        LONGLONG frame; // 100 ns
    } cases[] = {
        // The longest MPEG audio frame; a WMA frame of 2048 samples at 44.1 kHz.
        {u"\\Music\\Quiet Room.mp3", music + "/Quiet Room.mp3", 1152 * 10000000LL / 22050},
        {u"\\Tone.wma", wma, 2048 * 10000000LL / 44100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hostPath);
        const LONGLONG expected = DiscovererDuration(c.hostPath);
        // Catches the -1 of a missing or silent discoverer, so that it is not compared as if it
        // were a duration.
        ASSERT_GT(expected, 0);
        // Each song gets its own graph, because RenderFile adds to whatever filters a graph
        // already holds.
        ComPtr<IGraphBuilder> graph;
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IGraphBuilder, graph.Out()),
                  S_OK);
        ComPtr<IMediaSeeking> seeking;
        ComPtr<IMediaControl> control;
        ASSERT_EQ(graph.As(seeking, IID_IMediaSeeking), S_OK);
        ASSERT_EQ(graph.As(control, IID_IMediaControl), S_OK);
        ASSERT_EQ(graph->RenderFile(c.song, nullptr), S_OK);
        LONGLONG duration = 0;
        ASSERT_EQ(seeking->GetDuration(&duration), S_OK); // known before playing
        EXPECT_NEAR(double(duration), double(expected), double(c.frame));
        ASSERT_EQ(control->Pause(), S_OK);
        ASSERT_EQ(seeking->GetDuration(&duration), S_OK);
        // Once the graph has paused and opened its streams, the duration must still be within the
        // same frame.
        EXPECT_NEAR(double(duration), double(expected), double(c.frame));
        control->Stop();
    }
}

TEST_F(Graph, BadFilesFailRenderFileCleanly) {
    WriteDeviceFile("text.mp3", std::string(4000, 'x'));
    WriteDeviceFile("empty.wav", "");
    std::string cut = WavBytes(Ramp(1000), 8000, 1);
    // The RIFF header takes 12 bytes and the chunk header 8, so the format fields fill bytes 20 to
    // 35 and a cut at 30 splits them.
    cut.resize(30); // inside the format chunk
    WriteDeviceFile("cut.wav", cut);
    const struct {
        const char16_t* path;
        HRESULT result;
        // S_OK here means that there is no second choice: the check below considers this value
        // only when it is a failure code, so a successful render never passes.
        HRESULT orResult; // where which of GStreamer's elements sees the fault first decides
    } cases[] = {
        {u"\\missing.mp3", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), S_OK},
        {u"\\text.mp3", VFW_E_UNKNOWN_FILE_TYPE, S_OK},
        {u"\\empty.wav", VFW_E_FILE_TOO_SHORT, S_OK},
        // Cut inside its header: no longer a WAV, or a WAV that cannot be read.
        {u"\\cut.wav", VFW_E_UNKNOWN_FILE_TYPE, VFW_E_INVALID_FILE_FORMAT},
    };
    for (const auto& c : cases) {
        // The path is UTF-16, which does not print readably, so the trace gives the index of the
        // case instead.
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        // All cases share one graph, so each relies on the previous failure having left it empty.
        const HRESULT rendered = graph_->RenderFile(c.path, nullptr);
        EXPECT_TRUE(rendered == c.result || (FAILED(c.orResult) && rendered == c.orResult))
            << std::hex << rendered;
        ComPtr<IEnumFilters> filters;
        ASSERT_EQ(graph_->EnumFilters(&filters), S_OK);
        ComPtr<IBaseFilter> any;
        EXPECT_EQ(filters->Next(1, &any, nullptr), S_FALSE); // nothing left in the graph
        LONG code;
        // The graph was never started, so waiting is refused at once; it neither times out nor
        // reports completion.
        EXPECT_EQ(events_->WaitForCompletion(0, &code), VFW_E_WRONG_STATE);
    }
}

TEST_F(Graph, CompletionPositionsAndSeeksOnTheVirtualClock) {
    // On the virtual clock, the times measured below are device time and do not depend on how busy
    // the host is.
    WceSetClock(WCE_CLOCK_VIRTUAL, 1.0);
    WriteDeviceFile("tone.wav", WavBytes(Ramp(8000 * 2), 8000, 1)); // two seconds
    ASSERT_EQ(graph_->RenderFile(u"\\tone.wav", nullptr), S_OK);
    LONGLONG duration = 0;
    ASSERT_EQ(seeking_->GetDuration(&duration), S_OK);
    // 16000 mono samples at 8000 Hz are two seconds, or 20000000 units of 100 ns.
    EXPECT_EQ(duration, 20000000);

    // Positions set before the graph runs hold when it starts.
    LONGLONG start = 5000000, stop = 15000000;
    // Playing runs from 0.5 s to 1.5 s, so exactly one second of device time should pass until
    // completion.
    ASSERT_EQ(seeking_->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop,
                                     AM_SEEKING_AbsolutePositioning),
              S_OK);
    WceAttachDeviceThread();
    const DWORD before = GetTickCount();
    ASSERT_EQ(control_->Run(), S_OK);
    Sleep(300); // device time: the paced sink follows it
    LONGLONG position = 0;
    ASSERT_EQ(seeking_->GetCurrentPosition(&position), S_OK);
    // 0.8 s; it may still show the end of the buffer the sink last took (256 ms of samples).
    EXPECT_GE(position, 7500000);
    // The expected value is 8000000. If the last buffer ended 256 ms after the start, the position
    // would be 7560000, which is why the lower bound is 7500000.
    EXPECT_LE(position, 8400000);
    LONG code = 0;
    ASSERT_EQ(events_->WaitForCompletion(INFINITE, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    const DWORD played = GetTickCount() - before;
    // One second is the distance between the start and stop positions; the extra 100 ms leaves
    // room for starting up and for reporting the end.
    EXPECT_GE(played, 1000u);
    EXPECT_LE(played, 1100u);
    ASSERT_EQ(seeking_->GetCurrentPosition(&position), S_OK);
    // At completion the position is exactly the stop position, not the end of some buffer near it.
    EXPECT_EQ(position, stop);
    LONG_PTR p1, p2;
    // WaitForCompletion leaves the event in the queue, so it can still be fetched here, once. With
    // a timeout of zero the next call finds the queue empty and gives E_ABORT.
    ASSERT_EQ(events_->GetEvent(&code, &p1, &p2, 0), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    EXPECT_EQ(events_->GetEvent(&code, &p1, &p2, 0), E_ABORT);

    // Paused, time goes by without the position.
    start = 0;
    // AM_SEEKING_NoPositioning leaves the stop position alone, which is why its pointer may be
    // null.
    ASSERT_EQ(seeking_->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr,
                                     AM_SEEKING_NoPositioning),
              S_OK);
    ASSERT_EQ(control_->Pause(), S_OK);
    Sleep(500);
    ASSERT_EQ(seeking_->GetCurrentPosition(&position), S_OK);
    EXPECT_EQ(position, 0);
    OAFilterState state;
    // S_OK, and not an intermediate state, shows that the change to paused was finished within the
    // 10 ms allowed.
    EXPECT_EQ(control_->GetState(10, &state), S_OK);
    EXPECT_EQ(state, State_Paused);
    ASSERT_EQ(control_->Stop(), S_OK);
    EXPECT_EQ(control_->GetState(10, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);
    // Balances WceAttachDeviceThread above, once this thread has no more device time to wait for.
    WceDetachDeviceThread();
}

TEST_F(Graph, TestCameraHasCapturePinsOfVideo) {
    DEVMGR_DEVICE_INFORMATION info{};
    // The structure's size has to be filled in before the call.
    info.dwSize = sizeof info;
    HANDLE search = FindFirstDevice(DeviceSearchByGuid, &DEVCLASS_CAMERA_GUID, &info);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    EXPECT_EQ(std::u16string(info.szLegacyName), u"CAM1:");
    // There is exactly one camera, and the end of the search is told by the error code, not just
    // by FALSE.
    EXPECT_FALSE(FindNextDevice(search, &info));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_ITEMS));
    EXPECT_TRUE(FindClose(search));
    // Any GUID that is not a device class would do; a search without a match returns an invalid
    // handle, so there is nothing to close.
    const GUID other = MEDIATYPE_Audio;
    EXPECT_EQ(FindFirstDevice(DeviceSearchByGuid, &other, &info), INVALID_HANDLE_VALUE);

    ComPtr<IBaseFilter> camera;
    ASSERT_EQ(CoCreateInstance(CLSID_VideoCapture, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               camera.Out()),
              S_OK);
    ComPtr<IPersistPropertyBag> persist;
    ASSERT_EQ(camera.As(persist, IID_IPersistPropertyBag), S_OK);
    EXPECT_EQ(persist->Load(nullptr, nullptr), E_POINTER);

    // A bag that answers "VCapName".
    struct NameBag : IPropertyBag {
        STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
        STDMETHODIMP_(ULONG) AddRef() override { return 2; }
        STDMETHODIMP_(ULONG) Release() override { return 1; }
        STDMETHODIMP Read(LPCOLESTR name, VARIANT* value, IErrorLog*) override {
            // Any other property name fails, so Load must manage with the camera name alone.
            if (std::u16string(name) != u"VCapName") return E_FAIL;
            value->vt = VT_BSTR;
            // A new string is allocated for every read, because by COM convention the reader of
            // the VARIANT frees it.
            value->bstrVal = SysAllocString(text);
            return S_OK;
        }
        STDMETHODIMP Write(LPCOLESTR, VARIANT*) override { return E_NOTIMPL; }
        const WCHAR* text;
    } bag;
    bag.text = u"CAM9:";
    // An unknown camera makes Load fail but leaves the filter usable, since the next Load on it
    // succeeds.
    EXPECT_EQ(persist->Load(&bag, nullptr), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    // The device is listed as CAM1:, so the lower case name checks that case is ignored.
    bag.text = u"cam1:";
    ASSERT_EQ(persist->Load(&bag, nullptr), S_OK);

    ComPtr<IEnumPins> pins;
    ASSERT_EQ(camera->EnumPins(&pins), S_OK);
    const GUID categories[] = {PIN_CATEGORY_CAPTURE, PIN_CATEGORY_PREVIEW};
    for (const GUID& category : categories) {
        ComPtr<IPin> pin;
        // One enumerator runs through the whole loop, so the order matters: the capture pin comes
        // first, then the preview pin.
        ASSERT_EQ(pins->Next(1, &pin, nullptr), S_OK);
        PIN_DIRECTION direction;
        pin->QueryDirection(&direction);
        EXPECT_EQ(direction, PINDIR_OUTPUT);
        ComPtr<IKsPropertySet> properties;
        ASSERT_EQ(pin.As(properties, IID_IKsPropertySet), S_OK);
        GUID read{};
        DWORD returned = 0;
        ASSERT_EQ(properties->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &read,
                                  sizeof read, &returned),
                  S_OK);
        EXPECT_EQ(read, category);
        EXPECT_EQ(returned, sizeof(GUID));
        ComPtr<IEnumMediaTypes> types;
        ASSERT_EQ(pin->EnumMediaTypes(&types), S_OK);
        AM_MEDIA_TYPE* type = nullptr;
        ASSERT_EQ(types->Next(1, &type, nullptr), S_OK);
        EXPECT_EQ(type->majortype, MEDIATYPE_Video);
        EXPECT_EQ(type->subtype, MEDIASUBTYPE_RGB565);
        ASSERT_EQ(type->formattype, FORMAT_VideoInfo);
        const auto* video = reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat);
        EXPECT_EQ(video->bmiHeader.biWidth, 320);
        // Fifteen frames a second in 100 ns units; the integer division gives 666666.
        EXPECT_EQ(video->AvgTimePerFrame, 10000000 / 15);
        DeleteMediaType(type);
    }
    ComPtr<IPin> none;
    // The loop has taken both pins, so S_FALSE here proves that there is no third.
    EXPECT_EQ(pins->Next(1, &none, nullptr), S_FALSE);

    // Frames flow from the test source into a renderer.
    ASSERT_EQ(graph_->AddFilter(camera.Get(), u"Camera"), S_OK);
    ComPtr<IBaseFilter> sink;
    ASSERT_EQ(CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               sink.Out()),
              S_OK);
    ASSERT_EQ(graph_->AddFilter(sink.Get(), u"Sink"), S_OK);
    ComPtr<IPin> capture;
    ASSERT_EQ(camera->FindPin(u"Capture", &capture), S_OK);
    ASSERT_EQ(graph_->Connect(capture.Get(), PinOf(sink.Get(), PINDIR_INPUT).Get()), S_OK);
    EXPECT_EQ(control_->Run(), S_OK);
    // Pins can be disconnected only while the graph is stopped. After that the first call
    // succeeds, and a repeated one gives S_FALSE because nothing is connected any more.
    EXPECT_EQ(graph_->Disconnect(capture.Get()), VFW_E_NOT_STOPPED);
    EXPECT_EQ(control_->Stop(), S_OK);
    EXPECT_EQ(graph_->Disconnect(capture.Get()), S_OK);
    EXPECT_EQ(graph_->Disconnect(capture.Get()), S_FALSE);
}

TEST_F(Graph, DmoWrapperHoldsTheResamplerOnly) {
    ComPtr<IBaseFilter> wrapper;
    ASSERT_EQ(CoCreateInstance(CLSID_DMOWrapperFilter, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IBaseFilter, wrapper.Out()),
              S_OK);
    ComPtr<IDMOWrapperFilter> dmo;
    ASSERT_EQ(wrapper.As(dmo, IID_IDMOWrapperFilter), S_OK);
    // The resampler is not registered as a video effect. This refusal must leave the wrapper
    // empty, or the correct Init after it would fail as a second one does.
    EXPECT_EQ(dmo->Init(CLSID_CResamplerMediaObject, DMOCATEGORY_VIDEO_EFFECT), REGDB_E_CLASSNOTREG);
    ASSERT_EQ(dmo->Init(CLSID_CResamplerMediaObject, DMOCATEGORY_AUDIO_EFFECT), S_OK);
    EXPECT_EQ(dmo->Init(CLSID_CResamplerMediaObject, DMOCATEGORY_AUDIO_EFFECT), E_UNEXPECTED);
    ComPtr<IPin> in, out;
    // The pins come from the wrapped object, so they are looked up after Init, under names made of
    // direction and index.
    EXPECT_EQ(wrapper->FindPin(u"in0", &in), S_OK);
    EXPECT_EQ(wrapper->FindPin(u"out0", &out), S_OK);
    ComPtr<IKsPropertySet> none;
    EXPECT_EQ(in.As(none, IID_IKsPropertySet), E_NOINTERFACE); // pins without a category
}

TEST_F(Graph, ClassesAreInTheDeviceRegistryAsTheRomModuleHasThem) {
    HKEY server = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT,
                            u"CLSID\\{E436EBB3-524F-11CE-9F53-0020AF0BA770}\\InprocServer32", 0,
                            KEY_READ, &server),
              ERROR_SUCCESS);
    WCHAR path[MAX_PATH] = {};
    // The registry counts in bytes, not characters, so this is the size of the whole array.
    DWORD bytes = sizeof path;
    // The null value name reads the default value of the key, where COM keeps the module of an
    // in-process server.
    ASSERT_EQ(RegQueryValueExW(server, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(path), &bytes),
              ERROR_SUCCESS);
    RegCloseKey(server);
    EXPECT_EQ(std::u16string(path), u"quartz.dll");

    // An unregistered class stays unregistered on this device.
    ASSERT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT,
                            u"CLSID\\{C1F400A4-3F08-11D3-9F0B-006008039E37}\\InprocServer32"),
              ERROR_SUCCESS);
    // The key deleted above belongs to the null renderer, which other tests create without
    // trouble. Creation must therefore consult the device registry on each call and not a fixed
    // table of classes.
    ComPtr<IBaseFilter> sink;
    EXPECT_EQ(CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               sink.Out()),
              REGDB_E_CLASSNOTREG);
}

} // namespace
