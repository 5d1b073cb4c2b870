// Shared by the harnesses that work on files: the program's own device root, a fresh
// temporary folder made at first use and removed at exit, and the input as a device file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "wce/files.h"
#include "wce/host.h"
#include "wce/kernel.h"

// The device root's host folder; the first call makes it the device root.
inline const std::string& FuzzDeviceRoot() {
    // On the heap, so that it outlives the exit handler that removes the folder.
    static const std::string* root = [] {
        auto* folder = new std::string(
            (std::filesystem::temp_directory_path() / "wce-fuzz-XXXXXX").string());
        if (!mkdtemp(folder->data())) std::abort();
        WceSetDeviceRoot(folder->c_str());
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(*root, ignored);
        });
        return folder;
    }();
    return *root;
}

// The bytes as the whole of the device file at path, in the harness's device root.
inline void WriteFuzzFile(LPCWSTR path, const uint8_t* data, size_t size) {
    FuzzDeviceRoot();
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) std::abort();
    DWORD written = 0;
    if (size && (!WriteFile(file, data, DWORD(size), &written, nullptr) || written != size))
        std::abort();
    CloseHandle(file);
}
