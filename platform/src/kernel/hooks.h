// Controls of the kernel's clocks for the platform's own tests.
#pragma once

#include "wce/types.h"

namespace wce {

// Added to every GetTickCount result (modulo 2^32), so that a test can bring the counter
// close to its wrap.
void SetTickCountOffset(DWORD offset);

} // namespace wce
