// Registry helpers: one named value of an open key, read or written as one type. They return
// the registry's error code.
#include "mivora/mivora.h"
#include "wce/guid.h"

namespace {

constexpr DWORD kMaxStringChars = 0x7FFFFFFF;

// Terminates a string value shorter than the buffer (size characters) after its data (bytes);
// a value that fills the buffer stays as the system stored it.
void TerminateShorterString(LPWSTR buffer, DWORD size, DWORD bytes) {
    const DWORD chars = bytes / sizeof(WCHAR) + bytes % sizeof(WCHAR);
    if (chars < size) buffer[chars] = 0;
}

LONG SetValue(HKEY key, LPCWSTR name, DWORD type, const void* data, DWORD bytes) {
    return RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), bytes);
}

LONG QueryValue(HKEY key, LPCWSTR name, void* data, DWORD* bytes) {
    return RegQueryValueExW(key, name, nullptr, nullptr, static_cast<LPBYTE>(data), bytes);
}

} // namespace

LONG ReadStringRegKey(HKEY key, LPCWSTR name, LPWSTR buffer, DWORD size) {
    if (size > kMaxStringChars) size = kMaxStringChars;
    DWORD bytes = size * sizeof(WCHAR);
    const LONG result = QueryValue(key, name, buffer, &bytes);
    if (result == ERROR_SUCCESS && buffer) TerminateShorterString(buffer, size, bytes);
    return result;
}

LONG WriteStringRegKey(HKEY key, LPCWSTR name, LPCWSTR text) {
    if (!text) return ERROR_INVALID_PARAMETER;
    const size_t chars = wcslen(text) + 1;
    if (chars > kMaxStringChars) return ERROR_INVALID_PARAMETER;
    return SetValue(key, name, REG_SZ, text, static_cast<DWORD>(chars * sizeof(WCHAR)));
}

LONG ReadDwordRegKey(HKEY key, LPCWSTR name, DWORD* value) {
    if (!value) return ERROR_INVALID_PARAMETER;
    DWORD bytes = sizeof(DWORD);
    return QueryValue(key, name, value, &bytes);
}

LONG ReadBoolRegKey(HKEY key, LPCWSTR name, BOOL* value) {
    return ReadDwordRegKey(key, name, reinterpret_cast<DWORD*>(value));
}

LONG WriteDwordRegKey(HKEY key, LPCWSTR name, DWORD value) {
    return SetValue(key, name, REG_DWORD, &value, sizeof value);
}

LONG WriteBoolRegKey(HKEY key, LPCWSTR name, BOOL value) {
    return WriteDwordRegKey(key, name, static_cast<DWORD>(value));
}

LONG ReadBinaryRegKey(HKEY key, LPCWSTR name, LPBYTE data, DWORD* size) {
    if (!size) return ERROR_INVALID_PARAMETER;
    return QueryValue(key, name, data, size);
}

LONG WriteBinaryRegKey(HKEY key, LPCWSTR name, const BYTE* data, DWORD size) {
    return SetValue(key, name, REG_BINARY, data, size);
}

LONG ReadGuidRegKey(HKEY key, LPCWSTR name, GUID* guid) {
    if (!guid) return ERROR_INVALID_PARAMETER;
    // One character beyond the read's buffer ends a text that fills it.
    WCHAR text[MAX_PATH + 1];
    text[MAX_PATH] = 0;
    const LONG result = ReadStringRegKey(key, name, text, MAX_PATH);
    if (result != ERROR_SUCCESS) return result;
    CLSIDFromString(text[0] ? text : u"{00000000-0000-0000-0000-000000000000}", guid);
    return result;
}

LONG WriteGuidRegKey(HKEY key, LPCWSTR name, GUID guid) {
    return SetValue(key, name, REG_BINARY, &guid, sizeof guid);
}
