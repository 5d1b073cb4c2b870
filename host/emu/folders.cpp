// The program's own files, found relative to the program: the installed tree and the build
// tree both keep them at the same places around bin/quillora-emu.
#include <filesystem>
#include <system_error>

#include "emu.h"

namespace emu {

namespace {

std::filesystem::path ProgramFolder() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) throw Error("cannot find the program's own folder: " + error.message());
    return program.parent_path();
}

std::string Beside(const char* relative) {
    return (ProgramFolder() / relative).lexically_normal().string();
}

} // namespace

std::string ModuleFolder() {
    return Beside(EMU_MODULE_DIR);
}

std::string SampleDeviceFolder() {
    return Beside(EMU_SAMPLE_DEVICE_DIR);
}

} // namespace emu
