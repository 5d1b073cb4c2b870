// The emulator's registry import on arbitrary text, each input on an empty registry: a text
// is imported or refused with the emulator's error, and what an import leaves exports to a
// text that imports into the same registry again.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "emu.h"
#include "fuzz_device.h"

namespace {

void EmptyRegistry() {
    std::error_code ignored;
    std::filesystem::remove(FuzzDeviceRoot() + "/.wce/registry.reg", ignored);
    WceResetDevice();
}

std::string Exported() {
    std::string text;
    for (const std::string& line : emu::ExportRegistry(nullptr))
        text += line + "\n";
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EmptyRegistry();
    try {
        emu::ImportRegistry(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const emu::Error&) {
        return 0;
    }
    const std::string exported = Exported();
    EmptyRegistry();
    emu::ImportRegistry(exported); // an error here escapes and ends the run
    if (Exported() != exported) std::abort();
    return 0;
}
