// Layered windows. Windows have no backing store, except a layered top-level window: it and
// its children draw into a surface of its own (RGB565, its window rectangle's size), and the
// screen's composition mixes that surface over what the primary surface shows below it, by
// the window's constant alpha and colour key. The windows below paint the primary surface
// under it as if it were not there.
#pragma once

#include <cstdint>
#include <vector>

#include "wce/types.h"

namespace wce::display {

struct LayerInfo {
    HWND window;
    RECT rect;                 // the window rectangle, screen coordinates
    std::vector<RECT> visible; // what of it shows: windows above it cut away
    COLORREF key;
    BYTE alpha;
    DWORD flags; // LWA_COLORKEY, LWA_ALPHA
};

// The shown layered windows, bottom first. Set by the windowing family; called with the GDI
// lock held.
using LayerQuery = std::vector<LayerInfo> (*)();
void SetLayerQuery(LayerQuery query);

// Under the GDI lock: the window's layer surface, width x height pixels without gaps between
// rows, made (black) on first use and made anew when the size changes.
uint16_t* LayerPixels(HWND window, int width, int height);

// Under the GDI lock: mixes the layers into `area` of a composed RGB888 picture (rows pitch
// bytes apart), except where the overlay (when given) shows, which lies above every window.
void BlendLayers(const RECT& area, uint8_t* out, size_t pitch, const uint32_t* overlay,
                 int overlayWidth, int overlayHeight);

// Under the GDI lock: the bounds of what the layers changed on the screen since the previous
// call (their pixels, places or attributes), empty when nothing did.
RECT TakeLayerChanges();

// One channel of a layer mixed over the one below at the alpha.
constexpr uint8_t BlendChannel(uint8_t layer, uint8_t below, uint8_t alpha) {
    return uint8_t((layer * alpha + below * (255 - alpha) + 127) / 255);
}

} // namespace wce::display
