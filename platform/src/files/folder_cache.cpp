/*
 * Keeps listings of host folders in memory and brings them up to date from one inotify queue. A
 * visit takes the cache's lock, finds the folder's device and inode numbers, applies the queued
 * events, and only then uses the kept listing or reads the folder for the first time. The visitor
 * runs under that same lock and gets each entry by reference, so facts it fills in stay until an
 * event clears them. When no listing can be had, the visit returns false and the visitor is not
 * called.
 */
#include "files/folder_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "files/paths.h"

namespace wce {
namespace {

// Folders kept at once; the least recently used one goes first.
constexpr size_t kMaxFolders = 64;

// IN_ACCESS is included because the kept facts hold the access time. IN_EXCL_UNLINK silences files
// already unlinked from the folder but still open, and IN_ONLYDIR makes adding the watch fail on
// anything but a folder.
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY |
                                IN_ATTRIB | IN_ACCESS | IN_CLOSE_WRITE | IN_DELETE_SELF |
                                IN_ONLYDIR | IN_EXCL_UNLINK;

// Names that differ only in case fold alike, so the unfolded name decides between them: "A.txt"
// comes before "a.txt". Without that, their order could vary from one search to the next.
bool InOrder(const CachedEntry* a, const CachedEntry* b) {
    if (int c = a->folded.compare(b->folded)) return c < 0;
    return a->name < b->name;
}

// entries owns the records; byFolded and sorted only point into it. An unordered_map keeps its
// elements in place when it grows, so a pointer holds until that very entry is erased.
struct Folder {
    int watch = -1;
    uint64_t lastUse = 0;
    std::unordered_map<std::string, CachedEntry> entries; // by host name
    std::unordered_multimap<std::u16string, CachedEntry*> byFolded;
    std::vector<CachedEntry*> sorted; // valid while sortedValid
    bool sortedValid = false;

    // Erasing first keeps a name from being indexed twice when its creation is both listed by Read
    // and queued as an event. It also drops the facts of an earlier file of that name.
    void Insert(const std::string& host) {
        Erase(host);
        std::u16string name;
        if (!DeviceNameOfHostEntry(host, false, &name)) return;
        CachedEntry& entry = entries[host];
        entry.host = host;
        entry.folded = FoldName(name);
        entry.name = std::move(name);
        byFolded.emplace(entry.folded, &entry);
        sortedValid = false;
    }

    void Erase(const std::string& host) {
        auto it = entries.find(host);
        if (it == entries.end()) return;
        // Several entries may share a folded name, so the pointer picks the right one. The index
        // goes first, because the folded key and the pointer both belong to the entry erased
        // below.
        auto [first, last] = byFolded.equal_range(it->second.folded);
        for (auto f = first; f != last; ++f) {
            if (f->second == &it->second) {
                byFolded.erase(f);
                break;
            }
        }
        entries.erase(it);
        sortedValid = false;
    }

    // Drops the facts but keeps the name, so the sorted order stays valid and the next search
    // reads the facts again.
    void Forget(const std::string& host) {
        auto it = entries.find(host);
        if (it != entries.end()) it->second.hasFacts = false;
    }

    // Sorts only on the first ordered visit after an insert or erase, so a thousand creations cost
    // one sort. While sortedValid is false the vector may point at erased entries; go through this
    // method to read it.
    const std::vector<CachedEntry*>& Sorted() {
        if (!sortedValid) {
            sorted.clear();
            sorted.reserve(entries.size());
            for (auto& [host, entry] : entries)
                sorted.push_back(&entry);
            std::sort(sorted.begin(), sorted.end(), InOrder);
            sortedValid = true;
        }
        return sorted;
    }
};

using FolderKey = std::pair<dev_t, ino_t>;

class Cache {
public:
    static Cache& Instance() {
        static Cache* cache = new Cache; // never destroyed: searches may run at exit
        return *cache;
    }

    std::mutex lock;

    // The folder behind the host path, read when it is not cached yet; null when it cannot
    // be cached. Call with the lock held.
    Folder* Find(const std::string& folderHost) {
        if (!Ready()) return nullptr;
        struct stat st;
        if (stat(folderHost.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
        // Events come before the look-up, since applying them may drop this very folder. The
        // pointer returned holds only under the lock: a later call may evict the folder.
        Drain();
        FolderKey key{st.st_dev, st.st_ino};
        auto it = folders_.find(key);
        Folder* folder = it != folders_.end() ? it->second.get() : Read(folderHost, key);
        if (folder) folder->lastUse = ++uses_;
        return folder;
    }

private:
    Cache() {
        // Taking the lock before the fork keeps the child from inheriting maps that another thread
        // was changing. Parent and child each release their own copy.
        pthread_atfork([] { Instance().lock.lock(); }, [] { Instance().lock.unlock(); },
                       [] {
                           // The child shares the parent's queue of events: it starts afresh.
                           Cache& cache = Instance();
                           if (cache.events_ >= 0) close(cache.events_);
                           cache.events_ = -1;
                           cache.started_ = false;
                           cache.folders_.clear();
                           cache.byWatch_.clear();
                           cache.lock.unlock();
                       });
    }

    bool Ready() {
        // Tried once: a failed start is remembered, and callers keep getting null.
        if (!started_) {
            started_ = true;
            events_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        }
        return events_ >= 0;
    }

    // Applies every queued event.
    void Drain() {
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            ssize_t length = read(events_, buffer, sizeof buffer);
            if (length < 0 && errno == EINTR) continue;
            // The descriptor does not block, so an empty queue ends the loop with EAGAIN.
            if (length <= 0) return;
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += ssize_t(sizeof(inotify_event) + event->len);
                Apply(*event);
            }
        }
    }

    void Apply(const inotify_event& event) {
        if (event.mask & IN_Q_OVERFLOW) {
            // Events were lost: nothing cached can be trusted.
            for (auto& [key, folder] : folders_)
                inotify_rm_watch(events_, folder->watch);
            folders_.clear();
            byWatch_.clear();
            return;
        }
        // Events of a dropped folder may still be queued, including the IN_IGNORED that removing
        // its watch causes; they find no folder and are skipped.
        auto it = byWatch_.find(event.wd);
        if (it == byWatch_.end()) return;
        if (event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_UNMOUNT)) {
            Drop(it->second, false);
            return;
        }
        if (event.len == 0) return; // the folder itself changed
        Folder& folder = *folders_.at(it->second);
        // The kernel pads the name with null bytes and counts them in len.
        std::string name(event.name, strnlen(event.name, event.len));
        if (event.mask & (IN_CREATE | IN_MOVED_TO))
            folder.Insert(name);
        else if (event.mask & (IN_DELETE | IN_MOVED_FROM))
            folder.Erase(name);
        else
            folder.Forget(name);
    }

    // The key may refer into one of the maps erased from here, so it must not be read after the
    // look-up. Pass removeWatch as false when the kernel has removed the watch or a new folder
    // takes it over.
    void Drop(const FolderKey& key, bool removeWatch) {
        auto it = folders_.find(key);
        if (it == folders_.end()) return;
        if (removeWatch) inotify_rm_watch(events_, it->second->watch);
        byWatch_.erase(it->second->watch);
        folders_.erase(it);
    }

    // Watches the folder, then lists it: a change made during the listing is applied by the
    // next Drain, after the listing, so that nothing is missed.
    Folder* Read(const std::string& folderHost, const FolderKey& key) {
        int fd = open(folderHost.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return nullptr;
        struct stat st;
        std::string self = "/proc/self/fd/" + std::to_string(fd);
        int watch = -1;
        // The path may lead elsewhere since Find's stat, so the opened folder must match the key.
        // Watching through the descriptor ties the watch to the folder that is listed.
        if (fstat(fd, &st) == 0 && st.st_dev == key.first && st.st_ino == key.second) {
            watch = inotify_add_watch(events_, self.c_str(), kWatchMask);
        }
        DIR* dir = watch >= 0 ? fdopendir(fd) : nullptr;
        if (!dir) {
            close(fd);
            // inotify returns the existing descriptor for an inode already watched, so a watch
            // that another cached folder uses is left alone.
            if (watch >= 0 && !byWatch_.count(watch)) inotify_rm_watch(events_, watch);
            return nullptr;
        }
        if (auto old = byWatch_.find(watch); old != byWatch_.end()) Drop(old->second, false);
        if (folders_.size() >= kMaxFolders) {
            auto oldest = std::min_element(folders_.begin(), folders_.end(), [](auto& a, auto& b) {
                return a.second->lastUse < b.second->lastUse;
            });
            Drop(oldest->first, true);
        }
        auto folder = std::make_unique<Folder>();
        folder->watch = watch;
        while (dirent* entry = readdir(dir))
            folder->Insert(entry->d_name);
        closedir(dir);
        byWatch_[watch] = key;
        return (folders_[key] = std::move(folder)).get();
    }

    bool started_ = false;
    int events_ = -1;
    uint64_t uses_ = 0;
    std::map<FolderKey, std::unique_ptr<Folder>> folders_;
    // Changes together with folders_: Apply looks up the key found here with at(), which throws if
    // the folder is gone.
    std::unordered_map<int, FolderKey> byWatch_;
};

} // namespace

// The mutex is not recursive, so visit must not call either visiting function.
bool VisitCachedFolder(const std::string& folderHost,
                       const std::function<void(CachedEntry&)>& visit) {
    Cache& cache = Cache::Instance();
    std::lock_guard guard(cache.lock);
    Folder* folder = cache.Find(folderHost);
    if (!folder) return false;
    for (CachedEntry* entry : folder->Sorted())
        visit(*entry);
    return true;
}

bool VisitCachedName(const std::string& folderHost, const std::u16string& folded,
                     const std::function<void(CachedEntry&)>& visit) {
    Cache& cache = Cache::Instance();
    std::lock_guard guard(cache.lock);
    Folder* folder = cache.Find(folderHost);
    if (!folder) return false;
    auto [first, last] = folder->byFolded.equal_range(folded);
    std::vector<CachedEntry*> matches;
    for (auto it = first; it != last; ++it)
        matches.push_back(it->second);
    // Equal keys come out of the multimap in no set order. Sorting just the matches spares a
    // look-up of one name the sort of the whole folder.
    std::sort(matches.begin(), matches.end(), InOrder);
    for (CachedEntry* entry : matches)
        visit(*entry);
    return true;
}

} // namespace wce
