// A scratch device for the benchmarks that play through the stand-in player: a fresh device
// root, files written through the platform, and the built plug-in mounted and registered.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "wce/host.h"
#include "wce/windows.h"

namespace bench {

// Makes and selects a fresh device root; returns its host path.
inline std::string NewDeviceRoot(const char* prefix = "wce-bench") {
    std::string root = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX"))
                           .string();
    if (!mkdtemp(root.data())) std::abort();
    WceSetDeviceRoot(root.c_str());
    return root;
}

inline void WriteDeviceFile(const WCHAR* path, const std::string& text) {
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) std::abort();
    DWORD written = 0;
    WriteFile(file, text.data(), DWORD(text.size()), &written, nullptr);
    CloseHandle(file);
}

#ifdef QUILLORA_LIB_DIR
// The built plug-in at \Windows, registered as the installer registers it.
inline void InstallBuiltPlugin() {
    if (!WceMountFolder(u"\\Windows", QUILLORA_LIB_DIR, TRUE)) std::abort();
    HMODULE plugin = LoadLibraryW(u"\\Windows\\Quillora.dll");
    auto registerServer =
        plugin ? reinterpret_cast<HRESULT (*)()>(GetProcAddress(plugin, "DllRegisterServer"))
               : nullptr;
    if (!registerServer || FAILED(registerServer())) std::abort();
    FreeLibrary(plugin);
}
#endif

} // namespace bench
