// The code-page conversions on arbitrary bytes: the size query agrees with the conversion,
// nothing is written past the destination, and the text encodes back without failing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "wce/codepage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1 << 16)) return 0;
    const char* src = reinterpret_cast<const char*>(data);
    for (UINT cp : {936u, 950u, 65001u, 1252u, 20127u}) {
        int needed = MultiByteToWideChar(cp, 0, src, (int)size, nullptr, 0);
        if (needed <= 0) std::abort(); // every byte string decodes
        std::u16string wide(needed + 1, u'#');
        if (MultiByteToWideChar(cp, 0, src, (int)size, wide.data(), needed) != needed) std::abort();
        if (wide[needed] != u'#') std::abort();
        if (MultiByteToWideChar(cp, 0, src, (int)size, wide.data(), needed - 1) != 0 && needed > 1)
            std::abort();
        int bytes = WideCharToMultiByte(cp, 0, wide.data(), needed, nullptr, 0, nullptr, nullptr);
        if (bytes <= 0) std::abort();
    }
    return 0;
}
