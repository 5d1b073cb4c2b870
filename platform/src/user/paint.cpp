// Painting without backing store: what of each window shows, what a change of geometry
// exposes, update regions, erasing, WM_PAINT, and the window surfaces GDI draws through.
#include <algorithm>

#include "display/layers.h"
#include "gdi/window_surface.h"
#include "user/user_internal.h"
#include "wce/gdi.h"
#include "wce/kernel.h"

namespace wce::user {

namespace {

// Works out which parts of each window show and turns changes in that into painting. Visible
// regions are lists of screen rectangles, found by clipping a window to its parents and cutting
// away what lies above it. A caller takes a snapshot, changes the geometry, lets ExposeLocked mark
// the newly visible parts as pending, then calls FinishExposure once the lock is released. The
// pending flags and update rectangle in each Window connect invalidation with EraseNow, BeginPaint
// and the search for the next window to paint. Functions ending in Locked expect the table lock to
// be held; messages are sent only after it is released.
constexpr RECT kScreen{0, 0, 240, 320};

// Gives GDI the origin, visible region and target layer of a window. It takes the table lock
// itself, and that mutex is not recursive, so it must not be reached with the lock held.
bool SurfaceQuery(HWND window, bool wholeWindow, gdi::WindowSurface* out) {
    State& s = Table();
    std::lock_guard lock(s.mutex);
    Window* w = PeekLocked(window);
    if (!w || !out) return false;
    RECT r = wholeWindow ? ScreenRectLocked(*w) : ClientScreenRectLocked(*w);
    out->origin = {r.left, r.top};
    bool clipChildren = window == s.desktop || (w->style & WS_CLIPCHILDREN);
    out->visible = VisibleRegionLocked(*w, wholeWindow, clipChildren);
    out->layer = nullptr;
    // The nearest layer among the window and its ancestors receives the drawing, so children of a
    // layered window share its surface. A null layer means there is none.
    for (const Window* x = w; x; x = PeekLocked(x->parent)) {
        if (IsLayerLocked(*x)) {
            out->layer = x->handle;
            out->layerRect = ScreenRectLocked(*x);
            break;
        }
    }
    return true;
}

// The initialiser exists for its side effect: it registers the query during static initialisation,
// and the comma expression supplies the value.
const bool kQueryRegistered = (gdi::SetWindowSurfaceQuery(SurfaceQuery), true);

std::vector<display::LayerInfo> LayerQuery() {
    State& s = Table();
    std::lock_guard lock(s.mutex);
    std::vector<display::LayerInfo> layers;
    Window* desktop = PeekLocked(s.desktop);
    if (!desktop) return layers;
    // Children are stored top first, so the reverse walk lists the layers from bottom to top.
    for (auto it = desktop->children.rbegin(); it != desktop->children.rend(); ++it) {
        Window* w = PeekLocked(*it);
        if (!w || !IsLayerLocked(*w) || !ShownLocked(*w)) continue;
        layers.push_back({w->handle, ScreenRectLocked(*w), VisibleRegionLocked(*w, true, false),
                          w->layeredKey, w->layeredAlpha, w->layeredFlags});
    }
    return layers;
}

const bool kLayerQueryRegistered = (display::SetLayerQuery(LayerQuery), true);

// Lists a window before its children, and upper siblings before lower ones.
void CollectOrder(HWND window, std::vector<HWND>& out) {
    Window* w = PeekLocked(window);
    if (!w) return;
    out.push_back(window);
    for (HWND c : w->children)
        CollectOrder(c, out);
}

RECT Offset(RECT r, LONG dx, LONG dy) {
    return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

} // namespace

bool IsEmpty(const RECT& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

RECT Intersect(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    return IsEmpty(r) ? RECT{0, 0, 0, 0} : r;
}

// Replaces each rectangle hit by the cut with up to four pieces: full-width bands above and below,
// then left and right pieces only as tall as the overlap, which keeps the pieces disjoint. Cutting
// {2,3,5,6} from {0,0,10,10} leaves {0,0,10,3}, {0,6,10,10}, {0,3,2,6} and {5,3,10,6}.
void SubtractRect(Region& region, const RECT& cut) {
    if (IsEmpty(cut)) return;
    Region out;
    out.reserve(region.size() + 4);
    for (const RECT& r : region) {
        RECT i = Intersect(r, cut);
        if (IsEmpty(i)) {
            out.push_back(r);
            continue;
        }
        if (r.top < i.top) out.push_back({r.left, r.top, r.right, i.top});
        if (i.bottom < r.bottom) out.push_back({r.left, i.bottom, r.right, r.bottom});
        if (r.left < i.left) out.push_back({r.left, i.top, i.left, i.bottom});
        if (i.right < r.right) out.push_back({i.right, i.top, r.right, i.bottom});
    }
    region = std::move(out);
}

void SubtractRegion(Region& region, const Region& cut) {
    for (const RECT& r : cut) {
        if (region.empty()) return;
        SubtractRect(region, r);
    }
}

Region IntersectRegion(const Region& region, const RECT& clip) {
    Region out;
    for (const RECT& r : region) {
        RECT i = Intersect(r, clip);
        if (!IsEmpty(i)) out.push_back(i);
    }
    return out;
}

RECT Bounds(const Region& region) {
    if (region.empty()) return {0, 0, 0, 0};
    RECT b = region.front();
    for (const RECT& r : region) {
        b.left = std::min(b.left, r.left);
        b.top = std::min(b.top, r.top);
        b.right = std::max(b.right, r.right);
        b.bottom = std::max(b.bottom, r.bottom);
    }
    return b;
}

Region VisibleRegionLocked(const Window& w, bool wholeWindow, bool clipChildren) {
    if (!ShownLocked(w)) return {};
    RECT r = Intersect(wholeWindow ? ScreenRectLocked(w) : ClientScreenRectLocked(w), kScreen);
    for (Window* p = PeekLocked(w.parent); p; p = PeekLocked(p->parent))
        r = Intersect(r, ClientScreenRectLocked(*p));
    if (IsEmpty(r)) return {};
    Region region{r};
    // Windows above this one and above each of its ancestors cover it.
    for (const Window* x = &w; Window* p = PeekLocked(x->parent); x = p) {
        for (HWND h : p->children) {
            // Siblings are ordered top first, so those from here on lie below and cover nothing.
            if (h == x->handle) break;
            Window* sibling = PeekLocked(h);
            // A layered window is mixed over what lies below it, which shows through.
            if (sibling && (sibling->style & WS_VISIBLE) && !IsLayerLocked(*sibling))
                SubtractRect(region, ScreenRectLocked(*sibling));
        }
    }
    if (clipChildren) {
        for (HWND h : w.children) {
            Window* child = PeekLocked(h);
            if (child && (child->style & WS_VISIBLE))
                SubtractRect(region, ScreenRectLocked(*child));
        }
    }
    return region;
}

// The style alone is not enough: until a colour key or alpha is set, the window is treated as an
// ordinary one that covers what is below.
bool IsLayerLocked(const Window& w) {
    return (w.exStyle & WS_EX_LAYERED) && (w.layeredFlags & (LWA_ALPHA | LWA_COLORKEY)) &&
           w.parent == Table().desktop;
}

bool IsSelfOrDescendantLocked(HWND window, HWND ancestor) {
    if (!ancestor) return false;
    for (Window* w = PeekLocked(window); w; w = PeekLocked(w->parent))
        if (w->handle == ancestor) return true;
    return false;
}

Snapshot SnapshotLocked() {
    Snapshot snap;
    // Uses the same whole-window, children-cut-away arguments as ExposeLocked, so that the two
    // regions can be subtracted from each other.
    for (auto& [h, w] : Table().windows)
        snap.visible[h] = VisibleRegionLocked(*w, true, true);
    return snap;
}

Exposure ExposeLocked(const Snapshot& before, HWND moved) {
    State& s = Table();
    Exposure exposure;
    DWORD self = CurrentThreadId();
    std::vector<HWND> order;
    CollectOrder(s.desktop, order);
    for (HWND h : order) {
        Window* w = PeekLocked(h);
        Region fresh = VisibleRegionLocked(*w, true, true);
        if (fresh.empty()) continue;
        // The old region is subtracted only for windows that did not move. The moved window and
        // its descendants keep their full visible region, since their old pixels are in the wrong
        // place. A null moved matches no window, and a window absent from the snapshot also counts
        // as wholly new.
        if (!IsSelfOrDescendantLocked(h, moved)) {
            auto it = before.visible.find(h);
            if (it != before.visible.end()) SubtractRegion(fresh, it->second);
        }
        if (fresh.empty()) continue;
        if (h == s.desktop) {
            exposure.desktop = std::move(fresh);
            continue;
        }
        RECT client = ClientScreenRectLocked(*w);
        Region inClient = IntersectRegion(fresh, client);
        if (!inClient.empty()) {
            // The update region is a single rectangle, so separate exposed strips also invalidate
            // the area between them.
            RECT b = Offset(Bounds(inClient), -client.left, -client.top);
            InvalidateLocked(*w, &b, true);
        }
        RECT all = Bounds(fresh);
        // Something outside the client area was exposed, so the frame or caption needs drawing
        // too.
        if (all.left < client.left || all.top < client.top || all.right > client.right ||
            all.bottom > client.bottom)
            w->ncPaintPending = true;
        if (w->threadId == self)
            exposure.eraseNow.push_back(h);
        else
            WakeThread(w->threadId);
    }
    return exposure;
}

// Must run without the table lock, because the erases send messages to window procedures.
void FinishExposure(const Exposure& exposure) {
    for (HWND h : exposure.eraseNow)
        EraseNow(h);
    if (exposure.desktop.empty()) return;
    HWND desktop = GetDesktopWindow();
    HDC dc = gdi::CreateWindowDc(desktop, true);
    if (!dc) return;
    HBRUSH brush = GetSysColorBrush(COLOR_DESKTOP);
    for (const RECT& r : exposure.desktop)
        FillRect(dc, &r, brush);
    ReleaseDC(desktop, dc);
}

// Clips to the client area and grows the pending rectangle to a bounding box: {0,0,10,10} followed
// by {50,50,60,60} becomes {0,0,60,60}. An erase request sticks even if later calls pass false.
// Waking the window's thread is left to the caller.
void InvalidateLocked(Window& w, const RECT* rect, bool erase) {
    RECT c = ClientScreenRectLocked(w);
    RECT client{0, 0, c.right - c.left, c.bottom - c.top};
    RECT r = rect ? Intersect(*rect, client) : client;
    if (IsEmpty(r)) return;
    if (w.updatePending) {
        w.update = {std::min(w.update.left, r.left), std::min(w.update.top, r.top),
                    std::max(w.update.right, r.right), std::max(w.update.bottom, r.bottom)};
    } else {
        w.update = r;
        w.updatePending = true;
    }
    w.erasePending = w.erasePending || erase;
}

void EraseNow(HWND window) {
    bool nc, erase;
    RECT update;
    {
        std::lock_guard lock(Table().mutex);
        Window* w = PeekLocked(window);
        if (!w) return;
        nc = w->ncPaintPending;
        erase = w->erasePending && w->updatePending;
        update = w->update;
        // Cleared before the messages go out, so a BeginPaint that follows does not repeat them.
        // updatePending stays set, so the window still gets its WM_PAINT.
        w->ncPaintPending = false;
        w->erasePending = false;
    }
    if (nc) SendMessageW(window, WM_NCPAINT, 1, 0);
    if (!erase) return;
    HDC dc = gdi::CreateWindowDc(window, false);
    if (!dc) return;
    IntersectClipRect(dc, update.left, update.top, update.right, update.bottom);
    SendMessageW(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    ReleaseDC(window, dc);
}

// Parents come before their children, so a child paints over its parent's finished background.
// Hidden windows are passed over but keep their pending flags until they show.
HWND NextPaintWindowLocked(DWORD threadId, HWND filter) {
    std::vector<HWND> order;
    CollectOrder(Table().desktop, order);
    for (HWND h : order) {
        Window* w = PeekLocked(h);
        if (w->threadId != threadId || !(w->updatePending || w->ncPaintPending)) continue;
        if (filter && !IsSelfOrDescendantLocked(h, filter)) continue;
        if (ShownLocked(*w)) return h;
    }
    return nullptr;
}

LRESULT DefaultEraseBackground(HWND window, HDC dc) {
    HBRUSH brush;
    RECT client;
    {
        std::lock_guard lock(Table().mutex);
        Window* w = PeekLocked(window);
        if (!w) return 0;
        brush = w->cls->info.hbrBackground;
        if (window == Table().desktop) brush = GetSysColorBrush(COLOR_DESKTOP);
    }
    // Returning 0 reports that nothing was erased, which BeginPaint passes on as fErase.
    if (!brush || !dc) return 0;
    // A small value names a system colour: (HBRUSH)(COLOR_WINDOW + 1).
    uintptr_t value = reinterpret_cast<uintptr_t>(brush);
    // The stored value is one more than the colour index, so that index 0 differs from a null
    // brush; COLOR_WINDOW + 1 turns back into COLOR_WINDOW here.
    if (value <= COLOR_STATICTEXT + 1) brush = GetSysColorBrush(static_cast<int>(value - 1));
    GetClientRect(window, &client);
    FillRect(dc, &client, brush);
    return 1;
}

void DefaultNcPaint(HWND window) {
    RECT rect;
    DWORD style;
    if (!GetWindowRect(window, &rect)) return;
    style = static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE));
    RECT in = ClientInsets(style);
    if (!in.left && !in.top) return;
    HDC dc = gdi::CreateWindowDc(window, true);
    if (!dc) return;
    LONG w = rect.right - rect.left, h = rect.bottom - rect.top;
    // A top inset larger than the side inset means there is a caption above the client area.
    if (in.top > in.left) {
        RECT caption{in.left, in.left, w - in.left, in.top};
        FillRect(dc, &caption, GetSysColorBrush(COLOR_ACTIVECAPTION));
        WCHAR title[128];
        int n = GetWindowTextW(window, title, 128);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(COLOR_CAPTIONTEXT));
        // Moved only after the fill, so the text is indented while the caption colour still
        // reaches the edge.
        caption.left += 4;
        DrawTextW(dc, title, n, &caption, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    if (in.left) {
        HBRUSH frame = GetSysColorBrush(COLOR_WINDOWFRAME);
        RECT edges[4] = {{0, 0, w, 1}, {0, h - 1, w, h}, {0, 0, 1, h}, {w - 1, 0, w, h}};
        for (const RECT& e : edges)
            FillRect(dc, &e, frame);
    }
    ReleaseDC(window, dc);
}

// BeginPaint clears the pending flags even though nothing is drawn; without it
// NextPaintWindowLocked would keep returning this window.
void DefaultPaint(HWND window) {
    PAINTSTRUCT ps;
    if (BeginPaint(window, &ps)) EndPaint(window, &ps);
}

} // namespace wce::user

using namespace wce::user;

// Takes over the pending state and clears it under the lock, before any message is sent, so
// whatever is invalidated during painting starts a new update. With no update pending, the clip
// rectangle is empty and drawing through the DC has no effect.
HDC BeginPaint(HWND window, LPPAINTSTRUCT paint) {
    bool nc, erase, had;
    RECT update;
    {
        std::lock_guard lock(Table().mutex);
        Window* w = FindLocked(window);
        if (!w || !paint) return nullptr;
        had = w->updatePending;
        update = had ? w->update : RECT{0, 0, 0, 0};
        nc = w->ncPaintPending;
        erase = w->erasePending && had;
        w->updatePending = w->erasePending = w->ncPaintPending = false;
        w->update = {};
    }
    if (nc) SendMessageW(window, WM_NCPAINT, 1, 0);
    HDC dc = wce::gdi::CreateWindowDc(window, false);
    if (!dc) return nullptr;
    IntersectClipRect(dc, update.left, update.top, update.right, update.bottom);
    *paint = {};
    paint->hdc = dc;
    paint->rcPaint = update;
    // True only when an erase was due and the window procedure returned 0 for it, leaving the
    // background to the painter. Without a due erase the message is not sent at all.
    paint->fErase = erase && !SendMessageW(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    return dc;
}

// Only releases the DC; BeginPaint has already validated the window.
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint) {
    if (!paint || !paint->hdc) return FALSE;
    ReleaseDC(window, paint->hdc);
    return TRUE;
}

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase) {
    State& s = Table();
    std::lock_guard lock(s.mutex);
    // A null window stands for the desktop.
    Window* w = window ? FindLocked(window) : PeekLocked(s.desktop);
    if (!w) return FALSE;
    InvalidateLocked(*w, rect, erase != FALSE);
    WakeThread(w->threadId);
    return TRUE;
}

// What remains is stored as a bounding box again. Validating the top 40 rows of {0,0,100,100}
// leaves {0,40,100,100}, but validating {25,25,75,75} in its middle changes nothing. A null
// rectangle validates everything.
BOOL ValidateRect(HWND window, const RECT* rect) {
    std::lock_guard lock(Table().mutex);
    Window* w = FindLocked(window);
    if (!w) return FALSE;
    if (!w->updatePending) return TRUE;
    Region left{w->update};
    if (rect)
        SubtractRect(left, *rect);
    else
        left.clear();
    if (left.empty()) {
        w->updatePending = w->erasePending = false;
        w->update = {};
    } else {
        w->update = Bounds(left);
    }
    return TRUE;
}

BOOL UpdateWindow(HWND window) {
    bool pending;
    {
        std::lock_guard lock(Table().mutex);
        Window* w = FindLocked(window);
        if (!w) return FALSE;
        pending = (w->updatePending || w->ncPaintPending) && ShownLocked(*w);
    }
    // Sent straight to the window procedure instead of waiting for the message loop to find the
    // window.
    if (pending) SendMessageW(window, WM_PAINT, 0, 0);
    return TRUE;
}

BOOL GetUpdateRect(HWND window, LPRECT rect, BOOL erase) {
    bool pending, mustErase;
    {
        std::lock_guard lock(Table().mutex);
        Window* w = FindLocked(window);
        if (!w) return FALSE;
        pending = w->updatePending;
        mustErase = pending && w->erasePending;
        if (rect) *rect = pending ? w->update : RECT{0, 0, 0, 0};
    }
    // The rectangle and result were read beforehand, and EraseNow leaves the update pending, so
    // the answer still holds.
    if (erase && mustErase) EraseNow(window);
    return pending;
}
