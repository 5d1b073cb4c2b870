// Song durations from generated MPEG audio and WAV files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "duration.h"
#include "wce/files.h"
#include "wce/kernel.h"

namespace {

using Bytes = std::vector<uint8_t>;

// MPEG-1 layer III, 128 kbit/s, 44100 Hz, stereo: 417 bytes a frame without padding.
const uint8_t kMpeg1Header[] = {0xFF, 0xFB, 0x90, 0x00};
// MPEG-2 layer III, 64 kbit/s, 22050 Hz, mono: 576 samples, 208 bytes a frame.
const uint8_t kMpeg2MonoHeader[] = {0xFF, 0xF3, 0x80, 0xC0};

Bytes Frames(const uint8_t* header, size_t frameLength, int count) {
    Bytes out;
    for (int i = 0; i < count; ++i) {
        out.insert(out.end(), header, header + 4);
        out.resize(out.size() + frameLength - 4, 0x55);
    }
    return out;
}

void Put32(Bytes* b, size_t at, uint32_t v, bool bigEndian = true) {
    for (int i = 0; i < 4; ++i)
        (*b)[at + i] = static_cast<uint8_t>(bigEndian ? v >> (24 - 8 * i) : v >> (8 * i));
}

void PutText(Bytes* b, size_t at, const char* text) {
    memcpy(b->data() + at, text, strlen(text));
}

Bytes WithXing(Bytes frames, size_t sideInfo, uint32_t count) {
    PutText(&frames, 4 + sideInfo, "Xing");
    Put32(&frames, 4 + sideInfo + 4, 1); // the frame count is present
    Put32(&frames, 4 + sideInfo + 8, count);
    return frames;
}

Bytes WithVbri(Bytes frames, uint32_t count) {
    PutText(&frames, 36, "VBRI");
    Put32(&frames, 36 + 14, count);
    return frames;
}

// A WAV file holding dataBytes of silence.
Bytes Wav(uint32_t byteRate, uint32_t dataBytes, bool extraChunk) {
    Bytes b(12 + 24, 0);
    PutText(&b, 0, "RIFF");
    PutText(&b, 8, "WAVE");
    PutText(&b, 12, "fmt ");
    Put32(&b, 16, 16, false);
    Put32(&b, 20 + 8, byteRate, false);
    if (extraChunk) {
        const Bytes list = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0}; // odd length, padded
        b.insert(b.end(), list.begin(), list.end());
    }
    const size_t data = b.size();
    b.resize(data + 8 + dataBytes, 0);
    PutText(&b, data, "data");
    Put32(&b, data + 4, dataBytes, false);
    return b;
}

TEST(Duration, MpegFramesGiveTheirTime) {
    const Bytes cbr = Frames(kMpeg1Header, 417, 100);
    Bytes falseSync = {0xFF, 0xFB, 0x90, 0x00, 1, 2, 3}; // a header not followed by a frame
    falseSync.insert(falseSync.end(), cbr.begin(), cbr.end());
    const struct {
        const char* what;
        Bytes data;
        uint64_t audioBytes;
        double seconds;
    } cases[] = {
        {"constant bit rate: bytes over the first frame's rate", cbr, cbr.size(),
         417.0 * 100 * 8 / 128000},
        {"a longer file than the bytes read", cbr, 417 * 10000, 417.0 * 10000 * 8 / 128000},
        {"Xing count, MPEG-1 stereo", WithXing(cbr, 32, 1000), 417 * 1000, 1000 * 1152 / 44100.0},
        {"Info count",
         [&] {
             Bytes b = WithXing(cbr, 32, 500);
             PutText(&b, 36, "Info");
             return b;
         }(),
         417 * 500, 500 * 1152 / 44100.0},
        {"Xing count, MPEG-2 mono", WithXing(Frames(kMpeg2MonoHeader, 208, 20), 9, 2205),
         208 * 2205, 2205 * 576 / 22050.0},
        {"VBRI count", WithVbri(cbr, 441), 417 * 441, 441 * 1152 / 44100.0},
        {"a false sync is skipped", falseSync, falseSync.size(),
         (falseSync.size() - 7) * 8 / 128000.0},
        {"no frame", Bytes(4096, 0x00), 4096, -1},
        {"reserved sample rate", Bytes{0xFF, 0xFB, 0x9C, 0x00}, 4, -1},
        {"free bit rate", Bytes{0xFF, 0xFB, 0x00, 0x00}, 4, -1},
        {"empty", Bytes{}, 0, -1},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(player::MpegDuration(c.data.data(), c.data.size(), c.audioBytes), c.seconds,
                    1e-9)
            << c.what;
    }
}

TEST(Duration, WavHeadersGiveDataOverByteRate) {
    const Bytes plain = Wav(176400, 176400 * 3, false);
    const Bytes listed = Wav(88200, 44100, true);
    Bytes noFormat = plain;
    PutText(&noFormat, 12, "junk");
    Bytes cut(plain.begin(), plain.begin() + 30);
    EXPECT_DOUBLE_EQ(player::WavDuration(plain.data(), plain.size()), 3.0);
    EXPECT_DOUBLE_EQ(player::WavDuration(listed.data(), listed.size()), 0.5);
    EXPECT_EQ(player::WavDuration(noFormat.data(), noFormat.size()), -1);
    EXPECT_EQ(player::WavDuration(cut.data(), cut.size()), -1);
    Bytes huge = plain;
    Put32(&huge, 16, 0xFFFFFFF0u, false); // a chunk length past the end
    EXPECT_EQ(player::WavDuration(huge.data(), huge.size()), -1);
}

void WriteFile(const WCHAR* path, const Bytes& data) {
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(::WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &written, nullptr));
    CloseHandle(file);
}

TEST(Duration, FilesSkipTheirTags) {
    const Bytes frames = Frames(kMpeg1Header, 417, 50);
    Bytes tagged = {'I', 'D', '3', 4, 0, 0, 0, 0, 0x02, 0x01}; // ID3v2 of 257 bytes
    tagged.resize(10 + 257, 0xFF); // tag bytes that look like frame syncs
    tagged.insert(tagged.end(), frames.begin(), frames.end());
    Bytes trailer(128, 0);
    memcpy(trailer.data(), "TAG", 3);
    tagged.insert(tagged.end(), trailer.begin(), trailer.end());
    WriteFile(u"\\song.mp3", tagged);
    WriteFile(u"\\sound.wav", Wav(8000, 16000, false));
    WriteFile(u"\\notes.txt", Bytes{'h', 'i'});
    EXPECT_DOUBLE_EQ(player::FileDuration(u"\\song.mp3"), 417.0 * 50 * 8 / 128000);
    EXPECT_DOUBLE_EQ(player::FileDuration(u"\\sound.wav"), 2.0);
    EXPECT_EQ(player::FileDuration(u"\\notes.txt"), -1);
    EXPECT_EQ(player::FileDuration(u"\\missing.mp3"), -1);
}

// An 18 KB file whose header claims years: every length is bounded by the file's size. The
// smallest frame of this stream (32 kbit/s) has 104 bytes, so 18348 bytes hold 176 frames
// at most; a count beyond that falls back to the bytes over the first frame's rate.
TEST(Duration, LengthsAreBoundByTheFileSize) {
    const Bytes frames = Frames(kMpeg1Header, 417, 44); // 18348 bytes
    const double byRate = 18348 * 8 / 128000.0;
    Bytes wavBeyondFile = Wav(8000, 18000, false);
    Put32(&wavBeyondFile, 40, 0xFFFFFFFFu, false); // the data chunk's length
    const struct {
        const WCHAR* file;
        Bytes data;
        double seconds;
    } cases[] = {
        {u"\\xing-count-beyond-file.mp3", WithXing(frames, 32, 0xFFFFFFFFu), byRate},
        {u"\\xing-count-one-past-the-bound.mp3", WithXing(frames, 32, 177), byRate},
        {u"\\xing-count-at-the-bound.mp3", WithXing(frames, 32, 176), 176 * 1152 / 44100.0},
        {u"\\vbri-count-beyond-file.mp3", WithVbri(frames, 1000000), byRate},
        {u"\\wav-data-beyond-file.wav", wavBeyondFile, 18000 / 8000.0},
    };
    for (const auto& c : cases) {
        WriteFile(c.file, c.data);
        EXPECT_NEAR(player::FileDuration(c.file), c.seconds, 1e-9)
            << std::string(c.file, c.file + std::char_traits<char16_t>::length(c.file));
    }
    // The bytes given are the whole file when no file size comes with them.
    EXPECT_DOUBLE_EQ(player::WavDuration(wavBeyondFile.data(), 64), (64 - 44) / 8000.0);
}

} // namespace
