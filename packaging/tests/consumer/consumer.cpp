// A C++ program built against an installed tree with the imported target Mivora::Mivora: it
// uses the container classes and a few exports and checks their results.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "mivora/mivora.h"

namespace {

int failures = 0;

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "consumer.cpp: %s failed\n", what);
        ++failures;
    }
}

} // namespace

int main() {
    CPtrListCtrl pieces;
    DevideStringBySymbolW(u"tram;;harbour;lantern", -1, u';', &pieces);
    Check(pieces.GetCount() == 3, "DevideStringBySymbolW");
    LPWSTR joined = nullptr;
    int length = 0;
    ComposeStringBySymbolW(&pieces, u'|', &joined, &length);
    Check(joined && std::u16string(joined) == u"tram|harbour|lantern|" && length == 21,
          "ComposeStringBySymbolW");
    std::free(joined);
    DelDevideList(&pieces);
    Check(pieces.IsEmpty(), "DelDevideList");

    CPtrArrayCtrl numbers;
    for (intptr_t i = 0; i < 5; ++i) numbers.Add(reinterpret_cast<void*>(i * i), -1);
    Check(numbers.GetCount() == 5 && numbers.GetAt(3) == reinterpret_cast<void*>(9),
          "CPtrArrayCtrl");

    Check(FormatStringToColorW(u"rgb(1,2,3)") == 0x00030201, "FormatStringToColorW");

    if (failures) return 1;
    std::puts("consumer.cpp: all checks passed");
    return 0;
}
