// The plug-in object: interfaces, connection to the player core, events, position polling.
#include <cmath>
#include <climits>

#include "quillora/plugin/quillora_plugin.h"

namespace {

constexpr LONG kPlayStopped = wmppsStopped;
constexpr LONG kPlayPaused = wmppsPaused;
constexpr LONG kPlayPlaying = wmppsPlaying;

// The module that holds this code: the plug-in library, or the program it is linked into.
HINSTANCE OwnInstance() {
    return WceModuleFromAddress(reinterpret_cast<const void*>(&CQuillora::PollThreadProc));
}

} // namespace

CQuillora::CQuillora()
    : pollThread(nullptr), playState(kPlayStopped), eventsConnectionPoint(nullptr), eventsCookie(0),
      core(nullptr), stopEvent_(nullptr) {
    AssociateWithTextFiles(u".lrc");
}

CQuillora::~CQuillora() {
    ReleaseCore();
}

HRESULT CQuillora::InternalQueryInterface(REFIID iid, void** object) {
    if (iid == IID_IUnknown || iid == IID_IWMPEvents)
        *object = static_cast<IWMPEvents*>(this);
    else if (iid == IID_IWMPPluginUI)
        *object = static_cast<IWMPPluginUI*>(this);
    else
        return E_NOINTERFACE;
    return S_OK;
}

STDMETHODIMP CQuillora::SetCore(IWMPCore* newCore) {
    ReleaseCore();
    if (!newCore) return S_OK;
    core = newCore;
    core->AddRef();

    // Connect the event sink. Whatever fails here, the labels, the module instance and the
    // polling thread are still set up; the first failing step is the result.
    IConnectionPointContainer* container = nullptr;
    HRESULT result =
        core->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
    if (SUCCEEDED(result) && !container) result = E_NOINTERFACE;
    if (SUCCEEDED(result)) {
        result = container->FindConnectionPoint(IID_IWMPEvents, &eventsConnectionPoint);
        if (FAILED(result))
            eventsConnectionPoint = nullptr;
        else if (!eventsConnectionPoint)
            result = E_FAIL;
    }
    if (SUCCEEDED(result)) {
        eventsCookie = 0;
        result = eventsConnectionPoint->Advise(static_cast<IWMPEvents*>(this), &eventsCookie);
        if (FAILED(result) || eventsCookie == 0) {
            eventsConnectionPoint->Release();
            eventsConnectionPoint = nullptr;
            eventsCookie = 0;
        }
    }

    LoadLanguageLabels();
    lyricsCtrl.SetModuleInstance(OwnInstance());

    stopEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (stopEvent_) {
        SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
        pollThread = CreateThread(&security, 0, PollThreadProc, this, 0, nullptr);
        if (pollThread) {
            CeSetThreadPriority(pollThread, QUILLORA_POLL_PRIORITY);
        } else {
            CloseHandle(stopEvent_);
            stopEvent_ = nullptr;
        }
    }

    if (container) container->Release();
    return result;
}

STDMETHODIMP CQuillora::Create(HWND, HWND*) {
    return E_NOTIMPL;
}
STDMETHODIMP CQuillora::Destroy() {
    return E_NOTIMPL;
}
STDMETHODIMP CQuillora::DisplayPropertyPage(HWND) {
    return E_NOTIMPL;
}
STDMETHODIMP CQuillora::GetProperty(const WCHAR*, VARIANT* value) {
    return value ? E_NOTIMPL : E_POINTER;
}
STDMETHODIMP CQuillora::SetProperty(const WCHAR*, const VARIANT*) {
    return E_NOTIMPL;
}
STDMETHODIMP CQuillora::TranslateAccelerator(LPMSG) {
    return E_NOTIMPL;
}

STDMETHODIMP_(void) CQuillora::OpenStateChange(LONG newState) {
    if (newState == wmposMediaOpen) OnMediaOpen();
}

STDMETHODIMP_(void) CQuillora::PlayStateChange(LONG newState) {
    switch (newState) {
    case kPlayStopped:
        lyricsCtrl.CloseSong();
        playState = kPlayStopped;
        break;
    case kPlayPaused:
        lyricsCtrl.PauseDisplay();
        playState = kPlayPaused;
        break;
    case kPlayPlaying:
        // After a pause or a stop the song is opened again (a no-op for a song still open)
        // and the display comes back.
        if (lyricsCtrl.IsDisplayHidden()) {
            WCHAR url[MAX_PATH];
            GetSongUrl(url);
            lyricsCtrl.OpenSong(url);
            lyricsCtrl.PlaceDisplay();
        }
        playState = kPlayPlaying;
        break;
    default: // transitions and the other states leave the last one in force
        break;
    }
}

void CQuillora::OnMediaOpen() {
    WCHAR url[MAX_PATH];
    GetSongUrl(url);
    lyricsCtrl.OpenSong(url);
    lyricsCtrl.ReloadSettings();
}

HRESULT CQuillora::GetSongUrl(WCHAR* buffer) {
    buffer[0] = 0;
    if (!core) return E_FAIL;
    IWMPPlayer* player = nullptr;
    const HRESULT result = core->QueryInterface(IID_IWMPPlayer, reinterpret_cast<void**>(&player));
    if (FAILED(result) || !player) return FAILED(result) ? result : E_NOINTERFACE;
    BSTR url = nullptr;
    if (SUCCEEDED(player->get_URL(&url)) && url) {
        UINT length = SysStringLen(url);
        if (length > MAX_PATH - 1) length = MAX_PATH - 1;
        for (UINT i = 0; i < length; ++i)
            buffer[i] = url[i];
        buffer[length] = 0;
        SysFreeString(url);
    }
    player->Release();
    return result;
}

HRESULT CQuillora::PollPosition() {
    if (playState != kPlayPlaying) return S_FALSE;
    if (!core) return E_FAIL;
    IWMPControls* controls = nullptr;
    if (FAILED(core->get_controls(&controls)) || !controls) return E_FAIL;
    double seconds = 0;
    const HRESULT result = controls->get_currentPosition(&seconds);
    if (SUCCEEDED(result)) lyricsCtrl.OnPlaybackPosition(PositionToMilliseconds(seconds));
    controls->Release();
    return result;
}

void CQuillora::ReleaseCore() {
    // The thread goes first: it uses the core, so it must be gone before the core is.
    if (pollThread) {
        SetEvent(stopEvent_);
        WaitForSingleObject(pollThread, INFINITE);
        CloseHandle(pollThread);
        pollThread = nullptr;
    }
    if (stopEvent_) {
        CloseHandle(stopEvent_);
        stopEvent_ = nullptr;
    }
    if (eventsConnectionPoint) {
        if (eventsCookie) {
            eventsConnectionPoint->Unadvise(eventsCookie);
            eventsCookie = 0;
        }
        eventsConnectionPoint->Release();
        eventsConnectionPoint = nullptr;
    }
    if (core) {
        core->Release();
        core = nullptr;
    }
}

LONG CQuillora::AssociateWithTextFiles(const WCHAR* extension) {
    HKEY key = nullptr;
    LONG status =
        RegCreateKeyExW(HKEY_CLASSES_ROOT, extension, 0, nullptr, 0, 0, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) return status;
    static const WCHAR kTextFile[] = u"txtfile";
    status = RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(kTextFile),
                            sizeof(kTextFile));
    RegCloseKey(key);
    return status;
}

INT CQuillora::PositionToMilliseconds(double seconds) {
    const double ms = seconds * 1000.0;
    if (std::isnan(ms)) return 0;
    if (ms >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (ms <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<INT>(ms);
}

DWORD CQuillora::PollThreadProc(LPVOID parameter) {
    if (parameter) static_cast<CQuillora*>(parameter)->RunPolling();
    return 0;
}

void CQuillora::RunPolling() {
    for (;;) {
        const DWORD start = GetTickCount();
        PollPosition();
        const DWORD elapsed = GetTickCount() - start;
        // A poll that took the whole period is followed at once. One that the tick count
        // shows as taking no time waits the whole period: repeating it until the tick moved
        // on would only read the same position again, busy, and a device clock that moves
        // only while every thread waits would never move on.
        const DWORD pause = elapsed < QUILLORA_POLL_PERIOD ? QUILLORA_POLL_PERIOD - elapsed : 0;
        if (WaitForSingleObject(stopEvent_, pause) != static_cast<DWORD>(WAIT_TIMEOUT)) return;
    }
}

void LoadLanguageLabels(CLyricsCtrl& ctrl, const WCHAR* modulePath) {
    WCHAR folder[MAX_PATH];
    if (!modulePath || !GetFileParentDirW(folder, modulePath)) return;
    WCHAR libraryPath[2 * MAX_PATH];
    swprintf(libraryPath, 2 * MAX_PATH, u"%sQUENDAR.dll", folder);
    HMODULE library = LoadLibraryW(libraryPath);
    if (!library) return; // the built-in labels stay

    // The controller takes them as no lyrics, song name, lyrics path, artist, title, ...
    static const UINT kIds[8] = {IDS_LABEL_NO_LYRICS, IDS_LABEL_SONG_NAME, IDS_LABEL_LYRICS_PATH,
                                 IDS_LABEL_ARTIST,    IDS_LABEL_TITLE,     IDS_LABEL_ALBUM,
                                 IDS_LABEL_YEAR,      IDS_LABEL_COMMENT};
    constexpr int kLabelChars = 100;
    WCHAR texts[8][kLabelChars];
    const WCHAR* labels[8];
    for (int i = 0; i < 8; ++i) {
        // A string the library lacks keeps the built-in label.
        labels[i] = LoadStringW(library, kIds[i], texts[i], kLabelChars) > 0 ? texts[i] : nullptr;
    }
    ctrl.SetLabels(labels[0], labels[1], labels[2], labels[3], labels[4], labels[5], labels[6],
                   labels[7]);
    FreeLibrary(library);
}

void CQuillora::LoadLanguageLabels() {
    WCHAR modulePath[MAX_PATH];
    const DWORD length = GetModuleFileNameW(OwnInstance(), modulePath, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return;
    ::LoadLanguageLabels(lyricsCtrl, modulePath);
}
