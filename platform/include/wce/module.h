// Modules of the device: the file names of loaded modules.
#pragma once

#include "wce/types.h"

// The device path of a module's file; a null module is the running program. Copies the path
// into the buffer and returns its length without the terminator. A buffer too small receives
// the first size - 1 characters and a terminator, and the call returns size with
// ERROR_INSUFFICIENT_BUFFER. 0 with ERROR_INVALID_PARAMETER for a null buffer or a size of 0,
// and with ERROR_MOD_NOT_FOUND for a module handle that is not loaded.
WINBASEAPI DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);

// Host side: the device path the running program has, as the emulator starts it. Null
// restores the default, "\Windows\<host program name>.exe", which a device reset also does.
WINBASEAPI void WceSetProgramPath(const WCHAR* devicePath);
