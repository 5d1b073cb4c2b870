// Pieces shared by the bitmap sources of the graphics family.
#pragma once

#include <cstddef>

#include "wce/windows.h"

namespace mivora {

// Channel masks of an RGB565 bitmap: red, green, blue.
inline constexpr DWORD kRgb565Masks[3] = {0xF800, 0x07E0, 0x001F};
// Colour tables hold at most a full 8-bit palette.
inline constexpr int kMaxColorTable = 256;

// Bytes of one DIB row: whole 32-bit words.
size_t DibRowBytes(int width, int bitCount);

// A DIB section from the bytes of a whole BMP file whose header, sizes and offsets hold, or
// null.
HBITMAP DecodeBmp(const BYTE* file, size_t size);

} // namespace mivora
