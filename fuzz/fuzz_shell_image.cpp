// The shell's image loader on arbitrary bytes as a file on the device: PNG by its signature,
// BMP otherwise. A bitmap that comes back must have a sane size, and every pixel it claims is
// touched so the address sanitizer sees a buffer shorter than the size says.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "wce/files.h"
#include "wce/gdi.h"
#include "wce/host.h"
#include "wce/kernel.h"
#include "wce/shell.h"

namespace {

const WCHAR kImage[] = u"\\fuzz.img";

void WriteImageFile(const uint8_t* data, size_t size) {
    static const bool rooted = [] {
        static std::string root =
            (std::filesystem::temp_directory_path() / "wce-fuzz-shell-image-XXXXXX").string();
        if (!mkdtemp(root.data())) std::abort();
        WceSetDeviceRoot(root.c_str());
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(root, ignored);
        });
        return true;
    }();
    (void)rooted;
    HANDLE file = CreateFileW(kImage, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) std::abort();
    DWORD written = 0;
    if (size && (!WriteFile(file, data, DWORD(size), &written, nullptr) || written != size))
        std::abort();
    CloseHandle(file);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WriteImageFile(data, size);
    HBITMAP bitmap = SHLoadImageFile(kImage);
    if (!bitmap) return 0;
    BITMAP info = {};
    if (GetObjectW(bitmap, sizeof info, &info) != int(sizeof info)) std::abort();
    if (info.bmWidth <= 0 || info.bmHeight <= 0 || info.bmBitsPixel == 0) std::abort();
    if (info.bmBits) {
        const auto* bits = static_cast<const uint8_t*>(info.bmBits);
        const size_t bytes = size_t(info.bmWidthBytes) * size_t(info.bmHeight);
        unsigned sum = 0;
        for (size_t i = 0; i < bytes; ++i)
            sum += bits[i];
        if (sum == ~0u) std::abort(); // keeps the reads
    }
    if (!DeleteObject(bitmap)) std::abort();
    return 0;
}
