// Drawing costs of one lyrics frame's pieces on the 240x320 screen.
#include <benchmark/benchmark.h>

#include <vector>

#include "wce/gdi.h"
#include "wce/host_screen.h"

namespace {

// Times the GDI calls behind the lyrics drawing one by one, then as a whole frame, and last the
// building of a large region. The drawing benchmarks each set up their own LyricsArea and draw
// into its memory DC; two of them also blit it to the screen DC. Setup and cleanup stay outside
// the timed loops, except in RegionFromRuns, where creating and deleting regions is part of the
// cost.
constexpr char16_t kLine[] = u"Paper boats drift by"; // 20 characters

// A 180x20 top-down RGB565 DIB section in a memory DC, the size of the lyrics area.
struct LyricsArea {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = nullptr;
    HGDIOBJ previous = nullptr;
    LyricsArea() {
        // BITMAPINFO declares a single colour entry, but BI_BITFIELDS needs three masks right
        // behind the header. The negative height puts the top row first; a row is 180 * 2 = 360
        // bytes, a multiple of four, so it has no padding.
        struct {
            BITMAPINFOHEADER header;
            DWORD masks[3];
        } info{{sizeof(BITMAPINFOHEADER), 180, -20, 1, 16, BI_BITFIELDS, 0, 0, 0, 0, 0},
               {0xF800, 0x07E0, 0x001F}};
        void* bits = nullptr;
        bitmap = CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits,
                                  nullptr, 0);
        // The DC's former bitmap is kept so that the destructor can select it back before deleting
        // this one; a bitmap should not be deleted while selected.
        previous = SelectObject(dc, bitmap);
        SetBkMode(dc, TRANSPARENT);
    }
    ~LyricsArea() {
        SelectObject(dc, previous);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
};

void DrawTextLine(benchmark::State& state) {
    LyricsArea area;
    RECT r{0, 0, 180, 20};
    for (auto _ : state)
        benchmark::DoNotOptimize(DrawTextW(area.dc, kLine, -1, &r, DT_VCENTER));
}
BENCHMARK(DrawTextLine);

void FillArea(benchmark::State& state) {
    LyricsArea area;
    RECT r{0, 0, 180, 20};
    HBRUSH brush = CreateSolidBrush(RGB(0, 0, 64));
    for (auto _ : state)
        benchmark::DoNotOptimize(FillRect(area.dc, &r, brush));
    DeleteObject(brush);
}
BENCHMARK(FillArea);

void BlitAreaToScreen(benchmark::State& state) {
    LyricsArea area;
    HDC screen = GetDC(nullptr);
    for (auto _ : state)
        benchmark::DoNotOptimize(BitBlt(screen, 30, 3, 180, 20, area.dc, 0, 0, SRCCOPY));
    ReleaseDC(nullptr, screen);
}
BENCHMARK(BlitAreaToScreen);

void CaptureScreen(benchmark::State& state) {
    std::vector<BYTE> rgb(WCE_SCREEN_RGB888_BYTES);
    for (auto _ : state)
        benchmark::DoNotOptimize(WceCaptureScreen(rgb.data(), UINT(rgb.size())));
}
BENCHMARK(CaptureScreen);

// The window path of one frame: background, previous / current / next line, copy out.
void LyricsFrame(benchmark::State& state) {
    LyricsArea area;
    HDC screen = GetDC(nullptr);
    HBRUSH brush = CreateSolidBrush(RGB(0, 0, 64));
    RECT all{0, 0, 180, 20};
    // Right-aligned, the previous line ends at x = 30, and the next starts at 170, so 30 and 10
    // pixels of their rectangles show.
    RECT previous{-150, 0, 30, 20}, current{0, 0, 180, 20}, next{170, 0, 350, 20};
    for (auto _ : state) {
        // The text is drawn transparently, so this fill is what erases the last frame.
        FillRect(area.dc, &all, brush);
        SetTextColor(area.dc, RGB(128, 128, 128));
        DrawTextW(area.dc, u"Lanterns on the water", -1, &previous, DT_RIGHT | DT_VCENTER);
        SetTextColor(area.dc, RGB(255, 255, 0));
        DrawTextW(area.dc, kLine, -1, &current, DT_VCENTER);
        SetTextColor(area.dc, RGB(128, 128, 128));
        DrawTextW(area.dc, u"\u6708\u5149\u7167\u5728\u6cb3\u9762", -1, &next, DT_VCENTER);
        BitBlt(screen, 30, 3, 180, 20, area.dc, 0, 0, SRCCOPY);
    }
    DeleteObject(brush);
    ReleaseDC(nullptr, screen);
}
BENCHMARK(LyricsFrame);

// A region of every other pixel of the screen, built as the bitmap region helpers build it:
// one rectangle per run, 2000 at a time through ExtCreateRegion, joined with RGN_OR.
void RegionFromRuns(benchmark::State& state) {
    constexpr DWORD kChunk = 2000;
    std::vector<uint8_t> buffer(sizeof(RGNDATAHEADER) + kChunk * sizeof(RECT));
    auto* data = reinterpret_cast<RGNDATA*>(buffer.data());
    RECT* rects = reinterpret_cast<RECT*>(data->Buffer);
    for (auto _ : state) {
        HRGN result = CreateRectRgn(0, 0, 0, 0);
        DWORD count = 0;
        // The count is written anew for each batch because the last may be partial. CombineRgn
        // copies into result, so part can be deleted and the buffer reused.
        auto flush = [&] {
            data->rdh =
                RGNDATAHEADER{sizeof(RGNDATAHEADER), RDH_RECTANGLES, count, 0, {0, 0, 0, 0}};
            HRGN part = ExtCreateRegion(nullptr, DWORD(buffer.size()), data);
            CombineRgn(result, result, part, RGN_OR);
            DeleteObject(part);
            count = 0;
        };
        // Odd rows start at x = 1, giving a checkerboard in which no two rectangles share an edge.
        // That is 120 * 320 = 38400 rectangles: 19 full batches and 400 left for the final flush.
        for (LONG y = 0; y < 320; ++y)
            for (LONG x = y & 1; x < 240; x += 2) {
                rects[count++] = RECT{x, y, x + 1, y + 1};
                if (count == kChunk) flush();
            }
        if (count) flush();
        DeleteObject(result);
    }
}
BENCHMARK(RegionFromRuns)->Unit(benchmark::kMillisecond);

} // namespace
