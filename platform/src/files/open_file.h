// Opening host files for device handles and C streams, with the device's share modes.
//
// Share modes hold between every open file description of a file, in this process and in
// others: each one holds shared open-file-description locks on single bytes far beyond any
// real data, one for being open, one for each right it uses (read, write) and one for each
// right it denies. An opener first takes its own bytes, then looks for a conflicting byte
// held by anyone else, and gives up when it finds one. Two openers that race may therefore
// both fail, but never both succeed against each other's share mode. File systems without
// these locks share everything.
#pragma once

#include <sys/stat.h>

#include <ctime>
#include <string>

#include "files/paths.h"
#include "wce/files.h"

namespace wce {

struct OpenRequest {
    DWORD access = 0;      // GENERIC_READ, GENERIC_WRITE
    DWORD share = 0;       // FILE_SHARE_READ, FILE_SHARE_WRITE
    DWORD disposition = 0; // CREATE_NEW ... TRUNCATE_EXISTING
    DWORD attributes = 0;  // for a new or replaced file
    int hostFlags = 0;     // O_APPEND, O_DSYNC
};

struct OpenedFile {
    int fd = -1;
    bool existed = false;
    bool readOnlyMount = false;
    std::string host;
};

// Opens or creates a device file as CreateFileW does. False with *error set.
bool OpenDeviceFile(const WCHAR* devicePath, const OpenRequest& request, OpenedFile* out,
                    DWORD* error);

// Opens a host file and takes the locks of its share mode; -1 with *error set
// (ERROR_SHARING_VIOLATION on a conflict).
int OpenShared(const std::string& host, int flags, DWORD access, DWORD share, DWORD* error);

// Whether any handle or stream has the file open.
bool FileInUse(const std::string& host);

// FILETIME (100 ns units since 1601) and host times.
FILETIME FileTimeFromHost(const struct timespec& time);
struct timespec HostTimeFromFileTime(const FILETIME& time);
// The creation time of a host file: its birth time where the host keeps one, else its last
// write time.
FILETIME CreationTimeOf(int fd, const std::string& host, const struct stat& st);

} // namespace wce
