// quillora-emu: the emulated handheld. Global options choose the device and its profile,
// then one command runs on it.
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>

#include "emu.h"
#include "wce/host.h"

namespace {

const char kHelp[] =
    "usage: quillora-emu [--device DIR] [--locale en-US|zh-CN|zh-TW]\n"
    "                    [--overlay yes|no|fail-allocate|fail-enable] COMMAND ...\n"
    "       quillora-emu --version\n"
    "\n"
    "The emulated 240x320 Pocket PC with its media player and the lyrics plug-in.\n"
    "\n"
    "  --device DIR   the device's folder (default ./device); a missing one is made from the\n"
    "                 sample device, with its songs and lyrics\n"
    "  --locale L     the device's language and ANSI code page (en-US 1252, zh-CN 936,\n"
    "                 zh-TW 950; default en-US)\n"
    "  --overlay O    what the display driver offers: the overlay (yes, the default), none,\n"
    "                 or an overlay whose allocation or enabling fails\n"
    "\n"
    "commands (each has --help):\n"
    "  install              put the plug-in on the device and register it\n"
    "  uninstall            unregister the plug-in and remove it\n"
    "  play SONG...         play songs with the plug-in, live or into pictures and traces\n"
    "  lyrics SONG...       show which lyrics a song gets and from where\n"
    "  reg VERB ...         read and write the device registry (get set delete export import)\n"
    "  post NAME            post a registered window message to a running emulator\n";

struct Locale {
    LANGID langId;
    UINT codePage;
};
const std::map<std::string, Locale> kLocales = {
    {"en-US", {0x0409, 1252}}, {"zh-CN", {0x0804, 936}}, {"zh-TW", {0x0404, 950}}};

void OpenDevice(const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (!fs::exists(folder, error)) {
        fs::create_directories(folder, error);
        if (!error) fs::copy(emu::SampleDeviceFolder(), folder, fs::copy_options::recursive, error);
        if (error)
            throw emu::Error("cannot create the device folder " + folder + ": " + error.message());
    } else if (!fs::is_directory(folder, error)) {
        throw emu::Error("the device is not a folder: " + folder);
    }
    WceSetDeviceRoot(folder.c_str());
}

int Run(int argc, char** argv) {
    std::string device = "device";
    WceDeviceProfile profile;
    WceGetDeviceProfile(&profile);
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            std::cout << kHelp;
            return 0;
        }
        if (option == "--version") {
            std::cout << "quillora-emu " << QUILLORA_VERSION << "\n";
            return 0;
        }
        if (i + 1 >= argc) emu::Usage("missing value after " + option);
        const std::string value = argv[++i];
        if (option == "--device") {
            device = value;
        } else if (option == "--locale") {
            const auto found = kLocales.find(value);
            if (found == kLocales.end()) emu::Usage("unknown locale " + value);
            profile.langId = found->second.langId;
            profile.ansiCodePage = found->second.codePage;
        } else if (option == "--overlay") {
            if (value != "yes" && value != "no" && value != "fail-allocate" &&
                value != "fail-enable")
                emu::Usage("unknown overlay mode " + value);
            profile.overlayPresent = value != "no";
            profile.overlayAllocateFails = value == "fail-allocate";
            profile.overlayEnableFails = value == "fail-enable";
        } else {
            emu::Usage("unknown option " + option);
        }
    }
    if (i >= argc) emu::Usage("no command given");
    const std::string command = argv[i];
    const std::vector<std::string> args(argv + i + 1, argv + argc);
    const bool wantsHelp = !args.empty() && (args[0] == "--help" || args[0] == "-h");
    using Handler = int (*)(const std::vector<std::string>&);
    static const std::map<std::string, Handler> kCommands = {
        {"reg", emu::RunReg},
        {"lyrics", emu::RunLyrics},
        {"play", emu::RunPlay},
        {"post", emu::RunPost},
        {"install", [](const std::vector<std::string>& a) { return emu::RunInstall(a, true); }},
        {"uninstall", [](const std::vector<std::string>& a) { return emu::RunInstall(a, false); }},
    };
    const auto handler = kCommands.find(command);
    if (handler == kCommands.end()) emu::Usage("unknown command " + command);
    if (!wantsHelp) {
        OpenDevice(device);
        WceSetDeviceProfile(&profile);
    }
    return handler->second(args);
}

} // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const emu::Error& error) {
        std::cerr << "quillora-emu: " << error.what() << "\n";
        return 1;
    } catch (const std::exception& error) {
        std::cerr << "quillora-emu: " << error.what() << "\n";
        return 1;
    }
}
