// The media player's interfaces: the core and its controls that a plug-in calls, the event
// interface and the UI plug-in interface that a plug-in implements. Slots are in the
// player's published order; "long" of the player's interfaces is the 32-bit LONG.
#pragma once

#include "wce/com.h"
#include "wce/user.h"

// These declarations fix the binary contract between the media player and a UI plug-in, in both
// directions. The player hands an IWMPCore to the plug-in through IWMPPluginUI::SetCore, and from
// it the plug-in reaches playback through get_controls and the current item through
// get_currentMedia. News comes back through IWMPEvents, which a sink can take by deriving from
// WmpEventsIgnored. Calls go by position in the virtual table, so adding, removing or reordering a
// method shifts every slot after it, and the call then lands in the wrong function. Apart from the
// empty event bodies, nothing here has code of its own.
DEFINE_GUID(IID_IWMPCore, 0xD84CCA99, 0xCCE2, 0x11D2, 0x9E, 0xCC, 0x00, 0x00, 0xF8, 0x08, 0x59,
            0x81);
DEFINE_GUID(IID_IWMPPlayer, 0x6BF52A4F, 0x394A, 0x11D3, 0xB1, 0x53, 0x00, 0xC0, 0x4F, 0x79, 0xFA,
            0xA6);
DEFINE_GUID(IID_IWMPControls, 0x74C09E02, 0xF828, 0x11D2, 0xA7, 0x4B, 0x00, 0xA0, 0xC9, 0x05, 0xF3,
            0x6E);
DEFINE_GUID(IID_IWMPMedia, 0x94D55E95, 0x3FAC, 0x11D3, 0xB1, 0x55, 0x00, 0xC0, 0x4F, 0x79, 0xFA,
            0xA6);
// COM's Advise asks the sink for the event interface through QueryInterface, so a sink must answer
// to this id as well as to IID_IUnknown.
DEFINE_GUID(IID_IWMPEvents, 0x19A6627B, 0xDA9E, 0x47C1, 0xBB, 0x23, 0x00, 0xB5, 0xE6, 0x68, 0x23,
            0x6A);
DEFINE_GUID(IID_IWMPPluginUI, 0x4C5E8F9F, 0xAD3E, 0x4BF9, 0x97, 0x53, 0xFC, 0xD3, 0x0D, 0x6D, 0x38,
            0xDD);

// The values are part of the contract: get_openState writes them, and OpenStateChange delivers the
// same numbers as a plain LONG. They are not a scale of progress, so test for equality:
// wmposBeginCodecAcquisition (14) is greater than wmposMediaOpen (13), yet does not mean that the
// media is open.
typedef enum WMPOpenState {
    wmposUndefined = 0,
    wmposPlaylistChanging = 1,
    wmposPlaylistLocating = 2,
    wmposPlaylistConnecting = 3,
    wmposPlaylistLoading = 4,
    wmposPlaylistOpening = 5,
    wmposPlaylistOpenNoMedia = 6,
    wmposPlaylistChanged = 7,
    wmposMediaChanging = 8,
    wmposMediaLocating = 9,
    wmposMediaConnecting = 10,
    wmposMediaLoading = 11,
    wmposMediaOpening = 12,
    wmposMediaOpen = 13,
    wmposBeginCodecAcquisition = 14,
    wmposEndCodecAcquisition = 15,
    wmposBeginLicenseAcquisition = 16,
    wmposEndLicenseAcquisition = 17,
    wmposBeginIndividualization = 18,
    wmposEndIndividualization = 19,
    wmposMediaWaiting = 20,
    wmposOpeningUnknownURL = 21,
} WMPOpenState;

// get_playState writes these values and PlayStateChange passes them as a LONG, so a sink compares
// its argument with them directly: 3 is wmppsPlaying.
typedef enum WMPPlayState {
    wmppsUndefined = 0,
    wmppsStopped = 1,
    wmppsPaused = 2,
    wmppsPlaying = 3,
    wmppsScanForward = 4,
    wmppsScanReverse = 5,
    wmppsBuffering = 6,
    wmppsWaiting = 7,
    wmppsMediaEnded = 8,
    wmppsTransitioning = 9,
    wmppsReady = 10,
    wmppsReconnecting = 11,
    // One past the highest state above, so an array indexed by states 0 to 11 needs wmppsLast (12)
    // elements.
    wmppsLast = 12,
} WMPPlayState;

// Unlike the open and play states, this type appears itself in the event signatures, in
// PlaylistChange and CurrentPlaylistChange, so an override must name it and not LONG.
typedef enum WMPPlaylistChangeEventType {
    wmplcUnknown = 0,
    wmplcClear = 1,
    wmplcInfoChange = 2,
    wmplcMove = 3,
    wmplcDelete = 4,
    wmplcInsert = 5,
    wmplcAppend = 6,
    wmplcPrivate = 7,
    wmplcNameChange = 8,
    wmplcMorph = 9,
    wmplcSort = 10,
    wmplcLast = 11,
} WMPPlaylistChangeEventType;

// The Capabilities value of a UI plug-in's registry key: its kind in the low word, flags above.
#define PLUGIN_TYPE_BACKGROUND 0x00000001
// The kinds are consecutive numbers, not bits. Mask the low word and compare for equality: a
// display area plug-in (3) would also pass a test for bit 0x2, which is the separate window kind.
#define PLUGIN_TYPE_SEPARATEWINDOW 0x00000002
#define PLUGIN_TYPE_DISPLAYAREA 0x00000003
#define PLUGIN_TYPE_SETTINGSAREA 0x00000004
#define PLUGIN_TYPE_METADATAAREA 0x00000005
// From here on each value is a single bit, so flags combine with one kind by OR: a settings area
// plug-in with a property page has 0x80000000 | 0x00000004 = 0x80000004. The top bit makes that an
// unsigned value, so keep it in a DWORD.
#define PLUGIN_FLAGS_HASPROPERTYPAGE 0x80000000
#define PLUGIN_FLAGS_INSTALLAUTORUN 0x40000000
#define PLUGIN_FLAGS_LAUNCHPROPERTYPAGE 0x20000000
#define PLUGIN_FLAGS_ACCEPTSMEDIA 0x10000000
#define PLUGIN_FLAGS_ACCEPTSPLAYLISTS 0x08000000
#define PLUGIN_FLAGS_HASPRESETS 0x04000000
#define PLUGIN_FLAGS_HIDDEN 0x02000000

// Interfaces the core hands out that a plug-in of this system never calls: declared so that
// the slots which return them keep their types.
struct IWMPSettings;
// An incomplete type is enough for a pointer in a signature, but not for a call through it, not
// even Release. Code that starts to use one of these interfaces needs its full definition first,
// with the slots in order.
struct IWMPMediaCollection;
struct IWMPPlaylistCollection;
struct IWMPNetwork;
// Has to be declared before IWMPMedia, whose isMemberOf takes a pointer to it.
struct IWMPPlaylist;
struct IWMPCdromCollection;
struct IWMPClosedCaption;
struct IWMPError;

// IUnknown's three slots and IDispatch's four come first, so get_isIdentical is slot 7, counting
// from 0. By COM's rules a BSTR received through an out parameter belongs to the caller, who frees
// it with SysFreeString.
struct IWMPMedia : IDispatch {
    STDMETHOD(get_isIdentical)(IWMPMedia* other, VARIANT_BOOL* identical) PURE;
    STDMETHOD(get_sourceURL)(BSTR* url) PURE;
    STDMETHOD(get_name)(BSTR* name) PURE;
    STDMETHOD(put_name)(BSTR name) PURE;
    STDMETHOD(get_imageSourceWidth)(LONG* width) PURE;
    STDMETHOD(get_imageSourceHeight)(LONG* height) PURE;
    STDMETHOD(get_markerCount)(LONG* count) PURE;
    STDMETHOD(getMarkerTime)(LONG marker, double* time) PURE;
    STDMETHOD(getMarkerName)(LONG marker, BSTR* name) PURE;
    STDMETHOD(get_duration)(double* seconds) PURE;
    STDMETHOD(get_durationString)(BSTR* text) PURE;
    STDMETHOD(get_attributeCount)(LONG* count) PURE;
    STDMETHOD(getAttributeName)(LONG index, BSTR* name) PURE;
    // The name must be a real BSTR, for example from SysAllocString, because a BSTR carries its
    // length in front of the characters and a plain WCHAR literal does not.
    STDMETHOD(getItemInfo)(BSTR name, BSTR* value) PURE;
    STDMETHOD(setItemInfo)(BSTR name, BSTR value) PURE;
    STDMETHOD(getItemInfoByAtom)(LONG atom, BSTR* value) PURE;
    STDMETHOD(isMemberOf)(IWMPPlaylist* playlist, VARIANT_BOOL* member) PURE;
    STDMETHOD(isReadOnlyItem)(BSTR name, VARIANT_BOOL* readOnly) PURE;
};

struct IWMPControls : IDispatch {
    // The answer is in *available, not in the HRESULT: a call can succeed and still report
    // VARIANT_FALSE.
    STDMETHOD(get_isAvailable)(BSTR item, VARIANT_BOOL* available) PURE;
    STDMETHOD(play)() PURE;
    STDMETHOD(stop)() PURE;
    STDMETHOD(pause)() PURE;
    STDMETHOD(fastForward)() PURE;
    STDMETHOD(fastReverse)() PURE;
    // In seconds, the same unit as IWMPMedia::get_duration, so position 30.0 in an item of 240.0
    // gives 30.0 / 240.0 = 0.125 of the way. Check for a duration of 0 before dividing.
    STDMETHOD(get_currentPosition)(double* seconds) PURE;
    STDMETHOD(put_currentPosition)(double seconds) PURE;
    STDMETHOD(get_currentPositionString)(BSTR* text) PURE;
    STDMETHOD(next)() PURE;
    STDMETHOD(previous)() PURE;
    // An interface pointer returned this way carries a reference that the caller must release.
    STDMETHOD(get_currentItem)(IWMPMedia** media) PURE;
    STDMETHOD(put_currentItem)(IWMPMedia* media) PURE;
    STDMETHOD(get_currentMarker)(LONG* marker) PURE;
    STDMETHOD(put_currentMarker)(LONG marker) PURE;
    STDMETHOD(playItem)(IWMPMedia* media) PURE;
};

struct IWMPCore : IDispatch {
    STDMETHOD(close)() PURE;
    STDMETHOD(get_URL)(BSTR* url) PURE;
    STDMETHOD(put_URL)(BSTR url) PURE;
    STDMETHOD(get_openState)(WMPOpenState* state) PURE;
    STDMETHOD(get_playState)(WMPPlayState* state) PURE;
    STDMETHOD(get_controls)(IWMPControls** controls) PURE;
    STDMETHOD(get_settings)(IWMPSettings** settings) PURE;
    // SUCCEEDED also accepts S_FALSE, so test the returned pointer for null as well before using
    // it, and release it afterwards.
    STDMETHOD(get_currentMedia)(IWMPMedia** media) PURE;
    STDMETHOD(put_currentMedia)(IWMPMedia* media) PURE;
    STDMETHOD(get_mediaCollection)(IWMPMediaCollection** collection) PURE;
    STDMETHOD(get_playlistCollection)(IWMPPlaylistCollection** collection) PURE;
    STDMETHOD(get_versionInfo)(BSTR* version) PURE;
    STDMETHOD(launchURL)(BSTR url) PURE;
    STDMETHOD(get_network)(IWMPNetwork** network) PURE;
    STDMETHOD(get_currentPlaylist)(IWMPPlaylist** playlist) PURE;
    STDMETHOD(put_currentPlaylist)(IWMPPlaylist* playlist) PURE;
    STDMETHOD(get_cdromCollection)(IWMPCdromCollection** collection) PURE;
    STDMETHOD(get_closedCaption)(IWMPClosedCaption** caption) PURE;
    STDMETHOD(get_isOnline)(VARIANT_BOOL* online) PURE;
    STDMETHOD(get_error)(IWMPError** error) PURE;
    STDMETHOD(get_status)(BSTR* status) PURE;
};

// Continues the table of IWMPCore: after IDispatch's 7 slots and the core's 21, get_enabled is
// slot 28. A plug-in that was given an IWMPCore gets this interface by QueryInterface with
// IID_IWMPPlayer, not by a cast.
struct IWMPPlayer : IWMPCore {
    STDMETHOD(get_enabled)(VARIANT_BOOL* enabled) PURE;
    STDMETHOD(put_enabled)(VARIANT_BOOL enabled) PURE;
    STDMETHOD(get_fullScreen)(VARIANT_BOOL* fullScreen) PURE;
    STDMETHOD(put_fullScreen)(VARIANT_BOOL fullScreen) PURE;
    STDMETHOD(get_enableContextMenu)(VARIANT_BOOL* enabled) PURE;
    STDMETHOD(put_enableContextMenu)(VARIANT_BOOL enabled) PURE;
    // The setter comes before the getter here, the reverse of the pairs above. This is the slot
    // order, so the two must not be swapped for tidiness.
    STDMETHOD(put_uiMode)(BSTR mode) PURE;
    STDMETHOD(get_uiMode)(BSTR* mode) PURE;
};

// The player's events. Every method returns nothing; the player calls them on its own thread.
struct IWMPEvents : IUnknown {
    // The first slot after IUnknown's three, as there is no IDispatch in between. The argument
    // holds a WMPOpenState value.
    STDMETHOD_(void, OpenStateChange)(LONG newState) PURE;
    STDMETHOD_(void, PlayStateChange)(LONG newState) PURE;
    STDMETHOD_(void, AudioLanguageChange)(LONG languageId) PURE;
    STDMETHOD_(void, StatusChange)() PURE;
    // Strings passed to an event stay the caller's: a sink must not free them, and copies what it
    // needs after returning.
    STDMETHOD_(void, ScriptCommand)(BSTR type, BSTR parameter) PURE;
    STDMETHOD_(void, NewStream)() PURE;
    STDMETHOD_(void, Disconnect)(LONG result) PURE;
    STDMETHOD_(void, Buffering)(VARIANT_BOOL start) PURE;
    STDMETHOD_(void, Error)() PURE;
    STDMETHOD_(void, Warning)(LONG warningType, LONG parameter, BSTR description) PURE;
    STDMETHOD_(void, EndOfStream)(LONG result) PURE;
    STDMETHOD_(void, PositionChange)(double oldPosition, double newPosition) PURE;
    STDMETHOD_(void, MarkerHit)(LONG marker) PURE;
    STDMETHOD_(void, DurationUnitChange)(LONG newDurationUnit) PURE;
    STDMETHOD_(void, CdromMediaChange)(LONG cdrom) PURE;
    // The playlist comes as a bare IDispatch, so a sink asks it for a specific interface through
    // QueryInterface, and calls AddRef if it keeps the pointer beyond the call.
    STDMETHOD_(void, PlaylistChange)(IDispatch* playlist, WMPPlaylistChangeEventType change) PURE;
    STDMETHOD_(void, CurrentPlaylistChange)(WMPPlaylistChangeEventType change) PURE;
    STDMETHOD_(void, CurrentPlaylistItemAvailable)(BSTR itemName) PURE;
    STDMETHOD_(void, MediaChange)(IDispatch* item) PURE;
    STDMETHOD_(void, CurrentMediaItemAvailable)(BSTR itemName) PURE;
    STDMETHOD_(void, CurrentItemChange)(IDispatch* media) PURE;
    STDMETHOD_(void, MediaCollectionChange)() PURE;
    STDMETHOD_(void, MediaCollectionAttributeStringAdded)(BSTR attribute, BSTR value) PURE;
    STDMETHOD_(void, MediaCollectionAttributeStringRemoved)(BSTR attribute, BSTR value) PURE;
    STDMETHOD_(void, MediaCollectionAttributeStringChanged)
    (BSTR attribute, BSTR oldValue, BSTR newValue) PURE;
    STDMETHOD_(void, PlaylistCollectionChange)() PURE;
    STDMETHOD_(void, PlaylistCollectionPlaylistAdded)(BSTR playlistName) PURE;
    STDMETHOD_(void, PlaylistCollectionPlaylistRemoved)(BSTR playlistName) PURE;
    STDMETHOD_(void, PlaylistCollectionPlaylistSetAsDeleted)
    (BSTR playlistName, VARIANT_BOOL deleted) PURE;
    STDMETHOD_(void, ModeChange)(BSTR modeName, VARIANT_BOOL newValue) PURE;
    STDMETHOD_(void, MediaError)(IDispatch* media) PURE;
    STDMETHOD_(void, OpenPlaylistSwitch)(IDispatch* item) PURE;
    STDMETHOD_(void, DomainChange)(BSTR domain) PURE;
    STDMETHOD_(void, SwitchedToPlayerApplication)() PURE;
    STDMETHOD_(void, SwitchedToControl)() PURE;
    STDMETHOD_(void, PlayerDockedStateChange)() PURE;
    STDMETHOD_(void, PlayerReconnect)() PURE;
    STDMETHOD_(void, Click)(SHORT button, SHORT shiftState, LONG x, LONG y) PURE;
    STDMETHOD_(void, DoubleClick)(SHORT button, SHORT shiftState, LONG x, LONG y) PURE;
    STDMETHOD_(void, KeyDown)(SHORT keyCode, SHORT shiftState) PURE;
    STDMETHOD_(void, KeyPress)(SHORT keyAscii) PURE;
    STDMETHOD_(void, KeyUp)(SHORT keyCode, SHORT shiftState) PURE;
    STDMETHOD_(void, MouseDown)(SHORT button, SHORT shiftState, LONG x, LONG y) PURE;
    STDMETHOD_(void, MouseMove)(SHORT button, SHORT shiftState, LONG x, LONG y) PURE;
    STDMETHOD_(void, MouseUp)(SHORT button, SHORT shiftState, LONG x, LONG y) PURE;
};

// An events sink that ignores every event: sinks derive from it and override the events they
// act on; IUnknown stays theirs to implement.
struct WmpEventsIgnored : IWMPEvents {
    // A derived sink should mark its own versions override too. Without it, a slip such as
    // PlayStateChange(WMPPlayState) in place of LONG compiles as a new function, and the event
    // still ends in the empty body here.
    STDMETHODIMP_(void) OpenStateChange(LONG) override {}
    STDMETHODIMP_(void) PlayStateChange(LONG) override {}
    STDMETHODIMP_(void) AudioLanguageChange(LONG) override {}
    STDMETHODIMP_(void) StatusChange() override {}
    STDMETHODIMP_(void) ScriptCommand(BSTR, BSTR) override {}
    STDMETHODIMP_(void) NewStream() override {}
    STDMETHODIMP_(void) Disconnect(LONG) override {}
    STDMETHODIMP_(void) Buffering(VARIANT_BOOL) override {}
    STDMETHODIMP_(void) Error() override {}
    STDMETHODIMP_(void) Warning(LONG, LONG, BSTR) override {}
    STDMETHODIMP_(void) EndOfStream(LONG) override {}
    STDMETHODIMP_(void) PositionChange(double, double) override {}
    STDMETHODIMP_(void) MarkerHit(LONG) override {}
    STDMETHODIMP_(void) DurationUnitChange(LONG) override {}
    STDMETHODIMP_(void) CdromMediaChange(LONG) override {}
    STDMETHODIMP_(void) PlaylistChange(IDispatch*, WMPPlaylistChangeEventType) override {}
    STDMETHODIMP_(void) CurrentPlaylistChange(WMPPlaylistChangeEventType) override {}
    STDMETHODIMP_(void) CurrentPlaylistItemAvailable(BSTR) override {}
    STDMETHODIMP_(void) MediaChange(IDispatch*) override {}
    STDMETHODIMP_(void) CurrentMediaItemAvailable(BSTR) override {}
    STDMETHODIMP_(void) CurrentItemChange(IDispatch*) override {}
    STDMETHODIMP_(void) MediaCollectionChange() override {}
    STDMETHODIMP_(void) MediaCollectionAttributeStringAdded(BSTR, BSTR) override {}
    STDMETHODIMP_(void) MediaCollectionAttributeStringRemoved(BSTR, BSTR) override {}
    STDMETHODIMP_(void) MediaCollectionAttributeStringChanged(BSTR, BSTR, BSTR) override {}
    STDMETHODIMP_(void) PlaylistCollectionChange() override {}
    STDMETHODIMP_(void) PlaylistCollectionPlaylistAdded(BSTR) override {}
    STDMETHODIMP_(void) PlaylistCollectionPlaylistRemoved(BSTR) override {}
    STDMETHODIMP_(void) PlaylistCollectionPlaylistSetAsDeleted(BSTR, VARIANT_BOOL) override {}
    STDMETHODIMP_(void) ModeChange(BSTR, VARIANT_BOOL) override {}
    STDMETHODIMP_(void) MediaError(IDispatch*) override {}
    STDMETHODIMP_(void) OpenPlaylistSwitch(IDispatch*) override {}
    STDMETHODIMP_(void) DomainChange(BSTR) override {}
    STDMETHODIMP_(void) SwitchedToPlayerApplication() override {}
    STDMETHODIMP_(void) SwitchedToControl() override {}
    STDMETHODIMP_(void) PlayerDockedStateChange() override {}
    STDMETHODIMP_(void) PlayerReconnect() override {}
    STDMETHODIMP_(void) Click(SHORT, SHORT, LONG, LONG) override {}
    STDMETHODIMP_(void) DoubleClick(SHORT, SHORT, LONG, LONG) override {}
    STDMETHODIMP_(void) KeyDown(SHORT, SHORT) override {}
    STDMETHODIMP_(void) KeyPress(SHORT) override {}
    STDMETHODIMP_(void) KeyUp(SHORT, SHORT) override {}
    STDMETHODIMP_(void) MouseDown(SHORT, SHORT, LONG, LONG) override {}
    STDMETHODIMP_(void) MouseMove(SHORT, SHORT, LONG, LONG) override {}
    // The empty bodies have to cover every event of IWMPEvents: one left out would stay pure, and
    // each sink derived from here would be abstract until it implemented that event itself.
    STDMETHODIMP_(void) MouseUp(SHORT, SHORT, LONG, LONG) override {}
};

// A UI plug-in, as the player creates it from the class its registry key names.
struct IWMPPluginUI : IUnknown {
    // The plug-in calls AddRef on the core if it keeps it. The player passes null when it shuts
    // the plug-in down, so an implementation first drops its event connection and the old pointer,
    // and only then takes a new one if there is one.
    STDMETHOD(SetCore)(IWMPCore* core) PURE;
    // The plug-in makes its window as a child of parent and returns the handle through window.
    // Destroy gets no handle, so the plug-in must remember it.
    STDMETHOD(Create)(HWND parent, HWND* window) PURE;
    STDMETHOD(Destroy)() PURE;
    STDMETHOD(DisplayPropertyPage)(HWND parent) PURE;
    // The name is a plain WCHAR string here, not a BSTR. What is put into the VARIANT passes to
    // the caller, who clears it, so strings must be allocated as BSTRs and interface pointers need
    // their own reference.
    STDMETHOD(GetProperty)(const WCHAR* name, VARIANT* property) PURE;
    // The VARIANT remains the caller's, so a value that is to be kept needs a copy of its own, as
    // VariantCopy makes.
    STDMETHOD(SetProperty)(const WCHAR* name, const VARIANT* property) PURE;
    STDMETHOD(TranslateAccelerator)(LPMSG message) PURE;
};
