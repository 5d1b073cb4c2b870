// The attributes that the host file system lacks (read-only, hidden, system, archive,
// temporary), kept per file: in a user extended attribute where the host file system has
// them, otherwise in a sidecar store in the platform's private folder. Setting
// WCE_ATTRIBUTE_STORE=sidecar uses the sidecar store everywhere.
//
// Nothing is stored for the defaults (archive for a file, none for a folder), so most files
// cost nothing. Both stores are shared by every process on the device root.
#pragma once

#include <sys/stat.h>

#include <string>

#include "wce/files.h"

namespace wce {

constexpr DWORD kStoredFileAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                        FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                        FILE_ATTRIBUTE_TEMPORARY;
constexpr DWORD kStoredFolderAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                          FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

// The stored attributes of an existing host file or folder (the defaults when none are
// stored); no DIRECTORY or NORMAL bit.
DWORD StoredAttributes(const std::string& host, bool folder);
// Stores the attributes (masked to what the kind keeps). False with *error set.
bool StoreAttributes(const std::string& host, bool folder, DWORD attributes, DWORD* error);
// What the device reports: the stored attributes, DIRECTORY for folders, READONLY for files of
// a read-only mount, NORMAL for a file with none.
DWORD DeviceAttributes(const std::string& host, const struct stat& st, bool readOnlyMount);
// What the device reports for stored attributes, as DeviceAttributes does.
DWORD ReportedAttributes(DWORD stored, bool folder, bool readOnlyMount);

// The stored attributes of the entries of one host folder, read through the folder's
// descriptor (symbolic links followed, as StoredAttributes does), for a folder search.
class FolderAttributes {
public:
    FolderAttributes(int folderFd, const std::string& folderHost);
    // What the device reports for the entry name of the folder, as DeviceAttributes does.
    DWORD DeviceAttributesOf(const char* name, bool folder, bool readOnlyMount);
    // The stored attributes of the entry name, as StoredAttributes gives them.
    DWORD StoredOf(const char* name, bool folder);
    // Whether the attributes come from the sidecar store rather than the files themselves.
    bool FromSidecar() const { return sidecar_; }

private:

    int folderFd_;
    std::string folderHost_;
    std::string entryHost_; // scratch: folderHost_ + "/" + name
    bool sidecar_;
};

// Keep the sidecar store in step with the host: after a file or folder was removed (drops
// everything stored for it and below it), and after it was renamed.
void ForgetAttributes(const std::string& host);
void MoveAttributes(const std::string& from, const std::string& to);

} // namespace wce
