// JSON text, song paths and the registry's text form.
#include <CLI/Error.hpp>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <strings.h>
#include <utility>

#include "emu.h"
#include "registry/internal.h"
#include "registry/regtext.h"
#include "wce/host.h"

namespace emu {

// Works on UTF-8 bytes, taken as unsigned so that bytes from 0x80 up are not mistaken for control
// characters; they pass through unescaped. The result includes the surrounding quotes.
std::string JsonString(std::u16string_view text) {
    std::string out = "\"";
    for (unsigned char c : ToUtf8(text)) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += char(c);
            }
        }
    }
    return out + "\"";
}

// Writes the low byte first whatever the host's byte order, so "A" becomes 41 00. No terminator is
// added; text that needs one must already hold it.
std::vector<BYTE> Utf16Bytes(std::u16string_view text) {
    std::vector<BYTE> bytes;
    bytes.reserve(text.size() * 2);
    for (char16_t c : text) {
        bytes.push_back(BYTE(c & 0xFF));
        bytes.push_back(BYTE(c >> 8));
    }
    return bytes;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
    // compare clips the range to the text's length, so a text shorter than the prefix is simply
    // unequal and an empty prefix matches everything.
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Does not return. It throws the command-line library's exception type, not Error, so callers see
// a wrong argument as distinct from a failed operation.
void Usage(const std::string& message) {
    throw CLI::ValidationError(message);
}

// Accepts a device path, known by its leading backslash, or a host path below the device root.
// With the root at /srv/dev, /srv/dev/Music/a.mp3 becomes \Music\a.mp3. Both forms then go through
// the same check that the file exists.
std::u16string SongDevicePath(const std::string& argument) {
    std::u16string device;
    if (!argument.empty() && argument[0] == '\\') {
        device = FromUtf8(argument);
    } else {
        namespace fs = std::filesystem;
        std::error_code error;
        // Resolves links and dot-dot parts before the comparison, so a path that only looks as if
        // it were below the root fails it. With an error code these calls give an empty path
        // instead of throwing, and an empty host path fails the prefix test below.
        const fs::path host = fs::weakly_canonical(fs::absolute(argument, error), error);
        const fs::path root = fs::weakly_canonical(fs::absolute(WceGetDeviceRoot(), error), error);
        const std::string hostText = host.string();
        // The slash makes the prefix end at a directory: without it /srv/device2 would count as
        // lying below /srv/dev.
        const std::string rootText = root.string() + "/";
        if (!StartsWith(hostText, rootText))
            throw Error("song is outside the device root " + root.string() + ": " + argument);
        std::string relative = "\\" + hostText.substr(rootText.size());
        for (char& c : relative)
            if (c == '/') c = '\\';
        device = FromUtf8(relative);
    }
    // The last error tells the reasons apart and counts only after a failure, hence the attribute
    // test first in each condition. The two special reasons must come before the general one,
    // which would otherwise swallow them.
    const DWORD attributes = GetFileAttributesW(device.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES && GetLastError() == ERROR_FILENAME_EXCED_RANGE)
        throw Error("the song's device path is too long for the device (at most " +
                    std::to_string(MAX_PATH - 1) + " characters): " + argument);
    if (attributes == INVALID_FILE_ATTRIBUTES && GetLastError() == ERROR_INVALID_NAME)
        throw Error("the song's path holds a character the device cannot hold in a name "
                    "(a control character or one of < > : \" | ? *): " +
                    argument);
    // A directory has valid attributes, so it passes the two tests above and is refused only here.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        throw Error("no such song on the device: " + argument);
    return device;
}

namespace {

struct RootName {
    const char* shortName;
    const char16_t* fullName;
    HKEY key;
};
// The order here is also the order in which an export of the whole registry writes the roots.
const RootName kRoots[] = {
    {"HKLM", u"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
    {"HKCU", u"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
    {"HKCR", u"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
};

// Turns a failed registry call into an Error; success passes silently.
void Check(LONG status) {
    if (status != ERROR_SUCCESS) throw Error(RegistryError(status, "registry error " +
                                                                       std::to_string(status)));
}

// The open keys of an export, from the top key down to the one being written; closed however
// the export ends.
struct OpenKeys {
    struct Level {
        HKEY key;
        DWORD nextSubkey;
        size_t nameLength; // of the key's full name
    };
    std::vector<Level> levels;
    ~OpenKeys() {
        for (const Level& level : levels)
            RegCloseKey(level.key);
    }
};

void ExportValues(HKEY key, const std::u16string& name, std::vector<std::string>& lines) {
    // Written before any value is read, so a key without values still appears in the export.
    lines.push_back("[" + ToUtf8(name) + "]");
    std::vector<WCHAR> valueName(REG_MAX_VALUE_NAME + 1);
    std::vector<BYTE> data(256);
    for (DWORD index = 0;; ++index) {
        DWORD nameSize, type = 0, dataSize;
        LONG status;
        do {
            // Both sizes are input and output, so they are set again before every call, including
            // a retry.
            nameSize = DWORD(valueName.size());
            dataSize = DWORD(data.size());
            status = RegEnumValueW(key, index, valueName.data(), &nameSize, nullptr, &type,
                                   data.data(), &dataSize);
            // The name buffer holds the longest name allowed, so it is the data that did not fit,
            // and dataSize now tells the size needed. A value of 300 bytes fails against the first
            // 256, grows the buffer to 300 and is read again at the same index.
            if (status == ERROR_MORE_DATA) data.resize(dataSize);
        } while (status == ERROR_MORE_DATA);
        if (status == ERROR_NO_MORE_ITEMS) break;
        Check(status);
        std::string line;
        // The buffer is kept between values and may be longer than this one, so only the first
        // dataSize bytes belong to it.
        wce::reg::AppendValueLine(line, std::u16string_view(valueName.data(), nameSize), type,
                                  std::vector<BYTE>(data.begin(), data.begin() + dataSize));
        line.pop_back(); // its line break
        lines.push_back(std::move(line));
    }
}

// The key (which this takes over) and every key below it, depth first in subkey order.
void ExportTree(HKEY top, const std::u16string& topName, std::vector<std::string>& lines) {
    OpenKeys open;
    // Stored before anything that can throw, so the handle is closed even if the first
    // ExportValues fails.
    open.levels.push_back({top, 0, topName.size()});
    std::u16string name = topName;
    ExportValues(top, name, lines);
    WCHAR subkey[REG_MAX_KEY_NAME + 1];
    // Walks with an explicit list instead of recursion. The last level is the key being listed: a
    // child found there is pushed and listed next, and when it has no more subkeys the walk
    // returns to its parent at the saved index.
    while (!open.levels.empty()) {
        OpenKeys::Level& level = open.levels.back();
        DWORD size = REG_MAX_KEY_NAME + 1;
        // The index advances before the result is known, so a subkey that has vanished by the time
        // it is opened is passed over, not asked for again.
        LONG status = RegEnumKeyExW(level.key, level.nextSubkey++, subkey, &size, nullptr, nullptr,
                                    nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS) {
            RegCloseKey(level.key);
            // Must follow the close, or the destructor would close the handle a second time.
            open.levels.pop_back();
            continue;
        }
        Check(status);
        HKEY child = nullptr;
        status = RegOpenKeyExW(level.key, subkey, 0, KEY_READ, &child);
        if (status == ERROR_FILE_NOT_FOUND) continue; // removed since it was listed
        Check(status);
        // Cuts the name back to this level before adding the child. After HKEY_LOCAL_MACHINE\A\B
        // the top level keeps its 18 characters, and its next subkey C gives HKEY_LOCAL_MACHINE\C.
        name.resize(level.nameLength);
        name.append(u"\\").append(subkey, size);
        // The push may move the levels in memory, so the reference taken at the top of the loop
        // must not be used after it.
        open.levels.push_back({child, 0, name.size()});
        ExportValues(child, name, lines);
    }
}

[[noreturn]] void FileError(size_t line, const std::string& why) {
    throw Error("line " + std::to_string(line) + " of the registry file: " + why);
}

// Text of the device's ANSI code page; `line` names where it stands in the file.
std::u16string FromAnsi(std::string_view ansi, size_t line) {
    // MultiByteToWideChar treats a length of zero as an error, so empty text is answered first.
    if (ansi.empty()) return {};
    // The first call measures and the second converts. MB_ERR_INVALID_CHARS makes bytes without a
    // meaning fail instead of turning into a substitute character.
    const int length = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, ansi.data(),
                                           int(ansi.size()), nullptr, 0);
    std::u16string text(size_t(std::max(length, 0)), u'\0');
    if (length <= 0 || MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, ansi.data(),
                                           int(ansi.size()), text.data(), length) != length)
        FileError(line, "not text of the device's ANSI code page");
    return text;
}

// UTF-16 text after its byte order mark, in either byte order.
std::u16string FromUtf16(std::string_view bytes, bool littleEndian) {
    std::u16string text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        // Through BYTE, because a plain char may be signed and would spread its sign into the
        // upper half.
        const char16_t first = BYTE(bytes[i]), second = BYTE(bytes[i + 1]);
        text.push_back(littleEndian ? char16_t(first | second << 8)
                                    : char16_t(first << 8 | second));
    }
    // A second pass over the decoded text, counting lines so that an error can name its place. A
    // proper pair is stepped over as a unit; either half alone is refused.
    size_t line = 1;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == u'\n') ++line;
        const bool paired = c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() &&
                            text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
        if (paired)
            ++i;
        else if (c >= 0xD800 && c <= 0xDFFF)
            FileError(line, "a UTF-16 surrogate without its pair");
    }
    // The odd byte was left out of the decoding above. It stands at the end, where line has
    // counted to the last line.
    if (bytes.size() % 2) FileError(line, "the UTF-16 text ends in half a character");
    return text;
}

// The text of a .reg file as UTF-8: UTF-16 or UTF-8 after a byte order mark, a REGEDIT4 file
// without one in the device's ANSI code page (that layout's text), UTF-8 otherwise.
std::string RegFileText(std::string_view bytes) {
    if (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF")
        return ToUtf8(FromUtf16(bytes.substr(2), bytes[0] == '\xFF'));
    std::string_view header = bytes.substr(0, bytes.find('\n'));
    if (!header.empty() && header.back() == '\r') header.remove_suffix(1);
    if (header != wce::reg::kOldRegHeader) return std::string(bytes);
    std::string text;
    for (size_t start = 0, line = 1; start < bytes.size(); ++line) {
        // Without a further line break find gives npos, and the minimum makes end the size of the
        // text: for "REGEDIT4\n[A", 11 bytes, the pieces are 0 to 9 and 9 to 11. Each piece keeps
        // its line break, so the line numbers still agree when the result is parsed.
        const size_t end = std::min(bytes.find('\n', start), bytes.size() - 1) + 1;
        text += ToUtf8(FromAnsi(bytes.substr(start, end - start), line));
        start = end;
    }
    return text;
}

} // namespace

// For a hive that cannot be read or written the hive's own problem replaces the caller's message;
// for other codes the caller's text is used as given.
std::string RegistryError(LONG status, const std::string& otherwise) {
    if (status == ERROR_CANTREAD || status == ERROR_BADDB)
        return "the registry hive cannot be read: " + wce::reg::HiveProblem();
    if (status == ERROR_CANTWRITE)
        return "the registry hive cannot be written: " + wce::reg::HiveProblem();
    return otherwise;
}

std::string FormatValue(DWORD type, const std::vector<BYTE>& data) {
    return wce::reg::ValueDataText(type, data);
}

KeyName ParseKeyName(const std::string& text) {
    const size_t slash = text.find('\\');
    const std::string root = text.substr(0, slash);
    for (const RootName& candidate : kRoots) {
        if (strcasecmp(root.c_str(), candidate.shortName) == 0 ||
            strcasecmp(root.c_str(), ToUtf8(candidate.fullName).c_str()) == 0) {
            // A root alone has no backslash; npos + 1 would wrap to 0 and make the root's name its
            // own path.
            std::u16string path =
                slash == std::string::npos ? u"" : FromUtf8(text.substr(slash + 1));
            while (!path.empty() && path.back() == u'\\')
                path.pop_back();
            return {candidate.key, candidate.fullName, path};
        }
    }
    throw Error("unknown registry root in key: " + text +
                " (use HKLM, HKCU, HKCR or their full names)");
}

// A null key exports every root in the table; otherwise only the matching root is visited, from
// the given path down.
std::vector<std::string> ExportRegistry(const KeyName* key) {
    std::vector<std::string> lines;
    for (const RootName& root : kRoots) {
        if (key && key->root != root.key) continue;
        const std::u16string path = key ? key->path : u"";
        HKEY opened = root.key;
        if (!path.empty()) {
            const LONG status = RegOpenKeyExW(root.key, path.c_str(), 0, KEY_READ, &opened);
            if (status != ERROR_SUCCESS)
                throw Error(RegistryError(status, "no such registry key: " +
                                                      ToUtf8(key->rootName + u"\\" + path)));
        }
        // ExportTree closes the handle it gets, so it is not closed here. The name starts with the
        // root's full name even if the key was given by its short one.
        ExportTree(opened, path.empty() ? std::u16string(root.fullName)
                                        : std::u16string(root.fullName) + u"\\" + path,
                   lines);
    }
    return lines;
}

void ImportRegistry(const std::string& bytes) {
    const std::string text = RegFileText(bytes);
    // The whole file is read first and then applied as one change: a file with an error
    // changes nothing.
    std::vector<wce::reg::BatchKey> keys;
    std::vector<size_t> keyLines;                // of each key's section line
    std::vector<std::vector<size_t>> valueLines; // of each key's value lines
    bool inKey = false;                          // values go to the last key
    bool first = true;
    bool ansiStrings = false; // REGEDIT4: hex(2) and hex(7) hold ANSI text
    wce::reg::LineReader reader(text);
    wce::reg::TextLine line;
    while (reader.Next(line)) {
        if (line.text.empty() || line.text[0] == ';') continue;
        // The flag is cleared by the first line that is neither blank nor a comment, whatever it
        // holds, so a header is recognised only there. A file without one is read on from that
        // same line.
        if (std::exchange(first, false) && wce::reg::IsHeaderLine(line.text)) {
            ansiStrings = line.text == wce::reg::kOldRegHeader;
            continue;
        }
        if (line.text[0] == '[') {
            std::string_view path;
            bool remove = false;
            if (!wce::reg::ParseSectionLine(line.text, path, remove))
                FileError(line.number, "a key line must end with ]");
            KeyName key{};
            try {
                key = ParseKeyName(std::string(path));
            } catch (const Error& error) {
                FileError(line.number, error.what());
            }
            if (remove && key.path.empty())
                FileError(line.number, "a registry root cannot be removed");
            keys.push_back({key.root, key.path, remove, {}});
            keyLines.push_back(line.number);
            valueLines.emplace_back();
            // A removed key takes no values, so a value line right after its section is refused
            // like one before any key.
            inKey = !remove;
            continue;
        }
        if (!inKey) FileError(line.number, "a value comes before any key");
        wce::reg::ValueLine value;
        const std::string why = wce::reg::ParseValueLine(line.text, value);
        if (!why.empty()) FileError(line.number, why);
        // Turning the file into UTF-8 changed only the hex digits' encoding, not the bytes they
        // spell, so the data needs its own conversion: 41 00 becomes 41 00 00 00. FromAnsi works
        // by length, so the zeros between the strings of a REG_MULTI_SZ survive.
        if (ansiStrings && (value.type == REG_EXPAND_SZ || value.type == REG_MULTI_SZ)) {
            const std::string ansi(value.data.begin(), value.data.end());
            value.data = Utf16Bytes(FromAnsi(ansi, line.number));
        }
        keys.back().values.push_back(
            {std::move(value.name), value.remove, value.type, std::move(value.data)});
        valueLines.back().push_back(line.number);
    }

    wce::reg::BatchFailure failure;
    const LONG status = wce::reg::ApplyBatch(keys, &failure);
    if (status == ERROR_SUCCESS) return;
    // Must come before the indexing below, since kNone is no position in the lists. Such a failure
    // belongs to no line of the file.
    if (failure.key == wce::reg::BatchFailure::kNone)
        throw Error(RegistryError(status, "registry error " + std::to_string(status)));
    // The failure's positions are those of the batch, so the vectors of lines translate them back
    // to the file. A hive problem still takes precedence over the text about names.
    if (failure.value != wce::reg::BatchFailure::kNone) {
        FileError(valueLines[failure.key][failure.value],
                  RegistryError(status, "the registry refuses the value name (at most " +
                                            std::to_string(REG_MAX_VALUE_NAME) +
                                            " characters, no control characters)"));
    }
    FileError(keyLines[failure.key],
              RegistryError(status, "the registry refuses the key name (at most " +
                                        std::to_string(REG_MAX_KEY_NAME) + " characters a level, " +
                                        std::to_string(REG_MAX_KEY_DEPTH) +
                                        " levels, no control characters)"));
}

} // namespace emu
