// The library's own exported copies of the container classes' inline members (the base
// class's constructors, assignment and table of virtual operations, and the count queries of
// the list and the array), for programs that were built against them. This file is compiled
// with every inline function kept and with the classes' own visibility (quillora/resources
// sets the flags), so the copies come from the one definition in the helper library's header.
#include "mivora/mivora.h"
