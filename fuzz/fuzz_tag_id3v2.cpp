// The ID3v2 USLT reader on whole files of arbitrary bytes.
#include "fuzz_tag_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CheckLyricsReader(ReadId3v2Lyrics, data, size);
    return 0;
}
