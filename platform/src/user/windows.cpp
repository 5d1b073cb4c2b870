// Window classes and windows: creation and destruction, geometry, z-order, window data,
// searches, focus, activation and capture.
#include <algorithm>

#include "core/device.h"
#include "gdi/window_surface.h"
#include "user/user_internal.h"
#include "wce/gdi.h"
#include "wce/host_input.h"
#include "wce/kernel.h"
#include "wce/wstr.h"

namespace wce::user {

namespace {

// The screen size in pixels. It sizes the desktop window, replaces CW_USEDEFAULT widths and
// heights, and is what GetSystemMetrics reports.
constexpr int kScreenWidth = 240;
constexpr int kScreenHeight = 320;
// Height of a caption bar. ClientInsets and the SM_CYCAPTION metric both use it, so layouts
// computed from the metric agree with the real client area.
constexpr int kCaptionHeight = 26;

LRESULT CALLBACK DesktopProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

// Builds the root window that top-level windows hang from. It works on the State passed in and
// must not call Table(), because it also runs inside the initializer of Table()'s static. The
// class is not added to s.classes, so lookups by name do not find it; the window's own pointer
// keeps it alive.
void CreateDesktopLocked(State& s) {
    auto cls = std::make_shared<WindowClass>();
    cls->name = u"DesktopWindow";
    cls->info.lpfnWndProc = DesktopProc;
    cls->info.lpszClassName = cls->name.c_str();
    cls->system = true;
    cls->windows = 1;
    auto w = std::make_shared<Window>();
    w->handle = reinterpret_cast<HWND>(s.nextHandle);
    // Handles grow in steps of 4 and ResetWindows leaves the counter alone, so a handle held from
    // before a reset does not name a new window.
    s.nextHandle += 4;
    w->cls = cls;
    w->proc = DesktopProc;
    w->style = WS_VISIBLE | WS_CLIPCHILDREN;
    w->rect = {0, 0, kScreenWidth, kScreenHeight};
    w->processId = CurrentProcessId();
    s.desktop = w->handle;
    s.windows[w->handle] = w;
}

// Returns the window system to its starting state. Windows are dropped without any message to
// their procedures, system classes stay registered, and a fresh desktop with a new handle replaces
// the old one.
void ResetWindows() {
    State& s = Table();
    {
        std::lock_guard lock(s.mutex);
        s.windows.clear();
        std::erase_if(s.classes, [](const auto& c) { return !c->system; });
        // Clearing the table skips the usual decrement in DestroyTree, so the counts of the
        // surviving classes have to be zeroed by hand.
        for (auto& c : s.classes)
            c->windows = 0;
        s.focus = s.foreground = s.capture = nullptr;
        CreateDesktopLocked(s);
    }
    ResetQueues();
    ResetInput();
    gdi::InvalidateWindowSurfaces();
}

// Initializing this constant is what registers the hook: the comma expression calls AddResetHook
// and then yields true. The value itself carries no information.
const bool kResetHookAdded = (AddResetHook(ResetWindows), true);

// Class names may be passed as atoms, small integers in place of a pointer. 0xC123 counts as an
// atom, a real string address does not. Null also passes this test, so callers check for null
// first.
bool IsAtom(LPCWSTR name) {
    return reinterpret_cast<uintptr_t>(name) < 0x10000;
}

// Derives the atom from the address of the class object instead of storing it, so it holds for as
// long as the object lives. The result lies in 0xC000..0xFFFE: an object at 0x12340 gives 0x1234
// after the shift, hence 0xD234.
ATOM AtomOf(const WindowClass& c) {
    return static_cast<ATOM>(0xC000 + (reinterpret_cast<uintptr_t>(&c) >> 4) % 0x3FFF);
}

// The class a name (or atom) names, preferring one registered by the given instance.
std::shared_ptr<WindowClass> FindClassLocked(LPCWSTR name, HINSTANCE instance) {
    State& s = Table();
    // Fallback for when no class of the given instance matches.
    std::shared_ptr<WindowClass> any;
    for (auto& c : s.classes) {
        bool match = IsAtom(name) ? AtomOf(*c) == reinterpret_cast<uintptr_t>(name)
                                  : SameName(c->name, name);
        if (!match) continue;
        // The caller's own class wins at once. Otherwise the first match is remembered, and a
        // remembered system class gives way to a later match while a non-system one stays.
        if (c->info.hInstance == instance) return c;
        if (!any || any->system) any = c;
    }
    return any;
}

// Climbs from a child to the window that sits directly on the desktop. A window without WS_CHILD
// is its own answer, and a broken parent chain gives null.
HWND TopLevelOf(State& s, HWND window) {
    Window* w = PeekLocked(window);
    while (w && (w->style & WS_CHILD) && w->parent != s.desktop)
        w = PeekLocked(w->parent);
    return w ? w->handle : nullptr;
}

// Puts a window into its parent's z-order: at the top of its band (topmost windows stay above
// the others), at the bottom, or after a sibling.
void PlaceInZOrderLocked(Window& w, HWND after) {
    Window* parent = PeekLocked(w.parent);
    if (!parent) return;
    auto& list = parent->children;
    // Removing the window first prevents a duplicate entry and keeps it from counting when the
    // bands are measured. For a newly created window this does nothing.
    std::erase(list, w.handle);
    auto topmost = [](HWND h) {
        Window* x = PeekLocked(h);
        return x && (x->exStyle & WS_EX_TOPMOST);
    };
    bool mine = (w.exStyle & WS_EX_TOPMOST) != 0;
    // The band of this window: [first, last) in the list.
    auto bandStart = std::find_if(list.begin(), list.end(), [&](HWND h) { return !topmost(h); });
    // The list runs from top to bottom with the topmost windows in front, so the first non-topmost
    // entry divides the bands. Callers must set WS_EX_TOPMOST on the window before this call,
    // since the flag picks the band.
    auto first = mine ? list.begin() : bandStart;
    auto last = mine ? bandStart : list.end();
    auto at = first;
    if (after == HWND_BOTTOM) {
        at = last;
    } else if (after != HWND_TOP && after != HWND_TOPMOST && after != HWND_NOTOPMOST) {
        auto it = std::find(list.begin(), list.end(), after);
        // The clamp keeps the window in its band whatever sibling was named. With T1, T2, A, B in
        // the list, a normal window placed after T1 would land at index 1 but is moved to 2, just
        // above A. An unknown sibling leaves it at the top of the band.
        if (it != list.end()) at = std::clamp(it + 1, first, last);
    }
    list.insert(at, w.handle);
}

// Returns a copy in z-order, top first, so a caller can go on using it after releasing the lock.
std::vector<HWND> TopLevelWindowsLocked() {
    State& s = Table();
    Window* desktop = PeekLocked(s.desktop);
    return desktop ? desktop->children : std::vector<HWND>{};
}

// Hit test in screen coordinates. Siblings are tried from the top down and the first visible one
// containing the point decides; lower siblings are not tried after that. A hidden window is
// skipped together with its descendants.
HWND DeepestAtLocked(const Window& parent, POINT pt) {
    for (HWND h : parent.children) {
        Window* c = PeekLocked(h);
        if (!c || !(c->style & WS_VISIBLE)) continue;
        RECT r = ScreenRectLocked(*c);
        // Right and bottom edges are exclusive: a window at 0 with width 240 covers x from 0 to
        // 239.
        if (pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom) {
            // Children live in the client area, so a point on the border or caption belongs to the
            // window itself and the search goes no deeper.
            RECT client = ClientScreenRectLocked(*c);
            bool inClient = pt.x >= client.left && pt.x < client.right && pt.y >= client.top &&
                            pt.y < client.bottom;
            HWND deeper = inClient ? DeepestAtLocked(*c, pt) : nullptr;
            return deeper ? deeper : h;
        }
    }
    return nullptr;
}

// Lists a window and its descendants with each parent ahead of its children. DestroyTree relies on
// this order and walks the list backwards to remove children first, and EnumChildWindows relies on
// the root being the first entry.
void CollectTree(HWND window, std::vector<HWND>& out) {
    Window* w = PeekLocked(window);
    if (!w) return;
    out.push_back(window);
    for (HWND c : w->children)
        CollectTree(c, out);
}

// Visibility change of one window with the exposure it causes. Returns the previous state.
bool ChangeVisibility(HWND window, bool show) {
    State& s = Table();
    Exposure exposure;
    {
        std::lock_guard lock(s.mutex);
        Window* w = FindLocked(window);
        if (!w) return false;
        bool was = (w->style & WS_VISIBLE) != 0;
        // Nothing changes, so there is no repaint and focus stays where it is.
        if (was == show) return was;
        // The snapshot has to be taken before the style changes, because ExposeLocked is given it
        // as the earlier state of the screen.
        Snapshot before = SnapshotLocked();
        if (show) {
            w->style |= WS_VISIBLE;
        } else {
            w->style &= ~WS_VISIBLE;
            // Hiding a window hides its descendants too, so focus or foreground held anywhere in
            // the subtree is given up. Only the shared fields are cleared; no WM_KILLFOCUS is sent
            // from here.
            std::vector<HWND> tree;
            CollectTree(window, tree);
            for (HWND h : tree) {
                if (s.focus == h) s.focus = nullptr;
                if (s.foreground == h) s.foreground = nullptr;
            }
        }
        exposure = ExposeLocked(before, show ? window : nullptr);
    }
    // From here on the lock is released, as it is wherever procedures may run: they can call back
    // into functions that take it.
    gdi::InvalidateWindowSurfaces();
    FinishExposure(exposure);
    // This point is reached only after a real change, so the previous state is the opposite of the
    // requested one.
    return !show;
}

// Makes a top-level window the foreground window and gives it the focus. Child windows and those
// with WS_EX_NOACTIVATE are ignored, which lets SetWindowPos call this for any visible window.
void Activate(HWND window) {
    State& s = Table();
    {
        std::lock_guard lock(s.mutex);
        Window* w = PeekLocked(window);
        if (!w || (w->exStyle & WS_EX_NOACTIVATE) || w->parent != s.desktop) return;
        s.foreground = window;
    }
    SetFocus(window);
}

// Common path of CreateWindowExW and WceCreateWindowForProcess. The window is built and entered in
// the table under the lock; the creation messages go out after the lock is released, when the
// handle already works in other calls.
HWND CreateWindowFor(DWORD processId, DWORD exStyle, LPCWSTR className, LPCWSTR windowName,
                     DWORD style, int x, int y, int width, int height, HWND parent, HMENU menu,
                     HINSTANCE instance, LPVOID param) {
    State& s = Table();
    EnsureThreadQueue();
    HWND handle;
    CREATESTRUCTW cs{};
    std::u16string name = ToString(windowName);
    {
        std::lock_guard lock(s.mutex);
        if (!className) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        auto cls = FindClassLocked(className, instance);
        if (!cls) {
            SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
            return nullptr;
        }
        HWND owner = nullptr;
        // A child needs a living parent. For other windows the parent argument means an owner: it
        // is raised to its top-level window and the real parent becomes the desktop. A popup
        // created with a button of dialog D as parent is therefore owned by D.
        if (style & WS_CHILD) {
            if (!parent || !FindLocked(parent)) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return nullptr;
            }
        } else if (parent) {
            if (!FindLocked(parent)) return nullptr;
            owner = parent == s.desktop ? nullptr : TopLevelOf(s, parent);
            parent = s.desktop;
        } else {
            parent = s.desktop;
        }
        // CW_USEDEFAULT in x resets y as well, and in width it replaces the height too; y and
        // height are not examined for it on their own.
        if (x == CW_USEDEFAULT) x = y = 0;
        if (width == CW_USEDEFAULT) {
            width = kScreenWidth;
            height = kScreenHeight;
        }
        auto w = std::make_shared<Window>();
        w->handle = reinterpret_cast<HWND>(s.nextHandle);
        s.nextHandle += 4;
        w->cls = cls;
        w->proc = cls->info.lpfnWndProc;
        w->text = name;
        // The window starts hidden even if WS_VISIBLE was asked for. The ShowWindow call at the
        // end then sees a real change and runs the normal message and repaint steps.
        w->style = style & ~WS_VISIBLE;
        // Topmost bands exist among top-level windows only, so the flag is removed from children.
        w->exStyle = (style & WS_CHILD) ? exStyle & ~WS_EX_TOPMOST : exStyle;
        w->parent = parent;
        w->owner = owner;
        // The rectangle is relative to the client area of the parent. Negative sizes become zero,
        // so the right edge is never left of the left edge.
        w->rect = {x, y, x + std::max(width, 0), y + std::max(height, 0)};
        w->instance = instance;
        // For a child the menu argument carries the control identifier.
        w->id = (style & WS_CHILD) ? reinterpret_cast<LONG_PTR>(menu) : 0;
        // Zero-filled bytes that GetWindowLongW and its relatives address with non-negative
        // indexes. A negative class value counts as no extra bytes.
        w->extra.assign(static_cast<size_t>(std::max(cls->info.cbWndExtra, 0)), 0);
        w->threadId = CurrentThreadId();
        w->processId = processId;
        // UnregisterClassW refuses a class while this count is above zero. DestroyTree and
        // DropThreadWindows take it down again.
        ++cls->windows;
        handle = w->handle;
        s.windows[handle] = w;
        PlaceInZOrderLocked(*w, HWND_TOP);
        // What the procedure sees in WM_NCCREATE and WM_CREATE: defaults already resolved, the
        // owner rather than the desktop as parent of a top-level window, and the style as the
        // caller passed it, WS_VISIBLE included. An atom is not a readable string, so the class
        // name is then null.
        cs = {param,
              instance,
              menu,
              parent == s.desktop ? owner : parent,
              height,
              width,
              y,
              x,
              static_cast<LONG>(style),
              windowName,
              IsAtom(className) ? nullptr : className,
              exStyle};
    }
    // Zero from WM_NCCREATE or -1 from WM_CREATE cancels the creation. After a refused WM_NCCREATE
    // the second message is not sent. If the procedure has already destroyed the window,
    // DestroyWindow just returns FALSE.
    if (!SendMessageW(handle, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) ||
        SendMessageW(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(handle);
        return nullptr;
    }
    if (!IsWindow(handle)) return nullptr; // destroyed while being created
    RECT client;
    GetClientRect(handle, &client);
    // WM_SIZE carries the client size, not the window size. A 100x80 window with a caption reports
    // 98x52.
    SendMessageW(handle, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
    POINT origin{0, 0};
    ClientToScreen(handle, &origin);
    // WM_MOVE gives the client origin relative to the parent's client area for a child, and in
    // screen coordinates for other windows.
    if (style & WS_CHILD) ScreenToClient(GetParent(handle), &origin);
    SendMessageW(handle, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y));
    // Tests the caller's style, since the stored one had WS_VISIBLE removed. SW_SHOW also raises
    // the window and, if it is top-level, activates it.
    if (style & WS_VISIBLE) ShowWindow(handle, SW_SHOW);
    return handle;
}

// Destroys a window, the windows it owns and its descendants. For A with child B and grandchild C,
// WM_DESTROY goes to A, B, C, then WM_NCDESTROY to C, B, A, each window leaving the table right
// after its WM_NCDESTROY.
void DestroyTree(HWND window) {
    State& s = Table();
    std::vector<HWND> owned;
    {
        std::lock_guard lock(s.mutex);
        Window* w = FindLocked(window);
        if (!w || w->destroying) return;
        // Set before any message goes out, so a procedure that calls DestroyWindow on the same
        // window again gets TRUE without starting a second pass.
        w->destroying = true;
        // The owned handles are copied first, because the recursive calls erase entries from the
        // map being walked here.
        for (auto& [h, other] : s.windows)
            if (other->owner == window) owned.push_back(h);
    }
    for (HWND h : owned)
        DestroyTree(h);
    // Hiding while the tree is still in the table exposes what lies beneath and drops focus and
    // foreground, so the removals below need no repaint of their own.
    ChangeVisibility(window, false);
    std::vector<HWND> tree;
    {
        std::lock_guard lock(s.mutex);
        // Collected only now, since procedures of the owned windows have run in between and may
        // have changed the tree. The descendants are marked in the same locked step, so destroying
        // one of them from a handler does not start another pass.
        CollectTree(window, tree);
        for (HWND h : tree)
            PeekLocked(h)->destroying = true;
    }
    for (HWND h : tree)
        CallProc(h, WM_DESTROY, 0, 0);
    // Backwards through the list, so a window goes only after the descendants listed with it.
    for (auto it = tree.rbegin(); it != tree.rend(); ++it) {
        CallProc(*it, WM_NCDESTROY, 0, 0);
        DWORD thread = 0;
        {
            std::lock_guard lock(s.mutex);
            Window* w = PeekLocked(*it);
            // The procedure has just run with the lock released, so the entry is looked up again
            // and may be gone.
            if (!w) continue;
            // Saved now because the erase below frees the window, while ForgetWindowMessages still
            // needs its thread.
            thread = w->threadId;
            if (Window* parent = PeekLocked(w->parent)) std::erase(parent->children, *it);
            --w->cls->windows;
            // Windows that still name this one as owner lose the link, so no owner field keeps a
            // dead handle.
            for (auto& [h, other] : s.windows)
                if (other->owner == *it) other->owner = nullptr;
            if (s.focus == *it) s.focus = nullptr;
            if (s.foreground == *it) s.foreground = nullptr;
            if (s.capture == *it) s.capture = nullptr;
            s.windows.erase(*it);
        }
        ForgetWindowMessages(*it, thread);
        ForgetWindowInput(*it);
    }
    gdi::InvalidateWindowSurfaces();
}

} // namespace

// Removes the windows of one thread without calling any procedure, unlike DestroyTree. Descendants
// go too, even those created by other threads. Windows merely owned by a removed one stay and lose
// their owner.
void DropThreadWindows(DWORD threadId) {
    State& s = Table();
    {
        std::lock_guard lock(s.mutex);
        std::vector<HWND> gone;
        // The desktop is left out by its handle, because collecting its tree would take the
        // windows of other threads along.
        for (auto& [h, w] : s.windows)
            if (w->threadId == threadId && h != s.desktop) CollectTree(h, gone);
        if (gone.empty()) return;
        // Taken before the first erase, as ExposeLocked needs the earlier state for its
        // comparison.
        Snapshot before = SnapshotLocked();
        for (HWND h : gone) {
            Window* w = PeekLocked(h);
            if (!w) continue; // listed twice: a child of another gone window
            if (Window* parent = PeekLocked(w->parent)) std::erase(parent->children, h);
            --w->cls->windows;
            for (auto& [other, ow] : s.windows)
                if (ow->owner == h) ow->owner = nullptr;
            if (s.focus == h) s.focus = nullptr;
            if (s.foreground == h) s.foreground = nullptr;
            if (s.capture == h) s.capture = nullptr;
            s.windows.erase(h);
        }
        // The windows below repaint on their own threads; the desktop keeps what it shows.
        ExposeLocked(before, nullptr);
    }
    gdi::InvalidateWindowSurfaces();
}

// The shared state, created with its desktop on first use. It is allocated and never deleted, so
// it stays valid for code that runs during static destruction. No lock is needed for the desktop
// here: other threads cannot see the state until the initializer has finished.
State& Table() {
    static State* state = [] {
        auto* s = new State;
        CreateDesktopLocked(*s);
        return s;
    }();
    return *state;
}

DWORD CurrentThreadId() {
    return GetCurrentThreadId();
}

DWORD CurrentProcessId() {
    return GetCurrentProcessId();
}

// Lookup without touching the last error, for internal use and for handles that may rightly be
// gone. The pointer is good only while the lock is held, since the table owns the window.
Window* PeekLocked(HWND window) {
    State& s = Table();
    auto it = s.windows.find(window);
    return it == s.windows.end() ? nullptr : it->second.get();
}

// The same lookup for handles given by a caller: an unknown one also sets the last error. The
// caller must hold the lock here too.
Window* FindLocked(HWND window) {
    Window* w = PeekLocked(window);
    if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return w;
}

// Widths taken from each side of a window to get its client area. A captioned window gives left 1,
// top 27, right 1, bottom 1; one with WS_BORDER alone gives 1 on each side.
RECT ClientInsets(DWORD style) {
    LONG border = (style & (WS_BORDER | WS_DLGFRAME)) ? 1 : 0;
    // WS_CAPTION is made of the border and dialog frame bits, so both have to be set; a simple bit
    // test would give bordered windows a caption.
    LONG caption = (style & WS_CAPTION) == WS_CAPTION ? kCaptionHeight : 0;
    return {border, border + caption, border, border};
}

// Window rectangles are stored relative to the parent's client area. This function and
// ClientScreenRectLocked call each other up the parent chain and add the origins. A child at (5,5)
// in a captioned window at (10,20) is at (16,52) on screen.
RECT ScreenRectLocked(const Window& w) {
    RECT r = w.rect;
    if (Window* parent = PeekLocked(w.parent)) {
        RECT origin = ClientScreenRectLocked(*parent);
        r.left += origin.left;
        r.right += origin.left;
        r.top += origin.top;
        r.bottom += origin.top;
    }
    return r;
}

RECT ClientScreenRectLocked(const Window& w) {
    RECT r = ScreenRectLocked(w);
    RECT in = ClientInsets(w.style);
    r.left += in.left;
    r.top += in.top;
    // A window smaller than its frame gets an empty client area instead of an inverted one: with a
    // border and a width of 1, left and right both end up at 1.
    r.right = std::max(r.left, r.right - in.right);
    r.bottom = std::max(r.top, r.bottom - in.bottom);
    return r;
}

// A window is on view only if its own WS_VISIBLE and that of each ancestor up to the desktop are
// set.
bool ShownLocked(const Window& w) {
    for (const Window* x = &w; x; x = PeekLocked(x->parent))
        if (!(x->style & WS_VISIBLE)) return false;
    return true;
}

// Compares without regard to case, for class names and window titles alike. A raw pointer passed
// here is turned into a string first, so it must be neither null nor an atom.
bool SameName(const std::u16string& a, const std::u16string& b) {
    return a.size() == b.size() && _wcsicmp(a.c_str(), b.c_str()) == 0;
}

// Adds a built-in class. The system mark lets it survive ResetWindows, makes UnregisterClassW pass
// it over and reserves its name against RegisterClassW.
void RegisterSystemClass(const WNDCLASSW& wndClass) {
    auto c = std::make_shared<WindowClass>();
    c->name = wndClass.lpszClassName;
    c->info = wndClass;
    // The caller's string may not outlive this call, so the stored pointer is redirected to the
    // class's own copy.
    c->info.lpszClassName = c->name.c_str();
    c->system = true;
    State& s = Table();
    std::lock_guard lock(s.mutex);
    s.classes.push_back(c);
}

// The lock is gone when the caller uses the pointer. The window holds a reference to the data, so
// the pointer is good until the window is removed or SetControlData replaces it.
void* ControlData(HWND window) {
    std::lock_guard lock(Table().mutex);
    Window* w = PeekLocked(window);
    return w ? w->control.get() : nullptr;
}

// Gives the window shared ownership of the data. An unknown handle is ignored, and the window's
// hold on earlier data ends while the lock is held.
void SetControlData(HWND window, std::shared_ptr<void> data) {
    std::lock_guard lock(Table().mutex);
    if (Window* w = PeekLocked(window)) w->control = std::move(data);
}

std::u16string ToString(LPCWSTR text) {
    return text ? std::u16string(text) : std::u16string();
}

} // namespace wce::user

using namespace wce::user;

ATOM RegisterClassW(const WNDCLASSW* wndClass) {
    // The order matters: the name is read only once it is known to be neither null nor an atom.
    if (!wndClass || !wndClass->lpszClassName || IsAtom(wndClass->lpszClassName) ||
        !*wndClass->lpszClassName || !wndClass->lpfnWndProc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    State& s = Table();
    std::lock_guard lock(s.mutex);
    for (auto& c : s.classes) {
        // A name is taken if a system class has it or the same instance registered it. Different
        // instances may use the same name, and FindClassLocked then picks by instance.
        if (SameName(c->name, wndClass->lpszClassName) &&
            (c->system || c->info.hInstance == wndClass->hInstance)) {
            SetLastError(ERROR_CLASS_ALREADY_EXISTS);
            return 0;
        }
    }
    auto c = std::make_shared<WindowClass>();
    c->name = wndClass->lpszClassName;
    c->info = *wndClass;
    c->info.lpszClassName = c->name.c_str();
    // The menu name is not kept, so GetClassInfoW reports none.
    c->info.lpszMenuName = nullptr;
    s.classes.push_back(c);
    return AtomOf(*c);
}

// A null instance matches a class of any instance. System classes are passed over, so trying to
// remove one ends in ERROR_CLASS_DOES_NOT_EXIST.
BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance) {
    State& s = Table();
    std::lock_guard lock(s.mutex);
    if (!className) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    for (auto it = s.classes.begin(); it != s.classes.end(); ++it) {
        auto& c = *it;
        bool match = IsAtom(className) ? AtomOf(*c) == reinterpret_cast<uintptr_t>(className)
                                       : SameName(c->name, className);
        if (!match || c->system || (instance && c->info.hInstance != instance)) continue;
        if (c->windows > 0) {
            SetLastError(ERROR_CLASS_HAS_WINDOWS);
            return FALSE;
        }
        // The erase invalidates both the iterator and the reference c, so the function has to
        // return at once.
        s.classes.erase(it);
        return TRUE;
    }
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
}

// The structure handed back points to the class's own name string, which lives only as long as the
// class stays registered or has windows.
BOOL GetClassInfoW(HINSTANCE instance, LPCWSTR className, LPWNDCLASSW wndClass) {
    State& s = Table();
    std::lock_guard lock(s.mutex);
    auto c = className ? FindClassLocked(className, instance) : nullptr;
    if (!c || !wndClass) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    *wndClass = c->info;
    return TRUE;
}

int GetClassNameW(HWND window, LPWSTR className, int maxCount) {
    State& s = Table();
    std::lock_guard lock(s.mutex);
    Window* w = FindLocked(window);
    if (!w || !className || maxCount <= 0) return 0;
    // One place is kept for the terminator. With room for 5 characters, "Button" becomes "Butt"
    // and 4 is returned.
    int n = std::min<int>(static_cast<int>(w->cls->name.size()), maxCount - 1);
    std::copy_n(w->cls->name.data(), n, className);
    className[n] = 0;
    return n;
}

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x,
                     int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param) {
    return CreateWindowFor(CurrentProcessId(), exStyle, className, windowName, style, x, y, width,
                           height, parent, menu, instance, param);
}

// Records another process as the window's owner process. The window still belongs to the calling
// thread, which therefore is the one that may destroy it.
HWND WceCreateWindowForProcess(DWORD processId, DWORD exStyle, const WCHAR* className,
                               const WCHAR* windowName, DWORD style, int x, int y, int width,
                               int height, HWND parent) {
    return CreateWindowFor(processId, exStyle, className, windowName, style, x, y, width, height,
                           parent, nullptr, nullptr, nullptr);
}

BOOL DestroyWindow(HWND window) {
    State& s = Table();
    {
        std::lock_guard lock(s.mutex);
        Window* w = FindLocked(window);
        if (!w) return FALSE;
        // Only the thread that created a window may destroy it, and the desktop cannot be
        // destroyed this way. WindowFromPoint depends on the desktop being in the table.
        if (window == s.desktop || w->threadId != CurrentThreadId()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        if (w->destroying) return TRUE;
    }
    DestroyTree(window);
    return TRUE;
}

BOOL IsWindow(HWND window) {
    State& s = Table();
    std::lock_guard lock(s.mutex);
    return PeekLocked(window) != nullptr;
}

// Returns whether the window was visible before the call, not whether the call succeeded. Commands
// other than SW_HIDE count as showing.
BOOL ShowWindow(HWND window, int command) {
    State& s = Table();
    bool visible;
    {
        std::lock_guard lock(s.mutex);
        Window* w = FindLocked(window);
        if (!w || window == s.desktop) return FALSE;
        visible = (w->style & WS_VISIBLE) != 0;
    }
    bool show = command != SW_HIDE;
    if (show != visible) {
        // Sent before the style changes and only when visibility really changes, so the procedure
        // still finds the old state.
        SendMessageW(window, WM_SHOWWINDOW, show, 0);
        ChangeVisibility(window, show);
    }
    if (command == SW_SHOW || command == SW_SHOWNORMAL) {
        {
            std::lock_guard lock(s.mutex);
            Window* w = PeekLocked(window);
            // WM_SHOWWINDOW may have destroyed the window, hence the second lookup. A
            // WS_EX_NOACTIVATE window is shown without being raised.
            if (!w || (w->exStyle & WS_EX_NOACTIVATE)) return visible;
        }
        // Raises the window among its siblings and, as SWP_NOACTIVATE is absent, activates it if
        // it is top-level.
        SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    }
    return visible;
}

BOOL IsWindowVisible(HWND window) {
    State& s = Table();
    std::lock_guard lock(s.mutex);
    Window* w = PeekLocked(window);
    return w && ShownLocked(*w);
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) {
    return SetWindowPos(window, nullptr, x, y, width, height,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

// Changes position, size, z-order and visibility in one locked step. What the messages need is
// copied into locals, because the window may not be touched after the lock is released.
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    State& s = Table();
    Exposure exposure;
    bool moved = false, sized = false, activate = false;
    RECT client{};
    POINT origin{};
    {
        std::lock_guard lock(s.mutex);
        Window* w = FindLocked(window);
        if (!w || window == s.desktop) return FALSE;
        // The sibling is checked before anything is modified, so a failed call leaves the window
        // as it was.
        if (!(flags & SWP_NOZORDER) && insertAfter != HWND_TOP && insertAfter != HWND_BOTTOM &&
            insertAfter != HWND_TOPMOST && insertAfter != HWND_NOTOPMOST) {
            Window* after = FindLocked(insertAfter);
            if (!after || after->parent != w->parent) return FALSE;
        }
        Snapshot before = SnapshotLocked();
        RECT r = w->rect;
        // Right and bottom are shifted first, while left and top still hold the old values. Moving
        // {10,10,60,40} to x = 20 gives right = 60 + 10 = 70 and keeps the width of 50.
        if (!(flags & SWP_NOMOVE)) {
            r.right += x - r.left;
            r.bottom += y - r.top;
            r.left = x;
            r.top = y;
        }
        // Applied after the move, so the new size is measured from the new corner.
        if (!(flags & SWP_NOSIZE)) {
            r.right = r.left + std::max(cx, 0);
            r.bottom = r.top + std::max(cy, 0);
        }
        // Compared with the stored rectangle, so WM_MOVE and WM_SIZE are sent only for real
        // changes, whatever the flags say.
        moved = r.left != w->rect.left || r.top != w->rect.top;
        sized = (r.right - r.left) != (w->rect.right - w->rect.left) ||
                (r.bottom - r.top) != (w->rect.bottom - w->rect.top);
        w->rect = r;
        if (!(flags & SWP_NOZORDER)) {
            bool topLevel = w->parent == s.desktop;
            if (topLevel && insertAfter == HWND_TOPMOST) w->exStyle |= WS_EX_TOPMOST;
            if (insertAfter == HWND_NOTOPMOST || insertAfter == HWND_BOTTOM)
                w->exStyle &= ~WS_EX_TOPMOST;
            // A top-level window placed after a sibling joins that sibling's band; otherwise the
            // clamp in PlaceInZOrderLocked would pull it away from the requested place. This has
            // to happen before the placement, which reads the flag.
            if (Window* after = PeekLocked(insertAfter); after && topLevel)
                w->exStyle = (w->exStyle & ~WS_EX_TOPMOST) | (after->exStyle & WS_EX_TOPMOST);
            PlaceInZOrderLocked(*w, insertAfter);
        }
        bool wasVisible = (w->style & WS_VISIBLE) != 0;
        // These flags change visibility without WM_SHOWWINDOW. If both are given, hiding wins
        // because it is applied last.
        if (flags & SWP_SHOWWINDOW) w->style |= WS_VISIBLE;
        if (flags & SWP_HIDEWINDOW) w->style &= ~WS_VISIBLE;
        bool becameVisible = !wasVisible && (w->style & WS_VISIBLE);
        if (!(flags & SWP_NOREDRAW))
            exposure = ExposeLocked(before, moved || sized || becameVisible ? window : nullptr);
        activate = !(flags & SWP_NOACTIVATE) && (w->style & WS_VISIBLE);
        RECT in = ClientInsets(w->style);
        // Client size and origin for the messages, worked out from the new rectangle. The origin
        // is relative to the parent's client area, which for a top-level window equals screen
        // coordinates because the desktop has no frame.
        client = {0, 0, std::max<LONG>(0, r.right - r.left - in.left - in.right),
                  std::max<LONG>(0, r.bottom - r.top - in.top - in.bottom)};
        origin = {r.left + in.left, r.top + in.top};
    }
    wce::gdi::InvalidateWindowSurfaces();
    // The procedure learns its new position and size before the exposure is finished, and
    // activation comes last.
    if (moved) SendMessageW(window, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y));
    if (sized)
        SendMessageW(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
    FinishExposure(exposure);
    if (activate) Activate(window);
    return TRUE;
}

BOOL BringWindowToTop(HWND window) {
    return SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

BOOL GetWindowRect(HWND window, LPRECT rect) {
    State& s = Table();
    std::lock_guard lock(s.mutex);
    Window* w = FindLocked(window);
    if (!w || !rect) return FALSE;
    *rect = ScreenRectLocked(*w);
    return TRUE;
}

BOOL GetClientRect(HWND window, LPRECT rect) {
    State& s = Table();
    std::lock_guard lock(s.mutex);
    Window* w = FindLocked(window);
    if (!w || !rect) return FALSE;
    RECT c = ClientScreenRectLocked(*w);
    *rect = {0, 0, c.right - c.left, c.bottom - c.top};
    return TRUE;
}

BOOL ClientToScreen(HWND window, LPPOINT point) {
    State& s = Table();
    std::lock_guard lock(s.mutex);
    Window* w = FindLocked(window);
    if (!w || !point) return FALSE;
    RECT c = ClientScreenRectLocked(*w);
    point->x += c.left;
    point->y += c.top;
    return TRUE;
}

BOOL ScreenToClient(HWND window, LPPOINT point) {
    State& s = Table();
    std::lock_guard lock(s.mutex);
    Window* w = FindLocked(window);
    if (!w || !point) return FALSE;
    RECT c = ClientScreenRectLocked(*w);
    point->x -= c.left;
    point->y -= c.top;
    return TRUE;
}

// Shifts points by the difference of the two client origins; a null window stands for the screen
// with origin (0,0). From a client area at (11,47) to one at (1,27), each point moves by (10,20).
int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
    State& s = Table();
    std::lock_guard lock(s.mutex);
    POINT a{0, 0}, b{0, 0};
    if (from) {
        Window* w = FindLocked(from);
        if (!w) return 0;
        RECT c = ClientScreenRectLocked(*w);
        a = {c.left, c.top};
    }
    if (to) {
        Window* w = FindLocked(to);
        if (!w) return 0;
        RECT c = ClientScreenRectLocked(*w);
        b = {c.left, c.top};
    }
    LONG dx = a.x - b.x, dy = a.y - b.y;
    for (UINT i = 0; points && i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    // Zero is also the right answer when both origins coincide. Clearing the last error lets a
    // caller tell that from an unknown window.
    SetLastError(ERROR_SUCCESS);
    return MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy));
}

HWND WindowFromPoint(POINT point) {
    State& s = Table();
    std::lock_guard lock(s.mutex);
    HWND found = DeepestAtLocked(*PeekLocked(s.desktop), point);
    return found ? found : s.desktop;
}

// The point is in the parent's client coordinates. Outside the client area the result is null, and
// inside but on no child it is the parent itself. Only direct children are tested, hidden ones
// included, unlike in WindowFromPoint.
HWND ChildWindowFromPoint(HWND parent, POINT point) {
    State& s = Table();
    std::lock_guard lock(s.mutex);
    Window* p = FindLocked(parent);
    if (!p) return nullptr;
    RECT c = ClientScreenRectLocked(*p);
    POINT screen{point.x + c.left, point.y + c.top};
    if (screen.x < c.left || screen.x >= c.right || screen.y < c.top || screen.y >= c.bottom)
        return nullptr;
    for (HWND h : p->children) {
        Window* child = PeekLocked(h);
        RECT r = ScreenRectLocked(*child);
        if (screen.x >= r.left && screen.x < r.right && screen.y >= r.top && screen.y < r.bottom)
            return h;
    }
    return parent;
}

// Searches top-level windows from the top down and returns the first match. A null argument
// matches anything. Titles are compared with the stored text, so no message is sent to other
// threads.
HWND FindWindowW(LPCWSTR className, LPCWSTR windowName) {
    State& s = Table();
    std::lock_guard lock(s.mutex);
    for (HWND h : TopLevelWindowsLocked()) {
        Window* w = PeekLocked(h);
        if (className) {
            bool match = IsAtom(className)
                             ? AtomOf(*w->cls) == reinterpret_cast<uintptr_t>(className)
                             : SameName(w->cls->name, className);
            if (!match) continue;
        }
        if (windowName && !SameName(w->text, windowName)) continue;
        return h;
    }
    return nullptr;
}

BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam) {
    if (!proc) return FALSE;
    // The callback may create or destroy windows, so it runs on a copy of the list with the lock
    // released. IsWindow then skips handles that an earlier callback destroyed.
    std::vector<HWND> list;
    {
        std::lock_guard lock(Table().mutex);
        list = TopLevelWindowsLocked();
    }
    for (HWND h : list)
        if (IsWindow(h) && !proc(h, lParam)) break;
    return TRUE;
}

BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam) {
    if (!proc) return FALSE;
    std::vector<HWND> list;
    {
        std::lock_guard lock(Table().mutex);
        if (!FindLocked(parent)) return FALSE;
        CollectTree(parent, list);
        // The tree listing starts with the parent itself, which is not one of its children. The
        // list cannot be empty, because the parent was just found under the same lock.
        list.erase(list.begin());
    }
    for (HWND h : list)
        if (IsWindow(h) && !proc(h, lParam)) break;
    return TRUE;
}

DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId) {
    State& s = Table();
    std::lock_guard lock(s.mutex);
    Window* w = FindLocked(window);
    if (!w) return 0;
    if (processId) *processId = w->processId;
    return w->threadId;
}

// A child reports its parent and a popup its owner. Other windows report null even when they have
// an owner, which GetWindow with GW_OWNER still returns.
HWND GetParent(HWND window) {
    State& s = Table();
    std::lock_guard lock(s.mutex);
    Window* w = FindLocked(window);
    if (!w) return nullptr;
    if (w->style & WS_CHILD) return w->parent;
    return (w->style & WS_POPUP) ? w->owner : nullptr;
}

HWND GetWindow(HWND window, UINT relation) {
    State& s = Table();
    std::lock_guard lock(s.mutex);
    Window* w = FindLocked(window);
    if (!w) return nullptr;
    // Owner and first child are answered before the parent is looked up, so they also work for the
    // desktop, which has no parent.
    if (relation == GW_OWNER) return w->owner;
    if (relation == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
    Window* parent = PeekLocked(w->parent);
    if (!parent) return nullptr;
    const auto& list = parent->children;
    // The list is in z-order, so the next window is the one directly below and the previous the
    // one directly above.
    auto it = std::find(list.begin(), list.end(), window);
    switch (relation) {
    case GW_HWNDFIRST:
        return list.front();
    case GW_HWNDLAST:
        return list.back();
    case GW_HWNDNEXT:
        return (it == list.end() || it + 1 == list.end()) ? nullptr : *(it + 1);
    case GW_HWNDPREV:
        return (it == list.begin() || it == list.end()) ? nullptr : *(it - 1);
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
}

HWND GetDesktopWindow(void) {
    State& s = Table();
    std::lock_guard lock(s.mutex);
    return s.desktop;
}

// Follows real parent links only. Being owned does not count, and a window is not its own child.
BOOL IsChild(HWND parent, HWND window) {
    State& s = Table();
    std::lock_guard lock(s.mutex);
    Window* w = PeekLocked(window);
    while (w && (w->style & WS_CHILD)) {
        if (w->parent == parent) return TRUE;
        w = PeekLocked(w->parent);
    }
    return FALSE;
}

int GetWindowTextW(HWND window, LPWSTR text, int maxCount) {
    if (!text || maxCount <= 0) return 0;
    DWORD thread = GetWindowThreadProcessId(window, nullptr);
    // A thread id of zero does not prove that the handle is unknown, since the desktop is created
    // without one being assigned. IsWindow settles it.
    if (!thread && !IsWindow(window)) return 0;
    // Within the same thread the procedure is asked, so a window that answers WM_GETTEXT itself
    // can supply its own text.
    if (thread == CurrentThreadId())
        return static_cast<int>(SendMessageW(window, WM_GETTEXT, static_cast<WPARAM>(maxCount),
                                             reinterpret_cast<LPARAM>(text)));
    // Another thread's window: read the stored text instead of waiting for that thread.
    std::lock_guard lock(Table().mutex);
    // The lock was released since the first check, so the window may have gone in the meantime.
    Window* w = FindLocked(window);
    if (!w) return 0;
    int n = std::min<int>(static_cast<int>(w->text.size()), maxCount - 1);
    std::copy_n(w->text.data(), n, text);
    text[n] = 0;
    return n;
}

int GetWindowTextLengthW(HWND window) {
    DWORD thread = GetWindowThreadProcessId(window, nullptr);
    if (!thread && !IsWindow(window)) return 0;
    if (thread == CurrentThreadId())
        return static_cast<int>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0));
    std::lock_guard lock(Table().mutex);
    Window* w = FindLocked(window);
    return w ? static_cast<int>(w->text.size()) : 0;
}

// The text is not stored here: WM_SETTEXT goes to the procedure, which decides what to do with it
// and whether the call succeeds.
BOOL SetWindowTextW(HWND window, LPCWSTR text) {
    if (!IsWindow(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

LONG_PTR GetWindowLongPtrW(HWND window, int index) {
    State& s = Table();
    std::lock_guard lock(s.mutex);
    Window* w = FindLocked(window);
    if (!w) return 0;
    switch (index) {
    case GWL_STYLE:
        return static_cast<LONG>(w->style);
    case GWL_EXSTYLE:
        return static_cast<LONG>(w->exStyle);
    case GWL_WNDPROC:
        return reinterpret_cast<LONG_PTR>(w->proc);
    case GWL_USERDATA:
        return w->userData;
    case GWL_ID:
        return w->id;
    case GWL_HINSTANCE:
        return reinterpret_cast<LONG_PTR>(w->instance);
    case GWL_HWNDPARENT:
        return reinterpret_cast<LONG_PTR>(w->owner);
    default:
        break;
    }
    // The negative test comes first, because the cast would turn such an index into a huge one.
    // With 12 extra bytes and 8-byte values, index 4 still fits and 5 does not.
    if (index < 0 || static_cast<size_t>(index) + sizeof(LONG_PTR) > w->extra.size()) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    LONG_PTR value;
    // The index need not be aligned for the type, so the value is copied by bytes.
    std::memcpy(&value, w->extra.data() + index, sizeof value);
    return value;
}

// Replaces one value and returns the old one. The instance and the owner can be read by
// GetWindowLongPtrW but have no case here, so they fail with ERROR_INVALID_INDEX.
LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value) {
    State& s = Table();
    LONG_PTR old = 0;
    bool geometry = false;
    Exposure exposure;
    bool layering = false;
    {
        std::lock_guard lock(s.mutex);
        Window* w = FindLocked(window);
        if (!w) return 0;
        switch (index) {
        case GWL_STYLE:
            old = static_cast<LONG>(w->style);
            // Visibility changes through ShowWindow only.
            w->style = (static_cast<DWORD>(value) & ~WS_VISIBLE) | (w->style & WS_VISIBLE);
            // Border and caption bits decide the client area, so a style change makes the window
            // surfaces out of date.
            geometry = true;
            break;
        case GWL_EXSTYLE:
        {
            old = static_cast<LONG>(w->exStyle);
            const bool wasLayer = IsLayerLocked(*w);
            // Needed in case the change turns the window into a layer or back, which alters what
            // is exposed.
            Snapshot before = SnapshotLocked();
            // The topmost band changes through SetWindowPos only.
            w->exStyle =
                (static_cast<DWORD>(value) & ~WS_EX_TOPMOST) | (w->exStyle & WS_EX_TOPMOST);
            // Leaving the layered style forgets the layering attributes.
            if (!(w->exStyle & WS_EX_LAYERED)) w->layeredFlags = 0;
            layering = wasLayer != IsLayerLocked(*w);
            if (layering) exposure = ExposeLocked(before, window);
            geometry = layering;
            break;
        }
        case GWL_WNDPROC:
            // A window must keep a procedure to call, so null is refused and the current one
            // stays.
            if (!value) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return 0;
            }
            old = reinterpret_cast<LONG_PTR>(w->proc);
            w->proc = reinterpret_cast<WNDPROC>(value);
            break;
        case GWL_USERDATA:
            old = w->userData;
            w->userData = value;
            break;
        case GWL_ID:
            old = w->id;
            w->id = value;
            break;
        default:
            if (index < 0 || static_cast<size_t>(index) + sizeof(LONG_PTR) > w->extra.size()) {
                SetLastError(ERROR_INVALID_INDEX);
                return 0;
            }
            std::memcpy(&old, w->extra.data() + index, sizeof old);
            std::memcpy(w->extra.data() + index, &value, sizeof value);
        }
    }
    if (geometry) wce::gdi::InvalidateWindowSurfaces();
    if (layering) FinishExposure(exposure);
    // The old value may well be zero; a cleared last error tells that apart from a failure.
    SetLastError(ERROR_SUCCESS);
    return old;
}

// Non-negative indexes read 4 bytes here instead of a whole LONG_PTR, so a class with 4 extra
// bytes can use index 0. Negative indexes go through GetWindowLongPtrW and are cut to 32 bits.
LONG GetWindowLongW(HWND window, int index) {
    if (index >= 0) {
        State& s = Table();
        std::lock_guard lock(s.mutex);
        Window* w = FindLocked(window);
        if (!w) return 0;
        if (static_cast<size_t>(index) + sizeof(LONG) > w->extra.size()) {
            SetLastError(ERROR_INVALID_INDEX);
            return 0;
        }
        LONG value;
        std::memcpy(&value, w->extra.data() + index, sizeof value);
        return value;
    }
    return static_cast<LONG>(GetWindowLongPtrW(window, index));
}

LONG SetWindowLongW(HWND window, int index, LONG value) {
    if (index >= 0) {
        State& s = Table();
        std::lock_guard lock(s.mutex);
        Window* w = FindLocked(window);
        if (!w) return 0;
        if (static_cast<size_t>(index) + sizeof(LONG) > w->extra.size()) {
            SetLastError(ERROR_INVALID_INDEX);
            return 0;
        }
        // The old bytes are read before they are overwritten, and only these 4 are touched, so
        // neighbouring values stay intact.
        LONG old;
        std::memcpy(&old, w->extra.data() + index, sizeof old);
        std::memcpy(w->extra.data() + index, &value, sizeof value);
        return old;
    }
    if (index == GWL_WNDPROC) {
        // A procedure does not fit in 32 bits here.
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    return static_cast<LONG>(SetWindowLongPtrW(window, index, value));
}

BOOL SetLayeredWindowAttributes(HWND window, COLORREF key, BYTE alpha, DWORD flags) {
    State& s = Table();
    Exposure exposure;
    {
        std::lock_guard lock(s.mutex);
        Window* w = FindLocked(window);
        if (!w) return FALSE;
        if (!(w->exStyle & WS_EX_LAYERED)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        const bool wasLayer = IsLayerLocked(*w);
        Snapshot before = SnapshotLocked();
        // The flags are replaced as a whole, while key and alpha change only if their flag is
        // given; a value set earlier otherwise stays stored.
        w->layeredFlags = flags;
        if (flags & LWA_COLORKEY) w->layeredKey = key;
        if (flags & LWA_ALPHA) w->layeredAlpha = alpha;
        if (wasLayer == IsLayerLocked(*w)) return TRUE; // the mix changes, nothing to paint
        exposure = ExposeLocked(before, window);
    }
    wce::gdi::InvalidateWindowSurfaces();
    FinishExposure(exposure);
    return TRUE;
}

BOOL GetLayeredWindowAttributes(HWND window, COLORREF* key, BYTE* alpha, DWORD* flags) {
    State& s = Table();
    std::lock_guard lock(s.mutex);
    Window* w = FindLocked(window);
    if (!w) return FALSE;
    if (!(w->exStyle & WS_EX_LAYERED)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Each output is optional, so a caller may pass null for what it does not need.
    if (key) *key = w->layeredKey;
    if (alpha) *alpha = w->layeredAlpha;
    if (flags) *flags = w->layeredFlags;
    return TRUE;
}

BOOL EnableWindow(HWND window, BOOL enable) {
    bool wasDisabled;
    {
        State& s = Table();
        std::lock_guard lock(s.mutex);
        Window* w = FindLocked(window);
        if (!w) return FALSE;
        wasDisabled = (w->style & WS_DISABLED) != 0;
        // The window already is in the requested state, so no message is sent. For a disabled
        // window and enable = FALSE, both sides are true.
        if (wasDisabled == !enable) return wasDisabled;
        if (enable)
            w->style &= ~WS_DISABLED;
        else
            w->style |= WS_DISABLED;
        // A disabled window cannot hold the focus; SetFocus refuses such windows too. The field is
        // simply cleared, without WM_KILLFOCUS from here.
        if (!enable && s.focus == window) s.focus = nullptr;
    }
    SendMessageW(window, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return wasDisabled;
}

BOOL IsWindowEnabled(HWND window) {
    State& s = Table();
    std::lock_guard lock(s.mutex);
    Window* w = FindLocked(window);
    return w && !(w->style & WS_DISABLED);
}

int GetSystemMetrics(int index) {
    switch (index) {
    case SM_CXSCREEN:
    case SM_CXFULLSCREEN:
        return kScreenWidth;
    case SM_CYSCREEN:
        return kScreenHeight;
    case SM_CYFULLSCREEN:
        // The screen less one caption bar: 320 - 26 = 294.
        return kScreenHeight - kCaptionHeight;
    case SM_CXBORDER:
    case SM_CYBORDER:
        return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
        return 1;
    case SM_CXEDGE:
    case SM_CYEDGE:
        return 2;
    case SM_CYCAPTION:
    case SM_CYMENU:
        return kCaptionHeight;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL:
        return 13;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR:
        return 32;
    case SM_CXSMICON:
    case SM_CYSMICON:
        return 16;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
        return 4;
    case SM_MOUSEPRESENT:
    case SM_DEBUG:
        return 0;
    default:
        return 0;
    }
}

// Moves the single focus shared by all threads and returns the previous holder. Null clears it. An
// unknown or disabled window is refused and changes nothing.
HWND SetFocus(HWND window) {
    State& s = Table();
    HWND old;
    {
        std::lock_guard lock(s.mutex);
        if (window) {
            Window* w = FindLocked(window);
            if (!w || (w->style & WS_DISABLED)) return nullptr;
        }
        old = s.focus;
        // Setting the focus where it already is sends no messages.
        if (old == window) return old;
        s.focus = window;
    }
    // The field has already changed, so handlers see the new state. The old holder may belong to
    // another thread, and SendNotifyMessageW does not wait for that one.
    if (old) SendNotifyMessageW(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0);
    if (window) SendMessageW(window, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    return old;
}

HWND GetFocus(void) {
    State& s = Table();
    std::lock_guard lock(s.mutex);
    Window* w = PeekLocked(s.focus);
    // The focus is one value for the whole system, but a thread sees it only if the window is its
    // own.
    return w && w->threadId == CurrentThreadId() ? s.focus : nullptr;
}

HWND GetForegroundWindow(void) {
    State& s = Table();
    std::lock_guard lock(s.mutex);
    return s.foreground;
}

BOOL SetForegroundWindow(HWND window) {
    {
        std::lock_guard lock(Table().mutex);
        Window* w = FindLocked(window);
        if (!w || w->parent != Table().desktop) return FALSE;
    }
    // SWP_NOACTIVATE keeps SetWindowPos from activating. The foreground is set below instead,
    // which also works for hidden windows and those with WS_EX_NOACTIVATE.
    SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    {
        std::lock_guard lock(Table().mutex);
        Table().foreground = window;
    }
    SetFocus(window);
    return TRUE;
}

HWND GetActiveWindow(void) {
    State& s = Table();
    std::lock_guard lock(s.mutex);
    Window* w = PeekLocked(s.foreground);
    return w && w->threadId == CurrentThreadId() ? s.foreground : nullptr;
}

HWND SetActiveWindow(HWND window) {
    // Read before the switch, which overwrites the value. It is null when the active window
    // belongs to another thread.
    HWND old = GetActiveWindow();
    if (!SetForegroundWindow(window)) return nullptr;
    return old;
}

// Directs the capture to a window, or drops it when given null. The former holder is told through
// WM_CAPTURECHANGED, with the new window as lParam, unless it is the same window.
HWND SetCapture(HWND window) {
    State& s = Table();
    HWND old;
    {
        std::lock_guard lock(s.mutex);
        if (window && !FindLocked(window)) return nullptr;
        old = s.capture;
        s.capture = window;
    }
    if (old && old != window)
        SendNotifyMessageW(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(window));
    return old;
}

BOOL ReleaseCapture(void) {
    State& s = Table();
    HWND old;
    {
        std::lock_guard lock(s.mutex);
        old = s.capture;
        // Cleared before the message is sent, so a handler that asks for the capture no longer
        // finds the old holder.
        s.capture = nullptr;
    }
    if (old) SendNotifyMessageW(old, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND GetCapture(void) {
    State& s = Table();
    std::lock_guard lock(s.mutex);
    Window* w = PeekLocked(s.capture);
    return w && w->threadId == CurrentThreadId() ? s.capture : nullptr;
}

// Lists each top-level window in z-order, followed by its descendants. The result is the full
// count even if fewer entries were written, so a call with a null array tells how large it must
// be.
UINT WceListWindows(WceWindowInfo* windows, UINT maxCount) {
    State& s = Table();
    std::lock_guard lock(s.mutex);
    std::vector<HWND> all;
    for (HWND h : TopLevelWindowsLocked())
        CollectTree(h, all);
    for (UINT i = 0; windows && i < maxCount && i < all.size(); ++i) {
        Window* w = PeekLocked(all[i]);
        // Top-level windows report a null parent instead of the desktop. Alpha is 255, fully
        // opaque, unless the window is layered and LWA_ALPHA is in force.
        windows[i] = {w->handle,
                      w->parent == s.desktop ? nullptr : w->parent,
                      ScreenRectLocked(*w),
                      w->style,
                      w->exStyle,
                      ShownLocked(*w),
                      (w->exStyle & WS_EX_LAYERED) && (w->layeredFlags & LWA_ALPHA)
                          ? w->layeredAlpha
                          : BYTE{255},
                      w->processId,
                      w->threadId};
    }
    return static_cast<UINT>(all.size());
}
