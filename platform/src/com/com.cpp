// BSTR, VARIANT, task memory, per-thread initialisation and in-process creation.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "com/platform_servers.h"
#include "core/device.h"
#include "files/paths.h"
#include "wce/com.h"
#include "wce/guid.h"
#include "wce/kernel.h"
#include "wce/module.h"
#include "wce/registry.h"

namespace {

// A BSTR block: the 32-bit byte count, the characters, a terminator. The count sits right
// before the characters, so the block starts 4 bytes before the BSTR; the characters keep the
// 8-byte alignment of the allocation plus 4.
constexpr size_t kPrefix = sizeof(DWORD);

// Valid only for a non-null BSTR that AllocateBstr made; SysFreeString and SysStringByteLen test
// for null before they call it.
DWORD* PrefixOf(BSTR s) {
    return reinterpret_cast<DWORD*>(reinterpret_cast<char*>(s) - kPrefix);
}

// Copies length characters, embedded nulls included, or zero-fills them when text is null. Length
// 3 stores a count of 6 and allocates 4 + 6 + 2 = 12 bytes; the terminator is not counted. The
// caller owns the result.
BSTR AllocateBstr(const OLECHAR* text, UINT length) {
    const size_t bytes = static_cast<size_t>(length) * sizeof(OLECHAR);
    // Keeps the byte count within its 32-bit prefix.
    if (bytes > 0xFFFFFFF0u - kPrefix) return nullptr;
    auto* block = static_cast<char*>(std::malloc(kPrefix + bytes + sizeof(OLECHAR)));
    if (!block) return nullptr;
    const DWORD count = static_cast<DWORD>(bytes);
    std::memcpy(block, &count, kPrefix);
    auto* chars = reinterpret_cast<OLECHAR*>(block + kPrefix);
    if (text)
        std::memcpy(chars, text, bytes);
    else
        std::memset(chars, 0, bytes);
    chars[length] = 0;
    return chars;
}

UINT Length(const OLECHAR* text) {
    UINT n = 0;
    while (text[n])
        ++n;
    return n;
}

// The variant types that VariantClear and VariantCopy know.
bool KnownType(VARTYPE vt) {
    // A by-reference variant is accepted unless its base type is VT_EMPTY or VT_NULL, which have
    // no value to point at.
    if (vt & VT_BYREF) return (vt & ~VT_BYREF) != VT_EMPTY && (vt & ~VT_BYREF) != VT_NULL;
    switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_ERROR:
    case VT_BOOL:
    case VT_UNKNOWN:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_I8:
    case VT_UI8:
    case VT_INT:
    case VT_UINT:
        return true;
    default:
        return false;
    }
}

// One thread's nesting count and the concurrency model chosen by its outermost CoInitializeEx;
// model has meaning only while count is above 0.
struct ThreadInit {
    DWORD count = 0;
    DWORD model = 0;
};
thread_local ThreadInit threadInit;

// Modules loaded by CoGetClassObject, freed by CoFreeUnusedLibraries.
std::mutex serversLock;
// Holds one entry per successful load, so a module may appear several times, matching the
// references that LoadLibraryW took. Guarded by serversLock.
std::vector<HMODULE> servers;

std::vector<const wce::PlatformServer*>& PlatformServers() {
    // Built on first use, so static initialisers in other files can add servers whatever the
    // initialisation order, and never destroyed, so it outlives static destructors.
    static auto* servers = new std::vector<const wce::PlatformServer*>;
    return *servers;
}

// The ROM registry's classes join each device's registry once, on first use.
void RegisterPlatformClasses() {
    static std::mutex lock;
    static uint64_t registeredFor = 0; // device generation + 1
    std::lock_guard guard(lock);
    // The added 1 keeps 0 free to mean "never registered". Generation 1 is stored as 2; after a
    // device reset the value is 3, the comparison fails and the classes are written again.
    const uint64_t generation = wce::DeviceGeneration() + 1;
    if (registeredFor == generation) return;
    registeredFor = generation;
    // The lock stays held here, so a registerClasses callback must not call CoGetClassObject,
    // which would take the same lock again.
    for (const wce::PlatformServer* server : PlatformServers())
        server->registerClasses();
}

// The platform server whose file the InprocServer32 path names, or null.
const wce::PlatformServer* PlatformServerOf(const WCHAR* path) {
    // Only the file name counts: "\Windows\Quartz.dll" is cut to "Quartz.dll", then both sides are
    // folded before they are compared.
    std::u16string_view name(path);
    const size_t slash = name.find_last_of(u"\\/");
    if (slash != std::u16string_view::npos) name.remove_prefix(slash + 1);
    const std::u16string folded = wce::FoldName(name);
    for (const wce::PlatformServer* server : PlatformServers())
        if (wce::FoldName(server->fileName) == folded) return server;
    return nullptr;
}

HRESULT InprocServerPath(REFCLSID clsid, WCHAR* path, DWORD size) {
    WCHAR key[64] = u"CLSID\\";
    // The prefix fills key[0] to key[5]. The GUID text with braces is 38 characters plus a
    // terminator, hence 39, and the suffix then overwrites that terminator at 6 + 38 = 44. With
    // its own terminator it ends at index 59 of 64.
    if (!StringFromGUID2(clsid, key + 6, 39)) return REGDB_E_CLASSNOTREG;
    const WCHAR suffix[] = u"\\InprocServer32";
    std::memcpy(key + 44, suffix, sizeof suffix);
    HKEY server = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key, 0, KEY_READ, &server) != ERROR_SUCCESS)
        return REGDB_E_CLASSNOTREG;
    DWORD type = 0;
    // Holds back one character for the terminator written below: with size 260 the query may fill
    // 518 bytes, so the index there is at most 259.
    DWORD bytes = (size - 1) * sizeof(WCHAR);
    const LONG status =
        RegQueryValueExW(server, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(path), &bytes);
    RegCloseKey(server);
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ) || bytes < 2)
        return REGDB_E_CLASSNOTREG;
    path[bytes / sizeof(WCHAR)] = 0;
    return S_OK;
}

} // namespace

void wce::AddPlatformServer(const PlatformServer* server) {
    PlatformServers().push_back(server);
}

BSTR SysAllocString(const OLECHAR* text) {
    return text ? AllocateBstr(text, Length(text)) : nullptr;
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
    return AllocateBstr(text, length);
}

BOOL SysReAllocString(BSTR* string, const OLECHAR* text) {
    if (!string) return FALSE;
    // The copy is made before the old string is freed, so text may point into *string, and a
    // failed allocation leaves the old string in place. A null text frees the string and stores
    // null.
    BSTR copy = text ? AllocateBstr(text, Length(text)) : nullptr;
    if (text && !copy) return FALSE;
    SysFreeString(*string);
    *string = copy;
    return TRUE;
}

void SysFreeString(BSTR string) {
    if (string) std::free(PrefixOf(string));
}

UINT SysStringByteLen(BSTR string) {
    if (!string) return 0;
    DWORD bytes = 0;
    std::memcpy(&bytes, PrefixOf(string), kPrefix);
    return bytes;
}

UINT SysStringLen(BSTR string) {
    return SysStringByteLen(string) / sizeof(OLECHAR);
}

void VariantInit(VARIANTARG* variant) {
    if (!variant) return;
    std::memset(variant, 0, sizeof *variant);
    variant->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANTARG* variant) {
    if (!variant) return E_INVALIDARG;
    if (!KnownType(variant->vt)) return DISP_E_BADVARTYPE;
    // By-reference variants carry VT_BYREF in vt and match neither branch, so what they point at
    // is left to its owner.
    if (variant->vt == VT_BSTR) {
        SysFreeString(variant->bstrVal);
    } else if ((variant->vt == VT_UNKNOWN || variant->vt == VT_DISPATCH) && variant->punkVal) {
        variant->punkVal->Release();
    }
    VariantInit(variant);
    return S_OK;
}

HRESULT VariantCopy(VARIANTARG* destination, const VARIANTARG* source) {
    if (!destination || !source) return E_INVALIDARG;
    if (!KnownType(source->vt)) return DISP_E_BADVARTYPE;
    if (destination == source) return S_OK;
    // Releases what the destination held. If the string allocation below fails, the destination
    // stays VT_EMPTY.
    const HRESULT cleared = VariantClear(destination);
    if (FAILED(cleared)) return cleared;
    VARIANT copy = *source;
    if (source->vt == VT_BSTR && source->bstrVal) {
        // Copies by stored length, not up to the first null, so embedded nulls survive.
        copy.bstrVal = SysAllocStringLen(source->bstrVal, SysStringLen(source->bstrVal));
        if (!copy.bstrVal) return E_OUTOFMEMORY;
    } else if ((source->vt == VT_UNKNOWN || source->vt == VT_DISPATCH) && source->punkVal) {
        source->punkVal->AddRef();
    }
    *destination = copy;
    return S_OK;
}

LPVOID CoTaskMemAlloc(SIZE_T bytes) {
    // Asking for at least one byte makes null mean failure only; in CoTaskMemRealloc it also
    // avoids realloc with size 0, which may free the block.
    return std::malloc(bytes ? bytes : 1);
}

LPVOID CoTaskMemRealloc(LPVOID block, SIZE_T bytes) {
    return std::realloc(block, bytes ? bytes : 1);
}

void CoTaskMemFree(LPVOID block) {
    std::free(block);
}

HRESULT CoInitializeEx(LPVOID, DWORD flags) {
    const DWORD model = flags & COINIT_APARTMENTTHREADED;
    if (threadInit.count > 0) {
        // A refused call does not raise the count, so it must not be paired with CoUninitialize.
        // S_FALSE below does count and needs its pair.
        if (threadInit.model != model) return RPC_E_CHANGED_MODE;
        ++threadInit.count;
        return S_FALSE;
    }
    threadInit = {1, model};
    return S_OK;
}

void CoUninitialize(void) {
    if (threadInit.count > 0) --threadInit.count;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, LPVOID, REFIID iid, LPVOID* object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (threadInit.count == 0) return CO_E_NOTINITIALIZED;
    if (!(context & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
    RegisterPlatformClasses();
    WCHAR path[MAX_PATH];
    const HRESULT found = InprocServerPath(clsid, path, MAX_PATH);
    if (FAILED(found)) return found;
    // Platform classes are served without loading a module, so nothing is added to servers for
    // them.
    if (const wce::PlatformServer* server = PlatformServerOf(path))
        return server->getClassObject(clsid, iid, object);
    HMODULE module = LoadLibraryW(path);
    if (!module) return CO_E_DLLNOTFOUND;
    auto getClassObject =
        reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(module, "DllGetClassObject"));
    if (!getClassObject) {
        FreeLibrary(module);
        return CO_E_ERRORINDLL;
    }
    const HRESULT result = getClassObject(clsid, iid, object);
    // The lock is taken only after the module's code has run, so that code may itself call
    // CoGetClassObject. The module is recorded even when it returned an error, which leaves
    // CoFreeUnusedLibraries to unload it.
    std::lock_guard guard(serversLock);
    servers.push_back(module);
    return result;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid,
                         LPVOID* object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    // An aggregated object must first be asked for IUnknown, because the outer object needs the
    // inner one's own IUnknown to control it.
    if (outer && iid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
    IClassFactory* factory = nullptr;
    const HRESULT found = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory,
                                           reinterpret_cast<void**>(&factory));
    if (FAILED(found)) return found;
    const HRESULT created = factory->CreateInstance(outer, iid, object);
    // The factory is needed only for this one creation and is released whether or not it
    // succeeded.
    factory->Release();
    return created;
}

void CoFreeUnusedLibraries(void) {
    std::vector<HMODULE> unused;
    {
        std::lock_guard guard(serversLock);
        std::erase_if(servers, [&unused](HMODULE module) {
            auto canUnload =
                reinterpret_cast<LPFNCANUNLOADNOW>(GetProcAddress(module, "DllCanUnloadNow"));
            // A module without DllCanUnloadNow counts as unused; one that has it stays until it
            // answers S_OK.
            if (canUnload && canUnload() != S_OK) return false;
            unused.push_back(module);
            return true;
        });
    }
    // Freed after the lock is dropped, since unloading can run module code that may come back into
    // these functions.
    for (HMODULE module : unused)
        FreeLibrary(module);
}
