// Layer surfaces of layered windows and their part in the screen's composition; see layers.h.
#include "display/layers.h"

#include <algorithm>
#include <atomic>
#include <map>

#include "core/device.h"
#include "display/screen.h"
#include "gdi/objects.h"
#include "wce/display.h"
#include "wce/user.h"

namespace wce::display {
namespace {

// RGB565 rows without gaps: pixels holds exactly width * height entries.
struct Layer {
    int width = 0, height = 0;
    std::vector<uint16_t> pixels;
};

// Guarded by the GDI lock.
std::map<HWND, Layer> layers;

// A layer as the screen's viewer last took it.
struct ViewedLayer {
    LayerInfo info;
    std::vector<uint16_t> pixels;
};
std::vector<ViewedLayer> viewedLayers;

// Atomic because SetLayerQuery stores it without taking the GDI lock. While it is null there are
// no layers to show.
std::atomic<LayerQuery> layerQuery{nullptr};

std::vector<LayerInfo> ShownLayers() {
    LayerQuery query = layerQuery.load();
    return query ? query() : std::vector<LayerInfo>{};
}

// Layers of windows that no longer show are let go; they paint again when shown.
void DropHidden(const std::vector<LayerInfo>& shown) {
    std::erase_if(layers, [&](const auto& entry) {
        return std::none_of(shown.begin(), shown.end(),
                            [&](const LayerInfo& l) { return l.window == entry.first; });
    });
}

// Repeats the top bits in the freed low bits, so the full range is reached: 31 gives 255, 16 gives
// 132 and 0 stays 0.
uint8_t Widen5(uint32_t v) {
    return uint8_t(v << 3 | v >> 2);
}
uint8_t Widen6(uint32_t v) {
    return uint8_t(v << 2 | v >> 4);
}

// Reduces a colour just as the surfaces store it, so a colour key can be compared with stored
// pixels. RGB(255, 0, 255) becomes 0xF81F; keys that differ only in the dropped low bits are the
// same key.
uint16_t To565(COLORREF c) {
    return uint16_t((GetRValue(c) >> 3) << 11 | (GetGValue(c) >> 2) << 5 | GetBValue(c) >> 3);
}

bool SameInfo(const LayerInfo& a, const LayerInfo& b) {
    auto same = [](const RECT& x, const RECT& y) {
        return x.left == y.left && x.top == y.top && x.right == y.right && x.bottom == y.bottom;
    };
    // The sizes are compared before std::equal, which takes no end for the second list and would
    // run past a shorter one.
    return a.window == b.window && same(a.rect, b.rect) && a.key == b.key &&
           a.alpha == b.alpha && a.flags == b.flags && a.visible.size() == b.visible.size() &&
           std::equal(a.visible.begin(), a.visible.end(), b.visible.begin(), same);
}

// Clips r to the screen and joins it to bounds. Empty bounds are replaced, not joined, since {0,
// 0, 0, 0} would pull the result to the top left corner: adding {-10, 20, 50, 60} to it gives {0,
// 20, 50, 60}.
void AddBounds(RECT& bounds, const RECT& r) {
    const RECT c{std::max(r.left, LONG(0)), std::max(r.top, LONG(0)),
                 std::min(r.right, LONG(kWidth)), std::min(r.bottom, LONG(kHeight))};
    if (c.left >= c.right || c.top >= c.bottom) return;
    if (bounds.left >= bounds.right || bounds.top >= bounds.bottom) {
        bounds = c;
        return;
    }
    bounds = {std::min(bounds.left, c.left), std::min(bounds.top, c.top),
              std::max(bounds.right, c.right), std::max(bounds.bottom, c.bottom)};
}

// With the viewed copies gone too, each layer shown afterwards counts as new in TakeLayerChanges.
void Reset() {
    std::lock_guard<std::recursive_mutex> guard(gdi::Lock());
    layers.clear();
    viewedLayers.clear();
}

[[maybe_unused]] const bool kRegistered = (AddResetHook(Reset), true);

} // namespace

void SetLayerQuery(LayerQuery query) {
    layerQuery.store(query);
}

// The pointer holds until the window's size changes, DropHidden lets the layer go or the device is
// reset, so fetch it anew for each drawing under the lock.
uint16_t* LayerPixels(HWND window, int width, int height) {
    Layer& layer = layers[window];
    if (layer.width != width || layer.height != height) {
        layer.width = std::max(width, 0);
        layer.height = std::max(height, 0);
        layer.pixels.assign(size_t(layer.width) * size_t(layer.height), 0);
    }
    return layer.pixels.data();
}

void BlendLayers(const RECT& area, uint8_t* out, size_t pitch, const uint32_t* overlay,
                 int overlayWidth, int overlayHeight) {
    const std::vector<LayerInfo> shown = ShownLayers();
    DropHidden(shown);
    for (const LayerInfo& info : shown) {
        auto found = layers.find(info.window);
        if (found == layers.end()) continue; // never drawn: nothing of it shows yet
        const Layer& layer = found->second;
        const bool keyed = info.flags & LWA_COLORKEY;
        const uint16_t key = To565(info.key);
        const uint8_t alpha = (info.flags & LWA_ALPHA) ? info.alpha : 255;
        for (const RECT& v : info.visible) {
            // Cut to the visible piece, the asked area and the surface itself. The surface keeps
            // its old size until the window draws again, so its own width and height, not those of
            // info.rect, keep the reads below inside pixels.
            const LONG top = std::max({v.top, area.top, info.rect.top});
            const LONG bottom = std::min({v.bottom, area.bottom, LONG(info.rect.top + layer.height)});
            const LONG left = std::max({v.left, area.left, info.rect.left});
            const LONG right = std::min({v.right, area.right, LONG(info.rect.left + layer.width)});
            for (LONG y = top; y < bottom; ++y) {
                const uint16_t* src = layer.pixels.data() +
                                      size_t(y - info.rect.top) * size_t(layer.width);
                const uint32_t* overRow = overlay && y < overlayHeight
                                              ? overlay + size_t(y) * size_t(overlayWidth)
                                              : nullptr;
                // out begins at the area's top left corner, not the screen's, hence the
                // subtraction of area.top here and area.left below.
                uint8_t* row = out + size_t(y - area.top) * pitch;
                for (LONG x = left; x < right; ++x) {
                    if (overRow && x < overlayWidth && overRow[x] != OVERLAY_CLEAR_RGB666) continue;
                    const uint16_t p = src[x - info.rect.left];
                    if (keyed && p == key) continue;
                    uint8_t* pixel = row + size_t(x - area.left) * 3;
                    // Alpha 255 replaces what lies below and 0 keeps it; 255 over 0 at alpha 128
                    // gives 32767 / 255 = 128.
                    pixel[0] = BlendChannel(Widen5(p >> 11), pixel[0], alpha);
                    pixel[1] = BlendChannel(Widen6((p >> 5) & 0x3F), pixel[1], alpha);
                    pixel[2] = BlendChannel(Widen5(p & 0x1F), pixel[2], alpha);
                }
            }
        }
    }
}

RECT TakeLayerChanges() {
    const std::vector<LayerInfo> shown = ShownLayers();
    DropHidden(shown);
    RECT changed{0, 0, 0, 0};
    std::vector<ViewedLayer> now;
    now.reserve(shown.size());
    for (const LayerInfo& info : shown) {
        auto found = layers.find(info.window);
        // A window that has not drawn yet is kept with no pixels, so its first drawing differs
        // from this copy and is reported.
        now.push_back({info, found == layers.end() ? std::vector<uint16_t>{} : found->second.pixels});
        auto before = std::find_if(viewedLayers.begin(), viewedLayers.end(),
                                   [&](const ViewedLayer& v) { return v.info.window == info.window; });
        if (before == viewedLayers.end() || !SameInfo(before->info, info) ||
            before->pixels != now.back().pixels) {
            AddBounds(changed, info.rect);
            // A moved layer also uncovers its old place, which must be composed again.
            if (before != viewedLayers.end()) AddBounds(changed, before->info.rect);
        }
    }
    // Layers that were shown at the previous call and are gone now uncover what was below them.
    for (const ViewedLayer& v : viewedLayers)
        if (std::none_of(shown.begin(), shown.end(),
                         [&](const LayerInfo& l) { return l.window == v.info.window; }))
            AddBounds(changed, v.info.rect);
    viewedLayers = std::move(now);
    return changed;
}

} // namespace wce::display
