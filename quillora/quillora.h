// Quillora: the lyrics plug-in of the media player. This header declares its exports.
#pragma once

#include "wce/windows.h"

#define QUILLORA_API __attribute__((visibility("default")))

// ---- Module entry points -----------------------------------------------------------------

// ---- Text encoding and Chinese script conversion -----------------------------------------
