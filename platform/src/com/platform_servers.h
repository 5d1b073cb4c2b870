// Modules of the device's ROM whose classes the platform itself serves. Their classes are
// in the device registry from the start, as the ROM registry has them: the InprocServer32
// key of HKEY_CLASSES_ROOT\CLSID\{clsid} names the module's file, and CoGetClassObject
// reaches the server's class objects through that name instead of loading a file.
#pragma once

#include "wce/com.h"

namespace wce {

struct PlatformServer {
    const WCHAR* fileName; // "quartz.dll": an InprocServer32 naming it in any folder or case
    LPFNGETCLASSOBJECT getClassObject;
    // Writes the server's class keys that the registry lacks; keys present are left alone,
    // so an unregistered class stays unregistered.
    void (*registerClasses)();
};

// Call from a static initialiser; the server must outlive the process.
void AddPlatformServer(const PlatformServer* server);

} // namespace wce
