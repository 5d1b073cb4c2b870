// Shared pieces of quillora-emu: errors, text conversion, device paths and the registry
// text form that several commands print.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/utf.h"
#include "wce/windows.h"

namespace CLI {
class App;
}
namespace player {
class Player;
}

namespace emu {

// A failure the user caused or can fix: main prints "quillora-emu: <what>" and exits 1.
struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Text conversion is the platform's.
using wce::FromUtf8;
using wce::ToUtf8;

// The registry's form of text: UTF-16 code units, low byte first.
std::vector<BYTE> Utf16Bytes(std::u16string_view text);

// A JSON string literal of the text, quotes included.
std::string JsonString(std::u16string_view text);

// A song argument as a device path: device paths ("\...") are taken as they are, host
// paths must name a file inside the device root. Throws Error for a missing song.
std::u16string SongDevicePath(const std::string& argument);

// Registry keys as the user writes them: "HKLM\SOFTWARE\..." or "HKEY_LOCAL_MACHINE\...".
struct KeyName {
    HKEY root;
    std::u16string rootName; // full name, as exports show it
    std::u16string path;     // below the root, without leading backslash
};
KeyName ParseKeyName(const std::string& text);

// One line per value: `[ROOT\Key]` headers followed by `"Name"=...` lines in the .reg text
// layout, for the key and every key below it (the whole hive without a key).
std::vector<std::string> ExportRegistry(const KeyName* key);
// Applies a .reg file (UTF-8, UTF-16 with its byte order mark, or REGEDIT4 text in the device's
// ANSI code page) as one change; throws Error with the number of a line it cannot read or
// apply, and then changes nothing.
void ImportRegistry(const std::string& bytes);
// The value text of the .reg layout: "text", dword:0000001e, hex:01,02 or hex(N):...
std::string FormatValue(DWORD type, const std::vector<BYTE>& data);
// The message for a registry call that failed with status: why the hive cannot be used, or
// otherwise the caller's text.
std::string RegistryError(LONG status, const std::string& otherwise);

// The device modules (Quillora.dll, Mivora.dll, lang/<language id>/QUENDAR.dll) and the
// sample device that a new device folder is made from, beside the program.
std::string ModuleFolder();
std::string SampleDeviceFolder();

bool StartsWith(const std::string& text, const std::string& prefix);

// Pieces that play and follow share (play_cmd.cpp).
// Throws Error when `path` (unless empty) cannot be written: its folder must exist and take
// new files, and the file, when there, must be a file that can be written.
void CheckOutputFile(const std::string& path, const std::string& what);
// The play state as the status names it: "playing", "paused", ...
const char* StateName(WMPPlayState state);
// The last component of a device path.
std::string FileName(const std::u16string& path);
// The lyrics area of the plug-in's settings, on the screen; empty when it is off the screen.
RECT LyricsArea();
// An argument that is not what its command takes; thrown from an argument's check, it becomes
// the parser's one-line usage error (exit 2).
[[noreturn]] void Usage(const std::string& message);

// A command of the program. Its Define function puts the command's arguments on its parser
// and gives what runs the command; main runs it once every argument has been read and the
// device is open, so that a command with a wrong argument changes nothing.
using CommandRun = std::function<int()>;
CommandRun DefineInstall(CLI::App& command, bool install);
CommandRun DefinePlay(CLI::App& command);
CommandRun DefineLyrics(CLI::App& command);
CommandRun DefineReg(CLI::App& command);
CommandRun DefinePost(CLI::App& command);
CommandRun DefineFollow(CLI::App& command);

} // namespace emu
