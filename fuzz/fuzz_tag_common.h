// Shared by the tag reader harnesses: the input becomes a song file in the harness's device
// root, and a reader's result must describe a buffer that lies inside what it returned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_device.h"
#include "quillora/lyrics/tags.h"

inline const WCHAR kFuzzSong[] = u"\\fuzz.mp3";

using LyricsReader = BOOL (*)(LPCWSTR, BYTE**, INT*, INT*);

// The text holds length - 1 bytes of the file and its terminator; touching every byte lets
// the address sanitizer see a buffer shorter than the length claims.
inline void CheckLyricsReader(LyricsReader reader, const uint8_t* data, size_t size) {
    WriteFuzzFile(kFuzzSong, data, size);
    BYTE* text = nullptr;
    INT length = 0, codePage = 0;
    if (!reader(kFuzzSong, &text, &length, &codePage)) return;
    if (!text || length < 1 || size_t(length - 1) > size) std::abort();
    if (codePage != 65001 && codePage != -1 && codePage != LYRICS_CP_UTF16LE) std::abort();
    unsigned sum = 0;
    for (INT i = 0; i < length; ++i)
        sum += text[i];
    if (text[length - 1] != 0) std::abort();
    // Wide text: the 16-bit unit after the text's units (an odd last byte makes one) is zero.
    const INT end = length / 2 * 2;
    if (codePage == LYRICS_CP_UTF16LE && (text[end] | text[end + 1])) std::abort();
    std::free(text);
    if (sum == ~0u) std::abort(); // keeps the reads
}
