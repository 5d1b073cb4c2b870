// The image file loader on arbitrary bytes: its own BMP reader first, the system's loader for
// what it refuses. Whatever comes back is saved again, which walks the writer over it too.
#include <cstddef>
#include <cstdint>

#include "fuzz_device.h"
#include "mivora/mivora.h"

const WCHAR kImage[] = u"\\input.bmp";

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WriteFuzzFile(kImage, data, size);
    if (HBITMAP bitmap = WCELoadImageFile(kImage)) {
        SaveBmpHandleToBmpFile(bitmap, u"\\again.bmp");
        DeleteObject(bitmap);
    }
    return 0;
}
