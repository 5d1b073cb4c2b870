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
    bool folder;
    uint64_t size;
    uint64_t id;
    FILETIME created, accessed, written;
};

WIN32_FIND_DATAW RecordOf(const Found& found) {
    WIN32_FIND_DATAW data = {};
    data.dwFileAttributes = found.attributes;
    data.ftCreationTime = found.created;
    data.ftLastAccessTime = found.accessed;
    data.ftLastWriteTime = found.written;
    if (!found.folder) {
        data.nFileSizeHigh = DWORD(found.size >> 32);
        data.nFileSizeLow = DWORD(found.size);
    }
    data.dwOID = DWORD(found.id);
    // names are shorter than MAX_PATH
    std::copy(found.name.begin(), found.name.end(), data.cFileName);
    return data;
}

// The entries of a search in the order they are handed out.
struct Listing {
    std::vector<Found> found;
    std::vector<uint32_t> order;
};

class FindObject : public KernelObject {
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

// statx with everything a record needs, symbolic links followed. The creation time is the
// birth time, or the last write time where the host keeps none.
bool StatEntry(int folderFd, const char* path, Found* entry) {
    struct statx st;
    if (statx(folderFd, path, AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) {
        return false;
    }
    entry->folder = S_ISDIR(st.stx_mode);
    entry->size = st.stx_size;
    entry->id = st.stx_ino;
    entry->created = FileTimeOf(st.stx_mask & STATX_BTIME ? st.stx_btime : st.stx_mtime);
    entry->accessed = FileTimeOf(st.stx_atime);
    entry->written = FileTimeOf(st.stx_mtime);
    return true;
}

// The entries of a folder that match the pattern, mount points included, in the order of
// their folded names. Names the pattern rejects cost no system call; each other entry costs
// one statx and one attribute read, both relative to the folder's descriptor.
Listing Search(const ResolvedPath& path) {
    Listing listing;
    std::vector<Found>& found = listing.found;
    std::vector<MountEntry> mounts = MountsIn(path.folder);
    std::vector<std::u16string> mountedNames;
    for (const MountEntry& m : mounts)
        mountedNames.push_back(FoldName(m.name));
    int folderFd = open(path.parentHost.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        FolderAttributes attributes(folderFd, path.parentHost);
        // fdopendir takes the descriptor over; keep our own for the look-ups
        if (DIR* dir = fdopendir(dup(folderFd))) {
            Found entry;
            while (dirent* host = readdir(dir)) {
                if (!DeviceNameOfHostEntry(host->d_name, path.parentIsDeviceRoot, &entry.name) ||
                    !MatchesPattern(path.name, entry.name)) {
                    continue;
                }
                entry.folded = FoldName(entry.name);
                if (std::find(mountedNames.begin(), mountedNames.end(), entry.folded) !=
                        mountedNames.end() ||
                    !StatEntry(folderFd, host->d_name, &entry)) {
                    continue;
                }
                entry.attributes =
                    attributes.DeviceAttributesOf(host->d_name, entry.folder, path.readOnly);
                found.push_back(std::move(entry));
            }
            closedir(dir);
        }
        close(folderFd);
    }
    for (size_t i = 0; i < mounts.size(); ++i) {
        const MountEntry& m = mounts[i];
        Found entry;
        if (!MatchesPattern(path.name, m.name) || !StatEntry(AT_FDCWD, m.host.c_str(), &entry)) {
            continue;
        }
        entry.name = m.name;
        entry.folded = mountedNames[i];
        struct stat st = {};
        st.st_mode = entry.folder ? S_IFDIR : S_IFREG;
        entry.attributes = DeviceAttributes(m.host, st, m.readOnly);
        found.push_back(std::move(entry));
    }
    std::vector<uint32_t>& order = listing.order;
    order.resize(found.size());
    for (uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        if (int c = found[a].folded.compare(found[b].folded)) return c < 0;
        return found[a].name < found[b].name;
    });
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
    if (!LookupHandleAs<FindObject>(hFindFile) || !RemoveHandle(hFindFile)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
