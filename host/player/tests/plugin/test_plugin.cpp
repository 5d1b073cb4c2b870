// A background UI plug-in that records what the player calls: SetCore, the events it
// receives (with what it reads back from the core at the open and play events) and the
// thread each call came on.
#include <cstdio>
#include <mutex>
#include <string>

#include "test_plugin.h"
#include "wce/atl.h"
#include "wce/kernel.h"
#include "wce/wmp.h"

namespace {

// Logs what a media player does to this COM plug-in, as text a test can collect. The class factory
// makes a Plugin, SetCore subscribes it to the core's events, and each event handler passes one
// line to Note. Note appends to a shared record under recordLock, which the exported functions
// take as well. Plugin holds references to the core and the connection point until DropCore gives
// them back.
atl::Module module;

std::mutex recordLock;
std::string record;
DWORD coreThread = 0;

// The first call to arrive, whatever it is, fixes the thread that later ones are compared with;
// taking the record does not reset it.
void Note(const std::string& line) {
    std::lock_guard guard(recordLock);
    const DWORD thread = GetCurrentThreadId();
    if (!coreThread) coreThread = thread;
    record += line + (thread == coreThread ? "\n" : " !\n");
}

// A null BSTR has length 0 and yields an empty string. Each UTF-16 unit from 0x80 up becomes one
// '?'.
std::string Narrow(BSTR text) {
    std::string out;
    for (UINT i = 0; i < SysStringLen(text); ++i)
        out += static_cast<char>(text[i] < 0x80 ? text[i] : '?');
    return out;
}

class Plugin : public WmpEventsIgnored, public IWMPPluginUI {
public:
    ~Plugin() { DropCore(); }

    HRESULT InternalQueryInterface(REFIID iid, void** object) {
        // Both bases lead to IUnknown, so the cast must pick one; COM identity needs the same
        // IUnknown pointer on each query.
        if (iid == IID_IUnknown || iid == IID_IWMPEvents)
            *object = static_cast<IWMPEvents*>(this);
        else if (iid == IID_IWMPPluginUI)
            *object = static_cast<IWMPPluginUI*>(this);
        else
            return E_NOINTERFACE;
        return S_OK;
    }

    // IWMPPluginUI
    STDMETHODIMP SetCore(IWMPCore* core) override {
        Note(core ? "SetCore core" : "SetCore null");
        DropCore();
        if (!core) return S_OK;
        core_ = core;
        core_->AddRef();
        IConnectionPointContainer* container = nullptr;
        HRESULT result = core_->QueryInterface(IID_IConnectionPointContainer,
                                               reinterpret_cast<void**>(&container));
        // Each step runs only if the one before succeeded, and the first failure is returned.
        // core_ stays held even then, until the next SetCore or the destructor.
        if (SUCCEEDED(result)) result = container->FindConnectionPoint(IID_IWMPEvents, &point_);
        if (SUCCEEDED(result)) result = point_->Advise(static_cast<IWMPEvents*>(this), &cookie_);
        if (container) container->Release();
        return result;
    }
    STDMETHODIMP Create(HWND, HWND*) override { return E_NOTIMPL; }
    STDMETHODIMP Destroy() override { return E_NOTIMPL; }
    STDMETHODIMP DisplayPropertyPage(HWND) override { return E_NOTIMPL; }
    STDMETHODIMP GetProperty(const WCHAR*, VARIANT* value) override {
        return value ? E_NOTIMPL : E_POINTER;
    }
    STDMETHODIMP SetProperty(const WCHAR*, const VARIANT*) override { return E_NOTIMPL; }
    STDMETHODIMP TranslateAccelerator(LPMSG) override { return E_NOTIMPL; }

    // IWMPEvents
    STDMETHODIMP_(void) OpenStateChange(LONG state) override {
        std::string line = "OpenStateChange " + std::to_string(state);
        IWMPPlayer* player = nullptr;
        if (state == wmposMediaOpen && core_ &&
            SUCCEEDED(core_->QueryInterface(IID_IWMPPlayer, reinterpret_cast<void**>(&player)))) {
            BSTR url = nullptr;
            if (SUCCEEDED(player->get_URL(&url))) line += " " + Narrow(url);
            // SysFreeString accepts null, so a read that gave no string needs no special case.
            SysFreeString(url);
            player->Release();
        }
        // Recorded only after the calls into the player, so recordLock is not held while they run.
        Note(line);
    }
    STDMETHODIMP_(void) PlayStateChange(LONG state) override {
        std::string line = "PlayStateChange " + std::to_string(state);
        IWMPControls* controls = nullptr;
        if (state == wmppsPlaying && core_ && SUCCEEDED(core_->get_controls(&controls))) {
            // Shows as " at -1.000" if the call below leaves it unwritten; a position of 1.5 shows
            // as " at 1.500".
            double seconds = -1;
            controls->get_currentPosition(&seconds);
            char text[32];
            snprintf(text, sizeof text, " at %.3f", seconds);
            line += text;
            controls->Release();
        }
        Note(line);
    }
    STDMETHODIMP_(void) Error() override { Note("Error"); }
    STDMETHODIMP_(void) EndOfStream(LONG result) override {
        Note("EndOfStream " + std::to_string(result));
    }
    STDMETHODIMP_(void) PositionChange(double, double) override { Note("PositionChange"); }
    STDMETHODIMP_(void) CurrentItemChange(IDispatch*) override { Note("CurrentItemChange"); }
    STDMETHODIMP_(void) MediaError(IDispatch*) override { Note("MediaError"); }

private:
    // Unadvise has to come before the connection point is released. Clearing the fields lets
    // SetCore and the destructor call this in any state.
    void DropCore() {
        if (point_) {
            if (cookie_) point_->Unadvise(cookie_);
            cookie_ = 0;
            point_->Release();
            point_ = nullptr;
        }
        if (core_) core_->Release();
        core_ = nullptr;
    }

    IWMPCore* core_ = nullptr;
    IConnectionPoint* point_ = nullptr;
    DWORD cookie_ = 0;
};

} // namespace

WINBASEAPI HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (clsid != CLSID_TestPlugin) return CLASS_E_CLASSNOTAVAILABLE;
    return atl::ClassFactory<Plugin>::Create(iid, object);
}

WINBASEAPI HRESULT DllCanUnloadNow(void) {
    return module.DllCanUnloadNow();
}
WINBASEAPI HRESULT DllRegisterServer(void) {
    return module.UpdateRegistryFromResource(101, TRUE);
}
WINBASEAPI HRESULT DllUnregisterServer(void) {
    return module.UpdateRegistryFromResource(101, FALSE);
}

// The text is cut to size - 1 characters to leave room for the terminator, yet the whole record is
// cleared: with size 4 and "Error" recorded, the buffer gets "Err" and 3 is returned. The size
// must be at least 1.
WINBASEAPI int TestPluginTakeRecord(char* buffer, int size) {
    std::lock_guard guard(recordLock);
    const int length =
        static_cast<int>(record.size()) < size ? static_cast<int>(record.size()) : size - 1;
    record.copy(buffer, static_cast<size_t>(length));
    buffer[length] = 0;
    record.clear();
    return length;
}

WINBASEAPI DWORD TestPluginThread(void) {
    std::lock_guard guard(recordLock);
    return coreThread;
}
