// The APE lyrics reader on whole files of arbitrary bytes.
#include "fuzz_tag_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CheckLyricsReader(ReadApeLyrics, data, size);
    return 0;
}
