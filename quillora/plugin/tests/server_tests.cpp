// The module's entry points: registration and removal against the registry, the broadcast,
// the class factory and the unload answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quillora/plugin/quillora_plugin.h"
#include "quillora/quillora.h"

namespace {

// Calls the module's exported entry points directly and checks what they leave behind: registry
// entries, a posted window message, COM objects and the unload answer. The registration tests read
// the registry back through small helpers that open a key, copy out what is needed and close it
// again, so no handle outlives a helper call. The broadcast test runs a real top-level window
// whose procedure counts matching messages in a global. The class factory tests go from
// DllGetClassObject to created objects and release them all, because DllCanUnloadNow answers for
// the whole module and would report a leftover reference.
const char16_t kClassKey[] = u"CLSID\\{5D3A71E0-4C2B-4F86-9A1D-7E6B20C4F835}";
const char16_t kPluginsKey[] = u"SOFTWARE\\Microsoft\\MediaPlayer\\UIPlugins";
const char16_t kPluginKey[] =
    u"SOFTWARE\\Microsoft\\MediaPlayer\\UIPlugins\\{5D3A71E0-4C2B-4F86-9A1D-7E6B20C4F835}";

// Any failure to open counts as absence, not only a missing key.
bool KeyExists(HKEY root, const char16_t* path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path, 0, 0, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// The result of one Read: text is filled only for REG_SZ and number only for REG_DWORD, so check
// type before relying on either.
struct Value {
    LONG status = ERROR_FILE_NOT_FOUND;
    DWORD type = 0;
    std::u16string text;
    DWORD number = 0;
};

// A null name reads the key's default value. When the key cannot be opened, type stays 0 and text
// stays empty, so a caller's check against REG_SZ or REG_DWORD fails without looking at status.
Value Read(HKEY root, const char16_t* path, const char16_t* name) {
    Value v;
    HKEY key = nullptr;
    if ((v.status = RegOpenKeyExW(root, path, 0, 0, &key)) != ERROR_SUCCESS) return v;
    BYTE data[1024];
    DWORD size = sizeof(data);
    v.status = RegQueryValueExW(key, name, nullptr, &v.type, data, &size);
    RegCloseKey(key);
    // The size is in bytes and includes the terminator: "Both" is stored as 10 bytes, and 10 / 2 -
    // 1 gives its 4 characters. Without the lower bound, a size of 0 would wrap around to a huge
    // length.
    if (v.type == REG_SZ && size >= 2) v.text.assign(reinterpret_cast<WCHAR*>(data), size / 2 - 1);
    if (v.type == REG_DWORD) memcpy(&v.number, data, sizeof(DWORD));
    return v;
}

// Counts the direct values or the direct subkeys of a key. A key that cannot be opened gives
// 0xFFFFFFFF, which keeps it apart from an existing empty key, whose count is 0.
DWORD Count(HKEY root, const char16_t* path, bool values) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path, 0, 0, &key) != ERROR_SUCCESS) return 0xFFFFFFFF;
    DWORD subKeys = 0, valueCount = 0;
    RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &valueCount,
                     nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(key);
    return values ? valueCount : subKeys;
}

// Looks the module up by the address of one of its own functions, so the path is that of whichever
// binary contains the server code, even if that is the test program itself.
std::u16string ModulePath() {
    WCHAR path[MAX_PATH];
    GetModuleFileNameW(WceModuleFromAddress(reinterpret_cast<const void*>(&DllRegisterServer)),
                       path, MAX_PATH);
    return path;
}

// Checks exact counts as well as contents, so leftovers fail just as missing entries do. The two
// counts of 1 under the shared parents hold only while no other class and no other UI plug-in is
// registered.
void ExpectOneSetOfEntries() {
    EXPECT_EQ(Count(HKEY_CLASSES_ROOT, u"CLSID", false), 1u);
    EXPECT_EQ(Count(HKEY_CLASSES_ROOT, kClassKey, false), 1u);
    Value name = Read(HKEY_CLASSES_ROOT, kClassKey, nullptr);
    EXPECT_EQ(name.type, DWORD(REG_SZ));
    EXPECT_EQ(name.text, u"Quillora Class");
    const std::u16string server = std::u16string(kClassKey) + u"\\InprocServer32";
    // The two values are the default one, holding the module path, and ThreadingModel.
    EXPECT_EQ(Count(HKEY_CLASSES_ROOT, server.c_str(), true), 2u);
    EXPECT_EQ(Read(HKEY_CLASSES_ROOT, server.c_str(), nullptr).text, ModulePath());
    Value threading = Read(HKEY_CLASSES_ROOT, server.c_str(), u"ThreadingModel");
    EXPECT_EQ(threading.type, DWORD(REG_SZ));
    EXPECT_EQ(threading.text, u"Both");

    EXPECT_EQ(Count(HKEY_LOCAL_MACHINE, kPluginsKey, false), 1u);
    EXPECT_EQ(Count(HKEY_LOCAL_MACHINE, kPluginKey, true), 3u);
    Value friendly = Read(HKEY_LOCAL_MACHINE, kPluginKey, u"FriendlyName");
    EXPECT_EQ(friendly.type, DWORD(REG_SZ));
    EXPECT_EQ(friendly.text, u"res://Quillora.dll/RT_STRING/#102");
    Value description = Read(HKEY_LOCAL_MACHINE, kPluginKey, u"Description");
    EXPECT_EQ(description.type, DWORD(REG_SZ));
    EXPECT_EQ(description.text, u"res://Quillora.dll/RT_STRING/#103");
    Value capabilities = Read(HKEY_LOCAL_MACHINE, kPluginKey, u"Capabilities");
    EXPECT_EQ(capabilities.type, DWORD(REG_DWORD));
    EXPECT_EQ(capabilities.number, 1u);
}

// A top-level window that counts the plug-in change broadcasts it receives.
int g_broadcasts = 0;
// Must be set before the counting window is created, since the window procedure compares every
// message with it.
UINT g_pluginMessage = 0;
LRESULT CALLBACK CountingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == g_pluginMessage && wParam == 0 && lParam == 0) ++g_broadcasts;
    return DefWindowProcW(window, message, wParam, lParam);
}

// Posted messages reach the window procedure only when this thread dispatches them. The loop ends
// as soon as the queue is empty, and the result is the running total, not the number seen by this
// call.
int PumpBroadcasts() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
    return g_broadcasts;
}

TEST(Registration, RegisteringTwiceLeavesOneSetOfEntries) {
    ASSERT_EQ(DllRegisterServer(), S_OK);
    ExpectOneSetOfEntries();

    // Stale content of the replaced keys goes away.
    HKEY key = nullptr;
    // The planted value would raise the plug-in key's count from 3 to 4, and the planted subkey
    // the class key's from 1 to 2. The second check therefore passes only if registration removes
    // old content instead of writing over it.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPluginKey, 0, 0, &key), ERROR_SUCCESS);
    const DWORD stale = 5;
    RegSetValueExW(key, u"Stale", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&stale), 4);
    RegCloseKey(key);
    const std::u16string extra = std::u16string(kClassKey) + u"\\Extra";
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_CLASSES_ROOT, extra.c_str(), 0, nullptr, 0, 0, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    RegCloseKey(key);

    ASSERT_EQ(DllRegisterServer(), S_OK);
    ExpectOneSetOfEntries();
}

TEST(Registration, UnregisteringKeepsTheParentsAndOtherPlugins) {
    HKEY key = nullptr;
    // A neighbour under the shared parent: removing the whole UIPlugins branch instead of the one
    // plug-in key would take it along.
    const std::u16string other =
        std::u16string(kPluginsKey) + u"\\{00000000-0000-0000-0000-000000000001}";
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, other.c_str(), 0, nullptr, 0, 0, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_EQ(DllRegisterServer(), S_OK);
    ASSERT_EQ(DllUnregisterServer(), S_OK);

    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kClassKey));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kPluginKey));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, u"CLSID"));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\MediaPlayer"));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kPluginsKey));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, other.c_str()));

    // Unregistering what is not registered leaves the parents too.
    DllUnregisterServer();
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kPluginsKey));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, u"CLSID"));
}

TEST(Registration, BothDirectionsBroadcastThePluginChange) {
    // Registering the same string gives the same message number throughout the session, which is
    // how this test and the module agree on it.
    g_pluginMessage = RegisterWindowMessageW(u"WMPlayer_PluginAddRemove");
    g_broadcasts = 0;
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = CountingProc;
    windowClass.lpszClassName = u"Broadcast Counter";
    ASSERT_TRUE(RegisterClassW(&windowClass));
    // It has no parent and is not a child window, so it is top-level and within reach of a
    // broadcast.
    HWND window = CreateWindowExW(0, u"Broadcast Counter", u"", WS_POPUP, 0, 0, 10, 10, nullptr,
                                  nullptr, nullptr, nullptr);
    ASSERT_TRUE(window);

    DllRegisterServer();
    EXPECT_EQ(PumpBroadcasts(), 1);
    DllUnregisterServer();
    // The total is cumulative: 1 from registering plus 1 from unregistering.
    EXPECT_EQ(PumpBroadcasts(), 2);

    // The window has to go first, because a class cannot be unregistered while a window of it
    // exists.
    DestroyWindow(window);
    UnregisterClassW(u"Broadcast Counter", nullptr);
}

TEST(Registration, StringsTheScriptNames) {
    const HMODULE self = WceModuleFromAddress(reinterpret_cast<const void*>(&DllRegisterServer));
    WCHAR text[64];
    // LoadStringW returns the number of characters copied, so 0 means the string is missing from
    // the module.
    ASSERT_GT(LoadStringW(self, IDS_QUILLORA_NAME, text, 64), 0);
    EXPECT_EQ(std::u16string(text), u"Quillora Plugin");
    ASSERT_GT(LoadStringW(self, IDS_QUILLORA_DESCRIPTION, text, 64), 0);
    EXPECT_EQ(std::u16string(text), u"Description of Quillora plugin.");
}

TEST(ClassObject, AnswersOnlyForThePluginClass) {
    // Starts as a non-null dummy so that the null check below proves the refused call cleared it.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(DllGetClassObject(CLSID_Quillora, IID_IClassFactory, nullptr), E_POINTER);
    // Interface and class identifiers are both GUIDs, so an interface's identifier serves here as
    // a class the module does not have.
    EXPECT_EQ(DllGetClassObject(IID_IWMPEvents, IID_IClassFactory, &object),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(DllGetClassObject(CLSID_Quillora, IID_IWMPEvents, &object), E_NOINTERFACE);

    IClassFactory* factory = nullptr;
    ASSERT_EQ(
        DllGetClassObject(CLSID_Quillora, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
        S_OK);
    IWMPPluginUI* plugin = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IWMPPluginUI, reinterpret_cast<void**>(&plugin)),
              S_OK);
    IWMPEvents* events = nullptr;
    ASSERT_EQ(plugin->QueryInterface(IID_IWMPEvents, reinterpret_cast<void**>(&events)), S_OK);
    events->Release();
    plugin->Release();

    // Aggregated: only the inner IUnknown can be asked for.
    struct Outer : IUnknown {
        // Stands in for the controlling object. It lives on the stack, so its counts are constants
        // and Release never reports 0.
        STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
        STDMETHODIMP_(ULONG) AddRef() override { return 2; }
        STDMETHODIMP_(ULONG) Release() override { return 1; }
    } controlling;
    IUnknown* inner = nullptr;
    // Under aggregation the creator must ask for IUnknown, since only that pointer controls the
    // inner object's own lifetime.
    EXPECT_EQ(
        factory->CreateInstance(&controlling, IID_IWMPPluginUI, reinterpret_cast<void**>(&inner)),
        CLASS_E_NOAGGREGATION);
    ASSERT_EQ(factory->CreateInstance(&controlling, IID_IUnknown, reinterpret_cast<void**>(&inner)),
              S_OK);
    IWMPPluginUI* innerPlugin = nullptr;
    ASSERT_EQ(inner->QueryInterface(IID_IWMPPluginUI, reinterpret_cast<void**>(&innerPlugin)),
              S_OK);
    innerPlugin->Release(); // the outer object's count
    // The inner IUnknown keeps its own count, which the plug-in interface's AddRef and Release did
    // not touch. The one reference from creation is thus the last, and releasing it gives 0.
    EXPECT_EQ(inner->Release(), 0u);
    factory->Release();
}

TEST(ClassObject, CanUnloadOnlyWithoutObjectsAndLocks) {
    // Also a precondition: an object or lock left over from an earlier test in this process would
    // make the answers below meaningless.
    ASSERT_EQ(DllCanUnloadNow(), S_OK);
    IClassFactory* factory = nullptr;
    ASSERT_EQ(
        DllGetClassObject(CLSID_Quillora, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
        S_OK);
    EXPECT_EQ(DllCanUnloadNow(), S_OK); // the factory itself does not count

    // Two objects show that the answer follows a count: it stays S_FALSE as the count drops from 2
    // to 1 and changes only at 0.
    IUnknown* first = nullptr;
    IUnknown* second = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&first)),
              S_OK);
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&second)),
              S_OK);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    first->Release();
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    second->Release();
    EXPECT_EQ(DllCanUnloadNow(), S_OK);

    // A lock keeps the module loaded even with no plug-in object alive, and each TRUE needs its
    // matching FALSE.
    factory->LockServer(TRUE);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    factory->LockServer(FALSE);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    factory->Release();
}

} // namespace
