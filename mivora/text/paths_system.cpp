// Paths that involve the device: creating a chain of folders, the running program's folder.
#include "mivora/mivora.h"
#include "wce/module.h"

namespace {

DWORD Attributes(LPCWSTR path) {
    return GetFileAttributesW(path);
}

bool IsExistingFile(LPCWSTR path) {
    const DWORD attributes = Attributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsRoot(LPCWSTR folder) {
    return folder[0] == 0 || (folder[0] == u'\\' && folder[1] == 0);
}

bool IsFolder(LPCWSTR folder) {
    if (IsRoot(folder)) return true;
    const DWORD attributes = Attributes(folder);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace

void CreateMultiDirectoryW(LPCWSTR path) {
    if (!path || wcsnlen(path, MAX_PATH) >= MAX_PATH) return;
    WCHAR folder[MAX_PATH];
    if (IsExistingFile(path)) {
        GetFileParentDirW(folder, path);
    } else {
        wcscpy(folder, path);
    }
    FixToFileNameW(folder);

    // Climb to the first folder that exists. Every parent is a prefix of the path, so the
    // missing folders are remembered by their lengths and then created from the top down.
    int missing[MAX_PATH];
    int count = 0;
    WCHAR current[MAX_PATH];
    wcscpy(current, folder);
    while (!IsFolder(current)) {
        const int length = static_cast<int>(wcslen(current));
        missing[count++] = length;
        WCHAR parent[MAX_PATH];
        GetFileParentDirW(parent, current);
        FixToFileNameW(parent);
        if (static_cast<int>(wcslen(parent)) >= length) break;
        wcscpy(current, parent);
    }
    while (count > 0) {
        const int length = missing[--count];
        wcsncpy(current, folder, static_cast<size_t>(length));
        current[length] = 0;
        // A failure (the folder appeared meanwhile, or cannot be made) is left as it is.
        CreateDirectoryW(current, nullptr);
    }
}

void CreateMultiDirectoryA(LPCSTR path) {
    if (!path) return;
    WCHAR wide[MAX_PATH];
    if (MultiByteToWideChar(CP_ACP, 0, path, -1, wide, MAX_PATH) == 0) return;
    CreateMultiDirectoryW(wide);
}

void GetProgramFilePathW(LPWSTR destination) {
    if (!destination) return;
    WCHAR program[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        destination[0] = 0;
        return;
    }
    GetFileParentDirW(destination, program);
}

void GetProgramFilePathA(LPSTR destination) {
    if (!destination) return;
    WCHAR folder[MAX_PATH];
    GetProgramFilePathW(folder);
    if (WideCharToMultiByte(CP_ACP, 0, folder, -1, destination, MAX_PATH, nullptr, nullptr) == 0) {
        destination[0] = 0;
    }
}
