// Module file names. The running program is known by the device path the host gives it;
// without one it is "\Windows\<host program name>.exe". Loaded modules keep the device path
// of their file.
#include "wce/module.h"

#include <cerrno>
#include <climits>
#include <mutex>
#include <string>
#include <unistd.h>

#include "core/device.h"
#include "core/utf.h"
#include "module/loader.h"
#include "wce/kernel.h"

namespace {

// Gives the device path of a loaded module or of the running program. GetModuleFileNameW asks
// ModuleInfo for a module's path; an empty one means the program, whose path is the one set by
// WceSetProgramPath or else one built from the host executable's name. The set path is shared
// under programLock, and a reset hook clears it so that the default applies again.
std::mutex programLock;
std::u16string programPath; // empty: the default

std::string HostProgramName() {
    char exe[PATH_MAX];
    // readlink writes no terminating zero, so the string is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string name = n > 0 ? std::string(exe, static_cast<size_t>(n)) : program_invocation_name;
    const size_t slash = name.rfind('/');
    if (slash != std::string::npos) name.erase(0, slash + 1);
    return name;
}

std::u16string DefaultProgramPath() {
    std::u16string path = u"\\Windows\\" + wce::FromUtf8(HostProgramName());
    const size_t n = path.size();
    // Setting bit 0x20 lowers ASCII letters: "APP.EXE" stays as it is, while "app" becomes
    // "app.exe".
    const bool hasExe = n >= 4 && path[n - 4] == u'.' && (path[n - 3] | 0x20) == u'e' &&
                        (path[n - 2] | 0x20) == u'x' && (path[n - 1] | 0x20) == u'e';
    if (!hasExe) path += u".exe";
    return path;
}

void ForgetProgramPath() {
    std::lock_guard<std::mutex> guard(programLock);
    programPath.clear();
}

[[maybe_unused]] const bool registered = (wce::AddResetHook(ForgetProgramPath), true);

} // namespace

void WceSetProgramPath(const WCHAR* devicePath) {
    std::lock_guard<std::mutex> guard(programLock);
    programPath = devicePath ? devicePath : u"";
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) {
    if (!fileName || size == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string path;
    if (module && !wce::ModuleInfo(module, nullptr, &path)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    if (path.empty()) {
        std::lock_guard<std::mutex> guard(programLock);
        path = programPath;
    }
    if (path.empty()) path = DefaultProgramPath();
    // The terminator needs a place too: a path of 10 characters fits a size of 11. With size 10, 9
    // characters and a zero are written and 10 is returned.
    if (path.size() >= size) {
        path.copy(fileName, size - 1);
        fileName[size - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    path.copy(fileName, path.size());
    fileName[path.size()] = 0;
    return static_cast<DWORD>(path.size());
}
