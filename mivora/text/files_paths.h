// Path helpers shared by the file and folder functions: bounded copies into MAX_PATH buffers
// and the walk over a folder's entries.
#pragma once

#include <functional>

#include "mivora/mivora.h"

namespace mivora {

// The narrow path converted through the ANSI code page; false for null or a failed conversion.
bool WidePath(LPCSTR path, WCHAR (&wide)[MAX_PATH]);
// Copies a path that fits; false for null or one of MAX_PATH characters or more.
bool CopyBounded(WCHAR (&destination)[MAX_PATH], LPCWSTR path);
// Appends text when the result fits; false (destination unchanged) otherwise.
bool Append(WCHAR (&destination)[MAX_PATH], LPCWSTR text);
// The folder a tree operation works on, in path form: an existing file stands for its folder.
bool TreeFolder(WCHAR (&folder)[MAX_PATH], LPCWSTR path);
// Calls visit for every entry of folder matching pattern, except "." and ".." and empty names.
void ForEachEntry(LPCWSTR folder, LPCWSTR pattern,
                  const std::function<void(const WIN32_FIND_DATAW&)>& visit);

} // namespace mivora
