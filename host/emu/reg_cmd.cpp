// `reg get/set/delete/export/import`: the device registry from the command line.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "emu.h"
#include "registry/regtext.h"

namespace emu {

namespace {

const char kRegHelp[] =
    "usage: quillora-emu reg get KEY [NAME]\n"
    "       quillora-emu reg set KEY NAME sz:TEXT|dword:N|hex:BYTES\n"
    "       quillora-emu reg delete KEY [NAME]\n"
    "       quillora-emu reg export [KEY]\n"
    "       quillora-emu reg import FILE\n"
    "KEY is HKLM\\SOFTWARE\\..., HKCU\\..., HKCR\\... or the full root names. NAME \"\" is the\n"
    "key's default value. dword:N takes decimal or 0x-hexadecimal N; hex:BYTES takes bytes\n"
    "such as 01,ff,20. get without NAME prints the key's values; export writes the key and\n"
    "all below it (the whole registry without KEY) in the .reg text layout; import applies\n"
    "such a file as one change, or nothing when a line of it is wrong.\n";

std::string KeyText(const KeyName& key) {
    return ToUtf8(key.rootName + u"\\" + key.path);
}

HKEY OpenKey(const KeyName& key, REGSAM access) {
    HKEY opened = nullptr;
    const LONG status = RegOpenKeyExW(key.root, key.path.c_str(), 0, access, &opened);
    if (status != ERROR_SUCCESS)
        throw Error(RegistryError(status, "no such registry key: " + KeyText(key)));
    return opened;
}

// The command line's typed value: sz:TEXT, dword:N (decimal or 0x hex) or hex:BYTES.
void ParseTypedValue(const std::string& text, DWORD& type, std::vector<BYTE>& data) {
    if (StartsWith(text, "sz:")) {
        type = REG_SZ;
        for (char16_t c : FromUtf8(text.substr(3)) + u'\0') {
            data.push_back(BYTE(c & 0xFF));
            data.push_back(BYTE(c >> 8));
        }
        return;
    }
    if (StartsWith(text, "dword:")) {
        const std::string digits = text.substr(6);
        char* end = nullptr;
        errno = 0;
        const long long value = std::strtoll(digits.c_str(), &end, 0);
        if (digits.empty() || *end || errno || value < -2147483648LL || value > 0xFFFFFFFFLL)
            throw Error("not a 32-bit number: " + text);
        type = REG_DWORD;
        for (int i = 0; i < 4; ++i)
            data.push_back(BYTE(DWORD(value) >> (8 * i)));
        return;
    }
    if (StartsWith(text, "hex:") && wce::reg::ParseValueData(text, type, data)) return;
    throw Error("unknown value type or bad value: " + text + " (use sz:, dword: or hex:)");
}

} // namespace

int RunReg(const std::vector<std::string>& args) {
    if (args.empty()) Usage("reg: no verb given");
    if (args[0] == "--help" || args[0] == "-h") {
        std::cout << kRegHelp;
        return 0;
    }
    const std::string& verb = args[0];
    const size_t count = args.size() - 1;
    if (verb == "get" && (count == 1 || count == 2)) {
        const KeyName key = ParseKeyName(args[1]);
        HKEY opened = OpenKey(key, KEY_READ);
        if (count == 1) {
            const std::vector<std::string> lines = ExportRegistry(&key);
            // Only the key's own values: they follow its header up to the next header.
            for (size_t i = 1; i < lines.size() && lines[i][0] != '['; ++i)
                std::cout << lines[i] << "\n";
            RegCloseKey(opened);
            return 0;
        }
        const std::u16string name = FromUtf8(args[2]);
        DWORD type = 0, size = 0;
        LONG status = RegQueryValueExW(opened, name.c_str(), nullptr, &type, nullptr, &size);
        std::vector<BYTE> data(size);
        if (status == ERROR_SUCCESS)
            status = RegQueryValueExW(opened, name.c_str(), nullptr, &type, data.data(), &size);
        RegCloseKey(opened);
        if (status != ERROR_SUCCESS)
            throw Error(RegistryError(status, "no value \"" + args[2] + "\" in " + KeyText(key)));
        data.resize(size);
        std::cout << FormatValue(type, data) << "\n";
        return 0;
    }
    if (verb == "set" && count == 3) {
        const KeyName key = ParseKeyName(args[1]);
        if (key.path.empty()) throw Error("values cannot be written at a registry root");
        DWORD type = 0;
        std::vector<BYTE> data;
        ParseTypedValue(args[3], type, data);
        HKEY opened = nullptr;
        LONG status = RegCreateKeyExW(key.root, key.path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                      nullptr, &opened, nullptr);
        if (status != ERROR_SUCCESS)
            throw Error(RegistryError(status, "cannot create the registry key " + KeyText(key)));
        status = RegSetValueExW(opened, FromUtf8(args[2]).c_str(), 0, type, data.data(),
                                DWORD(data.size()));
        RegCloseKey(opened);
        if (status != ERROR_SUCCESS)
            throw Error(RegistryError(status, "cannot write the value \"" + args[2] + "\""));
        return 0;
    }
    if (verb == "delete" && (count == 1 || count == 2)) {
        const KeyName key = ParseKeyName(args[1]);
        if (key.path.empty()) throw Error("a registry root cannot be deleted");
        if (count == 1) {
            const LONG status = RegDeleteKeyW(key.root, key.path.c_str());
            if (status != ERROR_SUCCESS)
                throw Error(RegistryError(status, "no such registry key: " + KeyText(key)));
            return 0;
        }
        HKEY opened = OpenKey(key, KEY_ALL_ACCESS);
        const LONG status = RegDeleteValueW(opened, FromUtf8(args[2]).c_str());
        RegCloseKey(opened);
        if (status != ERROR_SUCCESS)
            throw Error(RegistryError(status, "no value \"" + args[2] + "\" in " + KeyText(key)));
        return 0;
    }
    if (verb == "export" && count <= 1) {
        KeyName key{};
        if (count == 1) key = ParseKeyName(args[1]);
        const std::vector<std::string> lines = ExportRegistry(count == 1 ? &key : nullptr);
        std::cout << wce::reg::kRegHeader << "\n";
        for (const std::string& line : lines) {
            if (line[0] == '[') std::cout << "\n";
            std::cout << line << "\n";
        }
        return 0;
    }
    if (verb == "import" && count == 1) {
        std::ifstream file(args[1], std::ios::binary);
        if (!file) throw Error("cannot read " + args[1]);
        std::stringstream text;
        text << file.rdbuf();
        ImportRegistry(text.str());
        return 0;
    }
    Usage("reg: unknown verb or wrong number of arguments: " + verb);
}

} // namespace emu
