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

// Loading modules. A module is a host shared object found at a device path (the files
// family maps it to the host file). A name without a folder is looked for among the loaded
// modules, then in "\Windows\", then in "\". Loading a module that is already loaded returns
// the same handle and counts the load; FreeLibrary unloads it when the count reaches 0.
// LoadLibraryW returns null with ERROR_MOD_NOT_FOUND for a missing file, ERROR_BAD_FORMAT
// for a file that is not a module, ERROR_INVALID_PARAMETER for a null or empty name.
// The system modules "coredll.dll" and "user32.dll" (by that name, in any letter case, bare
// or in "\Windows\") are no files: they are the platform itself, stay loaded, and export a
// fixed list of its functions, by name and by ordinal (their place in that list, from 1).
typedef void (*FARPROC)(void);
WINBASEAPI HMODULE LoadLibraryW(LPCWSTR fileName);
// FALSE with ERROR_INVALID_HANDLE for a handle that is not loaded (or the running program).
WINBASEAPI BOOL FreeLibrary(HMODULE module);
// A function or variable the module exports, by its name or by its ordinal
// (MAKEINTRESOURCE(n)); null with ERROR_PROC_NOT_FOUND for a name or ordinal the module does
// not export, and with ERROR_INVALID_HANDLE for a module that is not loaded. A null module is
// the running program. Ordinal n is entry n (from 1) of the module's ordinal table (see
// WceExportTable); a module without one exports nothing by ordinal.
WINBASEAPI FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
// The same with a wide name, the device's own form, which GetProcAddress also takes.
WINBASEAPI FARPROC GetProcAddressW(HMODULE module, LPCWSTR procName);
inline FARPROC GetProcAddress(HMODULE module, LPCWSTR procName) {
    return GetProcAddressW(module, procName);
}
// The handle of a loaded module by its device path or its file name (case-insensitive),
// without counting a load; null names the running program. Null with ERROR_MOD_NOT_FOUND.
WINBASEAPI HMODULE GetModuleHandleW(LPCWSTR moduleName);

// Resources. They are compiled into the module that owns them (cmake: project_add_resources)
// and found through its handle. Names and types are numbers (MAKEINTRESOURCEW, or "#101") or
// case-insensitive strings. The data stays valid while the module is loaded.
#define MAKEINTRESOURCEW(i) ((LPWSTR)(ULONG_PTR)((WORD)(i)))
#define MAKEINTRESOURCEA(i) ((LPSTR)(ULONG_PTR)((WORD)(i)))
#define MAKEINTRESOURCE MAKEINTRESOURCEW
#define IS_INTRESOURCE(r) ((((ULONG_PTR)(r)) >> 16) == 0)
#define RT_BITMAP MAKEINTRESOURCEW(2)
#define RT_STRING MAKEINTRESOURCEW(6)
#define RT_RCDATA MAKEINTRESOURCEW(10)
// A string table entry is one item of type RT_STRING named by its string id (there are no
// blocks of 16); LoadStringW is the usual way to it.
// Null with ERROR_RESOURCE_NAME_NOT_FOUND (ERROR_RESOURCE_TYPE_NOT_FOUND when the module has
// no resource of that type, ERROR_INVALID_HANDLE for a module that is not loaded).
WINBASEAPI HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
WINBASEAPI HGLOBAL LoadResource(HMODULE module, HRSRC resource);
WINBASEAPI LPVOID LockResource(HGLOBAL data);
WINBASEAPI DWORD SizeofResource(HMODULE module, HRSRC resource);
// The string of a module's string table. Copies at most size - 1 characters and a
// terminator and returns the characters copied; with size 0, *(LPCWSTR*)buffer receives the
// read-only string itself (not terminated) and its length is returned. 0 for a missing string
// (ERROR_RESOURCE_NAME_NOT_FOUND), a null buffer or a module that is not loaded.
WINBASEAPI int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int size);

// Toolchain side: the resource table that the build generates for a module. The generated
// code registers the table when the module is loaded and withdraws it when it is unloaded;
// the platform tells modules apart by the address of the table.
typedef struct WceResource {
    const WCHAR* type; // a string, or a number as MAKEINTRESOURCEW
    const WCHAR* name; // likewise
    const void* data;  // strings: the text in UTF-16, without a terminator
    DWORD size;        // bytes
} WceResource;
typedef struct WceResourceTable {
    DWORD count;
    const WceResource* items;
} WceResourceTable;
WINBASEAPI void WceRegisterResources(const WceResourceTable* table);
WINBASEAPI void WceUnregisterResources(const WceResourceTable* table);

// Toolchain side: the ordinal table that the build generates for a module from its exports
// file (cmake: project_add_ordinals), registered and withdrawn like the resource table.
// names[n - 1] is the export of ordinal n; null for an entry that names no single procedure
// (an exported class).
typedef struct WceExportTable {
    DWORD count;
    const char* const* names;
} WceExportTable;
WINBASEAPI void WceRegisterExports(const WceExportTable* table);
WINBASEAPI void WceUnregisterExports(const WceExportTable* table);

// The handle of the loaded module whose code or data holds the address (a module finds its
// own instance handle this way); the running program for an address in it. A module that was
// loaded by other means than LoadLibraryW (linked in, or opened by the host) gets a handle
// that stays for the rest of the process. Null for an address outside every module.
WINBASEAPI HMODULE WceModuleFromAddress(const void* address);
