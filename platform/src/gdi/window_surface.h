// The meeting point of GDI and the windowing family: where a window's device context draws
// on the primary surface, and which parts of it are visible.
#pragma once

#include <vector>

#include "wce/types.h"

namespace wce::gdi {

// Where a window's DC draws: the origin of its client area (or of the whole window) in
// screen coordinates, and the parts of it that are visible on the primary surface
// (screen coordinates, windows above it already cut away).
// A window inside a layered top-level window draws on that window's own layer surface
// instead (layer names the layered window, layerRect its window rectangle on the screen).
struct WindowSurface {
    POINT origin;
    std::vector<RECT> visible;
    HWND layer = nullptr;
    RECT layerRect{};
};

// Set by the windowing family; returns false for a window that does not exist. GDI calls it
// with its own lock held, so the windowing family must never call GDI while holding a lock
// that the query takes.
using WindowSurfaceQuery = bool (*)(HWND window, bool wholeWindow, WindowSurface* out);
void SetWindowSurfaceQuery(WindowSurfaceQuery query);

// A DC on the primary surface for the window (GetDC / GetWindowDC / BeginPaint use it).
// Null (ERROR_INVALID_WINDOW_HANDLE) when the query does not know the window.
HDC CreateWindowDc(HWND window, bool wholeWindow);

// The window that a DC was created for, or null.
HWND WindowOfDc(HDC dc);

// Tells GDI that windows moved, were shown, hidden, raised or destroyed: every window DC
// asks the query again before it next draws. Cheap; call it after each such change.
void InvalidateWindowSurfaces();

} // namespace wce::gdi
