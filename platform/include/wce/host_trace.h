// Host-side observation of what the device draws: the texts that a thread's GDI calls put
// down, where they went on the screen and in which colour. Used by the emulator and by tests,
// never by the product.
#pragma once

#include "wce/types.h"

// One text call (DrawTextW, ExtTextOutW, TextOutW), as the thread made it.
typedef struct WceTextCall {
    const WCHAR* text; // the text the call was given, NUL-terminated
    RECT rect;         // see below
    COLORREF color;    // the DC's text colour at the call
    UINT format;       // DrawTextW's format flags; 0 for the other calls
    BOOL onScreen;     // rect was mapped to the screen (window or screen DC, or a copy)
} WceTextCall;

typedef void (*WceTextCallSink)(const WceTextCall* call, void* context);

// Starts or stops recording the text calls of a thread (stopping drops what was recorded).
// The rectangle of a call is the one it was given (ExtTextOutW without one: the box of the
// text at its point). On a window or screen DC it is mapped to screen coordinates. On a
// memory DC it is kept in the bitmap's coordinates until the same thread copies from the
// bitmap (BitBlt, StretchBlt, TransparentImage) to a window or the screen, which maps it
// there through the copy, or into another bitmap, which carries it along. A call whose bitmap reached the
// screen by no copy that GDI saw (such as pixels written into the display driver's overlay
// surface) keeps the rectangle in the DC's logical coordinates, as the caller gave it, with
// onScreen FALSE.
WINBASEAPI void WceRecordTextCalls(DWORD threadId, BOOL record);
// Hands the calls recorded for the thread since the last take to the sink, in the order the
// thread made them, and forgets them; recording goes on. The sink runs on the caller's
// thread, with no lock of the platform held; `text` lives until the sink returns.
WINBASEAPI void WceTakeTextCalls(DWORD threadId, WceTextCallSink sink, void* context);
