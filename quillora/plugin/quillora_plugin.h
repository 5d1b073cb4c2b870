// The plug-in object that the media player creates: its IWMPPluginUI takes the player core,
// its IWMPEvents receives the player's events through the core's connection point, and one
// polling thread hands the playback position to the lyrics controller while a song plays.
//
// Threads. The player's thread constructs and destroys the object and calls SetCore and the
// events. The polling thread runs PollPosition only; it reads playState (atomic) and core,
// which never changes while the thread runs: ReleaseCore stops and joins the thread before it
// lets go of the core, so no poll ever follows the release. The thread is stopped only
// between two polls, never inside a call to the player or while it holds a lock.
#pragma once

#include <atomic>

#include "quillora/lyrics/lyrics_ctrl.h"
#include "wce/atl.h"
#include "wce/wmp.h"

// {5D3A71E0-4C2B-4F86-9A1D-7E6B20C4F835}
DEFINE_GUID(CLSID_Quillora, 0x5D3A71E0, 0x4C2B, 0x4F86, 0x9A, 0x1D, 0x7E, 0x6B, 0x20, 0xC4, 0xF8,
            0x35);

// Registration script (type "REGISTRY") and the strings its plug-in key names.
#define IDR_QUILLORA_REGISTRY 101
#define IDS_QUILLORA_NAME 102
#define IDS_QUILLORA_DESCRIPTION 103

// Strings of the language library, in the order of their ids.
#define IDS_LABEL_NO_LYRICS 1000
#define IDS_LABEL_SONG_NAME 1001
#define IDS_LABEL_LYRICS_PATH 1002
#define IDS_LABEL_TITLE 1003
#define IDS_LABEL_ARTIST 1004
#define IDS_LABEL_ALBUM 1005
#define IDS_LABEL_YEAR 1006
#define IDS_LABEL_COMMENT 1007

// The polling period in milliseconds, measured from the start of one poll to the next.
#define QUILLORA_POLL_PERIOD 50
// The polling thread's priority on the device's 0 (first) to 255 scale.
#define QUILLORA_POLL_PRIORITY 100

class CQuillora : public WmpEventsIgnored, public IWMPPluginUI {
public:
    CQuillora();
    ~CQuillora();
    CQuillora(const CQuillora&) = delete;
    CQuillora& operator=(const CQuillora&) = delete;

    // For the class library's wrappers, which supply IUnknown.
    HRESULT InternalQueryInterface(REFIID iid, void** object);

    // IWMPPluginUI
    STDMETHODIMP SetCore(IWMPCore* core) override;
    STDMETHODIMP Create(HWND parent, HWND* window) override;
    STDMETHODIMP Destroy() override;
    STDMETHODIMP DisplayPropertyPage(HWND parent) override;
    STDMETHODIMP GetProperty(const WCHAR* name, VARIANT* value) override;
    STDMETHODIMP SetProperty(const WCHAR* name, const VARIANT* value) override;
    STDMETHODIMP TranslateAccelerator(LPMSG message) override;

    // IWMPEvents: the open state and play state events act; WmpEventsIgnored takes the rest.
    STDMETHODIMP_(void) OpenStateChange(LONG newState) override;
    STDMETHODIMP_(void) PlayStateChange(LONG newState) override;

    void OnMediaOpen();
    // The current media's URL into a buffer of MAX_PATH characters (empty on failure,
    // clipped to MAX_PATH - 1 characters); the result of the IWMPPlayer query.
    HRESULT GetSongUrl(WCHAR* buffer);
    // One poll: reads the position while playing and hands it on in whole milliseconds.
    HRESULT PollPosition();
    // Stops the polling thread, unadvises the sink and releases the connection point and core.
    void ReleaseCore();
    // Sets the default value of HKEY_CLASSES_ROOT\<extension> to "txtfile"; the registry's code.
    static LONG AssociateWithTextFiles(const WCHAR* extension);

    // Whole milliseconds of a position in seconds, truncated toward zero; a position beyond
    // the 32-bit range saturates and one that is not a number reads as 0.
    static INT PositionToMilliseconds(double seconds);

    // The polling thread's body; the parameter is the object (null ends at once with 0).
    static DWORD PollThreadProc(LPVOID parameter);

    CLyricsCtrl lyricsCtrl;
    HANDLE pollThread;
    std::atomic<INT> playState;
    IConnectionPoint* eventsConnectionPoint;
    DWORD eventsCookie;
    IWMPCore* core;

private:
    void LoadLanguageLabels();
    // Paces the polls; returns when stopEvent_ is set.
    void RunPolling();

    HANDLE stopEvent_; // manual reset: set by ReleaseCore to end the polling thread
};

// Gives the controller the labels of the language library "QUENDAR.dll" in the folder of the
// module at modulePath (strings 1000 to 1007); without the library, or for a string it lacks,
// the built-in label stays.
void LoadLanguageLabels(CLyricsCtrl& ctrl, const WCHAR* modulePath);

// The module's class factory and object wrappers create this type.
using QuilloraFactory = atl::ClassFactory<CQuillora>;
