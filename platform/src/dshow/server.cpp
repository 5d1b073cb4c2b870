// The engine as the device's ROM module "quartz.dll": its classes, their class factories,
// their registry keys and the module's exports; and the device manager, which lists the camera.
#include <cstring>
#include <iterator>

#include "com/platform_servers.h"
#include "core/handles.h"
#include "dshow/engine.h"
#include "files/paths.h"
#include "module/loader.h"
#include "wce/guid.h"
#include "wce/kernel.h"
#include "wce/registry.h"
#include "wce/wstr.h"

namespace wce::dshow {
namespace {

// Makes the engine's classes available to COM and answers searches for built-in devices. One
// table, kClasses, drives class lookup, registration and removal, and a static initializer
// announces the server and its exports to the platform before main code needs them. GetClassObject
// wraps a table row in a Factory, whose CreateInstance calls the row's create function.
// Separately, FindFirstDevice puts its search terms into a DeviceSearch behind a handle, and
// FindNextDevice resumes from the position kept there.
constexpr char16_t kModuleName[] = u"quartz.dll";

struct EngineClass {
    const CLSID* clsid;
    const char16_t* name;
    // Called by Factory::CreateInstance with an out pointer that is not null and already cleared;
    // it must return the object as the interface asked for.
    HRESULT (*create)(REFIID iid, void** object);
};

// A new row is enough to make a class creatable, registered and unregistered. Factories keep
// pointers to these rows, so the table must live as long as the program.
const EngineClass kClasses[] = {
    {&CLSID_FilterGraph, u"Filter Graph", CreateFilterGraph},
    {&CLSID_AudioRender, u"Audio Renderer", CreateAudioRenderer},
    {&CLSID_NullRenderer, u"Null Renderer", CreateNullRenderer},
    {&CLSID_SampleGrabber, u"Sample Grabber", CreateSampleGrabber},
    {&CLSID_VideoCapture, u"Video Capture Filter", CreateVideoCapture},
    {&CLSID_AudioRecord, u"Audio Capture Filter", CreateAudioCapture},
    {&CLSID_DMOWrapperFilter, u"DMO Wrapper Filter", CreateDmoWrapper},
};

// The class factory of one engine class; the engine's objects are never aggregated.
class Factory : public IClassFactory {
public:
    explicit Factory(const EngineClass* engineClass) : class_(engineClass) {}
    HRESULT InternalQueryInterface(REFIID iid, void** object) {
        if (iid != IID_IUnknown && iid != IID_IClassFactory) return E_NOINTERFACE;
        *object = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        // The out pointer is cleared before the aggregation check, so it is null on that failure
        // too.
        if (!object) return E_POINTER;
        *object = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        return class_->create(iid, object);
    }
    STDMETHODIMP LockServer(BOOL) override {
        return S_OK; // the platform's own module never unloads
    }

private:
    const EngineClass* class_;
};

HRESULT GetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    for (const EngineClass& c : kClasses) {
        if (*c.clsid != clsid) continue;
        auto* factory = new (std::nothrow) atl::ComObject<Factory>(&c);
        if (!factory) return E_OUTOFMEMORY;
        // Holds the factory during the query. On success the count goes from 1 to 2 and Release
        // leaves the caller's 1; if the interface is refused, Release takes it from 1 to 0 and the
        // factory deletes itself.
        factory->AddRef();
        const HRESULT result = factory->QueryInterface(iid, object);
        factory->Release();
        return result;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

// The size is in bytes and includes the terminator, as REG_SZ expects: "Both" is stored as (4 + 1)
// * 2 = 10 bytes. A null name sets the key's default value.
void SetText(HKEY key, const WCHAR* name, const std::u16string& text) {
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   DWORD((text.size() + 1) * sizeof(WCHAR)));
}

// HKCR\CLSID\{clsid} = name, with InprocServer32 = "quartz.dll", ThreadingModel "Both".
void RegisterClasses() {
    for (const EngineClass& c : kClasses) {
        WCHAR key[64] = u"CLSID\\";
        // The prefix takes 6 characters and the GUID text 38 plus a terminator, hence the 39; 45
        // of the 64 places are used.
        StringFromGUID2(*c.clsid, key + 6, 39);
        HKEY existing = nullptr;
        // A class whose key already exists is left untouched, so values set earlier survive and
        // registering again changes nothing.
        if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key, 0, KEY_READ, &existing) == ERROR_SUCCESS) {
            RegCloseKey(existing);
            continue;
        }
        HKEY classKey = nullptr, server = nullptr;
        if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key, 0, nullptr, 0, 0, nullptr, &classKey,
                            nullptr) != ERROR_SUCCESS)
            continue;
        SetText(classKey, nullptr, c.name);
        if (RegCreateKeyExW(classKey, u"InprocServer32", 0, nullptr, 0, 0, nullptr, &server,
                            nullptr) == ERROR_SUCCESS) {
            SetText(server, nullptr, kModuleName);
            SetText(server, u"ThreadingModel", u"Both");
            RegCloseKey(server);
        }
        RegCloseKey(classKey);
    }
}

// The module's exports, as LoadLibraryW("quartz.dll") and GetProcAddress find them.
HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object) {
    return GetClassObject(clsid, iid, object);
}
HRESULT DllCanUnloadNow() {
    return S_FALSE; // part of the platform: it stays
}
HRESULT DllRegisterServer() {
    RegisterClasses();
    return S_OK;
}
HRESULT DllUnregisterServer() {
    for (const EngineClass& c : kClasses) {
        WCHAR key[64] = u"CLSID\\";
        StringFromGUID2(*c.clsid, key + 6, 39);
        RegDeleteKeyW(HKEY_CLASSES_ROOT, key); // with its subkeys; a missing key is no error
    }
    return S_OK;
}

// The function's own name becomes the exported name, so renaming one of these functions changes
// what GetProcAddress can find.
#define EXPORT(name) SystemExport{#name, reinterpret_cast<FARPROC>(&name)}
const SystemExport kExports[] = {
    EXPORT(DllGetClassObject),
    EXPORT(DllCanUnloadNow),
    EXPORT(DllRegisterServer),
    EXPORT(DllUnregisterServer),
};
#undef EXPORT
const SystemModule kModule = {kModuleName, kExports, std::size(kExports)};

const PlatformServer kServer = {kModuleName, GetClassObject, RegisterClasses};
// Exists only for its initializer, which runs the two calls at start-up. It must stay below the
// tables, because initialization within a file runs from top to bottom. Both structures are passed
// by address and have static lifetime.
const bool serverAdded = [] {
    AddPlatformServer(&kServer);
    AddSystemModule(&kModule);
    return true;
}();

// The device manager's one device: the camera, real or the test source.
struct Device {
    // At most five characters, since Describe copies no more than that.
    const char16_t* legacyName;
    const char16_t* deviceName;
    const char16_t* key;
    const GUID* deviceClass;
};
const Device kDevices[] = {
    {u"CAM1:", u"$device\\CAM1", u"Drivers\\BuiltIn\\Camera", &DEVCLASS_CAMERA_GUID},
};

// The search type decides what parameter points to: text for the two name searches, a GUID for the
// class search. Names match without regard to case, so "cam1:" finds "CAM1:".
bool Matches(const Device& device, DeviceSearchType type, LPCVOID parameter) {
    switch (type) {
    case DeviceSearchByLegacyName:
        return wcsicmp(static_cast<const WCHAR*>(parameter), device.legacyName) == 0;
    case DeviceSearchByDeviceName:
        return wcsicmp(static_cast<const WCHAR*>(parameter), device.deviceName) == 0;
    case DeviceSearchByGuid:
        return *static_cast<const GUID*>(parameter) == *device.deviceClass;
    default:
        return false; // the camera hangs on no bus and has no parent
    }
}

void Describe(const Device& device, size_t index, PDEVMGR_DEVICE_INFORMATION info) {
    // Clears everything after dwSize, which the caller filled in and which must remain the first
    // member. The zeros also end the strings below: wcsncpy adds no terminator when it reaches its
    // limit, as it does with the five characters of "CAM1:".
    std::memset(reinterpret_cast<BYTE*>(info) + sizeof info->dwSize, 0,
                sizeof *info - sizeof info->dwSize);
    // Offset by one so that the first device, at index 0, gets 1 and not a null handle.
    info->hDevice = reinterpret_cast<HANDLE>(index + 1);
    wcsncpy(info->szLegacyName, device.legacyName, 5);
    wcsncpy(info->szDeviceKey, device.key, MAX_PATH - 1);
    wcsncpy(info->szDeviceName, device.deviceName, MAX_PATH - 1);
}

class DeviceSearch : public SearchObject {
public:
    DeviceSearch(DeviceSearchType type, std::vector<uint8_t> parameter)
        : type_(type), parameter_(std::move(parameter)) {}
    // The next device that matches, from `from` on; false when there is none.
    bool Next(PDEVMGR_DEVICE_INFORMATION info) {
        // Threads sharing one search handle also share next_, so each step is taken under the
        // lock.
        std::lock_guard guard(lock_);
        for (; next_ < std::size(kDevices); ++next_) {
            if (!Matches(kDevices[next_], type_, parameter_.data())) continue;
            Describe(kDevices[next_], next_, info);
            // The return skips the loop's own increment; without this line the next call would
            // find the same device again.
            ++next_;
            return true;
        }
        return false;
    }

private:
    std::mutex lock_;
    DeviceSearchType type_;
    std::vector<uint8_t> parameter_; // a copy of the text or GUID searched for
    size_t next_ = 0;
};

} // namespace
} // namespace wce::dshow

using wce::dshow::DeviceSearch;

HANDLE FindFirstDevice(DeviceSearchType searchType, LPCVOID searchParam,
                       PDEVMGR_DEVICE_INFORMATION info) {
    // The caller must set dwSize to the exact size of the structure beforehand. The range test
    // relies on the legacy name and parent searches being the lowest and highest values of the
    // enumeration.
    if (!searchParam || !info || info->dwSize != sizeof *info ||
        searchType < DeviceSearchByLegacyName || searchType > DeviceSearchByParent) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // The search outlives this call, so the term is copied rather than pointed to. Its length
    // depends on the type: a GUID or a handle has a fixed size, while text is measured with its
    // terminator, so "CAM1:" takes (5 + 1) * 2 = 12 bytes.
    std::vector<uint8_t> parameter;
    const auto* bytes = static_cast<const uint8_t*>(searchParam);
    if (searchType == DeviceSearchByGuid || searchType == DeviceSearchByParent) {
        parameter.assign(bytes, bytes + (searchType == DeviceSearchByGuid ? sizeof(GUID) : sizeof(HANDLE)));
    } else {
        const size_t length = wcslen(static_cast<const WCHAR*>(searchParam));
        parameter.assign(bytes, bytes + (length + 1) * sizeof(WCHAR));
    }
    auto search = std::make_shared<DeviceSearch>(searchType, std::move(parameter));
    // The first match is sought before a handle is made, so a search that finds nothing leaves no
    // handle to close.
    if (!search->Next(info)) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return INVALID_HANDLE_VALUE;
    }
    return wce::NewHandle(std::move(search));
}

BOOL FindNextDevice(HANDLE search, PDEVMGR_DEVICE_INFORMATION info) {
    auto found = wce::LookupHandleAs<DeviceSearch>(search);
    if (!found) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!info || info->dwSize != sizeof *info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The position stays at the end once the devices run out, so further calls on the same handle
    // fail in the same way.
    if (!found->Next(info)) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    return TRUE;
}
