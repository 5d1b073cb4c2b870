// Helpers of the controller, settings and information-screen tests: the settings values as
// stored, device files, and small audio files with tags built byte by byte.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "quillora/lyrics/lyrics_ctrl.h"
#include "quillora/lyrics/settings.h"

namespace controller_test {

inline HKEY OpenStore() {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, SETTINGS_KEY_PATH, 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    return key;
}

// The stored text of a value, or "<missing>".
inline std::u16string StoredText(const WCHAR* name) {
    HKEY key = OpenStore();
    WCHAR text[MAX_PATH] = {};
    const LONG result = ReadStringRegKey(key, name, text, MAX_PATH);
    RegCloseKey(key);
    return result == ERROR_SUCCESS ? std::u16string(text) : u"<missing>";
}

// The stored DWORD of a value; *found tells whether it exists.
inline DWORD StoredDword(const WCHAR* name, bool* found = nullptr) {
    HKEY key = OpenStore();
    DWORD value = 0;
    const LONG result = ReadDwordRegKey(key, name, &value);
    RegCloseKey(key);
    if (found) *found = result == ERROR_SUCCESS;
    return value;
}

inline void StoreText(const WCHAR* name, const WCHAR* text) {
    HKEY key = OpenStore();
    EXPECT_EQ(WriteStringRegKey(key, name, text), ERROR_SUCCESS);
    RegCloseKey(key);
}

inline void StoreDword(const WCHAR* name, DWORD value) {
    HKEY key = OpenStore();
    EXPECT_EQ(WriteDwordRegKey(key, name, value), ERROR_SUCCESS);
    RegCloseKey(key);
}

inline void DeleteStored(const WCHAR* name) {
    HKEY key = OpenStore();
    RegDeleteValueW(key, name);
    RegCloseKey(key);
}

inline void WriteDeviceFile(const WCHAR* path, const std::string& bytes) {
    HANDLE file =
        CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr));
    ASSERT_EQ(written, bytes.size());
    CloseHandle(file);
}

// An ID3v1.1 tag: the 128 bytes that end a song file.
inline std::string Id3v1(const std::string& title, const std::string& artist,
                         const std::string& album, const std::string& year,
                         const std::string& comment) {
    const auto field = [](const std::string& text, size_t size) {
        std::string bytes = text.substr(0, size);
        bytes.resize(size, '\0');
        return bytes;
    };
    return "TAG" + field(title, 30) + field(artist, 30) + field(album, 30) + field(year, 4) +
           field(comment, 28) + std::string(1, '\0') + std::string(1, '\x01') +
           std::string(1, '\x0C');
}

// An ID3v2.3 tag holding one USLT frame (encoding 0, language "eng", empty descriptor) with
// the given lyrics bytes, followed by a little audio.
inline std::string Id3v2WithLyrics(const std::string& lyrics) {
    const std::string body = std::string(1, '\0') + "eng" + std::string(1, '\0') + lyrics;
    const auto be32 = [](size_t v) {
        return std::string{char(v >> 24), char((v >> 16) & 0xFF), char((v >> 8) & 0xFF),
                           char(v & 0xFF)};
    };
    const std::string frame = "USLT" + be32(body.size()) + std::string(2, '\0') + body;
    const size_t size = frame.size();
    const std::string syncsafe{char((size >> 21) & 0x7F), char((size >> 14) & 0x7F),
                               char((size >> 7) & 0x7F), char(size & 0x7F)};
    return "ID3" + std::string{'\x03', '\0', '\0'} + syncsafe + frame + std::string(64, '\x55');
}

} // namespace controller_test
