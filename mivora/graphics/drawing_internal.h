// Pieces of the drawing helpers that their tests reach.
#pragma once

#include "wce/windows.h"

namespace mivora {

// The key colour of outlined text: per channel 10 away from the edge colour and, where the
// first choice would meet it, away from the face colour.
COLORREF HollowTextKey(COLORREF edge, COLORREF face);

} // namespace mivora
