// Device contexts: screen, window and memory DCs, their saved states, clipping, attributes and
// device capabilities; the region functions.
#include <algorithm>
#include <atomic>

#include "core/device.h"
#include "display/layers.h"
#include "display/screen.h"
#include "gdi/objects.h"
#include "wce/kernel.h"

namespace wce::gdi {
namespace {

// Stays null until SetWindowSurfaceQuery is called; until then CreateWindowDc fails. It is atomic
// because the setter does not take Lock().
std::atomic<WindowSurfaceQuery> windowQuery{nullptr};
// Counts window changes. A DC whose stored number differs from this one asks for its area again in
// RefreshWindow.
std::atomic<uint64_t> windowGeneration{1};

// Builds a DC with the default objects selected and counts each selection, so that Release can
// later undo it. The DC has no handle yet; the callers pass it to Insert.
std::shared_ptr<Dc> NewDc(DcKind kind) {
    auto dc = std::make_shared<Dc>(kind);
    DcState& s = dc->state;
    s.pen = StockPen(BLACK_PEN);
    s.brush = StockBrush(WHITE_BRUSH);
    s.font = SystemFont();
    s.palette = DefaultPalette();
    // A memory DC needs a bitmap from the start, since DcSurface dereferences it without a check.
    // Other kinds leave it null, which is why the loops over the objects test for null.
    if (kind == DcKind::Memory) s.bitmap = DefaultMonoBitmap();
    for (Object* o : {static_cast<Object*>(s.pen.get()), static_cast<Object*>(s.brush.get()),
                      static_cast<Object*>(s.font.get()), static_cast<Object*>(s.palette.get()),
                      static_cast<Object*>(s.bitmap.get())})
        if (o) ++o->selections;
    return dc;
}

// Gives back the selections that one state holds, the current or a saved one. The bitmap loses its
// owner only when no selection is left, because another saved state of the same DC may still refer
// to it.
void Release(DcState& s, Dc* dc) {
    for (Object* o : {static_cast<Object*>(s.pen.get()), static_cast<Object*>(s.brush.get()),
                      static_cast<Object*>(s.font.get()), static_cast<Object*>(s.palette.get()),
                      static_cast<Object*>(s.bitmap.get())})
        if (o) --o->selections;
    if (s.bitmap && s.bitmap->owner == dc && s.bitmap->selections == 0) s.bitmap->owner = nullptr;
}

// Counterpart of Release. Copying a DcState shares its objects but does not count them, so a copy
// that lives beside the original needs this call.
void Retain(DcState& s) {
    for (Object* o : {static_cast<Object*>(s.pen.get()), static_cast<Object*>(s.brush.get()),
                      static_cast<Object*>(s.font.get()), static_cast<Object*>(s.palette.get()),
                      static_cast<Object*>(s.bitmap.get())})
        if (o) ++o->selections;
}

bool DestroyDc(HDC handle) {
    auto dc = FindDc(handle);
    if (!dc) return false;
    // The current state and each saved one hold counts of their own: after two SaveDC calls an
    // unchanged pen has three selections from this DC, and all three must be returned.
    Release(dc->state, dc.get());
    for (DcState& s : dc->saved)
        Release(s, dc.get());
    dc->saved.clear();
    Erase(handle);
    return true;
}

// A DC drawing on a layer works in the layer's coordinates.
void ToLayerCoordinates(WindowSurface& area) {
    // Without a layer the area stays in screen coordinates. With a layer whose left edge is 100,
    // an origin at x = 120 becomes 20 and a visible span 100 to 200 becomes 0 to 100.
    if (!area.layer) return;
    const LONG dx = area.layerRect.left, dy = area.layerRect.top;
    area.origin.x -= dx;
    area.origin.y -= dy;
    for (RECT& r : area.visible)
        r = {r.left - dx, r.top - dy, r.right - dx, r.bottom - dy};
}

// The window DC's area, asked again when windows changed since the last time.
void RefreshWindow(Dc& dc) {
    // Read before the query runs, so that a change arriving during the query leaves the stored
    // number behind and causes another refresh.
    uint64_t generation = windowGeneration.load(std::memory_order_acquire);
    if (dc.windowGeneration == generation) return;
    dc.windowGeneration = generation;
    WindowSurface area{};
    WindowSurfaceQuery query = windowQuery.load();
    // A failed query may have written part of the area, so it is reset. With no visible rectangles
    // the clip comes out empty and drawing through the DC has no effect until a later refresh
    // succeeds.
    if (!query || !query(dc.window, dc.wholeWindow, &area)) area = WindowSurface{};
    ToLayerCoordinates(area);
    dc.windowArea = std::move(area);
    // The cached clip was cut from the old visible rectangles, and DcClip would otherwise go on
    // returning it.
    dc.clipValid = false;
}

int ClipKind(Dc& dc) {
    // Classifies the effective clip, visibility included, and not just the region that the caller
    // selected.
    const auto& clip = DcClip(dc);
    if (clip.empty()) return NULLREGION;
    return clip.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// The DC's clip region in DC device coordinates, or its whole drawable area when none is set.
Region CurrentClip(Dc& dc) {
    // The result is relative to the window's origin, not to the surface, so a stored clip moves
    // along with its window.
    if (dc.state.hasClip) return dc.state.clip;
    // Has to come before windowArea is read, because DcSurface is what refreshes it.
    const Surface* surface = DcSurface(dc);
    POINT o = dc.kind == DcKind::Window ? dc.windowArea.origin : POINT{0, 0};
    Region r;
    if (surface)
        r = Region::FromRect(RECT{-o.x, -o.y, surface->width - o.x, surface->height - o.y});
    return r;
}

// Sets the error itself, so callers only have to test for null.
std::shared_ptr<RegionObject> FindRegion(HRGN handle) {
    auto region = FindAs<RegionObject>(handle, OBJ_REGION);
    if (!region) SetLastError(ERROR_INVALID_HANDLE);
    return region;
}

HRGN NewRegion(Region region) {
    auto object = std::make_shared<RegionObject>();
    object->region = std::move(region);
    return static_cast<HRGN>(Insert(object));
}

} // namespace

void SetWindowSurfaceQuery(WindowSurfaceQuery query) {
    windowQuery.store(query);
    // Comes after the store, so that a DC which notices the new number also finds the new query.
    InvalidateWindowSurfaces();
}

void InvalidateWindowSurfaces() {
    // Just marks the areas as stale. A window DC catches up the next time its surface, origin or
    // clip is needed, so no list of DCs and no lock are required here.
    windowGeneration.fetch_add(1, std::memory_order_acq_rel);
}

HDC CreateWindowDc(HWND window, bool wholeWindow) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    WindowSurfaceQuery query = windowQuery.load();
    WindowSurface area{};
    // The query runs at once, so a bad window fails here instead of yielding a DC that shows
    // nothing.
    if (!window || !query || !query(window, wholeWindow, &area)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    auto dc = NewDc(DcKind::Window);
    dc->window = window;
    dc->wholeWindow = wholeWindow;
    // Must precede storing the area: the DC code takes origin and visible rectangles to be in the
    // coordinates of the surface that DcSurface returns.
    ToLayerCoordinates(area);
    dc->windowArea = std::move(area);
    dc->windowGeneration = windowGeneration.load(std::memory_order_acquire);
    return static_cast<HDC>(Insert(dc));
}

HWND WindowOfDc(HDC handle) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto dc = FindDc(handle);
    return dc ? dc->window : nullptr;
}

const Surface& PrimarySurface() {
    // Built on first use and shared from then on; initialisation of a local static is thread-safe.
    // The format has 5, 6 and 5 bits for red, green and blue, so a row takes two bytes per pixel.
    static const Surface surface = [] {
        Surface s;
        s.width = display::kWidth;
        s.height = display::kHeight;
        s.bpp = 16;
        s.stride = display::kWidth * 2;
        s.bits = reinterpret_cast<uint8_t*>(display::PrimaryPixels());
        SetMasks(s, 0xF800, 0x07E0, 0x001F);
        return s;
    }();
    return surface;
}

// The pointer refers to the selected bitmap, to the DC's own layerSurface or to the shared primary
// surface. It is not owned, and for a window DC a later call can change what it describes.
const Surface* DcSurface(Dc& dc) {
    switch (dc.kind) {
    case DcKind::Memory:
        return &dc.state.bitmap->surface;
    case DcKind::Window: {
        RefreshWindow(dc);
        const WindowSurface& area = dc.windowArea;
        if (!area.layer) return &PrimarySurface();
        // Kept in the DC because the caller gets a pointer to it. Depth and masks come from the
        // primary surface; size, stride and pixels are then replaced by the layer's.
        Surface& s = dc.layerSurface;
        s = PrimarySurface();
        // A reversed rectangle yields an empty surface instead of a negative size.
        s.width = std::max(LONG(0), area.layerRect.right - area.layerRect.left);
        s.height = std::max(LONG(0), area.layerRect.bottom - area.layerRect.top);
        s.stride = ptrdiff_t(s.width) * 2;
        s.bits = reinterpret_cast<uint8_t*>(display::LayerPixels(area.layer, s.width, s.height));
        return &s;
    }
    default:
        return &PrimarySurface();
    }
}

// The offset from logical to surface coordinates. A viewport of (10, 5) in a window at (100, 50)
// puts logical (0, 0) at (110, 55).
POINT DcOrigin(Dc& dc) {
    POINT o = dc.state.viewport;
    if (dc.kind == DcKind::Window) {
        RefreshWindow(dc);
        o.x += dc.windowArea.origin.x;
        o.y += dc.windowArea.origin.y;
    }
    return o;
}

void InvalidateDcClip(Dc& dc) {
    // Needed after a change to the clip region or to the selected bitmap, whose size bounds the
    // clip. Changes of a window are noticed by RefreshWindow.
    dc.clipValid = false;
}

// Returns the drawable rectangles in surface coordinates: the visible area within the surface, cut
// by the selected clip if there is one. The reference is to the DC's cache, so its contents change
// when the clip is rebuilt.
const std::vector<RECT>& DcClip(Dc& dc) {
    const Surface* surface = DcSurface(dc); // refreshes a window DC first
    if (dc.clipValid) return dc.clip;
    RECT bounds{0, 0, surface->width, surface->height};
    Region area;
    if (dc.kind == DcKind::Window) {
        for (const RECT& r : dc.windowArea.visible) {
            // Visible parts may reach past the surface. Trimming them matters because PaintRect
            // writes straight into rows and relies on the clip for its bounds.
            RECT c = Intersect(r, bounds);
            if (!IsEmpty(c)) area.rects.push_back(c);
        }
        // The rectangles were added directly, so what Region derives from them, such as its
        // bounds, has to be brought up to date.
        area.Recompute();
    } else {
        area = Region::FromRect(bounds);
    }
    if (dc.state.hasClip) {
        // A copy is shifted, so the stored clip stays relative to the window and can be shifted
        // again after the window moves.
        Region clip = dc.state.clip;
        POINT o = dc.kind == DcKind::Window ? dc.windowArea.origin : POINT{0, 0};
        clip.Offset(o.x, o.y);
        area = Combine(area, clip, RGN_AND);
    }
    dc.clip = std::move(area.rects);
    dc.clipValid = true;
    return dc.clip;
}

} // namespace wce::gdi

using namespace wce::gdi;

HDC GetDC(HWND window) {
    // CreateWindowDc takes the lock itself. A null window means the whole screen.
    if (window) return CreateWindowDc(window, false);
    std::lock_guard<std::recursive_mutex> guard(Lock());
    return static_cast<HDC>(Insert(NewDc(DcKind::Screen)));
}

HDC GetWindowDC(HWND window) {
    if (window) return CreateWindowDc(window, true);
    return GetDC(nullptr);
}

int ReleaseDC(HWND, HDC handle) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto dc = FindDc(handle);
    // Memory DCs are left to DeleteDC. The window argument is ignored, because the handle alone
    // identifies the DC.
    if (!dc || dc->kind == DcKind::Memory) return 0;
    return DestroyDc(handle) ? 1 : 0;
}

HDC CreateCompatibleDC(HDC handle) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    // The given DC is merely checked; the new one starts with the default monochrome bitmap
    // whatever that DC draws on.
    if (handle && !FindDc(handle)) return nullptr;
    return static_cast<HDC>(Insert(NewDc(DcKind::Memory)));
}

BOOL DeleteDC(HDC handle) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    return DestroyDc(handle) ? TRUE : FALSE;
}

int SaveDC(HDC handle) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto dc = FindDc(handle);
    if (!dc) return 0;
    dc->saved.push_back(dc->state);
    // The saved copy outlives later changes to the current state, so it needs its own counts.
    Retain(dc->saved.back());
    // The new depth doubles as the identifier that RestoreDC accepts, counting from 1.
    return int(dc->saved.size());
}

BOOL RestoreDC(HDC handle, int savedDc) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto dc = FindDc(handle);
    if (!dc) return FALSE;
    int depth = int(dc->saved.size());
    // Negative values count back from the latest entry: with three saved states -1 means 3 and -3
    // means 1. Both 0 and -4 come out as 0 and are refused.
    int target = savedDc < 0 ? depth + 1 + savedDc : savedDc;
    if (target < 1 || target > depth) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The state being replaced gives up its selections first, while its pointers are still there.
    Release(dc->state, dc.get());
    dc->state = dc->saved[size_t(target - 1)];
    // The restored state's references move from the saved entry to the current state.
    for (int i = depth - 1; i >= target; --i)
        Release(dc->saved[size_t(i)], dc.get());
    // Drops the restored entry together with the newer ones. With depth 3 and target 2, entry 3
    // was released above, entry 2 handed its counts to the current state, and one entry remains.
    dc->saved.resize(size_t(target - 1));
    // Release may have cleared the owner, or the bitmap may have been selected only in the saved
    // state, so ownership is set again. Stock bitmaps get no owner.
    if (dc->state.bitmap && !dc->state.bitmap->stock) dc->state.bitmap->owner = dc.get();
    // Both the clip region and the bitmap that bounds it may have changed.
    InvalidateDcClip(*dc);
    return TRUE;
}

int GetDeviceCaps(HDC handle, int index) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto dc = FindDc(handle);
    if (!dc) return 0;
    int logPixels = wce::DeviceProfile().logPixels;
    switch (index) {
    case TECHNOLOGY:
        return DT_RASDISPLAY;
    case HORZRES:
        return wce::display::kWidth;
    case VERTRES:
        return wce::display::kHeight;
    case HORZSIZE:
        // Millimetres at 25.4 to the inch, kept in integers by scaling with 10: 480 pixels at 96
        // per inch give 480 * 254 / 960 = 127.
        return wce::display::kWidth * 254 / (logPixels * 10);
    case VERTSIZE:
        return wce::display::kHeight * 254 / (logPixels * 10);
    case BITSPIXEL:
        // Describes the display, also for a memory DC whose bitmap has another depth.
        return 16;
    case PLANES:
        return 1;
    case NUMCOLORS:
        // The customary answer for devices with more than 8 bits per pixel.
        return -1;
    case SIZEPALETTE:
        return 0;
    case LOGPIXELSX:
    case LOGPIXELSY:
        return logPixels;
    case RASTERCAPS:
        return RC_BITBLT | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT | RC_STRETCHDIB;
    default:
        return 0;
    }
}

BOOL SetViewportOrgEx(HDC handle, int x, int y, LPPOINT previous) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto dc = FindDc(handle);
    if (!dc) return FALSE;
    if (previous) *previous = dc->state.viewport;
    // The cached clip stays valid, since clip regions are kept in device coordinates and do not
    // move with the viewport.
    dc->state.viewport = POINT{x, y};
    return TRUE;
}

BOOL GetViewportOrgEx(HDC handle, LPPOINT origin) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto dc = FindDc(handle);
    if (!dc || !origin) return FALSE;
    *origin = dc->state.viewport;
    return TRUE;
}

int ExtEscape(HDC handle, int escape, int inSize, LPCSTR in, int outSize, LPSTR out) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto dc = FindDc(handle);
    if (!dc) return -1;
    // An escape has to reach the display driver, so this is answered before the call is passed on.
    if (dc->kind == DcKind::Memory) return 0; // no driver behind a memory DC
    return wce::display::DriverEscape(escape, inSize, in, outSize, out);
}

COLORREF GetNearestColor(HDC handle, COLORREF color) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto dc = FindDc(handle);
    if (!dc) return CLR_INVALID;
    const Surface* s = DcSurface(*dc);
    // The round trip through the surface's format yields the colour that would really be stored.
    return s->ToColor(s->FromColor(color));
}

// ---- Attributes ----

#define DC_ATTRIBUTE(type, Set, Get, field, failure)                                               \
    type Set(HDC handle, type value) {                                                             \
        std::lock_guard<std::recursive_mutex> guard(Lock());                                       \
        auto dc = FindDc(handle);                                                                  \
        if (!dc) return failure;                                                                   \
        type previous = dc->state.field;                                                           \
        dc->state.field = value;                                                                   \
        return previous;                                                                           \
    }                                                                                              \
    type Get(HDC handle) {                                                                         \
        std::lock_guard<std::recursive_mutex> guard(Lock());                                       \
        auto dc = FindDc(handle);                                                                  \
        return dc ? dc->state.field : failure;                                                     \
    }

// The colours are kept as given and converted when drawing. Besides text, they colour monochrome
// patterns and blits from monochrome bitmaps, so setting them affects those too.
DC_ATTRIBUTE(COLORREF, SetTextColor, GetTextColor, textColor, CLR_INVALID)
DC_ATTRIBUTE(COLORREF, SetBkColor, GetBkColor, bkColor, CLR_INVALID)

int SetBkMode(HDC handle, int mode) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto dc = FindDc(handle);
    // Zero is the failure value, which works because neither valid mode is zero.
    if (!dc || (mode != TRANSPARENT && mode != OPAQUE)) {
        if (dc) SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    int previous = dc->state.bkMode;
    dc->state.bkMode = mode;
    return previous;
}

int GetBkMode(HDC handle) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto dc = FindDc(handle);
    return dc ? dc->state.bkMode : 0;
}

int SetROP2(HDC handle, int mode) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto dc = FindDc(handle);
    // Valid modes run from 1 to 16, which leaves 0 free to report failure.
    if (!dc || mode < R2_BLACK || mode > R2_WHITE) {
        if (dc) SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    int previous = dc->state.rop2;
    dc->state.rop2 = mode;
    return previous;
}

int GetROP2(HDC handle) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto dc = FindDc(handle);
    return dc ? dc->state.rop2 : 0;
}

int SetStretchBltMode(HDC handle, int mode) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto dc = FindDc(handle);
    // A rejected value leaves the previous mode in place; valid modes start at 1, so 0 means
    // failure.
    if (!dc || mode < BLACKONWHITE || mode > HALFTONE) {
        if (dc) SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    int previous = dc->state.stretchMode;
    dc->state.stretchMode = mode;
    return previous;
}

int GetStretchBltMode(HDC handle) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto dc = FindDc(handle);
    return dc ? dc->state.stretchMode : 0;
}

// ---- Regions ----

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    return NewRegion(Region::FromRect(RECT{left, top, right, bottom}));
}

HRGN CreateRectRgnIndirect(const RECT* rect) {
    if (!rect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom);
}

HRGN ExtCreateRegion(const void* transform, DWORD size, const RGNDATA* data) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    // The order of the tests matters: size is checked before the header is read, and dwSize before
    // it is subtracted. The count is compared by division so that no product can overflow: size 64
    // with a header of 32 leaves room for 32 / 16 = 2 rectangles. A transform is refused.
    if (transform || !data || size < sizeof(RGNDATAHEADER) ||
        data->rdh.dwSize < sizeof(RGNDATAHEADER) || data->rdh.dwSize > size ||
        data->rdh.iType != RDH_RECTANGLES ||
        data->rdh.nCount > (size - data->rdh.dwSize) / sizeof(RECT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The rectangles start after the header length that the data itself states, which may exceed
    // the structure's size.
    const uint8_t* first = reinterpret_cast<const uint8_t*>(data) + data->rdh.dwSize;
    std::vector<RECT> rects(data->rdh.nCount);
    // Copied as bytes, so the caller's data needs no particular alignment there.
    if (!rects.empty()) std::memcpy(rects.data(), first, rects.size() * sizeof(RECT));
    for (RECT& r : rects)
        r = Normalized(r.left, r.top, r.right, r.bottom);
    Region region = Union(rects); // the rectangles may overlap
    return NewRegion(std::move(region));
}

int CombineRgn(HRGN dest, HRGN a, HRGN b, int mode) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto d = FindRegion(dest), ra = FindRegion(a);
    // The destination must already exist as a region; its old contents are replaced.
    if (!d || !ra || mode < RGN_AND || mode > RGN_COPY) return ERROR;
    // A copy has no second operand, so b is not even looked up and may be null.
    if (mode == RGN_COPY) {
        d->region = ra->region;
        return d->region.Kind();
    }
    auto rb = FindRegion(b);
    if (!rb) return ERROR;
    // The result is complete before it is assigned, so dest may be the same region as a or b.
    d->region = Combine(ra->region, rb->region, mode);
    return d->region.Kind();
}

BOOL EqualRgn(HRGN a, HRGN b) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto ra = FindRegion(a), rb = FindRegion(b);
    // An invalid handle makes the answer FALSE, even when both handles are the same.
    return ra && rb && ra->region == rb->region;
}

BOOL PtInRegion(HRGN handle, int x, int y) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto r = FindRegion(handle);
    return r && r->region.Contains(x, y);
}

BOOL RectInRegion(HRGN handle, const RECT* rect) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto r = FindRegion(handle);
    if (!r || !rect) return FALSE;
    // Corners given in reverse order are accepted. The test is for a non-empty overlap, so merely
    // touching the region does not count.
    RECT n = Normalized(rect->left, rect->top, rect->right, rect->bottom);
    return !IntersectRect(r->region, n).rects.empty();
}

int GetRgnBox(HRGN handle, LPRECT box) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto r = FindRegion(handle);
    if (!r || !box) return ERROR;
    *box = r->region.bounds;
    return r->region.Kind();
}

int OffsetRgn(HRGN handle, int dx, int dy) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto r = FindRegion(handle);
    if (!r) return ERROR;
    // Changes the region object in place. A DC that selected it earlier keeps its own copy and is
    // not affected.
    r->region.Offset(dx, dy);
    return r->region.Kind();
}

BOOL SetRectRgn(HRGN handle, int left, int top, int right, int bottom) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto r = FindRegion(handle);
    if (!r) return FALSE;
    // The object is reused, so the handle stays valid with the new contents.
    r->region = Region::FromRect(RECT{left, top, right, bottom});
    return TRUE;
}

DWORD GetRegionData(HRGN handle, DWORD size, LPRGNDATA data) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto r = FindRegion(handle);
    if (!r) return 0;
    // A header of 32 bytes and 16 per rectangle: three rectangles need 80 bytes.
    DWORD needed = DWORD(sizeof(RGNDATAHEADER) + r->region.rects.size() * sizeof(RECT));
    // A null buffer asks for the size, so callers can allocate and call again.
    if (!data) return needed;
    if (size < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // Same layout that ExtCreateRegion reads, so the data can be turned back into a region.
    data->rdh = RGNDATAHEADER{sizeof(RGNDATAHEADER), RDH_RECTANGLES, DWORD(r->region.rects.size()),
                              0, r->region.bounds};
    std::memcpy(data->Buffer, r->region.rects.data(), r->region.rects.size() * sizeof(RECT));
    return needed;
}

int SelectClipRgn(HDC handle, HRGN regionHandle) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto dc = FindDc(handle);
    if (!dc) return ERROR;
    // A null handle removes the clip, leaving the whole drawable area.
    if (!regionHandle) {
        dc->state.hasClip = false;
        dc->state.clip = Region{};
    } else {
        auto r = FindRegion(regionHandle);
        if (!r) return ERROR;
        dc->state.hasClip = true;
        // The region is copied, so the caller may change or delete it afterwards. Its coordinates
        // are device coordinates: no viewport is added, unlike in IntersectClipRect.
        dc->state.clip = r->region;
    }
    InvalidateDcClip(*dc);
    return ClipKind(*dc);
}

int IntersectClipRect(HDC handle, int left, int top, int right, int bottom) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto dc = FindDc(handle);
    if (!dc) return ERROR;
    // The arguments are logical, while the stored clip is not, so the viewport is added. The
    // window's origin stays out, as DcClip adds that later.
    POINT v = dc->state.viewport;
    RECT r = Normalized(left + v.x, top + v.y, right + v.x, bottom + v.y);
    // Must run before hasClip is set: CurrentClip looks at that flag to decide whether to start
    // from the stored clip or from the whole surface.
    dc->state.clip = IntersectRect(CurrentClip(*dc), r);
    dc->state.hasClip = true;
    InvalidateDcClip(*dc);
    return ClipKind(*dc);
}

int ExcludeClipRect(HDC handle, int left, int top, int right, int bottom) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto dc = FindDc(handle);
    if (!dc) return ERROR;
    POINT v = dc->state.viewport;
    Region cut = Region::FromRect(RECT{left + v.x, top + v.y, right + v.x, bottom + v.y});
    // Without a clip so far, the rectangle is cut out of the whole surface; hasClip may be set
    // only after CurrentClip has looked at it.
    dc->state.clip = Subtract(CurrentClip(*dc), cut);
    dc->state.hasClip = true;
    InvalidateDcClip(*dc);
    return ClipKind(*dc);
}

int GetClipBox(HDC handle, LPRECT box) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto dc = FindDc(handle);
    if (!dc || !box) return ERROR;
    // Starts from the effective clip, so hidden parts of a window are left out of the box. It
    // works on a copy, as the cached rectangles must stay in surface coordinates.
    Region clip;
    clip.rects = DcClip(*dc);
    // Only the rectangles were copied; the bounds used below have to be derived from them.
    clip.Recompute();
    POINT o = DcOrigin(*dc);
    clip.Offset(-o.x, -o.y); // back to logical coordinates
    *box = clip.bounds;
    return clip.Kind();
}
