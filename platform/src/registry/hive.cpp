#include "registry/hive.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "core/utf.h"
#include "wce/wstr.h"

namespace wce::reg {

std::u16string Fold(std::u16string_view name) {
    std::u16string folded(name);
    for (char16_t& c : folded)
        c = towupper(c);
    return folded;
}

namespace {

auto SubkeyPosition(const std::vector<std::unique_ptr<Key>>& subkeys, std::u16string_view folded) {
    return std::lower_bound(
        subkeys.begin(), subkeys.end(), folded,
        [](const std::unique_ptr<Key>& k, std::u16string_view f) { return k->folded < f; });
}

} // namespace

Key* Key::FindSubkey(std::u16string_view folded) const {
    auto it = SubkeyPosition(subkeys, folded);
    return it != subkeys.end() && (*it)->folded == folded ? it->get() : nullptr;
}

Key& Key::EnsureSubkey(std::u16string_view name, bool* created) {
    std::u16string folded = Fold(name);
    auto it = SubkeyPosition(subkeys, folded);
    if (created) *created = false;
    if (it != subkeys.end() && (*it)->folded == folded) return **it;
    auto key = std::make_unique<Key>();
    key->name = name;
    key->folded = std::move(folded);
    key->lastWrite = lastWrite;
    if (created) *created = true;
    return **subkeys.insert(it, std::move(key));
}

bool Key::RemoveSubkey(std::u16string_view folded) {
    auto it = SubkeyPosition(subkeys, folded);
    if (it == subkeys.end() || (*it)->folded != folded) return false;
    subkeys.erase(it);
    return true;
}

Value* Key::FindValue(std::u16string_view folded) {
    for (Value& v : values) {
        if (v.folded == folded) return &v;
    }
    return nullptr;
}

void Key::SetValue(std::u16string_view name, DWORD type, std::vector<BYTE> data) {
    std::u16string folded = Fold(name);
    Value* value = FindValue(folded);
    if (!value) {
        value = &values.emplace_back();
        value->name = name;
        value->folded = std::move(folded);
    }
    value->type = type;
    value->data = std::move(data);
}

bool Key::RemoveValue(std::u16string_view folded) {
    auto it = std::find_if(values.begin(), values.end(),
                           [&](const Value& v) { return v.folded == folded; });
    if (it == values.end()) return false;
    values.erase(it);
    return true;
}

namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
constexpr std::string_view kOldHeader = "REGEDIT4";
constexpr std::string_view kRootNames[kRootCount] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER",
                                                     "HKEY_LOCAL_MACHINE"};

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower((unsigned char)x) == std::tolower((unsigned char)y);
           });
}

// "[ROOT\a\b]" to the key, created when missing; null when the header names no known root
// or has an empty component.
Key* SectionKey(std::string_view header, Hive& hive) {
    std::string_view path = header.substr(1, header.size() - 2);
    size_t slash = path.find('\\');
    std::string_view rootName = path.substr(0, slash);
    Key* key = nullptr;
    for (int r = 0; r < kRootCount; ++r) {
        if (EqualsIgnoreAsciiCase(rootName, kRootNames[r])) key = &hive.roots[r];
    }
    if (!key || slash == std::string_view::npos) return key;
    std::string_view rest = path.substr(slash + 1);
    while (true) {
        size_t next = rest.find('\\');
        std::string_view component = rest.substr(0, next);
        if (component.empty()) return nullptr;
        key = &key->EnsureSubkey(FromUtf8(component));
        if (next == std::string_view::npos) return key;
        rest = rest.substr(next + 1);
    }
}

// A quoted string at the start of s with \\ and \" escapes; on success s is left after the
// closing quote.
bool ParseQuoted(std::string_view& s, std::string& out) {
    if (s.empty() || s.front() != '"') return false;
    out.clear();
    for (size_t i = 1; i < s.size(); ++i) {
        char c = s[i];
        if (c == '"') {
            s.remove_prefix(i + 1);
            return true;
        }
        if (c == '\\') {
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

// "01,02,ff" (spaces allowed around the commas, an empty list allowed).
bool ParseHexBytes(std::string_view s, std::vector<BYTE>& out) {
    out.clear();
    s = Trim(s);
    if (s.empty()) return true;
    while (true) {
        s = Trim(s);
        if (s.size() < 2 || HexDigit(s[0]) < 0 || HexDigit(s[1]) < 0) return false;
        out.push_back((BYTE)(HexDigit(s[0]) * 16 + HexDigit(s[1])));
        s = Trim(s.substr(2));
        if (s.empty()) return true;
        if (s.front() != ',') return false;
        s.remove_prefix(1);
    }
}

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

// The data part of a value line: "text", dword:, hex: or hex(N):.
bool ParseData(std::string_view s, DWORD& type, std::vector<BYTE>& data) {
    if (!s.empty() && s.front() == '"') {
        std::string text;
        if (!ParseQuoted(s, text) || !Trim(s).empty()) return false;
        type = REG_SZ;
        data = TextBytes(FromUtf8(text));
        return true;
    }
    if (s.substr(0, 6) == "dword:") {
        std::string_view digits = Trim(s.substr(6));
        if (digits.empty() || digits.size() > 8) return false;
        DWORD v = 0;
        for (char c : digits) {
            if (HexDigit(c) < 0) return false;
            v = v * 16 + HexDigit(c);
        }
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
        if (close == std::string_view::npos || close == 4 || close > 12) return false;
        DWORD t = 0;
        for (char c : s.substr(4, close - 4)) {
            if (HexDigit(c) < 0) return false;
            t = t * 16 + HexDigit(c);
        }
        type = t;
        return ParseHexBytes(s.substr(close + 2), data);
    }
    return false;
}

bool ParseValueLine(std::string_view line, Key& key) {
    std::u16string name;
    if (line.front() == '@') {
        line.remove_prefix(1);
    } else {
        std::string utf8;
        if (!ParseQuoted(line, utf8)) return false;
        name = FromUtf8(utf8);
    }
    line = Trim(line);
    if (line.empty() || line.front() != '=') return false;
    line = Trim(line.substr(1));
    DWORD type = 0;
    std::vector<BYTE> data;
    if (!ParseData(line, type, data)) return false;
    key.SetValue(name, type, std::move(data));
    return true;
}

void AppendEscaped(std::string& out, std::u16string_view text) {
    out.push_back('"');
    for (char c : ToUtf8(text)) {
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
    for (size_t i = 0; i + 2 < data.size(); i += 2)
        text.push_back((char16_t)(data[i] | data[i + 1] << 8));
    if (data[data.size() - 2] != 0 || data[data.size() - 1] != 0) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c == 0 || c == '\n' || c == '\r') return false;
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

void AppendHex(std::string& out, const std::vector<BYTE>& data) {
    char byte[4];
    for (size_t i = 0; i < data.size(); ++i) {
        std::snprintf(byte, sizeof(byte), i ? ",%02x" : "%02x", data[i]);
        out.append(byte);
    }
}

void AppendValue(std::string& out, const Value& v) {
    if (v.name.empty()) {
        out.push_back('@');
    } else {
        AppendEscaped(out, v.name);
    }
    out.push_back('=');
    std::u16string text;
    char prefix[24];
    if (v.type == REG_SZ && IsPlainText(v.data, text)) {
        AppendEscaped(out, text);
    } else if (v.type == REG_DWORD && v.data.size() == 4) {
        DWORD d = v.data[0] | v.data[1] << 8 | v.data[2] << 16 | (DWORD)v.data[3] << 24;
        std::snprintf(prefix, sizeof(prefix), "dword:%08x", d);
        out.append(prefix);
    } else {
        if (v.type == REG_BINARY) {
            out.append("hex:");
        } else {
            std::snprintf(prefix, sizeof(prefix), "hex(%x):", v.type);
            out.append(prefix);
        }
        AppendHex(out, v.data);
    }
    out.push_back('\n');
}

void AppendKey(std::string& out, const Key& key, const std::string& path, bool isRoot) {
    if (!isRoot || !key.values.empty() || !key.keptLines.empty()) {
        out.append("\n[").append(path).append("]\n");
        for (const Value& v : key.values)
            AppendValue(out, v);
        for (const std::string& line : key.keptLines)
            out.append(line).push_back('\n');
    }
    for (const auto& sub : key.subkeys)
        AppendKey(out, *sub, path + "\\" + ToUtf8(sub->name), false);
}

} // namespace

void ParseHive(std::string_view text, uint64_t lastWrite, Hive& hive) {
    for (Key& root : hive.roots)
        root.lastWrite = lastWrite;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    Key* current = nullptr;
    bool inForeign = false;
    bool sawHeader = false;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view raw = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        std::string_view line = Trim(raw);
        std::string joined;
        // A trailing backslash continues a hex list on the next line, which is indented.
        while (!line.empty() && line.back() == '\\' &&
               line.find("=hex") != std::string_view::npos && !text.empty() &&
               (text.front() == ' ' || text.front() == '\t')) {
            joined.append(line.substr(0, line.size() - 1));
            end = text.find('\n');
            std::string_view more = text.substr(0, end);
            text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
            raw = std::string_view(raw.data(), more.data() + more.size() - raw.data());
            line = Trim(more);
        }
        if (!joined.empty()) {
            joined.append(line);
            line = joined;
        }
        // Kept lines lose their indentation, so that only the continuation lines of a kept
        // hex list are indented in the file and no two kept lines join when read back.
        std::string kept(raw.substr(std::min(raw.find_first_not_of(" \t"), raw.size())));
        while (!kept.empty() && kept.back() == '\r')
            kept.pop_back();
        if (line.empty()) continue;
        if (!sawHeader && current == nullptr && !inForeign &&
            (line == kHeader || line == kOldHeader)) {
            sawHeader = true;
            continue;
        }
        sawHeader = true;
        if (line.front() == '[' && line.back() == ']') {
            current = SectionKey(line, hive);
            inForeign = current == nullptr;
            if (inForeign) {
                hive.foreign.push_back(std::move(kept));
                ++hive.badLines;
            }
            continue;
        }
        bool comment = line.front() == ';';
        bool parsed = !comment && current && (line.front() == '@' || line.front() == '"') &&
                      ParseValueLine(line, *current);
        if (parsed) continue;
        if (!comment) ++hive.badLines;
        if (inForeign) {
            hive.foreign.push_back(std::move(kept));
        } else if (current) {
            current->keptLines.push_back(std::move(kept));
        } else {
            hive.preamble.push_back(std::move(kept));
        }
    }
}

std::string SerializeHive(const Hive& hive) {
    std::string out(kHeader);
    out.push_back('\n');
    for (const std::string& line : hive.preamble)
        out.append(line).push_back('\n');
    for (int r = 0; r < kRootCount; ++r)
        AppendKey(out, hive.roots[r], std::string(kRootNames[r]), true);
    if (!hive.foreign.empty()) out.push_back('\n');
    for (const std::string& line : hive.foreign)
        out.append(line).push_back('\n');
    return out;
}

} // namespace wce::reg
