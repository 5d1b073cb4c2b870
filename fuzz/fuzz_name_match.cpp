// The name scorer of the lyrics search on arbitrary names: the first byte picks the mode and
// where the UTF-16 units after it split into the two names. Each name lies in a buffer of
// exactly its length, without a terminator. A score is -1 or lies between the difference of
// the lengths and the longer length, and swapping the names never changes it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "quillora/lyrics/discovery.h"

namespace {

// Names longer than a path are never scored.
constexpr size_t kMaxUnits = 2 * MAX_PATH;

std::unique_ptr<WCHAR[]> Name(const uint8_t* data, size_t units) {
    std::unique_ptr<WCHAR[]> name(new WCHAR[units ? units : 1]);
    if (units) std::memcpy(name.get(), data, units * sizeof(WCHAR));
    return name;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const BOOL exact = data[0] & 1;
    const size_t units = std::min((size - 1) / 2, kMaxUnits);
    const size_t unitsA = std::min(size_t(data[0] >> 1) * 4, units);
    const INT lengthA = INT(unitsA), lengthB = INT(units - unitsA);
    const auto a = Name(data + 1, unitsA), b = Name(data + 1 + 2 * unitsA, units - unitsA);

    const INT score = ScoreNameMatch(a.get(), lengthA, b.get(), lengthB, exact);
    if (ScoreNameMatch(b.get(), lengthB, a.get(), lengthA, exact) != score) std::abort();
    if (score == -1) return 0;
    if (!lengthA || !lengthB) std::abort();
    const INT longest = std::max(lengthA, lengthB);
    if (score < longest - std::min(lengthA, lengthB) || score >= longest) std::abort();
    if (exact && score != longest - std::min(lengthA, lengthB)) std::abort();
    return 0;
}
