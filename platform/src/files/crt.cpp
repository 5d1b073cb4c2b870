// The C runtime's wide-path file functions over device paths.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "files/open_file.h"
#include "wce/kernel.h"

namespace wce {
namespace {

// Several device errors share one errno value, so the mapping cannot be reversed. Codes not listed
// become EINVAL.
int ErrnoFromError(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_WRITE_PROTECT:
        return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
        return ENOMEM;
    case ERROR_DISK_FULL:
        return ENOSPC;
    case ERROR_NOT_SAME_DEVICE:
        return EXDEV;
    default:
        return EINVAL;
    }
}

// Callers can then check either errno or GetLastError. The -1 is the failure value of the int
// functions; _wfopen ignores it.
int FailWith(DWORD error) {
    SetLastError(error);
    errno = ErrnoFromError(error);
    return -1;
}

// The device side of a mode string together with its short form for fdopen, which needs at most a
// letter, a plus and the terminator.
struct StreamMode {
    OpenRequest request;
    char host[3] = {};
};

// r, w or a, then + and b or t in any order.
bool ParseMode(const WCHAR* mode, StreamMode* out) {
    // An empty string fails here too, since its first character is the terminator.
    if (mode[0] != u'r' && mode[0] != u'w' && mode[0] != u'a') return false;
    bool update = false, binaryOrText = false;
    for (const WCHAR* m = mode + 1; *m; ++m) {
        // A repeated plus, or a second b or t, falls through to the failure: "rb+" and "r+b" are
        // accepted, "rbt" is not.
        if (*m == u'+' && !update) {
            update = true;
        } else if ((*m == u'b' || *m == u't') && !binaryOrText) {
            binaryOrText = true;
        } else {
            return false;
        }
    }
    OpenRequest& r = out->request;
    r.share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    switch (mode[0]) {
    case u'r':
        r.access = GENERIC_READ | (update ? GENERIC_WRITE : 0);
        r.disposition = OPEN_EXISTING;
        break;
    case u'w':
        r.access = GENERIC_WRITE | (update ? GENERIC_READ : 0);
        // Truncation happens while the file is opened, because fdopen does not truncate for "w".
        r.disposition = CREATE_ALWAYS;
        break;
    case u'a':
        r.access = GENERIC_WRITE | (update ? GENERIC_READ : 0);
        r.disposition = OPEN_ALWAYS;
        // The kernel then places each write at the current end, even when other writers extend the
        // file.
        r.hostFlags = O_APPEND;
        break;
    }
    out->host[0] = char(mode[0]);
    // The b or t is checked but not passed on, as Linux streams treat both alike.
    out->host[1] = update ? '+' : '\0';
    return true;
}

} // namespace
} // namespace wce

using namespace wce;

FILE* _wfopen(const WCHAR* path, const WCHAR* mode) {
    StreamMode parsed;
    if (!path || !mode || !ParseMode(mode, &parsed)) {
        FailWith(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    OpenedFile file;
    DWORD error = ERROR_SUCCESS;
    if (!OpenDeviceFile(path, parsed.request, &file, &error)) {
        FailWith(error);
        return nullptr;
    }
    // On success the stream owns the descriptor, and fclose also ends the share locks tied to it.
    // No device handle is created.
    FILE* stream = fdopen(file.fd, parsed.host);
    if (!stream) {
        // close may change errno, so the reason fdopen failed is kept across it.
        int err = errno;
        close(file.fd);
        errno = err;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    }
    return stream;
}

int _wremove(const WCHAR* path) {
    // The last error is read before FailWith sets it again and derives errno from it.
    return DeleteFileW(path) ? 0 : FailWith(GetLastError());
}

int _wrename(const WCHAR* oldPath, const WCHAR* newPath) {
    return MoveFileW(oldPath, newPath) ? 0 : FailWith(GetLastError());
}
