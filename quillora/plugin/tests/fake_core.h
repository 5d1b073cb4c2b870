// A player core double for the plug-in's tests: one object that is the core (as IWMPPlayer),
// its connection point container and connection point, and its controls. It records what
// the plug-in asks of it; the test sets what it answers.
#pragma once

#include <atomic>
#include <string>

#include "wce/wmp.h"

// Plays the player's part in four roles that share one reference count. QueryInterface gives the
// player or the connection point container, FindConnectionPoint gives the connection point and
// get_controls gives the controls. Each hand-out adds a reference, so a plug-in that releases what
// it took brings refs back to 1. Besides the URL, position and advise calls, the remaining player
// methods return E_NOTIMPL and leave their output parameters unwritten.
class FakeCore : public IWMPPlayer,
                 public IConnectionPointContainer,
                 public IConnectionPoint,
                 public IWMPControls {
public:
    // Answers.
    bool offerContainer = true;
    // A failure code here comes before the interface check, so FindConnectionPoint then fails for
    // IID_IWMPEvents too.
    HRESULT findResult = S_OK;
    // A failure code makes Advise keep no sink; a success code other than S_OK is passed on
    // unchanged and the sink is kept.
    HRESULT adviseResult = S_OK;
    // Nonzero, so a test can tell a cookie that was stored and handed back from one left at 0.
    DWORD adviseCookie = 7;
    HRESULT urlResult = S_OK;
    std::u16string url = u"\\Music\\song.mp3";
    // In seconds. It moves only when the test sets it, and is atomic because a polling thread may
    // read it meanwhile.
    std::atomic<double> position{0};
    // Atomic for the same reason: get_controls is part of a poll, so a test can make polls fail
    // while the thread runs.
    std::atomic<HRESULT> controlsResult{S_OK};

    // Records.
    std::atomic<LONG> refs{1}; // the test's own reference
    // Holds a reference from a successful Advise until Unadvise or the destructor gives it back.
    IUnknown* sink = nullptr;
    int adviseCalls = 0;
    int unadviseCalls = 0;
    DWORD unadvisedCookie = 0;
    std::atomic<int> urlReads{0};
    std::atomic<int> positionReads{0};

    // Gives back the sink's reference when no Unadvise came, so the plug-in object is not kept
    // alive by a double that is gone.
    ~FakeCore() {
        if (sink) sink->Release();
    }

    // IUnknown (shared by every interface)
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        // The object contains several IUnknown bases, so the cast picks one: these four ids get
        // the same pointer, which keeps COM's identity rule. The connection point and the controls
        // are not offered here; they come from their own getters.
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IWMPCore ||
            iid == IID_IWMPPlayer)
            *object = static_cast<IWMPPlayer*>(this);
        else if (iid == IID_IConnectionPointContainer && offerContainer)
            *object = static_cast<IConnectionPointContainer*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    // The count is atomic because polls take and release the controls on another thread.
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++refs); }
    // Reaching zero deletes nothing: the test owns the object, often on its stack, and can still
    // read refs and the other records after the plug-in has let go.
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--refs); }

    // IDispatch
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                        UINT*) override {
        return E_NOTIMPL;
    }

    // IWMPCore
    STDMETHODIMP close() override { return E_NOTIMPL; }
    // Counts the call before looking at urlResult, so failed reads show up in urlReads too. On
    // success the caller owns the new string and must free it; on failure the output stays
    // unwritten.
    STDMETHODIMP get_URL(BSTR* text) override {
        ++urlReads;
        if (FAILED(urlResult)) return urlResult;
        *text = SysAllocStringLen(url.data(), static_cast<UINT>(url.size()));
        return S_OK;
    }
    STDMETHODIMP put_URL(BSTR) override { return E_NOTIMPL; }
    // Neither state can be queried, so a test passes states to the plug-in by calling its event
    // methods.
    STDMETHODIMP get_openState(WMPOpenState*) override { return E_NOTIMPL; }
    STDMETHODIMP get_playState(WMPPlayState*) override { return E_NOTIMPL; }
    // On failure the output is null and no reference is taken, so the caller has nothing to
    // release.
    STDMETHODIMP get_controls(IWMPControls** controls) override {
        *controls = nullptr;
        if (FAILED(controlsResult)) return controlsResult;
        AddRef();
        *controls = this;
        return S_OK;
    }
    STDMETHODIMP get_settings(IWMPSettings**) override { return E_NOTIMPL; }
    STDMETHODIMP get_currentMedia(IWMPMedia**) override { return E_NOTIMPL; }
    STDMETHODIMP put_currentMedia(IWMPMedia*) override { return E_NOTIMPL; }
    STDMETHODIMP get_mediaCollection(IWMPMediaCollection**) override { return E_NOTIMPL; }
    STDMETHODIMP get_playlistCollection(IWMPPlaylistCollection**) override { return E_NOTIMPL; }
    STDMETHODIMP get_versionInfo(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP launchURL(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP get_network(IWMPNetwork**) override { return E_NOTIMPL; }
    STDMETHODIMP get_currentPlaylist(IWMPPlaylist**) override { return E_NOTIMPL; }
    STDMETHODIMP put_currentPlaylist(IWMPPlaylist*) override { return E_NOTIMPL; }
    STDMETHODIMP get_cdromCollection(IWMPCdromCollection**) override { return E_NOTIMPL; }
    STDMETHODIMP get_closedCaption(IWMPClosedCaption**) override { return E_NOTIMPL; }
    STDMETHODIMP get_isOnline(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP get_error(IWMPError**) override { return E_NOTIMPL; }
    STDMETHODIMP get_status(BSTR*) override { return E_NOTIMPL; }

    // IWMPPlayer
    STDMETHODIMP get_enabled(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP put_enabled(VARIANT_BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP get_fullScreen(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP put_fullScreen(VARIANT_BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP get_enableContextMenu(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP put_enableContextMenu(VARIANT_BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP put_uiMode(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP get_uiMode(BSTR*) override { return E_NOTIMPL; }

    // IConnectionPointContainer
    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    // Knows the events interface only; any other id gets a null output and CONNECT_E_NOCONNECTION.
    STDMETHODIMP FindConnectionPoint(REFIID iid, IConnectionPoint** point) override {
        *point = nullptr;
        if (FAILED(findResult)) return findResult;
        if (iid != IID_IWMPEvents) return CONNECT_E_NOCONNECTION;
        AddRef();
        *point = this;
        return S_OK;
    }

    // IConnectionPoint
    STDMETHODIMP GetConnectionInterface(IID*) override { return E_NOTIMPL; }
    STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer**) override {
        return E_NOTIMPL;
    }
    // Writes the cookie even when it then fails, so a caller has to go by the result: with
    // adviseResult E_FAIL it sees cookie 7, yet there is no connection.
    STDMETHODIMP Advise(IUnknown* newSink, DWORD* cookie) override {
        ++adviseCalls;
        *cookie = adviseCookie;
        if (FAILED(adviseResult)) return adviseResult;
        // This reference and the plug-in's own reference to the core form a cycle, which lasts
        // until Unadvise drops the sink.
        newSink->AddRef();
        sink = newSink;
        return adviseResult;
    }
    // Accepts any cookie and records it; the test compares it with adviseCookie to see that the
    // right one came back.
    STDMETHODIMP Unadvise(DWORD cookie) override {
        ++unadviseCalls;
        unadvisedCookie = cookie;
        if (sink) sink->Release();
        // Cleared so that neither a second Unadvise nor the destructor releases the same reference
        // again.
        sink = nullptr;
        return S_OK;
    }
    STDMETHODIMP EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }

    // IWMPControls
    STDMETHODIMP get_isAvailable(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP play() override { return E_NOTIMPL; }
    STDMETHODIMP stop() override { return E_NOTIMPL; }
    STDMETHODIMP pause() override { return E_NOTIMPL; }
    STDMETHODIMP fastForward() override { return E_NOTIMPL; }
    STDMETHODIMP fastReverse() override { return E_NOTIMPL; }
    // The count rises once for each read, which lets a test tell a poll that reached the controls
    // from one that stopped earlier.
    STDMETHODIMP get_currentPosition(double* seconds) override {
        ++positionReads;
        *seconds = position;
        return S_OK;
    }
    STDMETHODIMP put_currentPosition(double) override { return E_NOTIMPL; }
    STDMETHODIMP get_currentPositionString(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP next() override { return E_NOTIMPL; }
    STDMETHODIMP previous() override { return E_NOTIMPL; }
    STDMETHODIMP get_currentItem(IWMPMedia**) override { return E_NOTIMPL; }
    STDMETHODIMP put_currentItem(IWMPMedia*) override { return E_NOTIMPL; }
    STDMETHODIMP get_currentMarker(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP put_currentMarker(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP playItem(IWMPMedia*) override { return E_NOTIMPL; }
};
