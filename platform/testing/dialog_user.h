// A user at a modal dialog, for tests: the dialog runs on the test's thread while a second
// thread finds its windows and presses its buttons with messages, as the stylus would.
#pragma once

#include <chrono>
#include <thread>

#include "wce/windows.h"

namespace testing_user {

// The top-level window of the class once it is shown, that is, once its controls are made;
// null after ten seconds.
inline HWND WaitForWindow(LPCWSTR className) {
    for (int i = 0; i < 2000; ++i) {
        HWND window = FindWindowW(className, nullptr);
        if (window && IsWindowVisible(window)) return window;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return nullptr;
}

// Waits until no window of the class is left.
inline void WaitUntilGone(LPCWSTR className) {
    while (FindWindowW(className, nullptr))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

inline HWND ChildById(HWND parent, int id) {
    for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (GetWindowLongW(child, GWL_ID) == id) return child;
    return nullptr;
}

inline void Click(HWND dialog, int id) {
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
}

// The file dialogs' controls.
constexpr int kFileListId = 101, kFileNameId = 102;

} // namespace testing_user
