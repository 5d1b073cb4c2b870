// Folder searches: FindFirstFileW, FindNextFileW, FindClose.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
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

class FindObject : public KernelObject {
public:
    explicit FindObject(std::vector<WIN32_FIND_DATAW> entries) : entries_(std::move(entries)) {}

    bool Next(WIN32_FIND_DATAW* data) {
        std::lock_guard guard(lock_);
        if (next_ >= entries_.size()) return false;
        *data = entries_[next_++];
        return true;
    }

private:
    std::mutex lock_;
    std::vector<WIN32_FIND_DATAW> entries_;
    size_t next_ = 0;
};

WIN32_FIND_DATAW EntryOf(const std::u16string& name, const std::string& host, const struct stat& st,
                         bool readOnly) {
    WIN32_FIND_DATAW data = {};
    data.dwFileAttributes = DeviceAttributes(host, st, readOnly);
    data.ftCreationTime = CreationTimeOf(-1, host, st);
    data.ftLastAccessTime = FileTimeFromHost(st.st_atim);
    data.ftLastWriteTime = FileTimeFromHost(st.st_mtim);
    if (!S_ISDIR(st.st_mode)) {
        data.nFileSizeHigh = DWORD(uint64_t(st.st_size) >> 32);
        data.nFileSizeLow = DWORD(uint64_t(st.st_size));
    }
    data.dwOID = DWORD(uint64_t(st.st_ino));
    std::copy(name.begin(), name.end(), data.cFileName); // names are shorter than MAX_PATH
    return data;
}

// The entries of a folder that match the pattern, mount points included, in the order of
// their folded names.
std::vector<WIN32_FIND_DATAW> Search(const ResolvedPath& path) {
    std::vector<std::pair<std::u16string, WIN32_FIND_DATAW>> found;
    std::vector<MountEntry> mounts = MountsIn(path.folder);
    auto mounted = [&](const std::u16string& folded) {
        return std::any_of(mounts.begin(), mounts.end(),
                           [&](const MountEntry& m) { return FoldName(m.name) == folded; });
    };
    if (DIR* dir = opendir(path.parentHost.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::u16string name;
            if (!DeviceNameOfHostEntry(entry->d_name, path.parentIsDeviceRoot, &name) ||
                !MatchesPattern(path.name, name)) {
                continue;
            }
            std::u16string folded = FoldName(name);
            std::string host = path.parentHost + "/" + entry->d_name;
            struct stat st;
            if (mounted(folded) || stat(host.c_str(), &st) != 0) continue;
            found.emplace_back(std::move(folded), EntryOf(name, host, st, path.readOnly));
        }
        closedir(dir);
    }
    for (const MountEntry& m : mounts) {
        struct stat st;
        if (MatchesPattern(path.name, m.name) && stat(m.host.c_str(), &st) == 0) {
            found.emplace_back(FoldName(m.name), EntryOf(m.name, m.host, st, m.readOnly));
        }
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        return std::u16string_view(a.second.cFileName) < std::u16string_view(b.second.cFileName);
    });
    std::vector<WIN32_FIND_DATAW> entries;
    entries.reserve(found.size());
    for (auto& item : found)
        entries.push_back(item.second);
    return entries;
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
    std::vector<WIN32_FIND_DATAW> entries;
    if (!path.root && !path.trailingSeparator) entries = Search(path);
    if (entries.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    *lpFindFileData = entries.front();
    entries.erase(entries.begin());
    SetLastError(ERROR_SUCCESS);
    return NewHandle(std::make_shared<FindObject>(std::move(entries)));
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
