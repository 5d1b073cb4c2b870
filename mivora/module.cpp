// Mivora.dll: the exports are defined by the family folders; this unit only marks the
// module's build configuration for the dynamic loader.
#include "mivora/mivora.h"
