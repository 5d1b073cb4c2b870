// The built-in control classes: "EDIT" (one line or several, selection, undo, caret) and
// "STATIC" (a text label).
#include <algorithm>

#include "user/user_internal.h"
#include "wce/gdi.h"
#include "wce/kernel.h"

namespace wce::user {

namespace {

constexpr int kDefaultLimit = 0x7FFFFFFE;

struct EditState {
    std::u16string text;
    int start = 0, end = 0; // selection; the caret is at end
    std::u16string undoText;
    int undoStart = 0, undoEnd = 0;
    bool canUndo = false;
    int limit = kDefaultLimit;
    bool focused = false;
};

EditState* StateOf(HWND window) {
    return static_cast<EditState*>(ControlData(window));
}

int Length(const EditState& e) {
    return static_cast<int>(e.text.size());
}

void Notify(HWND window, WORD code) {
    HWND parent = GetParent(window);
    if (parent) {
        WORD id = static_cast<WORD>(GetWindowLongW(window, GWL_ID));
        SendMessageW(parent, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(window));
    }
}

int CaretX(HWND window, const EditState& e) {
    HDC dc = GetDC(window);
    SIZE size{0, 0};
    if (dc) {
        GetTextExtentPoint32W(dc, e.text.c_str(), e.end, &size);
        ReleaseDC(window, dc);
    }
    return size.cx;
}

void Changed(HWND window, EditState& e) {
    if (e.focused) SetCaretPos(CaretX(window, e), 0);
    InvalidateRect(window, nullptr, TRUE);
}

// Replaces the selection with text (cut to the limit); the caret follows the new text.
void ReplaceSelection(HWND window, EditState& e, std::u16string text, bool undoable) {
    int lo = std::min(e.start, e.end), hi = std::max(e.start, e.end);
    int room = e.limit - (Length(e) - (hi - lo));
    if (room < static_cast<int>(text.size())) text.resize(static_cast<size_t>(std::max(room, 0)));
    if (undoable) {
        e.undoText = e.text;
        e.undoStart = e.start;
        e.undoEnd = e.end;
        e.canUndo = true;
    }
    e.text.replace(static_cast<size_t>(lo), static_cast<size_t>(hi - lo), text);
    e.start = e.end = lo + static_cast<int>(text.size());
    Changed(window, e);
    Notify(window, EN_CHANGE);
}

void SetSelection(EditState& e, int start, int end) {
    int n = Length(e);
    if (start == -1) {
        e.start = e.end;
        return;
    }
    if (end < 0 || end > n) end = n;
    start = std::clamp(start, 0, n);
    e.start = std::min(start, end);
    e.end = std::max(start, end);
}

void PaintEdit(HWND window, const EditState& e) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    if (!dc) return;
    RECT client;
    GetClientRect(window, &client);
    DWORD style = static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE));
    std::u16string shown = (style & ES_PASSWORD) ? std::u16string(e.text.size(), u'*') : e.text;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    UINT format = DT_NOPREFIX;
    if (style & ES_CENTER)
        format |= DT_CENTER;
    else if (style & ES_RIGHT)
        format |= DT_RIGHT;
    format |= (style & ES_MULTILINE) ? DT_WORDBREAK | DT_EDITCONTROL : DT_SINGLELINE;
    DrawTextW(dc, shown.c_str(), static_cast<int>(shown.size()), &client, format);
    if (!(style & ES_MULTILINE) && !(format & (DT_CENTER | DT_RIGHT))) {
        TEXTMETRICW tm{};
        GetTextMetricsW(dc, &tm);
        SIZE a{0, 0}, b{0, 0};
        GetTextExtentPoint32W(dc, shown.c_str(), std::min(e.start, e.end), &a);
        GetTextExtentPoint32W(dc, shown.c_str(), std::max(e.start, e.end), &b);
        if (b.cx > a.cx)
            PatBlt(dc, a.cx, 0, b.cx - a.cx, tm.tmHeight, DSTINVERT);
        else if (e.focused)
            PatBlt(dc, a.cx, 0, 1, tm.tmHeight, DSTINVERT); // the caret
    }
    EndPaint(window, &ps);
}

LRESULT CALLBACK EditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto e = std::make_shared<EditState>();
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
        if (cs && cs->lpszName) e->text = cs->lpszName;
        SetControlData(window, e);
        return DefWindowProcW(window, message, wParam, lParam);
    }
    EditState* e = StateOf(window);
    if (!e) return DefWindowProcW(window, message, wParam, lParam);
    DWORD style = static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE));
    switch (message) {
    case WM_SETTEXT:
        e->text = ToString(reinterpret_cast<LPCWSTR>(lParam));
        e->start = e->end = 0;
        e->canUndo = false;
        DefWindowProcW(window, message, wParam, lParam);
        Changed(window, *e);
        return TRUE;
    case WM_GETTEXT: {
        auto* out = reinterpret_cast<LPWSTR>(lParam);
        if (!out || !wParam) return 0;
        size_t n = std::min(e->text.size(), static_cast<size_t>(wParam) - 1);
        std::copy_n(e->text.data(), n, out);
        out[n] = 0;
        return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH:
        return Length(*e);
    case EM_GETSEL:
        if (wParam) *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(e->start);
        if (lParam) *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(e->end);
        return (e->start > 0xFFFF || e->end > 0xFFFF) ? -1 : MAKELONG(e->start, e->end);
    case EM_SETSEL:
        SetSelection(*e, static_cast<int>(wParam), static_cast<int>(lParam));
        Changed(window, *e);
        return 0;
    case EM_REPLACESEL:
        ReplaceSelection(window, *e, ToString(reinterpret_cast<LPCWSTR>(lParam)), wParam != 0);
        return 0;
    case EM_CANUNDO:
        return e->canUndo;
    case EM_UNDO:
        if (!e->canUndo) return FALSE;
        // Undoing twice redoes, as on the device.
        std::swap(e->text, e->undoText);
        std::swap(e->start, e->undoStart);
        std::swap(e->end, e->undoEnd);
        Changed(window, *e);
        Notify(window, EN_CHANGE);
        return TRUE;
    case EM_EMPTYUNDOBUFFER:
        e->canUndo = false;
        return 0;
    case EM_LIMITTEXT:
        e->limit =
            wParam ? static_cast<int>(std::min<WPARAM>(wParam, kDefaultLimit)) : kDefaultLimit;
        return 0;
    case EM_GETLIMITTEXT:
        return e->limit;
    case WM_CHAR: {
        if (style & ES_READONLY) return 0;
        WCHAR ch = static_cast<WCHAR>(wParam);
        if (ch == 8) {
            if (e->start == e->end && e->start > 0) --e->start;
            if (e->start != e->end) ReplaceSelection(window, *e, u"", true);
        } else if (ch == u'\r' && (style & ES_MULTILINE)) {
            ReplaceSelection(window, *e, u"\r\n", true);
        } else if (ch >= 0x20 || ch == u'\t') {
            ReplaceSelection(window, *e, std::u16string(1, ch), true);
        }
        return 0;
    }
    case WM_KEYDOWN:
        switch (wParam) {
        case VK_LEFT:
            e->start = e->end = std::max(0, std::min(e->start, e->end) - (e->start == e->end));
            break;
        case VK_RIGHT:
            e->start = e->end =
                std::min(Length(*e), std::max(e->start, e->end) + (e->start == e->end));
            break;
        case VK_HOME:
            e->start = e->end = 0;
            break;
        case VK_END:
            e->start = e->end = Length(*e);
            break;
        case VK_DELETE:
            if (style & ES_READONLY) return 0;
            if (e->start == e->end && e->end < Length(*e)) ++e->end;
            if (e->start != e->end) ReplaceSelection(window, *e, u"", true);
            return 0;
        default:
            return 0;
        }
        Changed(window, *e);
        return 0;
    case WM_LBUTTONDOWN:
        SetFocus(window);
        return 0;
    case WM_SETFOCUS:
        e->focused = true;
        CreateCaret(window, nullptr, 1, 16);
        SetCaretPos(CaretX(window, *e), 0);
        ShowCaret(window);
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    case WM_KILLFOCUS:
        e->focused = false;
        DestroyCaret();
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    case WM_PAINT:
        PaintEdit(window, *e);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

LRESULT CALLBACK StaticProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SETTEXT: {
        LRESULT r = DefWindowProcW(window, message, wParam, lParam);
        InvalidateRect(window, nullptr, TRUE);
        return r;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        if (!dc) return 0;
        RECT client;
        GetClientRect(window, &client);
        DWORD style = static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE));
        UINT format = DT_WORDBREAK | DT_NOPREFIX;
        if ((style & 3) == SS_CENTER) format |= DT_CENTER;
        if ((style & 3) == SS_RIGHT) format |= DT_RIGHT;
        WCHAR text[512];
        int n = GetWindowTextW(window, text, 512);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        DrawTextW(dc, text, n, &client, format);
        EndPaint(window, &ps);
        return 0;
    }
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

void RegisterControls() {
    WNDCLASSW edit{};
    edit.lpfnWndProc = EditProc;
    edit.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    edit.lpszClassName = u"EDIT";
    RegisterSystemClass(edit);
    WNDCLASSW label{};
    label.lpfnWndProc = StaticProc;
    label.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_STATIC + 1);
    label.lpszClassName = u"STATIC";
    RegisterSystemClass(label);
}

const bool kControlsRegistered = (RegisterControls(), true);

} // namespace

} // namespace wce::user
