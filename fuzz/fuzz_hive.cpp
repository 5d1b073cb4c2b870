// The hive file parser on arbitrary bytes: it never fails, and what it writes reads back to
// the same text, so a hand-edited file loses nothing after its first rewrite.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "registry/hive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    wce::reg::Hive first;
    wce::reg::ParseHive(text, 0, first);
    std::string written = wce::reg::SerializeHive(first);
    wce::reg::Hive second;
    wce::reg::ParseHive(written, 0, second);
    if (wce::reg::SerializeHive(second) != written) std::abort();
    return 0;
}
