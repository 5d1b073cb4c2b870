// Quillora.dll: the exports are defined by the plug-in, lyrics and display folders.
#include "quillora/quillora.h"
