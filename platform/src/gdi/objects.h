// The GDI object table and the state of device contexts. All GDI entry points take Lock()
// for their whole run, so objects and surfaces are never seen half-changed by another thread.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "gdi/region.h"
#include "gdi/surface.h"
#include "gdi/window_surface.h"

namespace wce::gdi {

std::recursive_mutex& Lock();

struct Object {
    explicit Object(DWORD type) : type(type) {}
    virtual ~Object() = default;
    DWORD type;
    bool stock = false;
    int selections = 0; // DC states (current and saved) that hold the object
};

struct Bitmap : Object {
    Bitmap() : Object(OBJ_BITMAP) {}
    Surface surface;
    std::unique_ptr<uint8_t[]> memory;
    bool dib = false;
    BITMAPINFOHEADER header{}; // of a DIB section
    void* owner = nullptr;     // the DC it is selected into
};

struct Pen : Object {
    Pen() : Object(OBJ_PEN) {}
    LOGPEN logical{};
};

struct Brush : Object {
    Brush() : Object(OBJ_BRUSH) {}
    LOGBRUSH logical{};
    std::shared_ptr<Bitmap> pattern; // a private copy for a pattern brush
};

struct Font : Object {
    Font() : Object(OBJ_FONT) {}
    LOGFONTW logical{};
    int scale = 1;
    bool bold = false;
    bool underline = false;
};

struct RegionObject : Object {
    RegionObject() : Object(OBJ_REGION) {}
    Region region;
};

struct Palette : Object {
    Palette() : Object(OBJ_PAL) {}
    std::vector<PALETTEENTRY> entries;
};

enum class DcKind { Screen, Window, Memory };

// What SaveDC keeps and RestoreDC brings back.
struct DcState {
    std::shared_ptr<Pen> pen;
    std::shared_ptr<Brush> brush;
    std::shared_ptr<Font> font;
    std::shared_ptr<Bitmap> bitmap; // memory DCs
    std::shared_ptr<Palette> palette;
    COLORREF textColor = RGB(0, 0, 0);
    COLORREF bkColor = RGB(255, 255, 255);
    int bkMode = OPAQUE;
    int rop2 = R2_COPYPEN;
    int stretchMode = BLACKONWHITE;
    POINT position{0, 0};
    POINT viewport{0, 0};
    bool hasClip = false;
    Region clip; // device coordinates of the DC (window origin at 0,0), when hasClip
};

struct Dc : Object {
    explicit Dc(DcKind kind) : Object(kind == DcKind::Memory ? OBJ_MEMDC : OBJ_DC), kind(kind) {}
    DcKind kind;
    HWND window = nullptr;
    bool wholeWindow = false;
    DcState state;
    std::vector<DcState> saved;

    // Where logical (0,0) lies on the surface before the viewport origin, and what of the
    // surface may be drawn on; refreshed when windows change.
    WindowSurface windowArea; // in the layer's coordinates when it draws on a layer
    uint64_t windowGeneration = 0;
    Surface layerSurface; // the layer it draws on, refreshed before each use
    std::vector<RECT> clip;
    bool clipValid = false;
};

// The object a handle names, or null with ERROR_INVALID_HANDLE.
std::shared_ptr<Object> Find(HGDIOBJ handle);
template <class T> std::shared_ptr<T> FindAs(HGDIOBJ handle, DWORD type) {
    auto object = Find(handle);
    if (!object || object->type != type) return nullptr;
    return std::static_pointer_cast<T>(object);
}
std::shared_ptr<Dc> FindDc(HDC dc); // screen, window or memory DC; ERROR_INVALID_HANDLE else
HGDIOBJ Insert(std::shared_ptr<Object> object);
void Erase(HGDIOBJ handle);
HGDIOBJ HandleOf(const Object* object);

std::shared_ptr<Pen> StockPen(int index);
std::shared_ptr<Brush> StockBrush(int index);
std::shared_ptr<Font> SystemFont();
std::shared_ptr<Bitmap> DefaultMonoBitmap();
std::shared_ptr<Palette> DefaultPalette();
// A brush handle, or a system colour index plus one (as window classes give it).
std::shared_ptr<Brush> ResolveBrush(HBRUSH brush);

// The surface a DC draws on, or null for a window DC whose window went away.
const Surface* DcSurface(Dc& dc);
// Surface coordinates of logical (0,0).
POINT DcOrigin(Dc& dc);
// The rectangles (surface coordinates) the DC may draw on.
const std::vector<RECT>& DcClip(Dc& dc);
void InvalidateDcClip(Dc& dc);

// The primary surface as the display family keeps it.
const Surface& PrimarySurface();

} // namespace wce::gdi
