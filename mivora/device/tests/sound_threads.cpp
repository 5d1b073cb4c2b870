// The sound player: play, pause, resume, stop and loop through the engine's sink that the
// device clock paces, followed on the virtual clock so that seconds of sound take no time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "mivora/mivora.h"
#include "wce/host.h"

namespace {

const DWORD kSoundMs = 2000;
const DWORD kPollMs = 200;
const WCHAR kSound[] = u"\\Tone.wav";

void Put16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(value & 0xFF);
    out.push_back((value >> 8) & 0xFF);
}
void Put32(std::vector<uint8_t>& out, uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

// A mono 16-bit PCM WAV file of a quiet 440 Hz tone.
void WriteTone(const WCHAR* path, DWORD milliseconds) {
    const uint32_t rate = 8000;
    const uint32_t samples = rate * milliseconds / 1000;
    std::vector<uint8_t> file;
    file.insert(file.end(), {'R', 'I', 'F', 'F'});
    Put32(file, 36 + samples * 2);
    file.insert(file.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put32(file, 16);       // format chunk size
    Put16(file, 1);        // PCM
    Put16(file, 1);        // channels
    Put32(file, rate);     // samples per second
    Put32(file, rate * 2); // bytes per second
    Put16(file, 2);        // block align
    Put16(file, 16);       // bits per sample
    file.insert(file.end(), {'d', 'a', 't', 'a'});
    Put32(file, samples * 2);
    for (uint32_t i = 0; i < samples; ++i)
        Put16(file, static_cast<uint16_t>(static_cast<int16_t>(
                        2000 * std::sin(2 * 3.14159265358979 * 440 * i / rate))));
    HANDLE handle = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(handle, file.data(), static_cast<DWORD>(file.size()), &written, nullptr));
    CloseHandle(handle);
}

// The test's thread is a device thread, so the clock moves on only while it waits too.
class SoundPlayer : public testing::Test {
protected:
    void SetUp() override {
        WceSetClock(WCE_CLOCK_VIRTUAL, 1);
        WceAttachDeviceThread();
        WriteTone(kSound, kSoundMs);
    }
    void TearDown() override {
        PlaySoundFile(nullptr, 0, 2);
        WceDetachDeviceThread();
    }

    // Device milliseconds that the call takes.
    template <class F> static DWORD Timed(F&& call) {
        const DWORD start = GetTickCount();
        call();
        return GetTickCount() - start;
    }
};

// A synchronous play on a thread of its own, which notes when the sound ended.
struct SynchronousPlay {
    explicit SynchronousPlay(int mode) : mode(mode) {
        start = GetTickCount();
        thread = CreateThread(nullptr, 0, Run, this, 0, nullptr);
    }
    // Device milliseconds from the start until the call returned.
    DWORD Join() {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        return end - start;
    }
    static DWORD Run(LPVOID self) {
        auto* play = static_cast<SynchronousPlay*>(self);
        PlaySoundFile(kSound, play->mode, 0);
        play->end = GetTickCount();
        return 0;
    }
    int mode;
    DWORD start = 0;
    DWORD end = 0;
    HANDLE thread = nullptr;
};

TEST_F(SoundPlayer, ASynchronousPlayReturnsAfterOnePassEvenWithTheLoopBit) {
    for (int mode : {1, 3}) {
        SCOPED_TRACE(mode);
        const DWORD elapsed = Timed([&] { EXPECT_EQ(PlaySoundFile(kSound, mode, 0), 0); });
        // The worker sees the end at its first poll after it.
        EXPECT_GE(elapsed, kSoundMs);
        EXPECT_LE(elapsed, kSoundMs + 2 * kPollMs);
    }
}

TEST_F(SoundPlayer, PauseHoldsTheSoundAndPlayingThePathAgainResumesIt) {
    SynchronousPlay play(1);
    Sleep(1600);
    EXPECT_EQ(PlaySoundFile(nullptr, 0, 1), 0);
    Sleep(1000);
    // The same file in another letter case resumes; once playing, the same call does nothing.
    EXPECT_EQ(PlaySoundFile(u"\\TONE.WAV", 0, 3), 0);
    Sleep(3 * kPollMs);
    EXPECT_EQ(PlaySoundFile(kSound, 0, 3), 0);
    // About one second of pause on top of the sound; a restart would end at 4600 at the
    // earliest, and a pause that did not hold at 2400 at the latest.
    const DWORD elapsed = play.Join();
    EXPECT_GE(elapsed, kSoundMs + 1000 - kPollMs);
    EXPECT_LE(elapsed, kSoundMs + 1000 + 2 * kPollMs);
}

TEST_F(SoundPlayer, StopWaitsForTheWorkerToSeeIt) {
    EXPECT_EQ(PlaySoundFile(kSound, 0, 0), 0);
    Sleep(kPollMs * 5 / 2);
    // The worker polls every 200 ms: the stop returns at its next poll.
    const DWORD elapsed = Timed([] { EXPECT_EQ(PlaySoundFile(nullptr, 0, 2), 0); });
    EXPECT_GT(elapsed, 0u);
    EXPECT_LE(elapsed, kPollMs);
    // With the worker gone, stopping again returns at once.
    EXPECT_EQ(Timed([] { PlaySoundFile(nullptr, 0, 2); }), 0u);
}

TEST_F(SoundPlayer, ASoundEndsOnItsOwnUnlessItLoops) {
    struct Case {
        int mode;
        bool playingAfterTwoPasses;
    } cases[] = {{0, false}, {2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(PlaySoundFile(kSound, c.mode, 0), 0);
        Sleep(kSoundMs * 2 + kSoundMs / 2 + kPollMs / 2);
        // A worker that still plays keeps the stop waiting until its next poll.
        const DWORD elapsed = Timed([] { PlaySoundFile(nullptr, 0, 2); });
        EXPECT_EQ(elapsed > 0, c.playingAfterTwoPasses) << elapsed;
    }
}

TEST_F(SoundPlayer, PlayingAnotherFileStopsTheFirst) {
    const WCHAR other[] = u"\\Short.wav";
    WriteTone(other, 400);
    EXPECT_EQ(PlaySoundFile(kSound, 2, 0), 0);
    Sleep(kPollMs / 2);
    // The looping sound is stopped first; then the short one plays once, to its end.
    const DWORD elapsed = Timed([&] { PlaySoundFile(other, 1, 3); });
    EXPECT_GE(elapsed, 400u);
    EXPECT_LE(elapsed, kPollMs + 400 + 2 * kPollMs);
    EXPECT_EQ(Timed([] { PlaySoundFile(nullptr, 0, 2); }), 0u);
}

TEST_F(SoundPlayer, AFileThatDoesNotRenderEndsTheWorkerWithALogLine) {
    static std::vector<std::u16string> lines;
    WceSetDebugSink([](const WCHAR* line, void*) { lines.push_back(line); }, nullptr);
    const DWORD elapsed = Timed([] { PlaySoundFile(u"\\Missing.wav", 1, 0); });
    WceSetDebugSink(nullptr, nullptr);
    EXPECT_EQ(elapsed, 0u);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].find(u"Error In File ..\\Common\\DXHelp, funcname=PlaySoundThread, line="),
              0u);
    // The player is free for the next sound.
    EXPECT_EQ(Timed([] { PlaySoundFile(nullptr, 0, 2); }), 0u);
    EXPECT_EQ(PlaySoundFile(nullptr, 0, 0), 0);
}

} // namespace
