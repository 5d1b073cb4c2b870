// The object table, stock objects, selection and deletion, pens, brushes, fonts and system
// colours.
#include <algorithm>
#include <unordered_map>

#include "core/device.h"
#include "gdi/objects.h"
#include "wce/kernel.h"

namespace wce::gdi {
namespace {

// Two maps kept as inverses: handle to owning pointer, and raw address to handle. An address key
// stays valid because its entry is erased no later than the owning one. Handles start at 0x10000,
// far above the small values 1 to 27 that stand for system colour brushes, so the two ranges
// cannot meet.
struct Table {
    std::unordered_map<uintptr_t, std::shared_ptr<Object>> objects;
    std::unordered_map<const Object*, uintptr_t> handles;
    uintptr_t next = 0x10000;
};

// Built on first use, so it is ready whatever the order of static initialisation. It takes no
// lock; callers must hold Lock().
Table& Objects() {
    static Table table;
    return table;
}

// The stock flag makes an object survive both DeleteObject and DropObjects. That matters because
// the function-level statics below insert their objects once and would not put them back. The
// caller still has to Insert the result.
template <class T> std::shared_ptr<T> MakeStock() {
    auto object = std::make_shared<T>();
    object->stock = true;
    return object;
}

// Builds a pen without entering it in the table, so it has no handle until Insert. The mask drops
// the top byte of the colour: 0x02FF0000 is stored as 0x00FF0000.
std::shared_ptr<Pen> NewPen(UINT style, int width, COLORREF color) {
    auto pen = std::make_shared<Pen>();
    pen->logical.lopnStyle = style;
    pen->logical.lopnWidth = POINT{width, 0};
    pen->logical.lopnColor = color & 0xFFFFFF;
    return pen;
}

std::shared_ptr<Brush> NewBrush(UINT style, COLORREF color) {
    auto brush = std::make_shared<Brush>();
    brush->logical.lbStyle = style;
    brush->logical.lbColor = color & 0xFFFFFF;
    return brush;
}

// The device's default scheme: black on white, a dark blue selection, grey buttons.
constexpr COLORREF kSysColors[] = {
    RGB(200, 200, 200), RGB(0, 0, 128),     RGB(0, 0, 128),     RGB(128, 128, 128),
    RGB(255, 255, 255), RGB(255, 255, 255), RGB(0, 0, 0),       RGB(0, 0, 0),
    RGB(0, 0, 0),       RGB(255, 255, 255), RGB(192, 192, 192), RGB(192, 192, 192),
    RGB(128, 128, 128), RGB(0, 0, 128),     RGB(255, 255, 255), RGB(192, 192, 192),
    RGB(128, 128, 128), RGB(128, 128, 128), RGB(0, 0, 0),       RGB(192, 192, 192),
    RGB(255, 255, 255), RGB(0, 0, 0),       RGB(223, 223, 223), RGB(0, 0, 0),
    RGB(255, 255, 225), RGB(192, 192, 192), RGB(0, 0, 0)};
constexpr int kSysColorCount = int(sizeof(kSysColors) / sizeof(kSysColors[0]));

// Strips the flag bit some callers set on a colour index, then range-checks it. Returns -1 for
// anything outside 0 to 26, which callers must test before indexing.
int SysColorIndex(int index) {
    index &= ~SYS_COLOR_INDEX_FLAG;
    return index >= 0 && index < kSysColorCount ? index : -1;
}

// The first call creates and inserts a stock brush for every system colour; later calls only index
// the vector. The index is not checked here, so it must already have passed SysColorIndex or an
// equivalent test.
std::shared_ptr<Brush> SysColorBrush(int index) {
    static const std::vector<std::shared_ptr<Brush>> brushes = [] {
        std::vector<std::shared_ptr<Brush>> all;
        for (COLORREF c : kSysColors) {
            auto brush = MakeStock<Brush>();
            brush->logical.lbColor = c;
            Insert(brush);
            all.push_back(brush);
        }
        return all;
    }();
    return brushes[size_t(index)];
}

// Reset hook: removes every object that is not stock. The handle counter is left alone, so handles
// from before the reset do not come to name new objects.
void DropObjects() {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    Table& t = Objects();
    std::vector<std::shared_ptr<Object>> dropped; // destroyed after the table is consistent
    for (auto it = t.objects.begin(); it != t.objects.end();) {
        if (it->second->stock) {
            ++it;
            continue;
        }
        // Must come before the move on the next line, which leaves the table's pointer null and
        // the address key out of reach.
        t.handles.erase(it->second.get());
        dropped.push_back(std::move(it->second));
        it = t.objects.erase(it);
    }
    // Releases the references while the lock is still held. An object that something else still
    // points to lives on, but without a handle.
    dropped.clear();
}

// The comma expression registers the hook as a side effect of static initialisation; the value
// itself is not used.
[[maybe_unused]] const bool kRegistered = (AddResetHook(DropObjects), true);

} // namespace

// Recursive, so a thread already holding it can call another function that takes it. The table
// helpers below do not take it themselves; the public entry points that use the table do.
std::recursive_mutex& Lock() {
    static std::recursive_mutex lock;
    return lock;
}

// Gives the table a share in the object and returns its new handle. Handles go up by 4 and are not
// reused: 0x10000, then 0x10004.
HGDIOBJ Insert(std::shared_ptr<Object> object) {
    Table& t = Objects();
    uintptr_t handle = t.next;
    t.next += 4;
    // Record the address first; after the move below, object.get() would be null.
    t.handles[object.get()] = handle;
    t.objects[handle] = std::move(object);
    return reinterpret_cast<HGDIOBJ>(handle);
}

// Drops the table's reference and ignores unknown handles. It does not look at the stock flag or
// the selection count; DeleteObject checks those first.
void Erase(HGDIOBJ handle) {
    Table& t = Objects();
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
    if (it == t.objects.end()) return;
    t.handles.erase(it->second.get());
    t.objects.erase(it);
}

// Reverse lookup. Gives null, without setting an error, for a null pointer or an object that is
// not in the table.
HGDIOBJ HandleOf(const Object* object) {
    if (!object) return nullptr;
    auto it = Objects().handles.find(object);
    return it == Objects().handles.end() ? nullptr : reinterpret_cast<HGDIOBJ>(it->second);
}

// The returned pointer shares ownership, so the object stays alive for the caller even if its
// handle is erased meanwhile. Small system colour values are not in the table and fail here;
// ResolveBrush and DeleteObject handle them before looking up.
std::shared_ptr<Object> Find(HGDIOBJ handle) {
    auto& objects = Objects().objects;
    auto it = objects.find(reinterpret_cast<uintptr_t>(handle));
    if (it == objects.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return it->second;
}

// The type test is what makes the static cast valid. A handle to another kind of object fails with
// the same error as an unknown one.
std::shared_ptr<Dc> FindDc(HDC handle) {
    auto object = Find(handle);
    if (!object || (object->type != OBJ_DC && object->type != OBJ_MEMDC)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return std::static_pointer_cast<Dc>(object);
}

// The array order must follow the stock indices from WHITE_PEN to NULL_PEN, since the lookup
// subtracts WHITE_PEN. NewPen serves only to fill the logical record; its result is not stock, so
// the fields are copied into one that is.
std::shared_ptr<Pen> StockPen(int index) {
    static const std::shared_ptr<Pen> pens[3] = {
        [] {
            auto p = MakeStock<Pen>();
            p->logical = NewPen(PS_SOLID, 1, RGB(255, 255, 255))->logical;
            Insert(p);
            return p;
        }(),
        [] {
            auto p = MakeStock<Pen>();
            p->logical = NewPen(PS_SOLID, 1, RGB(0, 0, 0))->logical;
            Insert(p);
            return p;
        }(),
        [] {
            auto p = MakeStock<Pen>();
            p->logical = NewPen(PS_NULL, 1, 0)->logical;
            Insert(p);
            return p;
        }()};
    return pens[index - WHITE_PEN];
}

// The index is used directly as the position, so the order must match the stock numbering: white,
// three greys from light to dark, black, then the hollow brush last.
std::shared_ptr<Brush> StockBrush(int index) {
    static const std::vector<std::shared_ptr<Brush>> brushes = [] {
        const COLORREF colors[] = {RGB(255, 255, 255), RGB(192, 192, 192), RGB(128, 128, 128),
                                   RGB(64, 64, 64), RGB(0, 0, 0)};
        std::vector<std::shared_ptr<Brush>> all;
        for (COLORREF c : colors) {
            auto b = MakeStock<Brush>();
            b->logical.lbColor = c;
            all.push_back(b);
        }
        auto hollow = MakeStock<Brush>();
        hollow->logical.lbStyle = BS_NULL;
        all.push_back(hollow);
        for (auto& b : all)
            Insert(b);
        return all;
    }();
    return brushes[size_t(index)];
}

std::shared_ptr<Font> SystemFont() {
    static const std::shared_ptr<Font> font = [] {
        auto f = MakeStock<Font>();
        f->logical.lfHeight = 16;
        f->logical.lfWeight = FW_NORMAL;
        f->logical.lfCharSet = DEFAULT_CHARSET;
        const char16_t name[] = u"System";
        // std::end of the array lies past the terminating zero, so the terminator is copied too.
        std::copy(std::begin(name), std::end(name), f->logical.lfFaceName);
        Insert(f);
        return f;
    }();
    return font;
}

// A shared 1x1 bitmap at one bit per pixel. The single row takes 4 bytes, and 0xFF in the first
// byte sets its only pixel. The surface points into memory owned by the same object. Being stock,
// it can be selected into several DCs at once.
std::shared_ptr<Bitmap> DefaultMonoBitmap() {
    static const std::shared_ptr<Bitmap> bitmap = [] {
        auto b = MakeStock<Bitmap>();
        b->memory = std::make_unique<uint8_t[]>(4);
        b->memory[0] = 0xFF;
        Surface& s = b->surface;
        s.width = s.height = 1;
        s.bpp = 1;
        s.stride = 4;
        s.bits = b->memory.get();
        s.palette = MonoPalette();
        s.deviceMono = true;
        Insert(b);
        return b;
    }();
    return bitmap;
}

// Twenty entries taken from the two ends of the system palette, so entries 0 to 9 match system
// indices 0 to 9 while entry 10 comes from index 246 and entry 19 from 255.
std::shared_ptr<Palette> DefaultPalette() {
    static const std::shared_ptr<Palette> palette = [] {
        auto p = MakeStock<Palette>();
        const auto& system = SystemPalette();
        for (size_t i :
             {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 246, 247, 248, 249, 250, 251, 252, 253, 254, 255})
            p->entries.push_back(
                PALETTEENTRY{system[i].rgbRed, system[i].rgbGreen, system[i].rgbBlue, 0});
        Insert(p);
        return p;
    }();
    return palette;
}

// A brush argument may be a colour index plus one instead of a real handle. Value 6 gives index 5,
// which is white in the table above. Zero and values above 27 go through the normal lookup.
std::shared_ptr<Brush> ResolveBrush(HBRUSH handle) {
    uintptr_t value = reinterpret_cast<uintptr_t>(handle);
    if (value >= 1 && value <= uintptr_t(kSysColorCount)) return SysColorBrush(int(value - 1));
    return FindAs<Brush>(handle, OBJ_BRUSH);
}

} // namespace wce::gdi

using namespace wce::gdi;

// Stock objects are created on first request, and the same handle comes back on later calls.
// Indices not covered by these tests fail with ERROR_INVALID_PARAMETER.
HGDIOBJ GetStockObject(int index) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    if (index >= WHITE_BRUSH && index <= NULL_BRUSH) return HandleOf(StockBrush(index).get());
    if (index >= WHITE_PEN && index <= NULL_PEN) return HandleOf(StockPen(index).get());
    if (index == SYSTEM_FONT) return HandleOf(SystemFont().get());
    if (index == DEFAULT_PALETTE) return HandleOf(DefaultPalette().get());
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
}

// Puts an object into the matching slot of the DC and returns the handle of the one it replaces.
// Regions differ, as they are copied and return a kind. Types without a case, palettes among them,
// fail.
HGDIOBJ SelectObject(HDC dcHandle, HGDIOBJ handle) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto dc = FindDc(dcHandle);
    if (!dc) return nullptr;
    auto object = Find(handle);
    if (!object) return nullptr;
    DcState& s = dc->state;
    // Moves one selection count from the old object to the new; DeleteObject relies on these
    // counts. Reselecting the same object takes one off and adds it back. The local copy keeps the
    // old object alive after the slot is overwritten, so its handle can still be looked up.
    auto swap = [](auto& slot, auto next) -> HGDIOBJ {
        auto previous = slot;
        if (previous) --previous->selections;
        slot = next;
        ++slot->selections;
        return HandleOf(previous.get());
    };
    switch (object->type) {
    case OBJ_PEN:
        return swap(s.pen, std::static_pointer_cast<Pen>(object));
    case OBJ_BRUSH:
        return swap(s.brush, std::static_pointer_cast<Brush>(object));
    case OBJ_FONT:
        return swap(s.font, std::static_pointer_cast<Font>(object));
    case OBJ_BITMAP: {
        auto bitmap = std::static_pointer_cast<Bitmap>(object);
        // Only memory DCs accept a bitmap. Each break in this case leads to the
        // ERROR_INVALID_PARAMETER exit at the end, with the DC unchanged.
        if (dc->kind != DcKind::Memory) break;
        // A bitmap lives in one DC at a time (the shared default bitmap excepted).
        if (!bitmap->stock && bitmap->owner && bitmap->owner != dc.get()) break;
        if (!bitmap->stock) bitmap->owner = dc.get();
        auto previous = s.bitmap;
        HGDIOBJ result = swap(s.bitmap, bitmap);
        // Frees the old bitmap for use in another DC once nothing has it selected. Without this,
        // the owner test above would go on refusing it elsewhere.
        if (previous && previous != bitmap && !previous->stock && previous->selections == 0)
            previous->owner = nullptr;
        InvalidateDcClip(*dc);
        return result;
    }
    case OBJ_REGION: {
        // Selecting a region sets the clip region to a copy of it.
        auto region = std::static_pointer_cast<RegionObject>(object);
        s.hasClip = true;
        s.clip = region->region;
        InvalidateDcClip(*dc);
        // The result is the kind of the clip region cast to a handle, not a previous object, so it
        // must not be selected back. No selection is counted, so the region can be deleted
        // straight away.
        return reinterpret_cast<HGDIOBJ>(intptr_t(s.clip.Kind()));
    }
    default:
        break;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
}

BOOL DeleteObject(HGDIOBJ handle) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    uintptr_t value = reinterpret_cast<uintptr_t>(handle);
    // Tested before Find, which would reject these values as invalid handles.
    if (value >= 1 && value <= uintptr_t(kSysColorCount)) return TRUE; // a system colour brush
    auto object = Find(handle);
    if (!object || object->type == OBJ_DC || object->type == OBJ_MEMDC) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Deleting a stock object reports success but leaves it in place.
    if (object->stock) return TRUE;
    // An object still selected into a DC is refused; the caller must first select another in its
    // place, for example the one SelectObject returned.
    if (object->selections > 0) {
        SetLastError(ERROR_BUSY);
        return FALSE;
    }
    Erase(handle);
    return TRUE;
}

DWORD GetObjectType(HGDIOBJ handle) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto object = Find(handle);
    return object ? object->type : 0;
}

// Reads the slots that SelectObject fills, plus the palette. An empty slot gives null without
// setting an error, while an unsupported type sets one.
HGDIOBJ GetCurrentObject(HDC dcHandle, UINT type) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto dc = FindDc(dcHandle);
    if (!dc) return nullptr;
    const DcState& s = dc->state;
    switch (type) {
    case OBJ_PEN:
        return HandleOf(s.pen.get());
    case OBJ_BRUSH:
        return HandleOf(s.brush.get());
    case OBJ_FONT:
        return HandleOf(s.font.get());
    case OBJ_PAL:
        return HandleOf(s.palette.get());
    case OBJ_BITMAP:
        return HandleOf(s.bitmap.get());
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
}

int GetObjectW(HGDIOBJ handle, int size, LPVOID buffer) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto object = Find(handle);
    if (!object) return 0;
    // With no buffer it returns the size needed; otherwise it copies as much as fits and returns
    // that count. A palette record is one 2-byte count, so a 1-byte buffer receives 1 byte.
    auto give = [&](const void* record, int recordSize) {
        if (!buffer) return recordSize;
        if (size <= 0) return 0;
        int n = std::min(size, recordSize);
        std::memcpy(buffer, record, size_t(n));
        return n;
    };
    switch (object->type) {
    case OBJ_PEN:
        return give(&static_cast<Pen&>(*object).logical, sizeof(LOGPEN));
    case OBJ_BRUSH:
        return give(&static_cast<Brush&>(*object).logical, sizeof(LOGBRUSH));
    case OBJ_FONT:
        return give(&static_cast<Font&>(*object).logical, sizeof(LOGFONTW));
    case OBJ_PAL: {
        WORD count = WORD(static_cast<Palette&>(*object).entries.size());
        return give(&count, sizeof(count));
    }
    case OBJ_BITMAP: {
        const Bitmap& b = static_cast<Bitmap&>(*object);
        DIBSECTION ds{};
        ds.dsBm.bmWidth = b.surface.width;
        ds.dsBm.bmHeight = b.surface.height;
        ds.dsBm.bmWidthBytes = LONG(b.surface.stride);
        ds.dsBm.bmPlanes = 1;
        ds.dsBm.bmBitsPixel = WORD(b.surface.bpp);
        // Only DIB sections expose their pixel address; other bitmaps report null here.
        ds.dsBm.bmBits = b.dib ? b.surface.bits : nullptr;
        // A DIB gives the full DIBSECTION when the caller asks for the size or has room for all of
        // it. With a smaller buffer it falls through to the plain BITMAP.
        if (b.dib && (!buffer || size >= int(sizeof(DIBSECTION)))) {
            ds.dsBmih = b.header;
            ds.dsBitfields[0] = b.surface.red.mask;
            ds.dsBitfields[1] = b.surface.green.mask;
            ds.dsBitfields[2] = b.surface.blue.mask;
            return give(&ds, sizeof(DIBSECTION));
        }
        // Unlike the other types, a bitmap record is not cut short: a buffer smaller than BITMAP
        // is an error.
        if (buffer && size < int(sizeof(BITMAP))) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        return give(&ds.dsBm, sizeof(BITMAP));
    }
    default:
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
}

HPEN CreatePen(int style, int width, COLORREF color) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    if (style != PS_SOLID && style != PS_DASH && style != PS_NULL) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Widths of zero or less become 1.
    return static_cast<HPEN>(Insert(NewPen(UINT(style), std::max(width, 1), color)));
}

// Uses only the x part of the width. CreatePen checks the style and takes the lock.
HPEN CreatePenIndirect(const LOGPEN* pen) {
    if (!pen) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return CreatePen(int(pen->lopnStyle), pen->lopnWidth.x, pen->lopnColor);
}

HBRUSH CreateSolidBrush(COLORREF color) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    return static_cast<HBRUSH>(Insert(NewBrush(BS_SOLID, color)));
}

HBRUSH CreatePatternBrush(HBITMAP bitmapHandle) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto bitmap = FindAs<Bitmap>(bitmapHandle, OBJ_BITMAP);
    if (!bitmap) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // The brush keeps its own copy: later changes to the bitmap do not reach it.
    auto copy = std::make_shared<Bitmap>();
    // This also copies the pointer to the source bitmap's pixels, so bits must be redirected to
    // the new memory below, or the brush would depend on the original staying alive.
    copy->surface = bitmap->surface;
    size_t bytes = size_t(bitmap->surface.stride) * size_t(bitmap->surface.height);
    copy->memory = std::make_unique<uint8_t[]>(bytes);
    std::memcpy(copy->memory.get(), bitmap->surface.bits, bytes);
    copy->surface.bits = copy->memory.get();
    auto brush = NewBrush(BS_PATTERN, 0);
    // The copy is not inserted, so it has no handle of its own and is released along with the
    // brush.
    brush->pattern = copy;
    return static_cast<HBRUSH>(Insert(brush));
}

HFONT CreateFontIndirectW(const LOGFONTW* logical) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    if (!logical) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto font = std::make_shared<Font>();
    font->logical = *logical;
    // Forces a terminator, since the caller's name may fill the whole array.
    font->logical.lfFaceName[LF_FACESIZE - 1] = 0;
    // The nearest whole multiple of the 16-pixel system font, at least one.
    long height = std::labs(long(logical->lfHeight));
    // Adding 8 rounds to the nearest multiple. Height 23 gives 31 / 16 = 1, 24 gives 2, and -24
    // also gives 2 because the sign was dropped. Height 0 is raised to 1, and 400 gives 25, capped
    // at 16.
    font->scale = std::max(1L, std::min(16L, (height + 8) / 16));
    font->bold = logical->lfWeight >= FW_BOLD;
    font->underline = logical->lfUnderline != 0;
    return static_cast<HFONT>(Insert(font));
}

// Needs no lock, as the colour table is constant. A bad index returns 0 without an error, which
// cannot be told apart from black.
COLORREF GetSysColor(int index) {
    int i = SysColorIndex(index);
    return i < 0 ? 0 : kSysColors[i];
}

HBRUSH GetSysColorBrush(int index) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    int i = SysColorIndex(index);
    if (i < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Returns a real table handle, not the index-plus-one form; ResolveBrush turns either into the
    // same brush. Passing it to DeleteObject is harmless, as the brush is stock.
    return static_cast<HBRUSH>(HandleOf(SysColorBrush(i).get()));
}

// The DC is only checked for validity; the colours come from the shared system palette. Without a
// buffer, the result is the size of the whole palette, whatever start and count say.
UINT GetSystemPaletteEntries(HDC dc, UINT start, UINT count, LPPALETTEENTRY entries) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    if (!FindDc(dc)) return 0;
    const auto& palette = SystemPalette();
    if (!entries) return UINT(palette.size());
    UINT n = 0;
    // Stops at the end of the palette, so fewer than count may be written. With 256 entries, start
    // 250 and count 10 write 6.
    for (; n < count && start + n < palette.size(); ++n) {
        const RGBQUAD& q = palette[start + n];
        entries[n] = PALETTEENTRY{q.rgbRed, q.rgbGreen, q.rgbBlue, 0};
    }
    return n;
}
