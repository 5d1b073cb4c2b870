// Text conversion, song paths and the registry's text form.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <strings.h>

#include "emu.h"
#include "wce/host.h"

namespace emu {

std::string ToUtf8(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD; // a lone surrogate
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::u16string FromUtf8(const std::string& text) {
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char b = text[i];
        int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
        char32_t c = extra == 0 ? b : extra == 1 ? b & 0x1F : extra == 2 ? b & 0x0F : b & 0x07;
        bool valid = extra >= 0 && i + extra < text.size() + (extra == 0);
        for (int k = 1; valid && k <= extra; ++k) {
            const unsigned char n = text[i + k];
            if ((n & 0xC0) != 0x80) valid = false;
            c = (c << 6) | (n & 0x3F);
        }
        if (!valid) {
            out += u'\uFFFD';
            ++i;
            continue;
        }
        i += extra + 1;
        if (c >= 0x10000) {
            c -= 0x10000;
            out += char16_t(0xD800 + (c >> 10));
            out += char16_t(0xDC00 + (c & 0x3FF));
        } else {
            out += char16_t(c);
        }
    }
    return out;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

void Usage(const std::string& message) {
    throw Error(message + " (see --help)");
}

std::u16string SongDevicePath(const std::string& argument) {
    std::u16string device;
    if (!argument.empty() && argument[0] == '\\') {
        device = FromUtf8(argument);
    } else {
        namespace fs = std::filesystem;
        std::error_code error;
        const fs::path host = fs::weakly_canonical(fs::absolute(argument, error), error);
        const fs::path root = fs::weakly_canonical(fs::absolute(WceGetDeviceRoot(), error), error);
        const std::string hostText = host.string();
        const std::string rootText = root.string() + "/";
        if (!StartsWith(hostText, rootText))
            throw Error("song is outside the device root " + root.string() + ": " + argument);
        std::string relative = "\\" + hostText.substr(rootText.size());
        for (char& c : relative)
            if (c == '/') c = '\\';
        device = FromUtf8(relative);
    }
    const DWORD attributes = GetFileAttributesW(device.c_str());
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
const RootName kRoots[] = {
    {"HKLM", u"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
    {"HKCU", u"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
    {"HKCR", u"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
};

std::string Hex(const std::vector<BYTE>& data) {
    std::string out;
    char byte[4];
    for (size_t i = 0; i < data.size(); ++i) {
        std::snprintf(byte, sizeof byte, i ? ",%02x" : "%02x", data[i]);
        out += byte;
    }
    return out;
}

std::string Quote(const std::u16string& text) {
    std::string out = "\"";
    for (char c : ToUtf8(text)) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

void ExportKey(HKEY key, const std::u16string& name, std::vector<std::string>& lines) {
    lines.push_back("[" + ToUtf8(name) + "]");
    for (DWORD index = 0;; ++index) {
        WCHAR valueName[REG_MAX_VALUE_NAME + 1];
        DWORD nameSize = REG_MAX_VALUE_NAME + 1, type = 0, dataSize = 0;
        if (RegEnumValueW(key, index, valueName, &nameSize, nullptr, &type, nullptr, &dataSize) !=
            ERROR_SUCCESS)
            break;
        std::vector<BYTE> data(dataSize);
        if (RegQueryValueExW(key, valueName, nullptr, &type, data.data(), &dataSize) !=
            ERROR_SUCCESS)
            continue;
        data.resize(dataSize);
        const std::u16string shownName(valueName, nameSize);
        lines.push_back((shownName.empty() ? std::string("@") : Quote(shownName)) + "=" +
                        FormatValue(type, data));
    }
    std::vector<std::u16string> subkeys;
    for (DWORD index = 0;; ++index) {
        WCHAR subkey[REG_MAX_KEY_NAME + 1];
        DWORD size = REG_MAX_KEY_NAME + 1;
        if (RegEnumKeyExW(key, index, subkey, &size, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        subkeys.emplace_back(subkey, size);
    }
    for (const std::u16string& subkey : subkeys) {
        HKEY child = nullptr;
        if (RegOpenKeyExW(key, subkey.c_str(), 0, KEY_READ, &child) != ERROR_SUCCESS) continue;
        ExportKey(child, name + u"\\" + subkey, lines);
        RegCloseKey(child);
    }
}

} // namespace

std::string FormatValue(DWORD type, const std::vector<BYTE>& data) {
    if (type == REG_SZ && data.size() % 2 == 0) {
        std::u16string text(data.size() / 2, u'\0');
        for (size_t i = 0; i < text.size(); ++i)
            text[i] = char16_t(data[2 * i] | (data[2 * i + 1] << 8));
        while (!text.empty() && text.back() == 0)
            text.pop_back();
        return Quote(text);
    }
    if (type == REG_DWORD && data.size() == 4) {
        char text[20];
        const DWORD value = data[0] | (data[1] << 8) | (data[2] << 16) | (DWORD(data[3]) << 24);
        std::snprintf(text, sizeof text, "dword:%08x", value);
        return text;
    }
    if (type == REG_BINARY) return "hex:" + Hex(data);
    return "hex(" + std::to_string(type) + "):" + Hex(data);
}

KeyName ParseKeyName(const std::string& text) {
    const size_t slash = text.find('\\');
    const std::string root = text.substr(0, slash);
    for (const RootName& candidate : kRoots) {
        if (strcasecmp(root.c_str(), candidate.shortName) == 0 ||
            strcasecmp(root.c_str(), ToUtf8(candidate.fullName).c_str()) == 0) {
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

std::vector<std::string> ExportRegistry(const KeyName* key) {
    std::vector<std::string> lines;
    for (const RootName& root : kRoots) {
        if (key && key->root != root.key) continue;
        HKEY opened = nullptr;
        const std::u16string path = key ? key->path : u"";
        if (path.empty()) {
            opened = root.key;
        } else if (RegOpenKeyExW(root.key, path.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) {
            throw Error("no such registry key: " + ToUtf8(key->rootName + u"\\" + path));
        }
        ExportKey(opened,
                  path.empty() ? std::u16string(root.fullName)
                               : std::u16string(root.fullName) + u"\\" + path,
                  lines);
        if (opened != root.key) RegCloseKey(opened);
    }
    return lines;
}

namespace {

// Reads a quoted string starting at text[pos] == '"'; pos ends after the closing quote.
bool ReadQuoted(const std::string& text, size_t& pos, std::string& out) {
    if (pos >= text.size() || text[pos] != '"') return false;
    for (++pos; pos < text.size(); ++pos) {
        if (text[pos] == '\\' && pos + 1 < text.size()) {
            out += text[++pos];
        } else if (text[pos] == '"') {
            ++pos;
            return true;
        } else {
            out += text[pos];
        }
    }
    return false;
}

bool ParseHexBytes(const std::string& text, std::vector<BYTE>& out) {
    size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == ','))
            ++pos;
        if (pos >= text.size()) break;
        char* end = nullptr;
        const unsigned long byte = std::strtoul(text.c_str() + pos, &end, 16);
        const size_t used = size_t(end - (text.c_str() + pos));
        if (used == 0 || used > 2 || byte > 0xFF) return false;
        out.push_back(BYTE(byte));
        pos += used;
    }
    return true;
}

} // namespace

bool ParseValue(const std::string& text, DWORD& type, std::vector<BYTE>& data) {
    data.clear();
    if (!text.empty() && text[0] == '"') {
        size_t pos = 0;
        std::string value;
        if (!ReadQuoted(text, pos, value) || pos != text.size()) return false;
        type = REG_SZ;
        for (char16_t c : FromUtf8(value) + u'\0') {
            data.push_back(BYTE(c & 0xFF));
            data.push_back(BYTE(c >> 8));
        }
        return true;
    }
    if (StartsWith(text, "dword:")) {
        const std::string digits = text.substr(6);
        char* end = nullptr;
        const unsigned long long value = std::strtoull(digits.c_str(), &end, 16);
        if (digits.empty() || digits.size() > 8 || *end) return false;
        type = REG_DWORD;
        for (int i = 0; i < 4; ++i)
            data.push_back(BYTE(value >> (8 * i)));
        return true;
    }
    if (StartsWith(text, "hex:")) {
        type = REG_BINARY;
        return ParseHexBytes(text.substr(4), data);
    }
    if (StartsWith(text, "hex(")) {
        const size_t close = text.find("):");
        if (close == std::string::npos) return false;
        char* end = nullptr;
        type = DWORD(std::strtoul(text.c_str() + 4, &end, 16));
        if (end != text.c_str() + close) return false;
        return ParseHexBytes(text.substr(close + 2), data);
    }
    return false;
}

void ImportRegistry(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    if (StartsWith(text, "\xEF\xBB\xBF")) start = 3;
    std::string pending;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        start = end + 1;
        if (!line.empty() && line.back() == '\\' && line.find("hex") != std::string::npos) {
            line.pop_back();
            pending += line;
            lines.push_back("");
            continue;
        }
        lines.push_back(pending + line);
        pending.clear();
    }

    HKEY current = nullptr;
    auto fail = [&](size_t number, const std::string& why) {
        if (current) RegCloseKey(current);
        throw Error("line " + std::to_string(number) + " of the registry file: " + why);
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string line = lines[i];
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == ';') continue;
        line = line.substr(first);
        if (StartsWith(line, "REGEDIT") || StartsWith(line, "Windows Registry Editor")) continue;
        if (line[0] == '[') {
            if (line.back() != ']') fail(i + 1, "a key line must end with ]");
            if (current) RegCloseKey(current);
            current = nullptr;
            const bool remove = line[1] == '-';
            KeyName key{};
            try {
                key = ParseKeyName(line.substr(remove ? 2 : 1, line.size() - (remove ? 3 : 2)));
            } catch (const Error& error) {
                fail(i + 1, error.what());
            }
            if (key.path.empty()) fail(i + 1, "a root key cannot be written or removed");
            if (remove) {
                const LONG status = RegDeleteKeyW(key.root, key.path.c_str());
                if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
                    fail(i + 1, "the key cannot be removed");
            } else if (RegCreateKeyExW(key.root, key.path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                       nullptr, &current, nullptr) != ERROR_SUCCESS) {
                fail(i + 1, "the key cannot be created");
            }
            continue;
        }
        if (!current) fail(i + 1, "a value comes before any key");
        std::string name;
        size_t pos = 0;
        if (line[0] == '@') {
            pos = 1;
        } else if (!ReadQuoted(line, pos, name)) {
            fail(i + 1, "a value name must be quoted");
        }
        if (pos >= line.size() || line[pos] != '=') fail(i + 1, "= expected after the value name");
        const std::string valueText = line.substr(pos + 1);
        const std::u16string wideName = FromUtf8(name);
        if (valueText == "-") {
            RegDeleteValueW(current, wideName.c_str());
            continue;
        }
        DWORD type = 0;
        std::vector<BYTE> data;
        if (!ParseValue(valueText, type, data)) fail(i + 1, "cannot read the value " + valueText);
        if (RegSetValueExW(current, wideName.c_str(), 0, type, data.data(), DWORD(data.size())) !=
            ERROR_SUCCESS)
            fail(i + 1, "the value cannot be written");
    }
    if (current) RegCloseKey(current);
}

} // namespace emu
