// The menu bar: a window of the class "MenuBar" along the bottom of the screen, owned by the
// window it serves.
#include <string>

#include "shell/shell_internal.h"
#include "wce/gdi.h"
#include "wce/kernel.h"
#include "wce/user.h"

namespace {

// Creates the menu bar as a popup window along the bottom of the screen and finds it again through
// its owner. SHCreateMenuBar registers the class when needed and hands the colour over as the
// creation parameter; the window procedure stores it and paints from it. No list of bars is kept,
// so SHFindMenuBar walks the top-level windows and compares owner and class.
constexpr const char16_t* kClassName = u"MenuBar";

LRESULT CALLBACK MenuBarProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
        // lpCreateParams points at a local variable of SHCreateMenuBar, so the value is copied
        // now, while CreateWindowExW is still running.
        SetWindowLongW(window, GWL_USERDATA,
                       static_cast<LONG>(*static_cast<COLORREF*>(cs->lpCreateParams)));
    }
    if (message == WM_ERASEBKGND) {
        HDC dc = reinterpret_cast<HDC>(wParam);
        RECT r;
        GetClientRect(window, &r);
        // The bar's colour lives in its user data: CLR_DEFAULT for the system's.
        auto color = static_cast<COLORREF>(GetWindowLongW(window, GWL_USERDATA));
        HBRUSH brush =
            color == CLR_DEFAULT ? GetSysColorBrush(COLOR_MENU) : CreateSolidBrush(color);
        FillRect(dc, &r, brush);
        // System colour brushes belong to the system; only the brush created above is deleted.
        if (color != CLR_DEFAULT) DeleteObject(brush);
        RECT edge{0, 0, r.right, 1};
        FillRect(dc, &edge, GetSysColorBrush(COLOR_BTNSHADOW));
        return 1;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Registered on first use, and again after a device reset dropped the program classes.
bool RegisterMenuBarClass() {
    WNDCLASSW wc{};
    if (GetClassInfoW(nullptr, kClassName, &wc)) return true;
    wc.lpfnWndProc = MenuBarProc;
    wc.lpszClassName = kClassName;
    // A class that turns out to exist already serves just as well, so that error counts as
    // success.
    return RegisterClassW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

struct FindOwned {
    HWND owner;
    HWND found;
};

} // namespace

BOOL SHCreateMenuBar(SHMENUBARINFO* info) {
    if (!info || info->cbSize != sizeof(SHMENUBARINFO) || !IsWindow(info->hwndParent)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!RegisterMenuBarClass()) return FALSE;
    int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    COLORREF color = (info->dwFlags & SHCMBF_COLORBK) ? info->clrBk : CLR_DEFAULT;
    DWORD style = WS_POPUP | ((info->dwFlags & SHCMBF_HIDDEN) ? 0 : WS_VISIBLE);
    // For a WS_POPUP window the parent argument sets the owner, which is what SHFindMenuBar
    // compares later.
    HWND bar =
        CreateWindowExW(WS_EX_NOACTIVATE, kClassName, u"", style, 0, height - MENU_BAR_HEIGHT,
                        width, MENU_BAR_HEIGHT, info->hwndParent, nullptr, info->hInstRes, &color);
    if (!bar) return FALSE;
    info->hwndMB = bar;
    return TRUE;
}

HWND SHFindMenuBar(HWND owner) {
    if (!IsWindow(owner)) return nullptr;
    FindOwned search{owner, nullptr};
    EnumWindows(
        [](HWND h, LPARAM lp) -> BOOL {
            auto* s = reinterpret_cast<FindOwned*>(lp);
            WCHAR name[16];
            // The buffer holds 15 characters and the terminator; a longer class name is cut short
            // and still cannot equal the 7 characters of "MenuBar".
            if (GetWindow(h, GW_OWNER) == s->owner && GetClassNameW(h, name, 16) &&
                std::u16string(name) == kClassName) {
                s->found = h;
                // Ends the enumeration, so the first match is the one returned.
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}
