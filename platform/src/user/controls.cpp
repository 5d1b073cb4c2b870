// The built-in control classes: "EDIT" (one line or several, selection, undo, caret),
// "STATIC" (a text label), "LISTBOX" (a scrolling list with one selection) and "BUTTON" (a
// push button).
#include <algorithm>

#include "user/user_internal.h"
#include "wce/gdi.h"
#include "wce/kernel.h"

namespace wce::user {

namespace {

// The largest text length in UTF-16 code units that EM_LIMITTEXT accepts. It is also what a limit
// of 0 turns into, so e.limit always fits an int.
constexpr int kDefaultLimit = 0x7FFFFFFE;

// Per-window state of an EDIT control. The text here, not the window's own text, is what
// WM_GETTEXT and painting use, because typing changes only this copy. Selection values are offsets
// in code units into text.
struct EditState {
    std::u16string text;
    int start = 0, end = 0; // selection; the caret is at end
    // A single undo level: a copy of the whole text and selection as they stood before the last
    // undoable replacement. EM_UNDO swaps it with the live values rather than copying it back.
    std::u16string undoText;
    int undoStart = 0, undoEnd = 0;
    bool canUndo = false;
    int limit = kDefaultLimit;
    bool focused = false;
};

// The pointer is borrowed from the shared object that WM_NCCREATE attached to the window. It is
// null before that message has run, and EditProc then falls back to the default procedure.
EditState* StateOf(HWND window) {
    return static_cast<EditState*>(ControlData(window));
}

int Length(const EditState& e) {
    return static_cast<int>(e.text.size());
}

// Sends synchronously, so the parent's WM_COMMAND handler runs before this returns and may query
// or change the control. Callers therefore finish updating text, selection and repaint state
// first. The control id travels in the low word and the code in the high word: id 5 with EN_CHANGE
// (0x0300) gives 0x03000005.
void Notify(HWND window, WORD code) {
    HWND parent = GetParent(window);
    if (parent) {
        WORD id = static_cast<WORD>(GetWindowLongW(window, GWL_ID));
        SendMessageW(parent, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(window));
    }
}

// Measures the text before the caret in the window's device context. The result is an offset from
// the left edge, and 0 when no device context can be had.
int CaretX(HWND window, const EditState& e) {
    HDC dc = GetDC(window);
    SIZE size{0, 0};
    if (dc) {
        GetTextExtentPoint32W(dc, e.text.c_str(), e.end, &size);
        ReleaseDC(window, dc);
    }
    return size.cx;
}

// To be called after a change of text or selection: it moves the system caret if this control has
// the focus, then has the whole client area erased and repainted. It sends no notification;
// callers add EN_CHANGE themselves when the text changed.
void Changed(HWND window, EditState& e) {
    if (e.focused) SetCaretPos(CaretX(window, e), 0);
    InvalidateRect(window, nullptr, TRUE);
}

// Replaces the selection with text (cut to the limit); the caret follows the new text.
void ReplaceSelection(HWND window, EditState& e, std::u16string text, bool undoable) {
    // The bounds are sorted, so this works whichever end of the selection is larger.
    int lo = std::min(e.start, e.end), hi = std::max(e.start, e.end);
    // The selected text is going away, so its length counts as free room. With a limit of 10, 8
    // units of text and 3 selected, room is 10 - (8 - 3) = 5. If the limit was lowered below the
    // current length, room can be negative; it is then taken as 0, so the selection is deleted and
    // nothing is inserted.
    int room = e.limit - (Length(e) - (hi - lo));
    if (room < static_cast<int>(text.size())) text.resize(static_cast<size_t>(std::max(room, 0)));
    if (undoable) {
        // The snapshot has to be taken before the text is altered, with the selection that belongs
        // to it.
        e.undoText = e.text;
        e.undoStart = e.start;
        e.undoEnd = e.end;
        e.canUndo = true;
    }
    e.text.replace(static_cast<size_t>(lo), static_cast<size_t>(hi - lo), text);
    e.start = e.end = lo + static_cast<int>(text.size());
    Changed(window, e);
    // Last step on purpose: a parent that reads the text while handling EN_CHANGE sees the new
    // text and caret.
    Notify(window, EN_CHANGE);
}

// Stores a selection with start not above end. A start of -1 drops the selection and leaves the
// caret where it is; an end that is negative or past the text means the end of the text. For 5
// units of text, (0, -1) selects 0 to 5 and (4, 2) is stored as 2 to 4.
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
    // One asterisk per code unit keeps the length equal to that of the real text, so the selection
    // offsets remain valid for the string that is measured below.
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
    // The offsets measured here start at the left edge, so they fit only a single line drawn flush
    // left. The selection and caret are drawn for that layout alone.
    if (!(style & ES_MULTILINE) && !(format & (DT_CENTER | DT_RIGHT))) {
        TEXTMETRICW tm{};
        GetTextMetricsW(dc, &tm);
        SIZE a{0, 0}, b{0, 0};
        GetTextExtentPoint32W(dc, shown.c_str(), std::min(e.start, e.end), &a);
        GetTextExtentPoint32W(dc, shown.c_str(), std::max(e.start, e.end), &b);
        // Inverting the pixels marks the selection without drawing the text again. If the text
        // before the selection measures 8 pixels and the text up to its end 24, a band 16 pixels
        // wide starting at x = 8 is inverted. When both measure the same there is nothing to mark,
        // and a focused control gets a bar one pixel wide instead.
        if (b.cx > a.cx)
            PatBlt(dc, a.cx, 0, b.cx - a.cx, tm.tmHeight, DSTINVERT);
        else if (e.focused)
            PatBlt(dc, a.cx, 0, 1, tm.tmHeight, DSTINVERT); // the caret
    }
    EndPaint(window, &ps);
}

LRESULT CALLBACK EditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The state is created here, ahead of the lookup below, because the other messages depend on
    // it. The window holds the shared pointer. The creation text is taken over directly, without a
    // limit check or a notification.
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
    // Replaces everything: the caret goes to the start and undo is dropped, since the old snapshot
    // belongs to the text being replaced. The default procedure stores the text in the window as
    // well. No EN_CHANGE is sent on this path.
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
        // wParam is the buffer size including the terminator. A buffer of 4 receives "hel" and a
        // zero from "hello", and the result is 3.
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
        // The packed result has 16 bits for each end, so an offset above 0xFFFF is reported as -1.
        // The two pointers, when given, receive the full values in either case.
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
        // The selection is swapped along with the text because its offsets are valid only for the
        // text it was saved with.
        std::swap(e->start, e->undoStart);
        std::swap(e->end, e->undoEnd);
        Changed(window, *e);
        Notify(window, EN_CHANGE);
        return TRUE;
    case EM_EMPTYUNDOBUFFER:
        e->canUndo = false;
        return 0;
    case EM_LIMITTEXT:
        // A limit of 0 restores the default, and larger values are capped there. Text already in
        // the control is not cut; the limit takes effect at the next replacement.
        e->limit =
            wParam ? static_cast<int>(std::min<WPARAM>(wParam, kDefaultLimit)) : kDefaultLimit;
        return 0;
    case EM_GETLIMITTEXT:
        return e->limit;
    case WM_CHAR: {
        if (style & ES_READONLY) return 0;
        WCHAR ch = static_cast<WCHAR>(wParam);
        if (ch == 8) {
            // Backspace with no selection first selects the unit before the caret, then deletes it
            // as a selection. With the caret at 3 the range becomes 2 to 3; at 0 nothing is
            // selected and nothing happens.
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
            // The comparison counts as 1 when there is no selection and 0 when there is. An arrow
            // key thus moves a bare caret by one unit, but only collapses a selection to its edge:
            // with 2 to 5 selected, left gives 2 and right gives 5, while a caret at 3 goes to 2
            // or 4.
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
            // Works like backspace in the other direction: the unit after the caret is selected,
            // then deleted. At the end of the text nothing happens. It returns at once because
            // ReplaceSelection already repaints.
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
        // Set before the repaint is requested, since PaintEdit draws the caret bar only for a
        // focused control. A new caret starts hidden, so ShowCaret has to follow CreateCaret.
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

// Keeps no state of its own: the text lives in the window and is read back at each paint.
LRESULT CALLBACK StaticProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SETTEXT: {
        // The new text must be stored before the repaint is requested, because painting fetches it
        // from the window.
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
        // The two low style bits are compared as one number, not tested as separate flags:
        // SS_CENTER is 1 and SS_RIGHT is 2, and a value of 0 or 3 leaves the text at the left.
        if ((style & 3) == SS_CENTER) format |= DT_CENTER;
        if ((style & 3) == SS_RIGHT) format |= DT_RIGHT;
        // Room for 511 code units and the terminator; longer text is drawn cut off.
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

// A list box: rows of the system font's height, one selected row shown inverted, scrolled so
// that the selection stays in view. The stylus selects a row (LBN_SELCHANGE) and a second tap
// on the selected row opens it (LBN_DBLCLK); the up and down keys move the selection.
struct ListState {
    std::vector<std::u16string> items;
    // Either a valid index into items or LB_ERR, which is -1, when no row is selected.
    int selected = LB_ERR;
    // Index of the first row drawn. Select moves it just far enough to keep the selection visible.
    int top = 0;
};

int RowHeight(HWND window) {
    TEXTMETRICW tm{};
    HDC dc = GetDC(window);
    if (dc) {
        GetTextMetricsW(dc, &tm);
        ReleaseDC(window, dc);
    }
    // The fallback keeps the result above zero when no metrics are available; VisibleRows and the
    // stylus hit test both divide by it.
    return tm.tmHeight > 0 ? tm.tmHeight : 16;
}

int VisibleRows(HWND window) {
    RECT client;
    GetClientRect(window, &client);
    // Counts whole rows only: 50 pixels with rows of 16 give 3. The minimum of 1 matters in a
    // window shorter than one row, where a count of 0 would make Select scroll to the row after
    // the selected one.
    return std::max(1, static_cast<int>(client.bottom - client.top) / RowHeight(window));
}

// Selects a row and scrolls as little as possible. With 3 visible rows and top at 0, selecting row
// 5 moves top to 3, so rows 3 to 5 show; selecting row 1 next moves top to 1. An index out of
// range clears the selection and leaves the scroll position. It does not notify the parent, so
// LB_SETCURSEL stays silent while stylus and key input send LBN_SELCHANGE themselves.
void Select(HWND window, ListState& list, int index) {
    const int count = static_cast<int>(list.items.size());
    list.selected = index >= 0 && index < count ? index : LB_ERR;
    if (list.selected != LB_ERR) {
        const int rows = VisibleRows(window);
        if (list.selected < list.top) list.top = list.selected;
        if (list.selected >= list.top + rows) list.top = list.selected - rows + 1;
    }
    InvalidateRect(window, nullptr, TRUE);
}

void PaintList(HWND window, const ListState& list) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    if (!dc) return;
    RECT client;
    GetClientRect(window, &client);
    const int row = RowHeight(window);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    // Stops at the bottom edge rather than after the whole rows, so a partly visible last row is
    // drawn too.
    for (int i = list.top, y = 0; i < static_cast<int>(list.items.size()) && y < client.bottom;
         ++i, y += row) {
        RECT line{2, y, client.right, y + row};
        const std::u16string& text = list.items[static_cast<size_t>(i)];
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &line,
                  DT_SINGLELINE | DT_NOPREFIX);
        if (i == list.selected) PatBlt(dc, 0, y, client.right, row, DSTINVERT);
    }
    EndPaint(window, &ps);
}

LRESULT CALLBACK ListProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        SetControlData(window, std::make_shared<ListState>());
        return DefWindowProcW(window, message, wParam, lParam);
    }
    auto* list = static_cast<ListState*>(ControlData(window));
    if (!list) return DefWindowProcW(window, message, wParam, lParam);
    const int count = static_cast<int>(list->items.size());
    const int index = static_cast<int>(wParam);
    switch (message) {
    case LB_ADDSTRING:
        if (!lParam) return LB_ERR;
        list->items.emplace_back(reinterpret_cast<LPCWSTR>(lParam));
        InvalidateRect(window, nullptr, TRUE);
        // count was taken before the insertion, so it equals the index of the new row: the first
        // string added returns 0.
        return count;
    case LB_RESETCONTENT:
        list->items.clear();
        list->selected = LB_ERR;
        list->top = 0;
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    case LB_GETCOUNT:
        return count;
    case LB_GETCURSEL:
        return list->selected;
    case LB_SETCURSEL:
        Select(window, *list, index);
        return index >= 0 && index < count ? index : LB_ERR;
    case LB_GETTEXTLEN:
        return index >= 0 && index < count
                   ? static_cast<LRESULT>(list->items[static_cast<size_t>(index)].size())
                   : LB_ERR;
    case LB_GETTEXT: {
        if (index < 0 || index >= count || !lParam) return LB_ERR;
        const std::u16string& text = list->items[static_cast<size_t>(index)];
        // The message carries no buffer size. The caller must provide room for the LB_GETTEXTLEN
        // result plus one for the terminator.
        std::copy(text.begin(), text.end(), reinterpret_cast<LPWSTR>(lParam));
        reinterpret_cast<LPWSTR>(lParam)[text.size()] = 0;
        return static_cast<LRESULT>(text.size());
    }
    case LB_GETTOPINDEX:
        return list->top;
    case WM_LBUTTONDOWN: {
        SetFocus(window);
        // The row under the stylus, counted from the first visible one: with top at 3, rows of 16
        // pixels and y = 40, this is 3 + 2 = 5. A tap below the last row only takes the focus.
        const int hit = list->top + GET_Y_LPARAM(lParam) / RowHeight(window);
        if (hit >= count) return 0;
        if (hit == list->selected) {
            Notify(window, LBN_DBLCLK);
        } else {
            Select(window, *list, hit);
            Notify(window, LBN_SELCHANGE);
        }
        return 0;
    }
    case WM_KEYDOWN: {
        int next = list->selected;
        // With nothing selected, either arrow key goes to row 0. Otherwise the move stops at the
        // first or last row, and an unchanged row sends no notification.
        if (wParam == VK_UP) next = next == LB_ERR ? 0 : std::max(0, next - 1);
        if (wParam == VK_DOWN) next = next == LB_ERR ? 0 : std::min(count - 1, next + 1);
        if (wParam == VK_RETURN && list->selected != LB_ERR) Notify(window, LBN_DBLCLK);
        // The count test covers the empty list, where the step above still yields 0 although there
        // is no row to select.
        if (next != list->selected && count > 0) {
            Select(window, *list, next);
            Notify(window, LBN_SELCHANGE);
        }
        return 0;
    }
    case WM_PAINT:
        PaintList(window, *list);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

// A push button: its text centred in a frame, inverted while the stylus holds it; lifting the
// stylus inside it, or the space or return key, sends BN_CLICKED to the parent.
struct ButtonState {
    bool pressed = false;
};

LRESULT CALLBACK ButtonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        SetControlData(window, std::make_shared<ButtonState>());
        return DefWindowProcW(window, message, wParam, lParam);
    }
    auto* button = static_cast<ButtonState*>(ControlData(window));
    if (!button) return DefWindowProcW(window, message, wParam, lParam);
    switch (message) {
    case WM_SETTEXT: {
        LRESULT r = DefWindowProcW(window, message, wParam, lParam);
        InvalidateRect(window, nullptr, TRUE);
        return r;
    }
    case WM_LBUTTONDOWN:
        button->pressed = true;
        // Capture directs later stylus messages to this window even outside its area, so the lift
        // arrives and the pressed look can be undone.
        SetCapture(window);
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    case WM_LBUTTONUP: {
        // A lift without a press that began on this button is not a click.
        if (!button->pressed) return 0;
        button->pressed = false;
        ReleaseCapture();
        InvalidateRect(window, nullptr, TRUE);
        RECT client;
        GetClientRect(window, &client);
        const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
        // With capture the lift may lie outside the button, with negative coordinates too. Only a
        // point inside the client area counts, so sliding off before lifting cancels the click.
        // The pressed state and the capture are already cleared when the parent is told.
        if (x >= 0 && y >= 0 && x < client.right && y < client.bottom) Notify(window, BN_CLICKED);
        return 0;
    }
    case WM_KEYDOWN:
        if (wParam == VK_SPACE || wParam == VK_RETURN) Notify(window, BN_CLICKED);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        if (!dc) return 0;
        RECT client;
        GetClientRect(window, &client);
        HBRUSH frame = GetSysColorBrush(COLOR_WINDOWTEXT);
        // The frame is four filled bars, each one pixel thick, along the edges of the client area.
        const RECT edges[] = {{0, 0, client.right, 1},
                              {0, client.bottom - 1, client.right, client.bottom},
                              {0, 0, 1, client.bottom},
                              {client.right - 1, 0, client.right, client.bottom}};
        for (const RECT& edge : edges) FillRect(dc, &edge, frame);
        WCHAR text[128];
        const int n = GetWindowTextW(window, text, 128);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        DrawTextW(dc, text, n, &client, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        if (button->pressed)
            PatBlt(dc, 1, 1, client.right - 2, client.bottom - 2, DSTINVERT);
        EndPaint(window, &ps);
        return 0;
    }
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

void RegisterControls() {
    struct Control {
        const WCHAR* name;
        WNDPROC procedure;
        int background; // a system colour
    };
    static const Control kControls[] = {{u"EDIT", EditProc, COLOR_WINDOW},
                                        {u"STATIC", StaticProc, COLOR_STATIC},
                                        {u"LISTBOX", ListProc, COLOR_WINDOW},
                                        {u"BUTTON", ButtonProc, COLOR_BTNFACE}};
    for (const Control& control : kControls) {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = control.procedure;
        // A class background may be given as a system colour number plus one in place of a brush
        // handle; the one added keeps colour 0 from looking like a null brush.
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(INT_PTR(control.background + 1));
        windowClass.lpszClassName = control.name;
        RegisterSystemClass(windowClass);
    }
}

// The initialiser is run for its side effect: the classes are registered during static
// initialisation, with no explicit call. RegisterSystemClass must therefore be usable at that
// stage.
const bool kControlsRegistered = (RegisterControls(), true);

} // namespace

} // namespace wce::user
