// The GDI side of wce/host_trace.h: the text calls of recorded threads and the copies that
// carry them from bitmaps to the screen. Both are called with the GDI lock held.
#pragma once

#include <atomic>
#include <memory>

#include "gdi/raster.h"

namespace wce::gdi::observe {

// True while any thread is recorded; the hooks below cost nothing else when it is false.
extern std::atomic<bool> active;

// A text call into t's DC: `logical` is the rectangle it was given.
void TextCall(const Target& t, const WCHAR* text, int length, const RECT& logical,
              COLORREF color, UINT format);
// A copy of `source` (surface coordinates of the bitmap) to `dest` (surface coordinates of
// t's DC).
void Copy(const Target& t, const std::shared_ptr<Bitmap>& bitmap, const RECT& source,
          const RECT& dest);

} // namespace wce::gdi::observe
