// File handles: CreateFileW and the calls on an open file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>

#include "core/handles.h"
#include "files/attributes.h"
#include "files/open_file.h"
#include "wce/kernel.h"

namespace wce {
namespace {

// Lock bytes of the share modes, far beyond any real data.
constexpr off_t kLockBase = 0x7FFFFFFFFFFF0000;
// Offsets from kLockBase. Every process on the same files must use the same numbers, so the order
// is part of the protocol between them.
enum LockByte : off_t { kOpenByte, kReadByte, kWriteByte, kDenyReadByte, kDenyWriteByte };

constexpr int64_t kUnixEpochInFileTime = 116444736000000000; // 1970-01-01 in 100 ns since 1601

// Takes a shared lock on one byte; false when the file system has no such locks.
bool HoldByte(int fd, LockByte byte) {
    // Zeroing matters beyond tidiness: locks of an open file description require l_pid to be 0.
    struct flock lock = {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kLockBase + byte;
    lock.l_len = 1;
    // The lock belongs to the open file description, not the process. Two opens in one process
    // therefore conflict as two processes would, and closing an unrelated descriptor of the file
    // does not drop it.
    return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// Whether another open file description holds the byte.
bool HeldByOthers(int fd, LockByte byte) {
    // Asks about a write lock because that conflicts with the shared locks taken by HoldByte. The
    // query takes no lock, and locks of this same description do not count.
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kLockBase + byte;
    lock.l_len = 1;
    return fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

// Each opener announces what it does and what it denies, then looks for conflicts. If one opener
// reads and shares only reading, it holds the deny-write byte; a later writer finds that byte held
// and gets false. Locks taken before a refusal stay until the caller closes the descriptor.
bool TakeShareLocks(int fd, DWORD access, DWORD share) {
    bool reads = access & GENERIC_READ, writes = access & GENERIC_WRITE;
    // An opener without read or write access (attributes only) neither needs nor denies.
    bool sharesRead = !(reads || writes) || (share & FILE_SHARE_READ);
    bool sharesWrite = !(reads || writes) || (share & FILE_SHARE_WRITE);
    if (!HoldByte(fd, kOpenByte)) return true; // no locks here: nothing to enforce
    if ((reads && !HoldByte(fd, kReadByte)) || (writes && !HoldByte(fd, kWriteByte)) ||
        (!sharesRead && !HoldByte(fd, kDenyReadByte)) ||
        (!sharesWrite && !HoldByte(fd, kDenyWriteByte))) {
        return true; // a write-only descriptor cannot hold read locks
    }
    // Checked only after the own bytes are held. Of two openers racing, at least one then sees the
    // other; checking first could let both through.
    return !((reads && HeldByOthers(fd, kDenyReadByte)) ||
             (writes && HeldByOthers(fd, kDenyWriteByte)) ||
             (!sharesRead && HeldByOthers(fd, kReadByte)) ||
             (!sharesWrite && HeldByOthers(fd, kWriteByte)));
}

// Owns the descriptor, and with it the share locks, until the last reference goes away. The access
// granted at opening is kept separately because the descriptor may allow more than the caller
// asked for.
class FileObject : public KernelObject {
public:
    FileObject(OpenedFile file, DWORD access) : file_(std::move(file)), access_(access) {}
    ~FileObject() override { close(file_.fd); }

    int fd() const { return file_.fd; }
    const std::string& host() const { return file_.host; }
    bool readOnlyMount() const { return file_.readOnlyMount; }
    bool CanRead() const { return access_ & GENERIC_READ; }
    bool CanWrite() const { return access_ & GENERIC_WRITE; }

private:
    OpenedFile file_;
    DWORD access_;
};

// The returned shared pointer keeps the descriptor open for the whole call that uses it, even if
// the handle is closed on another thread meanwhile.
std::shared_ptr<FileObject> LookupFile(HANDLE handle) {
    auto file = LookupHandleAs<FileObject>(handle);
    if (!file) SetLastError(ERROR_INVALID_HANDLE);
    return file;
}

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// Must directly follow the failed call, before anything else can change errno.
BOOL FailErrno() {
    return Fail(ErrorFromErrno(errno));
}

bool Truncates(DWORD disposition) {
    return disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
}

// Opens an existing host file; truncation waits until the share mode is granted.
bool OpenExisting(const ResolvedPath& path, const OpenRequest& request, OpenedFile* out,
                  DWORD* error) {
    if (S_ISDIR(path.st.st_mode)) {
        *error = ERROR_ACCESS_DENIED;
        return false;
    }
    // CREATE_ALWAYS is let through without write access, while TRUNCATE_EXISTING is refused
    // without it just below.
    bool truncates = Truncates(request.disposition);
    if (request.disposition == TRUNCATE_EXISTING && !(request.access & GENERIC_WRITE)) {
        *error = ERROR_ACCESS_DENIED;
        return false;
    }
    // Emptying a file changes it, so a read-only attribute or mount blocks CREATE_ALWAYS even when
    // the caller asked only to read.
    bool writes = (request.access & GENERIC_WRITE) || truncates;
    if (writes &&
        (path.readOnly || (StoredAttributes(path.host, false) & FILE_ATTRIBUTE_READONLY))) {
        *error = ERROR_ACCESS_DENIED;
        return false;
    }
    // Writers open for reading as well, because the shared lock bytes can be held only on a
    // readable descriptor. FileObject still refuses ReadFile if reading was not requested.
    int flags = (writes ? O_RDWR : O_RDONLY) | request.hostFlags;
    // Truncation counts as write access in the share check, so an opener that denies writing also
    // protects the contents from being emptied.
    int fd = OpenShared(path.host, flags, request.access | (truncates ? GENERIC_WRITE : 0),
                        request.share, error);
    if (fd < 0) return false;
    if (truncates && ftruncate(fd, 0) != 0) {
        *error = ErrorFromErrno(errno);
        close(fd);
        return false;
    }
    // CREATE_ALWAYS replaces the attributes too.
    DWORD stored = (request.attributes & kStoredFileAttributes) | FILE_ATTRIBUTE_ARCHIVE;
    // A request for HIDDEN (2) stores 0x22 with the archive bit added. A request for NORMAL leaves
    // just the archive bit, the default, so any stored value is removed.
    if (request.disposition == CREATE_ALWAYS && !StoreAttributes(path.host, false, stored, error)) {
        close(fd);
        return false;
    }
    out->fd = fd;
    out->existed = true;
    return true;
}

// Creates the file with the case it was given; EEXIST means someone created it meanwhile.
int CreateNew(const ResolvedPath& path, const OpenRequest& request, DWORD* error) {
    std::string host = path.GivenHost();
    // O_EXCL makes the existence test and the creation one step, so a file made by someone else in
    // between is never opened here by mistake.
    int fd = open(host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | request.hostFlags, 0666);
    if (fd < 0) {
        *error = errno == EEXIST ? ERROR_FILE_EXISTS : ErrorFromErrno(errno);
        return -1;
    }
    // New files start with the archive bit whatever the caller passed; flag bits outside the
    // stored set are masked off.
    DWORD stored = (request.attributes & kStoredFileAttributes) | FILE_ATTRIBUTE_ARCHIVE;
    if (!TakeShareLocks(fd, request.access, request.share)) {
        *error = ERROR_SHARING_VIOLATION;
    } else if (StoreAttributes(host, false, stored, error)) {
        return fd;
    }
    close(fd);
    unlink(host.c_str());
    return -1;
}

} // namespace

// Returns a descriptor the caller must close, or -1 with *error set. The share locks last as long
// as the descriptor, so nothing has to be unlocked separately.
int OpenShared(const std::string& host, int flags, DWORD access, DWORD share, DWORD* error) {
    int fd = open(host.c_str(), flags | O_CLOEXEC);
    // A file that may be written but not read still opens when reading was not requested. The
    // write-only descriptor cannot hold shared locks, so TakeShareLocks then grants the open
    // without enforcing share modes.
    if (fd < 0 && errno == EACCES && (flags & O_ACCMODE) == O_RDWR && !(access & GENERIC_READ)) {
        fd = open(host.c_str(), (flags & ~O_ACCMODE) | O_WRONLY | O_CLOEXEC);
    }
    if (fd < 0) {
        *error = ErrorFromErrno(errno);
        return -1;
    }
    if (!TakeShareLocks(fd, access, share)) {
        close(fd);
        *error = ERROR_SHARING_VIOLATION;
        return -1;
    }
    return fd;
}

// Skips the share locks itself, so the probe is not taken for an opener. O_NONBLOCK keeps it from
// waiting on something like a pipe. A file that cannot be opened is reported as not in use.
bool FileInUse(const std::string& host) {
    int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    bool used = HeldByOthers(fd, kOpenByte);
    close(fd);
    return used;
}

// On success the caller owns out->fd, and existed tells an opened file from a created one.
// Disposition is checked as a range, which relies on the five values being consecutive.
bool OpenDeviceFile(const WCHAR* devicePath, const OpenRequest& request, OpenedFile* out,
                    DWORD* error) {
    if (request.disposition < CREATE_NEW || request.disposition > TRUNCATE_EXISTING) {
        *error = ERROR_INVALID_PARAMETER;
        return false;
    }
    // A file created by someone else between the look-up and the creation is opened as an
    // existing one, once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Resolved afresh on each attempt, since the second one has to see the file that appeared
        // after the first look-up.
        ResolvedPath path;
        if (!ResolveDevicePath(devicePath, false, &path, error)) return false;
        if (path.trailingSeparator && !path.IsFolder()) {
            *error = ERROR_INVALID_NAME;
            return false;
        }
        if (!path.parentExists) {
            *error = ERROR_PATH_NOT_FOUND;
            return false;
        }
        out->readOnlyMount = path.readOnly;
        if (path.exists) {
            if (request.disposition == CREATE_NEW) {
                *error = ERROR_FILE_EXISTS;
                return false;
            }
            if (!OpenExisting(path, request, out, error)) return false;
            out->host = path.host;
            return true;
        }
        if (request.disposition == OPEN_EXISTING || request.disposition == TRUNCATE_EXISTING) {
            *error = ERROR_FILE_NOT_FOUND;
            return false;
        }
        if (path.readOnly) {
            *error = ERROR_ACCESS_DENIED;
            return false;
        }
        int fd = CreateNew(path, request, error);
        if (fd >= 0) {
            out->fd = fd;
            out->existed = false;
            // The same name CreateNew used, so later look-ups by path reach the file just created.
            out->host = path.GivenHost();
            return true;
        }
        // Losing the race is an error for CREATE_NEW, but CREATE_ALWAYS and OPEN_ALWAYS can use
        // the file that now exists. Any other error ends the call at once.
        if (*error != ERROR_FILE_EXISTS || request.disposition == CREATE_NEW) return false;
    }
    // Reached when both attempts lost the race; *error still holds ERROR_FILE_EXISTS from the
    // second.
    return false;
}

FILETIME FileTimeFromHost(const struct timespec& time) {
    // One second and 500 ns after the 1970 epoch gives 10000000 + 5 + 116444736000000000 =
    // 116444736010000005. Anything finer than 100 ns is dropped.
    int64_t ticks = int64_t(time.tv_sec) * 10000000 + time.tv_nsec / 100 + kUnixEpochInFileTime;
    // Times before 1601 have no unsigned representation and become 0.
    if (ticks < 0) ticks = 0;
    return {DWORD(uint64_t(ticks)), DWORD(uint64_t(ticks) >> 32)};
}

struct timespec HostTimeFromFileTime(const FILETIME& time) {
    // The top bit is masked off so the value fits a signed 64-bit integer before the epoch is
    // subtracted.
    int64_t ticks =
        int64_t((uint64_t(time.dwHighDateTime) << 32 | time.dwLowDateTime) & 0x7FFFFFFFFFFFFFFF) -
        kUnixEpochInFileTime;
    int64_t seconds = ticks / 10000000, rest = ticks % 10000000;
    // Division rounds toward zero, but the nanosecond part must not be negative. One tick before
    // 1970 gives 0 seconds and rest -1, which becomes -1 seconds and 9999999 ticks, or 999999900
    // ns.
    if (rest < 0) {
        rest += 10000000;
        --seconds;
    }
    return {time_t(seconds), long(rest * 100)};
}

// Uses the descriptor when fd is not negative, otherwise the path. st supplies the last write time
// as a substitute.
FILETIME CreationTimeOf(int fd, const std::string& host, const struct stat& st) {
    struct statx sx;
    int result = fd >= 0 ? statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx)
                         : statx(AT_FDCWD, host.c_str(), 0, STATX_BTIME, &sx);
    // A successful call is not enough: the kernel clears this bit when the file system records no
    // creation time.
    if (result == 0 && (sx.stx_mask & STATX_BTIME)) {
        return FileTimeFromHost({time_t(sx.stx_btime.tv_sec), long(sx.stx_btime.tv_nsec)});
    }
    return FileTimeFromHost(st.st_mtim);
}

} // namespace wce

using namespace wce;

HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES, DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes,
                   HANDLE) {
    OpenRequest request;
    // Other access bits are dropped. A request with neither of these two still opens the file, for
    // attributes only, and takes no part in denying others.
    request.access = dwDesiredAccess & (GENERIC_READ | GENERIC_WRITE);
    request.share = dwShareMode;
    request.disposition = dwCreationDisposition;
    request.attributes = dwFlagsAndAttributes;
    // Each write then returns only after its data has reached the storage device.
    if (dwFlagsAndAttributes & FILE_FLAG_WRITE_THROUGH) request.hostFlags |= O_DSYNC;
    OpenedFile file;
    DWORD error = ERROR_SUCCESS;
    if (!OpenDeviceFile(lpFileName, request, &file, &error)) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    // Worked out before file is moved into the object below.
    bool reportsExisting = file.existed && (dwCreationDisposition == CREATE_ALWAYS ||
                                            dwCreationDisposition == OPEN_ALWAYS);
    // From here the object closes the descriptor, so it must not be closed in this function.
    HANDLE handle = NewHandle(std::make_shared<FileObject>(std::move(file), request.access));
    // Success sets the last error too, because callers learn from ERROR_ALREADY_EXISTS that the
    // file was there before. It comes last so the calls above cannot overwrite it.
    SetLastError(reportsExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
              LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped) {
    // Cleared before any check, so a call that fails early reports zero bytes.
    if (lpNumberOfBytesRead) *lpNumberOfBytesRead = 0;
    auto file = LookupFile(hFile);
    if (!file) return FALSE;
    // Overlapped requests are refused, so transfers always use the file position. A null buffer is
    // accepted only for a length of zero.
    if (lpOverlapped || (!lpBuffer && nNumberOfBytesToRead)) return Fail(ERROR_INVALID_PARAMETER);
    if (!file->CanRead()) return Fail(ERROR_ACCESS_DENIED);
    DWORD done = 0;
    // read may return less than asked, so it is repeated until the buffer is full or the file
    // ends. Asking for 100 bytes with 30 left reads 30, then 0, and succeeds with a count of 30;
    // at the end of the file the call succeeds with 0.
    while (done < nNumberOfBytesToRead) {
        ssize_t n =
            read(file->fd(), static_cast<char*>(lpBuffer) + done, nNumberOfBytesToRead - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Bytes read before the error have already moved the file position, so their count is
            // reported along with the failure.
            if (lpNumberOfBytesRead) *lpNumberOfBytesRead = done;
            return FailErrno();
        }
        if (n == 0) break;
        done += DWORD(n);
    }
    if (lpNumberOfBytesRead) *lpNumberOfBytesRead = done;
    return TRUE;
}

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
               LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped) {
    if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = 0;
    auto file = LookupFile(hFile);
    if (!file) return FALSE;
    if (lpOverlapped || (!lpBuffer && nNumberOfBytesToWrite)) return Fail(ERROR_INVALID_PARAMETER);
    if (!file->CanWrite()) return Fail(ERROR_ACCESS_DENIED);
    DWORD done = 0;
    while (done < nNumberOfBytesToWrite) {
        ssize_t n = write(file->fd(), static_cast<const char*>(lpBuffer) + done,
                          nNumberOfBytesToWrite - done);
        if (n < 0 && errno == EINTR) continue;
        // A result of 0 also ends the loop, which could otherwise spin without progress. It sets
        // no errno, hence the explicit error below.
        if (n <= 0) {
            if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = done;
            return n == 0 ? Fail(ERROR_DISK_FULL) : FailErrno();
        }
        done += DWORD(n);
    }
    if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = done;
    return TRUE;
}

DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                     DWORD dwMoveMethod) {
    auto file = LookupFile(hFile);
    if (!file) return INVALID_SET_FILE_POINTER;
    // With a high part the two halves form one signed 64-bit number: high -1 and low 0xFFFFFFF6
    // mean -10. Without it the low part is itself signed, so -10 works there as well.
    int64_t distance =
        lpDistanceToMoveHigh
            ? int64_t(uint64_t(uint32_t(*lpDistanceToMoveHigh)) << 32 | uint32_t(lDistanceToMove))
            : int64_t(lDistanceToMove);
    int64_t base;
    if (dwMoveMethod == FILE_BEGIN) {
        base = 0;
    } else if (dwMoveMethod == FILE_CURRENT) {
        base = lseek(file->fd(), 0, SEEK_CUR);
    } else if (dwMoveMethod == FILE_END) {
        struct stat st;
        base = fstat(file->fd(), &st) == 0 ? st.st_size : -1;
    } else {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    int64_t position;
    if (base < 0) {
        SetLastError(ErrorFromErrno(errno));
        return INVALID_SET_FILE_POINTER;
    }
    // Without a high pointer the result must fit 32 bits: 0xFFFFFFFF is accepted, 0x100000000 is
    // not. This is tested before moving, so a refused call leaves the position alone.
    if (__builtin_add_overflow(base, distance, &position) ||
        (!lpDistanceToMoveHigh && position > int64_t(UINT32_MAX))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    // Moving -10 from position 5 gives -5 and ends here. Positions past the end are allowed and do
    // not change the file size.
    if (position < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return INVALID_SET_FILE_POINTER;
    }
    if (lseek(file->fd(), position, SEEK_SET) < 0) {
        SetLastError(ErrorFromErrno(errno));
        return INVALID_SET_FILE_POINTER;
    }
    if (lpDistanceToMoveHigh) *lpDistanceToMoveHigh = LONG(uint64_t(position) >> 32);
    SetLastError(ERROR_SUCCESS); // tells a position whose low part is 0xFFFFFFFF from a failure
    return DWORD(uint64_t(position));
}

DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
    auto file = LookupFile(hFile);
    struct stat st;
    if (!file) return INVALID_FILE_SIZE;
    if (fstat(file->fd(), &st) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return INVALID_FILE_SIZE;
    }
    if (lpFileSizeHigh) *lpFileSizeHigh = DWORD(uint64_t(st.st_size) >> 32);
    // A size whose low half is 0xFFFFFFFF looks like INVALID_FILE_SIZE, and the cleared last error
    // tells them apart. A size of 5 GiB returns 0x40000000 with a high part of 1.
    SetLastError(ERROR_SUCCESS);
    return DWORD(uint64_t(st.st_size));
}

BOOL SetEndOfFile(HANDLE hFile) {
    auto file = LookupFile(hFile);
    if (!file) return FALSE;
    if (!file->CanWrite()) return Fail(ERROR_ACCESS_DENIED);
    // The current position becomes the file size: bytes beyond it are cut off, or the file grows
    // with zeros up to it. The position itself stays.
    off_t position = lseek(file->fd(), 0, SEEK_CUR);
    if (position < 0 || ftruncate(file->fd(), position) != 0) return FailErrno();
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE hFile) {
    auto file = LookupFile(hFile);
    if (!file) return FALSE;
    if (!file->CanWrite()) return Fail(ERROR_ACCESS_DENIED);
    if (fsync(file->fd()) != 0) return FailErrno();
    return TRUE;
}

BOOL GetFileTime(HANDLE hFile, LPFILETIME lpCreationTime, LPFILETIME lpLastAccessTime,
                 LPFILETIME lpLastWriteTime) {
    auto file = LookupFile(hFile);
    if (!file) return FALSE;
    struct stat st;
    if (fstat(file->fd(), &st) != 0) return FailErrno();
    // Each time is optional, and null pointers are skipped.
    if (lpCreationTime) *lpCreationTime = CreationTimeOf(file->fd(), file->host(), st);
    if (lpLastAccessTime) *lpLastAccessTime = FileTimeFromHost(st.st_atim);
    if (lpLastWriteTime) *lpLastWriteTime = FileTimeFromHost(st.st_mtim);
    return TRUE;
}

BOOL SetFileTime(HANDLE hFile, const FILETIME*, const FILETIME* lpLastAccessTime,
                 const FILETIME* lpLastWriteTime) {
    auto file = LookupFile(hFile);
    if (!file) return FALSE;
    if (!file->CanWrite()) return Fail(ERROR_ACCESS_DENIED);
    // UTIME_OMIT leaves a time unchanged, so null arguments keep the present value. The creation
    // time argument is ignored, as Linux has no call to set it.
    struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
    if (lpLastAccessTime) times[0] = HostTimeFromFileTime(*lpLastAccessTime);
    if (lpLastWriteTime) times[1] = HostTimeFromFileTime(*lpLastWriteTime);
    if (futimens(file->fd(), times) != 0) return FailErrno();
    return TRUE;
}

BOOL GetFileInformationByHandle(HANDLE hFile, LPBY_HANDLE_FILE_INFORMATION lpFileInformation) {
    auto file = LookupFile(hFile);
    if (!file) return FALSE;
    if (!lpFileInformation) return Fail(ERROR_INVALID_PARAMETER);
    struct stat st;
    if (fstat(file->fd(), &st) != 0) return FailErrno();
    BY_HANDLE_FILE_INFORMATION& info = *lpFileInformation;
    // Clears the whole structure first, so that no field keeps old contents of the caller's
    // buffer.
    info = {};
    info.dwFileAttributes = DeviceAttributes(file->host(), st, file->readOnlyMount());
    info.ftCreationTime = CreationTimeOf(file->fd(), file->host(), st);
    info.ftLastAccessTime = FileTimeFromHost(st.st_atim);
    info.ftLastWriteTime = FileTimeFromHost(st.st_mtim);
    info.dwVolumeSerialNumber = DWORD(st.st_dev);
    info.nFileSizeHigh = DWORD(uint64_t(st.st_size) >> 32);
    info.nFileSizeLow = DWORD(uint64_t(st.st_size));
    info.nNumberOfLinks = DWORD(st.st_nlink);
    // The inode number split into halves. Together with the volume number it shows whether two
    // handles refer to the same file, while dwOID carries only the low 32 bits.
    info.nFileIndexHigh = DWORD(uint64_t(st.st_ino) >> 32);
    info.nFileIndexLow = DWORD(uint64_t(st.st_ino));
    info.dwOID = DWORD(uint64_t(st.st_ino));
    return TRUE;
}
