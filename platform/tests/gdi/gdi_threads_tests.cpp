// GDI used from several threads at once, as the polling thread draws while the player's
// thread creates and deletes objects and the host captures the screen.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "gdi/unifont.h"
#include "gdi/window_surface.h"
#include "gdi_fixture.h"
#include "wce/host_screen.h"

using namespace gdi_test;

namespace {

// Knows only window handle 7 and returns false for others. Client (0, 0) is put at screen (0,
// 100), and the visible part is the 40-row strip from there, in screen coordinates, so a copy to
// client (30, 3) lands at screen (30, 103).
bool WholeScreenWindow(HWND window, bool, wce::gdi::WindowSurface* out) {
    if (window != reinterpret_cast<HWND>(7)) return false;
    out->origin = POINT{0, 100};
    out->visible = {RECT{0, 100, 240, 140}};
    return true;
}

} // namespace

// First in this program, so that these threads are the font's first users: one reads it,
// all see the same glyphs.
TEST(GdiThreads, FontFirstUsedByManyThreadsAtOnce) {
    constexpr int kThreads = 8;
    std::vector<wce::gdi::Glyph> seen(kThreads);
    std::atomic<int> waiting{kThreads};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            --waiting;
            // Spins until all eight threads have arrived, so that their first GlyphOf calls
            // overlap. Without this gate an early thread could have loaded the font before the
            // last one started.
            while (waiting.load() > 0) {
            }
            seen[size_t(t)] = wce::gdi::GlyphOf(u'R');
        });
    for (std::thread& thread : threads)
        thread.join();
    ASSERT_NE(seen[0].rows, nullptr);
    for (const wce::gdi::Glyph& glyph : seen) {
        // Compares pointers, not pixels: every thread must have been given the same row table.
        EXPECT_EQ(glyph.rows, seen[0].rows);
        EXPECT_EQ(glyph.width, 8);
    }
}

TEST(GdiThreads, DrawingCreatingAndCapturingAtOnce) {
    wce::gdi::SetWindowSurfaceQuery(WholeScreenWindow);
    constexpr int kRounds = 300;
    std::atomic<int> failures{0};
    std::thread painter([&] {
        Dib area(16, 180, 20, true, kRed565, kGreen565, kBlue565);
        HDC window = GetDC(reinterpret_cast<HWND>(7));
        RECT all{0, 0, 180, 20};
        for (int i = 0; i < kRounds; ++i) {
            area.Fill(RGB(0, 0, i % 256));
            SetBkMode(area.dc, TRANSPARENT);
            DrawTextW(area.dc, u"Rain on the roof", -1, &all, DT_CENTER | DT_VCENTER);
            int blue = i % 256;
            // The 565 bitmap keeps five bits of blue, and reading widens them by repeating the top
            // bits: 100 comes back as 96 | 3 = 99. The 128-pixel text is centred from x = 26, so
            // (0, 0) holds background alone.
            if (GetPixel(area.dc, 0, 0) != RGB(0, 0, (blue & 0xF8) | (blue >> 5))) ++failures;
            BitBlt(window, 30, 3, 180, 20, area.dc, 0, 0, SRCCOPY);
        }
        ReleaseDC(reinterpret_cast<HWND>(7), window);
    });
    std::thread owner([&] {
        HDC screen = GetDC(nullptr);
        for (int i = 0; i < kRounds; ++i) {
            HDC mem = CreateCompatibleDC(nullptr);
            HBITMAP bitmap = CreateCompatibleBitmap(screen, 16, 16);
            HGDIOBJ old = SelectObject(mem, bitmap);
            HBRUSH brush = CreateSolidBrush(RGB(i % 256, 0, 0));
            RECT r{0, 0, 16, 16};
            FillRect(mem, &r, brush);
            if (DeleteObject(bitmap)) ++failures; // still selected
            SelectObject(mem, old);
            if (!DeleteObject(bitmap) || !DeleteObject(brush) || !DeleteDC(mem)) ++failures;
            wce::gdi::InvalidateWindowSurfaces();
        }
        ReleaseDC(nullptr, screen);
    });
    std::thread host([&] {
        std::vector<BYTE> rgb(WCE_SCREEN_RGB888_BYTES);
        for (int i = 0; i < kRounds / 10; ++i)
            if (!WceCaptureScreen(rgb.data(), UINT(rgb.size()))) ++failures;
    });
    painter.join();
    owner.join();
    host.join();
    EXPECT_EQ(failures.load(), 0);
    // The last round is i = 299, so blue is 299 % 256 = 43, stored as 43 >> 3 = 5 with red and
    // green zero.
    EXPECT_EQ(WceGetPrimaryPixel(30, 103), WORD((kRounds - 1) % 256 >> 3));
    // Removed only after the joins, since the painter draws to window 7 while it runs.
    wce::gdi::SetWindowSurfaceQuery(nullptr);
}
