// Kernel services: errors, handles, threads, synchronisation, memory, time, debug output.
#pragma once

#include "wce/types.h"

WINBASEAPI DWORD GetLastError(void);
WINBASEAPI void SetLastError(DWORD error);
