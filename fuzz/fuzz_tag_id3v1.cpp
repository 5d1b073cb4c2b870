// The ID3v1 reader on whole files of arbitrary bytes: it finds a tag exactly when the last
// 128 bytes start with "TAG" (any letter case), and every text field ends inside itself.
#include <cstring>

#include "fuzz_tag_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WriteFuzzFile(kFuzzSong, data, size);
    Id3v1Info info;
    const BOOL found = ReadId3v1Tag(kFuzzSong, &info);
    const uint8_t* tag = size >= 128 ? data + size - 128 : nullptr;
    const bool expected =
        tag && (tag[0] | 0x20) == 't' && (tag[1] | 0x20) == 'a' && (tag[2] | 0x20) == 'g';
    if (bool(found) != expected) std::abort();
    if (found && (info.title[30] || info.artist[30] || info.album[30] || info.year[4] ||
                  info.comment[28] || info.genre != tag[127] ||
                  std::memcmp(info.title, tag + 3, std::strlen(info.title)) != 0)) {
        std::abort();
    }
    return 0;
}
