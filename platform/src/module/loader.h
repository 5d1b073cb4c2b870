// The table of loaded modules, shared by the loader, the resource look-ups, the ordinal
// tables and the module file names.
#pragma once

#include <link.h>

#include <string>

#include "wce/types.h"

namespace wce {

// What a module handle names: its dynamic-linker object and the device path of its file.
// False (with ERROR_INVALID_HANDLE set for an unknown handle) when the handle is not loaded.
// A null handle names the running program; its path is empty (the caller supplies it).
bool ModuleInfo(HMODULE module, struct link_map** map, std::u16string* devicePath);

// The dynamic-linker object whose code or data holds the address; null outside every object.
struct link_map* MapOfAddress(const void* address);

// The name of the export with the ordinal in the ordinal table the object registered; null
// when it has no table, the ordinal is outside it, or its entry names no single procedure.
const char* ExportNameOfOrdinal(struct link_map* map, WORD ordinal);

} // namespace wce
