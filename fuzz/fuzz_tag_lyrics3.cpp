// The Lyrics3 v2 reader on whole files of arbitrary bytes.
#include "fuzz_tag_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CheckLyricsReader(ReadLyrics3Lyrics, data, size);
    return 0;
}
