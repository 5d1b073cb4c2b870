// The player's thread with its message loop, the discovery and loading of UI plug-ins, and
// the public face of the player.
#include <algorithm>
#include <utility>

#include "core.h"
#include "wce/guid.h"
#include "wce/kernel.h"
#include "wce/module.h"
#include "wce/registry.h"
#include "wce/user.h"

namespace player {

namespace {

const WCHAR kWindowClass[] = u"Player Core Window";
const WCHAR kPluginsKey[] = u"SOFTWARE\\Microsoft\\MediaPlayer\\UIPlugins";
// The lParam of this message points at a std::function on the sender's stack, so it must be sent,
// not posted: SendMessageW keeps the sender waiting, and the function alive, until the call is
// done.
constexpr UINT kRunMessage = WM_APP + 1;

// Engine::ThreadMain stores the engine in GWL_USERDATA only after the window exists, so messages
// that arrive during creation find null and fall through to DefWindowProcW. The run message needs
// no engine, since its work carries its own captures.
LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* engine = reinterpret_cast<Engine*>(GetWindowLongPtrW(window, GWL_USERDATA));
    if (message == kRunMessage) {
        (*reinterpret_cast<const std::function<void()>*>(lParam))();
        return 0;
    }
    if (engine && message == WM_TIMER && wParam == kEndTimer) {
        engine->Tick();
        return 0;
    }
    if (engine && message == kGraphEventMessage) {
        engine->TakeGraphEvents();
        return 0;
    }
    // A failed RegisterWindowMessageW gives 0, which is also WM_NULL; the test against 0 keeps
    // such a message from starting a scan.
    if (engine && message == engine->PluginMessage() && message != 0) {
        engine->ScanPlugins();
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// The background plug-ins that the registry lists now.
std::vector<CLSID> RegisteredPlugins() {
    std::vector<CLSID> found;
    HKEY plugins = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPluginsKey, 0, KEY_READ, &plugins) != ERROR_SUCCESS)
        return found;
    for (DWORD i = 0;; ++i) {
        WCHAR name[REG_MAX_KEY_NAME + 1];
        // RegEnumKeyExW overwrites size with the length of the name it returns, so the full
        // capacity is set again on each pass.
        DWORD size = REG_MAX_KEY_NAME + 1;
        if (RegEnumKeyExW(plugins, i, name, &size, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        CLSID clsid;
        if (FAILED(CLSIDFromString(name, &clsid))) continue;
        HKEY plugin = nullptr;
        if (RegOpenKeyExW(plugins, name, 0, KEY_READ, &plugin) != ERROR_SUCCESS) continue;
        DWORD capabilities = 0, type = 0, bytes = sizeof capabilities;
        // A value longer than a DWORD fails with ERROR_MORE_DATA. The status is kept so that the
        // key is closed on every path before it is judged.
        const LONG status = RegQueryValueExW(plugin, u"Capabilities", nullptr, &type,
                                             reinterpret_cast<BYTE*>(&capabilities), &bytes);
        RegCloseKey(plugin);
        // Only the low 16 bits hold the kind and they are compared as a number, not as a flag:
        // 0x00050003 is judged as 3, whatever its upper half says.
        if (status == ERROR_SUCCESS && type == REG_DWORD &&
            (capabilities & 0xFFFF) == PLUGIN_TYPE_BACKGROUND)
            found.push_back(clsid);
    }
    RegCloseKey(plugins);
    return found;
}

// The class's module path from HKEY_CLASSES_ROOT\CLSID\{...}\InprocServer32.
bool ServerPath(REFCLSID clsid, WCHAR* path, DWORD size) {
    WCHAR key[64] = u"CLSID\\";
    // The key is built in place: "CLSID\" fills indexes 0 to 5, the 38 characters of the braced
    // GUID fill 6 to 43, and its terminator lands at 44, where the suffix then overwrites it. The
    // suffix takes 16 characters with its own terminator, so 60 of the 64 are used.
    StringFromGUID2(clsid, key + 6, 39);
    const WCHAR suffix[] = u"\\InprocServer32";
    std::copy(suffix, suffix + sizeof suffix / sizeof *suffix, key + 44);
    HKEY server = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key, 0, KEY_READ, &server) != ERROR_SUCCESS) return false;
    // One character is held back because registry strings may lack a terminator. With size 260 at
    // most 518 bytes are read, so the terminator written below lands at index 259 at the latest.
    DWORD type = 0, bytes = (size - 1) * sizeof(WCHAR);
    const LONG status =
        RegQueryValueExW(server, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(path), &bytes);
    RegCloseKey(server);
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
    path[bytes / sizeof(WCHAR)] = 0;
    return path[0] != 0;
}

// Loads one plug-in as the device's player does; false (and nothing held) when a step fails.
bool LoadPlugin(REFCLSID clsid, IWMPCore* core, LoadedPlugin* out) {
    WCHAR path[MAX_PATH];
    if (!ServerPath(clsid, path, MAX_PATH)) return false;
    HMODULE module = LoadLibraryW(path);
    if (!module) return false;
    auto getClassObject =
        reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(module, "DllGetClassObject"));
    atl::ComPtr<IClassFactory> factory;
    IWMPPluginUI* ui = nullptr;
    if (getClassObject && SUCCEEDED(getClassObject(clsid, IID_IClassFactory, factory.Out())) &&
        factory &&
        FAILED(factory->CreateInstance(nullptr, IID_IWMPPluginUI, reinterpret_cast<void**>(&ui))))
        ui = nullptr;
    if (!ui) {
        FreeLibrary(module);
        return false;
    }
    ui->SetCore(core); // a plug-in that cannot connect still stays loaded, as on the device
    *out = {clsid, module, ui};
    return true;
}

} // namespace

// Runs apart from the constructor because shared_from_this needs an engine that a shared_ptr
// already owns. The core is made before the thread, whose first plug-in scan hands it out. The
// wait on started_ ensures that window_ and running_ are settled before the source or a caller
// uses Run.
void Engine::Start() {
    core_ = NewCore(shared_from_this());
    started_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    thread_ = started_ ? CreateThread(nullptr, 0, ThreadProc, this, 0, nullptr) : nullptr;
    if (thread_) WaitForSingleObject(started_, INFINITE);
    if (started_) CloseHandle(std::exchange(started_, nullptr));
    if (thread_ && options_.source) {
        // The source's reports run on the player's thread; the engine outlives them, as
        // Shutdown stops the source first.
        options_.source->Start([this](const Followed& state) {
            // Capturing state by reference is sound because Run returns only after Follow has
            // finished with it.
            Run([this, &state] { Follow(state); });
        });
    }
}

DWORD WINAPI Engine::ThreadProc(LPVOID engine) {
    static_cast<Engine*>(engine)->ThreadMain();
    return 0;
}

void Engine::ThreadMain() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.lpszClassName = kWindowClass;
    RegisterClassW(&windowClass); // already there for a second player: fine
    HWND window =
        CreateWindowExW(0, kWindowClass, u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    if (window) SetWindowLongPtrW(window, GWL_USERDATA, reinterpret_cast<LONG_PTR>(this));
    {
        std::lock_guard guard(startLock_);
        threadId_ = GetCurrentThreadId();
        window_ = window;
        pluginMessage_ = RegisterWindowMessageW(u"WMPlayer_PluginAddRemove");
        // Without a window running_ stays false: Run then refuses all work and the thread ends at
        // once, while Shutdown can still wait on its handle.
        running_ = window != nullptr;
    }
    // Signalled before the plug-in scan, so Start does not wait for plug-ins to load.
    SetEvent(started_);
    if (window) {
        if (options_.loadPlugins) ScanPlugins();
        MSG message;
        // The test for > 0 ends the loop on WM_QUIT, which gives 0, and also on an error, which
        // gives -1.
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    CoUninitialize();
}

bool Engine::OnPlayerThread() const {
    return GetCurrentThreadId() == threadId_;
}

HRESULT Engine::Control(const std::function<HRESULT()>& control) {
    if (Following()) return E_ACCESSDENIED; // the followed player is not ours to control
    // This value is what the caller gets when Run refuses the work, as it does after shutdown.
    HRESULT result = E_UNEXPECTED;
    Run([&] { result = control(); });
    return result;
}

// The lock covers only the reading of running_ and window_. It is released before the work starts,
// since Shutdown's work takes startLock_ itself and would deadlock otherwise. Work asked for on
// the player's thread runs directly, so nested calls are fine.
bool Engine::Run(const std::function<void()>& work) {
    HWND window;
    {
        std::lock_guard guard(startLock_);
        if (!running_) return false;
        window = window_;
    }
    if (OnPlayerThread()) {
        work();
        return true;
    }
    SendMessageW(window, kRunMessage, 0, reinterpret_cast<LPARAM>(&work));
    return true;
}

// Must not be called on the player's thread, which it waits for. The source is stopped from the
// calling thread while the message loop still runs, because a report in progress may be waiting in
// Run for that loop. A second call finds thread_ null and returns.
void Engine::Shutdown() {
    if (!thread_) return;
    if (options_.source) options_.source->Stop();
    Run([this] {
        UnloadAll();
        Stop();
        {
            // Declared before the guard and so destroyed after it: the sinks are released once
            // lock_ is free, and a sink that calls back into the engine cannot block on it.
            decltype(sinks_) left; // let go of outside the lock
            std::lock_guard guard(lock_);
            left.swap(sinks_);
        }
        {
            std::lock_guard guard(startLock_);
            running_ = false;
        }
        // A window can be destroyed only by the thread that created it, and PostQuitMessage ends
        // the loop of the calling thread, so both belong inside this work.
        DestroyWindow(window_);
        PostQuitMessage(0);
    });
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(std::exchange(thread_, nullptr));
    {
        std::lock_guard guard(startLock_);
        running_ = false;
        window_ = nullptr;
    }
    if (IWMPCore* core = std::exchange(core_, nullptr)) core->Release();
}

// Runs on the player's thread, as plugins_ has no lock here. With A and B loaded and B and C
// registered, A is unloaded, B is kept without another SetCore, and C is loaded. A plug-in that
// fails to load is not recorded, so the next scan tries it again.
std::vector<CLSID> Engine::ScanPlugins() {
    const std::vector<CLSID> registered = RegisteredPlugins();
    // Plug-ins whose key went away first, then the new ones.
    std::vector<LoadedPlugin> kept;
    for (const LoadedPlugin& plugin : plugins_) {
        if (std::find(registered.begin(), registered.end(), plugin.clsid) != registered.end())
            kept.push_back(plugin);
        else
            UnloadPlugin(plugin);
    }
    plugins_ = std::move(kept);
    for (const CLSID& clsid : registered) {
        // Checked against the growing list, so a class id that occurs twice in registered is
        // loaded once.
        const bool loaded = std::any_of(plugins_.begin(), plugins_.end(),
                                        [&](const LoadedPlugin& p) { return p.clsid == clsid; });
        LoadedPlugin plugin{};
        if (!loaded && LoadPlugin(clsid, core_, &plugin)) plugins_.push_back(plugin);
    }
    return Plugins();
}

std::vector<CLSID> Engine::Plugins() const {
    std::vector<CLSID> out;
    for (const LoadedPlugin& plugin : plugins_)
        out.push_back(plugin.clsid);
    return out;
}

// The module waits in lingering_ until it agrees to go, and each unload asks all the waiting
// modules again. One that exports no DllCanUnloadNow is never freed. Each entry stands for one
// LoadLibraryW, so a module serving two plug-ins is listed, and freed, twice.
void Engine::UnloadPlugin(const LoadedPlugin& plugin) {
    plugin.ui->SetCore(nullptr);
    plugin.ui->Release();
    lingering_.push_back(plugin.module);
    // A module unloads only once it says that nothing of it lives any more.
    std::erase_if(lingering_, [](HMODULE module) {
        auto canUnload =
            reinterpret_cast<LPFNCANUNLOADNOW>(GetProcAddress(module, "DllCanUnloadNow"));
        if (!canUnload || canUnload() != S_OK) return false;
        FreeLibrary(module);
        return true;
    });
}

void Engine::UnloadAll() {
    // The list is emptied before any plug-in is called, so a call back during SetCore(nullptr)
    // sees no plug-in that is halfway out.
    std::vector<LoadedPlugin> plugins = std::move(plugins_);
    plugins_.clear();
    for (const LoadedPlugin& plugin : plugins)
        UnloadPlugin(plugin);
}

Player::Player(const Options& options) : engine_(std::make_shared<Engine>(options)) {
    engine_->Start();
}

Player::~Player() {
    // Shut down explicitly, because NewCore was given a shared pointer too and dropping engine_
    // alone might not end the engine.
    engine_->Shutdown();
}

void Player::Add(const std::u16string& url, double durationSeconds) {
    Run([&] { engine_->Add(url, durationSeconds); });
}

void Player::Clear() {
    Run([&] { engine_->Clear(); });
}

HRESULT Player::Play() {
    return engine_->Control([this] { return engine_->Play(); });
}
HRESULT Player::Pause() {
    return engine_->Control([this] { return engine_->Pause(); });
}
HRESULT Player::Stop() {
    return engine_->Control([this] { return engine_->Stop(); });
}
HRESULT Player::Next() {
    return engine_->Control([this] { return engine_->Step(1); });
}
HRESULT Player::Previous() {
    return engine_->Control([this] { return engine_->Step(-1); });
}
HRESULT Player::Seek(double seconds) {
    return engine_->Control([this, seconds] { return engine_->Seek(seconds); });
}

// The state getters ask the engine directly instead of going through Run, so they do not wait for
// the player's message loop.
WMPOpenState Player::OpenState() const {
    return engine_->OpenState();
}
WMPPlayState Player::PlayState() const {
    return engine_->PlayState();
}
double Player::Position() const {
    return engine_->Position();
}
int Player::CurrentIndex() const {
    return engine_->CurrentIndex();
}

double Player::Duration() const {
    Song song;
    return engine_->CurrentSong(&song) ? song.duration : 0;
}

std::u16string Player::Url() const {
    Song song;
    return engine_->CurrentSong(&song) ? song.url : std::u16string();
}

IWMPCore* Player::Core() const {
    return engine_->Core();
}
DWORD Player::ThreadId() const {
    return engine_->ThreadId();
}

std::vector<CLSID> Player::ScanPlugins() {
    std::vector<CLSID> loaded;
    // When Run refuses the work, the list stays empty.
    Run([&] { loaded = engine_->ScanPlugins(); });
    return loaded;
}

std::vector<CLSID> Player::Plugins() const {
    std::vector<CLSID> loaded;
    // Goes through Run because Engine::Plugins reads plugins_ without a lock.
    engine_->Run([&] { loaded = engine_->Plugins(); });
    return loaded;
}

void Player::Run(const std::function<void()>& work) {
    // The result is dropped: if the player's window could not be created, the work is skipped and
    // the caller is not told.
    engine_->Run(work);
}

} // namespace player
