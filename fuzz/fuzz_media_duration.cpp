// The stand-in player's duration reader on arbitrary bytes: the MPEG and WAV readers on the
// buffer (the MPEG one told of an audio length taken from the input, which may pass the end of
// the buffer as it does for a long file), and the whole-file reader on the bytes as a song.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "duration.h"
#include "fuzz_device.h"

namespace {

const WCHAR kSong[] = u"\\fuzz.mp3";

// A duration is -1 or a finite number of seconds, never negative otherwise.
void Check(double seconds) {
    if (seconds != -1 && !(std::isfinite(seconds) && seconds >= 0)) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Check(player::WavDuration(data, size));
    Check(player::MpegDuration(data, size, size));
    if (size >= 4) {
        uint32_t extra;
        std::memcpy(&extra, data, sizeof extra);
        Check(player::MpegDuration(data + 4, size - 4, uint64_t(size - 4) + extra));
    }
    WriteFuzzFile(kSong, data, size);
    Check(player::FileDuration(kSong));
    return 0;
}
