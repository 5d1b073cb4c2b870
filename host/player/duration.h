// The playing time of a song file, from its MPEG audio frame headers (with a Xing/Info or
// VBRI frame count when there is one, otherwise the bit rate of the first frame) or from its
// WAV header.
#pragma once

#include <cstddef>
#include <cstdint>

#include "wce/types.h"

namespace player {

// Every length is bounded by what the file's size allows, so that a header cannot claim
// more time than the file holds.

// Seconds, or -1 when the bytes are not MPEG audio. data holds the start of the audio (after
// any ID3v2 tag); audioBytes is the length of the audio up to any tag at the end of the file.
// A Xing/Info or VBRI frame count that the audio bytes cannot hold is not believed: the
// audio bytes over the first frame's bit rate give the time then.
double MpegDuration(const uint8_t* data, size_t size, uint64_t audioBytes);

// Seconds, or -1 when the bytes do not start a WAV file with a format and a data chunk.
// data holds the start of a file of fileBytes bytes; the data chunk counts up to the file's
// end at most. Without fileBytes the bytes are the whole file.
double WavDuration(const uint8_t* data, size_t size, uint64_t fileBytes);
double WavDuration(const uint8_t* data, size_t size);

// The duration of the song file at a device path, or -1 when it cannot be read or has neither
// form.
double FileDuration(const WCHAR* devicePath);

} // namespace player
