// Filter graph helpers: filter libraries, capture filters, adding filters, finding and
// connecting pins, a property bag, and the sound player's worker thread.
#include <atomic>
#include <new>

#include "mivora/mivora.h"
#include "wce/memguard.h"

namespace {

// Writes the log line of a failed call made by the helper `function` on source line `line`;
// true when hr is a failure.
bool Failed(HRESULT hr, const WCHAR* function, int line) {
    if (SUCCEEDED(hr)) return false;
    NKDbgPrintfW(u"Error In File %s, funcname=%s, line=%d, err code=0x%08x\r\n",
                 u"..\\Common\\DXHelp", function, line, static_cast<unsigned>(hr));
    return true;
}
// A macro rather than a function, so that __LINE__ is the line of the failing call. It serves both
// as a condition and, with its result ignored, as a plain log statement.
#define FAILED_IN(function, hr) Failed((hr), (function), __LINE__)

// The pointer is taken by reference and nulled, so a repeated call does nothing and a pointer that
// was never filled is accepted.
template <class T> void ReleaseAndClear(T*& object) {
    if (object) object->Release();
    object = nullptr;
}

// The first media type the pin offers has this major type.
bool FirstMediaTypeIs(IPin* pin, REFGUID majorType, const WCHAR* function) {
    // Only one type is fetched, so a pin that offers the wanted type in second place does not
    // match. A failed or empty enumeration counts as no match.
    IEnumMediaTypes* types = nullptr;
    if (FAILED_IN(function, pin->EnumMediaTypes(&types))) return false;
    AM_MEDIA_TYPE* type = nullptr;
    ULONG fetched = 0;
    bool matches = false;
    if (types->Next(1, &type, &fetched) == S_OK && fetched == 1 && type) {
        matches = type->majortype == majorType;
        // Next hands over an allocated structure; DeleteMediaType frees it together with its
        // format block.
        DeleteMediaType(type);
    }
    types->Release();
    return matches;
}

// The first pin of the direction whose first media type has the major type.
HRESULT GetPinByMajorType(IBaseFilter* filter, PIN_DIRECTION direction, IPin** out,
                          REFGUID majorType, const WCHAR* function) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // The loop has no bound of its own: it ends when GetPinByIndex fails for an n past the last
    // pin. With two pins and no match, n = 2 returns E_FAIL, which is logged like any other
    // failure.
    for (int n = 0;; ++n) {
        IPin* pin = nullptr;
        const HRESULT hr = GetPinByIndex(filter, direction, &pin, n);
        if (FAILED_IN(function, hr)) return hr;
        if (FirstMediaTypeIs(pin, majorType, function)) {
            *out = pin;
            return S_OK;
        }
        // A rejected pin gives back its reference here; the matching one above keeps it for the
        // caller to release.
        pin->Release();
    }
}

// Disconnects the pin and the pin it is connected to.
HRESULT DisconnectPin(IGraphBuilder* graph, IPin* pin, const WCHAR* function) {
    // The graph's Disconnect breaks one side only, so both ends need a call. The peer is looked up
    // first because ConnectedTo can no longer name it once this pin is disconnected. A failure at
    // the peer is logged but does not affect the result.
    IPin* peer = nullptr;
    if (SUCCEEDED(pin->ConnectedTo(&peer)) && peer) {
        FAILED_IN(function, graph->Disconnect(peer));
        peer->Release();
    }
    const HRESULT hr = graph->Disconnect(pin);
    return FAILED_IN(function, hr) ? E_FAIL : S_OK;
}

// Shared by LoadCameraName and GetVideoCapFilter, so that failures in the helper are logged under
// the exported function's name.
const WCHAR kVideoCapFunction[] = u"GetVideoCapFilter";

// Loads the capture filter's properties from a bag that names the camera under "VCapName".
HRESULT LoadCameraName(IPersistPropertyBag* persist) {
    WCHAR name[MAX_PATH] = {};
    HRESULT hr = GetCameraName(name);
    if (FAILED_IN(kVideoCapFunction, hr)) return hr;
    CPropertyBag* bag = new (std::nothrow) CPropertyBag;
    if (!bag) return E_OUTOFMEMORY;
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = SysAllocString(name);
    // Write stores a copy, so the string still belongs to this function, and VariantClear frees it
    // whether or not the write succeeded.
    hr = value.bstrVal ? bag->Write(u"VCapName", &value) : E_OUTOFMEMORY;
    VariantClear(&value);
    if (!FAILED_IN(kVideoCapFunction, hr)) {
        hr = persist->Load(bag, nullptr);
        FAILED_IN(kVideoCapFunction, hr);
    }
    // This gives up the reference from construction. The bag lives on only if the filter took a
    // reference of its own during Load.
    bag->Release();
    return hr;
}

// ---- The sound player --------------------------------------------------------------------

enum SoundCommand { kCommandPlay = 0, kCommandPause = 1, kCommandStop = 2, kCommandResume = 3 };
// This and the next constant are bits of the mode argument and can be combined.
const int kModeSynchronous = 1;
const int kModeLoop = 2;
const DWORD kPollMs = 200;
const DWORD kStateTimeoutMs = 10;

// One player per process. The worker reads path and mode, which are written only while no
// worker exists, and polls command; doneEvent is signalled by the worker as it ends. The
// lock serialises PlaySoundFile calls of different threads; the worker never takes it.
struct SoundPlayer {
    SoundPlayer() { InitializeCriticalSection(&lock); }
    CRITICAL_SECTION lock;
    // Atomic because callers change it while the worker reads it without the lock.
    std::atomic<int> command{kCommandStop};
    int mode = 0;
    WCHAR path[MAX_PATH] = {};
    HANDLE doneEvent = nullptr;
};

// The static is constructed on the first call, once even if threads race, so the critical section
// is initialised before a caller can enter it.
SoundPlayer& Player() {
    static SoundPlayer player;
    return player;
}

// True while the worker has not ended. Its done event is auto-reset, so a worker found ended
// has consumed its signal here: the event is closed and forgotten.
bool WorkerRunning(SoundPlayer& player) {
    // No event means that no worker was started, or that its end has already been dealt with.
    if (!player.doneEvent) return false;
    // A timeout of zero tests without blocking. Once this wait has consumed the signal, the event
    // must be forgotten, or StopWorker would later wait for a signal that never comes again.
    if (WaitForSingleObject(player.doneEvent, 0) != WAIT_OBJECT_0) return true;
    CloseHandle(player.doneEvent);
    player.doneEvent = nullptr;
    return false;
}

// The command is set before the wait, since a looping or paused worker ends only on seeing it.
// Callers hold the lock during the wait, which cannot deadlock because the worker does not take
// it. If the worker has already ended, its pending signal lets the wait return at once.
void StopWorker(SoundPlayer& player) {
    player.command = kCommandStop;
    if (!player.doneEvent) return;
    WaitForSingleObject(player.doneEvent, INFINITE);
    CloseHandle(player.doneEvent);
    player.doneEvent = nullptr;
}

// Plays the graph once from 0 to the duration, following the commands polled every 200 ms;
// false when a stop command ended it.
bool PlayPass(IMediaControl* control, IMediaSeeking* seeking, LONGLONG duration) {
    static const WCHAR kFunction[] = u"PlaySoundThread";
    SoundPlayer& player = Player();
    LONGLONG start = 0;
    LONGLONG stop = duration;
    // Setting the start position on every pass is what rewinds a looping sound, whose previous
    // pass finished at the end.
    FAILED_IN(kFunction, seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop,
                                               AM_SEEKING_AbsolutePositioning));
    FAILED_IN(kFunction, control->Run());
    // Stands in for the graph's state in rounds where GetState fails: the last command handled is
    // assumed to have taken effect.
    int previous = kCommandPlay;
    for (;;) {
        Sleep(kPollMs);
        // Read once per round, so that the branches below agree on one command even if another
        // thread changes it meanwhile.
        const int command = player.command;
        OAFilterState state = State_Stopped;
        const bool known = SUCCEEDED(control->GetState(kStateTimeoutMs, &state));
        if (command == kCommandStop) {
            // Stop is left out only when the graph is known to be stopped; an unknown state is
            // stopped as well.
            if (!known || state != State_Stopped) FAILED_IN(kFunction, control->Stop());
            return false;
        }
        if (command == kCommandPause) {
            // With a known state the graph is paused unless it already is. With an unknown one
            // Pause is called only in the round where the command changes, not again every 200 ms.
            if (known ? state != State_Paused : previous != kCommandPause)
                FAILED_IN(kFunction, control->Pause());
        } else {
            // This also carries out a resume: the command is back at play while the state is
            // paused, and Run continues from where the sound stood, because positions are set only
            // at the start of a pass.
            if (known ? state != State_Running : previous != kCommandPlay)
                FAILED_IN(kFunction, control->Run());
            // The end of a pass is recognised by position, and only in this branch, so a paused
            // sound keeps its worker alive. As it is noticed at a poll, the pass can outlast the
            // sound slightly.
            LONGLONG position = 0;
            if (!FAILED_IN(kFunction, seeking->GetCurrentPosition(&position)) &&
                position >= duration)
                return true;
        }
        previous = command;
    }
}

// The worker builds a graph for the player's path, plays it until a pass ends without the loop bit
// or a stop arrives, then cleans up. Failed setup runs through the same cleanup and signal,
// because StopWorker waits for that signal without a time limit.
DWORD PlaySoundThread(LPVOID) {
    static const WCHAR kFunction[] = u"PlaySoundThread";
    SoundPlayer& player = Player();
    // The worker is a thread of its own, which COM needs initialised.
    const bool comReady = !FAILED_IN(kFunction, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    // These start as null so that the cleanup below can run over all of them, however far the
    // setup got.
    IGraphBuilder* graph = nullptr;
    IMediaControl* control = nullptr;
    IMediaEventEx* events = nullptr;
    IMediaSeeking* seeking = nullptr;
    // The chain stops at its first failure, so no call is made through an interface that was not
    // obtained.
    if (comReady &&
        !FAILED_IN(kFunction, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC,
                                               IID_IGraphBuilder,
                                               reinterpret_cast<void**>(&graph))) &&
        !FAILED_IN(kFunction, graph->QueryInterface(IID_IMediaControl,
                                                    reinterpret_cast<void**>(&control))) &&
        !FAILED_IN(kFunction, graph->QueryInterface(IID_IMediaEventEx,
                                                    reinterpret_cast<void**>(&events))) &&
        !FAILED_IN(kFunction, graph->QueryInterface(IID_IMediaSeeking,
                                                    reinterpret_cast<void**>(&seeking))) &&
        !FAILED_IN(kFunction, graph->RenderFile(player.path, nullptr))) {
        LONGLONG duration = 0;
        FAILED_IN(kFunction, seeking->GetDuration(&duration));
        // PlayPass is evaluated first, so the sound plays once even without the loop bit, and a
        // stop ends the loop whatever the mode.
        while (PlayPass(control, seeking, duration) && (player.mode & kModeLoop))
            FAILED_IN(kFunction, seeking->GetDuration(&duration));
    }
    ReleaseAndClear(seeking);
    ReleaseAndClear(events);
    ReleaseAndClear(control);
    if (graph) {
        graph->Abort();
        ReleaseAndClear(graph);
    }
    // Balances only a successful CoInitializeEx, and comes after the last Release because the
    // interfaces need COM until then.
    if (comReady) CoUninitialize();
    // This has to be the last use of the player: once the signal is seen, the event may be closed
    // and path and mode rewritten for the next worker.
    SetEvent(player.doneEvent);
    return 0;
}

// Starts the worker for path (after stopping a running one); with the synchronous bit waits
// until it ends. Called with the player's lock held, which it leaves.
void StartWorker(SoundPlayer& player, LPCWSTR path, int mode) {
    static const WCHAR kFunction[] = u"PlaySoundFile";
    // The old worker reads path and mode without the lock, so it must have ended before they are
    // overwritten below.
    StopWorker(player);
    // Auto-reset and initially unsignalled. It is created before the thread, which signals it when
    // it ends.
    player.doneEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!player.doneEvent) {
        FAILED_IN(kFunction, HRESULT_FROM_WIN32(GetLastError()));
        // The caller returns without touching the lock again, so this early exit has to leave it
        // too.
        LeaveCriticalSection(&player.lock);
        return;
    }
    wcsncpy(player.path, path, MAX_PATH - 1);
    // wcsncpy adds no terminator when the path is MAX_PATH - 1 characters or longer, so the last
    // slot is closed by hand.
    player.path[MAX_PATH - 1] = 0;
    // A synchronous call drops the loop bit, since a looping worker would keep the caller waiting
    // until another thread stopped it. Mode 3 becomes 3 & ~2 = 1, while mode 2 stays 2.
    player.mode = (mode & kModeSynchronous) ? mode & ~kModeLoop : mode;
    // StopWorker has just left the stop command in place. Unless it is replaced before the thread
    // starts, the worker could end at its first poll.
    player.command = kCommandPlay;
    HANDLE thread = CreateThread(nullptr, 0, PlaySoundThread, nullptr, 0, nullptr);
    if (!thread) {
        FAILED_IN(kFunction, HRESULT_FROM_WIN32(GetLastError()));
        // Without a worker nobody would signal this event, and the next StopWorker would wait on
        // it for ever.
        CloseHandle(player.doneEvent);
        player.doneEvent = nullptr;
        player.command = kCommandStop;
    }
    // Other threads may pause, resume or stop the sound while this one waits for its end.
    LeaveCriticalSection(&player.lock);
    if (!thread) return;
    // The wait uses the thread handle and not doneEvent: that event is auto-reset, so waiting on
    // it here would take the signal that StopWorker or WorkerRunning still needs.
    if (mode & kModeSynchronous) WaitForSingleObject(thread, INFINITE);
    // Closing the handle does not end the thread; an asynchronous worker plays on and is tracked
    // through doneEvent.
    CloseHandle(thread);
}

} // namespace

// ---- CPropertyBag ------------------------------------------------------------------------

CPropertyBag::CPropertyBag() : references_(1), entries_(nullptr) {}

// Entries own the copies of name and value made by Write, so both are freed here. The next pointer
// is saved before its entry is deleted.
CPropertyBag::~CPropertyBag() {
    while (entries_) {
        Entry* next = entries_->next;
        VariantClear(&entries_->value);
        SysFreeString(entries_->name);
        delete entries_;
        entries_ = next;
    }
}

STDMETHODIMP CPropertyBag::QueryInterface(REFIID iid, void** object) {
    if (!object) return E_POINTER;
    if (iid != IID_IPropertyBag) {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    *object = static_cast<IPropertyBag*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CPropertyBag::AddRef() {
    return static_cast<ULONG>(InterlockedIncrement(&references_));
}

STDMETHODIMP_(ULONG) CPropertyBag::Release() {
    // The result is kept in a local because the member no longer exists after delete this.
    const LONG count = InterlockedDecrement(&references_);
    if (count == 0) delete this;
    return static_cast<ULONG>(count);
}

// Names are compared without regard to case, starting from the newest entry, and the caller
// receives a copy of the value. If nothing matches, E_FAIL is returned and the value is left as it
// was.
STDMETHODIMP CPropertyBag::Read(LPCOLESTR name, VARIANT* value, IErrorLog*) {
    if (!name || !value) return E_POINTER;
    for (Entry* entry = entries_; entry; entry = entry->next)
        if (_wcsicmp(entry->name ? entry->name : u"", name) == 0)
            return VariantCopy(value, &entry->value);
    return E_FAIL;
}

// A repeated name gets a new entry in front of the old one instead of replacing it. After writing
// 1 and then 2 under one name, Read finds 2, and the entry with 1 stays until the bag is
// destroyed.
STDMETHODIMP CPropertyBag::Write(LPCOLESTR name, VARIANT* value) {
    if (!name || !value) return E_POINTER;
    Entry* entry = new (std::nothrow) Entry;
    if (!entry) return E_OUTOFMEMORY;
    // VariantCopy clears its destination before copying, so that must already be a valid empty
    // variant.
    VariantInit(&entry->value);
    const HRESULT copied = VariantCopy(&entry->value, value);
    entry->name = SysAllocString(name);
    // Both failures share one cleanup: VariantClear accepts an empty variant and SysFreeString a
    // null string, so it does not matter which half succeeded.
    if (FAILED(copied) || !entry->name) {
        VariantClear(&entry->value);
        SysFreeString(entry->name);
        delete entry;
        return FAILED(copied) ? copied : E_OUTOFMEMORY;
    }
    entry->next = entries_;
    entries_ = entry;
    return S_OK;
}

// ---- The helpers -------------------------------------------------------------------------

extern "C" {

BOOL RegisterFilter(LPCWSTR libraryPath, BOOL reg) {
    HMODULE library = LoadLibraryW(libraryPath);
    if (!library) {
        GetErrorText(GetLastError(), nullptr, nullptr);
        return FALSE;
    }
    typedef HRESULT (*RegistrationEntry)(void);
    // A true reg selects the registering entry, a false one the unregistering entry. A library
    // without the chosen export yields FALSE.
    const auto entry = reinterpret_cast<RegistrationEntry>(
        GetProcAddress(library, reg ? "DllRegisterServer" : "DllUnregisterServer"));
    BOOL registered = FALSE;
    if (entry) {
        // The entry runs even if COM initialisation fails here, for instance because the thread
        // already uses another apartment model; only a success is balanced below.
        const bool comReady = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        HRESULT hr = E_FAIL;
        // A fault inside the library's entry ends the call with FALSE.
        if (WceGuarded([&] { hr = entry(); })) registered = SUCCEEDED(hr) ? TRUE : FALSE;
        if (comReady) CoUninitialize();
    }
    FreeLibrary(library);
    return registered;
}

// The buffer must have room for MAX_PATH characters: wcsncpy pads the rest with zeros, so it
// writes that far even for a short name.
HRESULT GetCameraName(LPWSTR buffer) {
    if (!buffer) return E_POINTER;
    DEVMGR_DEVICE_INFORMATION device = {};
    // The search call requires the structure's size to be filled in beforehand.
    device.dwSize = sizeof device;
    HANDLE search = FindFirstDevice(DeviceSearchByGuid, &DEVCLASS_CAMERA_GUID, &device);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // HRESULT_FROM_WIN32(0) is S_OK, so without the E_FAIL case a failure with no error code
        // would look like success.
        return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
    }
    wcsncpy(buffer, device.szLegacyName, MAX_PATH - 1);
    buffer[MAX_PATH - 1] = 0;
    FindClose(search);
    return S_OK;
}

HRESULT GetVideoCapFilter(IBaseFilter** out) {
    // Cleared first, so the caller finds null after every failure.
    if (out) *out = nullptr;
    IBaseFilter* filter = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_VideoCapture, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IBaseFilter, reinterpret_cast<void**>(&filter));
    if (FAILED_IN(kVideoCapFunction, hr)) return hr;
    IPersistPropertyBag* persist = nullptr;
    hr = filter->QueryInterface(IID_IPersistPropertyBag, reinterpret_cast<void**>(&persist));
    if (!FAILED_IN(kVideoCapFunction, hr)) {
        hr = LoadCameraName(persist);
        persist->Release();
    }
    // The reference passes to the caller only on success. With a null out the filter is still
    // created and configured, then released, and hr reports how that went.
    if (SUCCEEDED(hr) && out)
        *out = filter;
    else
        filter->Release();
    return hr;
}

HRESULT GetAudioCapFilter(IBaseFilter** out) {
    static const WCHAR kFunction[] = u"GetAudioCapFilter";
    if (out) *out = nullptr;
    IBaseFilter* filter = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_AudioRecord, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IBaseFilter, reinterpret_cast<void**>(&filter));
    if (FAILED_IN(kFunction, hr)) return hr;
    IPersistPropertyBag* persist = nullptr;
    hr = filter->QueryInterface(IID_IPersistPropertyBag, reinterpret_cast<void**>(&persist));
    if (!FAILED_IN(kFunction, hr)) {
        // Unlike the video filter, this one is loaded without a bag, so no device name is handed
        // to it.
        hr = persist->Load(nullptr, nullptr);
        FAILED_IN(kFunction, hr);
        persist->Release();
    }
    if (SUCCEEDED(hr) && out)
        *out = filter;
    else
        filter->Release();
    return hr;
}

HRESULT AddFilterByClsid(IGraphBuilder* graph, CLSID clsid, IBaseFilter** out,
                         LPCWSTR filterName) {
    static const WCHAR kFunction[] = u"AddFilterByClsid";
    if (!graph || !out) return E_POINTER;
    *out = nullptr;
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                  reinterpret_cast<void**>(out));
    if (FAILED_IN(kFunction, hr)) return hr;
    // The graph takes a reference of its own, so the one in *out remains the caller's to release.
    hr = graph->AddFilter(*out, filterName);
    FAILED_IN(kFunction, hr);
    return hr;
}

HRESULT AddDMOFilterByClsid(IGraphBuilder* graph, CLSID dmoClsid, GUID dmoCategory,
                            IBaseFilter** out, LPCWSTR filterName) {
    static const WCHAR kFunction[] = u"AddDMOFilterByClsid";
    if (!graph || !out) return E_POINTER;
    *out = nullptr;
    IBaseFilter* filter = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_DMOWrapperFilter, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IBaseFilter, reinterpret_cast<void**>(&filter));
    if (FAILED_IN(kFunction, hr)) return hr;
    IDMOWrapperFilter* wrapper = nullptr;
    hr = filter->QueryInterface(IID_IDMOWrapperFilter, reinterpret_cast<void**>(&wrapper));
    if (!FAILED_IN(kFunction, hr)) {
        // Init ties the generic wrapper to one particular DMO, which has to happen before the
        // filter joins the graph.
        hr = wrapper->Init(dmoClsid, dmoCategory);
        if (!FAILED_IN(kFunction, hr)) {
            hr = graph->AddFilter(filter, filterName);
            FAILED_IN(kFunction, hr);
        }
        // This is a second interface of the same object; the reference held in filter keeps the
        // object alive.
        wrapper->Release();
    }
    if (SUCCEEDED(hr))
        *out = filter;
    else
        filter->Release();
    return hr;
}

BOOL PinMatchesCategory(IPin* pin, const GUID* category) {
    static const WCHAR kFunction[] = u"PinMatchesCategory";
    if (!pin) return FALSE;
    // A null category accepts any pin, so GetPinByGUID called with null returns the filter's first
    // pin.
    if (!category) return TRUE;
    IKsPropertySet* properties = nullptr;
    HRESULT hr = pin->QueryInterface(IID_IKsPropertySet, reinterpret_cast<void**>(&properties));
    // A pin that does not offer the property set cannot state its category, so it counts as no
    // match.
    if (FAILED_IN(kFunction, hr)) return FALSE;
    GUID pinCategory = {};
    DWORD returned = 0;
    hr = properties->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &pinCategory,
                         sizeof pinCategory, &returned);
    properties->Release();
    if (FAILED_IN(kFunction, hr)) return FALSE;
    return pinCategory == *category ? TRUE : FALSE;
}

// n is zero-based and counts only pins of the given direction.
HRESULT GetPinByIndex(IBaseFilter* filter, PIN_DIRECTION direction, IPin** out, int n) {
    static const WCHAR kFunction[] = u"GetPinByIndex";
    if (!filter || !out) return E_POINTER;
    *out = nullptr;
    IEnumPins* pins = nullptr;
    if (FAILED_IN(kFunction, filter->EnumPins(&pins))) return E_FAIL;
    IPin* pin = nullptr;
    ULONG fetched = 0;
    int matching = 0;
    while (!*out && pins->Next(1, &pin, &fetched) == S_OK && fetched == 1) {
        PIN_DIRECTION pinDirection;
        // The order of the conditions matters: matching++ is reached only for the right direction.
        // For pins in, out, out with the output direction and n = 1, the first is skipped, the
        // second compares 0 with 1, and the third compares 1 with 1 and is returned.
        if (!FAILED_IN(kFunction, pin->QueryDirection(&pinDirection)) &&
            pinDirection == direction && matching++ == n)
            *out = pin;
        else
            pin->Release();
    }
    pins->Release();
    return *out ? S_OK : E_FAIL;
}

// Takes the first pin that matches, whatever its direction, and hands its reference to the caller.
HRESULT GetPinByGUID(IBaseFilter* filter, IPin** out, const GUID* category) {
    static const WCHAR kFunction[] = u"GetPinByGUID";
    if (!filter || !out) return E_POINTER;
    *out = nullptr;
    IEnumPins* pins = nullptr;
    if (FAILED_IN(kFunction, filter->EnumPins(&pins))) return E_FAIL;
    IPin* pin = nullptr;
    ULONG fetched = 0;
    while (!*out && pins->Next(1, &pin, &fetched) == S_OK && fetched == 1) {
        if (PinMatchesCategory(pin, category))
            *out = pin;
        else
            pin->Release();
    }
    pins->Release();
    return *out ? S_OK : E_FAIL;
}

HRESULT ConnectPin(IGraphBuilder* graph, IPin* out, IPin* in) {
    if (!graph || !out || !in) return E_FAIL;
    // Connect may insert further filters between the two pins when they cannot be connected
    // directly.
    const HRESULT hr = graph->Connect(out, in);
    FAILED_IN(u"ConnectPin", hr);
    return hr;
}

// Affects only the first pin of that direction; the filter's other pins stay as they are.
HRESULT DiscntFilterPinByDir(IGraphBuilder* graph, IBaseFilter* filter,
                             PIN_DIRECTION direction) {
    if (!graph || !filter) return E_FAIL;
    IPin* pin = nullptr;
    if (FAILED(GetPinByIndex(filter, direction, &pin, 0))) return E_FAIL;
    const HRESULT hr = DisconnectPin(graph, pin, u"DiscntFilterPinByDir");
    pin->Release();
    return hr;
}

HRESULT DiscntFilterPinByGUID(IGraphBuilder* graph, IBaseFilter* filter, const GUID* category) {
    if (!graph || !filter) return E_FAIL;
    IPin* pin = nullptr;
    // A null category is passed on and accepts the first pin, input or output.
    if (FAILED(GetPinByGUID(filter, &pin, category))) return E_FAIL;
    const HRESULT hr = DisconnectPin(graph, pin, u"DiscntFilterPinByGUID");
    pin->Release();
    return hr;
}

// Like GetAudioPin, it passes its own name down so that the log shows the exported function and
// not the shared helper.
HRESULT GetVideoPin(IBaseFilter* filter, PIN_DIRECTION direction, IPin** out) {
    return GetPinByMajorType(filter, direction, out, MEDIATYPE_Video, u"GetVideoPin");
}

HRESULT GetAudioPin(IBaseFilter* filter, PIN_DIRECTION direction, IPin** out) {
    return GetPinByMajorType(filter, direction, out, MEDIATYPE_Audio, u"GetAudioPin");
}

// The lock is left exactly once on each path: StartWorker does it for a started sound, hence the
// early return, and the other cases reach the call at the end. The result is 0 in every case;
// failures show only in the log.
int PlaySoundFile(LPCWSTR path, int mode, int command) {
    SoundPlayer& player = Player();
    EnterCriticalSection(&player.lock);
    switch (command) {
    case kCommandStop:
        StopWorker(player);
        break;
    case kCommandPause:
        // This only records the request; the worker pauses the graph at its next poll.
        player.command = kCommandPause;
        break;
    case kCommandResume:
        // Continues only if the path is the current one, ignoring case, and its worker is still
        // alive. Otherwise the request is treated as play and starts the file from the beginning.
        if (path && _wcsicmp(path, player.path) == 0 && WorkerRunning(player)) {
            if (player.command == kCommandPause) player.command = kCommandPlay;
            break;
        }
        [[fallthrough]];
    case kCommandPlay:
        // Play or resume without a path does nothing, and a running sound carries on.
        if (path) {
            StartWorker(player, path, mode);
            return 0;
        }
        break;
    default:
        break;
    }
    LeaveCriticalSection(&player.lock);
    return 0;
}

} // extern "C"
