// UTF-16 <-> UTF-8 for the platform's own use (host file names, the hive file). Unpaired
// surrogates and invalid UTF-8 become U+FFFD.
#pragma once

#include <string>
#include <string_view>

#include "wce/types.h"

namespace wce {

std::string ToUtf8(std::u16string_view text);
std::u16string FromUtf8(std::string_view text);

} // namespace wce
