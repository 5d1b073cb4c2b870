// Modules are host shared objects opened with RTLD_LOCAL, so that two modules never see each
// other's symbols. A handle names one record per loaded object (told apart by its
// dynamic-linker map); loading the same object again counts on that record.
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/utf.h"
#include "files/paths.h"
#include "module/loader.h"
#include "wce/kernel.h"
#include "wce/module.h"

namespace {

// Keeps one table of loaded modules and answers the load, free, look-up and export calls from it.
// LoadLibraryW tries system modules, then loaded records by file name, then files; LoadHostFile
// opens the object and makes or reuses its record. FreeLibrary counts down and closes, while
// FindExport turns a handle into a dlsym call or a search of a system module's table. A handle is
// the address of its Module record and stays good while the table owns that record. The table is
// read and changed under modulesLock.
struct Module {
    void* dl = nullptr;
    // Identifies the object: repeated opens of one object give the same map. Null for a system
    // module.
    struct link_map* map = nullptr;
    std::u16string devicePath; // empty for the running program
    // Loads not yet matched by FreeLibrary; it decides nothing once pinned is set.
    LONG loads = 0;
    bool pinned = false; // the program, or an object loaded by other means: never unloaded
    const wce::SystemModule* system = nullptr; // a system module has no object of its own
};

// Recursive: a module's initialisers may load further modules while LoadLibraryW runs.
std::recursive_mutex modulesLock;
// The key is the record's own address, so each record is allocated separately and does not move
// when the table changes.
std::map<HMODULE, std::unique_ptr<Module>> modules;

HMODULE HandleOf(Module* m) {
    return reinterpret_cast<HMODULE>(m);
}

struct link_map* MapOf(void* dl) {
    struct link_map* map = nullptr;
    return dlinfo(dl, RTLD_DI_LINKMAP, &map) == 0 ? map : nullptr;
}

// System records are skipped because their map is null and would otherwise match an object whose
// map could not be read.
Module* FindByMap(struct link_map* map) {
    for (auto& [handle, m] : modules)
        if (!m->system && m->map == map) return m.get();
    return nullptr;
}

Module* FindByHandle(HMODULE handle) {
    auto it = modules.find(handle);
    return it == modules.end() ? nullptr : it->second.get();
}

// Makes the program's record on the first call. Other pinned records carry a device path, so
// pinned with an empty path singles out the program. The caller holds modulesLock.
Module* ProgramModule() {
    for (auto& [handle, m] : modules)
        if (m->pinned && m->devicePath.empty()) return m.get();
    auto m = std::make_unique<Module>();
    // A null file name opens the main program itself; dlsym on this handle also searches the
    // libraries loaded with it at start-up.
    m->dl = dlopen(nullptr, RTLD_NOW);
    m->map = MapOf(m->dl);
    m->pinned = true;
    Module* raw = m.get();
    modules.emplace(HandleOf(raw), std::move(m));
    return raw;
}

std::u16string FileNameOf(const std::u16string& path) {
    const size_t slash = path.find_last_of(u"\\/");
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

// Tries the path with its links resolved, then the path as given. If neither lies in the device's
// file system, "/usr/lib/libx.so" becomes "\Windows\libx.so".
std::u16string DevicePathOfHostFile(const std::string& host) {
    char resolved[PATH_MAX];
    std::u16string device;
    if (realpath(host.c_str(), resolved) && wce::DevicePathFromHost(resolved, &device))
        return device;
    if (wce::DevicePathFromHost(host, &device)) return device;
    // A module outside the device's file system: shown where the device keeps its modules.
    const size_t slash = host.rfind('/');
    return u"\\Windows\\" +
           wce::FromUtf8(slash == std::string::npos ? host : host.substr(slash + 1));
}

HMODULE LoadHostFile(const std::string& host, const std::u16string& devicePath) {
    // RTLD_NOW makes an unresolved function fail the load here instead of at its first call. The
    // object's initialisers run inside this call and may add records to the table.
    void* dl = dlopen(host.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!dl) {
        // The dynamic linker's reason (not a module, a missing dependency) on the debug channel.
        const char* reason = dlerror();
        OutputDebugStringW((u"LoadLibraryW: " + wce::FromUtf8(reason ? reason : host)).c_str());
        SetLastError(ERROR_BAD_FORMAT);
        return nullptr;
    }
    struct link_map* map = MapOf(dl);
    // The search has to follow dlopen, since only the opened object tells its map. Two paths that
    // lead to one object therefore share a handle.
    if (Module* known = FindByMap(map)) {
        dlclose(dl); // the record already holds the object open
        ++known->loads;
        return HandleOf(known);
    }
    auto m = std::make_unique<Module>();
    m->dl = dl;
    m->map = map;
    m->devicePath = devicePath;
    m->loads = 1;
    Module* raw = m.get();
    modules.emplace(HandleOf(raw), std::move(m));
    return HandleOf(raw);
}

// The system module that the name stands for: its bare file name, or that name in "\Windows\".
const wce::SystemModule* SystemModuleNamed(const std::u16string& name) {
    std::u16string_view file(name);
    const size_t slash = file.find_last_of(u"\\/");
    if (slash != std::u16string_view::npos) {
        // The folder keeps its last slash, so "\Windows\coredll.dll" splits into "\Windows\" and
        // "coredll.dll". A name in another folder is left to the file search.
        const std::u16string_view folder = file.substr(0, slash + 1);
        if (wce::FoldName(folder) != wce::FoldName(u"\\Windows\\")) return nullptr;
        file.remove_prefix(slash + 1);
    }
    return wce::FindSystemModule(file);
}

// The pinned record of a system module, made on its first load.
HMODULE LoadSystemModule(const wce::SystemModule* system) {
    for (auto& [handle, m] : modules)
        if (m->system == system) return handle;
    auto m = std::make_unique<Module>();
    m->system = system;
    m->devicePath = std::u16string(u"\\Windows\\") + system->fileName;
    // FreeLibrary returns before it counts or closes a pinned record, so loads can stay 0 and the
    // null dl never reaches dlclose.
    m->pinned = true;
    Module* raw = m.get();
    modules.emplace(HandleOf(raw), std::move(m));
    return HandleOf(raw);
}

FARPROC SystemExportOf(const wce::SystemModule& system, const char* name) {
    if (IS_INTRESOURCE(name)) {
        // Ordinals count from 1: ordinal 1 reads exports[0], and ordinal count reads the last
        // entry. A null name arrives here as 0 and gives null, so strcmp below never sees it.
        const auto ordinal = static_cast<size_t>(reinterpret_cast<ULONG_PTR>(name));
        return ordinal >= 1 && ordinal <= system.count ? system.exports[ordinal - 1].address
                                                       : nullptr;
    }
    for (size_t i = 0; i < system.count; ++i)
        if (std::strcmp(system.exports[i].name, name) == 0) return system.exports[i].address;
    return nullptr;
}

bool IsRegularFile(const std::string& host) {
    struct stat st {};
    return stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

namespace wce {

struct link_map* MapOfAddress(const void* address) {
    Dl_info info{};
    struct link_map* map = nullptr;
    if (!dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP)) return nullptr;
    return map;
}

// Either output may be null if the caller does not want it. A system module succeeds with a null
// map.
bool ModuleInfo(HMODULE module, struct link_map** map, std::u16string* devicePath) {
    std::lock_guard guard(modulesLock);
    Module* m = module ? FindByHandle(module) : ProgramModule();
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (map) *map = m->map;
    if (devicePath) *devicePath = m->devicePath;
    return true;
}

} // namespace wce

HMODULE LoadLibraryW(LPCWSTR fileName) {
    if (!fileName || !*fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const std::u16string name(fileName);
    std::lock_guard guard(modulesLock);
    // Comes before any file search, so a file with a system module's name does not take its place.
    if (const wce::SystemModule* system = SystemModuleNamed(name)) return LoadSystemModule(system);
    std::u16string candidates[2];
    size_t count = 0;
    // A bare name matches a loaded module from whatever folder it came: with "\App\a.dll" loaded,
    // "a.dll" counts one more load on it. A name with a slash goes straight to the file.
    if (name.find_first_of(u"\\/") == std::u16string::npos) {
        const std::u16string folded = wce::FoldName(name);
        for (auto& [handle, m] : modules) {
            if (!m->devicePath.empty() && wce::FoldName(FileNameOf(m->devicePath)) == folded) {
                ++m->loads;
                return handle;
            }
        }
        candidates[count++] = u"\\Windows\\" + name;
        candidates[count++] = u"\\" + name;
    } else {
        candidates[count++] = name;
    }
    for (size_t i = 0; i < count; ++i) {
        wce::ResolvedPath path;
        DWORD error = 0;
        if (!wce::ResolveDevicePath(candidates[i].c_str(), false, &path, &error)) continue;
        if (!path.exists || !IsRegularFile(path.host)) continue;
        // The first regular file found decides the result. If it cannot be opened, the call fails
        // with ERROR_BAD_FORMAT and the next candidate is not tried.
        return LoadHostFile(path.host, DevicePathOfHostFile(path.host));
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

BOOL FreeLibrary(HMODULE module) {
    void* unload = nullptr;
    {
        std::lock_guard guard(modulesLock);
        // A null handle does not stand for the program here; it is not in the table and fails as
        // invalid.
        Module* m = FindByHandle(module);
        if (!m) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        // With two loads, the first call leaves 1 and returns; the second reaches 0 and goes on to
        // unload.
        if (m->pinned || --m->loads > 0) return TRUE;
        unload = m->dl;
        modules.erase(module);
    }
    // Outside the lock: the module's finalisers may free modules of their own.
    dlclose(unload);
    return TRUE;
}

namespace {

// A name, or an ordinal as MAKEINTRESOURCE makes it (a null name is ordinal 0, which no
// module has).
FARPROC FindExport(HMODULE module, const char* name) {
    void* dl = nullptr;
    struct link_map* map = nullptr;
    const wce::SystemModule* system = nullptr;
    {
        std::lock_guard guard(modulesLock);
        Module* m = module ? FindByHandle(module) : ProgramModule();
        if (!m) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        // Copied so that the search below runs without the lock. The caller must keep the module
        // loaded until the call returns.
        dl = m->dl;
        map = m->map;
        system = m->system;
    }
    if (system) {
        FARPROC found = SystemExportOf(*system, name);
        if (!found) SetLastError(ERROR_PROC_NOT_FOUND);
        return found;
    }
    // An ordinal is first turned into a name through the object's registered table. If there is
    // none, name becomes null and the call ends in ERROR_PROC_NOT_FOUND.
    if (IS_INTRESOURCE(name))
        name = wce::ExportNameOfOrdinal(map, static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name)));
    void* symbol = name ? dlsym(dl, name) : nullptr;
    if (!symbol) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(symbol);
}

} // namespace

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
    return FindExport(module, procName);
}

FARPROC GetProcAddressW(HMODULE module, LPCWSTR procName) {
    // An ordinal is a small number in a pointer's place, so it must be passed on before anything
    // reads it as text.
    if (IS_INTRESOURCE(procName)) return FindExport(module, reinterpret_cast<LPCSTR>(procName));
    return FindExport(module, wce::ToUtf8(procName).c_str());
}

// Adds no load, so the caller must not balance it with FreeLibrary.
HMODULE GetModuleHandleW(LPCWSTR moduleName) {
    std::lock_guard guard(modulesLock);
    if (!moduleName) return HandleOf(ProgramModule());
    const std::u16string name(moduleName);
    const bool byPath = name.find_first_of(u"\\/") != std::u16string::npos;
    const std::u16string folded = wce::FoldName(name);
    for (auto& [handle, m] : modules) {
        if (m->devicePath.empty()) continue;
        // Both branches give a temporary string, which the const reference keeps alive for the
        // rest of the loop body.
        const std::u16string& candidate = byPath ? m->devicePath : FileNameOf(m->devicePath);
        if (wce::FoldName(candidate) == folded) return handle;
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

HMODULE WceModuleFromAddress(const void* address) {
    struct link_map* map = address ? wce::MapOfAddress(address) : nullptr;
    if (!map) return nullptr;
    std::lock_guard guard(modulesLock);
    Module* program = ProgramModule();
    if (map == program->map) return HandleOf(program);
    if (Module* known = FindByMap(map)) return HandleOf(known);
    // RTLD_NOLOAD loads nothing new but takes a reference on an object already present, such as a
    // module's dependency. The pinned record keeps that reference, so the object stays open.
    void* dl = dlopen(map->l_name, RTLD_NOW | RTLD_NOLOAD);
    if (!dl) return nullptr;
    auto m = std::make_unique<Module>();
    m->dl = dl;
    m->map = map;
    m->devicePath = DevicePathOfHostFile(map->l_name);
    m->pinned = true;
    Module* raw = m.get();
    modules.emplace(HandleOf(raw), std::move(m));
    return HandleOf(raw);
}
