// The modal loop and the message box.
#include "user/modal.h"

#include <string>

#include "wce/gdi.h"
#include "wce/kernel.h"

namespace wce::user {

// Runs a nested message loop and builds the message box on top of it. MessageBoxW creates a popup
// whose window data points at a BoxState on its own stack, adds the text and the buttons, then
// hands control to RunModal. The loop dispatches messages to BoxProc, which records a result and
// sets the done flag; RunModal rereads that flag by reference after each dispatched message and
// then returns. The owner is enabled again only if it was enabled on entry, so a nested dialog
// does not unlock a window that an outer one had disabled.
bool RunModal(HWND owner, const bool& done) {
    const bool ownerEnabled = owner && IsWindowEnabled(owner);
    if (ownerEnabled) EnableWindow(owner, FALSE);
    MSG msg;
    bool quit = false;
    while (!done) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0 || got == -1) {
            quit = got == 0;
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    if (ownerEnabled) EnableWindow(owner, TRUE);
    // After a quit, msg still holds WM_QUIT, so its wParam carries the exit code on to the outer
    // loop. A failed GetMessageW ends the loop without posting anything.
    if (quit) PostQuitMessage(static_cast<int>(msg.wParam));
    return done;
}

namespace {

constexpr LPCWSTR kBoxClass = u"WceMessageBox";
constexpr int kBoxX = 10, kBoxY = 90, kBoxWidth = 220, kBoxHeight = 130;
constexpr int kCaptionHeight = 18;
constexpr int kButtonWidth = 70, kButtonHeight = 24;

struct BoxState {
    std::u16string caption;
    int result = 0;
    int closeResult = IDCANCEL;
    bool done = false;
};

LRESULT CALLBACK BoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null for messages that arrive while CreateWindowExW is still running, because MessageBoxW
    // stores the pointer afterwards; hence the checks below.
    auto* box = reinterpret_cast<BoxState*>(GetWindowLongPtrW(window, GWL_USERDATA));
    switch (message) {
    case WM_COMMAND:
        if (box && HIWORD(wParam) == BN_CLICKED) {
            // The button's control id is itself the value MessageBoxW returns, so no mapping is
            // needed.
            box->result = LOWORD(wParam);
            box->done = true;
        }
        return 0;
    case WM_CLOSE:
        if (box) {
            // Only records the answer. DefWindowProcW would destroy the window here, while
            // MessageBoxW does that itself once the loop has ended.
            box->result = box->closeResult;
            box->done = true;
        }
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        if (!dc) return 0;
        RECT client;
        GetClientRect(window, &client);
        RECT caption{0, 0, client.right, kCaptionHeight};
        FillRect(dc, &caption, GetSysColorBrush(COLOR_ACTIVECAPTION));
        const RECT edges[] = {{0, 0, client.right, 1}, {0, client.bottom - 1, client.right, client.bottom},
                              {0, 0, 1, client.bottom}, {client.right - 1, 0, client.right, client.bottom}};
        for (const RECT& edge : edges) FillRect(dc, &edge, GetSysColorBrush(COLOR_WINDOWFRAME));
        if (box) {
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, GetSysColor(COLOR_CAPTIONTEXT));
            RECT text{4, 1, client.right - 4, kCaptionHeight};
            DrawTextW(dc, box->caption.c_str(), static_cast<int>(box->caption.size()), &text,
                      DT_SINGLELINE | DT_NOPREFIX);
        }
        EndPaint(window, &ps);
        return 0;
    }
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

// Registered on first use, and again after a device reset has dropped the classes.
void RegisterBoxClass() {
    WNDCLASSW box{};
    if (GetClassInfoW(nullptr, kBoxClass, &box)) return;
    box.lpfnWndProc = BoxProc;
    box.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    box.lpszClassName = kBoxClass;
    RegisterClassW(&box);
}

} // namespace
} // namespace wce::user

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    using namespace wce::user;
    RegisterBoxClass();
    BoxState box;
    box.caption = caption ? caption : u"Error";
    struct Button {
        int id;
        LPCWSTR label;
    };
    Button buttons[2] = {{IDOK, u"OK"}, {0, nullptr}};
    switch (type & 0xF) {
    case MB_OKCANCEL:
        buttons[1] = {IDCANCEL, u"Cancel"};
        break;
    case MB_YESNO:
        buttons[0] = {IDYES, u"Yes"};
        buttons[1] = {IDNO, u"No"};
        box.closeResult = IDNO;
        break;
    default:
        // With a lone OK button, closing the box counts as pressing it.
        box.closeResult = IDOK;
        break;
    }
    HWND window = CreateWindowExW(WS_EX_TOPMOST, kBoxClass, box.caption.c_str(), WS_POPUP,
                                  kBoxX, kBoxY, kBoxWidth, kBoxHeight, owner, nullptr, nullptr,
                                  nullptr);
    if (!window) return 0;
    // The window borrows a pointer to a local, so it must be destroyed before this function
    // returns.
    SetWindowLongPtrW(window, GWL_USERDATA, reinterpret_cast<LONG_PTR>(&box));
    CreateWindowExW(0, u"STATIC", text ? text : u"", WS_CHILD | WS_VISIBLE, 6, kCaptionHeight + 6,
                    kBoxWidth - 12, kBoxHeight - kCaptionHeight - kButtonHeight - 18, window,
                    nullptr, nullptr, nullptr);
    const int count = buttons[1].label ? 2 : 1;
    // Equal gaps around the buttons: two give (220 - 140) / 3 = 26, so they start at x 26 and 122;
    // one gives (220 - 70) / 2 = 75.
    const int gap = (kBoxWidth - count * kButtonWidth) / (count + 1);
    for (int i = 0; i < count; ++i) {
        CreateWindowExW(0, u"BUTTON", buttons[i].label, WS_CHILD | WS_VISIBLE,
                        gap + i * (kButtonWidth + gap), kBoxHeight - kButtonHeight - 8,
                        kButtonWidth, kButtonHeight, window,
                        reinterpret_cast<HMENU>(static_cast<intptr_t>(buttons[i].id)), nullptr,
                        nullptr);
    }
    // The popup is created without WS_VISIBLE, so its children exist before it first shows.
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    RunModal(owner, box.done);
    DestroyWindow(window);
    // A loop ended by WM_QUIT leaves done false, and the box then returns 0.
    return box.done ? box.result : 0;
}
