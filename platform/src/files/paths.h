// Device paths and the host files behind them.
//
// A device path is backslash-separated (forward slashes are accepted), rooted at "\" (a
// relative path is relative to "\": the device has no current directory), shorter than
// MAX_PATH characters. "." and ".." are applied to the text. Every component that exists is
// found case-insensitively and takes the case it is stored with; a component that does not
// exist keeps the case it was given. Host names are UTF-8.
//
// The device root holds the device's file system, and also the platform's private folder
// (<root>/.wce: the hive, the attribute store), which no device path reaches and no listing
// shows. Host folders may be mounted at device paths (WceMountFolder).
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <vector>

#include "wce/types.h"

namespace wce {

// The host path of a device path. The path need not exist. False with *error set
// (ERROR_INVALID_PARAMETER, ERROR_PATH_NOT_FOUND for an empty path,
// ERROR_FILENAME_EXCED_RANGE, ERROR_INVALID_NAME, ERROR_ACCESS_DENIED for the private
// folder). error may be null.
bool MapDevicePath(const WCHAR* devicePath, std::string* hostPath, DWORD* error);

// The device path of a host file inside the device root or a mount (for example the file of
// a loaded module); false for a host path outside them or inside the private folder.
bool DevicePathFromHost(const std::string& hostPath, std::u16string* devicePath);

// The platform's private host folder, created when missing.
std::string PrivateFolder();

// The case folding of every name comparison of the file system.
char16_t FoldChar(char16_t c);
std::u16string FoldName(std::u16string_view name);
// Whether a name is the platform's private folder (hidden in the device root).
bool IsPrivateName(std::u16string_view name);
// A name the device can use for a file or folder (no control characters, none of
// \ / < > : " | ? *, not "." or "..").
bool IsValidDeviceName(std::u16string_view name);

// Whether a name matches a search pattern: "*" matches any run of characters, "?" one
// character, case-insensitively; a trailing ".*" also matches the end of a name without a dot.
bool MatchesPattern(std::u16string_view pattern, std::u16string_view name);

// Win32 error for a host errno.
DWORD ErrorFromErrno(int err);

// A resolved device path, as the files family uses it.
struct ResolvedPath {
    std::string host;                   // host path; existing components in their stored case
    std::string parentHost;             // host folder that holds (or would hold) the last component
    std::vector<std::u16string> folder; // device components of that folder, stored case
    std::u16string name;                // last component in its stored case (as given when missing)
    std::u16string given;               // last component as given
    bool exists = false;                // the whole path exists; st describes it
    bool parentExists = false;          // the folder exists (true for the root)
    bool root = false;                  // the path is "\"
    bool mountPoint = false;            // the path is a mount point
    bool readOnly = false;              // inside a read-only mount
    bool parentIsDeviceRoot = false;    // the folder is the device root's own host folder
    bool trailingSeparator = false;     // the text ended with a separator
    struct stat st {};

    bool IsFolder() const { return exists && S_ISDIR(st.st_mode); }
    // The root and mount points cannot be removed, renamed or changed.
    bool Fixed() const { return root || mountPoint; }
    // The host path for the last component in the case it was given.
    std::string GivenHost() const;
};

// Resolves a device path. With pattern set, the last component is a search pattern: it may
// hold * and ?, and it is not looked up (name and given hold it). False with *error set as
// MapDevicePath fails.
bool ResolveDevicePath(const WCHAR* devicePath, bool pattern, ResolvedPath* out, DWORD* error);

// A mount point directly inside a device folder.
struct MountEntry {
    std::u16string name; // as it was mounted
    std::string host;
    bool readOnly;
};
std::vector<MountEntry> MountsIn(const std::vector<std::u16string>& folder);

// The device name of a host directory entry, or false when the device must not see it
// (not UTF-8, not a valid device name, or the private folder in the device root).
bool DeviceNameOfHostEntry(std::string_view hostName, bool inDeviceRoot, std::u16string* name);

} // namespace wce
