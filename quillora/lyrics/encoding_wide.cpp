// Traditional <-> simplified conversion of wide texts: through the source code page's bytes,
// the byte-level table conversion and back from the other code page.
#include "quillora/quillora.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr UINT kBig5CodePage = 950;
constexpr UINT kGbCodePage = 936;

// Decodes bytes into dst, at most capacity characters with the terminator. A result longer
// than that (a pair split by the byte walk can decode as two characters) is cut to fit.
void DecodeInto(UINT codePage, const char* bytes, LPWSTR dst, int capacity) {
    if (MultiByteToWideChar(codePage, 0, bytes, -1, dst, capacity) != 0) return;
    const int needed = MultiByteToWideChar(codePage, 0, bytes, -1, nullptr, 0);
    if (needed <= capacity) return;
    auto* whole = static_cast<LPWSTR>(std::malloc(sizeof(WCHAR) * needed));
    if (whole == nullptr) return;
    MultiByteToWideChar(codePage, 0, bytes, -1, whole, needed);
    std::memcpy(dst, whole, sizeof(WCHAR) * (capacity - 1));
    dst[capacity - 1] = 0;
    std::free(whole);
}

void ConvertWide(LPCWSTR src, LPWSTR dst, UINT fromCodePage, UINT toCodePage,
                 void (*convertBytes)(LPCSTR, LPSTR)) {
    if (src == nullptr || dst == nullptr) return;
    const size_t n = wcslen(src);
    const size_t bufferSize = 2 * (n + 1);
    if (bufferSize > INT32_MAX) return;
    // Zeroed, so that a failed conversion reads as an empty text.
    auto* sourceBytes = static_cast<char*>(std::calloc(bufferSize, 1));
    auto* resultBytes = static_cast<char*>(std::calloc(bufferSize, 1));
    if (sourceBytes != nullptr && resultBytes != nullptr) {
        // Each UTF-16 unit takes at most two bytes in either code page, so the whole text
        // and its terminator fit.
        WideCharToMultiByte(fromCodePage, 0, src, -1, sourceBytes, static_cast<int>(bufferSize),
                            nullptr, nullptr);
        sourceBytes[bufferSize - 1] = 0;
        convertBytes(sourceBytes, resultBytes);
        resultBytes[bufferSize - 1] = 0;
        DecodeInto(toCodePage, resultBytes, dst, static_cast<int>(n + 1));
        dst[n] = 0;
    }
    std::free(sourceBytes);
    std::free(resultBytes);
}

void Big5ToGbBytes(LPCSTR src, LPSTR dst) {
    Big5ToGbA(src, dst);
}

} // namespace

extern "C" {

QUILLORA_API void Big5ToGbW(LPCWSTR src, LPWSTR dst) {
    ConvertWide(src, dst, kBig5CodePage, kGbCodePage, Big5ToGbBytes);
}

QUILLORA_API void GbToBig5W(LPCWSTR src, LPWSTR dst) {
    ConvertWide(src, dst, kGbCodePage, kBig5CodePage, GbToBig5A);
}

} // extern "C"
