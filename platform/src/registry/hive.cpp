/*
 * Turns hive text into a tree of keys and values and back, and finds names in that tree regardless
 * of case. ParseHive goes line by line: a section line selects a key through SectionKey, and the
 * value lines after it go into that key; SerializeHive walks the roots and writes the sections out
 * again. Subkeys are kept sorted for binary search, while values keep their creation order beside
 * a hash index of positions, so changes must go through Key's methods. Parameters called folded
 * must already have passed through Fold. Nothing here locks, so callers must serialize access.
 */
#include "registry/hive.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "core/utf.h"
#include "registry/regtext.h"
#include "wce/wstr.h"

namespace wce::reg {

// Works one UTF-16 unit at a time, so the length stays the same. Sort order and the value index
// both rest on this form.
std::u16string Fold(std::u16string_view name) {
    std::u16string folded(name);
    for (char16_t& c : folded)
        c = towupper(c);
    return folded;
}

namespace {

// Gives the first subkey not below the name, which is either the match or the place to insert:
// with A and C present, B yields C. Callers must therefore check for the end and for equality.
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
    // A new key starts with its parent's time, which is how ParseHive spreads the file's time down
    // from the roots.
    key->lastWrite = lastWrite;
    if (created) *created = true;
    // Inserting at the found position keeps the order. Keys live on the heap, so references to
    // them survive when the vector moves its pointers.
    return **subkeys.insert(it, std::move(key));
}

bool Key::RemoveSubkey(std::u16string_view folded) {
    auto it = SubkeyPosition(subkeys, folded);
    if (it == subkeys.end() || (*it)->folded != folded) return false;
    // Destroys the whole subtree, so pointers to the key or to anything below it dangle
    // afterwards.
    subkeys.erase(it);
    return true;
}

// The pointer holds only until the next SetValue or RemoveValue, which may move the values.
const Value* Key::FindValue(const std::u16string& folded) const {
    auto it = valueIndex_.find(folded);
    return it == valueIndex_.end() ? nullptr : &values_[it->second];
}

void Key::SetValue(std::u16string_view name, DWORD type, std::vector<BYTE> data) {
    std::u16string folded = Fold(name);
    // The current size is the position a new value is about to take. For an existing name nothing
    // is added, so the value keeps its place and its first spelling, and only type and data
    // change.
    auto [it, added] = valueIndex_.try_emplace(folded, values_.size());
    if (added) {
        Value& value = values_.emplace_back();
        value.name = name;
        value.folded = std::move(folded);
    }
    Value& value = values_[it->second];
    value.type = type;
    value.data = std::move(data);
}

bool Key::RemoveValue(const std::u16string& folded) {
    auto it = valueIndex_.find(folded);
    if (it == valueIndex_.end()) return false;
    size_t position = it->second;
    valueIndex_.erase(it);
    values_.erase(values_.begin() + (ptrdiff_t)position);
    // Values behind the removed one have moved down by one: with three values, removing position 1
    // brings position 2 to 1, and the index must follow.
    for (size_t i = position; i < values_.size(); ++i)
        valueIndex_[values_[i].folded] = i;
    return true;
}

namespace {

constexpr std::string_view kRootNames[kRootCount] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER",
                                                     "HKEY_LOCAL_MACHINE"};

bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The casts matter because tolower is undefined for negative char values.
               return std::tolower((unsigned char)x) == std::tolower((unsigned char)y);
           });
}

// "ROOT\a\b" to the key, created when missing; null when the path names no known root or has
// an empty component, and then `problem` says whether it names more than the registry holds.
Key* SectionKey(std::string_view path, Hive& hive, std::string& problem) {
    size_t slash = path.find('\\');
    std::string_view rootName = path.substr(0, slash);
    Key* key = nullptr;
    for (int r = 0; r < kRootCount; ++r) {
        if (EqualsIgnoreAsciiCase(rootName, kRootNames[r])) key = &hive.roots[r];
    }
    // A path of just a root names the root itself. An unknown root returns null with problem left
    // empty, which tells the caller to keep the section rather than refuse the hive.
    if (!key || slash == std::string_view::npos) return key;
    std::string_view rest = path.substr(slash + 1);
    for (size_t depth = 1;; ++depth) {
        size_t next = rest.find('\\');
        std::string_view component = rest.substr(0, next);
        if (component.empty()) return nullptr;
        // Depth counts components below the root, starting at 1, and is checked before the key is
        // created.
        if (depth > REG_MAX_KEY_DEPTH) {
            problem = "a key nested more than " + std::to_string(REG_MAX_KEY_DEPTH) + " deep";
            return nullptr;
        }
        std::u16string name = FromUtf8(component);
        // Measured after conversion, so the limit applies to UTF-16 units and not to UTF-8 bytes.
        if (name.size() > REG_MAX_KEY_NAME) {
            problem = "a key name longer than " + std::to_string(REG_MAX_KEY_NAME) + " characters";
            return nullptr;
        }
        key = &key->EnsureSubkey(name);
        if (next == std::string_view::npos) return key;
        rest = rest.substr(next + 1);
    }
}

void AppendSection(std::string& out, const Key& key, const std::string& path) {
    // The parser skips blank lines, so this separator does not pile up over repeated loads and
    // saves.
    out.append("\n[").append(path).append("]\n");
    for (const Value& v : key.Values())
        AppendValueLine(out, v.name, v.type, v.data);
    // Kept lines follow the values, so a comment found between two values comes back below both.
    for (const std::string& line : key.keptLines)
        out.append(line).push_back('\n');
}

// The root's section (when it holds anything) and those of all keys below it, depth first in
// subkey order; iterative, so that no nesting depth can exhaust the stack.
void AppendTree(std::string& out, const Key& root, std::string_view rootName) {
    std::string path(rootName);
    if (!root.Values().empty() || !root.keptLines.empty()) AppendSection(out, root, path);
    struct Frame {
        const Key* key;
        size_t next;       // the subkey to write next
        size_t pathLength; // of the key's own path
    };
    std::vector<Frame> stack{{&root, 0, path.size()}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.key->subkeys.size()) {
            stack.pop_back();
            continue;
        }
        // The index advances before the push below, which can reallocate the stack and leave top
        // dangling.
        const Key& sub = *top.key->subkeys[top.next++];
        // All frames share one path, cut back here to the parent's length: after
        // HKEY_CURRENT_USER\a\b the root's frame restores 17 characters before the next subkey is
        // appended.
        path.resize(top.pathLength);
        path.append("\\").append(ToUtf8(sub.name));
        // Written even for an empty key, which would otherwise vanish on the next load.
        AppendSection(out, sub, path);
        stack.push_back({&sub, 0, path.size()});
    }
}

} // namespace

std::string ParseHive(std::string_view text, uint64_t lastWrite, Hive& hive) {
    for (Key& root : hive.roots)
        root.lastWrite = lastWrite;
    LineReader reader(text);
    TextLine line;
    ValueLine value;
    Key* current = nullptr;
    bool inForeign = false;
    bool first = true;
    std::string problem;
    while (reader.Next(line)) {
        // Kept lines lose their indentation, so that only the continuation lines of a kept
        // hex list are indented in the file and no two kept lines join when read back.
        auto kept = [&] {
            std::string_view raw = line.raw;
            // A line of blanks alone gives npos, which min turns into the whole length.
            raw.remove_prefix(std::min(raw.find_first_not_of(" \t"), raw.size()));
            while (!raw.empty() && raw.back() == '\r')
                raw.remove_suffix(1);
            return std::string(raw);
        };
        std::string_view text = line.text;
        if (text.empty()) continue;
        // Only the first line that is not empty can be the header; the flag is cleared whether it
        // matches or not.
        if (std::exchange(first, false) && IsHeaderLine(text)) continue;
        std::string_view path;
        bool remove = false;
        if (ParseSectionLine(text, path, remove)) {
            // A section in the removal form deletes nothing: it is kept as foreign together with
            // its lines.
            current = remove ? nullptr : SectionKey(path, hive, problem);
            if (!problem.empty()) return "line " + std::to_string(line.number) + ": " + problem;
            inForeign = current == nullptr;
            if (inForeign) {
                hive.foreign.push_back(kept());
                ++hive.badLines;
            }
            continue;
        }
        bool comment = text.front() == ';';
        // Lines that ask for a value's removal are not carried out either; they are kept as text
        // and counted as bad.
        bool parsed = !comment && current && (text.front() == '@' || text.front() == '"') &&
                      ParseValueLine(text, value).empty() && !value.remove;
        if (parsed) {
            if (value.name.size() > REG_MAX_VALUE_NAME) {
                return "line " + std::to_string(line.number) + ": a value name longer than " +
                       std::to_string(REG_MAX_VALUE_NAME) + " characters";
            }
            // A repeated name, in whatever case, overwrites the earlier data.
            current->SetValue(value.name, value.type, std::move(value.data));
            continue;
        }
        // Comments are kept but not counted as bad.
        if (!comment) ++hive.badLines;
        if (inForeign) {
            hive.foreign.push_back(kept());
        } else if (current) {
            current->keptLines.push_back(kept());
        } else {
            hive.preamble.push_back(kept());
        }
    }
    return {};
}

std::string SerializeHive(const Hive& hive) {
    std::string out(kRegHeader);
    out.push_back('\n');
    for (const std::string& line : hive.preamble)
        out.append(line).push_back('\n');
    for (int r = 0; r < kRootCount; ++r)
        AppendTree(out, hive.roots[r], kRootNames[r]);
    // Foreign lines begin with their own section line, so on reading back they do not fall into
    // the last key's section.
    if (!hive.foreign.empty()) out.push_back('\n');
    for (const std::string& line : hive.foreign)
        out.append(line).push_back('\n');
    return out;
}

} // namespace wce::reg
