// Song durations from MPEG audio frame headers and WAV headers.
#include "duration.h"

#include <cstring>
#include <vector>

#include "wce/files.h"
#include "wce/kernel.h"

namespace player {

namespace {

// How far into the audio the first frame is looked for.
constexpr size_t kSyncSearch = 64 * 1024;

struct Frame {
    int version;    // 1, 2, or 25 for MPEG 2.5
    int layer;      // 1 to 3
    int bitrate;    // bits per second
    int sampleRate; // Hz
    int samples;    // per frame
    bool mono;
    size_t length; // bytes, header included
};

uint32_t Be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// Kilobits per second by [MPEG-1 or not][layer - 1][bit rate index].
constexpr int kBitrates[2][3][15] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};

int BitrateAt(const Frame& f, int index) {
    return kBitrates[f.version == 1 ? 0 : 1][f.layer - 1][index] * 1000;
}

size_t FrameLength(const Frame& f, int bitrate, int padding) {
    if (f.layer == 1) return static_cast<size_t>((12 * bitrate / f.sampleRate + padding) * 4);
    return static_cast<size_t>(f.samples / 8 * bitrate / f.sampleRate + padding);
}

bool ParseHeader(const uint8_t* p, Frame* f) {
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return false;
    const int versionBits = (p[1] >> 3) & 3; // 0: 2.5, 1: reserved, 2: 2, 3: 1
    const int layerBits = (p[1] >> 1) & 3;   // 1: III, 2: II, 3: I
    const int bitrateIndex = p[2] >> 4;
    const int rateIndex = (p[2] >> 2) & 3;
    if (versionBits == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 ||
        rateIndex == 3)
        return false;
    static const int kRates[3] = {44100, 48000, 32000};
    f->version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 25;
    f->layer = 4 - layerBits;
    const bool mpeg1 = f->version == 1;
    f->bitrate = BitrateAt(*f, bitrateIndex);
    f->sampleRate = kRates[rateIndex] / (mpeg1 ? 1 : f->version == 2 ? 2 : 4);
    f->samples = f->layer == 1 ? 384 : (f->layer == 3 && !mpeg1) ? 576 : 1152;
    f->mono = (p[3] >> 6) == 3;
    f->length = FrameLength(*f, f->bitrate, (p[2] >> 1) & 1);
    return f->length >= 4;
}

// The frame count of a Xing/Info or VBRI header inside the first frame, or 0.
uint32_t FrameCount(const uint8_t* frame, size_t available, const Frame& f) {
    // Xing/Info follows the side information of a layer III frame.
    const size_t side = f.version == 1 ? (f.mono ? 17 : 32) : (f.mono ? 9 : 17);
    const size_t xing = 4 + side;
    if (f.layer == 3 && available >= xing + 12 &&
        (!memcmp(frame + xing, "Xing", 4) || !memcmp(frame + xing, "Info", 4)) &&
        (Be32(frame + xing + 4) & 1))
        return Be32(frame + xing + 8);
    // VBRI sits 32 bytes after the header: id, version, delay, quality, bytes, frames.
    const size_t vbri = 4 + 32;
    if (available >= vbri + 18 && !memcmp(frame + vbri, "VBRI", 4)) return Be32(frame + vbri + 14);
    return 0;
}

} // namespace

double MpegDuration(const uint8_t* data, size_t size, uint64_t audioBytes) {
    const size_t limit = size < kSyncSearch ? size : kSyncSearch;
    for (size_t pos = 0; pos + 4 <= limit; ++pos) {
        Frame f{};
        if (!ParseHeader(data + pos, &f)) continue;
        // A second header right after the first confirms the sync, where the data reaches it.
        Frame next{};
        if (pos + f.length + 4 <= size && !ParseHeader(data + pos + f.length, &next)) continue;
        if (audioBytes <= pos) return 0;
        // A frame count is believed only when that many frames of the stream's smallest size
        // fit in the audio; otherwise the bytes over the first frame's rate are the estimate.
        const uint64_t frames = FrameCount(data + pos, size - pos, f);
        const uint64_t mostFrames = (audioBytes - pos) / FrameLength(f, BitrateAt(f, 1), 0);
        if (frames != 0 && frames <= mostFrames)
            return static_cast<double>(frames) * f.samples / f.sampleRate;
        return static_cast<double>(audioBytes - pos) * 8.0 / f.bitrate;
    }
    return -1;
}

double WavDuration(const uint8_t* data, size_t size, uint64_t fileBytes) {
    if (size < 12 || memcmp(data, "RIFF", 4) || memcmp(data + 8, "WAVE", 4)) return -1;
    uint32_t byteRate = 0;
    for (size_t pos = 12; pos + 8 <= size;) {
        const uint32_t length = Le32(data + pos + 4);
        if (!memcmp(data + pos, "fmt ", 4) && length >= 16 && pos + 8 + 12 <= size)
            byteRate = Le32(data + pos + 8 + 8);
        if (!memcmp(data + pos, "data", 4)) {
            if (!byteRate) return -1;
            // The data cannot run past the end of the file, whatever its length says.
            const uint64_t left = fileBytes > pos + 8 ? fileBytes - (pos + 8) : 0;
            return static_cast<double>(length < left ? length : left) / byteRate;
        }
        const uint64_t next = pos + 8 + uint64_t(length) + (length & 1);
        if (next > size) break;
        pos = static_cast<size_t>(next);
    }
    return -1;
}

double WavDuration(const uint8_t* data, size_t size) {
    return WavDuration(data, size, size);
}

double FileDuration(const WCHAR* devicePath) {
    HANDLE file =
        CreateFileW(devicePath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return -1;
    DWORD high = 0;
    const DWORD low = GetFileSize(file, &high);
    const uint64_t size = uint64_t(high) << 32 | low;
    auto readAt = [file](uint64_t offset, size_t bytes) {
        std::vector<uint8_t> buffer(bytes);
        LONG offsetHigh = static_cast<LONG>(offset >> 32);
        DWORD got = 0;
        if (SetFilePointer(file, static_cast<LONG>(offset & 0xFFFFFFFFu), &offsetHigh,
                           FILE_BEGIN) == 0xFFFFFFFFu &&
            GetLastError() != NO_ERROR)
            return std::vector<uint8_t>();
        if (!ReadFile(file, buffer.data(), static_cast<DWORD>(bytes), &got, nullptr)) got = 0;
        buffer.resize(got);
        return buffer;
    };
    double seconds = -1;
    std::vector<uint8_t> head = readAt(0, size < kSyncSearch ? size : kSyncSearch);
    if (head.size() >= 12 && !memcmp(head.data(), "RIFF", 4)) {
        seconds = WavDuration(head.data(), head.size(), size);
    } else {
        // An ID3v2 tag comes first: its size is four 7-bit bytes, plus a footer when flagged.
        uint64_t audio = 0;
        if (head.size() >= 10 && !memcmp(head.data(), "ID3", 3)) {
            audio = 10 + (uint64_t(head[6] & 0x7F) << 21 | uint64_t(head[7] & 0x7F) << 14 |
                          uint64_t(head[8] & 0x7F) << 7 | (head[9] & 0x7F));
            if (head[5] & 0x10) audio += 10;
        }
        uint64_t end = size;
        if (size >= 128 && size - 128 >= audio) {
            const std::vector<uint8_t> tail = readAt(size - 128, 3);
            if (tail.size() == 3 && !memcmp(tail.data(), "TAG", 3)) end -= 128;
        }
        if (audio < end) {
            const uint64_t left = end - audio;
            if (audio != 0)
                head = readAt(audio, left < kSyncSearch ? left : kSyncSearch);
            else if (head.size() > left)
                head.resize(static_cast<size_t>(left));
            seconds = MpegDuration(head.data(), head.size(), left);
        }
    }
    CloseHandle(file);
    return seconds;
}

} // namespace player
