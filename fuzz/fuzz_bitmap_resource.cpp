// LoadImageW on a bitmap resource of arbitrary bytes: the first byte picks the form (the
// screen's format or a DIB section), the next two a size to stretch to (0: the bitmap's own),
// the rest is the resource, in a buffer of exactly its size. A bitmap that comes back has
// the asked size, and every pixel of a DIB section is touched.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "wce/gdi.h"
#include "wce/module.h"
#include "wce/shell.h"

namespace {

// Small, so that a stretched copy stays cheap.
constexpr int kMaxStretch = 64;

// The one resource of this program; its bytes change with every input.
WceResource resource = {RT_BITMAP, MAKEINTRESOURCEW(1), nullptr, 0};
const WceResourceTable table = {1, &resource};

void Touch(const BITMAP& info) {
    if (!info.bmBits) return;
    const auto* bits = static_cast<const uint8_t*>(info.bmBits);
    const size_t rows = size_t(info.bmHeight < 0 ? -info.bmHeight : info.bmHeight);
    unsigned sum = 0;
    for (size_t i = 0; i < size_t(info.bmWidthBytes) * rows; ++i)
        sum += bits[i];
    if (sum == ~0u) std::abort(); // keeps the reads
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    static const HMODULE module = [] {
        WceRegisterResources(&table);
        return WceModuleFromAddress(&table);
    }();
    const UINT flags = data[0] & 1 ? LR_CREATEDIBSECTION : LR_DEFAULTCOLOR;
    const int cx = data[1] % kMaxStretch, cy = data[2] % kMaxStretch;
    const size_t length = size - 3;
    const std::unique_ptr<uint8_t[]> bytes(new uint8_t[length ? length : 1]);
    if (length) std::memcpy(bytes.get(), data + 3, length);
    resource.data = bytes.get();
    resource.size = DWORD(length);

    auto bitmap = static_cast<HBITMAP>(
        LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_BITMAP, cx, cy, flags));
    resource.data = nullptr;
    if (!bitmap) return 0;
    DIBSECTION section = {};
    const int got = GetObjectW(bitmap, sizeof section, &section);
    if (got != int(flags & LR_CREATEDIBSECTION ? sizeof section : sizeof(BITMAP))) std::abort();
    const BITMAP& info = section.dsBm;
    const int height = info.bmHeight < 0 ? -info.bmHeight : info.bmHeight;
    if (info.bmWidth <= 0 || height <= 0 || (cx && info.bmWidth != cx) || (cy && height != cy))
        std::abort();
    Touch(info);
    if (!DeleteObject(bitmap)) std::abort();
    return 0;
}
