// `reg get/set/delete/export/import`: the device registry from the command line.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "emu.h"
#include "registry/regtext.h"

namespace emu {

namespace {

// Builds the reg command and runs its verbs. DefineReg sets up the subcommands, whose options all
// write into one shared Arguments, and returns the function that later runs the verb that was
// parsed. The checks on KEY, VALUE and FILE run during parsing and report a bad argument through
// Usage before a verb starts; they keep no result, so the key and the value are parsed again when
// the verb runs. Failed registry calls leave Get, Set and Delete as an Error.
std::string KeyText(const KeyName& key) {
    return ToUtf8(key.rootName + u"\\" + key.path);
}

// Opens a key that exists and never makes one. The caller owns the handle and must close it with
// RegCloseKey.
HKEY OpenKey(const KeyName& key, REGSAM access) {
    HKEY opened = nullptr;
    const LONG status = RegOpenKeyExW(key.root, key.path.c_str(), 0, access, &opened);
    if (status != ERROR_SUCCESS)
        throw Error(RegistryError(status, "no such registry key: " + KeyText(key)));
    return opened;
}

// The command line's typed value: every form that get and export print ("text", dword: with
// its eight hex digits, hex:BYTES, hex(TYPE):BYTES), and for typing sz:TEXT and dword:N (N in
// decimal or 0x hexadecimal).
void ParseTypedValue(const std::string& text, DWORD& type, std::vector<BYTE>& data) {
    data.clear();
    if (StartsWith(text, "sz:")) {
        type = REG_SZ;
        // The terminating null is part of the stored data, as is usual for REG_SZ: sz:ab makes
        // three UTF-16 units, six bytes.
        data = Utf16Bytes(FromUtf8(text.substr(3)) + u'\0');
        return;
    }
    const std::string digits = StartsWith(text, "dword:") ? text.substr(6) : "";
    // Exactly eight hex digits are the printed form and are left to ParseValueData, so
    // dword:00000010 is 16 while dword:10 is ten. An eight-digit number without 0x, such as
    // dword:12345678, is therefore read as hexadecimal.
    const bool printedDword =
        digits.size() == 8 &&
        digits.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
    if (StartsWith(text, "dword:") && !printedDword) {
        char* end = nullptr;
        // strtoll reports overflow through errno and does not clear it on success, so a value left
        // by an earlier call would reject a good number.
        errno = 0;
        const long long value = std::strtoll(digits.c_str(), &end, 0);
        // Negative numbers down to -2147483648 are accepted and stored as their two's complement:
        // dword:-1 gives the bytes FF FF FF FF.
        if (digits.empty() || *end || errno || value < -2147483648LL || value > 0xFFFFFFFFLL)
            Usage("not a 32-bit number: " + text);
        type = REG_DWORD;
        // The least significant byte goes first: dword:258 gives 02 01 00 00.
        for (int i = 0; i < 4; ++i)
            data.push_back(BYTE(DWORD(value) >> (8 * i)));
        return;
    }
    if (wce::reg::ParseValueData(text, type, data)) return;
    Usage("unknown value type or bad value: " + text +
          " (use \"TEXT\", sz:TEXT, dword:N, hex:BYTES or hex(TYPE):BYTES)");
}

// A check of a KEY argument; `root` names what cannot be done at a registry root, or is empty
// where a root will do.
std::function<std::string(const std::string&)> KeyCheck(std::string root) {
    // The text is captured by value because the check runs after KeyCheck has returned.
    return [root](const std::string& text) {
        KeyName key;
        try {
            key = ParseKeyName(text);
        } catch (const Error& error) {
            // Reported as a mistake on the command line, not as a failure of the registry.
            Usage(error.what());
        }
        if (!root.empty() && key.path.empty()) Usage(root);
        // CLI11 takes an empty string from a check as success.
        return std::string();
    };
}

std::string ReadAll(std::istream& in, const std::string& name) {
    std::stringstream text;
    text << in.rdbuf();
    // An empty input sets the fail state of text, not of the input stream, so it gives an empty
    // string and no error.
    if (in.bad()) throw Error("cannot read " + name);
    return text.str();
}

// A null valueName asks for all the key's values, while a pointer to an empty string asks for the
// default value.
int Get(const KeyName& key, const std::string* valueName) {
    // Opened for the listing too, which does not use the handle, so that a missing key ends in the
    // same error either way.
    HKEY opened = OpenKey(key, KEY_READ);
    if (!valueName) {
        const std::vector<std::string> lines = ExportRegistry(&key);
        // Only the key's own values: they follow its header up to the next header.
        for (size_t i = 1; i < lines.size() && lines[i][0] != '['; ++i)
            std::cout << lines[i] << "\n";
        RegCloseKey(opened);
        return 0;
    }
    const std::u16string name = FromUtf8(*valueName);
    DWORD type = 0, size = 0;
    // The first query passes no buffer and only learns the size; the second fetches the data. If
    // either fails, the status reaches the one error below, after the key is closed.
    LONG status = RegQueryValueExW(opened, name.c_str(), nullptr, &type, nullptr, &size);
    std::vector<BYTE> data(size);
    if (status == ERROR_SUCCESS)
        status = RegQueryValueExW(opened, name.c_str(), nullptr, &type, data.data(), &size);
    RegCloseKey(opened);
    if (status != ERROR_SUCCESS)
        throw Error(RegistryError(status, "no value \"" + *valueName + "\" in " + KeyText(key)));
    data.resize(size);
    std::cout << FormatValue(type, data) << "\n";
    return 0;
}

int Set(const KeyName& key, const std::string& valueName, const std::string& value) {
    DWORD type = 0;
    std::vector<BYTE> data;
    // Parsed before the key is created, so that a bad value leaves no new, empty key behind.
    ParseTypedValue(value, type, data);
    HKEY opened = nullptr;
    // Opens the key if it is already there, so one call serves both new and existing keys.
    LONG status = RegCreateKeyExW(key.root, key.path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &opened, nullptr);
    if (status != ERROR_SUCCESS)
        throw Error(RegistryError(status, "cannot create the registry key " + KeyText(key)));
    status = RegSetValueExW(opened, FromUtf8(valueName).c_str(), 0, type, data.data(),
                            DWORD(data.size()));
    RegCloseKey(opened);
    if (status != ERROR_SUCCESS)
        throw Error(RegistryError(status, "cannot write the value \"" + valueName + "\""));
    return 0;
}

int Delete(const KeyName& key, const std::string* valueName) {
    if (!valueName) {
        // The path is not empty here, since the KEY check of the delete verb has turned bare roots
        // away.
        const LONG status = RegDeleteKeyW(key.root, key.path.c_str());
        if (status != ERROR_SUCCESS)
            throw Error(RegistryError(status, "no such registry key: " + KeyText(key)));
        return 0;
    }
    // Opened rather than created: deleting a value from a missing key must be an error and must
    // not make the key.
    HKEY opened = OpenKey(key, KEY_ALL_ACCESS);
    const LONG status = RegDeleteValueW(opened, FromUtf8(*valueName).c_str());
    RegCloseKey(opened);
    if (status != ERROR_SUCCESS)
        throw Error(RegistryError(status, "no value \"" + *valueName + "\" in " + KeyText(key)));
    return 0;
}

int Export(const KeyName* key) {
    const std::vector<std::string> lines = ExportRegistry(key);
    std::cout << wce::reg::kRegHeader << "\n";
    for (const std::string& line : lines) {
        // A bracket starts a key's header; the blank line sets its block off from the one before,
        // and the first block from the file header.
        if (line[0] == '[') std::cout << "\n";
        std::cout << line << "\n";
    }
    return 0;
}

int Import(const std::string& file) {
    if (file == "-") {
        // The whole input is read before any of it is applied, so a read error reported by ReadAll
        // changes nothing.
        ImportRegistry(ReadAll(std::cin, "standard input"));
        return 0;
    }
    // Binary, because text mode may alter line-end bytes on some systems, which would break a
    // UTF-16 file.
    std::ifstream in(file, std::ios::binary);
    if (!in) throw Error("cannot read " + file);
    ImportRegistry(ReadAll(in, file));
    return 0;
}

} // namespace

CommandRun DefineReg(CLI::App& command) {
    command.footer(
        "KEY is HKLM\\SOFTWARE\\..., HKCU\\..., HKCR\\... or the full root names; NAME \"\" is\n"
        "the key's default value.");
    // A missing or unknown verb is reported by main, as the program's unknown commands are.
    command.allow_extras();
    command.require_subcommand(0, 1);
    struct Arguments {
        std::string key, name, value, file;
    };
    // The options keep references to these strings, and the returned function's copy of the
    // pointer keeps them alive after DefineReg ends. The verbs can share the fields because at
    // most one of them is parsed.
    const auto arguments = std::make_shared<Arguments>();
    auto addKey = [&](CLI::App& verb, bool required, std::string root) {
        CLI::Option* key = verb.add_option("KEY", arguments->key, "the registry key")
                               ->type_name("")
                               ->check(KeyCheck(std::move(root)));
        if (required) key->required();
    };

    CLI::App* get =
        command.add_subcommand("get", "print a value, or without NAME all the key's values");
    addKey(*get, true, "");
    CLI::Option* getName = get->add_option("NAME", arguments->name, "the value")->type_name("");

    CLI::App* set = command.add_subcommand("set", "write a value, making the key if need be");
    set->footer("VALUE takes every form that get and export print: \"TEXT\" (with \\\\ and \\\"),\n"
                "dword:0000001e (eight hex digits), hex:01,ff,20 (binary) and hex(TYPE):BYTES\n"
                "(TYPE in hex: 2 expandable text, 7 text list, b 64-bit number, ...), and also\n"
                "sz:TEXT (the text as it stands) and dword:N (N decimal or 0x hexadecimal).");
    addKey(*set, true, "values cannot be written at a registry root");
    set->add_option("NAME", arguments->name, "the value")->type_name("")->required();
    set->add_option("VALUE", arguments->value, "its type and data")
        ->type_name("")
        ->required()
        ->check([](const std::string& text) {
            DWORD type = 0;
            std::vector<BYTE> data;
            ParseTypedValue(text, type, data);
            return std::string();
        });

    CLI::App* remove = command.add_subcommand(
        "delete", "delete a value, or without NAME the key and all below it");
    addKey(*remove, true, "a registry root cannot be deleted");
    CLI::Option* removeName =
        remove->add_option("NAME", arguments->name, "the value")->type_name("");

    CLI::App* exported = command.add_subcommand(
        "export", "print the key and all below it (without KEY all keys) as a .reg file");
    addKey(*exported, false, "");

    CLI::App* imported =
        command.add_subcommand("import", "apply a .reg file, all of it or nothing");
    imported->footer(
        "The file is applied as one change: when a line of it is wrong, nothing changes and\n"
        "the error names the line. It may be UTF-8, or UTF-16 in either byte order after its\n"
        "byte order mark, and begin with either header line, \"Windows Registry Editor\n"
        "Version 5.00\" or REGEDIT4; a REGEDIT4 file without a byte order mark is text of the\n"
        "device's ANSI code page, as are its hex(2) and hex(7) values.");
    imported->add_option("FILE", arguments->file, "the file, - for standard input")
        ->type_name("")
        ->required()
        ->check([](const std::string& path) {
            std::error_code error;
            // With the error_code overload a path that cannot be examined does not throw; it
            // counts as no such file.
            if (path != "-" && !std::filesystem::is_regular_file(path, error))
                Usage("no such file: " + path);
            return std::string();
        });

    // The captured App and Option pointers belong to the command, which must outlive the returned
    // function.
    return [=]() {
        const Arguments& a = *arguments;
        if (exported->parsed()) {
            if (a.key.empty()) return Export(nullptr);
            const KeyName key = ParseKeyName(a.key);
            return Export(&key);
        }
        if (imported->parsed()) return Import(a.file);
        const KeyName key = ParseKeyName(a.key);
        // The count tells a NAME that was left out from one given as "", since a.name is empty in
        // both cases.
        if (get->parsed()) return Get(key, getName->count() ? &a.name : nullptr);
        if (set->parsed()) return Set(key, a.name, a.value);
        // Delete is what remains once the other verbs are ruled out, so this function may run only
        // after a verb was parsed, and a new verb needs its own test above this line.
        return Delete(key, removeName->count() ? &a.name : nullptr);
    };
}

} // namespace emu
