// The display family's internals for GDI: the primary surface's memory and the driver's
// escapes.
#pragma once

#include <cstdint>

#include "wce/types.h"

namespace wce::display {

constexpr int kWidth = 240;
constexpr int kHeight = 320;

// kWidth x kHeight RGB565 pixels, rows top to bottom without gaps. Written under the GDI lock.
uint16_t* PrimaryPixels();

// The display driver's answer to ExtEscape on a screen DC: above 0 on success, 0 for an
// escape it does not implement, below 0 for bad input.
int DriverEscape(int escape, int inSize, const char* in, int outSize, char* out);

} // namespace wce::display
