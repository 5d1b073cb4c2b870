// Helpers shared by the shell's parts.
#pragma once

#include <cstdint>

#include "wce/shell.h"

namespace wce::shell {

// A new 32-bit top-down DIB section; *bits receives its pixels (0x00RRGGBB each).
HBITMAP NewBitmap32(int width, int height, uint32_t** bits);

// The file kinds the shell has icons for, in the order of the system image lists.
enum class FileKind { Folder, Document, Text, Audio, Image, Video, Program, Count };

// The system image list of small (16x16) or large (32x32) file-type icons, made on first use.
HIMAGELIST SystemImageList(bool small);

} // namespace wce::shell
