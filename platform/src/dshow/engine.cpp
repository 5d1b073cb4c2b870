// GStreamer's start, the device clock as a GStreamer clock, the sound server, and media
// types: the records and their mapping from and to caps.
#include "dshow/engine.h"

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>

#include "core/device.h"
#include "kernel/clock.h"

namespace wce::dshow {
namespace {

// The device clock. Its entries wait through the platform's clock, so that media time
// follows device time, virtual time included; all entries share one lock and condition.
struct ClockWaits {
    std::mutex lock;
    std::condition_variable changed;
};
ClockWaits& Waits() {
    static auto* waits = new ClockWaits; // outlives the streaming threads at exit
    return *waits;
}

// The playing graphs, the renderers among them waiting on the clock, and how many running
// device threads they count as now: playing minus waiting.
struct Streams {
    // Guards the three numbers. After BalanceLocked, counted equals playing minus waiting, or 0 if
    // more renderers wait than graphs play.
    std::mutex lock;
    int playing = 0;
    int waiting = 0;
    int counted = 0;
};
Streams& TheStreams() {
    static auto* streams = new Streams; // outlives the streaming threads at exit
    return *streams;
}

// Under the lock: takes or gives back counts until they are playing minus waiting.
void BalanceLocked(Streams& s) {
    // Two playing graphs with one waiting renderer want 1. The floor of 0 covers a graph whose
    // sound and picture renderers both wait.
    const int wanted = std::max(s.playing - s.waiting, 0);
    for (; s.counted < wanted; ++s.counted)
        clock::CountStream();
    for (; s.counted > wanted; --s.counted)
        clock::UncountStream();
}

void ChangeStreams(int playing) {
    Streams& s = TheStreams();
    std::lock_guard guard(s.lock);
    s.playing += playing;
    BalanceLocked(s);
}

// A renderer starts waiting on the clock: whether it hands one of the counts to the clock.
bool StartClockWait() {
    Streams& s = TheStreams();
    std::lock_guard guard(s.lock);
    ++s.waiting;
    // With one graph playing, its first waiter finds counted 1 above 0 and hands that count over.
    // A second waiter finds counted already 0 and has none to give.
    if (s.counted <= std::max(s.playing - s.waiting, 0)) return false;
    // No UncountStream here: the true result tells WaitForStream that it takes over this count.
    --s.counted;
    return true;
}

// A renderer's wait ended; it holds a count again (WaitForStream).
void EndClockWait() {
    Streams& s = TheStreams();
    std::lock_guard guard(s.lock);
    --s.waiting;
    // Enters the count the renderer holds again, then lets the balance give back any excess. If
    // another renderer of a single playing graph still waits, 0 are wanted and this one is
    // returned at once.
    ++s.counted;
    BalanceLocked(s);
}

} // namespace
} // namespace wce::dshow

extern "C" {
typedef struct {
    GstClock parent;
} WceDeviceClock;
typedef struct {
    GstClockClass parent_class;
} WceDeviceClockClass;
// Defines wce_device_clock_get_type and refers to the class_init and init functions below by their
// names, so these must keep the type's prefix.
G_DEFINE_TYPE(WceDeviceClock, wce_device_clock, GST_TYPE_CLOCK)
}

namespace {

GstClockTime DeviceClockInternalTime(GstClock*) {
    // Microseconds to the nanoseconds GStreamer counts in.
    return wce::clock::NowUs() * 1000u;
}

GstClockTime DeviceClockResolution(GstClock*) {
    return 1000; // one microsecond
}

GstClockReturn DeviceClockWait(GstClock* clock, GstClockEntry* entry, GstClockTimeDiff* jitter) {
    GST_OBJECT_LOCK(clock);
    // The entry's time is in the clock's adjusted time, while NowUs gives the internal one, so it
    // is converted back before comparing. The unlocked variant needs the object lock held around
    // it.
    const GstClockTime target = gst_clock_unadjust_unlocked(clock, GST_CLOCK_ENTRY_TIME(entry));
    GST_OBJECT_UNLOCK(clock);
    auto& waits = wce::dshow::Waits();
    std::unique_lock lock(waits.lock);
    const GstClockTime now = DeviceClockInternalTime(clock);
    // Positive when the entry is late: at 5000 for a target of 3000 the jitter is 2000.
    if (jitter) *jitter = GstClockTimeDiff(now) - GstClockTimeDiff(target);
    // Checked under the lock that DeviceClockUnschedule holds to set the status, so an entry
    // cancelled before its wait began is not slept on.
    if (GST_CLOCK_ENTRY_STATUS(entry) == GST_CLOCK_UNSCHEDULED) return GST_CLOCK_UNSCHEDULED;
    if (now >= target) return GST_CLOCK_ENTRY_STATUS(entry) = GST_CLOCK_EARLY;
    GST_CLOCK_ENTRY_STATUS(entry) = GST_CLOCK_BUSY;
    // Rounded up, so that the deadline is not before the target: 1500 ns becomes 2 us.
    const uint64_t deadlineUs = (target + 999) / 1000;
    // This takes the Streams lock while waits.lock is held, so code holding the Streams lock must
    // not take waits.lock.
    const bool handsOver = wce::dshow::StartClockWait(); // the renderer's graph waits with it
    const bool unscheduled = wce::clock::WaitForStream(
        waits.changed, lock, deadlineUs,
        [entry] { return GST_CLOCK_ENTRY_STATUS(entry) == GST_CLOCK_UNSCHEDULED; }, handsOver);
    // Runs for a cancelled wait as well as a finished one; otherwise the graph would stay counted
    // as waiting.
    wce::dshow::EndClockWait();
    if (unscheduled) return GST_CLOCK_UNSCHEDULED;
    return GST_CLOCK_ENTRY_STATUS(entry) = GST_CLOCK_OK;
}

// Sets the status and notifies under the waiters' lock, so that a waiter can't miss the change
// between its check and its sleep. The condition is shared, so each waiter tests its own entry.
void DeviceClockUnschedule(GstClock*, GstClockEntry* entry) {
    auto& waits = wce::dshow::Waits();
    std::lock_guard lock(waits.lock);
    GST_CLOCK_ENTRY_STATUS(entry) = GST_CLOCK_UNSCHEDULED;
    wce::clock::Notify(waits.changed);
}

} // namespace

extern "C" {
static void wce_device_clock_class_init(WceDeviceClockClass* klass) {
    GstClockClass* clock = GST_CLOCK_CLASS(klass);
    clock->get_internal_time = DeviceClockInternalTime;
    clock->get_resolution = DeviceClockResolution;
    clock->wait = DeviceClockWait;
    clock->unschedule = DeviceClockUnschedule;
}
static void wce_device_clock_init(WceDeviceClock*) {}
}

namespace wce::dshow {
namespace {

// Sound server sinks in the order they are tried.
const char* const kSoundSinks[] = {"pulsesink", "alsasink"};

// Tries the sinks on the first call and keeps the answer for the life of the process, including
// null when none opens.
const char* ReachableSoundSink() {
    static const char* const found = [] () -> const char* {
        for (const char* factory : kSoundSinks) {
            GstElement* sink = gst_element_factory_make(factory, nullptr);
            if (!sink) continue;
            // A new element carries a floating reference; sinking makes it ours, so the unref
            // below frees the element.
            gst_object_ref_sink(sink);
            // Going to READY makes the sink open its device or server, which is the actual test.
            // It must be back in NULL before its last reference goes.
            const bool opens = gst_element_set_state(sink, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE;
            gst_element_set_state(sink, GST_STATE_NULL);
            gst_object_unref(sink);
            if (opens) return factory;
        }
        return nullptr;
    }();
    return found;
}

// Caps fields as the device's records want them.
struct AudioFormat {
    const char* name;
    WORD bits;
    bool isFloat;
};
constexpr AudioFormat kAudioFormats[] = {
    {"U8", 8, false},     {"S16LE", 16, false}, {"S24LE", 24, false},
    {"S32LE", 32, false}, {"F32LE", 32, true},  {"F64LE", 64, true},
};

struct VideoFormat {
    const char* name;
    const GUID* subtype;
    WORD bits;
    DWORD compression; // BI_RGB, BI_BITFIELDS or the FOURCC
    bool topDownRgb;
};
DEFINE_GUID(MEDIASUBTYPE_I420, 0x30323449, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B,
            0x71);
// The first character lands in the lowest byte, so 'Y', 'U', 'Y', '2' gives 0x32595559.
constexpr DWORD Fourcc(char a, char b, char c, char d) {
    return DWORD(BYTE(a)) | DWORD(BYTE(b)) << 8 | DWORD(BYTE(c)) << 16 | DWORD(BYTE(d)) << 24;
}
constexpr DWORD kBiRgb = 0, kBiBitfields = 3;
const VideoFormat kVideoFormats[] = {
    {"RGB16", &MEDIASUBTYPE_RGB565, 16, kBiBitfields, true},
    {"BGR", &MEDIASUBTYPE_RGB24, 24, kBiRgb, true},
    {"BGRx", &MEDIASUBTYPE_RGB32, 32, kBiRgb, true},
    {"YUY2", &MEDIASUBTYPE_YUY2, 16, Fourcc('Y', 'U', 'Y', '2'), false},
    {"YV12", &MEDIASUBTYPE_YV12, 12, Fourcc('Y', 'V', '1', '2'), false},
    {"I420", &MEDIASUBTYPE_I420, 12, Fourcc('I', '4', '2', '0'), false},
};

// Gives 0 for a field that is missing or not an integer.
int IntField(const GstStructure* s, const char* field) {
    int value = 0;
    return gst_structure_get_int(s, field, &value) ? value : 0;
}

// The block belongs to the media type from here on, and FreeMediaType releases it. On failure
// cbFormat is left as it was, which is 0 in the zeroed types that MediaTypesOfCaps passes.
bool SetFormatBlock(AM_MEDIA_TYPE* type, const void* block, ULONG bytes) {
    type->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(bytes));
    if (!type->pbFormat) return false;
    std::memcpy(type->pbFormat, block, bytes);
    type->cbFormat = bytes;
    return true;
}

// False means only that memory ran out. Compressed audio and unlisted sample formats return true
// with just the major type set, and MediaTypesOfCaps then marks them FORMAT_None.
bool AudioType(const GstStructure* s, AM_MEDIA_TYPE* type) {
    type->majortype = MEDIATYPE_Audio;
    if (!gst_structure_has_name(s, "audio/x-raw")) return true;
    const char* format = gst_structure_get_string(s, "format");
    for (const AudioFormat& f : kAudioFormats) {
        if (!format || std::strcmp(format, f.name) != 0) continue;
        WAVEFORMATEX wave{};
        wave.wFormatTag = f.isFloat ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM;
        wave.nChannels = WORD(IntField(s, "channels"));
        wave.nSamplesPerSec = DWORD(IntField(s, "rate"));
        wave.wBitsPerSample = f.bits;
        // Bytes of one sample across all channels: 16-bit stereo gives 4, and at 44100 Hz that
        // makes 176400 bytes a second.
        wave.nBlockAlign = WORD(wave.nChannels * f.bits / 8);
        wave.nAvgBytesPerSec = wave.nSamplesPerSec * wave.nBlockAlign;
        type->subtype = f.isFloat ? MEDIASUBTYPE_IEEE_FLOAT : MEDIASUBTYPE_PCM;
        type->bFixedSizeSamples = TRUE;
        type->lSampleSize = wave.nBlockAlign;
        type->formattype = FORMAT_WaveFormatEx;
        return SetFormatBlock(type, &wave, sizeof wave);
    }
    return true;
}

bool VideoType(const GstStructure* s, AM_MEDIA_TYPE* type) {
    type->majortype = MEDIATYPE_Video;
    if (!gst_structure_has_name(s, "video/x-raw")) return true;
    const char* format = gst_structure_get_string(s, "format");
    for (const VideoFormat& f : kVideoFormats) {
        if (!format || std::strcmp(format, f.name) != 0) continue;
        // The colour masks must follow the header directly, where a reader of a BI_BITFIELDS
        // format looks for them.
        struct {
            VIDEOINFOHEADER info;
            DWORD masks[3];
        } block{};
        const LONG width = IntField(s, "width"), height = IntField(s, "height");
        // These stay 0/1 if the caps name no frame rate, and the frame time and bit rate are then
        // left at 0.
        int num = 0, den = 1;
        gst_structure_get_fraction(s, "framerate", &num, &den);
        BITMAPINFOHEADER& bmi = block.info.bmiHeader;
        bmi.biSize = sizeof bmi;
        bmi.biWidth = width;
        // A negative height marks rows stored top to bottom, as GStreamer delivers RGB; a positive
        // one would mean bottom-up.
        bmi.biHeight = f.topDownRgb ? -height : height;
        bmi.biPlanes = 1;
        bmi.biBitCount = f.bits;
        bmi.biCompression = f.compression;
        // RGB rows are padded to four bytes: 30 pixels of 24 bits are 720 bits, rounded up to 23
        // words or 92 bytes. The YUV sizes are unpadded, so 176 x 144 at 12 bits is 38016 bytes.
        bmi.biSizeImage = f.topDownRgb ? DWORD(((width * f.bits + 31) / 32) * 4 * height)
                                       : DWORD(width * height * f.bits / 8);
        // In units of 100 ns, so 30/1 frames a second gives 333333.
        if (num > 0) block.info.AvgTimePerFrame = REFERENCE_TIME(10000000) * den / num;
        block.info.dwBitRate = num > 0 ? DWORD(uint64_t(bmi.biSizeImage) * 8 * num / den) : 0;
        block.masks[0] = 0xF800;
        block.masks[1] = 0x07E0;
        block.masks[2] = 0x001F;
        type->subtype = *f.subtype;
        type->bFixedSizeSamples = TRUE;
        type->lSampleSize = bmi.biSizeImage;
        type->formattype = FORMAT_VideoInfo;
        // The masks are filled for each format but belong to the block only for BI_BITFIELDS.
        const ULONG bytes = f.compression == kBiBitfields ? sizeof block : sizeof block.info;
        return SetFormatBlock(type, &block, bytes);
    }
    return true;
}

const char* AudioFormatName(WORD bits, bool isFloat) {
    for (const AudioFormat& f : kAudioFormats)
        if (f.bits == bits && f.isFloat == isFloat) return f.name;
    return nullptr;
}

} // namespace

// Initialises GStreamer on the first call; later calls get the same result, so a failure is not
// retried.
bool StartGstreamer() {
    static const bool started = [] {
        GError* error = nullptr;
        const bool ok = gst_init_check(nullptr, nullptr, &error);
        if (error) g_error_free(error);
        return ok;
    }();
    return started;
}

void StreamPlaying(int change) {
    ChangeStreams(change);
}

// Each call returns a new reference, which the caller must release. The static one keeps the
// single clock alive.
GstClock* DeviceClock() {
    static GstClock* const clock = [] {
        auto* created = GST_CLOCK(g_object_new(wce_device_clock_get_type(), "name", "DeviceClock", nullptr));
        gst_object_ref_sink(created);
        return created;
    }();
    return GST_CLOCK(gst_object_ref(clock));
}

bool SoundServerReachable() {
    return ReachableSoundSink() != nullptr;
}

// Null means there is no sound output to use: the profile is silent, the clock is not host paced
// or no sink opened. Otherwise the element is new and its reference still floating.
GstElement* MakeSoundSink() {
    if (DeviceProfile().silentAudio || !clock::IsHostPaced()) return nullptr;
    const char* factory = ReachableSoundSink();
    return factory ? gst_element_factory_make(factory, nullptr) : nullptr;
}

bool UseTestCaptureSources() {
    return DeviceProfile().testCaptureSources || access("/dev/video0", R_OK) != 0;
}

GstElement* MakeElement(const char* factory) {
    return gst_element_factory_make(factory, nullptr);
}

// Gives one media type per structure of the caps. The caller owns the format blocks and releases
// them with FreeMediaType; null or ANY caps give an empty list.
std::vector<AM_MEDIA_TYPE> MediaTypesOfCaps(const GstCaps* caps) {
    std::vector<AM_MEDIA_TYPE> types;
    if (!caps || gst_caps_is_any(caps)) return types;
    for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
        GstCaps* one = gst_caps_copy_nth(caps, i);
        // Works on a copy, so the caller's caps keep their ranges. Fixating takes over the copy
        // and settles each field on one value, which IntField needs, since a range is not an
        // integer.
        one = gst_caps_fixate(one);
        const GstStructure* s = gst_caps_get_structure(one, 0);
        AM_MEDIA_TYPE type{};
        const char* name = gst_structure_get_name(s);
        bool ok = true;
        if (g_str_has_prefix(name, "audio/"))
            ok = AudioType(s, &type);
        else if (g_str_has_prefix(name, "video/"))
            ok = VideoType(s, &type);
        else
            type.majortype = MEDIATYPE_Stream;
        if (type.formattype == GUID_NULL) type.formattype = FORMAT_None;
        // s and name point into these caps, so they are released only after their last use.
        gst_caps_unref(one);
        if (ok) types.push_back(type);
    }
    return types;
}

// Returns caps the caller must release. No type or a null major type allows anything, while a
// major type other than audio and video gives empty caps, which match nothing.
GstCaps* CapsOfMediaType(const AM_MEDIA_TYPE* type) {
    if (!type || type->majortype == GUID_NULL) return gst_caps_new_any();
    if (type->majortype == MEDIATYPE_Audio) {
        GstCaps* caps = gst_caps_new_empty_simple("audio/x-raw");
        if (type->formattype == FORMAT_WaveFormatEx && type->cbFormat >= sizeof(WAVEFORMATEX) &&
            type->pbFormat) {
            WAVEFORMATEX wave;
            // Copied out because the byte block need not be aligned for the structure; the size
            // was checked just before.
            std::memcpy(&wave, type->pbFormat, sizeof wave);
            const char* format =
                AudioFormatName(wave.wBitsPerSample, wave.wFormatTag == WAVE_FORMAT_IEEE_FLOAT);
            // A sample size outside the table leaves the format open, while rate and channels
            // still apply.
            if (format) gst_caps_set_simple(caps, "format", G_TYPE_STRING, format, nullptr);
            gst_caps_set_simple(caps, "layout", G_TYPE_STRING, "interleaved", "rate", G_TYPE_INT,
                                int(wave.nSamplesPerSec), "channels", G_TYPE_INT,
                                int(wave.nChannels), nullptr);
        }
        return caps;
    }
    if (type->majortype == MEDIATYPE_Video) {
        GstCaps* caps = gst_caps_new_empty_simple("video/x-raw");
        // An unlisted subtype adds no format field, so the caps then accept any raw video format.
        for (const VideoFormat& f : kVideoFormats)
            if (*f.subtype == type->subtype)
                gst_caps_set_simple(caps, "format", G_TYPE_STRING, f.name, nullptr);
        if (type->formattype == FORMAT_VideoInfo && type->cbFormat >= sizeof(VIDEOINFOHEADER) &&
            type->pbFormat) {
            VIDEOINFOHEADER info;
            std::memcpy(&info, type->pbFormat, sizeof info);
            // Top-down pictures carry a negative height, but caps want the plain number of rows:
            // -240 becomes 240.
            const LONG height = info.bmiHeader.biHeight;
            gst_caps_set_simple(caps, "width", G_TYPE_INT, int(info.bmiHeader.biWidth), "height",
                                G_TYPE_INT, int(height < 0 ? -height : height), nullptr);
        }
        return caps;
    }
    return gst_caps_new_empty();
}

} // namespace wce::dshow

// Frees what the type holds, not the structure itself. The pointers are cleared, so a second call
// does nothing.
void FreeMediaType(AM_MEDIA_TYPE& type) {
    CoTaskMemFree(type.pbFormat);
    type.pbFormat = nullptr;
    type.cbFormat = 0;
    if (type.pUnk) type.pUnk->Release();
    type.pUnk = nullptr;
}

// For types from CreateMediaType, whose structure was allocated too; one on the stack needs
// FreeMediaType.
void DeleteMediaType(AM_MEDIA_TYPE* type) {
    if (!type) return;
    FreeMediaType(*type);
    CoTaskMemFree(type);
}

// Overwrites target without freeing what it held, so release an old type first.
HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source) {
    if (!target || !source) return E_POINTER;
    *target = *source;
    if (source->cbFormat && source->pbFormat) {
        target->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(source->cbFormat));
        if (!target->pbFormat) {
            // The plain copy above took over the source's pointers. They are cleared here so that
            // freeing the failed target can't release what the source owns.
            target->cbFormat = 0;
            target->pUnk = nullptr;
            return E_OUTOFMEMORY;
        }
        std::memcpy(target->pbFormat, source->pbFormat, source->cbFormat);
    } else {
        target->pbFormat = nullptr;
        target->cbFormat = 0;
    }
    // Both types now hold the object, and each will release it once.
    if (target->pUnk) target->pUnk->AddRef();
    return S_OK;
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* source) {
    auto* type = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (type && FAILED(CopyMediaType(type, source))) {
        // A failed copy leaves nothing else to free, so the structure alone is released. A null
        // source ends here as well.
        CoTaskMemFree(type);
        return nullptr;
    }
    return type;
}
