// The shell's image loader on arbitrary bytes as a file on the device: PNG by its signature,
// BMP otherwise. A bitmap that comes back must have a sane size, and every pixel it claims is
// touched so the address sanitizer sees a buffer shorter than the size says.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_device.h"
#include "wce/gdi.h"
#include "wce/shell.h"

const WCHAR kImage[] = u"\\fuzz.img";

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WriteFuzzFile(kImage, data, size);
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
