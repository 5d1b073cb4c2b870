// The stand-in player's duration reader on arbitrary bytes: the MPEG and WAV readers on the
// buffer (the MPEG one told of an audio length taken from the input, which may pass the end of
// the buffer as it does for a long file), and the whole-file reader on the bytes as a song.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "duration.h"
#include "wce/files.h"
#include "wce/host.h"
#include "wce/kernel.h"

namespace {

const WCHAR kSong[] = u"\\fuzz.mp3";

void WriteSongFile(const uint8_t* data, size_t size) {
    static const bool rooted = [] {
        static std::string root =
            (std::filesystem::temp_directory_path() / "wce-fuzz-duration-XXXXXX").string();
        if (!mkdtemp(root.data())) std::abort();
        WceSetDeviceRoot(root.c_str());
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(root, ignored);
        });
        return true;
    }();
    (void)rooted;
    HANDLE file = CreateFileW(kSong, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) std::abort();
    DWORD written = 0;
    if (size && (!WriteFile(file, data, DWORD(size), &written, nullptr) || written != size))
        std::abort();
    CloseHandle(file);
}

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
    WriteSongFile(data, size);
    Check(player::FileDuration(kSong));
    return 0;
}
