// The registry's keys and values in memory, and the hive file that holds them: the .reg text
// layout of registry/regtext.h, UTF-8. A REG_SZ whose bytes are not one clean line of text is
// written as hex(1): so that its bytes survive exactly.
//
// Lines the parser does not understand (comments, typing mistakes, sections of unknown roots)
// are kept verbatim and written back where they were found: loading and saving a hand-edited
// hive never loses a line. A hive that holds what the registry refuses (a key name or nesting
// depth beyond the limits of wce/registry.h, a value name too long) does not load at all.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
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
    std::vector<std::unique_ptr<Key>> subkeys; // ordered by folded name
    std::vector<std::string> keptLines;        // unparsed lines found in this key's section
    uint64_t lastWrite = 0;                    // FILETIME units

    Key* FindSubkey(std::u16string_view folded) const;
    // The subkey of that name, created when missing; *created tells which.
    Key& EnsureSubkey(std::u16string_view name, bool* created = nullptr);
    bool RemoveSubkey(std::u16string_view folded);
    const std::vector<Value>& Values() const { return values_; } // in creation order
    const Value* FindValue(const std::u16string& folded) const;
    void SetValue(std::u16string_view name, DWORD type, std::vector<BYTE> data);
    bool RemoveValue(const std::u16string& folded);

private:
    std::vector<Value> values_;
    std::unordered_map<std::u16string, size_t> valueIndex_; // folded name to position
};

enum Root { kClassesRoot, kCurrentUser, kLocalMachine, kRootCount };

struct Hive {
    Key roots[kRootCount];
    std::vector<std::string> preamble; // unparsed lines before the first section
    std::vector<std::string> foreign;  // sections that name no known root, with their lines
    size_t badLines = 0;               // lines kept because they could not be parsed
};

// Parses a hive file's text into an empty hive; every key gets lastWrite. What cannot be parsed
// is kept (see above). Returns an empty text, or why the hive cannot be loaded ("line 3: ...").
std::string ParseHive(std::string_view text, uint64_t lastWrite, Hive& hive);
std::string SerializeHive(const Hive& hive);

} // namespace wce::reg
