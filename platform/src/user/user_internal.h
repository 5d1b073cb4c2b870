// Shared state of the windowing family: the window table, classes, z-order and the helpers
// that the windows, painting, message and input parts use.
//
// Lock order: the table lock (Table().mutex) may be held while a thread queue's lock is
// taken, never the other way round. No window procedure is called with either lock held.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "wce/user.h"

namespace wce::user {

using Region = std::vector<RECT>;

struct WindowClass {
    std::u16string name;
    WNDCLASSW info{}; // lpszClassName points into name
    bool system = false;
    int windows = 0;
};

struct Window {
    HWND handle = nullptr;
    std::shared_ptr<WindowClass> cls;
    WNDPROC proc = nullptr;
    std::u16string text;
    DWORD style = 0;
    DWORD exStyle = 0;
    HWND parent = nullptr; // the desktop for a top-level window
    HWND owner = nullptr;
    RECT rect{}; // in the parent's client coordinates (screen for a top-level window)
    std::vector<HWND> children; // z-order, top first
    HINSTANCE instance = nullptr;
    LONG_PTR userData = 0;
    LONG_PTR id = 0;
    std::vector<BYTE> extra;
    DWORD threadId = 0;
    DWORD processId = 0;
    COLORREF layeredKey = 0;
    BYTE layeredAlpha = 255;
    DWORD layeredFlags = 0;
    // Update region (its bounding rectangle, client coordinates) and pending erases.
    bool updatePending = false;
    RECT update{};
    bool erasePending = false;
    bool ncPaintPending = false;
    bool destroying = false;
    std::shared_ptr<void> control; // state of a built-in control, freed with the window
};

struct State {
    std::mutex mutex;
    std::unordered_map<HWND, std::shared_ptr<Window>> windows;
    std::vector<std::shared_ptr<WindowClass>> classes;
    HWND desktop = nullptr;
    uintptr_t nextHandle = 0x10010;
    HWND focus = nullptr;
    HWND foreground = nullptr;
    HWND capture = nullptr;
};

State& Table();

DWORD CurrentThreadId();
DWORD CurrentProcessId();

// Lookups with the table lock held. Null (and ERROR_INVALID_WINDOW_HANDLE set) for a
// handle that names no window; the desktop is a window.
Window* FindLocked(HWND window);
// As FindLocked, without touching the last error.
Window* PeekLocked(HWND window);

// Geometry with the table lock held, in screen coordinates.
RECT ScreenRectLocked(const Window& w);
RECT ClientScreenRectLocked(const Window& w);
// The client area's offset inside the window rectangle, and its size.
RECT ClientInsets(DWORD style);
// True when the window and all its parents are visible.
bool ShownLocked(const Window& w);

// Region arithmetic on lists of disjoint rectangles.
bool IsEmpty(const RECT& r);
RECT Intersect(const RECT& a, const RECT& b);
void SubtractRect(Region& region, const RECT& cut);
void SubtractRegion(Region& region, const Region& cut);
Region IntersectRegion(const Region& region, const RECT& clip);
RECT Bounds(const Region& region);

// What of a window shows on the screen (screen coordinates), with windows above it cut away
// and, when asked, its own visible children.
Region VisibleRegionLocked(const Window& w, bool wholeWindow, bool clipChildren);

// Exposure after a change of geometry, visibility or z-order: take a snapshot of what shows
// before, change, then call Expose to invalidate what became visible. The moved window (if
// any) is invalidated whole. Expose returns the windows whose erase the calling thread must
// run now (its own windows); other threads are woken to paint.
struct Snapshot {
    std::unordered_map<HWND, Region> visible;
};
Snapshot SnapshotLocked();
struct Exposure {
    std::vector<HWND> eraseNow;
    Region desktop; // newly visible desktop area, screen coordinates
};
Exposure ExposeLocked(const Snapshot& before, HWND moved);
// Runs the erases of Expose on the calling thread and paints the desktop; no lock held.
void FinishExposure(const Exposure& exposure);

// Adds to the update region (client coordinates; null = the whole client area).
void InvalidateLocked(Window& w, const RECT* rect, bool erase);
// Sends WM_NCPAINT and WM_ERASEBKGND if pending for a window of the calling thread.
void EraseNow(HWND window);
// A window of the thread (and of the filter, when given) that needs WM_PAINT, or null.
HWND NextPaintWindowLocked(DWORD threadId, HWND filter);
bool IsSelfOrDescendantLocked(HWND window, HWND ancestor);
// A layered top-level window with its attributes set: it and its children draw on a layer
// surface of its own, which the screen mixes over the windows below (display/layers.h).
bool IsLayerLocked(const Window& w);
// What DefWindowProcW does for WM_ERASEBKGND, WM_NCPAINT and WM_PAINT.
LRESULT DefaultEraseBackground(HWND window, HDC dc);
void DefaultNcPaint(HWND window);
void DefaultPaint(HWND window);

// Removes the windows of a thread that ends, as the device does, without messages.
void DropThreadWindows(DWORD threadId);

// Message queues (messages.cpp).
void EnsureThreadQueue();
void WakeThread(DWORD threadId);
LRESULT CallProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Posts a message produced by input with its time and cursor point.
bool PostInput(HWND window, UINT message, WPARAM wParam, LPARAM lParam, POINT pt);
// Drops timers and queued messages of a window that is being destroyed.
void ForgetWindowMessages(HWND window, DWORD threadId);
void ResetQueues();

// Input state (input.cpp).
void ResetInput();
void ForgetWindowInput(HWND window);

// Built-in classes survive device resets and cannot be unregistered.
void RegisterSystemClass(const WNDCLASSW& wndClass);
// The state a built-in control keeps with its window (null when none or no such window).
void* ControlData(HWND window);
void SetControlData(HWND window, std::shared_ptr<void> data);

// Case-insensitive comparison of names (class names, registered messages).
bool SameName(const std::u16string& a, const std::u16string& b);
std::u16string ToString(LPCWSTR text);

} // namespace wce::user
