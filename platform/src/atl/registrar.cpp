// The registrar: reads a registration script into a tree of keys and values, then registers
// or unregisters that tree over the registry.
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/utf.h"
#include "wce/atl.h"
#include "wce/registry.h"

namespace {

// Parses the whole script before the registry is touched, so a malformed script changes nothing.
// Parser cuts the text into tokens, fills in the %name% replacements and builds nested keys by
// recursion; Apply then walks the finished tree with Register or Unregister, root by root in
// script order. The walk stops at the first failure and leaves the changes already made in place.
// The two entry points differ only in where the text comes from: the caller's string, or a
// resource that ScriptText decodes first.
struct Value {
    std::u16string name; // empty: the key's default value
    DWORD type = REG_SZ;
    std::vector<BYTE> data;
};

// Plain and NoRemove register alike; on unregistering, NoRemove keeps the key and its default
// value but still loses its listed values and goes through its subkeys. ForceRemove deletes the
// key before making it afresh, and deletes it again on unregistering. Delete acts only on
// registering, and creates nothing.
enum class KeyRule { Plain, NoRemove, ForceRemove, Delete };

struct Key {
    std::u16string name;
    KeyRule rule = KeyRule::Plain;
    // Kept apart from values because unregistering removes it under the Plain rule only, while the
    // named values go under NoRemove too.
    std::optional<Value> defaultValue;
    std::vector<Value> values;
    std::vector<Key> subkeys;
};

struct Root {
    // One of the predefined roots, which is never opened here and so never closed.
    HKEY hkey;
    std::vector<Key> keys;
};

// The text has its quotes stripped and its replacements made, so kind is the only trace of
// quoting. The parser needs it: a quoted 'val' or 'Delete' is a key name, the bare word a keyword.
struct Token {
    enum Kind { Word, Quoted, Open, Close, Equals, End } kind;
    std::u16string text;
};

// Folds the case of ASCII letters only, so the result does not depend on a locale; other
// characters must match exactly.
bool SameWord(const std::u16string& a, const char16_t* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x + 32);
        if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y + 32);
        if (x != y) return false;
    }
    // Both must end together, or a prefix would match: "HKC" is not HKCR.
    return i == a.size() && !b[i];
}

bool IsSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

bool IsHex(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" at pos: a key name, not a brace.
bool GuidAt(const std::u16string& s, size_t pos) {
    // The caller keeps pos below s.size(), since the subtraction is unsigned. The 38 characters
    // are two braces, 32 hex digits and four dashes.
    if (s.size() - pos < 38 || s[pos + 37] != u'}') return false;
    for (size_t i = 1; i < 37; ++i) {
        // Counted from the opening brace at 0: eight digits at 1 to 8 put the first dash at 9, and
        // groups of four put the others at 14, 19 and 24.
        const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        if (dash ? s[pos + i] != u'-' : !IsHex(s[pos + i])) return false;
    }
    return true;
}

class Parser {
public:
    // The replacements are not copied, so the caller's array and its strings must outlive the
    // parser.
    Parser(std::u16string text, const WceRegistrarReplacement* replacements, DWORD count)
        : text_(std::move(text)), replacements_(replacements), count_(count) {}

    bool Parse(std::vector<Root>* roots) {
        Token t;
        while (Next(&t)) {
            // The text may end only here, between roots, so an empty script succeeds with no
            // roots. On a false return, roots may already hold the earlier ones.
            if (t.kind == Token::End) return true;
            Root root{};
            if (t.kind != Token::Word || !RootKey(t.text, &root.hkey)) return false;
            // The null stands for the missing value list: a val item directly under a root fails
            // the parse.
            if (!Expect(Token::Open) || !ParseBody(&root.keys, nullptr)) return false;
            roots->push_back(std::move(root));
        }
        return false;
    }

private:
    static bool RootKey(const std::u16string& name, HKEY* key) {
        if (SameWord(name, u"HKCR") || SameWord(name, u"HKEY_CLASSES_ROOT"))
            *key = HKEY_CLASSES_ROOT;
        else if (SameWord(name, u"HKCU") || SameWord(name, u"HKEY_CURRENT_USER"))
            *key = HKEY_CURRENT_USER;
        else if (SameWord(name, u"HKLM") || SameWord(name, u"HKEY_LOCAL_MACHINE"))
            *key = HKEY_LOCAL_MACHINE;
        else
            return false;
        return true;
    }

    // The items of a block up to its closing brace; values only where a key holds them.
    bool ParseBody(std::vector<Key>* keys, std::vector<Value>* values) {
        Token t;
        while (Next(&t)) {
            if (t.kind == Token::Close) return true;
            // The end of the text lands here as well, which is how a block without its closing
            // brace is refused.
            if (t.kind != Token::Word && t.kind != Token::Quoted) return false;
            if (t.kind == Token::Word && SameWord(t.text, u"val")) {
                Value v;
                Token name;
                if (!values || !Next(&name) || !IsName(name) || !Expect(Token::Equals) ||
                    !ParseData(&v))
                    return false;
                v.name = name.text;
                values->push_back(std::move(v));
                continue;
            }
            Key key;
            if (t.kind == Token::Word) {
                if (SameWord(t.text, u"NoRemove"))
                    key.rule = KeyRule::NoRemove;
                else if (SameWord(t.text, u"ForceRemove"))
                    key.rule = KeyRule::ForceRemove;
                else if (SameWord(t.text, u"Delete"))
                    key.rule = KeyRule::Delete;
                // The word after a rule is taken as the name whatever it says, so "NoRemove val"
                // names a key val. A key called NoRemove has to be quoted.
                if (key.rule != KeyRule::Plain && !Next(&t)) return false;
            }
            // An empty name would not point to a subkey of the parent, so it is refused, even when
            // a replacement made it empty.
            if (!IsName(t) || t.text.empty()) return false;
            key.name = t.text;
            // Both the default value and the block are optional, so the next token is read ahead
            // and the position put back when it belongs to what follows.
            const size_t mark = pos_;
            Token after;
            if (!Next(&after)) return false;
            if (after.kind == Token::Equals) {
                // Its name stays empty, which SetValue writes as the key's default value.
                Value v;
                if (!ParseData(&v)) return false;
                key.defaultValue = std::move(v);
            } else {
                pos_ = mark;
            }
            const size_t beforeBlock = pos_;
            if (!Next(&after)) return false;
            if (after.kind == Token::Open) {
                if (!ParseBody(&key.subkeys, &key.values)) return false;
            } else {
                pos_ = beforeBlock;
            }
            keys->push_back(std::move(key));
        }
        return false;
    }

    static bool IsName(const Token& t) { return t.kind == Token::Word || t.kind == Token::Quoted; }

    bool ParseData(Value* v) {
        Token type, data;
        if (!Next(&type) || type.kind != Token::Word || !Next(&data) || !IsName(data)) return false;
        if (SameWord(type.text, u"s") || SameWord(type.text, u"e")) {
            v->type = SameWord(type.text, u"s") ? REG_SZ : REG_EXPAND_SZ;
            const auto* bytes = reinterpret_cast<const BYTE*>(data.text.c_str());
            // The terminator is stored with the string: 'ab' gives (2 + 1) * 2 = 6 bytes.
            v->data.assign(bytes, bytes + (data.text.size() + 1) * sizeof(char16_t));
            return true;
        }
        if (SameWord(type.text, u"d")) {
            DWORD number = 0;
            if (!Number(data.text, &number)) return false;
            v->type = REG_DWORD;
            v->data.resize(sizeof number);
            std::memcpy(v->data.data(), &number, sizeof number);
            return true;
        }
        if (SameWord(type.text, u"b")) {
            const std::u16string& hex = data.text;
            // Two digits make one byte, so "0AFF" gives 0A and FF and an odd count is refused.
            // Empty data is accepted as a value of no bytes.
            if (hex.size() % 2) return false;
            v->type = REG_BINARY;
            for (size_t i = 0; i < hex.size(); i += 2) {
                if (!IsHex(hex[i]) || !IsHex(hex[i + 1])) return false;
                v->data.push_back(static_cast<BYTE>(Digit(hex[i]) * 16 + Digit(hex[i + 1])));
            }
            return true;
        }
        return false;
    }

    // Takes only characters that passed IsHex or the decimal check. Setting bit 0x20 turns upper
    // case into lower: 'F' becomes 'f', giving 5 + 10 = 15.
    static unsigned Digit(char16_t c) {
        if (c <= u'9') return c - u'0';
        return (c | 0x20) - u'a' + 10;
    }

    // Decimal, or hexadecimal after 0x; at most 32 bits.
    static bool Number(const std::u16string& text, DWORD* out) {
        // A bare "0x" is too short to count as hexadecimal and then fails as decimal at the x.
        const bool hex = text.size() > 2 && text[0] == u'0' && (text[1] | 0x20) == u'x';
        const size_t start = hex ? 2 : 0;
        if (text.size() == start) return false;
        uint64_t value = 0;
        for (size_t i = start; i < text.size(); ++i) {
            const char16_t c = text[i];
            if (hex ? !IsHex(c) : (c < u'0' || c > u'9')) return false;
            value = value * (hex ? 16 : 10) + Digit(c);
            // Checking after each digit also keeps the 64-bit sum from wrapping, as it is at most
            // 0xFFFFFFFF before the next step. "4294967295" passes and "4294967296" fails.
            if (value > 0xFFFFFFFFu) return false;
        }
        *out = static_cast<DWORD>(value);
        return true;
    }

    bool Expect(Token::Kind kind) {
        Token t;
        return Next(&t) && t.kind == kind;
    }

    // The next token with its replacements made; false for a lexical error.
    bool Next(Token* t) {
        while (pos_ < text_.size() && IsSpace(text_[pos_]))
            ++pos_;
        t->text.clear();
        if (pos_ == text_.size()) {
            // The position stays at the end, so further calls give End again; reading ahead relies
            // on that.
            t->kind = Token::End;
            return true;
        }
        const char16_t c = text_[pos_];
        if (c == u'}' || c == u'=' || (c == u'{' && !GuidAt(text_, pos_))) {
            t->kind = c == u'{' ? Token::Open : c == u'}' ? Token::Close : Token::Equals;
            ++pos_;
            return true;
        }
        std::u16string raw;
        if (c == u'\'') {
            t->kind = Token::Quoted;
            for (++pos_;; ++pos_) {
                if (pos_ == text_.size()) return false;
                if (text_[pos_] == u'\'') {
                    // A doubled quote stands for one quote inside the text: 'it''s' reads as it's.
                    if (pos_ + 1 < text_.size() && text_[pos_ + 1] == u'\'') {
                        raw += u'\'';
                        ++pos_;
                        continue;
                    }
                    ++pos_;
                    break;
                }
                raw += text_[pos_];
            }
        } else {
            t->kind = Token::Word;
            const size_t start = pos_;
            // Steps over the whole GUID, whose opening brace would otherwise stop the loop at
            // once. Characters that follow it directly join the same word.
            if (c == u'{') pos_ += 38;
            while (pos_ < text_.size() && !IsSpace(text_[pos_]) && text_[pos_] != u'{' &&
                   text_[pos_] != u'}' && text_[pos_] != u'=' && text_[pos_] != u'\'')
                ++pos_;
            raw = text_.substr(start, pos_ - start);
        }
        // Replacing after the token is cut means that spaces, braces or quotes in a replacement's
        // value cannot split it or end a block.
        return Replace(raw, &t->text);
    }

    bool Replace(const std::u16string& raw, std::u16string* out) const {
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] != u'%') {
                *out += raw[i];
                continue;
            }
            const size_t end = raw.find(u'%', i + 1);
            // A lone percent sign fails the whole parse, as an unknown name does; a literal one is
            // written %%.
            if (end == std::u16string::npos) return false;
            const std::u16string name = raw.substr(i + 1, end - i - 1);
            if (name.empty()) {
                *out += u'%';
            } else {
                const WCHAR* value = Lookup(name);
                if (!value) return false;
                *out += value;
            }
            // Moves on to the closing percent sign. The inserted value is not scanned again, so
            // percent signs in it stay as they are.
            i = end;
        }
        return true;
    }

    // The first entry that matches wins, without regard to ASCII case. Entries with a null name or
    // value are passed over, which leaves their names unknown.
    const WCHAR* Lookup(const std::u16string& name) const {
        for (DWORD i = 0; i < count_; ++i)
            if (replacements_[i].name && replacements_[i].value &&
                SameWord(name, reinterpret_cast<const char16_t*>(replacements_[i].name)))
                return replacements_[i].value;
        return nullptr;
    }

    std::u16string text_;
    // Index of the next unread character; ParseBody saves and restores it to hand a token back.
    size_t pos_ = 0;
    const WceRegistrarReplacement* replacements_;
    DWORD count_;
};

HRESULT FromStatus(LONG status) {
    return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(status);
}

// A key or value that was not there counts as deleted, so unregistering twice succeeds.
bool Gone(LONG status) {
    return status == ERROR_FILE_NOT_FOUND || status == ERROR_SUCCESS;
}

HRESULT SetValue(HKEY key, const Value& v) {
    // The size is in bytes and, for strings, includes the terminator that ParseData stored.
    return FromStatus(RegSetValueExW(key, v.name.empty() ? nullptr : v.name.c_str(), 0, v.type,
                                     v.data.data(), static_cast<DWORD>(v.data.size())));
}

HRESULT Register(HKEY parent, const Key& k) {
    if (k.rule == KeyRule::Delete || k.rule == KeyRule::ForceRemove) {
        const LONG deleted = RegDeleteKeyW(parent, k.name.c_str());
        if (!Gone(deleted)) return FromStatus(deleted);
        if (k.rule == KeyRule::Delete) return S_OK;
    }
    HKEY key = nullptr;
    // Opens the key when it already exists, so values that the script does not list survive unless
    // the rule is ForceRemove.
    HRESULT result = FromStatus(RegCreateKeyExW(parent, k.name.c_str(), 0, nullptr, 0,
                                                KEY_ALL_ACCESS, nullptr, &key, nullptr));
    if (FAILED(result)) return result;
    if (k.defaultValue) result = SetValue(key, *k.defaultValue);
    for (size_t i = 0; SUCCEEDED(result) && i < k.values.size(); ++i)
        result = SetValue(key, k.values[i]);
    for (size_t i = 0; SUCCEEDED(result) && i < k.subkeys.size(); ++i)
        result = Register(key, k.subkeys[i]);
    // Reached after a failed value or subkey too, because the loops end on failure instead of
    // returning.
    RegCloseKey(key);
    return result;
}

HRESULT Unregister(HKEY parent, const Key& k) {
    if (k.rule == KeyRule::Delete) return S_OK;
    if (k.rule == KeyRule::ForceRemove) {
        const LONG deleted = RegDeleteKeyW(parent, k.name.c_str());
        return Gone(deleted) ? S_OK : FromStatus(deleted);
    }
    HKEY key = nullptr;
    const LONG opened = RegOpenKeyExW(parent, k.name.c_str(), 0, KEY_ALL_ACCESS, &key);
    // Without the key nothing below it can exist, so the whole branch is done.
    if (opened == ERROR_FILE_NOT_FOUND) return S_OK;
    HRESULT result = FromStatus(opened);
    if (FAILED(result)) return result;
    // Subkeys go first, since this key is removed only once it is empty.
    for (size_t i = 0; SUCCEEDED(result) && i < k.subkeys.size(); ++i)
        result = Unregister(key, k.subkeys[i]);
    for (size_t i = 0; SUCCEEDED(result) && i < k.values.size(); ++i) {
        const LONG deleted = RegDeleteValueW(key, k.values[i].name.c_str());
        if (!Gone(deleted)) result = FromStatus(deleted);
    }
    if (SUCCEEDED(result) && k.rule == KeyRule::Plain && k.defaultValue) {
        const LONG deleted = RegDeleteValueW(key, nullptr);
        if (!Gone(deleted)) result = FromStatus(deleted);
    }
    // Counts what the registry still holds, not what the script lists. If another program added a
    // value here, values is 1 and the key stays, and its parent then stays too because it has a
    // subkey. A failed query also keeps the key.
    DWORD subkeys = 0, values = 0;
    const bool empty =
        SUCCEEDED(result) &&
        RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values,
                         nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
        subkeys == 0 && values == 0;
    // The counts above are read through this handle, so it is closed only after them; the deletion
    // goes by name through the parent.
    RegCloseKey(key);
    if (SUCCEEDED(result) && k.rule == KeyRule::Plain && empty) {
        const LONG deleted = RegDeleteKeyW(parent, k.name.c_str());
        if (!Gone(deleted)) result = FromStatus(deleted);
    }
    return result;
}

// A resource's bytes as text: UTF-16 with its mark, else UTF-8 (a mark is skipped).
std::u16string ScriptText(const BYTE* data, DWORD size) {
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
        // The two bytes of the mark are left out and an odd last byte is dropped: 11 bytes give
        // (11 - 2) / 2 = 4 units.
        std::u16string text((size - 2) / 2, u'\0');
        std::memcpy(text.data(), data + 2, text.size() * 2);
        return text;
    }
    if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) {
        data += 3;
        size -= 3;
    }
    return wce::FromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
}

HRESULT Apply(std::u16string text, const WceRegistrarReplacement* replacements, DWORD count,
              BOOL registering) {
    std::vector<Root> roots;
    // Every parse failure gives this one error, with no position in the script.
    if (!Parser(std::move(text), replacements, count).Parse(&roots))
        return HRESULT_FROM_WIN32(ERROR_BAD_FORMAT);
    for (const Root& root : roots) {
        for (const Key& key : root.keys) {
            const HRESULT result =
                registering ? Register(root.hkey, key) : Unregister(root.hkey, key);
            if (FAILED(result)) return result;
        }
    }
    return S_OK;
}

} // namespace

HRESULT WceApplyRegistrationScript(LPCWSTR script, const WceRegistrarReplacement* replacements,
                                   DWORD count, BOOL registering) {
    // Tested before Apply builds a string from script, which a null pointer would make undefined.
    // Null replacements are fine with a count of 0, as Lookup then reads none.
    if (!script || (count && !replacements)) return E_INVALIDARG;
    return Apply(script, replacements, count, registering);
}

HRESULT WceApplyRegistrationResource(HMODULE module, LPCWSTR name, LPCWSTR type,
                                     const WceRegistrarReplacement* replacements, DWORD count,
                                     BOOL registering) {
    if (count && !replacements) return E_INVALIDARG;
    HRSRC resource = FindResourceW(module, name, type);
    // Read straight after the failed search, before another call can change the thread's last
    // error.
    if (!resource) return HRESULT_FROM_WIN32(GetLastError());
    const auto* data = static_cast<const BYTE*>(LockResource(LoadResource(module, resource)));
    // The resource's size bounds the text, so the script needs no terminator.
    return Apply(ScriptText(data, SizeofResource(module, resource)), replacements, count,
                 registering);
}
