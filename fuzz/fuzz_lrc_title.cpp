// The "[ti:]" reader of the lyrics search on arbitrary files: the first two bytes are the
// limits of the two titles (0: no buffer), the rest is the file. Each title buffer has
// exactly its limit, and a title must end inside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "fuzz_device.h"
#include "quillora/lyrics/discovery.h"

namespace {

const WCHAR kLyrics[] = u"\\fuzz.lrc";

std::unique_ptr<WCHAR[]> TitleBuffer(INT limit) {
    return std::unique_ptr<WCHAR[]>(limit ? new WCHAR[limit] : nullptr);
}

void CheckTitle(const WCHAR* title, INT limit) {
    if (limit && wcsnlen(title, size_t(limit)) == size_t(limit)) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const INT gbLimit = data[0], big5Limit = data[1];
    WriteFuzzFile(kLyrics, data + 2, size - 2);
    const auto gb = TitleBuffer(gbLimit), big5 = TitleBuffer(big5Limit);
    if (!ReadLrcTitle(kLyrics, gb.get(), gbLimit, big5.get(), big5Limit)) std::abort();
    CheckTitle(gb.get(), gbLimit);
    CheckTitle(big5.get(), big5Limit);
    return 0;
}
