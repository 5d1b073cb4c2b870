// The settings store: one reader per value with its default and write-back, and the writers.
#include <cstdlib>
#include <cstring>

#include "quillora/lyrics/settings.h"

namespace {

// Reads a text value of at most chars characters (terminator included) into buffer, which
// then holds the stored text, or the default when the value could not be read; the default
// is then written back.
void ReadTextSetting(HKEY key, const WCHAR* name, const WCHAR* fallback, WCHAR* buffer,
                     DWORD chars) {
    std::memset(buffer, 0, chars * sizeof(WCHAR));
    wcsncpy(buffer, fallback, chars - 1);
    if (ReadStringRegKey(key, name, buffer, chars) == ERROR_SUCCESS) {
        buffer[chars - 1] = 0; // a value that fills the buffer comes without its terminator
        return;
    }
    // A value too long for the buffer may have left a cut copy of itself there.
    std::memset(buffer, 0, chars * sizeof(WCHAR));
    wcsncpy(buffer, fallback, chars - 1);
    WriteStringRegKey(key, name, buffer);
}

DWORD ReadDwordSetting(HKEY key, const WCHAR* name, DWORD fallback) {
    DWORD value = fallback;
    if (ReadDwordRegKey(key, name, &value) != ERROR_SUCCESS) {
        value = fallback;
        WriteDwordRegKey(key, name, value);
    }
    return value;
}

COLORREF ReadColorSetting(HKEY key, const WCHAR* name, const WCHAR* fallback) {
    WCHAR text[SETTINGS_TEXT_CHARS];
    ReadTextSetting(key, name, fallback, text, SETTINGS_TEXT_CHARS);
    return FormatStringToColorW(text);
}

WCHAR* CopyOf(const WCHAR* text) {
    const size_t bytes = (wcslen(text) + 1) * sizeof(WCHAR);
    WCHAR* copy = static_cast<WCHAR*>(std::malloc(bytes));
    if (copy) std::memcpy(copy, text, bytes);
    return copy;
}

// Opens the key for one write, runs it and closes the key.
template <class Write> void WithSettingsKey(Write write) {
    HKEY key = OpenSettingsKey();
    if (!key) return;
    write(key);
    RegCloseKey(key);
}

} // namespace

HKEY OpenSettingsKey() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, SETTINGS_KEY_PATH, 0, KEY_ALL_ACCESS, &key) ==
        ERROR_SUCCESS)
        return key;
    HKEY created = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, SETTINGS_KEY_PATH, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &created, nullptr) != ERROR_SUCCESS)
        return nullptr;
    RegCloseKey(created);
    key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, SETTINGS_KEY_PATH, 0, KEY_ALL_ACCESS, &key) !=
        ERROR_SUCCESS)
        return nullptr;
    return key;
}

void DefaultLyricsFolder(WCHAR* folder) {
    std::memset(folder, 0, MAX_PATH * sizeof(WCHAR));
    if (!SHGetSpecialFolderPath(nullptr, folder, CSIDL_PERSONAL, TRUE)) folder[0] = 0;
    folder[MAX_PATH - 1] = 0;
    if (!folder[0]) {
        wcscpy(folder, u"\\My Document\\");
    } else {
        const size_t length = wcslen(folder);
        if (length > 1 && folder[length - 1] != u'\\')
            wcsncat(folder, u"\\", MAX_PATH - 1 - length);
    }
    wcsncat(folder, u"Lyrics", MAX_PATH - 1 - wcslen(folder));
}

void ReadLyricsPath(HKEY key, WCHAR* folder) {
    WCHAR fallback[MAX_PATH];
    DefaultLyricsFolder(fallback);
    ReadTextSetting(key, SETTING_LYRICS_PATH, fallback, folder, MAX_PATH);
}

void ReadFileTypes(HKEY key, WCHAR** types) {
    DWORD bytes = 0;
    if (!key || RegQueryValueExW(key, SETTING_FILE_TYPE, nullptr, nullptr, nullptr, &bytes) !=
                    ERROR_SUCCESS) {
        WriteStringRegKey(key, SETTING_FILE_TYPE, DEFAULT_FILE_TYPES);
        *types = CopyOf(DEFAULT_FILE_TYPES);
        return;
    }
    // The stored bytes and one more character, zero-filled, so the text always ends.
    const DWORD chars = bytes / sizeof(WCHAR) + 2;
    *types = static_cast<WCHAR*>(std::calloc(chars, sizeof(WCHAR)));
    if (*types) ReadStringRegKey(key, SETTING_FILE_TYPE, *types, chars);
}

INT ReadUseOverlay(HKEY key) {
    return INT(ReadDwordSetting(key, SETTING_USE_OVERLAY, 0));
}
INT ReadMatchExact(HKEY key) {
    return INT(ReadDwordSetting(key, SETTING_MATCH_EXACT, 1));
}
INT ReadMatchTitleContext(HKEY key) {
    return INT(ReadDwordSetting(key, SETTING_MATCH_TITLE, 0));
}
INT ReadEmbeddedFirst(HKEY key) {
    return INT(ReadDwordSetting(key, SETTING_EMBEDDED_FIRST, 1));
}
INT ReadDelayTime(HKEY key) {
    return INT(ReadDwordSetting(key, SETTING_DELAY_TIME, 0));
}
INT ReadTransparent(HKEY key) {
    return INT(ReadDwordSetting(key, SETTING_TRANSPARENT, 0));
}

COLORREF ReadPlayColor(HKEY key) {
    return ReadColorSetting(key, SETTING_PLAY_COLOR, DEFAULT_PLAY_COLOR);
}
COLORREF ReadNextColor(HKEY key) {
    return ReadColorSetting(key, SETTING_NEXT_COLOR, DEFAULT_NEXT_COLOR);
}
COLORREF ReadBackColor(HKEY key) {
    return ReadColorSetting(key, SETTING_BACK_COLOR, DEFAULT_BACK_COLOR);
}

RECT ReadLyricsRect(HKEY key) {
    WCHAR text[SETTINGS_TEXT_CHARS];
    ReadTextSetting(key, SETTING_RECT, DEFAULT_LYRICS_RECT, text, SETTINGS_TEXT_CHARS);
    return FormatStringToRectW(text);
}

void WriteLyricsPath(const WCHAR* folder) {
    WithSettingsKey([&](HKEY key) { WriteStringRegKey(key, SETTING_LYRICS_PATH, folder); });
}

void WriteDisplayColors(COLORREF play, COLORREF next, COLORREF back, INT transparent) {
    WithSettingsKey([&](HKEY key) {
        // A colour text needs 17 characters.
        WCHAR text[SETTINGS_TEXT_CHARS];
        FormatColorToStringW(play, text);
        WriteStringRegKey(key, SETTING_PLAY_COLOR, text);
        FormatColorToStringW(next, text);
        WriteStringRegKey(key, SETTING_NEXT_COLOR, text);
        FormatColorToStringW(back, text);
        WriteStringRegKey(key, SETTING_BACK_COLOR, text);
        WriteDwordRegKey(key, SETTING_TRANSPARENT, DWORD(transparent));
    });
}

void WriteLyricsRect(LONG left, LONG top, LONG right, LONG bottom) {
    WithSettingsKey([&](HKEY key) {
        // The longest rectangle text, four ten-character numbers, needs 55 characters.
        WCHAR text[55];
        FormatRectToStringW(left, top, right, bottom, text);
        WriteStringRegKey(key, SETTING_RECT, text);
    });
}

void WriteDelayTime(INT delayMs) {
    WithSettingsKey([&](HKEY key) { WriteDwordRegKey(key, SETTING_DELAY_TIME, DWORD(delayMs)); });
}

void WriteUseOverlay(INT useOverlay) {
    WithSettingsKey(
        [&](HKEY key) { WriteDwordRegKey(key, SETTING_USE_OVERLAY, DWORD(useOverlay)); });
}
