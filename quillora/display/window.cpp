// The lyrics window: placing the display (overlay first, this window as the fallback), the
// window's class and creation, its memory DC, and its procedure with the stylus drag.
//
// The window belongs to the player's thread, which runs its procedure. Handlers that change
// what the polling thread reads (the window handle, the overlay) take lyricsLock first.
#include "quillora/display/display_util.h"
#include "quillora/lyrics/lyrics_ctrl.h"

using namespace quillora_display;

namespace {

// Puts the lyrics on screen through the overlay or, when that is unavailable or fails to start,
// through a bordered topmost popup. PlaceDisplay makes sure the popup exists in either case, then
// hides it or fits it around lyricsRect, which describes the client area without the border. The
// window procedure finds the controller through g_activeLyricsCtrl and copes with there being
// none. It rebuilds the memory DC on a size change, and at the end of a drag it hands the new
// client area to SetLyricsRect and SaveSettings. Where both locks are held, lyricsLock is taken
// before drawLock.
const WCHAR kClassName[] = u"Lyrics Class";
const WCHAR kWindowName[] = u"Lyrics Window";
// CreateLyricsWindow gives up when its counter reaches this, so the names tried are the plain one
// and the suffixes _000 to _998.
const int kMaxNameNumber = 1000;
const COLORREF kDragOutlineColor = 0x808080;

// The drag, touched only by the window's thread.
INT g_dragging = 0;
// The frame in screen coordinates as the drag began. Offsets are applied to it and not to the last
// outline, so they don't add up from move to move.
RECT g_dragStartRect;
RECT g_dragOutline;
// In client coordinates, like the mouse messages it is compared with. The window stays put until
// the button is released, so the differences equal screen distances.
POINT g_dragStartPoint;

RECT ShiftedRect(const RECT& r, LONG dx, LONG dy) {
    return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

// Draws by XOR straight on the screen, so a second call with an unchanged g_dragOutline removes
// the line. WM_MOUSEMOVE therefore calls it once before changing the rectangle and once after.
void DrawDragOutline() {
    HDC screen = GetDC(nullptr);
    DrawXORRect(screen, g_dragOutline.left, g_dragOutline.top, g_dragOutline.right,
                g_dragOutline.bottom, kDragOutlineColor, 1);
    ReleaseDC(nullptr, screen);
}

HWND FindOwnerWindow() {
    HWND owner = FindWindowW(u"HHTaskBar", nullptr);
    if (!owner) owner = FindWindowW(u"Tray", nullptr);
    if (!owner) owner = WindowFromPoint(POINT{0, 0});
    return owner;
}

} // namespace

void CLyricsCtrl::PlaceDisplay() {
    SectionLock lock(lyricsLock);
    if (!songOpen) return;
    // A settings reload may have replaced the list of file types since the song was opened.
    if (!IsLyricsFileType(songPath)) {
        CloseSong();
        return;
    }
    displayState = 0;
    redrawPending = 1;
    if (!hwnd) {
        hwnd = CreateLyricsWindow(30, 3, 210, 23);
        // Size messages sent during creation arrive before hwnd is assigned and so build no DC,
        // and a reused window sends none; hence the explicit call.
        CreateMemoryDC();
    }
    overlayAvailable = useOverlay ? QueryOverlaySupport() : 0;
    if (overlayAvailable) {
        ConfigureOverlay(lyricsRect.left, lyricsRect.top, lyricsRect.right, lyricsRect.bottom,
                         OVERLAY_FORMAT_RGB666, backColor);
        SetOverlayFont(lyricsFont);
        StopOverlayOutput();
        if (StartOverlayOutput()) {
            if (hwnd) ShowWindow(hwnd, SW_HIDE);
            useOverlay = 1;
            return;
        }
        overlayAvailable = 0;
    }
    useOverlay = 0;
    if (hwnd) {
        const LONG cx = GetSystemMetrics(SM_CXBORDER);
        const LONG cy = GetSystemMetrics(SM_CYBORDER);
        ShowWindow(hwnd, SW_SHOW);
        // The frame is larger than lyricsRect by the border on each side: with a border of 1, {0,
        // 20, 240, 40} becomes {-1, 19, 241, 41}.
        const RECT frame{lyricsRect.left - cx, lyricsRect.top - cy, lyricsRect.right + cx,
                         lyricsRect.bottom + cy};
        WCEMoveWindow(hwnd, &frame, TRUE);
        PostMessageW(hwnd, WM_LYRICS_RAISE, 0, 0);
    }
}

HWND CLyricsCtrl::CreateLyricsWindow(LONG left, LONG top, LONG right, LONG bottom) {
    if (!classRegistered) {
        WNDCLASSW wc{};
        wc.style = CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = LyricsWndProc;
        wc.hInstance = hinstance;
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
        wc.lpszClassName = kClassName;
        // Another controller of this module may have registered the class already; its
        // window is then found and reused below, and the class stays that controller's.
        if (RegisterClassW(&wc))
            classRegistered = 1;
        else if (GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
            return nullptr;
    }

    WCHAR name[64];
    wcscpy(name, kWindowName);
    // A name held by another process leads to the next one, "Lyrics Window" to "Lyrics
    // Window_000"; a window of this process is returned as it is.
    for (int n = 0;;) {
        HWND existing = FindWindowW(kClassName, name);
        if (!existing) break;
        DWORD processId = 0;
        GetWindowThreadProcessId(existing, &processId);
        if (processId == GetCurrentProcessId()) return existing;
        wsprintfW(name, u"%s_%03d", kWindowName, n);
        if (++n == kMaxNameNumber) return nullptr;
    }

    const HWND owner = FindOwnerWindow();
    const int cx = GetSystemMetrics(SM_CXBORDER);
    const int cy = GetSystemMetrics(SM_CYBORDER);
    return CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_TOPMOST, kClassName, name,
                           WS_POPUP | WS_VISIBLE | WS_BORDER, left - cx, top - cy,
                           right - left + 2 * cx, bottom - top + 2 * cy, owner, nullptr, hinstance,
                           nullptr);
}

void CLyricsCtrl::CreateMemoryDC() {
    SectionLock lock(drawLock);
    DeleteMemoryDC();
    if (hwnd) {
        RECT client{};
        GetClientRect(hwnd, &client);
        HDC dc = GetDC(hwnd);
        memDC = CreateCompatibleDC(dc);
        if (memDC) {
            // Made from the window's DC, because a new memory DC holds a monochrome bitmap and
            // would yield another monochrome one.
            memBitmap = CreateCompatibleBitmap(dc, RectWidth(client), RectHeight(client));
            if (memBitmap) SelectObject(memDC, memBitmap);
            SetBkMode(memDC, TRANSPARENT);
            if (lyricsFont) SelectObject(memDC, lyricsFont);
        }
        ReleaseDC(hwnd, dc);
    }
}

// Takes no lock itself: CreateMemoryDC calls it with drawLock held, and the destructor just before
// deleting that lock.
void CLyricsCtrl::DeleteMemoryDC() {
    // The bitmap is deleted after the DC, which releases its selection.
    if (memDC) {
        DeleteDC(memDC);
        memDC = nullptr;
    }
    if (memBitmap) {
        DeleteObject(memBitmap);
        memBitmap = nullptr;
    }
}

LRESULT CALLBACK LyricsWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    CLyricsCtrl* c = g_activeLyricsCtrl;
    if (c && message == g_wakeUpMessage) {
        SectionLock lock(c->lyricsLock);
        c->StopOverlayOutput();
        c->StartOverlayOutput();
        c->redrawPending = 1;
    } else if (c && message == g_settingChangeMessage) {
        c->ReloadSettings();
    }

    switch (message) {
    case WM_DESTROY:
        if (c) {
            SectionLock lock(c->lyricsLock);
            // A null handle makes the next PlaceDisplay create a new window.
            c->hwnd = nullptr;
        }
        break;
    case WM_SIZE:
        if (c) c->CreateMemoryDC();
        break;
    case WM_ERASEBKGND:
        if (c && !c->useOverlay && c->hwnd) {
            RECT client{};
            GetClientRect(window, &client);
            FillRectBackGround(reinterpret_cast<HDC>(wParam), client.left, client.top, client.right,
                               client.bottom, c->backColor);
        }
        return 1;
    case WM_LBUTTONDOWN: {
        g_dragging = 1;
        GetWindowRect(window, &g_dragOutline);
        g_dragStartRect = g_dragOutline;
        g_dragStartPoint = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        DrawDragOutline();
        // With the capture set, moves outside the small window still arrive, with coordinates that
        // may be negative.
        SetCapture(window);
        break;
    }
    case WM_MOUSEMOVE:
        if (g_dragging) {
            DrawDragOutline();
            g_dragOutline = ShiftedRect(g_dragStartRect, GET_X_LPARAM(lParam) - g_dragStartPoint.x,
                                        GET_Y_LPARAM(lParam) - g_dragStartPoint.y);
            DrawDragOutline();
        }
        break;
    case WM_LBUTTONUP:
        if (g_dragging) {
            g_dragStartRect =
                ShiftedRect(g_dragStartRect, GET_X_LPARAM(lParam) - g_dragStartPoint.x,
                            GET_Y_LPARAM(lParam) - g_dragStartPoint.y);
            g_dragging = 0;
            WCEMoveWindow(window, &g_dragStartRect, TRUE);
            ReleaseCapture();
            if (c) {
                RECT client{};
                GetClientRect(window, &client);
                WCEClientToScreen(window, &client);
                SectionLock lock(c->lyricsLock);
                c->SetLyricsRect(client.left, client.top, client.right, client.bottom);
                c->SaveSettings();
            }
        }
        break;
    case WM_LYRICS_RAISE:
        // The message was posted, so the display may have been paused, closed or switched to the
        // overlay since; a hidden window must then stay hidden.
        if (c && !c->useOverlay && c->hwnd && c->displayState == 0) {
            if (!IsWindowVisible(c->hwnd)) ShowWindow(c->hwnd, SW_SHOW);
            SetWindowPos(c->hwnd, HWND_TOPMOST, 0, 0, 0, 0,
                         SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
        }
        break;
    default:
        // Registered messages lie above WM_USER, so the wake-up and settings messages also end in
        // a raise. The raise has its own case and so doesn't post itself again.
        if (message > WM_USER) PostMessageW(window, WM_LYRICS_RAISE, 0, 0);
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}
