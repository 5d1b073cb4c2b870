// The registrar on arbitrary scripts: reading never crashes, a script registers the same way
// twice, and unregistering after it succeeds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/utf.h"
#include "fuzz_device.h"
#include "wce/atl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzDeviceRoot();
    if (size > 4096) return 0; // every key written is a hive save
    const std::u16string script =
        wce::FromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
    const WceRegistrarReplacement replacements[] = {{u"MODULE", u"\\Windows\\Fuzz.dll"}};
    const HRESULT first = WceApplyRegistrationScript(script.c_str(), replacements, 1, TRUE);
    const HRESULT second = WceApplyRegistrationScript(script.c_str(), replacements, 1, TRUE);
    if (first != second) std::abort();
    if (SUCCEEDED(first) &&
        FAILED(WceApplyRegistrationScript(script.c_str(), replacements, 1, FALSE)))
        std::abort();
    WceResetDevice();
    return 0;
}
