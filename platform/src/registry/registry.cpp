// The registry functions over the hive file <device root>/.wce/registry.reg.
//
// One process-wide cache of the hive, guarded by one mutex. Every call first checks cheaply
// whether the file changed (the change counter in registry.lock, then the file's inode,
// size and times) and reloads it when it did. Every change runs under an exclusive flock on
// registry.lock: reload, apply, write registry.reg.tmp, fsync, rename over the hive, fsync
// the folder, bump the change counter. A process killed at any point leaves either the old
// or the new hive, and another process never works on a stale copy.
//
// Lock order: the registry mutex, then the file lock. Nothing else is taken inside. Callers'
// buffers are read before the mutex is taken and written after it is released, so that a
// fault on a bad buffer (inside a caller's memory-fault guard) never leaves the mutex held.
#include "wce/registry.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

#include "core/device.h"
#include "registry/hive.h"
#include "registry/internal.h"

namespace wce::reg {
namespace {

constexpr uintptr_t kFirstRootHandle = 0x80000000u;
constexpr uintptr_t kFirstOpenHandle = 0x1000;

uint64_t NowFileTime() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return (uint64_t)ts.tv_sec * 10000000u + (uint64_t)ts.tv_nsec / 100u + 116444736000000000ull;
}

uint64_t FileTimeOf(const timespec& ts) {
    return (uint64_t)ts.tv_sec * 10000000u + (uint64_t)ts.tv_nsec / 100u + 116444736000000000ull;
}

void StoreFileTime(uint64_t t, PFILETIME out) {
    if (!out) return;
    out->dwLowDateTime = (DWORD)t;
    out->dwHighDateTime = (DWORD)(t >> 32);
}

// What identifies one version of the hive file.
struct FileStamp {
    bool present = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    timespec ctime{};

    static FileStamp Of(const struct stat& st) {
        return {true, st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
    }
    bool operator==(const FileStamp& o) const {
        return present == o.present && dev == o.dev && ino == o.ino && size == o.size &&
               mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec &&
               ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= (size_t)n;
    }
    return true;
}

bool ReadAll(int fd, std::string& out) {
    out.clear();
    char buffer[65536];
    while (true) {
        ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        out.append(buffer, (size_t)n);
    }
}

uint64_t ReadCounter(int fd) {
    uint64_t counter = 0;
    if (fd < 0 || pread(fd, &counter, sizeof(counter), 0) != (ssize_t)sizeof(counter)) return 0;
    return counter;
}

// An opened key: its root and its folded path, looked up again whenever the tree changed.
struct OpenKey {
    Root root;
    std::vector<std::u16string> path;
    bool deleted = false;
    Key* cached = nullptr;
    uint64_t cachedVersion = 0;
};

// Names must survive the hive file: no control characters, no unpaired surrogates.
bool ValidName(std::u16string_view name, size_t longest) {
    if (name.size() > longest) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        char16_t c = name[i];
        if (c < 0x20 || c == 0x7F) return false;
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= name.size() || name[i + 1] < 0xDC00 || name[i + 1] > 0xDFFF) return false;
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

// "a\b\c" into its components as given; a null or empty path has none. One trailing
// backslash is allowed; an empty component elsewhere or an invalid name is not.
LONG SplitPath(LPCWSTR subKey, std::vector<std::u16string>& parts) {
    parts.clear();
    if (!subKey) return ERROR_SUCCESS;
    std::u16string_view rest(subKey);
    while (!rest.empty()) {
        size_t slash = rest.find(u'\\');
        std::u16string_view part = rest.substr(0, slash);
        if (part.empty() || !ValidName(part, REG_MAX_KEY_NAME)) return ERROR_INVALID_PARAMETER;
        parts.emplace_back(part);
        if (slash == std::u16string_view::npos) break;
        rest = rest.substr(slash + 1);
    }
    return ERROR_SUCCESS;
}

LONG CheckValueName(LPCWSTR name, std::u16string& folded) {
    std::u16string_view view = name ? std::u16string_view(name) : std::u16string_view();
    if (!ValidName(view, REG_MAX_VALUE_NAME)) return ERROR_INVALID_PARAMETER;
    folded = Fold(view);
    return ERROR_SUCCESS;
}

// What a call hands back, gathered under the mutex and copied out after it: one per thread,
// so that a copy ended by a fault leaves nothing behind but this.
struct Reply {
    std::u16string name;
    std::vector<BYTE> data;
};

Reply& ThreadReply() {
    thread_local Reply reply;
    return reply;
}

// Copies a name and its terminator into a buffer of `capacity` characters.
LONG CopyName(const std::u16string& name, LPWSTR out, LPDWORD size, DWORD capacity) {
    if (name.size() >= capacity) return ERROR_MORE_DATA;
    std::memcpy(out, name.data(), name.size() * sizeof(char16_t));
    out[name.size()] = 0;
    *size = (DWORD)name.size();
    return ERROR_SUCCESS;
}

// Whether value data goes to the caller: a buffer of `capacity` bytes that holds it.
bool Fits(LPBYTE out, DWORD capacity, size_t needed) {
    return out && capacity >= needed;
}

// Hands back value data gathered when it Fits, the way RegQueryValueExW and RegEnumValueW do:
// with null data only the size, a buffer too small gets ERROR_MORE_DATA and the size needed.
LONG CopyData(std::vector<BYTE>& gathered, DWORD needed, DWORD capacity, LPBYTE out,
              LPDWORD size) {
    if (!size) return ERROR_SUCCESS;
    *size = needed;
    if (!out) return ERROR_SUCCESS;
    if (!Fits(out, capacity, needed)) return ERROR_MORE_DATA;
    if (needed) std::memcpy(out, gathered.data(), needed);
    if (gathered.capacity() > 65536) gathered = {}; // no large value stays held after its read
    return ERROR_SUCCESS;
}

bool IsRootHandle(HKEY handle, Root& root) {
    uintptr_t value = reinterpret_cast<uintptr_t>(handle);
    uintptr_t low = value & 0xFFFFFFFFu;
    uintptr_t high = (uint64_t)value >> 32;
    if ((high != 0 && high != 0xFFFFFFFFu) || low < kFirstRootHandle ||
        low >= kFirstRootHandle + kRootCount) {
        return false;
    }
    root = (Root)(low - kFirstRootHandle);
    return true;
}

std::string FileProblem(const std::string& path, int error) {
    return path + ": " + std::strerror(error);
}

class Registry {
public:
    std::mutex mutex;

    // Drops everything held for the previous device (called on reset and root changes).
    void Reset() {
        hive_ = Hive();
        loaded_ = false;
        handles_.clear();
        if (counterFd_ >= 0) close(counterFd_);
        counterFd_ = -1;
        ++version_;
        generation_ = DeviceGeneration();
        std::string dir = DeviceRoot() + "/.wce";
        dir_ = dir;
        hivePath_ = dir + "/registry.reg";
        tempPath_ = dir + "/registry.reg.tmp";
        lockPath_ = dir + "/registry.lock";
    }

    // Brings the cache up to date with the file. Called first by every function.
    LONG Refresh() {
        if (generation_ != DeviceGeneration()) Reset();
        if (counterFd_ < 0) counterFd_ = open(lockPath_.c_str(), O_RDONLY | O_CLOEXEC);
        uint64_t counter = ReadCounter(counterFd_);
        struct stat st;
        FileStamp stamp;
        if (stat(hivePath_.c_str(), &st) == 0) stamp = FileStamp::Of(st);
        if (loaded_ && counter == counter_ && stamp == stamp_) return ERROR_SUCCESS;
        return Load(counter);
    }

    // Runs a change under the file lock and saves the hive when the change says so.
    template <typename Change> LONG Mutate(Change&& change) {
        if (generation_ != DeviceGeneration()) Reset();
        std::error_code ec;
        std::filesystem::create_directories(dir_, ec);
        int lockFd = open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lockFd < 0) return Fail(ERROR_CANTWRITE, FileProblem(lockPath_, errno));
        while (flock(lockFd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                LONG e = Fail(ERROR_CANTWRITE, FileProblem(lockPath_, errno));
                close(lockFd);
                return e;
            }
        }
        LONG result = Refresh();
        bool changed = false;
        if (result == ERROR_SUCCESS) result = change(changed);
        if (result == ERROR_SUCCESS && changed) result = Save(lockFd);
        close(lockFd); // releases the lock
        return result;
    }

    // The key a handle names (after Refresh).
    // The key an open handle or root names, after taking in other processes' changes: the
    // start of every call that only reads.
    LONG ReadKey(HKEY handle, Key*& key) {
        if (LONG e = Refresh()) return e;
        Root root;
        std::vector<std::u16string> path;
        return Resolve(handle, key, root, path);
    }

    LONG Resolve(HKEY handle, Key*& key, Root& root, std::vector<std::u16string>& path) {
        if (IsRootHandle(handle, root)) {
            key = &hive_.roots[root];
            path.clear();
            return ERROR_SUCCESS;
        }
        auto it = handles_.find(reinterpret_cast<uintptr_t>(handle));
        if (it == handles_.end()) return ERROR_INVALID_HANDLE;
        OpenKey& open = it->second;
        if (open.deleted) return ERROR_KEY_DELETED;
        if (!open.cached || open.cachedVersion != version_) {
            open.cached = Walk(hive_.roots[open.root], open.path);
            open.cachedVersion = version_;
        }
        if (!open.cached) return ERROR_KEY_DELETED;
        key = open.cached;
        root = open.root;
        path = open.path;
        return ERROR_SUCCESS;
    }

    HKEY NewHandle(Root root, std::vector<std::u16string> path, Key* key) {
        uintptr_t value = nextHandle_;
        nextHandle_ += 4;
        if (nextHandle_ >= kFirstRootHandle) nextHandle_ = kFirstOpenHandle;
        handles_[value] = OpenKey{root, std::move(path), false, key, version_};
        return reinterpret_cast<HKEY>(value);
    }

    LONG Close(HKEY handle) {
        Root root;
        if (IsRootHandle(handle, root)) return ERROR_SUCCESS;
        return handles_.erase(reinterpret_cast<uintptr_t>(handle)) ? ERROR_SUCCESS
                                                                    : ERROR_INVALID_HANDLE;
    }

    Key& RootKey(Root root) { return hive_.roots[root]; }
    const std::string& Problem() const { return problem_; }

    // After a key is deleted here, every handle to it or below it answers ERROR_KEY_DELETED,
    // even when a key of the same name is created again.
    void MarkDeleted(Root root, const std::vector<std::u16string>& path) {
        for (auto& [value, open] : handles_) {
            if (open.root == root && open.path.size() >= path.size() &&
                std::equal(path.begin(), path.end(), open.path.begin())) {
                open.deleted = true;
            }
        }
        ++version_;
    }

    static Key* Walk(Key& from, const std::vector<std::u16string>& folded) {
        Key* key = &from;
        for (const std::u16string& part : folded) {
            key = key->FindSubkey(part);
            if (!key) return nullptr;
        }
        return key;
    }

private:
    LONG Fail(LONG error, std::string problem) {
        problem_ = std::move(problem);
        return error;
    }

    LONG Load(uint64_t counter) {
        Hive fresh;
        FileStamp stamp;
        int fd = open(hivePath_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            struct stat st;
            std::string text;
            bool ok = fstat(fd, &st) == 0 && ReadAll(fd, text);
            int error = errno;
            close(fd);
            if (!ok) return Fail(ERROR_CANTREAD, FileProblem(hivePath_, error));
            stamp = FileStamp::Of(st);
            std::string problem = ParseHive(text, FileTimeOf(st.st_mtim), fresh);
            if (!problem.empty()) return Fail(ERROR_BADDB, hivePath_ + ": " + problem);
        } else if (errno != ENOENT) {
            return Fail(ERROR_CANTREAD, FileProblem(hivePath_, errno));
        }
        hive_ = std::move(fresh);
        stamp_ = stamp;
        counter_ = counter;
        loaded_ = true;
        ++version_;
        return ERROR_SUCCESS;
    }

    LONG Save(int lockFd) {
        std::string text = SerializeHive(hive_);
        int fd = open(tempPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        bool ok = fd >= 0 && WriteAll(fd, text.data(), text.size()) && fsync(fd) == 0;
        if (fd >= 0) close(fd);
        ok = ok && rename(tempPath_.c_str(), hivePath_.c_str()) == 0;
        if (!ok) {
            int error = errno;
            unlink(tempPath_.c_str());
            loaded_ = false; // the file still holds the state before this change
            ++version_;
            return Fail(ERROR_CANTWRITE, FileProblem(tempPath_, error));
        }
        int dirFd = open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd >= 0) {
            fsync(dirFd);
            close(dirFd);
        }
        uint64_t counter = ReadCounter(lockFd) + 1;
        if (pwrite(lockFd, &counter, sizeof(counter), 0) != (ssize_t)sizeof(counter)) counter = 0;
        // Stamped after the rename, which changes the file's ctime: the next call then knows
        // the file as this process's own and does not read it again.
        struct stat st;
        stamp_ = stat(hivePath_.c_str(), &st) == 0 ? FileStamp::Of(st) : FileStamp();
        counter_ = counter;
        return ERROR_SUCCESS;
    }

    Hive hive_;
    bool loaded_ = false;
    FileStamp stamp_;
    uint64_t counter_ = 0;
    uint64_t version_ = 1; // bumped whenever Key objects may have been destroyed
    uint64_t generation_ = 0;
    int counterFd_ = -1;
    std::string dir_, hivePath_, tempPath_, lockPath_;
    std::string problem_;
    std::unordered_map<uintptr_t, OpenKey> handles_;
    uintptr_t nextHandle_ = kFirstOpenHandle;
};

Registry& Instance() {
    static Registry registry;
    return registry;
}

const bool resetHookAdded = [] {
    AddResetHook([] {
        Registry& r = Instance();
        std::lock_guard<std::mutex> guard(r.mutex);
        r.Reset();
    });
    return true;
}();

std::vector<std::u16string> FoldAll(const std::vector<std::u16string>& parts) {
    std::vector<std::u16string> folded;
    folded.reserve(parts.size());
    for (const std::u16string& p : parts)
        folded.push_back(Fold(p));
    return folded;
}

// The calls that hand something back do their work in one of these, whose objects are all
// gone when it returns; only then do the calls write to the caller's memory.
struct KeyCounts {
    DWORD subKeys, values, longestKey, longestName, longestData;
    uint64_t lastWrite;
};

LONG OpenHandle(HKEY key, LPCWSTR subKey, HKEY& opened) {
    std::vector<std::u16string> parts;
    if (LONG e = SplitPath(subKey, parts)) return e;
    Registry& r = Instance();
    std::lock_guard<std::mutex> guard(r.mutex);
    if (LONG e = r.Refresh()) return e;
    Key* base;
    Root root;
    std::vector<std::u16string> path;
    if (LONG e = r.Resolve(key, base, root, path)) return e;
    std::vector<std::u16string> folded = FoldAll(parts);
    Key* target = Registry::Walk(*base, folded);
    if (!target) return ERROR_FILE_NOT_FOUND;
    path.insert(path.end(), folded.begin(), folded.end());
    opened = r.NewHandle(root, std::move(path), target);
    return ERROR_SUCCESS;
}

LONG CreateHandle(HKEY key, LPCWSTR subKey, HKEY& opened, bool& created) {
    std::vector<std::u16string> parts;
    if (LONG e = SplitPath(subKey, parts)) return e;
    Registry& r = Instance();
    std::lock_guard<std::mutex> guard(r.mutex);
    Root root;
    std::vector<std::u16string> path;
    Key* target = nullptr;
    LONG e = r.Mutate([&](bool& changed) {
        if (LONG e = r.Resolve(key, target, root, path)) return e;
        if (path.size() + parts.size() > REG_MAX_KEY_DEPTH) return (LONG)ERROR_INVALID_PARAMETER;
        uint64_t now = NowFileTime();
        for (const std::u16string& part : parts) {
            bool made = false;
            Key& next = target->EnsureSubkey(part, &made);
            if (made) {
                next.lastWrite = now;
                target->lastWrite = now;
            }
            created = created || made;
            target = &next;
        }
        changed = created;
        return (LONG)ERROR_SUCCESS;
    });
    if (e) return e;
    std::vector<std::u16string> folded = FoldAll(parts);
    path.insert(path.end(), folded.begin(), folded.end());
    opened = r.NewHandle(root, std::move(path), target);
    return ERROR_SUCCESS;
}

// The value's type and size; its data into reply.data when it Fits.
LONG FindValue(HKEY key, LPCWSTR valueName, LPBYTE data, DWORD capacity, Reply& reply,
               DWORD& type, DWORD& needed) {
    std::u16string folded;
    if (LONG e = CheckValueName(valueName, folded)) return e;
    Registry& r = Instance();
    std::lock_guard<std::mutex> guard(r.mutex);
    Key* target;
    if (LONG e = r.ReadKey(key, target)) return e;
    const Value* value = target->FindValue(folded);
    if (!value) return ERROR_FILE_NOT_FOUND;
    type = value->type;
    needed = (DWORD)value->data.size();
    if (Fits(data, capacity, needed)) reply.data = value->data;
    return ERROR_SUCCESS;
}

// The subkey's name into reply.name.
LONG FindSubkeyAt(HKEY key, DWORD index, Reply& reply, uint64_t& lastWrite) {
    Registry& r = Instance();
    std::lock_guard<std::mutex> guard(r.mutex);
    Key* target;
    if (LONG e = r.ReadKey(key, target)) return e;
    if (index >= target->subkeys.size()) return ERROR_NO_MORE_ITEMS;
    const Key& sub = *target->subkeys[index];
    reply.name = sub.name;
    lastWrite = sub.lastWrite;
    return ERROR_SUCCESS;
}

// The value's name into reply.name, its type and size, and its data into reply.data when the
// name and the data fit.
LONG FindValueAt(HKEY key, DWORD index, DWORD nameCapacity, LPBYTE data, DWORD capacity,
                 Reply& reply, DWORD& type, DWORD& needed) {
    Registry& r = Instance();
    std::lock_guard<std::mutex> guard(r.mutex);
    Key* target;
    if (LONG e = r.ReadKey(key, target)) return e;
    if (index >= target->Values().size()) return ERROR_NO_MORE_ITEMS;
    const Value& value = target->Values()[index];
    reply.name = value.name;
    type = value.type;
    needed = (DWORD)value.data.size();
    if (Fits(data, capacity, needed) && value.name.size() < nameCapacity) reply.data = value.data;
    return ERROR_SUCCESS;
}

LONG CountKey(HKEY key, KeyCounts& counts) {
    Registry& r = Instance();
    std::lock_guard<std::mutex> guard(r.mutex);
    Key* target;
    if (LONG e = r.ReadKey(key, target)) return e;
    counts = KeyCounts{(DWORD)target->subkeys.size(), (DWORD)target->Values().size(), 0, 0, 0,
                       target->lastWrite};
    for (const auto& sub : target->subkeys)
        counts.longestKey = std::max(counts.longestKey, (DWORD)sub->name.size());
    for (const Value& v : target->Values()) {
        counts.longestName = std::max(counts.longestName, (DWORD)v.name.size());
        counts.longestData = std::max(counts.longestData, (DWORD)v.data.size());
    }
    return ERROR_SUCCESS;
}

} // namespace
} // namespace wce::reg

using namespace wce::reg;

LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM, PHKEY result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    HKEY opened = nullptr;
    if (LONG e = OpenHandle(key, subKey, opened)) return e;
    *result = opened;
    return ERROR_SUCCESS;
}

LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES,
                     PHKEY result, LPDWORD disposition) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    HKEY opened = nullptr;
    bool created = false;
    if (LONG e = CreateHandle(key, subKey, opened, created)) return e;
    *result = opened;
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD, LPDWORD type, LPBYTE data,
                      LPDWORD dataSize) {
    if (data && !dataSize) return ERROR_INVALID_PARAMETER;
    const DWORD capacity = dataSize ? *dataSize : 0;
    Reply& reply = ThreadReply();
    DWORD storedType = 0, needed = 0;
    if (LONG e = FindValue(key, valueName, data, capacity, reply, storedType, needed)) return e;
    if (type) *type = storedType;
    return CopyData(reply.data, needed, capacity, data, dataSize);
}

LONG RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD, DWORD type, const BYTE* data,
                    DWORD dataSize) {
    if (!data && dataSize) return ERROR_INVALID_PARAMETER;
    std::u16string folded;
    if (LONG e = CheckValueName(valueName, folded)) return e;
    std::vector<BYTE> bytes(data, data + dataSize);
    std::u16string name = valueName ? valueName : u"";
    Registry& r = Instance();
    std::lock_guard<std::mutex> guard(r.mutex);
    return r.Mutate([&](bool& changed) {
        Key* target;
        Root root;
        std::vector<std::u16string> path;
        if (LONG e = r.Resolve(key, target, root, path)) return e;
        target->SetValue(name, type, std::move(bytes));
        target->lastWrite = NowFileTime();
        changed = true;
        return (LONG)ERROR_SUCCESS;
    });
}

LONG RegDeleteValueW(HKEY key, LPCWSTR valueName) {
    std::u16string folded;
    if (LONG e = CheckValueName(valueName, folded)) return e;
    Registry& r = Instance();
    std::lock_guard<std::mutex> guard(r.mutex);
    return r.Mutate([&](bool& changed) {
        Key* target;
        Root root;
        std::vector<std::u16string> path;
        if (LONG e = r.Resolve(key, target, root, path)) return e;
        if (!target->RemoveValue(folded)) return (LONG)ERROR_FILE_NOT_FOUND;
        target->lastWrite = NowFileTime();
        changed = true;
        return (LONG)ERROR_SUCCESS;
    });
}

LONG RegDeleteKeyW(HKEY key, LPCWSTR subKey) {
    std::vector<std::u16string> parts;
    if (LONG e = SplitPath(subKey, parts)) return e;
    if (parts.empty()) return ERROR_INVALID_PARAMETER;
    std::vector<std::u16string> folded = FoldAll(parts);
    Registry& r = Instance();
    std::lock_guard<std::mutex> guard(r.mutex);
    Root root;
    std::vector<std::u16string> path;
    LONG e = r.Mutate([&](bool& changed) {
        Key* base;
        if (LONG e = r.Resolve(key, base, root, path)) return e;
        std::vector<std::u16string> parentPath(folded.begin(), folded.end() - 1);
        Key* parent = Registry::Walk(*base, parentPath);
        if (!parent || !parent->RemoveSubkey(folded.back())) return (LONG)ERROR_FILE_NOT_FOUND;
        parent->lastWrite = NowFileTime();
        changed = true;
        return (LONG)ERROR_SUCCESS;
    });
    if (e) return e;
    path.insert(path.end(), folded.begin(), folded.end());
    r.MarkDeleted(root, path);
    return ERROR_SUCCESS;
}

LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD, LPWSTR keyClass,
                   LPDWORD classSize, PFILETIME lastWriteTime) {
    if (!name || !nameSize) return ERROR_INVALID_PARAMETER;
    const DWORD nameCapacity = *nameSize;
    const DWORD classCapacity = classSize ? *classSize : 0;
    Reply& reply = ThreadReply();
    uint64_t lastWrite = 0;
    if (LONG e = FindSubkeyAt(key, index, reply, lastWrite)) return e;
    if (LONG e = CopyName(reply.name, name, nameSize, nameCapacity)) return e;
    if (keyClass && classCapacity) keyClass[0] = 0;
    if (classSize) *classSize = 0;
    StoreFileTime(lastWrite, lastWriteTime);
    return ERROR_SUCCESS;
}

LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName, LPDWORD valueNameSize, LPDWORD,
                   LPDWORD type, LPBYTE data, LPDWORD dataSize) {
    if (!valueName || !valueNameSize || (data && !dataSize)) return ERROR_INVALID_PARAMETER;
    const DWORD nameCapacity = *valueNameSize;
    const DWORD capacity = dataSize ? *dataSize : 0;
    Reply& reply = ThreadReply();
    DWORD storedType = 0, needed = 0;
    if (LONG e = FindValueAt(key, index, nameCapacity, data, capacity, reply, storedType, needed))
        return e;
    if (LONG e = CopyName(reply.name, valueName, valueNameSize, nameCapacity)) return e;
    if (type) *type = storedType;
    return CopyData(reply.data, needed, capacity, data, dataSize);
}

LONG RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, LPDWORD classSize, LPDWORD, LPDWORD subKeys,
                      LPDWORD maxSubKeyLen, LPDWORD maxClassLen, LPDWORD values,
                      LPDWORD maxValueNameLen, LPDWORD maxValueLen, LPDWORD securityDescriptorSize,
                      PFILETIME lastWriteTime) {
    const DWORD classCapacity = classSize ? *classSize : 0;
    KeyCounts counts{};
    if (LONG e = CountKey(key, counts)) return e;
    if (keyClass && classCapacity) keyClass[0] = 0;
    if (classSize) *classSize = 0;
    if (subKeys) *subKeys = counts.subKeys;
    if (maxSubKeyLen) *maxSubKeyLen = counts.longestKey;
    if (maxClassLen) *maxClassLen = 0;
    if (values) *values = counts.values;
    if (maxValueNameLen) *maxValueNameLen = counts.longestName;
    if (maxValueLen) *maxValueLen = counts.longestData;
    if (securityDescriptorSize) *securityDescriptorSize = 0;
    StoreFileTime(counts.lastWrite, lastWriteTime);
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
    Registry& r = Instance();
    std::lock_guard<std::mutex> guard(r.mutex);
    return r.Close(key);
}

// Every change is on disk before its call returns, so flushing only checks the handle.
LONG RegFlushKey(HKEY key) {
    Registry& r = Instance();
    std::lock_guard<std::mutex> guard(r.mutex);
    Key* target;
    return r.ReadKey(key, target);
}

namespace wce::reg {

LONG ApplyBatch(const std::vector<BatchKey>& keys, BatchFailure* failure) {
    BatchFailure ignored;
    BatchFailure& failed = failure ? *failure : ignored;
    failed = BatchFailure();
    // Everything the registry could refuse is checked first, so that applying cannot fail.
    std::vector<Root> roots(keys.size());
    std::vector<std::vector<std::u16string>> paths(keys.size());
    std::vector<std::vector<std::u16string>> foldedNames(keys.size());
    for (size_t k = 0; k < keys.size(); ++k) {
        const BatchKey& key = keys[k];
        failed.key = k;
        if (!IsRootHandle(key.root, roots[k])) return ERROR_INVALID_HANDLE;
        if (LONG e = SplitPath(key.path.c_str(), paths[k])) return e;
        if (paths[k].size() > REG_MAX_KEY_DEPTH) return ERROR_INVALID_PARAMETER;
        if (key.remove && (paths[k].empty() || !key.values.empty())) return ERROR_INVALID_PARAMETER;
        if (key.remove) paths[k] = FoldAll(paths[k]);
        for (size_t v = 0; v < key.values.size(); ++v) {
            failed.value = v;
            if (LONG e = CheckValueName(key.values[v].name.c_str(), foldedNames[k].emplace_back()))
                return e;
        }
        failed.value = BatchFailure::kNone;
    }
    failed.key = BatchFailure::kNone;

    std::vector<std::pair<Root, std::vector<std::u16string>>> removed;
    Registry& r = Instance();
    std::lock_guard<std::mutex> guard(r.mutex);
    LONG e = r.Mutate([&](bool& changed) {
        uint64_t now = NowFileTime();
        for (size_t k = 0; k < keys.size(); ++k) {
            Key* target = &r.RootKey(roots[k]);
            if (keys[k].remove) {
                std::vector<std::u16string> parentPath(paths[k].begin(), paths[k].end() - 1);
                Key* parent = Registry::Walk(*target, parentPath);
                if (parent && parent->RemoveSubkey(paths[k].back())) {
                    parent->lastWrite = now;
                    removed.emplace_back(roots[k], std::move(paths[k]));
                    changed = true;
                }
                continue;
            }
            for (const std::u16string& part : paths[k]) {
                bool made = false;
                Key& next = target->EnsureSubkey(part, &made);
                if (made) {
                    next.lastWrite = now;
                    target->lastWrite = now;
                    changed = true;
                }
                target = &next;
            }
            for (size_t v = 0; v < keys[k].values.size(); ++v) {
                const BatchValue& value = keys[k].values[v];
                if (value.remove) {
                    if (!target->RemoveValue(foldedNames[k][v])) continue;
                } else {
                    target->SetValue(value.name, value.type, value.data);
                }
                target->lastWrite = now;
                changed = true;
            }
        }
        return (LONG)ERROR_SUCCESS;
    });
    if (e) return e;
    for (const auto& [root, path] : removed)
        r.MarkDeleted(root, path);
    return ERROR_SUCCESS;
}

std::string HiveProblem() {
    Registry& r = Instance();
    std::lock_guard<std::mutex> guard(r.mutex);
    return r.Problem();
}

} // namespace wce::reg
