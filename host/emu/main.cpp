// quillora-emu: the emulated handheld. Global options choose the device and its profile,
// then one command runs on it.
#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>
#include <map>

#include "emu.h"
#include "wce/host.h"

namespace {

// Usage errors exit with 2, after one line on stderr; other failures with 1.
constexpr int kUsageExit = 2;

struct Locale {
    LANGID langId;
    UINT codePage;
};
const std::map<std::string, Locale> kLocales = {
    {"en-US", {0x0409, 1252}}, {"zh-CN", {0x0804, 936}}, {"zh-TW", {0x0404, 950}}};

// Help that starts with the usage line, then the description, as command-line tools do.
class HelpFormatter : public CLI::Formatter {
public:
    std::string make_description(const CLI::App*) const override { return {}; }
    std::string make_usage(const CLI::App* app, std::string name) const override {
        const std::string description = app->get_description();
        return CLI::Formatter::make_usage(app, std::move(name)) +
               (description.empty() ? "" : "\n" + description + "\n");
    }
};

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

// The command words of the deepest command that the parser had taken up, "" for the program.
std::string CommandPath(const CLI::App& app) {
    std::string path;
    for (const CLI::App* command = &app;;) {
        const std::vector<CLI::App*> chosen = command->get_subcommands();
        if (chosen.empty()) return path;
        command = chosen.front();
        path += (path.empty() ? "" : " ") + command->get_name();
    }
}

int UsageFailure(const std::string& path, const std::string& what) {
    std::cerr << "quillora-emu: " << (path.empty() ? "" : path + ": ") << what
              << " (see quillora-emu " << (path.empty() ? "" : path + " ") << "--help)\n";
    return kUsageExit;
}

int Run(int argc, char** argv) {
    CLI::App app("The emulated 240x320 Pocket PC with its media player and the lyrics plug-in.",
                 "quillora-emu");
    app.formatter(std::make_shared<HelpFormatter>());
    app.get_formatter()->column_width(26);
    // A value option given twice keeps its last value.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.set_version_flag("--version", std::string("quillora-emu ") + QUILLORA_VERSION,
                         "print the program's version");
    app.set_help_flag("-h,--help", "print this help");

    std::string device = "device";
    std::string locale = "en-US";
    std::string overlay = "yes";
    app.add_option("--device", device,
                   "the device's folder (default ./device); a missing one is made\n"
                   "from the sample device, with its songs and lyrics")
        ->option_text("DIR");
    app.add_option("--locale", locale,
                   "the device's language and ANSI code page (en-US 1252,\n"
                   "zh-CN 936, zh-TW 950; default en-US)")
        ->option_text("L");
    app.add_option("--overlay", overlay,
                   "what the display driver offers: the overlay (yes, the\n"
                   "default), none, or an overlay whose allocation or enabling\n"
                   "fails")
        ->option_text("yes|no|fail-allocate|fail-enable");
    std::string audio = "auto";
    app.add_option("--audio", audio,
                   "where the songs are heard: auto (the default) plays them on the\n"
                   "host's sound server, when there is one, on the real clock at\n"
                   "speed 1; none keeps them silent. On any other clock they are\n"
                   "silent and keep the device's time")
        ->option_text("auto|none");
    std::string storageCard;
    app.add_option("--storage-card", storageCard,
                   "a host folder shown as the device's storage card, \\Storage Card")
        ->option_text("DIR");
    // The program's options are checked once everything is read, so that their errors are
    // the program's, not those of the command the parser has gone on to.
    struct Check {
        const char* option;
        const std::string& value;
        CLI::Validator validator;
    };
    const Check checks[] = {
        {"--locale", locale, CLI::IsMember(kLocales)},
        {"--overlay", overlay, CLI::IsMember({"yes", "no", "fail-allocate", "fail-enable"})},
        {"--audio", audio, CLI::IsMember({"auto", "none"})}};

    std::map<const CLI::App*, emu::CommandRun> runs;
    auto add = [&](const char* name, const char* summary, auto define) {
        CLI::App* parser = app.add_subcommand(name, summary);
        runs[parser] = define(*parser);
    };
    add("install", "put the plug-in on the device and register it",
        [](CLI::App& parser) { return emu::DefineInstall(parser, true); });
    add("uninstall", "unregister the plug-in and remove it",
        [](CLI::App& parser) { return emu::DefineInstall(parser, false); });
    add("play", "play songs with the plug-in, live or into pictures and traces", emu::DefinePlay);
    add("lyrics", "show which lyrics a song gets and from where", emu::DefineLyrics);
    add("reg", "read and write the device registry (get set delete export import)", emu::DefineReg);
    add("post", "post a registered window message to a running emulator", emu::DefinePost);
    add("follow", "show the lyrics of what a desktop media player (MPRIS) plays",
        emu::DefineFollow);
    // Words that are not one of the commands are reported below; each command refuses its
    // own unexpected arguments.
    app.allow_extras();
    app.require_subcommand(0, 1);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForVersion& version) {
        return app.exit(version);
    } catch (const CLI::ParseError& error) {
        return UsageFailure(CommandPath(app), error.what());
    }
    // Words left over where the parser stopped are not one of that command's own; a command
    // with commands of its own needs one of them.
    std::string path;
    for (const CLI::App* chosen = &app;;) {
        for (const std::string& word : chosen->remaining(false)) {
            if (word == "--") continue; // the mark before operands, kept among the leftovers
            return UsageFailure(path,
                                (word[0] == '-' ? "unknown option " : "unknown command ") + word);
        }
        if (chosen->get_subcommands({}).empty()) break; // a command without commands of its own
        if (chosen->get_subcommands().empty()) return UsageFailure(path, "no command given");
        chosen = chosen->get_subcommands().front();
        path += (path.empty() ? "" : " ") + chosen->get_name();
    }
    for (const Check& check : checks) {
        std::string value = check.value;
        const std::string why = check.validator(value);
        if (!why.empty()) return UsageFailure("", check.option + (": " + why));
    }

    WceDeviceProfile profile;
    WceGetDeviceProfile(&profile);
    const Locale& language = kLocales.at(locale);
    profile.langId = language.langId;
    profile.ansiCodePage = language.codePage;
    profile.overlayPresent = overlay != "no";
    profile.overlayAllocateFails = overlay == "fail-allocate";
    profile.overlayEnableFails = overlay == "fail-enable";
    profile.silentAudio = audio == "none";
    OpenDevice(device);
    WceSetDeviceProfile(&profile);
    if (!storageCard.empty() && !WceMountFolder(u"\\Storage Card", storageCard.c_str(), FALSE))
        throw emu::Error("the storage card is not a folder: " + storageCard);
    return runs.at(app.get_subcommands().front())();
}

} // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "quillora-emu: " << error.what() << "\n";
        return 1;
    }
}
