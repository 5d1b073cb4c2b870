// The registry's keys and values in memory, and their text form in the hive file.
//
// The hive file is the familiar .reg layout, UTF-8:
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_LOCAL_MACHINE\SOFTWARE\Example]
//   @="default value"
//   "Text"="a \"quoted\" C:\\path"
//   "Count"=dword:0000001e
//   "Blob"=hex:01,02,ff
//   "Path"=hex(2):25,00,54,00,00,00        (REG_EXPAND_SZ, UTF-16LE bytes)
//   "List"=hex(7):61,00,00,00,00,00        (REG_MULTI_SZ)
//
// Any other type is written as hex(<type>):. A REG_SZ whose bytes are not one clean
// terminated line of text (odd size, no terminator, an embedded NUL or line break, an
// unpaired surrogate) is written as hex(1): so that its bytes survive exactly.
//
// Lines the parser does not understand (comments, typing mistakes, sections of unknown roots)
// are kept verbatim and written back where they were found: loading and saving a hand-edited
// hive never loses a line.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "wce/registry.h"

namespace wce::reg {

// The form names are compared in.
std::u16string Fold(std::u16string_view name);

struct Value {
    std::u16string name;
    std::u16string folded;
    DWORD type = 0;
    std::vector<BYTE> data;
};

struct Key {
    std::u16string name;
    std::u16string folded;
    std::vector<Value> values;                 // in creation order
    std::vector<std::unique_ptr<Key>> subkeys; // ordered by folded name
    std::vector<std::string> keptLines;        // unparsed lines found in this key's section
    uint64_t lastWrite = 0;                    // FILETIME units

    Key* FindSubkey(std::u16string_view folded) const;
    // The subkey of that name, created when missing; *created tells which.
    Key& EnsureSubkey(std::u16string_view name, bool* created = nullptr);
    bool RemoveSubkey(std::u16string_view folded);
    Value* FindValue(std::u16string_view folded);
    void SetValue(std::u16string_view name, DWORD type, std::vector<BYTE> data);
    bool RemoveValue(std::u16string_view folded);
};

enum Root { kClassesRoot, kCurrentUser, kLocalMachine, kRootCount };

struct Hive {
    Key roots[kRootCount];
    std::vector<std::string> preamble; // unparsed lines before the first section
    std::vector<std::string> foreign;  // sections that name no known root, with their lines
    size_t badLines = 0;               // lines kept because they could not be parsed
};

// Parses a hive file's text. Never fails: what cannot be parsed is kept (see above).
// Every key gets lastWrite.
void ParseHive(std::string_view text, uint64_t lastWrite, Hive& hive);
std::string SerializeHive(const Hive& hive);

} // namespace wce::reg
