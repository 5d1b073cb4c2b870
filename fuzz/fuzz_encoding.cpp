// Any bytes through the code page detection and the Big5/GB conversions, as a byte text and
// as UTF-16. Every destination is allocated at exactly the documented size, so a read past
// the terminator or a write past length + 1 is caught by the address sanitizer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "quillora/quillora.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    char* text = static_cast<char*>(std::malloc(size + 1));
    if (size != 0) std::memcpy(text, data, size);
    text[size] = 0;
    const size_t length = std::strlen(text);

    const INT codePage = GetCodePage(text);
    if (codePage != 0 && codePage != 936 && codePage != 950) std::abort();

    char* converted = static_cast<char*>(std::malloc(length + 1));
    if (Big5ToGbA(text, converted) != static_cast<INT>(length)) std::abort();
    GbToBig5A(text, converted);
    // Every output byte is non-zero, so the result keeps the source length.
    if (std::strlen(converted) != length) std::abort();
    GbToBig5A(text, text);
    Big5ToGbA(text, text);
    std::free(converted);

    const size_t units = size / 2;
    std::vector<WCHAR> wide(units + 1);
    UnicodeBigUnicodeConvert(data, reinterpret_cast<BYTE*>(wide.data()), static_cast<INT>(units));
    wide[units] = 0;
    const size_t wideLength = wcslen(wide.data());
    auto* wideOut = static_cast<LPWSTR>(std::malloc(sizeof(WCHAR) * (wideLength + 1)));
    Big5ToGbW(wide.data(), wideOut);
    GbToBig5W(wide.data(), wideOut);
    if (wideOut[wideLength] != 0) std::abort();
    Big5ToGbW(wide.data(), wide.data());
    std::free(wideOut);

    std::free(text);
    return 0;
}
