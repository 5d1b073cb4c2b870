// Mivora: the helper library for device programs. This header declares every export.
// Plain functions have C linkage; text functions come as A (ANSI code page bytes) and W
// (UTF-16) twins with the same behaviour. Buffers and lists a function fills for its caller
// belong to the caller.
#pragma once

#include "wce/windows.h"

#define MIVORA_API __attribute__((visibility("default")))

// ---- Containers: pointer list and pointer array ------------------------------------------

// ---- Strings and memory ------------------------------------------------------------------

// ---- Formats and registry helpers --------------------------------------------------------

// ---- Paths and file names ----------------------------------------------------------------

// ---- Files and folders -------------------------------------------------------------------

// ---- Bitmaps and pixel buffers -----------------------------------------------------------

// ---- Drawing -----------------------------------------------------------------------------

// ---- Colour-space conversion -------------------------------------------------------------

// ---- Image composition and mixing --------------------------------------------------------

// ---- DirectShow --------------------------------------------------------------------------

// ---- System and windows ------------------------------------------------------------------

// ---- Network -----------------------------------------------------------------------------

// ---- Sorting and maths -------------------------------------------------------------------
