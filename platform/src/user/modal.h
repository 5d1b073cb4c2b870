// Modal message loops of the platform's own dialogs.
#pragma once

#include "wce/user.h"

namespace wce::user {

// Runs the calling thread's messages until done is set by a window procedure, with the owner
// (when given) disabled meanwhile. A WM_QUIT ends the loop early and is posted again for the
// caller's own loop; the result is then false.
bool RunModal(HWND owner, const bool& done);

} // namespace wce::user
