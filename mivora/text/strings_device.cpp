// String helpers over the kernel and the file system: error texts and shortcut files.
#include <cstdlib>

#include "mivora/mivora.h"

namespace {

// A heap copy of text converted from the device's ANSI code page; null without memory.
WCHAR* FromAnsi(LPCSTR text) {
    // A source length of -1 makes the count include the terminator, so even an empty text gives 1
    // and a size of 0 means failure.
    const int size = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (size <= 0) return nullptr;
    WCHAR* wide = static_cast<WCHAR*>(std::malloc(size * sizeof(WCHAR)));
    if (wide && MultiByteToWideChar(CP_ACP, 0, text, -1, wide, size) != size) {
        std::free(wide);
        return nullptr;
    }
    return wide;
}

// Writes the whole of bytes to a new or emptied file with the temporary attribute.
BOOL WriteNewFile(LPCWSTR path, const char* bytes, DWORD size) {
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (file == INVALID_HANDLE_VALUE) return FALSE;
    DWORD written = 0;
    // A short write counts as a failure too, so TRUE means that the whole content was accepted.
    const BOOL ok = WriteFile(file, bytes, size, &written, nullptr) && written == size;
    CloseHandle(file);
    return ok;
}

} // namespace

extern "C" {

// Returns the message's length without its terminator, or 0 when the system has no text for the
// code. When a text is found, length is filled only if destination is null, and then counts the
// terminator: ask for the size first, then call again with a buffer that large.
DWORD GetErrorText(DWORD errorCode, LPWSTR destination, DWORD* length) {
    WCHAR* text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in text, hence the
    // cast of a pointer to the pointer; LocalFree must release it. IGNORE_INSERTS leaves
    // placeholders alone, as no arguments are passed.
    const DWORD result = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, errorCode, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    if (result && text) {
        NKDbgPrintfW(u"Error Message Text Info:%s\r\n", text);
        if (destination) {
            wcscpy(destination, text);
        } else if (length) {
            *length = static_cast<DWORD>(wcslen(text)) + 1;
        }
        LocalFree(text);
        return result;
    }
    static const WCHAR unknown[] = u"Unknown Error!";
    NKDbgPrintfW(u"Format Message 0x%x Failure\r\n", errorCode);
    if (destination) wcscpy(destination, unknown);
    if (length) *length = sizeof(unknown) / sizeof(WCHAR);
    return result;
}

// The file holds a character count, "#" and the quoted target. The count includes both quotes:
// \a.exe has 6 characters and gives 8#"\a.exe".
BOOL WCECreateShortcutW(LPCWSTR shortcut, LPCWSTR target) {
    if (!shortcut || !target) return FALSE;
    const size_t targetLength = wcslen(target);
    if (targetLength > 0x7FFFFF00u) return FALSE;
    // The 16 extra characters cover up to ten digits, "#", two quotes and the terminator.
    const size_t textSize = targetLength + 16;
    WCHAR* text = static_cast<WCHAR*>(std::malloc(textSize * sizeof(WCHAR)));
    if (!text) return FALSE;
    BOOL ok = FALSE;
    if (swprintf(text, textSize, u"%d#\"%s\"", static_cast<int>(targetLength + 2), target) > 0) {
        const int size = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
        char* bytes = size > 0 ? static_cast<char*>(std::malloc(size)) : nullptr;
        if (bytes &&
            WideCharToMultiByte(CP_ACP, 0, text, -1, bytes, size, nullptr, nullptr) == size) {
            // The converted size counts the terminator, which does not belong in the file.
            ok = WriteNewFile(shortcut, bytes, static_cast<DWORD>(size - 1));
        }
        std::free(bytes);
    }
    std::free(text);
    return ok;
}

BOOL WCECreateShortcutA(LPCSTR shortcut, LPCSTR target) {
    if (!shortcut || !target) return FALSE;
    WCHAR* wideShortcut = FromAnsi(shortcut);
    WCHAR* wideTarget = FromAnsi(target);
    const BOOL ok = wideShortcut && wideTarget && WCECreateShortcutW(wideShortcut, wideTarget);
    std::free(wideShortcut);
    std::free(wideTarget);
    return ok;
}

} // extern "C"
