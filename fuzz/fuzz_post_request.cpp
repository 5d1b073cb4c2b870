// The emulator's `post` request reader on arbitrary bytes, as a client may send them: a
// request is valid exactly when a line of 1 to 255 bytes without NUL comes first, its name
// is never empty and holds no NUL, and while the line has not been sent in full the reader
// waits for more (it never refuses a request that is still arriving).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "bridge.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The bytes in a buffer of their own size, so a read past them is caught.
    const std::unique_ptr<char[]> copy(new char[size ? size : 1]);
    if (size) std::memcpy(copy.get(), data, size);
    const std::string_view bytes(copy.get(), size);

    std::u16string name;
    const emu::PostRequest request = emu::ParsePostRequest(bytes, name);
    const size_t end = bytes.find('\n');
    const bool complete = end != std::string_view::npos;
    const bool valid = complete && end >= 1 && end <= 255 &&
                       bytes.substr(0, end).find('\0') == std::string_view::npos;
    if (valid != (request == emu::PostRequest::Valid)) std::abort();
    if ((request == emu::PostRequest::Incomplete) != (!complete && size <= 255)) std::abort();
    if (!valid) return 0;
    if (name.empty() || name.find(u'\0') != std::u16string::npos) std::abort();
    for (size_t sent = 0; sent <= end; ++sent) {
        std::u16string partial;
        if (emu::ParsePostRequest(bytes.substr(0, sent), partial) != emu::PostRequest::Incomplete)
            std::abort();
    }
    return 0;
}
