// Icons, image lists, and the file-type icons of the system image lists.
#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/device.h"
#include "shell/shell_internal.h"
#include "wce/gdi.h"
#include "wce/kernel.h"

namespace wce::shell {

namespace {

// Both parts of an image: colour (black where transparent) and mask (white where
// transparent), 32-bit DIB sections of the image's size.
struct Picture {
    // Plain handles without a destructor: copying a Picture shares the bitmaps, so exactly one
    // holder may pass them to Free.
    HBITMAP color = nullptr;
    HBITMAP mask = nullptr;
    int width = 0, height = 0;
};

// The entry in icons owns the picture. The hot spot matters for cursors; CreateIconIndirect sets
// it to the centre for icons.
struct Icon {
    Picture picture;
    BOOL isIcon = TRUE;
    DWORD hotX = 0, hotY = 0;
};

// Pictures are kept in index order and owned by the list. masked decides whether masks given to
// AddSlices are used and whether drawing honours them; a background of CLR_NONE means that no
// backing colour is painted.
struct ImageList {
    int cx = 0, cy = 0;
    bool masked = false;
    COLORREF background = CLR_NONE;
    std::vector<Picture> images;
};

// Guards the two maps, nextHandle and systemLists. It is not recursive, so a function must release
// it before calling another one here that locks.
std::mutex mutex;
std::unordered_map<HICON, Icon> icons;
std::unordered_map<HIMAGELIST, std::unique_ptr<ImageList>> lists;
// Shared by icons and image lists and not rewound by DropAll, so a handle from before a reset does
// not come to name a newer object.
uintptr_t nextHandle = 0x40010;
// Index 0 holds the small list and index 1 the large one; null until first asked for.
HIMAGELIST systemLists[2] = {nullptr, nullptr};

// Resets the handles too, so a second call on the same Picture does nothing.
void Free(Picture& p) {
    if (p.color) DeleteObject(p.color);
    if (p.mask) DeleteObject(p.mask);
    p = {};
}

// Frees the bitmaps before clearing the maps, since erasing a Picture does not delete its handles.
// The system lists are forgotten as well and are built anew on the next request.
void DropAll() {
    std::lock_guard lock(mutex);
    for (auto& [h, icon] : icons)
        Free(icon.picture);
    for (auto& [h, list] : lists)
        for (Picture& p : list->images)
            Free(p);
    icons.clear();
    lists.clear();
    systemLists[0] = systemLists[1] = nullptr;
}

// Exists for its initialiser, which registers DropAll while static objects are being set up; the
// value itself is not read.
[[maybe_unused]] const bool kResetHook = (AddResetHook(DropAll), true);

// A negative height, which marks a top-down bitmap, is returned as its absolute value. A null or
// unknown handle gives false.
bool SizeOf(HBITMAP bitmap, int* width, int* height) {
    BITMAP bm{};
    if (!bitmap || GetObjectW(bitmap, sizeof bm, &bm) == 0) return false;
    *width = bm.bmWidth;
    *height = bm.bmHeight < 0 ? -bm.bmHeight : bm.bmHeight;
    return true;
}

// Copies (and stretches) part of a bitmap into a new 32-bit bitmap of width x height.
HBITMAP CopyPart(HBITMAP source, int sx, int sy, int sw, int sh, int width, int height) {
    uint32_t* bits;
    HBITMAP copy = NewBitmap32(width, height, &bits);
    if (!copy) return nullptr;
    HDC from = CreateCompatibleDC(nullptr), to = CreateCompatibleDC(nullptr);
    HGDIOBJ oldFrom = SelectObject(from, source), oldTo = SelectObject(to, copy);
    // Equal sizes are copied pixel for pixel. Otherwise COLORONCOLOR drops or repeats pixels
    // without blending, so a scaled mask stays pure black and white.
    if (sw == width && sh == height) {
        BitBlt(to, 0, 0, width, height, from, sx, sy, SRCCOPY);
    } else {
        SetStretchBltMode(to, COLORONCOLOR);
        StretchBlt(to, 0, 0, width, height, from, sx, sy, sw, sh, SRCCOPY);
    }
    // The old objects go back before the DCs are deleted, which leaves the copy free to be
    // selected elsewhere.
    SelectObject(from, oldFrom);
    SelectObject(to, oldTo);
    DeleteDC(from);
    DeleteDC(to);
    return copy;
}

// GetObjectW fills a whole DIBSECTION only for DIB sections, so the size check turns away other
// bitmaps, whose pixels cannot be reached directly.
uint32_t* PixelsOf(HBITMAP bitmap) {
    DIBSECTION ds{};
    if (GetObjectW(bitmap, sizeof ds, &ds) != sizeof ds) return nullptr;
    return static_cast<uint32_t*>(ds.dsBm.bmBits);
}

// Makes the colour black wherever the mask is white, so that drawing the mask with SRCAND
// and then the colour with SRCINVERT lets the background show there.
void BlackenMasked(Picture& p) {
    uint32_t* c = PixelsOf(p.color);
    uint32_t* m = PixelsOf(p.mask);
    if (!c || !m) return;
    // One running index covers the picture because 32-bit rows have no padding. The test ignores
    // the top byte, which is not part of the colour.
    for (int i = 0; i < p.width * p.height; ++i)
        if (m[i] & 0xFFFFFF) c[i] = 0;
}

// A picture from colour and (optional) mask bitmaps, both read at (sx, sy).
bool MakePicture(HBITMAP color, HBITMAP mask, int sx, int sy, int sw, int sh, int width, int height,
                 Picture* out) {
    // Built in a local, so *out is written only on success. The source bitmaps are copied and
    // remain the caller's.
    Picture p;
    p.width = width;
    p.height = height;
    p.color = CopyPart(color, sx, sy, sw, sh, width, height);
    if (mask) {
        p.mask = CopyPart(mask, sx, sy, sw, sh, width, height);
    } else {
        uint32_t* bits;
        p.mask = NewBitmap32(width, height, &bits);
        // With no mask given, an all-black one makes every pixel opaque.
        if (p.mask) std::fill_n(bits, width * height, 0u);
    }
    // If only one of the two bitmaps was made, Free releases that one.
    if (!p.color || !p.mask) {
        Free(p);
        return false;
    }
    if (mask) BlackenMasked(p);
    *out = p;
    return true;
}

// Draws colour, mask or both, stretched to width x height. The bitmaps are selected into a
// temporary DC, so the same picture must not be selected into another DC at that moment.
bool DrawPicture(HDC dc, int x, int y, int width, int height, const Picture& p, bool useMask,
                 UINT what) {
    HDC mem = CreateCompatibleDC(nullptr);
    if (!mem) return false;
    auto blit = [&](HBITMAP bitmap, DWORD rop) {
        HGDIOBJ old = SelectObject(mem, bitmap);
        if (width == p.width && height == p.height) {
            BitBlt(dc, x, y, width, height, mem, 0, 0, rop);
        } else {
            SetStretchBltMode(dc, COLORONCOLOR);
            StretchBlt(dc, x, y, width, height, mem, 0, 0, p.width, p.height, rop);
        }
        SelectObject(mem, old);
    };
    if (!useMask) {
        if (what & DI_IMAGE)
            blit(p.color, SRCCOPY);
        else if (what & DI_MASK)
            blit(p.mask, SRCCOPY);
    } else {
        // The mask must come first. Where it is white, SRCAND keeps the background and the black
        // colour pixel changes nothing under SRCINVERT: 0x123456 stays 0x123456. Where it is
        // black, the background becomes 0 and SRCINVERT then puts in the colour itself. When only
        // one part is asked for, it is copied plainly.
        if (what & DI_MASK) blit(p.mask, (what & DI_IMAGE) ? SRCAND : SRCCOPY);
        if (what & DI_IMAGE) blit(p.color, (what & DI_MASK) ? SRCINVERT : SRCCOPY);
    }
    DeleteDC(mem);
    return true;
}

// The caller must hold the mutex, and the pointer is good only while it does, since another thread
// may destroy the list afterwards.
ImageList* ListLocked(HIMAGELIST handle) {
    auto it = lists.find(handle);
    return it == lists.end() ? nullptr : it->second.get();
}

// ---- File-type icons, drawn on a 16-unit grid scaled to the icon size ----

constexpr uint32_t kClear = 0xFF000000u; // marks a transparent pixel while drawing

// A square drawing surface that starts fully transparent. The size should be a multiple of 16 for
// the grid to fill it.
struct Canvas {
    int size;
    std::vector<uint32_t> px;
    explicit Canvas(int s) : size(s), px(static_cast<size_t>(s * s), kClear) {}
    // Fills the cells [x0, x1) x [y0, y1) of the 16-unit grid.
    void Fill(int x0, int y0, int x1, int y1, uint32_t rgb) {
        // Pixels per grid unit: at size 32 it is 2, so cells 2 to 14 cover pixels 4 to 27.
        // Coordinates must stay within 0 to 16, because the index is not checked.
        int k = size / 16;
        for (int y = y0 * k; y < y1 * k; ++y)
            for (int x = x0 * k; x < x1 * k; ++x)
                px[static_cast<size_t>(y * size + x)] = rgb;
    }
    // Paints the whole box in the edge colour and then the inside over it, which leaves a border
    // one unit wide.
    void Frame(int x0, int y0, int x1, int y1, uint32_t fill, uint32_t edge) {
        Fill(x0, y0, x1, y1, edge);
        Fill(x0 + 1, y0 + 1, x1 - 1, y1 - 1, fill);
    }
};

// The corner is cut out after the frame is drawn, and the two fold lines go in last, since the cut
// would erase them.
void Page(Canvas& c) {
    c.Frame(2, 0, 14, 16, 0xFFFFFF, 0x606060);
    c.Fill(10, 0, 14, 4, kClear); // the folded corner
    c.Fill(10, 0, 11, 4, 0x606060);
    c.Fill(10, 3, 14, 4, 0x606060);
}

// Works in two passes: the first switch draws the base shape, the second adds the details on top
// of the page. Folder and Program are complete after the first, and a Document stays a blank page.
Canvas DrawKind(FileKind kind, int size) {
    Canvas c(size);
    switch (kind) {
    case FileKind::Folder:
        c.Frame(0, 2, 7, 5, 0xF0C040, 0x906010);
        // The body overlaps the lower part of the tab drawn before it, so the two join into one
        // shape.
        c.Frame(0, 4, 16, 14, 0xF8D860, 0x906010);
        break;
    case FileKind::Program:
        c.Frame(1, 2, 15, 14, 0xFFFFFF, 0x303030);
        c.Fill(2, 3, 14, 5, 0x2050C0);
        break;
    default:
        Page(c);
        break;
    }
    switch (kind) {
    case FileKind::Text:
        for (int y = 6; y < 14; y += 2)
            c.Fill(4, y, 12, y + 1, 0x808080);
        break;
    case FileKind::Audio: // a note
        c.Fill(8, 4, 9, 12, 0x1030A0);
        c.Fill(9, 4, 11, 6, 0x1030A0);
        c.Fill(5, 10, 8, 13, 0x1030A0);
        break;
    case FileKind::Image: // a hill under the sky
        c.Fill(4, 6, 12, 13, 0x80C0F0);
        // Painted over the lower part of the sky, so the order of these fills matters.
        c.Fill(4, 10, 12, 13, 0x30A040);
        c.Fill(9, 7, 11, 9, 0xF0E040);
        break;
    case FileKind::Video: // a film strip
        c.Fill(4, 5, 12, 13, 0x303030);
        for (int y = 6; y < 13; y += 2) {
            c.Fill(4, y, 5, y + 1, 0xFFFFFF);
            c.Fill(11, y, 12, y + 1, 0xFFFFFF);
        }
        c.Fill(6, 7, 10, 11, 0xC04040);
        break;
    default:
        break;
    }
    return c;
}

// Must be called without the mutex, because ImageList_Create and ImageList_Add lock it. One
// picture is added for each FileKind in ascending order, which is what lets callers use the kind
// as an index.
HIMAGELIST BuildSystemList(int size) {
    HIMAGELIST list = ImageList_Create(size, size, ILC_MASK | ILC_COLOR32, 8, 0);
    for (int k = 0; k < static_cast<int>(FileKind::Count); ++k) {
        Canvas c = DrawKind(static_cast<FileKind>(k), size);
        uint32_t *color, *mask;
        HBITMAP cb = NewBitmap32(size, size, &color), mb = NewBitmap32(size, size, &mask);
        if (cb && mb) {
            for (size_t i = 0; i < c.px.size(); ++i) {
                // The marker has its top byte set and the drawing colours do not, so no drawn
                // colour, black included, is mistaken for transparent.
                bool clear = c.px[i] == kClear;
                color[i] = clear ? 0 : c.px[i];
                mask[i] = clear ? 0xFFFFFF : 0;
            }
            ImageList_Add(list, cb, mb);
        }
        // ImageList_Add made its own copies, so the working bitmaps are released in every case.
        if (cb) DeleteObject(cb);
        if (mb) DeleteObject(mb);
    }
    return list;
}

} // namespace

// The caller owns the bitmap. *bits is written only on success, so it must not be used after a
// null result.
HBITMAP NewBitmap32(int width, int height, uint32_t** bits) {
    if (width <= 0 || height <= 0) return nullptr;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A negative height makes the rows run from the top down, so pixel (x, y) is at bits[y * width
    // + x].
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* pixels = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    if (!bitmap) return nullptr;
    *bits = static_cast<uint32_t*>(pixels);
    return bitmap;
}

// Builds each list on first use and then returns the same handle until a reset. The lists are
// shared; ImageList_Destroy refuses them.
HIMAGELIST SystemImageList(bool small) {
    int index = small ? 0 : 1;
    {
        std::lock_guard lock(mutex);
        if (systemLists[index]) return systemLists[index];
    }
    // Built outside the lock, because the calls inside take the mutex themselves. Two threads may
    // therefore both build one, and the check below keeps whichever was stored first.
    HIMAGELIST built = BuildSystemList(small ? 16 : 32);
    std::lock_guard lock(mutex);
    if (systemLists[index]) {
        // Another thread built it first.
        if (auto it = lists.find(built); it != lists.end()) {
            // The surplus list is taken apart by hand, since ImageList_Destroy would try to lock
            // the mutex already held here.
            for (Picture& p : it->second->images)
                Free(p);
            lists.erase(it);
        }
        return systemLists[index];
    }
    systemLists[index] = built;
    return built;
}

} // namespace wce::shell

using namespace wce::shell;

// Copies both bitmaps, so the caller keeps its own and may delete them afterwards. Both are
// required, and the size of the colour bitmap decides the size of the icon.
HICON CreateIconIndirect(PICONINFO info) {
    int w, h, mw, mh;
    if (!info || !SizeOf(info->hbmColor, &w, &h) || !SizeOf(info->hbmMask, &mw, &mh)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Icon icon;
    if (!MakePicture(info->hbmColor, info->hbmMask, 0, 0, w, h, w, h, &icon.picture))
        return nullptr;
    icon.isIcon = info->fIcon;
    // An icon's hot spot is its centre, 16 for a width of 32, whatever the caller passed; a cursor
    // keeps the caller's values.
    icon.hotX = info->fIcon ? static_cast<DWORD>(w / 2) : info->xHotspot;
    icon.hotY = info->fIcon ? static_cast<DWORD>(h / 2) : info->yHotspot;
    std::lock_guard lock(mutex);
    auto handle = reinterpret_cast<HICON>(nextHandle);
    nextHandle += 4;
    icons[handle] = icon;
    return handle;
}

BOOL GetIconInfo(HICON icon, PICONINFO info) {
    Icon copy;
    {
        std::lock_guard lock(mutex);
        auto it = icons.find(icon);
        if (it == icons.end() || !info) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        copy = it->second;
    }
    const Picture& p = copy.picture;
    info->fIcon = copy.isIcon;
    info->xHotspot = copy.hotX;
    info->yHotspot = copy.hotY;
    // Fresh copies that the caller must delete; the icon's own bitmaps are not handed out.
    info->hbmColor = CopyPart(p.color, 0, 0, p.width, p.height, p.width, p.height);
    info->hbmMask = CopyPart(p.mask, 0, 0, p.width, p.height, p.width, p.height);
    // Returns both bitmaps or neither: if one copy failed, the other is deleted and both fields
    // are nulled.
    if (info->hbmColor && info->hbmMask) return TRUE;
    if (info->hbmColor) DeleteObject(info->hbmColor);
    if (info->hbmMask) DeleteObject(info->hbmMask);
    info->hbmColor = info->hbmMask = nullptr;
    return FALSE;
}

// Takes the entry out under the lock, so a second call with the same handle fails instead of
// freeing twice.
BOOL DestroyIcon(HICON icon) {
    std::lock_guard lock(mutex);
    auto it = icons.find(icon);
    if (it == icons.end()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Free(it->second.picture);
    icons.erase(it);
    return TRUE;
}

BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int width, int height, UINT, HBRUSH, UINT flags) {
    Picture p;
    {
        std::lock_guard lock(mutex);
        auto it = icons.find(icon);
        if (it == icons.end()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        p = it->second.picture;
        // The bitmaps stay in use while drawing: the icon must not be destroyed meanwhile,
        // as on the device.
    }
    if (!dc) return FALSE;
    // Zero or less means the icon's own size, separately for each direction; DrawIcon relies on
    // this.
    if (width <= 0) width = p.width;
    if (height <= 0) height = p.height;
    // Only the image and mask bits of the flags are passed on. The animation step and the brush
    // are accepted but not used.
    return DrawPicture(dc, x, y, width, height, p, true, flags & DI_NORMAL);
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon) {
    return DrawIconEx(dc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL);
}

// The initial and growth counts are ignored, because the vector grows as needed. ILC_MASK is the
// only flag that has an effect.
HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int, int) {
    if (cx <= 0 || cy <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto list = std::make_unique<ImageList>();
    list->cx = cx;
    list->cy = cy;
    list->masked = (flags & ILC_MASK) != 0;
    std::lock_guard lock(mutex);
    auto handle = reinterpret_cast<HIMAGELIST>(nextHandle);
    nextHandle += 4;
    lists[handle] = std::move(list);
    return handle;
}

BOOL ImageList_Destroy(HIMAGELIST handle) {
    std::lock_guard lock(mutex);
    auto it = lists.find(handle);
    // The system lists are shared by all callers of SystemImageList, so they are refused here.
    if (it == lists.end() || handle == systemLists[0] || handle == systemLists[1]) return FALSE;
    for (Picture& p : it->second->images)
        Free(p);
    lists.erase(it);
    return TRUE;
}

namespace {

// Cuts a strip into pictures of the list's width and appends them. Returns the index of the first
// one, or -1. The mutex is dropped while the bitmaps are copied.
int AddSlices(HIMAGELIST handle, HBITMAP image, HBITMAP mask) {
    int cx, cy;
    bool masked;
    {
        std::lock_guard lock(mutex);
        ImageList* list = ListLocked(handle);
        if (!list) return -1;
        cx = list->cx;
        cy = list->cy;
        // A list made without ILC_MASK ignores the mask passed in, and its pictures are opaque.
        masked = list->masked;
    }
    int w, h;
    if (!SizeOf(image, &w, &h) || w < cx) return -1;
    std::vector<Picture> added;
    // Only whole slices count: a strip 70 wide with cx 32 gives slices at 0 and 32, and the last 6
    // columns are left out.
    for (int x = 0; x + cx <= w; x += cx) {
        Picture p;
        if (!MakePicture(image, masked ? mask : nullptr, x, 0, cx, std::min(h, cy), cx,
                         std::min(h, cy), &p))
            break;
        added.push_back(p);
    }
    std::lock_guard lock(mutex);
    // Looked up again, because the list may have been destroyed while the lock was released. In
    // that case the new pictures have no owner and are freed.
    ImageList* list = ListLocked(handle);
    if (!list || added.empty()) {
        for (Picture& p : added)
            Free(p);
        return -1;
    }
    int first = static_cast<int>(list->images.size());
    list->images.insert(list->images.end(), added.begin(), added.end());
    return first;
}

} // namespace

int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask) {
    return AddSlices(list, image, mask);
}

int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF maskColor) {
    int w, h;
    if (!SizeOf(image, &w, &h)) return -1;
    // The mask: white where the image has the key colour, as the image's own format stores it.
    uint32_t* bits;
    HBITMAP mask = NewBitmap32(w, h, &bits);
    if (!mask) return -1;
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, image);
    // The key colour is first matched to what the image's format can hold; otherwise GetPixel
    // might return a slightly different value and nothing would match.
    COLORREF key = GetNearestColor(dc, maskColor);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            bits[y * w + x] = GetPixel(dc, x, y) == key ? 0xFFFFFF : 0;
    SelectObject(dc, old);
    DeleteDC(dc);
    int index = AddSlices(list, image, mask);
    // AddSlices has copied what it needs, so the temporary mask can go whether or not it
    // succeeded.
    DeleteObject(mask);
    return index;
}

// An index of -1 appends, and 0 up to the count - 1 replaces. Returns the index used, or -1 on
// failure.
int ImageList_ReplaceIcon(HIMAGELIST handle, int i, HICON icon) {
    int cx, cy;
    {
        std::lock_guard lock(mutex);
        ImageList* list = ListLocked(handle);
        if (!list || i < -1 || i >= static_cast<int>(list->images.size())) return -1;
        cx = list->cx;
        cy = list->cy;
    }
    ICONINFO info;
    if (!GetIconInfo(icon, &info)) return -1;
    int w = 0, h = 0;
    Picture p;
    // The icon is stretched to the list's size here, so its own size may differ.
    bool made = SizeOf(info.hbmColor, &w, &h) &&
                MakePicture(info.hbmColor, info.hbmMask, 0, 0, w, h, cx, cy, &p);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    if (!made) return -1;
    std::lock_guard lock(mutex);
    ImageList* list = ListLocked(handle);
    // The list may have gone or become a different size since the first check. An index of -1
    // passes this test and goes on to the append.
    if (!list || i >= static_cast<int>(list->images.size())) {
        Free(p);
        return -1;
    }
    if (i == -1) {
        list->images.push_back(p);
        return static_cast<int>(list->images.size()) - 1;
    }
    // The new picture was made beforehand, so the old one is given up only when its replacement is
    // ready.
    Free(list->images[static_cast<size_t>(i)]);
    list->images[static_cast<size_t>(i)] = p;
    return i;
}

HICON ImageList_GetIcon(HIMAGELIST handle, int i, UINT) {
    Picture p;
    {
        std::lock_guard lock(mutex);
        ImageList* list = ListLocked(handle);
        if (!list || i < 0 || i >= static_cast<int>(list->images.size())) return nullptr;
        p = list->images[static_cast<size_t>(i)];
    }
    // The fields follow the ICONINFO order, with the mask before the colour. CreateIconIndirect
    // copies both, so the new icon is independent of the list and belongs to the caller.
    ICONINFO info{TRUE, 0, 0, p.mask, p.color};
    // Called after the scope above has released the mutex, which CreateIconIndirect locks again.
    return CreateIconIndirect(&info);
}

BOOL ImageList_Draw(HIMAGELIST handle, int i, HDC dc, int x, int y, UINT style) {
    Picture p;
    bool useMask;
    COLORREF background;
    {
        std::lock_guard lock(mutex);
        ImageList* list = ListLocked(handle);
        if (!list || i < 0 || i >= static_cast<int>(list->images.size()) || !dc) return FALSE;
        p = list->images[static_cast<size_t>(i)];
        useMask = list->masked;
        background = list->background;
    }
    // ILD_MASK wins over the other styles: the mask is copied as a plain black and white picture
    // and no background is painted.
    if (style & ILD_MASK) return DrawPicture(dc, x, y, p.width, p.height, p, false, DI_MASK);
    if (useMask && !(style & ILD_TRANSPARENT) && background != CLR_NONE) {
        // Drawn on the list's background colour instead of the destination.
        HBRUSH brush = CreateSolidBrush(background);
        RECT r{x, y, x + p.width, y + p.height};
        FillRect(dc, &r, brush);
        DeleteObject(brush);
    }
    // Without a mask in use the colour is copied over the whole rectangle; with one the
    // destination, or the background just painted, shows through.
    return DrawPicture(dc, x, y, p.width, p.height, p, useMask, DI_NORMAL);
}

int ImageList_GetImageCount(HIMAGELIST handle) {
    std::lock_guard lock(mutex);
    ImageList* list = ListLocked(handle);
    // An unknown handle gives 0, the same answer as an empty list.
    return list ? static_cast<int>(list->images.size()) : 0;
}

BOOL ImageList_GetIconSize(HIMAGELIST handle, int* cx, int* cy) {
    std::lock_guard lock(mutex);
    ImageList* list = ListLocked(handle);
    if (!list || !cx || !cy) return FALSE;
    *cx = list->cx;
    *cy = list->cy;
    return TRUE;
}

COLORREF ImageList_SetBkColor(HIMAGELIST handle, COLORREF color) {
    std::lock_guard lock(mutex);
    ImageList* list = ListLocked(handle);
    if (!list) return CLR_NONE;
    // Stores the new colour and returns the previous one, which is CLR_NONE on a new list. An
    // unknown handle returns the same value.
    return std::exchange(list->background, color);
}
