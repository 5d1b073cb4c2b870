// Input: the stylus and keys that the host injects, the key state the product reads, and the
// caret.
#include <array>
#include <atomic>

#include "user/user_internal.h"
#include "wce/host_input.h"
#include "wce/kernel.h"

namespace wce::user {

namespace {

// The two bits of a key's state are independent: the first follows the key, while the second stays
// set after release until GetAsyncKeyState reads it.
constexpr BYTE kDown = 1;
constexpr BYTE kPressedSinceQuery = 2;

std::array<std::atomic<BYTE>, 256> keys{};

struct Caret {
    HWND window = nullptr;
    int width = 0, height = 0;
    POINT pos{};
    int hideCount = 1; // shown when it reaches 0
};

// Guards caret, which all threads share. OwnsCaret takes no lock itself, so its callers must
// already hold this one.
std::mutex caretMutex;
Caret caret;

HWND StylusTarget(int x, int y) {
    State& s = Table();
    {
        std::lock_guard lock(s.mutex);
        // A window with capture gets the stylus wherever it is, without the hit test or the
        // enabled check below.
        if (PeekLocked(s.capture)) return s.capture;
    }
    HWND target = WindowFromPoint({x, y});
    if (target == GetDesktopWindow() || !IsWindowEnabled(target)) return nullptr;
    return target;
}

HWND Stylus(UINT message, int x, int y) {
    // Key state is updated before a target is looked for, so it stays right even when no window
    // takes the message.
    if (message == WM_LBUTTONDOWN) keys[VK_LBUTTON] = kDown | kPressedSinceQuery;
    if (message == WM_LBUTTONUP) keys[VK_LBUTTON] &= static_cast<BYTE>(~kDown);
    HWND target = StylusTarget(x, y);
    if (!target) return nullptr;
    POINT pt{x, y};
    if (!ScreenToClient(target, &pt)) return nullptr;
    WPARAM buttons = (keys[VK_LBUTTON] & kDown) ? MK_LBUTTON : 0;
    // Under capture the client coordinates can be negative. The low 16 bits keep the sign: -5
    // becomes 0xFFFB, which GET_X_LPARAM reads back as -5.
    LPARAM lParam = MAKELPARAM(static_cast<WORD>(pt.x), static_cast<WORD>(pt.y));
    return PostInput(target, message, buttons, lParam, {x, y}) ? target : nullptr;
}

// Keys go to the focus window, or to the foreground window when none has the focus.
HWND KeyTarget() {
    State& s = Table();
    std::lock_guard lock(s.mutex);
    if (PeekLocked(s.focus)) return s.focus;
    if (PeekLocked(s.foreground)) return s.foreground;
    return nullptr;
}

HWND PostKey(UINT message, WPARAM wParam, LPARAM lParam) {
    HWND target = KeyTarget();
    if (!target) return nullptr;
    return PostInput(target, message, wParam, lParam, {}) ? target : nullptr;
}

bool OwnsCaret() {
    return caret.window && GetWindowThreadProcessId(caret.window, nullptr) == CurrentThreadId();
}

} // namespace

void ResetInput() {
    for (auto& k : keys)
        k = 0;
    std::lock_guard lock(caretMutex);
    caret = Caret{};
}

void ForgetWindowInput(HWND window) {
    std::lock_guard lock(caretMutex);
    if (caret.window == window) caret = Caret{};
}

} // namespace wce::user

using namespace wce::user;

HWND WceStylusDown(int x, int y) {
    return Stylus(WM_LBUTTONDOWN, x, y);
}
HWND WceStylusMove(int x, int y) {
    return Stylus(WM_MOUSEMOVE, x, y);
}
HWND WceStylusUp(int x, int y) {
    return Stylus(WM_LBUTTONUP, x, y);
}

HWND WceKeyDown(BYTE virtualKey) {
    // Must be read before the state is overwritten. A key that was already down sets bit 30 of
    // lParam, which marks an automatic repeat.
    bool repeat = keys[virtualKey] & kDown;
    keys[virtualKey] = kDown | kPressedSinceQuery;
    return PostKey(WM_KEYDOWN, virtualKey, 1 | (repeat ? 0x40000000 : 0));
}

HWND WceKeyUp(BYTE virtualKey) {
    keys[virtualKey] &= static_cast<BYTE>(~kDown);
    return PostKey(WM_KEYUP, virtualKey, static_cast<LPARAM>(0xC0000001u));
}

// Delivers a character directly, without a key press: the key state stays unchanged and
// TranslateMessage is not involved.
HWND WceTypeChar(WCHAR ch) {
    return PostKey(WM_CHAR, ch, 1);
}

SHORT GetAsyncKeyState(int key) {
    if (key < 0 || key > 255) return 0;
    // Reads the state and clears the pressed bit in one atomic step, so a press is reported once.
    // A held key gives 0x8081 and then 0x8080; one pressed and released since the last call gives
    // 1 and then 0.
    BYTE state = keys[static_cast<size_t>(key)].fetch_and(static_cast<BYTE>(~kPressedSinceQuery));
    SHORT result = (state & kDown) ? static_cast<SHORT>(0x8080) : 0;
    if (state & kPressedSinceQuery) result |= 1;
    return result;
}

SHORT GetKeyState(int key) {
    if (key < 0 || key > 255) return 0;
    return (keys[static_cast<size_t>(key)] & kDown) ? static_cast<SHORT>(0x8080) : 0;
}

BOOL CreateCaret(HWND window, HBITMAP, int width, int height) {
    if (GetWindowThreadProcessId(window, nullptr) != CurrentThreadId()) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    std::lock_guard lock(caretMutex);
    // Replaces whatever caret existed, whichever window had it. The hide count starts at 1, so one
    // ShowCaret is needed before it counts as shown.
    caret = Caret{window, width > 0 ? width : 1, height > 0 ? height : 16, {}, 1};
    return TRUE;
}

BOOL DestroyCaret(void) {
    std::lock_guard lock(caretMutex);
    if (!OwnsCaret()) return FALSE;
    caret = Caret{};
    return TRUE;
}

BOOL SetCaretPos(int x, int y) {
    std::lock_guard lock(caretMutex);
    if (!OwnsCaret()) return FALSE;
    caret.pos = {x, y};
    return TRUE;
}

BOOL GetCaretPos(LPPOINT point) {
    std::lock_guard lock(caretMutex);
    if (!point || !OwnsCaret()) return FALSE;
    *point = caret.pos;
    return TRUE;
}

BOOL ShowCaret(HWND window) {
    std::lock_guard lock(caretMutex);
    // Hiding nests: after CreateCaret and one HideCaret the count is 2 and takes two calls here to
    // reach 0. A further call fails, which keeps the count from going negative.
    if (!OwnsCaret() || (window && window != caret.window) || caret.hideCount == 0) return FALSE;
    --caret.hideCount;
    return TRUE;
}

BOOL HideCaret(HWND window) {
    std::lock_guard lock(caretMutex);
    if (!OwnsCaret() || (window && window != caret.window)) return FALSE;
    ++caret.hideCount;
    return TRUE;
}
