// One drawing tick of the lyrics display (three 20-character items in the default 180 x 20
// area) on the window path and on the overlay path, a controller tick that enters a new line
// on either path, and the flush of the changed area into
// the overlay surface against a plain copy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "quillora/lyrics/lyrics_ctrl.h"
#include "wce/host.h"

namespace {

const WCHAR kPrevious[] = u"Rain on the old pier";
const WCHAR kCurrent[] = u"lanterns in the mist";
const WCHAR kNext[] = u"and a boat coming in";
static_assert(sizeof(kPrevious) == 21 * sizeof(WCHAR) && sizeof(kCurrent) == sizeof(kPrevious) &&
              sizeof(kNext) == sizeof(kPrevious));

const RECT kArea{30, 3, 210, 23};

// A fresh device for one benchmark; removed afterwards.
class Device {
public:
    explicit Device(bool overlay) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "bench-display-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        root_ = pattern;
        WceSetDeviceRoot(root_.c_str());
        WceDeviceProfile profile;
        WceGetDeviceProfile(&profile);
        profile.overlayPresent = overlay;
        WceSetDeviceProfile(&profile);
    }
    ~Device() {
        WceResetDevice();
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

private:
    std::string root_;
};

void DrawTicks(benchmark::State& state, CLyricsCtrl& c) {
    const LyricsDrawItem previous{kPrevious, {30, 3, 120, 23}, RGB(128, 128, 128)};
    const LyricsDrawItem current{kCurrent, {40, 3, 210, 23}, RGB(255, 255, 0)};
    const LyricsDrawItem next{kNext, {120, 3, 210, 23}, RGB(255, 255, 255)};
    for (auto _ : state)
        c.DrawLyricsItems(previous, current, next);
}

void BM_TickWindow(benchmark::State& state) {
    Device device(false);
    CLyricsCtrl c;
    c.OpenSong(u"\\Music\\harbour lights.mp3");
    c.PlaceDisplay();
    if (!c.hwnd || c.useOverlay) {
        state.SkipWithError("no lyrics window");
        return;
    }
    DrawTicks(state, c);
}
BENCHMARK(BM_TickWindow);

void StartOverlay(CLyricsCtrl& c) {
    c.useOverlay = 1;
    c.lyricsRect = kArea;
    c.ConfigureOverlay(kArea.left, kArea.top, kArea.right, kArea.bottom, OVERLAY_FORMAT_RGB666,
                       c.backColor);
    c.StartOverlayOutput();
}

void BM_TickOverlay(benchmark::State& state) {
    Device device(true);
    CLyricsCtrl c;
    StartOverlay(c);
    if (!c.overlayEnabled) {
        state.SkipWithError("no overlay");
        return;
    }
    c.transparent = state.range(0);
    DrawTicks(state, c);
}
BENCHMARK(BM_TickOverlay)->ArgName("transparent")->Arg(0)->Arg(1);

// A list of 10,000 lines 3 s apart in place of the controller's lyrics, shown.
void FillLyrics(CLyricsCtrl& c) {
    const WCHAR* const phrases[] = {kPrevious, kCurrent, kNext};
    c.ClearLyrics();
    for (int i = 0; i < 10000; ++i)
        c.AddLyricsLine(i * 3000, phrases[i % 3]);
    c.hasLyrics = 1;
    c.delayTime = 0;
    c.displayState = 0;
}

// Every tick enters the next line: the lookup, the text measured, the speeds and the frame,
// drawn in the window (range 0) or on the overlay (range 1) with its text drawn into the
// back buffer and the flush into the surface.
void BM_TickLineChange(benchmark::State& state) {
    const bool overlay = state.range(0) != 0;
    Device device(overlay);
    CLyricsCtrl c;
    if (overlay) {
        StartOverlay(c);
    } else {
        c.OpenSong(u"\\Music\\harbour lights.mp3");
        c.PlaceDisplay();
    }
    if (overlay ? !c.overlayEnabled : !c.hwnd || c.useOverlay) {
        state.SkipWithError(overlay ? "no overlay" : "no lyrics window");
        return;
    }
    FillLyrics(c);
    int line = 0;
    for (auto _ : state) {
        line = line == 9998 ? 0 : line + 1;
        c.OnPlaybackPosition(line * 3000 + 100);
    }
    if (c.curLineIndex != line) state.SkipWithError("wrong line");
}
BENCHMARK(BM_TickLineChange)->ArgName("overlay")->Arg(0)->Arg(1);

// The flush of the whole lyrics area (180 rows of 20 pixels into a 240-pixel-wide surface).
void BM_FlushDirtyArea(benchmark::State& state) {
    Device device(true);
    CLyricsCtrl c;
    StartOverlay(c);
    if (!c.overlayEnabled) {
        state.SkipWithError("no overlay");
        return;
    }
    for (auto _ : state) {
        c.overlayDirtyRect = kArea;
        c.FlushOverlay(nullptr, FALSE);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * c.overlayBufferBytes);
}
BENCHMARK(BM_FlushDirtyArea);

// The same 14400 bytes copied in one block.
void BM_MemcpySameBytes(benchmark::State& state) {
    const size_t bytes = size_t(kArea.right - kArea.left) * size_t(kArea.bottom - kArea.top) * 4;
    std::vector<BYTE> source(bytes, 0x5A), target(bytes);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_MemcpySameBytes);

} // namespace
