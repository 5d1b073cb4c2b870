// Folder searches: FindFirstFileW, FindNextFileW, FindClose.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/handles.h"
#include "core/utf.h"
#include "files/attributes.h"
#include "files/folder_cache.h"
#include "files/open_file.h"
#include "files/paths.h"
#include "wce/kernel.h"

namespace wce {

bool MatchesPattern(std::u16string_view pattern, std::u16string_view name) {
    // Greedy match with a single back-tracking point at the last '*', on folded characters.
    size_t p = 0, n = 0, starP = std::u16string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == u'?' || FoldChar(pattern[p]) == FoldChar(name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::u16string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    // A trailing ".*" also matches the end of a name without a dot ("*.*" matches "README").
    if (pattern.substr(p) == u".*") return true;
    return p == pattern.size();
}

namespace {

// What a search found of one entry; its record is built when the entry is handed out.
struct Found {
    std::u16string folded;
    std::u16string name;
    DWORD attributes;
    EntryFacts facts;
};

WIN32_FIND_DATAW RecordOf(const Found& found) {
    WIN32_FIND_DATAW data = {};
    data.dwFileAttributes = found.attributes;
    data.ftCreationTime = found.facts.created;
    data.ftLastAccessTime = found.facts.accessed;
    data.ftLastWriteTime = found.facts.written;
    if (!found.facts.folder) {
        data.nFileSizeHigh = DWORD(found.facts.size >> 32);
        data.nFileSizeLow = DWORD(found.facts.size);
    }
    data.dwOID = DWORD(found.facts.id);
    // names are shorter than MAX_PATH
    std::copy(found.name.begin(), found.name.end(), data.cFileName);
    return data;
}

// The entries of a search in the order they are handed out.
struct Listing {
    std::vector<Found> found;
    std::vector<uint32_t> order;
};

class FindObject : public SearchObject {
public:
    // The search hands out the listing from its second entry on.
    explicit FindObject(Listing listing) : listing_(std::move(listing)) {}

    bool Next(WIN32_FIND_DATAW* data) {
        std::lock_guard guard(lock_);
        if (next_ >= listing_.order.size()) return false;
        *data = RecordOf(listing_.found[listing_.order[next_++]]);
        return true;
    }

private:
    std::mutex lock_;
    Listing listing_;
    size_t next_ = 1;
};

FILETIME FileTimeOf(const struct statx_timestamp& time) {
    return FileTimeFromHost({time_t(time.tv_sec), long(time.tv_nsec)});
}

void TakeStatx(const struct statx& st, EntryFacts* facts) {
    facts->folder = S_ISDIR(st.stx_mode);
    facts->size = st.stx_size;
    facts->id = st.stx_ino;
    facts->created = FileTimeOf(st.stx_mask & STATX_BTIME ? st.stx_btime : st.stx_mtime);
    facts->accessed = FileTimeOf(st.stx_atime);
    facts->written = FileTimeOf(st.stx_mtime);
}

constexpr unsigned kStatxMask = STATX_BASIC_STATS | STATX_BTIME;

// statx with everything a record needs, symbolic links followed. The creation time is the
// birth time, or the last write time where the host keeps none.
bool StatEntry(int folderFd, const char* path, EntryFacts* facts) {
    struct statx st;
    if (statx(folderFd, path, AT_STATX_SYNC_AS_STAT, kStatxMask, &st) != 0) return false;
    TakeStatx(st, facts);
    return true;
}

// The facts of a cached entry: kept ones, or read and kept where the folder's events
// announce every change of them (a plain file with one link and its attributes in itself).
bool FactsOf(int folderFd, FolderAttributes& attributes, CachedEntry& entry) {
    if (entry.hasFacts) return true;
    struct statx st;
    const char* host = entry.host.c_str();
    if (statx(folderFd, host, AT_STATX_SYNC_AS_STAT | AT_SYMLINK_NOFOLLOW, kStatxMask, &st) != 0)
        return false;
    const bool link = S_ISLNK(st.stx_mode);
    if (link && statx(folderFd, host, AT_STATX_SYNC_AS_STAT, kStatxMask, &st) != 0) return false;
    TakeStatx(st, &entry.facts);
    entry.facts.stored = attributes.StoredOf(host, entry.facts.folder);
    entry.hasFacts = !link && S_ISREG(st.stx_mode) && st.stx_nlink == 1 &&
                     !attributes.FromSidecar();
    return true;
}

bool HasWildcard(std::u16string_view name) {
    return name.find_first_of(u"*?") != std::u16string_view::npos;
}

// The entries of a folder that match the pattern, mount points included, in the order of
// their folded names. A name without wildcards is looked up, not matched against every
// entry; names the pattern rejects cost no system call, and entries whose facts are kept
// cost none either. Without the folder cache each other entry costs one statx and one
// attribute read, both relative to the folder's descriptor.
Listing Search(const ResolvedPath& path) {
    Listing listing;
    std::vector<Found>& found = listing.found;
    std::vector<MountEntry> mounts = MountsIn(path.folder);
    std::vector<std::u16string> mountedNames;
    for (const MountEntry& m : mounts)
        mountedNames.push_back(FoldName(m.name));
    auto mounted = [&](const std::u16string& folded) {
        return std::find(mountedNames.begin(), mountedNames.end(), folded) != mountedNames.end();
    };
    int folderFd = open(path.parentHost.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        FolderAttributes attributes(folderFd, path.parentHost);
        auto take = [&](CachedEntry& entry) {
            if ((path.parentIsDeviceRoot && IsPrivateName(entry.name)) || mounted(entry.folded) ||
                !FactsOf(folderFd, attributes, entry)) {
                return;
            }
            DWORD reported = ReportedAttributes(entry.facts.stored, entry.facts.folder,
                                                path.readOnly);
            found.push_back({entry.folded, entry.name, reported, entry.facts});
        };
        bool cached;
        if (!HasWildcard(path.name)) {
            cached = VisitCachedName(path.parentHost, FoldName(path.name), take);
        } else {
            cached = VisitCachedFolder(path.parentHost, [&](CachedEntry& entry) {
                if (MatchesPattern(path.name, entry.name)) take(entry);
            });
        }
        // fdopendir takes the descriptor over; keep our own for the look-ups
        DIR* dir = cached ? nullptr : fdopendir(dup(folderFd));
        if (dir) {
            Found entry;
            while (dirent* host = readdir(dir)) {
                if (!DeviceNameOfHostEntry(host->d_name, path.parentIsDeviceRoot, &entry.name) ||
                    !MatchesPattern(path.name, entry.name)) {
                    continue;
                }
                entry.folded = FoldName(entry.name);
                if (mounted(entry.folded) || !StatEntry(folderFd, host->d_name, &entry.facts)) {
                    continue;
                }
                entry.attributes =
                    attributes.DeviceAttributesOf(host->d_name, entry.facts.folder, path.readOnly);
                found.push_back(std::move(entry));
            }
            closedir(dir);
        }
        close(folderFd);
    }
    for (size_t i = 0; i < mounts.size(); ++i) {
        const MountEntry& m = mounts[i];
        Found entry;
        if (!MatchesPattern(path.name, m.name) || !StatEntry(AT_FDCWD, m.host.c_str(), &entry.facts))
            continue;
        entry.name = m.name;
        entry.folded = mountedNames[i];
        struct stat st = {};
        st.st_mode = entry.facts.folder ? S_IFDIR : S_IFREG;
        entry.attributes = DeviceAttributes(m.host, st, m.readOnly);
        found.push_back(std::move(entry));
    }
    std::vector<uint32_t>& order = listing.order;
    order.resize(found.size());
    for (uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    auto before = [&](uint32_t a, uint32_t b) {
        if (int c = found[a].folded.compare(found[b].folded)) return c < 0;
        return found[a].name < found[b].name;
    };
    // the cache hands its entries out in this order already
    if (!std::is_sorted(order.begin(), order.end(), before))
        std::sort(order.begin(), order.end(), before);
    return listing;
}

} // namespace
} // namespace wce

using namespace wce;

HANDLE FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData) {
    if (!lpFindFileData) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    ResolvedPath path;
    DWORD error = ERROR_SUCCESS;
    if (!ResolveDevicePath(lpFileName, true, &path, &error)) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    if (!path.parentExists) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    Listing listing;
    if (!path.root && !path.trailingSeparator) listing = Search(path);
    if (listing.order.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    *lpFindFileData = RecordOf(listing.found[listing.order.front()]);
    SetLastError(ERROR_SUCCESS);
    return NewHandle(std::make_shared<FindObject>(std::move(listing)));
}

BOOL FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData) {
    auto search = LookupHandleAs<FindObject>(hFindFile);
    if (!search) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!lpFindFileData) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!search->Next(lpFindFileData)) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    return TRUE;
}

BOOL FindClose(HANDLE hFindFile) {
    if (!LookupHandleAs<SearchObject>(hFindFile) || !RemoveHandle(hFindFile)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
