// Calls on names: attributes, folders, deleting, moving, copying, free space.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "files/attributes.h"
#include "files/open_file.h"
#include "files/paths.h"
#include "wce/kernel.h"

namespace wce {
namespace {

// Returns FALSE so that a caller can set the error and leave in one statement; in functions
// returning bool it converts to false.
BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// Resolves a path that must exist; false with the last error set otherwise.
bool ResolveExisting(LPCWSTR devicePath, ResolvedPath* path) {
    DWORD error = ERROR_SUCCESS;
    if (!ResolveDevicePath(devicePath, false, path, &error)) return Fail(error);
    // A missing last part and a missing folder on the way to it are told apart, as callers of the
    // Windows API expect.
    if (!path->exists)
        return Fail(path->parentExists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
    return true;
}

// Copies one file into another, as CopyFileW does: the source shared for reading only, so
// that copying a file onto itself is a sharing violation rather than a truncation.
bool CopyDeviceFile(LPCWSTR from, LPCWSTR to, bool failIfExists, DWORD* error) {
    // The source is opened first, so a missing or locked source leaves the target untouched.
    // Errors go to the caller through error, and each way out closes what was opened.
    OpenedFile source, target;
    OpenRequest reading;
    reading.access = GENERIC_READ;
    reading.share = FILE_SHARE_READ;
    reading.disposition = OPEN_EXISTING;
    if (!OpenDeviceFile(from, reading, &source, error)) return false;
    struct stat st;
    if (fstat(source.fd, &st) != 0) {
        *error = ErrorFromErrno(errno);
        close(source.fd);
        return false;
    }
    OpenRequest writing;
    writing.access = GENERIC_WRITE;
    writing.disposition = failIfExists ? CREATE_NEW : CREATE_ALWAYS;
    // The target is opened with the source's stored attributes, so a copy carries them without a
    // separate step.
    writing.attributes = StoredAttributes(source.host, false);
    if (!OpenDeviceFile(to, writing, &target, error)) {
        close(source.fd);
        return false;
    }
    DWORD failure = ERROR_SUCCESS;
    char buffer[65536];
    while (failure == ERROR_SUCCESS) {
        ssize_t n = read(source.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failure = ErrorFromErrno(errno);
        if (n <= 0) break;
        // A write may take only part of the buffer: of 65536 bytes, if 40000 are written, the next
        // round starts at 40000 with 25536 left.
        for (ssize_t done = 0; failure == ERROR_SUCCESS && done < n;) {
            ssize_t w = write(target.fd, buffer + done, size_t(n - done));
            if (w < 0 && errno == EINTR) continue;
            // A write of zero bytes counts as a full disk; otherwise the loop would try the same
            // bytes for ever.
            if (w <= 0) failure = w == 0 ? ERROR_DISK_FULL : ErrorFromErrno(errno);
            done += w;
        }
    }
    // Set after the last write, since each write moves the modification time to now.
    if (failure == ERROR_SUCCESS) {
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        futimens(target.fd, times);
    }
    close(source.fd);
    close(target.fd);
    if (failure == ERROR_SUCCESS) return true;
    // Removes a partial copy only if this call created the target; a file that was there before
    // keeps its name.
    if (!target.existed) unlink(target.host.c_str());
    *error = failure;
    return false;
}

// The slash test keeps "/a/bc" from counting as inside "/a/b". The size test excludes the folder
// itself and keeps the index within the string.
bool IsInside(const std::string& host, const std::string& folder) {
    return host.size() > folder.size() && host.compare(0, folder.size(), folder) == 0 &&
           host[folder.size()] == '/';
}

} // namespace
} // namespace wce

using namespace wce;

DWORD GetFileAttributesW(LPCWSTR lpFileName) {
    ResolvedPath path;
    if (!ResolveExisting(lpFileName, &path)) return INVALID_FILE_ATTRIBUTES;
    return DeviceAttributes(path.host, path.st, path.readOnly);
}

BOOL SetFileAttributesW(LPCWSTR lpFileName, DWORD dwFileAttributes) {
    ResolvedPath path;
    if (!ResolveExisting(lpFileName, &path)) return FALSE;
    if (path.Fixed() || path.readOnly) return Fail(ERROR_ACCESS_DENIED);
    DWORD error = ERROR_SUCCESS;
    if (!StoreAttributes(path.host, path.IsFolder(), dwFileAttributes, &error)) return Fail(error);
    return TRUE;
}

BOOL GetFileAttributesExW(LPCWSTR lpFileName, GET_FILEEX_INFO_LEVELS fInfoLevelId,
                          LPVOID lpFileInformation) {
    if (fInfoLevelId != GetFileExInfoStandard || !lpFileInformation) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    ResolvedPath path;
    if (!ResolveExisting(lpFileName, &path)) return FALSE;
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    data.dwFileAttributes = DeviceAttributes(path.host, path.st, path.readOnly);
    data.ftCreationTime = CreationTimeOf(-1, path.host, path.st);
    data.ftLastAccessTime = FileTimeFromHost(path.st.st_atim);
    data.ftLastWriteTime = FileTimeFromHost(path.st.st_mtim);
    if (!path.IsFolder()) {
        // A file of 5 GiB, 0x140000000 bytes, gives a high part of 1 and a low part of 0x40000000.
        data.nFileSizeHigh = DWORD(uint64_t(path.st.st_size) >> 32);
        data.nFileSizeLow = DWORD(uint64_t(path.st.st_size));
    }
    *static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(lpFileInformation) = data;
    return TRUE;
}

BOOL CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES) {
    ResolvedPath path;
    DWORD error = ERROR_SUCCESS;
    if (!ResolveDevicePath(lpPathName, false, &path, &error)) return Fail(error);
    // The checks above give the specific errors; mkdir still decides, so a name taken in the
    // meantime fails there.
    if (path.exists) return Fail(ERROR_ALREADY_EXISTS);
    if (!path.parentExists) return Fail(ERROR_PATH_NOT_FOUND);
    if (path.readOnly) return Fail(ERROR_ACCESS_DENIED);
    std::string host = path.GivenHost();
    if (mkdir(host.c_str(), 0777) != 0) return Fail(ErrorFromErrno(errno));
    ForgetAttributes(host); // anything a removed namesake left in the sidecar store
    return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR lpPathName) {
    ResolvedPath path;
    if (!ResolveExisting(lpPathName, &path)) return FALSE;
    // Checked before access, so a plain file gets ERROR_DIRECTORY even where nothing may be
    // changed.
    if (!path.IsFolder()) return Fail(ERROR_DIRECTORY);
    if (path.Fixed() || path.readOnly) return Fail(ERROR_ACCESS_DENIED);
    if (rmdir(path.host.c_str()) != 0) {
        // POSIX lets rmdir report a folder with entries as EEXIST as well as ENOTEMPTY. EEXIST is
        // caught here because elsewhere it means that a name is taken.
        return Fail(errno == EEXIST ? ERROR_DIR_NOT_EMPTY : ErrorFromErrno(errno));
    }
    ForgetAttributes(path.host);
    return TRUE;
}

BOOL DeleteFileW(LPCWSTR lpFileName) {
    ResolvedPath path;
    if (!ResolveExisting(lpFileName, &path)) return FALSE;
    // The host's unlink goes by the permissions of the parent folder, not of the file, so the
    // stored read-only attribute has to be checked here.
    if (path.IsFolder() || path.readOnly ||
        (StoredAttributes(path.host, false) & FILE_ATTRIBUTE_READONLY)) {
        return Fail(ERROR_ACCESS_DENIED);
    }
    // The host would unlink an open file without complaint, so the sharing rule is applied before
    // the call.
    if (FileInUse(path.host)) return Fail(ERROR_SHARING_VIOLATION);
    if (unlink(path.host.c_str()) != 0) return Fail(ErrorFromErrno(errno));
    ForgetAttributes(path.host);
    return TRUE;
}

// Renames in one step where the host can, and copies then deletes a plain file where the target
// lies on another file system. An existing target is refused, except when it is the source itself
// under another spelling.
BOOL MoveFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName) {
    ResolvedPath from, to;
    if (!ResolveExisting(lpExistingFileName, &from)) return FALSE;
    DWORD error = ERROR_SUCCESS;
    if (!ResolveDevicePath(lpNewFileName, false, &to, &error)) return Fail(error);
    if (from.Fixed() || from.readOnly || to.Fixed() || to.readOnly) {
        return Fail(to.Fixed() && to.exists ? ERROR_ALREADY_EXISTS : ERROR_ACCESS_DENIED);
    }
    if (!to.parentExists) return Fail(ERROR_PATH_NOT_FOUND);
    std::string target = to.GivenHost();
    if (to.exists) {
        // Look-ups ignore case, so renaming "readme.txt" to "README.TXT" finds the source as its
        // own target; that must go on to the rename. Comparing the parents keeps a hard link in
        // another folder from passing as the same entry.
        bool sameEntry = to.st.st_dev == from.st.st_dev && to.st.st_ino == from.st.st_ino &&
                         to.parentHost == from.parentHost;
        if (!sameEntry) return Fail(ERROR_ALREADY_EXISTS);
        if (target == from.host) return TRUE; // the very same name
    }
    bool folder = from.IsFolder();
    if (!folder && FileInUse(from.host)) return Fail(ERROR_SHARING_VIOLATION);
    // Must come before the rename: the host reports moving a folder into itself as EINVAL, which
    // the code below takes for a missing RENAME_NOREPLACE.
    if (folder && IsInside(target, from.host)) return Fail(ERROR_INVALID_PARAMETER);
    // The kernel checks and renames in one step, so a file created at the target since it was
    // resolved is not replaced.
    int result = renameat2(AT_FDCWD, from.host.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
    if (result != 0 && errno == EINVAL) {
        // A file system without RENAME_NOREPLACE: check, then rename.
        struct stat st;
        // lstat, not stat, so that a symbolic link counts as a taken name even if it leads
        // nowhere.
        if (lstat(target.c_str(), &st) == 0) return Fail(ERROR_ALREADY_EXISTS);
        result = rename(from.host.c_str(), target.c_str());
    }
    // A folder is not copied across file systems; it falls through and fails with the error for
    // EXDEV.
    if (result != 0 && errno == EXDEV && !folder) {
        // Another host file system (a mount): copy, then delete the original.
        if (!CopyDeviceFile(lpExistingFileName, lpNewFileName, true, &error)) return Fail(error);
        // If the original cannot be removed, the call fails and both files remain.
        if (unlink(from.host.c_str()) != 0) return Fail(ErrorFromErrno(errno));
        // Forgotten rather than moved, because the copy was already created with the attributes.
        ForgetAttributes(from.host);
        return TRUE;
    }
    if (result != 0) return Fail(ErrorFromErrno(errno));
    // Only after the rename has succeeded, so that a failed move leaves the attributes with the
    // old name.
    MoveAttributes(from.host, target);
    return TRUE;
}

BOOL CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists) {
    DWORD error = ERROR_SUCCESS;
    if (!CopyDeviceFile(lpExistingFileName, lpNewFileName, bFailIfExists != FALSE, &error)) {
        return Fail(error);
    }
    return TRUE;
}

BOOL GetDiskFreeSpaceExW(LPCWSTR lpDirectoryName, PULARGE_INTEGER lpFreeBytesAvailableToCaller,
                         PULARGE_INTEGER lpTotalNumberOfBytes,
                         PULARGE_INTEGER lpTotalNumberOfFreeBytes) {
    ResolvedPath path;
    // A null folder name means the root of the device.
    if (!ResolveExisting(lpDirectoryName ? lpDirectoryName : u"\\", &path)) return FALSE;
    struct statvfs vfs;
    if (statvfs(path.host.c_str(), &vfs) != 0) return Fail(ErrorFromErrno(errno));
    if (lpFreeBytesAvailableToCaller) {
        // f_bavail leaves out the blocks reserved for privileged users, which f_bfree below
        // includes. Counts are in units of f_frsize, so 1000 blocks of 4096 give 4096000 bytes;
        // the cast comes first so that the product is formed in 64 bits.
        lpFreeBytesAvailableToCaller->QuadPart = ULONGLONG(vfs.f_bavail) * vfs.f_frsize;
    }
    if (lpTotalNumberOfBytes)
        lpTotalNumberOfBytes->QuadPart = ULONGLONG(vfs.f_blocks) * vfs.f_frsize;
    if (lpTotalNumberOfFreeBytes) {
        lpTotalNumberOfFreeBytes->QuadPart = ULONGLONG(vfs.f_bfree) * vfs.f_frsize;
    }
    return TRUE;
}
