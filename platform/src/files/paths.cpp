/*
 * Turns device paths into host paths and back, using the device root and a table of host folders
 * mounted at device paths. A path is split and normalised as text, folded, matched against the
 * mounts, and then walked component by component on the host from the deepest matching mount or
 * from the root. The mount table is the shared state: lookups take its lock shared, while
 * mounting, unmounting and the reset hook take it exclusively. A mount counts only while the
 * device root it was made on is the current one. Directory lookups run outside that lock, so a
 * slow host folder does not hold up the table.
 */
#include "files/paths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <shared_mutex>

#include "core/device.h"
#include "core/utf.h"
#include "files/folder_cache.h"
#include "wce/files.h"
#include "wce/host.h"
#include "wce/kernel.h"
#include "wce/wstr.h"

namespace wce {
namespace {

constexpr char kPrivateName[] = ".wce";

// The folded list runs parallel to the components: comparisons use the folded one, and results
// take their case from the other. Neither is empty, because WceMountFolder refuses the root as a
// mount point.
struct Mount {
    std::vector<std::u16string> components; // as mounted
    std::vector<std::u16string> folded;
    std::string host;
    std::string deviceRoot; // the root it was mounted on
    bool readOnly;
};

struct MountTable {
    std::shared_mutex lock;
    std::vector<Mount> mounts;
};

// Built on first use, so the table is ready for static initialisers of other files whatever order
// they run in.
MountTable& Mounts() {
    static MountTable table;
    return table;
}

// A new device root drops the mounts made on the old one; a reset keeps them.
void DropStaleMounts() {
    // DeviceRoot() is called before the table is locked, here and in the other functions that use
    // the table, so that call is never nested inside this lock.
    std::string root = DeviceRoot();
    MountTable& t = Mounts();
    std::unique_lock guard(t.lock);
    std::erase_if(t.mounts, [&](const Mount& m) { return m.deviceRoot != root; });
}

// The comma expression registers the hook during static initialisation; the variable exists only
// to carry that side effect.
[[maybe_unused]] const bool registered = (AddResetHook(DropStaleMounts), true);

bool IsSeparator(char16_t c) {
    return c == u'\\' || c == u'/';
}

// Separators are not in the list: ParseComponents has already split at them, and IsValidDeviceName
// tests for them itself.
bool IsInvalidNameChar(char16_t c, bool pattern) {
    if (c < 0x20) return true;
    switch (c) {
    case u'<':
    case u'>':
    case u':':
    case u'"':
    case u'|':
        return true;
    case u'?':
    case u'*':
        return !pattern;
    default:
        return false;
    }
}

// Splits a device path into normalised components.
bool ParseComponents(const WCHAR* path, bool pattern, std::vector<std::u16string>* out,
                     bool* trailingSeparator, DWORD* error) {
    if (!path) {
        *error = ERROR_INVALID_PARAMETER;
        return false;
    }
    size_t length = 0;
    // The scan stops at MAX_PATH, so a path without a terminator is not read beyond that many
    // characters. The longest accepted path has MAX_PATH - 1.
    while (length < MAX_PATH && path[length])
        ++length;
    if (length == MAX_PATH) {
        *error = ERROR_FILENAME_EXCED_RANGE;
        return false;
    }
    // Only an empty text fails here. A text of separators alone, such as "\", succeeds with no
    // components, which means the root.
    if (length == 0) {
        *error = ERROR_PATH_NOT_FOUND;
        return false;
    }
    *trailingSeparator = IsSeparator(path[length - 1]);
    out->clear();
    size_t i = 0;
    while (i < length) {
        while (i < length && IsSeparator(path[i]))
            ++i;
        size_t start = i;
        while (i < length && !IsSeparator(path[i]))
            ++i;
        if (i == start) break;
        std::u16string_view part(path + start, i - start);
        // Wildcards pass only in a component that ends the text. "\a*\b" is refused even for a
        // pattern, and so is "\a*\", whose last character is a separator.
        bool last = i == length;
        for (char16_t c : part) {
            if (IsInvalidNameChar(c, pattern && last)) {
                *error = ERROR_INVALID_NAME;
                return false;
            }
        }
        if (part == u".") continue;
        // ".." removes the component before it without asking the host, so "\a\..\b" gives b even
        // when a does not exist. At the root it has nothing to remove: "\..\a" gives a.
        if (part == u"..") {
            if (!out->empty()) out->pop_back();
            continue;
        }
        out->emplace_back(part);
    }
    return true;
}

// The stored host name of a device name inside a host folder: an exact match first, then
// the first (by byte order) entry equal under case folding. *st describes what the name
// leads to (following symbolic links); its st_mode is 0 when that cannot be reached.
bool FindEntry(const std::string& folder, const std::u16string& name, std::string* hostName,
               struct stat* st) {
    std::string exact = ToUtf8(name);
    // A name already in its stored case costs one stat and no search of the folder. A dangling
    // symbolic link fails here, but the search below can still find it.
    if (stat((folder + "/" + exact).c_str(), st) == 0) {
        *hostName = exact;
        return true;
    }
    std::u16string wanted = FoldName(name);
    bool found = false;
    // Keeping the smallest name makes the result independent of the order in which entries arrive.
    // With "Readme" and "README" stored, a lookup of "readme" takes "README".
    auto offer = [&](std::string_view candidate) {
        if (!found || candidate < *hostName) *hostName = candidate;
        found = true;
    };
    bool cached = VisitCachedName(folder, wanted, [&](CachedEntry& entry) { offer(entry.host); });
    if (!cached) {
        DIR* dir = opendir(folder.c_str());
        if (!dir) return false;
        while (dirent* entry = readdir(dir)) {
            std::u16string candidate;
            // The private folder is not filtered here, since ResolveDevicePath refuses that name
            // before it walks from the device root.
            if (DeviceNameOfHostEntry(entry->d_name, false, &candidate) &&
                FoldName(candidate) == wanted) {
                offer(entry->d_name);
            }
        }
        closedir(dir);
    }
    // The stat at the top failed, so *st must be filled again for the name that was found. Zeroing
    // it on failure gives the caller a clear mark for an entry that leads nowhere.
    if (found && stat((folder + "/" + *hostName).c_str(), st) != 0) *st = {};
    return found;
}

// Compares whole components, so a mount at "\ab" does not match "\abc". The size test comes first
// because std::equal would otherwise read past the end of the shorter path.
bool PrefixMatches(const std::vector<std::u16string>& prefix,
                   const std::vector<std::u16string>& folded) {
    return prefix.size() <= folded.size() &&
           std::equal(prefix.begin(), prefix.end(), folded.begin());
}

} // namespace

// Works on one UTF-16 unit at a time, so folding never changes the length of a name.
char16_t FoldChar(char16_t c) {
    return towupper(c);
}

std::u16string FoldName(std::u16string_view name) {
    std::u16string folded(name);
    for (char16_t& c : folded)
        c = FoldChar(c);
    return folded;
}

bool IsPrivateName(std::u16string_view name) {
    return FoldName(name) == FoldName(u".wce");
}

bool IsValidDeviceName(std::u16string_view name) {
    if (name.empty() || name == u"." || name == u"..") return false;
    for (char16_t c : name) {
        if (IsSeparator(c) || IsInvalidNameChar(c, false)) return false;
    }
    return true;
}

bool DeviceNameOfHostEntry(std::string_view hostName, bool inDeviceRoot, std::u16string* name) {
    std::u16string device = FromUtf8(hostName);
    // The name must survive the trip to UTF-16 and back unchanged; otherwise the device name could
    // not lead back to this host entry.
    if (ToUtf8(device) != hostName || !IsValidDeviceName(device)) return false;
    if (inDeviceRoot && IsPrivateName(device)) return false;
    *name = std::move(device);
    return true;
}

// Several host errors share one device code, so the result cannot be mapped back; values not
// listed become ERROR_GEN_FAILURE.
DWORD ErrorFromErrno(int err) {
    switch (err) {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    case EEXIST:
        return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case EROFS:
        return ERROR_WRITE_PROTECT;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EBUSY:
        return ERROR_BUSY;
    case EXDEV:
        return ERROR_NOT_SAME_DEVICE;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    default:
        return ERROR_GEN_FAILURE;
    }
}

// Differs from host when the entry is stored in another case: for a stored "Foo" opened as "foo",
// host ends in "/Foo" and this ends in "/foo".
std::string ResolvedPath::GivenHost() const {
    return parentHost + "/" + ToUtf8(given);
}

bool ResolveDevicePath(const WCHAR* devicePath, bool pattern, ResolvedPath* out, DWORD* error) {
    DWORD ignored;
    if (!error) error = &ignored;
    // The result is built in a local object, so *out stays untouched when the call fails.
    ResolvedPath r;
    std::vector<std::u16string> components;
    if (!ParseComponents(devicePath, pattern, &components, &r.trailingSeparator, error)) {
        return false;
    }
    // Taken now because the mount and the walk below overwrite the components with their stored
    // case.
    if (!components.empty()) r.given = components.back();
    std::vector<std::u16string> folded;
    folded.reserve(components.size());
    for (const auto& c : components)
        folded.push_back(FoldName(c));

    // The deepest mount on the path decides where the walk starts. A pattern is never a
    // mount point itself: it is matched in the mount's parent folder.
    std::string root = DeviceRoot();
    std::string host = root;
    size_t first = 0;
    {
        MountTable& t = Mounts();
        std::shared_lock guard(t.lock);
        const Mount* best = nullptr;
        // With mounts at "\a" and "\a\b", the path "\a\b\c" matches both and the longer one wins;
        // first becomes 2 and the walk starts at c.
        for (const Mount& m : t.mounts) {
            if (m.deviceRoot == root && PrefixMatches(m.folded, folded) &&
                (!pattern || m.folded.size() < folded.size()) &&
                (!best || m.folded.size() > best->folded.size())) {
                best = &m;
            }
        }
        // best points into the table, so everything needed from it is copied before the lock is
        // released. The copy fits, because a match is never longer than the path.
        if (best) {
            host = best->host;
            first = best->folded.size();
            std::copy(best->components.begin(), best->components.end(), components.begin());
            r.readOnly = best->readOnly;
            r.mountPoint = first == components.size();
        }
    }
    // Testing the first component closes the whole tree below it. A pattern that is the only
    // component is let through, because it is not looked up as a name.
    if (first == 0 && !components.empty() && IsPrivateName(components[0]) &&
        !(pattern && components.size() == 1)) {
        *error = ERROR_ACCESS_DENIED;
        return false;
    }

    // The root acts as its own parent folder and keeps an empty name, since there is no last
    // component.
    if (components.empty()) {
        r.root = true;
        r.parentHost = host;
        r.parentExists = true;
    } else if (r.mountPoint) {
        r.parentHost = host.substr(0, host.rfind('/')); // never written through: Fixed()
        r.parentExists = true;
    }
    const size_t last = components.empty() ? 0 : components.size() - 1;
    bool folderExists = true;
    for (size_t i = first; i < components.size(); ++i) {
        if (i == last) {
            r.parentHost = host;
            r.parentExists = folderExists;
            r.parentIsDeviceRoot = first == 0 && i == 0;
            // The pattern is appended as text and exists stays false; parentHost is the folder to
            // search.
            if (pattern) {
                host += "/" + ToUtf8(components[i]);
                break;
            }
        }
        std::string stored;
        struct stat st;
        // After the first component that is missing or is not a folder, the rest is appended as
        // given without touching the host. For "\Docs\new\x" with only "docs" stored, host ends in
        // "/docs/new/x" and both exists and parentExists are false.
        if (folderExists && FindEntry(host, components[i], &stored, &st)) {
            components[i] = FromUtf8(stored);
            host += "/" + stored;
            folderExists = S_ISDIR(st.st_mode);
            // A name that leads nowhere still takes its stored case above, but does not count as
            // existing.
            if (i == last && st.st_mode != 0) {
                r.st = st;
                r.exists = true;
            }
        } else {
            host += "/" + ToUtf8(components[i]);
            folderExists = false;
        }
    }
    if (!components.empty()) {
        r.name = components.back();
        r.folder.assign(components.begin(), components.end() - 1);
    }
    // The walk did not run for these paths, so st is still empty. A mounted folder may also have
    // gone since it was mounted.
    if (!pattern && components.size() == first) {
        r.exists = stat(host.c_str(), &r.st) == 0; // the root or a mount point
    }
    r.host = std::move(host);
    *out = std::move(r);
    return true;
}

bool MapDevicePath(const WCHAR* devicePath, std::string* hostPath, DWORD* error) {
    DWORD ignored;
    if (!error) error = &ignored;
    if (!hostPath) {
        *error = ERROR_INVALID_PARAMETER;
        return false;
    }
    ResolvedPath r;
    if (!ResolveDevicePath(devicePath, false, &r, error)) return false;
    *hostPath = std::move(r.host);
    return true;
}

bool DevicePathFromHost(const std::string& hostPath, std::u16string* devicePath) {
    if (!devicePath || hostPath.empty() || hostPath[0] != '/') return false;
    std::string root = DeviceRoot();
    auto under = [&](const std::string& folder, std::string* rest) {
        if (hostPath == folder) {
            rest->clear();
            return true;
        }
        // The character after the folder must be a slash, so "/a/bc" is not taken to be under
        // "/a/b".
        if (hostPath.size() > folder.size() && hostPath.compare(0, folder.size(), folder) == 0 &&
            hostPath[folder.size()] == '/') {
            *rest = hostPath.substr(folder.size() + 1);
            return true;
        }
        return false;
    };
    std::u16string prefix;
    std::string rest;
    bool found = false;
    {
        MountTable& t = Mounts();
        std::shared_lock guard(t.lock);
        size_t bestLength = 0;
        for (const Mount& m : t.mounts) {
            std::string candidate;
            // The longest host folder wins, so nested mounts map through the innermost. Because
            // equal lengths also pass, the later of two mounts of the same host folder is used.
            if (m.deviceRoot == root && m.host.size() >= bestLength && under(m.host, &candidate)) {
                bestLength = m.host.size();
                rest = candidate;
                prefix.clear();
                for (const auto& c : m.components)
                    prefix += u"\\" + c;
                found = true;
            }
        }
    }
    // The device root is tried only when no mount holds the path.
    if (!found) {
        if (!under(root, &rest)) return false;
        std::string top = rest.substr(0, rest.find('/'));
        if (!top.empty() && IsPrivateName(FromUtf8(top))) return false;
    }
    std::u16string device = prefix;
    size_t start = 0;
    // Rebuilds the rest with backslashes after the mount's own path: "docs/a.txt" under a mount at
    // "\Card" gives "\Card\docs\a.txt". Empty runs between slashes are dropped.
    while (start < rest.size()) {
        size_t end = rest.find('/', start);
        if (end == std::string::npos) end = rest.size();
        if (end > start)
            device += u"\\" + FromUtf8(std::string_view(rest).substr(start, end - start));
        start = end + 1;
    }
    if (device.empty()) device = u"\\";
    // The same limit as in ParseComponents, so a returned path is never too long to be passed back
    // in.
    if (device.size() >= MAX_PATH) return false;
    *devicePath = std::move(device);
    return true;
}

std::string PrivateFolder() {
    std::string folder = DeviceRoot() + "/" + kPrivateName;
    // The result is ignored because mkdir fails with EEXIST once the folder is there. Any other
    // failure shows only when a caller uses the folder.
    mkdir(folder.c_str(), 0777);
    return folder;
}

std::vector<MountEntry> MountsIn(const std::vector<std::u16string>& folder) {
    std::vector<std::u16string> folded;
    for (const auto& c : folder)
        folded.push_back(FoldName(c));
    std::string root = DeviceRoot();
    std::vector<MountEntry> entries;
    MountTable& t = Mounts();
    std::shared_lock guard(t.lock);
    for (const Mount& m : t.mounts) {
        // One component more than the folder means a direct child: for "\a", a mount at "\a\b" is
        // listed and one at "\a\b\c" is not.
        if (m.deviceRoot == root && m.folded.size() == folded.size() + 1 &&
            PrefixMatches(folded, m.folded)) {
            entries.push_back({m.components.back(), m.host, m.readOnly});
        }
    }
    return entries;
}

} // namespace wce

using namespace wce;

BOOL WceMountFolder(const WCHAR* devicePath, const char* hostFolder, BOOL readOnly) {
    std::vector<std::u16string> components;
    bool trailing;
    DWORD error = ERROR_SUCCESS;
    if (!ParseComponents(devicePath, false, &components, &trailing, &error)) {
        SetLastError(error);
        return FALSE;
    }
    struct stat st;
    // The root and the private folder cannot be covered by a mount. The order of the tests
    // matters: components[0] and hostFolder are used only after they are known to be there.
    if (components.empty() || IsPrivateName(components[0]) || !hostFolder ||
        hostFolder[0] == '\0' || stat(hostFolder, &st) != 0 || !S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Gives an absolute path without symbolic links, which DevicePathFromHost needs because it
    // compares host paths as text. The buffer comes from malloc and is freed once the mount holds
    // its own copy.
    char* absolute = realpath(hostFolder, nullptr);
    if (!absolute) {
        SetLastError(ErrorFromErrno(errno));
        return FALSE;
    }
    Mount mount{components, {}, absolute, DeviceRoot(), readOnly != FALSE};
    free(absolute);
    for (const auto& c : components)
        mount.folded.push_back(FoldName(c));
    MountTable& t = Mounts();
    std::unique_lock guard(t.lock);
    // Mounting on a path again replaces the earlier mount, so a device path has at most one mount
    // per device root.
    std::erase_if(t.mounts, [&](const Mount& m) {
        return m.folded == mount.folded && m.deviceRoot == mount.deviceRoot;
    });
    t.mounts.push_back(std::move(mount));
    return TRUE;
}

BOOL WceUnmountFolder(const WCHAR* devicePath) {
    std::vector<std::u16string> components;
    bool trailing;
    DWORD error = ERROR_SUCCESS;
    if (!ParseComponents(devicePath, false, &components, &trailing, &error)) {
        SetLastError(error);
        return FALSE;
    }
    std::vector<std::u16string> folded;
    for (const auto& c : components)
        folded.push_back(FoldName(c));
    std::string root = DeviceRoot();
    MountTable& t = Mounts();
    std::unique_lock guard(t.lock);
    // Only a mount at exactly this path, in whatever case, is removed; mounts below it stay.
    size_t removed = std::erase_if(
        t.mounts, [&](const Mount& m) { return m.folded == folded && m.deviceRoot == root; });
    if (removed == 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    return TRUE;
}
