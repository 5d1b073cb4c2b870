// Host side of the windowing family: what the emulator and tests do from outside the
// device. They press the stylus and keys, create windows that belong to other processes,
// and list the windows to compose the screen. Never used by the product.
#pragma once

#include "wce/types.h"

// Stylus at a screen point. Each becomes WM_LBUTTONDOWN, WM_MOUSEMOVE or WM_LBUTTONUP,
// posted to the capture window when there is one, else to the window under the point, with
// the point in its client coordinates. Returns the window that got it, or null.
WINBASEAPI HWND WceStylusDown(int x, int y);
WINBASEAPI HWND WceStylusMove(int x, int y);
WINBASEAPI HWND WceStylusUp(int x, int y);

// A key goes down or up: the key state changes and WM_KEYDOWN / WM_KEYUP is posted to the
// focus window. Returns the window that got it, or null.
WINBASEAPI HWND WceKeyDown(BYTE virtualKey);
WINBASEAPI HWND WceKeyUp(BYTE virtualKey);
// Posts WM_CHAR with one UTF-16 unit to the focus window (text a key press cannot give).
WINBASEAPI HWND WceTypeChar(WCHAR ch);

// CreateWindowExW on the calling thread, for a window that GetWindowThreadProcessId reports
// as belonging to another process.
WINBASEAPI HWND WceCreateWindowForProcess(DWORD processId, DWORD exStyle, const WCHAR* className,
                                          const WCHAR* windowName, DWORD style, int x, int y,
                                          int width, int height, HWND parent);

// One window as the display sees it.
typedef struct WceWindowInfo {
    HWND window;
    HWND parent; // null for a top-level window
    RECT rect;   // screen coordinates
    DWORD style;
    DWORD exStyle;
    BOOL visible; // the window and all its parents are visible
    BYTE alpha;   // layered alpha, 255 when the window is not layered
    DWORD processId;
    DWORD threadId;
} WceWindowInfo;

// Fills up to maxCount entries with every window, top-level windows in z-order from the
// top, each followed by its children (also from the top); returns the number of windows.
WINBASEAPI UINT WceListWindows(WceWindowInfo* windows, UINT maxCount);
