// Copies between surfaces: BitBlt, StretchBlt and the colour-keyed TransparentImage.
#include <algorithm>

#include "gdi/observe.h"
#include "gdi/raster.h"
#include "wce/kernel.h"

namespace wce::gdi {
namespace {

// Turns source pixels into destination pixels. Monochrome device bitmaps follow the DCs'
// colours: into colour, 0 becomes the destination's text colour and 1 its background colour;
// out of colour, pixels of the source's background colour become 1 and all others 0.
struct Converter {
    // Both references must outlive the converter. Blit binds this one to the surface it really
    // reads, which may be its local snapshot.
    const Surface& from;
    const Surface& to;
    bool same;
    COLORREF destText, destBk, sourceBk;
    // One-entry cache, mutable because operator() is const: a run of equal source pixels pays for
    // a single colour conversion.
    mutable uint32_t lastIn = 0, lastOut = 0;
    mutable bool cached = false;

    uint32_t operator()(uint32_t raw) const {
        if (same) return raw;
        if (cached && raw == lastIn) return lastOut;
        uint32_t out;
        if (from.deviceMono)
            out = to.FromColor(raw ? destBk : destText);
        else if (to.deviceMono)
            out = from.ToColor(raw) == sourceBk ? 1 : 0;
        else
            out = to.FromColor(from.ToColor(raw));
        lastIn = raw;
        lastOut = out;
        cached = true;
        return out;
    }
};

// What a blit reads. The surface pointer is borrowed: for a window DC it can point into the Dc
// itself, so the caller has to hold that Dc or the bitmap until the blit is done.
struct Source {
    const Surface* surface = nullptr;
    POINT origin{0, 0};
    COLORREF bk = RGB(255, 255, 255);
    std::shared_ptr<Bitmap> bitmap; // of a memory DC, or the bitmap itself
};

// Fills src from a DC and hands its ownership to keep, which must stay alive as long as src is
// used. The white default of bk remains in force for a bare bitmap, which has no DC to supply one.
bool SourceOfDc(HDC handle, Source* src, std::shared_ptr<Dc>* keep) {
    *keep = FindDc(handle);
    if (!*keep) return false;
    src->surface = DcSurface(**keep);
    src->origin = DcOrigin(**keep);
    src->bk = (*keep)->state.bkColor;
    if ((*keep)->kind == DcKind::Memory) src->bitmap = (*keep)->state.bitmap;
    return true;
}

// The one blit engine. Destination (x, y, w, h) and source (sx, sy, sw, sh) are logical
// coordinates; a negative width or height on one side only mirrors the picture.
BOOL Blit(HDC destHandle, int x, int y, int w, int h, const Source* src, int sx, int sy, int sw,
          int sh, DWORD rop, const uint32_t* key) {
    Target t;
    std::shared_ptr<Dc> keep;
    if (!MakeTarget(destHandle, &t, &keep)) return FALSE;
    // The device's coordinate space has 28 bits; beyond it a blit is refused.
    constexpr int kLimit = 1 << 27;
    // With each value within 2^27, sums such as x + w stay within 2^28 and the negations below
    // cannot overflow an int.
    for (int v : {x, y, w, h, sx, sy, sw, sh})
        if (v < -kLimit || v > kLimit) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
    // Without a source its size is taken from the destination, so the tests for mirroring and
    // emptiness depend on the destination alone.
    if (!src) sw = w, sh = h;
    // Has to be worked out before the signs are dropped below. Widths of -10 and 10 mirror; -10
    // and -10 do not.
    bool mirrorX = (w < 0) != (sw < 0), mirrorY = (h < 0) != (sh < 0);
    // Turns a negative extent into the same area with a positive one: x = 50, w = -10 becomes x =
    // 40, w = 10.
    if (w < 0) x += w, w = -w;
    if (h < 0) y += h, h = -h;
    if (sw < 0) sx += sw, sw = -sw;
    if (sh < 0) sy += sh, sh = -sh;
    // An empty area counts as success. Leaving here also keeps the divisors w and h below from
    // being zero.
    if (!w || !h || !sw || !sh) return TRUE;
    // Bits 16 to 23 select the ternary operation; SRCCOPY, 0x00CC0020, gives 0xCC.
    unsigned code = (rop >> 16) & 0xFF;
    const Surface& d = *t.surface;
    uint32_t mask = d.RawMask();
    Paint pattern = BrushPaint(t, t.dc->state.brush.get());
    // A null brush acts as black here, so that raster operations that read the pattern still get a
    // defined value.
    if (pattern.none) pattern = ColorPaint(t, RGB(0, 0, 0));
    RECT area = t.ToSurface(RECT{x, y, x + w, y + h});

    if (!src) {
        for (const RECT& c : *t.clip) {
            RECT r = Intersect(area, c);
            for (int v = r.top; v < r.bottom; ++v)
                for (int u = r.left; u < r.right; ++u)
                    d.Put(u, v, Rop3(code, pattern.At(u, v), 0, d.Get(u, v)) & mask);
        }
        return TRUE;
    }

    sx += src->origin.x;
    sy += src->origin.y;
    if (observe::active) observe::Copy(t, src->bitmap, RECT{sx, sy, sx + sw, sy + sh}, area);
    // A source that overlaps the destination on the same surface is read from a snapshot.
    Surface snapshot;
    std::vector<uint8_t> copy;
    const Surface* s = src->surface;
    // Equal bits pointers mean shared pixels. The whole surface is copied, so the source
    // coordinates stay valid for the snapshot unchanged.
    if (s->bits == d.bits && !IsEmpty(Intersect(area, RECT{sx, sy, sx + sw, sy + sh}))) {
        snapshot = *s;
        copy.assign(s->bits, s->bits + s->stride * s->height);
        snapshot.bits = copy.data();
        s = &snapshot;
    }
    Converter convert{*s, d, s->SameLayout(d), t.dc->state.textColor, t.dc->state.bkColor, src->bk};
    bool stretch = sw != w || sh != h;
    // Whole rows can be moved as bytes only if no pixel needs converting, combining, testing or
    // resampling, and if a pixel fills at least one byte.
    bool fastCopy =
        code == 0xCC && !key && !stretch && !mirrorX && !mirrorY && convert.same && d.bpp >= 8;
    int bytesPerPixel = d.bpp / 8;
    for (const RECT& c : *t.clip) {
        RECT r = Intersect(area, c);
        if (IsEmpty(r)) continue;
        for (int v = r.top; v < r.bottom; ++v) {
            int j = v - area.top;
            // Nearest-row sampling, counted from the unclipped area so that clipping does not
            // shift the picture. With h = 4 and sh = 2, rows 0 to 3 read 0, 0, 1, 1, or 1, 1, 0, 0
            // when mirrored. The product can need 55 bits, hence int64_t.
            int srcY = sy + int(int64_t(mirrorY ? h - 1 - j : j) * sh / h);
            if (srcY < 0 || srcY >= s->height) continue;
            if (fastCopy) {
                // Columns whose source lies outside the source surface are left alone.
                int u0 = std::max<int>(r.left, area.left + (0 - sx)),
                    u1 = std::min<int>(r.right, area.left + (s->width - sx));
                if (u0 < u1)
                    std::memmove(d.Row(v) + size_t(u0) * bytesPerPixel,
                                 s->Row(srcY) + size_t(sx + u0 - area.left) * bytesPerPixel,
                                 size_t(u1 - u0) * bytesPerPixel);
                continue;
            }
            for (int u = r.left; u < r.right; ++u) {
                int i = u - area.left;
                int srcX = sx + int(int64_t(mirrorX ? w - 1 - i : i) * sw / w);
                if (srcX < 0 || srcX >= s->width) continue;
                uint32_t raw = s->Get(srcX, srcY);
                // The key is compared in the source's own format, before conversion; a match
                // leaves the destination pixel as it is.
                if (key && raw == *key) continue;
                uint32_t value = convert(raw);
                // A plain copy needs neither pattern nor destination, so it skips reading them.
                // The mask drops bits beyond the surface's depth that an inverting operation sets.
                if (code != 0xCC) value = Rop3(code, pattern.At(u, v), value, d.Get(u, v)) & mask;
                d.Put(u, v, value);
            }
        }
    }
    return TRUE;
}

} // namespace
} // namespace wce::gdi

using namespace wce::gdi;

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
            DWORD rop) {
    // Passing the same size for both sides means that a negative width or height moves both areas
    // alike and does not mirror.
    return StretchBlt(dest, x, y, width, height, source, sourceX, sourceY, width, height, rop);
}

BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
                int sourceWidth, int sourceHeight, DWORD rop) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    // An operation without a source ignores the source handle altogether, so null is fine there.
    if (!RopUsesSource(rop))
        return Blit(dest, x, y, width, height, nullptr, 0, 0, 0, 0, rop, nullptr);
    Source src;
    std::shared_ptr<Dc> keep;
    if (!SourceOfDc(source, &src, &keep)) return FALSE;
    return Blit(dest, x, y, width, height, &src, sourceX, sourceY, sourceWidth, sourceHeight, rop,
                nullptr);
}

BOOL TransparentImage(HDC dest, int x, int y, int width, int height, HANDLE source, int sourceX,
                      int sourceY, int sourceWidth, int sourceHeight, COLORREF key) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    Source src;
    std::shared_ptr<Dc> keepDc;
    auto object = Find(source);
    if (!object) return FALSE;
    // A bitmap handle is read directly, with origin (0, 0); other objects must turn out to be DCs.
    if (object->type == OBJ_BITMAP) {
        src.bitmap = std::static_pointer_cast<Bitmap>(object);
        src.surface = &src.bitmap->surface;
    } else if (!SourceOfDc(static_cast<HDC>(source), &src, &keepDc)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Converted once to the source's format, so colours that the source cannot tell apart all
    // count as the key.
    uint32_t keyRaw = src.surface->FromColor(key);
    return Blit(dest, x, y, width, height, &src, sourceX, sourceY, sourceWidth, sourceHeight,
                SRCCOPY, &keyRaw);
}

BOOL TransparentBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX,
                    int sourceY, int sourceWidth, int sourceHeight, UINT key) {
    return TransparentImage(dest, x, y, width, height, source, sourceX, sourceY, sourceWidth,
                            sourceHeight, key);
}
