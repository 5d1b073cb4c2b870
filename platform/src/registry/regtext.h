// The .reg text layout, line by line: the one reader and writer of it, shared by the hive file
// and the emulator's `reg import`, `reg export` and `reg get`.
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_LOCAL_MACHINE\SOFTWARE\Example]
//   @="default value"
//   "Text"="a \"quoted\" C:\\path"
//   "Count"=dword:0000001e
//   "Blob"=hex:01,02,\  (a hex list goes on after a backslash on the next, indented lines)
//     ff
//   "Path"=hex(2):25,00,54,00,00,00        (any other type: hex(<type in hex>):)
//   "Gone"=-                               (in an import: removes the value)
//   [-HKEY_LOCAL_MACHINE\SOFTWARE\Old]     (in an import: removes the key)
//
// Text is UTF-8; names and REG_SZ text are UTF-16 in the registry. Only \\ and \" are escapes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "wce/types.h"

namespace wce::reg {

constexpr std::string_view kRegHeader = "Windows Registry Editor Version 5.00";
constexpr std::string_view kOldRegHeader = "REGEDIT4";

// One logical line of the text.
struct TextLine {
    size_t number = 0;     // of its first physical line, from 1
    std::string_view raw;  // its physical lines as they stand in the text, without the last '\n'
    std::string_view text; // trimmed, continuation lines joined; valid until the next line is read
};

// Splits a text into logical lines: a value line of a hex list that ends in a backslash goes on
// on the following indented lines. A UTF-8 byte order mark at the start is skipped.
class LineReader {
public:
    explicit LineReader(std::string_view text);
    bool Next(TextLine& line);

private:
    std::string_view rest_;
    size_t number_ = 0;
    std::string joined_;
};

bool IsHeaderLine(std::string_view text);

// "[path]" or "[-path]": the path between the brackets, and whether the line removes the key.
// False when the text is not a section line.
bool ParseSectionLine(std::string_view text, std::string_view& path, bool& remove);

struct ValueLine {
    std::u16string name; // empty for the default value, @
    bool remove = false; // "name"=-
    DWORD type = 0;
    std::vector<BYTE> data;
};

// A value line: `"name"=data`, `@=data` or `"name"=-`. Returns an empty text on success, else
// why the line is not one.
std::string ParseValueLine(std::string_view text, ValueLine& value);
// The data part alone: "text", dword:, hex: or hex(N):.
bool ParseValueData(std::string_view text, DWORD& type, std::vector<BYTE>& data);

// The data part of a value. A REG_SZ whose bytes are not one clean terminated line of text (odd
// size, no terminator, an embedded NUL or line break, an unpaired surrogate) and a REG_DWORD not
// of 4 bytes are written as hex(N): so that their bytes come back exactly.
std::string ValueDataText(DWORD type, const std::vector<BYTE>& data);
// Appends `"name"=data` or `@=data` and a line break.
void AppendValueLine(std::string& out, std::u16string_view name, DWORD type,
                     const std::vector<BYTE>& data);

} // namespace wce::reg
