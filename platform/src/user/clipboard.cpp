// The clipboard: a store in the device folder shared by every process on the device root.
//
// Every call takes an exclusive flock on <root>/.wce/clipboard.lock, reads the store, and
// writes a changed store atomically (a temporary file renamed over it), as the registry does.
// In this process one mutex guards the blocks handed out or taken over: they stay valid until
// the store's sequence moves on. Lock order: the process mutex, then the file lock; window
// messages (WM_DESTROYCLIPBOARD) are sent after both are released.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <unistd.h>

#include "core/device.h"
#include "user/clipboard_store.h"
#include "wce/kernel.h"
#include "wce/user.h"
#include "wce/wstr.h"

namespace wce::clip {
namespace {

// Implements the clipboard calls on a store file that is loaded whole for each call and rewritten
// when it changes. A Session holds the file lock and the parsed Store for the length of one call,
// with Serialize and Parse turning the Store into bytes and back. ProcessState remembers whether
// this process has the clipboard open and which memory blocks it owns, and Catch brings it in line
// with the store just read before it is relied on. Reading, setting, emptying and enumerating need
// OpenClipboard first; testing for a format, counting, registering a name and asking for the owner
// do not.
constexpr char kMagic[8] = {'W', 'C', 'E', 'C', 'L', 'I', 'P', '1'};
constexpr UINT kFirstRegistered = 0xC000;
// 0x10000 - 0xC000 leaves 0x4000 = 16384 names, so the last possible id is 0xFFFF.
constexpr size_t kMaxNames = 0x10000 - kFirstRegistered;
constexpr size_t kMaxNameUnits = 255;

class Writer {
public:
    // Low byte first whatever the host's byte order: 0x01020304 is written as 04 03 02 01.
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void U64(uint64_t v) {
        U32(static_cast<uint32_t>(v));
        U32(static_cast<uint32_t>(v >> 32));
    }
    void Bytes(const void* data, size_t size) {
        auto p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + size);
    }
    std::vector<uint8_t> bytes;
};

// Reads that fail, and keep failing, past the end.
class Reader {
public:
    Reader(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}
    bool U32(uint32_t& v) {
        // pos_ never passes size_, so this subtraction cannot wrap, whereas pos_ + 4 could
        // overflow.
        if (size_ - pos_ < 4) return false;
        v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(bytes_[pos_ + i]) << (8 * i);
        pos_ += 4;
        return true;
    }
    bool U64(uint64_t& v) {
        uint32_t low, high;
        if (!U32(low) || !U32(high)) return false;
        v = low | static_cast<uint64_t>(high) << 32;
        return true;
    }
    // Returns a pointer into the caller's buffer, not a copy, or null when fewer than count bytes
    // are left. A failed call leaves the position where it was.
    const uint8_t* Take(size_t count) {
        if (count > size_ - pos_) return nullptr;
        const uint8_t* at = bytes_ + pos_;
        pos_ += count;
        return at;
    }
    bool AtEnd() const { return pos_ == size_; }

private:
    const uint8_t* bytes_;
    size_t size_;
    size_t pos_ = 0;
};

} // namespace

// The order of the writes is the file format. Parse reads the same fields in the same order, so
// the two must change together.
std::vector<uint8_t> Serialize(const Store& store) {
    Writer w;
    w.Bytes(kMagic, sizeof kMagic);
    w.U32(store.sequence);
    w.U32(store.openProcess);
    w.U32(store.ownerProcess);
    w.U64(store.ownerWindow);
    w.U32(static_cast<uint32_t>(store.entries.size()));
    for (const Entry& e : store.entries) {
        w.U32(e.format);
        w.U32(static_cast<uint32_t>(e.data.size()));
        w.Bytes(e.data.data(), e.data.size());
    }
    w.U32(static_cast<uint32_t>(store.names.size()));
    for (const std::u16string& name : store.names) {
        w.U32(static_cast<uint32_t>(name.size()));
        for (char16_t c : name) {
            w.bytes.push_back(static_cast<uint8_t>(c & 0xFF));
            w.bytes.push_back(static_cast<uint8_t>(c >> 8));
        }
    }
    return w.bytes;
}

// Works on a local Store and moves it out only at the end, so on failure the caller's store is
// untouched. Session relies on this to see an empty clipboard instead of half a damaged one.
bool Parse(const uint8_t* bytes, size_t size, Store& store) {
    Reader r(bytes, size);
    const uint8_t* magic = r.Take(sizeof kMagic);
    Store s;
    uint32_t count = 0;
    if (!magic || memcmp(magic, kMagic, sizeof kMagic) != 0 || !r.U32(s.sequence) ||
        !r.U32(s.openProcess) || !r.U32(s.ownerProcess) || !r.U64(s.ownerWindow) || !r.U32(count))
        return false;
    // Every entry takes at least 8 bytes, so a count the bytes cannot hold fails before any
    // allocation grows with it.
    for (uint32_t i = 0; i < count; ++i) {
        Entry e;
        uint32_t length = 0;
        if (!r.U32(e.format) || !r.U32(length)) return false;
        const uint8_t* data = r.Take(length);
        if (!data) return false;
        e.data.assign(data, data + length);
        s.entries.push_back(std::move(e));
    }
    if (!r.U32(count) || count > kMaxNames) return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t units = 0;
        // The same bounds RegisterClipboardFormatW applies to new names; anything else marks the
        // store as damaged.
        if (!r.U32(units) || units == 0 || units > kMaxNameUnits) return false;
        const uint8_t* data = r.Take(static_cast<size_t>(units) * 2);
        if (!data) return false;
        std::u16string name;
        for (uint32_t k = 0; k < units; ++k)
            name.push_back(static_cast<char16_t>(data[2 * k] | data[2 * k + 1] << 8));
        s.names.push_back(std::move(name));
    }
    // Bytes left over after the names also make the store invalid.
    if (!r.AtEnd()) return false;
    store = std::move(s);
    return true;
}

namespace {

std::string Folder() {
    return DeviceRoot() + "/.wce";
}

bool ReadWhole(const std::string& path, std::vector<uint8_t>& bytes) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    uint8_t chunk[8192];
    ssize_t got;
    // An interrupted read is tried again. The loop ends with got at 0 for the end of the file or
    // below 0 for an error, and the result below tells the two apart.
    while ((got = read(fd, chunk, sizeof chunk)) > 0 || (got < 0 && errno == EINTR)) {
        if (got > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    }
    close(fd);
    return got == 0;
}

// The temporary name is fixed, so two writers at once would spoil each other's file; callers hold
// the Session lock. It lies beside the target because rename replaces a file in one step only
// within a file system.
bool WriteAtomically(const std::string& path, const std::vector<uint8_t>& bytes) {
    const std::string temp = path + ".tmp";
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    size_t done = 0;
    // write may take only part of the bytes, so the loop goes on from where it stopped.
    while (done < bytes.size()) {
        ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) break;
        done += static_cast<size_t>(put);
    }
    // The data is flushed before the rename; otherwise a crash could leave the new name on
    // contents that never reached the disk.
    const bool ok = done == bytes.size() && fsync(fd) == 0;
    close(fd);
    if (ok && rename(temp.c_str(), path.c_str()) == 0) return true;
    unlink(temp.c_str());
    return false;
}

bool ProcessAlive(uint32_t pid) {
    // Signal 0 delivers nothing and only tests the process. EPERM means it exists but may not be
    // signalled, and pid 0 is ruled out because kill would take it as the caller's own process
    // group.
    return pid != 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

uint32_t ThisProcess() {
    return static_cast<uint32_t>(getpid());
}

// One locked look at the store: read on construction, written by Save.
class Session {
public:
    // Waits until the lock is free. A flock belongs to the open descriptor, so a second Session on
    // the same thread would wait forever for the first; use one per call and let it end before
    // calling anything that makes another.
    Session() {
        std::error_code ignored;
        // An error here needs no handling, since without the folder the open below fails.
        std::filesystem::create_directories(Folder(), ignored);
        fd_ = open((Folder() + "/clipboard.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0) return;
        while (flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                close(fd_);
                fd_ = -1;
                return;
            }
        }
        std::vector<uint8_t> bytes;
        // A missing or damaged store is an empty clipboard.
        if (ReadWhole(Path(), bytes)) Parse(bytes.data(), bytes.size(), store);
        // The reset is made in memory; the file keeps the old opener until a later Save.
        if (store.openProcess != 0 && store.openProcess != ThisProcess() &&
            !ProcessAlive(store.openProcess))
            store.openProcess = 0; // its opener ended without closing it
    }
    ~Session() {
        // Closing the descriptor releases the flock.
        if (fd_ >= 0) close(fd_);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // False when the lock could not be taken. The store was not read then, so callers test this
    // before using it.
    bool ok() const { return fd_ >= 0; }
    bool Save() { return WriteAtomically(Path(), Serialize(store)); }

    Store store;

private:
    static std::string Path() { return Folder() + "/clipboard"; }
    int fd_ = -1;
};

// What this process holds: whether it has the clipboard open, and the blocks it owns for the
// clipboard (taken over by SetClipboardData or handed out by GetClipboardData).
struct ProcessState {
    std::mutex mutex;
    // The DeviceGeneration() value that the fields below belong to.
    uint64_t generation = 0;
    bool open = false;
    HWND openWindow = nullptr;
    // The store sequence the blocks were made for; once it differs, they are out of date.
    uint32_t blocksSequence = 0;
    // One block per format. Callers get these handles but do not own them, as Catch frees them.
    std::map<UINT, HLOCAL> blocks;

    void FreeBlocks() {
        for (auto& [format, block] : blocks) LocalFree(block);
        blocks.clear();
    }
    // Drops what belongs to an older device or an older content of the store.
    void Catch(const Store& store) {
        // Has to come before the sequence test: blocks of an older device are forgotten without
        // LocalFree, and the test below would free them.
        if (generation != DeviceGeneration()) {
            blocks.clear(); // the old device's memory went with it
            open = false;
            openWindow = nullptr;
            generation = DeviceGeneration();
        }
        if (blocksSequence != store.sequence) {
            FreeBlocks();
            blocksSequence = store.sequence;
        }
    }
};

ProcessState& State() {
    static ProcessState state;
    return state;
}

// The false result serves BOOL functions directly; those returning a handle or a number add their
// own value after a comma.
bool Fail(DWORD error) {
    SetLastError(error);
    return false;
}

// The pointer leads into store.entries and is invalid once an entry is added.
Entry* Find(Store& store, UINT format) {
    for (Entry& e : store.entries) {
        if (e.format == format) return &e;
    }
    return nullptr;
}

} // namespace
} // namespace wce::clip

using namespace wce::clip;

BOOL OpenClipboard(HWND owner) {
    ProcessState& state = State();
    std::lock_guard lock(state.mutex);
    Session session;
    if (!session.ok()) return Fail(ERROR_ACCESS_DENIED);
    state.Catch(session.store);
    // A second open is refused even when it comes from the process that already holds the
    // clipboard.
    if (session.store.openProcess != 0 || state.open) return Fail(ERROR_ACCESS_DENIED);
    session.store.openProcess = ThisProcess();
    if (!session.Save()) return Fail(ERROR_ACCESS_DENIED);
    // Set only after the store was saved, so a failed write does not leave this process believing
    // it has the clipboard.
    state.open = true;
    state.openWindow = owner;
    return TRUE;
}

BOOL CloseClipboard(void) {
    ProcessState& state = State();
    std::lock_guard lock(state.mutex);
    Session session;
    if (!session.ok()) return Fail(ERROR_CLIPBOARD_NOT_OPEN);
    state.Catch(session.store);
    if (!state.open) return Fail(ERROR_CLIPBOARD_NOT_OPEN);
    state.open = false;
    state.openWindow = nullptr;
    // The mark is cleared only if it is this process's own, so another process's open is left
    // alone.
    if (session.store.openProcess == ThisProcess()) {
        session.store.openProcess = 0;
        session.Save();
    }
    return TRUE;
}

BOOL EmptyClipboard(void) {
    // Kept outside the locked block for the message at the end: the window's handler may call
    // clipboard functions, which would block on the mutex if it were still held.
    HWND previousOwner = nullptr;
    {
        ProcessState& state = State();
        std::lock_guard lock(state.mutex);
        Session session;
        if (!session.ok()) return Fail(ERROR_CLIPBOARD_NOT_OPEN);
        state.Catch(session.store);
        if (!state.open) return Fail(ERROR_CLIPBOARD_NOT_OPEN);
        Store& store = session.store;
        if (store.ownerProcess == ThisProcess())
            previousOwner = reinterpret_cast<HWND>(static_cast<uintptr_t>(store.ownerWindow));
        store.entries.clear();
        store.ownerProcess = ThisProcess();
        store.ownerWindow = reinterpret_cast<uintptr_t>(state.openWindow);
        ++store.sequence;
        if (!session.Save()) return Fail(ERROR_ACCESS_DENIED);
        // The sequence has just moved on, so this frees the blocks of the old content; handles
        // obtained earlier in this process are no longer valid.
        state.Catch(store);
    }
    if (previousOwner && IsWindow(previousOwner))
        SendMessageW(previousOwner, WM_DESTROYCLIPBOARD, 0, 0);
    return TRUE;
}

// Copies the bytes into the store for other processes and keeps the handle, so GetClipboardData
// here returns the same block. Ownership passes only on success; on a null result the block is
// still the caller's.
HANDLE SetClipboardData(UINT format, HANDLE data) {
    ProcessState& state = State();
    std::lock_guard lock(state.mutex);
    Session session;
    // Catch runs before state.open is read, because a device reset makes it clear that flag.
    if (!session.ok() || (state.Catch(session.store), !state.open))
        return Fail(ERROR_CLIPBOARD_NOT_OPEN), nullptr;
    if (format == 0 || !data) return Fail(ERROR_INVALID_PARAMETER), nullptr;
    const SIZE_T size = LocalSize(data);
    const void* bytes = LocalLock(data);
    if (!bytes) return Fail(ERROR_INVALID_HANDLE), nullptr;
    Entry* entry = Find(session.store, format);
    // A format already present is overwritten in place and keeps its position in the enumeration.
    if (!entry) {
        session.store.entries.push_back({format, {}});
        entry = &session.store.entries.back();
    }
    auto from = static_cast<const uint8_t*>(bytes);
    entry->data.assign(from, from + size);
    LocalUnlock(data);
    ++session.store.sequence;
    if (!session.Save()) return Fail(ERROR_ACCESS_DENIED), nullptr;
    // The older blocks go with the older content; this one now belongs to the clipboard.
    for (auto it = state.blocks.begin(); it != state.blocks.end();)
        it = it->second == data ? state.blocks.erase(it) : std::next(it);
    // The new sequence makes this free every block still listed. The loop above took data out
    // first, in case the caller passed a handle that came from the clipboard. Other formats get
    // new blocks from the store when next asked for.
    state.Catch(session.store);
    state.blocks[format] = data;
    return data;
}

HANDLE GetClipboardData(UINT format) {
    ProcessState& state = State();
    std::lock_guard lock(state.mutex);
    Session session;
    if (!session.ok() || (state.Catch(session.store), !state.open))
        return Fail(ERROR_CLIPBOARD_NOT_OPEN), nullptr;
    // Repeated calls return the same handle as long as the sequence stands still.
    if (auto it = state.blocks.find(format); it != state.blocks.end()) return it->second;
    const Entry* entry = Find(session.store, format);
    if (!entry) return Fail(ERROR_FILE_NOT_FOUND), nullptr;
    HLOCAL block = LocalAlloc(LMEM_MOVEABLE, entry->data.size());
    if (!block) return nullptr;
    if (!entry->data.empty()) {
        memcpy(LocalLock(block), entry->data.data(), entry->data.size());
        LocalUnlock(block);
    }
    // Recorded so that a later Catch frees it; the caller must not.
    state.blocks[format] = block;
    return block;
}

// Touches no ProcessState, so the file lock is enough and the process mutex is not taken.
BOOL IsClipboardFormatAvailable(UINT format) {
    Session session;
    return session.ok() && Find(session.store, format) != nullptr;
}

UINT EnumClipboardFormats(UINT format) {
    ProcessState& state = State();
    std::lock_guard lock(state.mutex);
    Session session;
    if (!session.ok() || (state.Catch(session.store), !state.open))
        return Fail(ERROR_CLIPBOARD_NOT_OPEN), 0;
    const std::vector<Entry>& entries = session.store.entries;
    // Follows the order of the entries. With formats 1 and 13 stored, 0 gives 1, 1 gives 13, and
    // 13 moves next to 2, past the end, so the result is 0. A format not in the store also ends in
    // 0.
    size_t next = 0;
    if (format != 0) {
        while (next < entries.size() && entries[next].format != format) ++next;
        ++next;
    }
    // Since 0 is also the normal end of the list, the cleared error lets a caller tell it from a
    // failure.
    SetLastError(NO_ERROR);
    return next < entries.size() ? entries[next].format : 0;
}

int CountClipboardFormats(void) {
    Session session;
    return session.ok() ? static_cast<int>(session.store.entries.size()) : 0;
}

// An id is 0xC000 plus the name's index, so the third name gets 0xC002. Names are only ever
// appended, and EmptyClipboard keeps them; removing or reordering them would change ids already
// given out.
UINT RegisterClipboardFormatW(LPCWSTR name) {
    if (!name || name[0] == 0) return Fail(ERROR_INVALID_PARAMETER), 0;
    const std::u16string wanted(name);
    if (wanted.size() > kMaxNameUnits) return Fail(ERROR_INVALID_PARAMETER), 0;
    Session session;
    if (!session.ok()) return Fail(ERROR_ACCESS_DENIED), 0;
    std::vector<std::u16string>& names = session.store.names;
    for (size_t i = 0; i < names.size(); ++i) {
        // Case is ignored, so a name differing only in case gets the existing id and the first
        // spelling stays.
        if (_wcsicmp(names[i].c_str(), name) == 0) return kFirstRegistered + static_cast<UINT>(i);
    }
    if (names.size() >= kMaxNames) return Fail(ERROR_NOT_ENOUGH_MEMORY), 0;
    names.push_back(wanted);
    if (!session.Save()) return Fail(ERROR_ACCESS_DENIED), 0;
    return kFirstRegistered + static_cast<UINT>(names.size() - 1);
}

// Null when another process owns the contents, as well as when the store cannot be locked.
HWND GetClipboardOwner(void) {
    Session session;
    if (!session.ok() || session.store.ownerProcess != ThisProcess()) return nullptr;
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(session.store.ownerWindow));
}
