// The table of loaded modules, shared by the loader, the resource look-ups and the module
// file names.
#pragma once

#include <link.h>

#include <string>

#include "wce/types.h"

namespace wce {

// What a module handle names: its dynamic-linker object and the device path of its file.
// False (with ERROR_INVALID_HANDLE set for an unknown handle) when the handle is not loaded.
// A null handle names the running program; its path is empty (the caller supplies it).
bool ModuleInfo(HMODULE module, struct link_map** map, std::u16string* devicePath);

} // namespace wce
