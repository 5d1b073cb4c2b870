// The text forms of the settings on arbitrary text, as bytes and as UTF-16, each allocated at
// exactly its length and terminator: a colour, a rectangle or a time that is read back is
// written again and must read back the same, so the readers and writers agree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "mivora/mivora.h"

namespace {

void CheckColor(COLORREF color) {
    if (color == CLR_INVALID) return;
    if (color > 0xFFFFFF) std::abort(); // components keep their low 8 bits
    WCHAR text[17];
    FormatColorToStringW(color, text);
    if (FormatStringToColorW(text) != color) std::abort();
}

void CheckRect(const RECT& rect) {
    WCHAR text[55];
    FormatRectToStringW(rect.left, rect.top, rect.right, rect.bottom, text);
    const RECT again = FormatStringToRectW(text);
    if (std::memcmp(&again, &rect, sizeof rect) != 0) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::unique_ptr<CHAR[]> narrow(new CHAR[size + 1]);
    if (size) std::memcpy(narrow.get(), data, size);
    narrow[size] = 0;
    CheckColor(FormatStringToColorA(narrow.get()));
    CheckRect(FormatStringToRectA(narrow.get()));

    const size_t units = size / 2;
    const std::unique_ptr<WCHAR[]> wide(new WCHAR[units + 1]);
    if (units) std::memcpy(wide.get(), data, units * sizeof(WCHAR));
    wide[units] = 0;
    CheckColor(FormatStringToColorW(wide.get()));
    CheckRect(FormatStringToRectW(wide.get()));

    const LONGLONG seconds = FormatStringToTime(wide.get());
    if (seconds < 0 || seconds >= 86400) std::abort();
    WCHAR time[9];
    if (FormatTimeToString(seconds, time) != 8 || FormatStringToTime(time) != seconds)
        std::abort();
    return 0;
}
