/*
 * Converts registry values between .reg text and typed byte arrays, in both directions. LineReader
 * cuts the input into logical lines; a caller then tests each one as a header, section or value
 * line, and ParseValueLine hands what follows the equals sign to ParseValueData. Writing runs the
 * other way, through AppendValueData, which uses the readable quoted or dword form only when
 * parsing it gives back the same bytes, and otherwise a hex list. Parsed lines and section paths
 * are views, so the source text must outlive them.
 */
#include "registry/regtext.h"

#include <cstdio>

#include "core/utf.h"
#include "wce/registry.h"

namespace wce::reg {
namespace {

// Drops '\r' at the end only, so that lines ending in "\r\n" come out like those ending in "\n".
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Takes the text up to the next line break off the front of rest.
std::string_view TakeLine(std::string_view& rest) {
    // Without a line break, end is npos: substr then takes everything and rest becomes empty,
    // which ends the reading.
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return line;
}

// A quoted string at the start of s; on success s is left after the closing quote.
bool ParseQuoted(std::string_view& s, std::string& out) {
    // On failure s is left as it was, but out may already hold part of the string.
    if (s.empty() || s.front() != '"') return false;
    out.clear();
    for (size_t i = 1; i < s.size(); ++i) {
        char c = s[i];
        if (c == '"') {
            s.remove_prefix(i + 1);
            return true;
        }
        if (c == '\\') {
            // A backslash needs a following backslash or quote. Other pairs, such as \n, fail the
            // whole string instead of being kept literally.
            if (i + 1 >= s.size() || (s[i + 1] != '\\' && s[i + 1] != '"')) return false;
            c = s[++i];
        }
        out.push_back(c);
    }
    return false;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Up to eight hex digits, nothing else.
bool ParseHexNumber(std::string_view digits, DWORD& value) {
    // Eight digits fill 32 bits exactly, so the multiplication below cannot overflow.
    if (digits.empty() || digits.size() > 8) return false;
    value = 0;
    for (char c : digits) {
        if (HexDigit(c) < 0) return false;
        value = value * 16 + HexDigit(c);
    }
    return true;
}

// "01,02,ff" (blanks allowed around the commas, an empty list allowed).
bool ParseHexBytes(std::string_view s, std::vector<BYTE>& out) {
    out.clear();
    s = Trim(s);
    if (s.empty()) return true;
    while (true) {
        s = Trim(s);
        // Each byte needs exactly two digits. After a trailing comma s is empty here, so "01," is
        // refused, while a wholly empty list was accepted above.
        if (s.size() < 2 || HexDigit(s[0]) < 0 || HexDigit(s[1]) < 0) return false;
        out.push_back((BYTE)(HexDigit(s[0]) * 16 + HexDigit(s[1])));
        s = Trim(s.substr(2));
        if (s.empty()) return true;
        if (s.front() != ',') return false;
        s.remove_prefix(1);
    }
}

// Registry text is stored as UTF-16, low byte first, with a two-byte terminator: "A" becomes 41 00
// 00 00, and empty text becomes 00 00.
std::vector<BYTE> TextBytes(std::u16string_view text) {
    std::vector<BYTE> bytes;
    bytes.reserve(text.size() * 2 + 2);
    for (char16_t c : text) {
        bytes.push_back((BYTE)(c & 0xFF));
        bytes.push_back((BYTE)(c >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

void AppendEscaped(std::string& out, std::u16string_view text) {
    out.push_back('"');
    for (char c : ToUtf8(text)) {
        // Testing single bytes is enough, because every byte of a multi-byte UTF-8 character is
        // 0x80 or above and cannot match either sign.
        if (c == '\\' || c == '"') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
}

// Whether REG_SZ bytes are exactly one line of text and its terminator, so that the quoted
// form gives back the same bytes.
bool IsPlainText(const std::vector<BYTE>& data, std::u16string& text) {
    if (data.size() < 2 || data.size() % 2 != 0) return false;
    text.clear();
    // Stops before the last two bytes, which are checked as the terminator below. Data of just 00
    // 00 therefore gives empty text and passes.
    for (size_t i = 0; i + 2 < data.size(); i += 2)
        text.push_back((char16_t)(data[i] | data[i + 1] << 8));
    if (data[data.size() - 2] != 0 || data[data.size() - 1] != 0) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c == 0 || c == '\n' || c == '\r') return false;
        // A high surrogate must be followed by a low one, and the pair is skipped together. A lone
        // half has no valid UTF-8 form, so it could not be read back.
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

void AppendValueData(std::string& out, DWORD type, const std::vector<BYTE>& data) {
    std::u16string text;
    char prefix[24];
    if (type == REG_SZ && IsPlainText(data, text)) {
        AppendEscaped(out, text);
        return;
    }
    if (type == REG_DWORD && data.size() == 4) {
        // Low byte first: 1e 00 00 00 gives 0x1e, written as dword:0000001e. The cast keeps the
        // top byte from being shifted into the sign bit of an int.
        DWORD d = data[0] | data[1] << 8 | data[2] << 16 | (DWORD)data[3] << 24;
        std::snprintf(prefix, sizeof(prefix), "dword:%08x", d);
        out.append(prefix);
        return;
    }
    if (type == REG_BINARY) {
        out.append("hex:");
    } else {
        // Also takes the REG_SZ and REG_DWORD data refused above, so the type number has to be
        // written along with the bytes.
        std::snprintf(prefix, sizeof(prefix), "hex(%x):", type);
        out.append(prefix);
    }
    for (size_t i = 0; i < data.size(); ++i) {
        std::snprintf(prefix, sizeof(prefix), i ? ",%02x" : "%02x", data[i]);
        out.append(prefix);
    }
}

} // namespace

LineReader::LineReader(std::string_view text) : rest_(text) {
    if (rest_.substr(0, 3) == "\xEF\xBB\xBF") rest_.remove_prefix(3);
}

// Returns false only at the end of the text. A blank line returns true with empty text, and a line
// break at the very end adds no further line.
bool LineReader::Next(TextLine& line) {
    if (rest_.empty()) return false;
    line.number = ++number_;
    std::string_view raw = TakeLine(rest_);
    std::string_view text = Trim(raw);
    bool continued = false;
    joined_.clear();
    while (!text.empty() && text.back() == '\\' && text.find("=hex") != std::string_view::npos &&
           !rest_.empty() && (rest_.front() == ' ' || rest_.front() == '\t')) {
        joined_.append(text.substr(0, text.size() - 1));
        std::string_view more = TakeLine(rest_);
        // Counts physical lines, so the next logical line still gets its true number; line.number
        // was set before this and keeps the first.
        ++number_;
        // Both lines lie in the same buffer, so one view can run from the start of the first to
        // the end of this one, with the line break between them included.
        raw = std::string_view(raw.data(), more.data() + more.size() - raw.data());
        text = Trim(more);
        continued = true;
    }
    if (continued) {
        joined_.append(text);
        // Points into the member buffer, which the next call clears; a caller that needs the text
        // for longer must copy it.
        text = joined_;
    }
    line.raw = raw;
    line.text = text;
    return true;
}

// The match is exact, including case, so the text must already be trimmed.
bool IsHeaderLine(std::string_view text) {
    return text == kRegHeader || text == kOldRegHeader;
}

// The path is a view into text, with no escapes decoded. "[]" succeeds with an empty path, so a
// caller that needs a key must check for that.
bool ParseSectionLine(std::string_view text, std::string_view& path, bool& remove) {
    if (text.size() < 2 || text.front() != '[' || text.back() != ']') return false;
    path = text.substr(1, text.size() - 2);
    remove = !path.empty() && path.front() == '-';
    if (remove) path.remove_prefix(1);
    return true;
}

// For a removal, type and data keep what they held before the call, so check remove before using
// them.
std::string ParseValueLine(std::string_view text, ValueLine& value) {
    value.name.clear();
    value.remove = false;
    if (!text.empty() && text.front() == '@') {
        text.remove_prefix(1);
    } else {
        std::string utf8;
        if (!ParseQuoted(text, utf8)) return "a value name must be quoted";
        value.name = FromUtf8(utf8);
    }
    text = Trim(text);
    if (text.empty() || text.front() != '=') return "= expected after the value name";
    text = Trim(text.substr(1));
    // Only a bare minus sign removes the value; a quoted "-" goes on to be parsed as text.
    if (text == "-") {
        value.remove = true;
        return {};
    }
    if (!ParseValueData(text, value.type, value.data))
        return "cannot read the value " + std::string(text);
    return {};
}

// Expects no leading blanks, and the prefixes must be in lower case. On failure type and data may
// already have been changed, so use them only after a true result.
bool ParseValueData(std::string_view s, DWORD& type, std::vector<BYTE>& data) {
    if (!s.empty() && s.front() == '"') {
        std::string text;
        // ParseQuoted has moved s past the closing quote, so anything but blanks left there makes
        // the value invalid.
        if (!ParseQuoted(s, text) || !Trim(s).empty()) return false;
        type = REG_SZ;
        data = TextBytes(FromUtf8(text));
        return true;
    }
    if (s.substr(0, 6) == "dword:") {
        DWORD v = 0;
        if (!ParseHexNumber(Trim(s.substr(6)), v)) return false;
        type = REG_DWORD;
        data = {(BYTE)v, (BYTE)(v >> 8), (BYTE)(v >> 16), (BYTE)(v >> 24)};
        return true;
    }
    if (s.substr(0, 4) == "hex:") {
        type = REG_BINARY;
        return ParseHexBytes(s.substr(4), data);
    }
    if (s.substr(0, 4) == "hex(") {
        size_t close = s.find("):");
        // For "hex(2):25,00" close is 5, so the one digit "2" is read as the type and the list
        // starts at index 7. Empty brackets fail, as a number needs at least one digit.
        if (close == std::string_view::npos || !ParseHexNumber(s.substr(4, close - 4), type))
            return false;
        return ParseHexBytes(s.substr(close + 2), data);
    }
    return false;
}

std::string ValueDataText(DWORD type, const std::vector<BYTE>& data) {
    std::string out;
    AppendValueData(out, type, data);
    return out;
}

void AppendValueLine(std::string& out, std::u16string_view name, DWORD type,
                     const std::vector<BYTE>& data) {
    // The default value has an empty name and is written as a bare @, the form ParseValueLine
    // reads back as an empty name.
    if (name.empty()) {
        out.push_back('@');
    } else {
        AppendEscaped(out, name);
    }
    out.push_back('=');
    AppendValueData(out, type, data);
    out.push_back('\n');
}

} // namespace wce::reg
