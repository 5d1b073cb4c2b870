// The image file loader on arbitrary bytes: its own BMP reader first, the system's loader for
// what it refuses. Whatever comes back is saved again, which walks the writer over it too.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "mivora/mivora.h"
#include "wce/host.h"

namespace {

// A device root of its own for the whole run, removed at exit.
const std::string& DeviceRoot() {
    static const std::string root = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "wce-fuzz-image-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        WceSetDeviceRoot(pattern.c_str());
        static const std::string kept = pattern;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(kept, ignored);
        });
        return pattern;
    }();
    return root;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = DeviceRoot() + "/input.bmp";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) std::abort();
    if (size && std::fwrite(data, 1, size, file) != size) std::abort();
    std::fclose(file);

    if (HBITMAP bitmap = WCELoadImageFile(u"\\input.bmp")) {
        SaveBmpHandleToBmpFile(bitmap, u"\\again.bmp");
        DeleteObject(bitmap);
    }
    return 0;
}
