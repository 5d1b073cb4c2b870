// Host-side control of the emulated device: where its file system lives and what kind of
// device it is. Used by the emulator and by tests, never by the product.
#pragma once

#include "wce/types.h"

// The device root is the host folder that holds the device's file system ("\" on the
// device) and its registry hive. Null selects $WCE_DEVICE_ROOT, or "./device" without it.
// The folder is created when missing. Changing it drops every cached view of the old one.
WINBASEAPI void WceSetDeviceRoot(const char* hostFolder);
// The current device root as a host path (never null).
WINBASEAPI const char* WceGetDeviceRoot(void);

typedef struct WceDeviceProfile {
    LANGID langId;      // system and user default language, 0x0409 by default
    UINT ansiCodePage;  // the device's ANSI code page (CP 0), 1252 by default
    INT logPixels;      // LOGPIXELSX and LOGPIXELSY, 96 by default
    BOOL overlayPresent;        // the display driver offers the overlay escapes
    BOOL overlayAllocateFails;  // OVERLAY_ESC_ALLOCATE fails
    BOOL overlayEnableFails;    // OVERLAY_ESC_ENABLE fails
    BOOL silentAudio;         // sound never reaches the host's sound server (--audio none)
    BOOL testCaptureSources;  // the camera and microphone are test sources, not the host's
} WceDeviceProfile;

WINBASEAPI void WceGetDeviceProfile(WceDeviceProfile* profile);
WINBASEAPI void WceSetDeviceProfile(const WceDeviceProfile* profile);

// Returns the device to its start state (default profile, no windows, no cached hive, no
// debug sink) while keeping the device root. Tests call it between cases.
WINBASEAPI void WceResetDevice(void);

// The device's clock, which every tick count, sleep, wait time-out, timer and media position
// of the device follows. Real: the host's monotonic clock, `speed` times as fast. Virtual:
// time stands still while any device thread runs and moves on, to the earliest time-out,
// when every device thread waits; a run is then as fast as the machine allows and the same
// every time. Device threads are those CreateThread starts and host threads that attach.
// Set the clock before device threads start; the clock goes on from the time it shows.
// WceResetDevice returns it to the real clock at speed 1.
typedef enum WceClockKind { WCE_CLOCK_REAL, WCE_CLOCK_VIRTUAL } WceClockKind;
WINBASEAPI void WceSetClock(WceClockKind kind, double speed);
// The calling host thread counts as a device thread until it detaches or ends.
WINBASEAPI void WceAttachDeviceThread(void);
WINBASEAPI void WceDetachDeviceThread(void);

// Power: whether a requirement holds the backlight ("BKL1:") on, as the device's status shows
// it; and the host folder that GetSystemPowerStatusEx2 reads the power supply from, null for
// /sys/class/power_supply (a reset restores it).
WINBASEAPI BOOL WceIsBacklightHeldOn(void);
WINBASEAPI void WceSetPowerSupplyFolder(const char* hostFolder);

// The kernel debug channel (NKDbgPrintfW, OutputDebugStringW). Each line also goes to
// stderr when $WCE_DEBUG is set. A sink receives every line, without its line break.
typedef void (*WceDebugSink)(const WCHAR* line, void* context);
WINBASEAPI void WceSetDebugSink(WceDebugSink sink, void* context);

// Folders of the host shown at a device path, such as the build output at "\Windows". A mount
// hides whatever the device root holds at that path. Writes inside a read-only mount fail with
// ERROR_ACCESS_DENIED. Mounting again at the same path replaces the mount. Mounts last until
// they are unmounted or the device root changes (a reset keeps them). FALSE (with the last
// error) for a bad device path, the root "\" itself, or a host folder that is not a folder.
WINBASEAPI BOOL WceMountFolder(const WCHAR* devicePath, const char* hostFolder, BOOL readOnly);
// FALSE with ERROR_FILE_NOT_FOUND when nothing is mounted at the path.
WINBASEAPI BOOL WceUnmountFolder(const WCHAR* devicePath);
