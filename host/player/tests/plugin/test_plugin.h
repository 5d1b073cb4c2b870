// The test plug-in's class id and its record, shared with the tests that load it.
#pragma once

#include "wce/types.h"

// {C7D2E5A1-4B38-4F06-9A7E-2D15B8C3F940}
DEFINE_GUID(CLSID_TestPlugin, 0xC7D2E5A1, 0x4B38, 0x4F06, 0x9A, 0x7E, 0x2D, 0x15, 0xB8, 0xC3, 0xF9,
            0x40);

// Copies the record, one call a line ("SetCore core", "PlayStateChange 3", ...; a line ends
// with " !" when the call came on another thread than the first SetCore), into the buffer and
// returns its length; the record is then emptied.
typedef int (*TestPluginTakeRecordProc)(char* buffer, int size);
// The thread of the first SetCore call.
typedef DWORD (*TestPluginThreadProc)(void);
