// Files and the device's services: file lists on the clipboard, the file explorer's remembered
// folder, the storage card's name and the Open/Save dialog.
#include <cstring>

#include "mivora/text/files_paths.h"
#include "wce/memguard.h"

using namespace mivora;

namespace {

// The clipboard's file list: a 20-byte header whose first field is the offset of the names.
constexpr DWORD kFileListHeader = 20;
constexpr DWORD kBlockCharsAlign = 16;

constexpr LPCWSTR kExplorerKey = u"SOFTWARE\\Microsoft\\File Explorer";
constexpr LPCWSTR kExplorerValue = u"LocalPath";
constexpr LPCWSTR kStorageProfileKey = u"System\\StorageManager\\Profiles\\SDMemory";

// The explorer's key, made below "SOFTWARE\Microsoft" when missing; null when neither works.
HKEY OpenExplorerKey() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kExplorerKey, 0, 0, &key) == ERROR_SUCCESS) return key;
    HKEY microsoft = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\Microsoft", 0, 0, &microsoft) !=
        ERROR_SUCCESS)
        return nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExW(microsoft, u"File Explorer", 0, nullptr, REG_OPTION_NON_VOLATILE, 0,
                        nullptr, &key, &disposition) != ERROR_SUCCESS)
        key = nullptr;
    RegCloseKey(microsoft);
    return key;
}

// Copies every path of a file list block; the block's size bounds the walk.
void PasteFileList(const BYTE* block, SIZE_T size, LPCWSTR destination, CopyFileOptions* options) {
    if (size < kFileListHeader) return;
    const size_t units = (size - kFileListHeader) / sizeof(WCHAR);
    WCHAR path[MAX_PATH];
    size_t at = 0;
    while (at < units) {
        size_t length = 0;
        // The names are read unit by unit: the block need not be aligned for WCHAR.
        auto unit = [&](size_t i) {
            WCHAR c;
            memcpy(&c, block + kFileListHeader + i * sizeof(WCHAR), sizeof c);
            return c;
        };
        while (at + length < units && unit(at + length) != 0) ++length;
        if (length == 0 || at + length == units) return; // the end, or an unterminated name
        // A name too long for the buffer is skipped, but the position still moves past it, so the
        // names behind it are copied.
        if (length < MAX_PATH) {
            for (size_t i = 0; i < length; ++i) path[i] = unit(at + i);
            path[length] = 0;
            FixToFileNameW(path);
            WCHAR name[MAX_PATH], target[MAX_PATH];
            if (GetFileShortNameW(name, path) && name[0] != 0 &&
                CombinePathNameW(target, destination, name)) {
                if (IsFileDirectoryW(path)) {
                    CopyFolderTree(path, target, options);
                } else {
                    CopyFileByProper(path, target, options);
                }
            }
        }
        at += length + 1;
    }
}

// The extension of the selected filter pattern ("*.txt;*.log" gives ".txt"), or "".
void SelectedExtension(WCHAR (&extension)[MAX_PATH], LPCWSTR filter, DWORD index) {
    extension[0] = 0;
    LPCWSTR pair = filter;
    // Each step must land on the next pair's description, so GetFileTypeLength has to count both
    // texts of a pair with their nulls.
    for (DWORD i = 1; i < index && pair[0] != 0; ++i) pair += GetFileTypeLength(pair);
    if (pair[0] == 0) return;
    LPCWSTR pattern = pair + wcslen(pair) + 1;
    LPCWSTR dot = wcschr(pattern, u'.');
    if (!dot) return;
    size_t length = 0;
    while (dot[length] != 0 && dot[length] != u';' && dot[length] != u' ' &&
           length + 1 < MAX_PATH)
        ++length;
    wcsncpy(extension, dot, length);
    extension[length] = 0;
    if (_wcsicmp(extension, u".*") == 0 || wcscmp(extension, u".") == 0) extension[0] = 0;
}

} // namespace

void ClipboardCopyFile(CPtrListCtrl* paths) {
    if (!paths || paths->GetCount() == 0) return;
    if (!OpenClipboard(nullptr)) return;
    EmptyClipboard();
    size_t chars = 0;
    for (int i = 0, n = paths->GetCount(); i < n; ++i) {
        if (auto path = static_cast<LPCWSTR>(paths->GetAt(i))) chars += wcslen(path) + 1;
    }
    // The 21 covers the header, which takes the space of 10 characters, and the closing null; the
    // sum is rounded up to a multiple of 16. One path of 6 characters needs 7 with its null, and 7
    // + 21 = 28 becomes 32.
    const size_t blockChars =
        (chars + 21 + kBlockCharsAlign - 1) / kBlockCharsAlign * kBlockCharsAlign;
    // LHND zeroes the block, which supplies the empty name that ends the list and clears the rest
    // of the header.
    HLOCAL block = LocalAlloc(LHND, blockChars * sizeof(WCHAR));
    if (block) {
        auto bytes = static_cast<BYTE*>(LocalLock(block));
        const DWORD offset = kFileListHeader;
        memcpy(bytes, &offset, sizeof offset);
        auto names = reinterpret_cast<LPWSTR>(bytes + kFileListHeader);
        for (int i = 0, n = paths->GetCount(); i < n; ++i) {
            auto path = static_cast<LPCWSTR>(paths->GetAt(i));
            if (!path) continue;
            wcscpy(names, path);
            names += wcslen(path) + 1;
        }
        LocalUnlock(block);
    }
    // After a successful SetClipboardData the system owns the block, so it is freed only when that
    // call failed.
    if (!block || !SetClipboardData(CF_HDROP, block)) {
        DWORD length = 0;
        GetErrorText(GetLastError(), nullptr, &length);
        if (block) LocalFree(block);
    }
    CloseClipboard();
}

// The clipboard stays open during the whole copy, including any overwrite questions, because the
// block belongs to the clipboard and is read in place.
void ClipboardPasteFile(LPCWSTR destination, CopyFileOptions* options) {
    WCHAR folder[MAX_PATH];
    if (!CopyBounded(folder, destination)) return;
    if (!OpenClipboard(nullptr)) return;
    if (HANDLE block = GetClipboardData(CF_HDROP)) {
        const SIZE_T size = LocalSize(block);
        if (auto bytes = static_cast<const BYTE*>(LocalLock(block))) {
            PasteFileList(bytes, size, folder, options);
            LocalUnlock(block);
        }
    }
    CloseClipboard();
}

HRESULT WCEGetSDPathName(LPWSTR buffer, DWORD size) {
    if (!buffer) return E_FAIL;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kStorageProfileKey, 0, 0, &key) != ERROR_SUCCESS)
        return E_FAIL;
    const LONG result = ReadStringRegKey(key, u"Folder", buffer, size);
    RegCloseKey(key);
    return result == ERROR_SUCCESS ? S_OK : E_FAIL;
}

// TRUE means that the key could be opened, not that a stored folder was found: a missing,
// unterminated or vanished folder is replaced by the root "\". With room for one character, the
// buffer gets an empty text instead.
BOOL WCEGetCurrentDirectory(LPWSTR buffer, DWORD size, LPCWSTR valueName) {
    if (!buffer || size == 0) return FALSE;
    BOOL result = FALSE;
    const bool completed = WceGuarded([&] {
        HKEY key = OpenExplorerKey();
        // This leaves just the guarded block; result is still FALSE and is returned below.
        if (!key) return;
        result = TRUE;
        const LONG read = ReadStringRegKey(key, valueName ? valueName : kExplorerValue, buffer, size);
        RegCloseKey(key);
        // The length is checked before IsFileDirectoryW, which needs a terminated text.
        const bool folder =
            read == ERROR_SUCCESS && wcsnlen(buffer, size) < size && IsFileDirectoryW(buffer);
        if (!folder) {
            buffer[0] = size > 1 ? u'\\' : 0;
            if (size > 1) buffer[1] = 0;
        }
    });
    return completed ? result : E_UNEXPECTED;
}

BOOL WCESetCurrentDirectory(LPWSTR folder, LPCWSTR valueName) {
    if (!folder) return FALSE;
    BOOL result = FALSE;
    const bool completed = WceGuarded([&] {
        // This changes the caller's buffer. A path that is not a folder is stored as an empty
        // text, which WCEGetCurrentDirectory later turns into the root.
        if (!IsFileDirectoryW(folder)) folder[0] = 0;
        HKEY key = OpenExplorerKey();
        if (!key) return;
        result = WriteStringRegKey(key, valueName ? valueName : kExplorerValue, folder) ==
                 ERROR_SUCCESS;
        RegCloseKey(key);
    });
    return completed ? result : E_UNEXPECTED;
}

// Returns 1 with the chosen path in output, which must hold MAX_PATH characters, or 0 when the
// dialog is cancelled or fails, or a given path does not fit; output is then left unchanged.
int GetSaveOpenFileName(HWND owner, HINSTANCE instance, LPCWSTR filter, DWORD filterIndex,
                        BOOL save, LPCWSTR title, LPCWSTR initialFolder, LPCWSTR initialFile,
                        LPWSTR output) {
    if (!output) return 0;
    WCHAR folder[MAX_PATH], file[MAX_PATH] = {};
    if (initialFolder) {
        if (!CopyBounded(folder, initialFolder)) return 0;
    } else {
        GetProgramFilePathW(folder);
    }
    if (wcslen(folder) + 1 >= MAX_PATH) return 0;
    FixToPathNameW(folder);
    if (initialFile && !CopyBounded(file, initialFile)) return 0;

    OPENFILENAMEW dialog = {};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.hInstance = instance;
    // The literal's own null follows the written one, giving the double null that ends a filter
    // list.
    dialog.lpstrFilter = filter ? filter : u"All File (*.*)\0*.*\0";
    dialog.nFilterIndex = filterIndex;
    dialog.lpstrFile = file;
    dialog.nMaxFile = MAX_PATH;
    dialog.lpstrInitialDir = folder;
    dialog.lpstrTitle = title;
    dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT;
    if (!(save ? GetSaveFileNameW(&dialog) : GetOpenFileNameW(&dialog))) return 0;
    wcscpy(output, file);

    WCHAR extension[MAX_PATH];
    GetFileExtNameW(extension, output);
    if (save && filter && extension[0] == 0) {
        // The dialog has put the user's choice of filter into nFilterIndex, so it is read from
        // there and not from the filterIndex argument.
        SelectedExtension(extension, filter, dialog.nFilterIndex);
        const size_t used = wcslen(output);
        if (wcslen(extension) < MAX_PATH - used) wcscpy(output + used, extension);
    }
    return 1;
}
