// The hive file parser on arbitrary bytes: a text loads or is refused with a reason, and what
// a loaded one writes reads back to the same text, so a hand-edited file loses nothing after
// its first rewrite.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "registry/hive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    wce::reg::Hive first;
    if (!wce::reg::ParseHive(text, 0, first).empty()) return 0;
    std::string written = wce::reg::SerializeHive(first);
    wce::reg::Hive second;
    if (!wce::reg::ParseHive(written, 0, second).empty()) std::abort();
    if (wce::reg::SerializeHive(second) != written) std::abort();
    return 0;
}
