// Host-side view of the emulated screen: what the user sees (the overlay laid over the
// primary surface) as RGB888, as a PNG file, and the raw surfaces for tests. Used by the
// emulator and by tests, never by the product.
#pragma once

#include "wce/types.h"

#define WCE_SCREEN_WIDTH 240
#define WCE_SCREEN_HEIGHT 320
#define WCE_SCREEN_RGB888_BYTES (WCE_SCREEN_WIDTH * WCE_SCREEN_HEIGHT * 3)

// Writes the visible screen as rows top to bottom of R, G, B bytes. `size` must be at least
// WCE_SCREEN_RGB888_BYTES. Each channel is widened by replicating its top bits.
WINBASEAPI BOOL WceCaptureScreen(BYTE* rgb888, UINT size);
// Writes the part `area` of the visible screen (inside the screen) as rows of R, G, B bytes,
// `pitch` bytes from the start of one row to the next.
WINBASEAPI BOOL WceCaptureScreenArea(const RECT* area, BYTE* rgb888, UINT pitch);
// For the one viewer of the live screen: the bounding rectangle of the visible screen's
// pixels that changed since its previous call, empty (all zero) when none did. The first
// call, and the first after a device reset, reports the whole screen.
WINBASEAPI BOOL WceTakeScreenChanges(RECT* changed);
// Saves the visible screen as an 8-bit RGB PNG file at a host path.
WINBASEAPI BOOL WceSaveScreenPng(const char* hostPath);
// A pixel of the primary surface as stored (RGB565); 0 outside the screen.
WINBASEAPI WORD WceGetPrimaryPixel(int x, int y);
// Copies the whole primary surface (WCE_SCREEN_WIDTH x WCE_SCREEN_HEIGHT RGB565 pixels, rows
// top to bottom); `count` must be at least that many pixels.
WINBASEAPI BOOL WceReadPrimarySurface(WORD* pixels, UINT count);
// A pixel of the overlay surface, or OVERLAY_CLEAR_RGB666 where there is none.
WINBASEAPI DWORD WceGetOverlayPixel(int x, int y);
// Whether the overlay is allocated and enabled.
WINBASEAPI BOOL WceIsOverlayEnabled(void);
// Fills the primary surface with a colour.
WINBASEAPI void WceClearScreen(COLORREF color);
