// The instruction sets the raw pixel loops may use. Every vector path gives the same pixels as
// the plain one, which the tests hold them to; the best path the processor runs is the default.
#pragma once

namespace mivora {

enum class PixelPath { Plain, Sse2, Avx2 };

// The best path of this processor.
PixelPath BestPixelPath();
// The path in use.
PixelPath CurrentPixelPath();
// Selects the path for the whole process (tests compare the paths this way); a path the
// processor lacks falls back to the best one it has.
void UsePixelPath(PixelPath path);

} // namespace mivora
