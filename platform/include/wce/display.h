// The display driver: the 240x320 RGB565 primary surface and the hardware overlay reached
// through ExtEscape on a screen DC.
//
// The overlay is a 32-bit-per-pixel surface laid over the whole screen. Each overlay pixel
// holds RGB666 (blue in bits 0-5, green 6-11, red 12-17); the clear value 0x40000 (bit 18
// alone) lets the primary surface show through, every other value is shown on top of it.
#pragma once

#include "wce/types.h"

#define OVERLAY_ESC_ENABLE 100008   // show the overlay; above 0 on success
#define OVERLAY_ESC_DISABLE 100009  // hide it
#define OVERLAY_ESC_ALLOCATE 100010 // set up the surface and store its address in the record

#define OVERLAY_FORMAT_RGB565 4 // 16-bit pixels (not offered by this driver)
#define OVERLAY_FORMAT_RGB666 7 // 32-bit pixels, RGB666
#define OVERLAY_CLEAR_RGB666 0x40000u

// The record every overlay escape takes as its 64-byte input. The driver reads the height,
// width and pixel format and, on OVERLAY_ESC_ALLOCATE, writes the 32-bit address of the
// surface's first pixel. The surface's rows run top to bottom, `width` pixels each.
typedef struct OverlayEscapeRecord {
    LONG height;
    LONG width;
    DWORD reserved8;
    DWORD reserved12;
    BYTE reserved16[8];
    DWORD surface;
    BYTE reserved28[12];
    LONG pixelFormat;
    BYTE reserved44[20];
} OverlayEscapeRecord;

static_assert(sizeof(OverlayEscapeRecord) == 64);
static_assert(offsetof(OverlayEscapeRecord, height) == 0);
static_assert(offsetof(OverlayEscapeRecord, width) == 4);
static_assert(offsetof(OverlayEscapeRecord, reserved8) == 8);
static_assert(offsetof(OverlayEscapeRecord, reserved12) == 12);
static_assert(offsetof(OverlayEscapeRecord, surface) == 24);
static_assert(offsetof(OverlayEscapeRecord, pixelFormat) == 40);
static_assert(offsetof(OverlayEscapeRecord, reserved44) == 44);

// The address that the record's 32-bit surface field names.
inline DWORD* OverlaySurfacePixels(const OverlayEscapeRecord* record) {
    return reinterpret_cast<DWORD*>(static_cast<uintptr_t>(record->surface));
}
