/*
 * Keeps device file attributes beside host files, choosing a store on each call: a four-byte
 * extended attribute first, or the sidecar store when the environment forces it or the file system
 * reports extended attributes as unsupported. Reads and writes both mask the value to what a file
 * or a folder can keep, and a value equal to the default is removed rather than stored. Sidecar
 * access goes through one process-wide object whose mutex covers a cached map, and changes also
 * take a lock file shared between processes. Folder searches read through the folder's descriptor
 * and remember once they have had to fall back to the sidecar. After a host removal or rename, the
 * sidecar entries must be dropped or moved separately, because they are keyed by path.
 */
#include "files/attributes.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>

#include "core/device.h"
#include "files/paths.h"

namespace wce {
namespace {

// Linux lets ordinary processes set attributes of their own only in the "user." namespace, so the
// prefix has to stay. Changing the name would orphan the values already stored on files.
constexpr char kAttributeName[] = "user.wce.attributes";

// The value that is represented by storing nothing. StoreAttributes and the read functions must
// agree on it, or a removed attribute would read back as something else.
DWORD DefaultAttributes(bool folder) {
    return folder ? 0 : FILE_ATTRIBUTE_ARCHIVE;
}
// Applied when storing and again when loading, so stray bits in a stored value never reach a
// caller. FILE_ATTRIBUTE_TEMPORARY survives for files but not for folders.
DWORD Mask(bool folder) {
    return folder ? kStoredFolderAttributes : kStoredFileAttributes;
}

bool SidecarForced() {
    const char* store = std::getenv("WCE_ATTRIBUTE_STORE");
    return store && std::strcmp(store, "sidecar") == 0;
}

// These two codes are equal on Linux, but POSIX allows them to differ. Other errors must not lead
// to the sidecar, since the file system may well hold attributes for other files.
bool Unsupported(int err) {
    return err == ENOTSUP || err == EOPNOTSUPP;
}

// The sidecar store: one line per file, "XXXXXXXX <key>", where the key is the host path
// relative to the device root (absolute for files of a mount outside it). Readers take the
// file as it is; writers hold an exclusive lock on a lock file and replace the store by
// rename, so a reader never sees half a store.
class Sidecar {
public:
    bool Lookup(const std::string& key, DWORD* attributes) {
        std::lock_guard guard(lock_);
        // The cache may be out of date because another process replaced the store, so it is
        // checked before each search.
        Refresh();
        auto it = entries_.find(key);
        if (it == entries_.end()) return false;
        *attributes = it->second;
        return true;
    }

    // Runs change on the current entries under the writers' lock and saves them when it
    // returns true.
    bool Update(const std::function<bool(std::map<std::string, DWORD>&)>& change, DWORD* error) {
        // The mutex orders the threads of this process and the lock file orders processes. The
        // change callback runs with both held and must not call back into this object, because the
        // mutex is not recursive.
        std::lock_guard guard(lock_);
        std::string folder = PrivateFolder();
        int lockFd =
            open((folder + "/attributes.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (lockFd < 0) return Fail(error);
        // A signal can interrupt the wait for the lock, in which case the wait starts again.
        while (flock(lockFd, LOCK_EX) != 0 && errno == EINTR) {
        }
        // Forces a reread under the lock, so the change applies to the latest saved entries and
        // not to a cached copy that could overwrite another process's update.
        valid_ = false;
        Refresh();
        bool ok = true;
        if (change(entries_)) ok = Save(folder, error);
        // The map may now hold changes that were not saved, and the stamp describes the file
        // before the rename. The next reader therefore loads the store again.
        valid_ = false;
        // Closing the descriptor releases the lock, so this has to come after Save.
        close(lockFd);
        return ok;
    }

    // Whether anything is stored for the key or below it (cheap: no lock file).
    bool HasTree(const std::string& key) {
        std::lock_guard guard(lock_);
        Refresh();
        if (entries_.count(key)) return true;
        // The search starts at key + "/" because other names can sort between a folder and its
        // contents: "Docs-old" comes after "Docs" but before "Docs/a.txt". Stepping on from "Docs"
        // alone would miss the child.
        auto it = entries_.lower_bound(key + "/");
        return it != entries_.end() && IsInTree(it->first, key);
    }

    // The character after the prefix must end the key or be a separator. For the key "Docs",
    // "Docs" and "Docs/a.txt" match while "Docs2" does not.
    static bool IsInTree(const std::string& candidate, const std::string& key) {
        return candidate.compare(0, key.size(), key) == 0 &&
               (candidate.size() == key.size() || candidate[key.size()] == '/');
    }

private:
    // Reads errno, so it must directly follow the failed call.
    static bool Fail(DWORD* error) {
        *error = ErrorFromErrno(errno);
        return false;
    }

    // Must name the same file that Save writes under the folder given by PrivateFolder, or readers
    // would never see saved changes.
    std::string StorePath() const { return DeviceRoot() + "/.wce/attributes"; }

    void Refresh() {
        std::string path = StorePath();
        struct stat st;
        // The stamp is taken before the file is opened. If a writer replaces the store in between,
        // newer contents get an older stamp, and the next call simply reads them again.
        if (stat(path.c_str(), &st) != 0) {
            entries_.clear();
            valid_ = true;
            path_ = path;
            stamp_ = {};
            return;
        }
        // Writers replace the store by rename, so a new version normally shows up as a different
        // inode; size and the nanosecond time catch the case of a reused inode number.
        if (valid_ && path == path_ && st.st_ino == stamp_.st_ino && st.st_size == stamp_.st_size &&
            st.st_mtim.tv_sec == stamp_.st_mtim.tv_sec &&
            st.st_mtim.tv_nsec == stamp_.st_mtim.tv_nsec) {
            return;
        }
        entries_.clear();
        if (FILE* file = std::fopen(path.c_str(), "re")) {
            char* line = nullptr;
            size_t capacity = 0;
            ssize_t length;
            while ((length = getline(&line, &capacity, file)) > 0) {
                // Cutting the newline also shortens length, which later gives the size of the key.
                // The last line may lack a newline and is still accepted.
                if (line[length - 1] == '\n') line[--length] = '\0';
                char* end = nullptr;
                // For "00000002 Docs/a.txt" the number ends at offset 8, a space follows, and the
                // key starts at offset 9. A length of 9 or less would mean an empty key.
                unsigned long value = std::strtoul(line, &end, 16);
                // Not a store line; names never hold a zero byte, so neither does a key.
                if (end != line + 8 || *end != ' ' || length <= 9 ||
                    std::memchr(line + 9, 0, size_t(length - 9)))
                    continue;
                entries_[std::string(line + 9, length - 9)] = DWORD(value);
            }
            std::free(line);
            std::fclose(file);
        }
        valid_ = true;
        path_ = path;
        stamp_ = st;
    }

    bool Save(const std::string& folder, DWORD* error) {
        // The temporary file lies in the same folder as the store because rename cannot cross file
        // systems.
        std::string store = folder + "/attributes";
        std::string temp = store + ".tmp" + std::to_string(getpid());
        FILE* file = std::fopen(temp.c_str(), "we");
        if (!file) return Fail(error);
        for (const auto& [key, value] : entries_) {
            std::fprintf(file, "%08X %s\n", unsigned(value), key.c_str());
        }
        // The data is forced to disk before the rename, so that a crash cannot leave the new name
        // pointing at unwritten contents.
        bool written = std::fflush(file) == 0 && fsync(fileno(file)) == 0;
        // Saved at once because fclose may change errno. If writing succeeded but rename failed,
        // the value is taken again below.
        int err = errno;
        std::fclose(file);
        if (!written || rename(temp.c_str(), store.c_str()) != 0) {
            if (written) err = errno;
            unlink(temp.c_str());
            *error = ErrorFromErrno(err);
            return false;
        }
        return true;
    }

    std::mutex lock_;
    std::map<std::string, DWORD> entries_;
    bool valid_ = false;
    std::string path_;
    struct stat stamp_ {};
};

// Constructed on first use, which C++ guarantees to be thread-safe. The one instance gives all
// callers the same mutex and cache.
Sidecar& Store() {
    static Sidecar store;
    return store;
}

// The root is compared with its trailing slash, so a sibling such as "/dev-root2/x" is not taken
// for a path under "/dev-root".
std::string KeyOf(const std::string& host) {
    std::string root = DeviceRoot() + "/";
    if (host.compare(0, root.size(), root) == 0) return host.substr(root.size());
    return host;
}

bool StoreInSidecar(const std::string& host, DWORD attributes, bool isDefault, DWORD* error) {
    std::string key = KeyOf(host);
    return Store().Update(
        [&](std::map<std::string, DWORD>& entries) {
            // Returning false when nothing changed spares the rewrite of the whole store, here
            // when there was no entry to erase.
            if (isDefault) return entries.erase(key) > 0;
            auto [it, added] = entries.emplace(key, attributes);
            if (!added && it->second == attributes) return false;
            it->second = attributes;
            return true;
        },
        error);
}

// The bytes are stored lowest first whatever the host's byte order: 02 00 00 00 decodes to 2. The
// cast on the last byte avoids shifting into the sign bit of an int.
DWORD Decode(const unsigned char value[4]) {
    return value[0] | value[1] << 8 | value[2] << 16 | DWORD(value[3]) << 24;
}

// getxattr for an entry of a folder descriptor, following symbolic links; -1 with errno
// ENOSYS where the kernel lacks the call (before 6.13), and the caller goes by path.
ssize_t GetAttributeAt(int folderFd, const char* name, unsigned char* value, size_t size) {
#ifdef SYS_getxattrat
    constexpr long kGetXattrAt = SYS_getxattrat;
#else
    constexpr long kGetXattrAt = 464; // one number on every architecture
#endif
    // Shared by all threads. Relaxed order is enough because no other data depends on the flag; at
    // worst a thread makes one more failing call.
    static std::atomic<bool> missing{false};
    if (missing.load(std::memory_order_relaxed)) {
        errno = ENOSYS;
        return -1;
    }
    // The layout is the kernel's argument structure for this call: a 64-bit address, then two
    // 32-bit fields. Its size is passed as well, so fields must not be reordered or widened.
    struct {
        uint64_t value;
        uint32_t size;
        uint32_t flags;
    } args = {uint64_t(uintptr_t(value)), uint32_t(size), 0};
    long length = syscall(kGetXattrAt, folderFd, name, 0u, kAttributeName, &args, sizeof args);
    if (length < 0 && (errno == ENOSYS || errno == EPERM)) {
        // EPERM: a system call filter that does not know the call
        missing.store(true, std::memory_order_relaxed);
        errno = ENOSYS;
    }
    return length;
}

} // namespace

DWORD StoredAttributes(const std::string& host, bool folder) {
    if (!SidecarForced()) {
        unsigned char value[4];
        ssize_t length = getxattr(host.c_str(), kAttributeName, value, sizeof value);
        if (length == sizeof value) return Decode(value) & Mask(folder);
        // An attribute of another length, or an error such as a missing attribute, yields the
        // defaults. Only a file system without support goes on to the sidecar.
        if (length >= 0 || !Unsupported(errno)) return DefaultAttributes(folder);
    }
    DWORD attributes;
    if (Store().Lookup(KeyOf(host), &attributes)) return attributes & Mask(folder);
    return DefaultAttributes(folder);
}

bool StoreAttributes(const std::string& host, bool folder, DWORD attributes, DWORD* error) {
    attributes &= Mask(folder);
    // Compared after masking. FILE_ATTRIBUTE_NORMAL on a file masks to 0, which differs from the
    // archive default and is stored as an explicit 0; on a folder 0 is the default and the entry
    // is removed.
    bool isDefault = attributes == DefaultAttributes(folder);
    if (!SidecarForced()) {
        int result;
        if (isDefault) {
            result = removexattr(host.c_str(), kAttributeName);
            // No attribute to remove means the default is already in effect, which counts as
            // success.
            if (result != 0 && errno == ENODATA) result = 0;
        } else {
            unsigned char value[4] = {BYTE(attributes), BYTE(attributes >> 8),
                                      BYTE(attributes >> 16), BYTE(attributes >> 24)};
            result = setxattr(host.c_str(), kAttributeName, value, sizeof value, 0);
        }
        if (result == 0) return true;
        if (!Unsupported(errno)) {
            *error = ErrorFromErrno(errno);
            return false;
        }
    }
    return StoreInSidecar(host, attributes, isDefault, error);
}

DWORD ReportedAttributes(DWORD stored, bool folder, bool readOnlyMount) {
    if (folder) return stored | FILE_ATTRIBUTE_DIRECTORY;
    if (readOnlyMount) stored |= FILE_ATTRIBUTE_READONLY;
    // NORMAL stands alone by convention, so it is reported only when no other bit is set.
    return stored ? stored : FILE_ATTRIBUTE_NORMAL;
}

DWORD DeviceAttributes(const std::string& host, const struct stat& st, bool readOnlyMount) {
    bool folder = S_ISDIR(st.st_mode);
    return ReportedAttributes(StoredAttributes(host, folder), folder, readOnlyMount);
}

// The descriptor is only borrowed and must stay open as long as entries are looked up.
FolderAttributes::FolderAttributes(int folderFd, const std::string& folderHost)
    : folderFd_(folderFd), folderHost_(folderHost), sidecar_(SidecarForced()) {}

DWORD FolderAttributes::DeviceAttributesOf(const char* name, bool folder, bool readOnlyMount) {
    return ReportedAttributes(StoredOf(name, folder), folder, readOnlyMount);
}

// Changes sidecar_ and reuses entryHost_ to avoid an allocation for each entry, so one object must
// not be used by several threads at once.
DWORD FolderAttributes::StoredOf(const char* name, bool folder) {
    if (!sidecar_) {
        unsigned char value[4];
        ssize_t length = GetAttributeAt(folderFd_, name, value, sizeof value);
        if (length < 0 && errno == ENOSYS) {
            entryHost_.assign(folderHost_).append("/").append(name);
            length = getxattr(entryHost_.c_str(), kAttributeName, value, sizeof value);
        }
        if (length == sizeof value) return Decode(value) & Mask(folder);
        if (length >= 0 || !Unsupported(errno)) return DefaultAttributes(folder);
        sidecar_ = true; // the folder's file system keeps no extended attributes
    }
    entryHost_.assign(folderHost_).append("/").append(name);
    DWORD attributes;
    if (Store().Lookup(KeyOf(entryHost_), &attributes)) return attributes & Mask(folder);
    return DefaultAttributes(folder);
}

void ForgetAttributes(const std::string& host) {
    std::string key = KeyOf(host);
    // Avoids the lock file and a reread in the usual case of nothing stored. The callback searches
    // again under the lock, since the entries may have changed since this test.
    if (!Store().HasTree(key)) return;
    DWORD ignored;
    Store().Update(
        [&](std::map<std::string, DWORD>& entries) {
            return std::erase_if(entries, [&](const auto& entry) {
                       return Sidecar::IsInTree(entry.first, key);
                   }) > 0;
        },
        &ignored);
}

void MoveAttributes(const std::string& from, const std::string& to) {
    std::string oldKey = KeyOf(from);
    std::string newKey = KeyOf(to);
    // The new key is tested too, because stale entries at the target would otherwise be inherited
    // by the renamed file.
    if (!Store().HasTree(oldKey) && !Store().HasTree(newKey)) return;
    DWORD ignored;
    Store().Update(
        [&](std::map<std::string, DWORD>& entries) {
            // Moved entries are collected apart from the map, so the loop cannot meet one under
            // its new key and erase it as stale. Moving "A" to "B" turns "A/x" into "B/x", since
            // the rest after the old key is kept.
            std::map<std::string, DWORD> moved;
            for (auto it = entries.begin(); it != entries.end();) {
                if (Sidecar::IsInTree(it->first, oldKey)) {
                    moved[newKey + it->first.substr(oldKey.size())] = it->second;
                    it = entries.erase(it);
                } else if (Sidecar::IsInTree(it->first, newKey)) {
                    it = entries.erase(it); // left behind by an entry removed outside the device
                } else {
                    ++it;
                }
            }
            entries.merge(moved);
            return true;
        },
        &ignored);
}

} // namespace wce
