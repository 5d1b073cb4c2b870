// Registry helpers against the device's registry (a fresh hive for every case).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "mivora/mivora.h"

namespace {

constexpr GUID kSample = {
    0x5D3A71E0, 0x4C2B, 0x4F86, {0x9A, 0x1D, 0x7E, 0x6B, 0x20, 0xC4, 0xF8, 0x35}};

class RegistryHelpers : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tarvex\\Test", 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &key_, nullptr),
                  ERROR_SUCCESS);
    }
    void TearDown() override { RegCloseKey(key_); }

    DWORD StoredType(LPCWSTR name, DWORD* bytes) {
        DWORD type = REG_NONE;
        *bytes = 0;
        EXPECT_EQ(RegQueryValueExW(key_, name, nullptr, &type, nullptr, bytes), ERROR_SUCCESS);
        return type;
    }
    void SetRaw(LPCWSTR name, DWORD type, const void* data, DWORD bytes) {
        ASSERT_EQ(RegSetValueExW(key_, name, 0, type, static_cast<const BYTE*>(data), bytes),
                  ERROR_SUCCESS);
    }

    HKEY key_ = nullptr;
};

TEST_F(RegistryHelpers, StringsAreSizedInCharactersTimesTwo) {
    EXPECT_EQ(WriteStringRegKey(key_, u"Lyrics Font", u"Tahoma"), ERROR_SUCCESS);
    DWORD bytes;
    EXPECT_EQ(StoredType(u"Lyrics Font", &bytes), DWORD(REG_SZ));
    EXPECT_EQ(bytes, 14u); // 6 characters and the terminator

    WCHAR text[MAX_PATH];
    EXPECT_EQ(ReadStringRegKey(key_, u"lyrics font", text, MAX_PATH), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(text), u"Tahoma");
    WCHAR exact[7];
    EXPECT_EQ(ReadStringRegKey(key_, u"Lyrics Font", exact, 7), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(exact), u"Tahoma");
    WCHAR small[6] = {u'x', 0};
    EXPECT_EQ(ReadStringRegKey(key_, u"Lyrics Font", small, 6), ERROR_MORE_DATA);
    EXPECT_EQ(ReadStringRegKey(key_, u"Missing", text, MAX_PATH), ERROR_FILE_NOT_FOUND);

    // The empty text is two bytes.
    EXPECT_EQ(WriteStringRegKey(key_, u"Empty", u""), ERROR_SUCCESS);
    EXPECT_EQ(StoredType(u"Empty", &bytes), DWORD(REG_SZ));
    EXPECT_EQ(bytes, 2u);
}

TEST_F(RegistryHelpers, StringsAreReadAsStoredWithTheSystemsCode) {
    // A value stored without its terminator, and one of another type: the type is not
    // examined, and a text shorter than the buffer ends after the value's data.
    SetRaw(u"Bare", REG_SZ, u"hello", 10);
    const DWORD letters = 0x00420041; // "AB" in UTF-16
    SetRaw(u"Number", REG_DWORD, &letters, 4);
    WCHAR text[16];
    std::fill(std::begin(text), std::end(text), u'#');
    EXPECT_EQ(ReadStringRegKey(key_, u"Bare", text, 16), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(text), u"hello");
    EXPECT_EQ(ReadStringRegKey(key_, u"Number", text, 16), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(text), u"AB");

    // Filling the whole buffer without a terminator: the value as stored, nothing cut and
    // nothing written past the size given.
    WCHAR exact[6];
    std::fill(std::begin(exact), std::end(exact), u'#');
    EXPECT_EQ(ReadStringRegKey(key_, u"Bare", exact, 5), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(exact, 6), u"hello#");

    // A null buffer is the system's size query.
    EXPECT_EQ(ReadStringRegKey(key_, u"Bare", nullptr, 0), ERROR_SUCCESS);
    EXPECT_EQ(ReadStringRegKey(key_, u"Bare", nullptr, 2), ERROR_SUCCESS);
    EXPECT_EQ(ReadStringRegKey(key_, u"Missing", nullptr, 2), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryHelpers, DwordsAndBoolsAreFourBytes) {
    EXPECT_EQ(WriteDwordRegKey(key_, u"Lyrics Delay", 0xFFFFFF38), ERROR_SUCCESS);
    EXPECT_EQ(WriteBoolRegKey(key_, u"Lyrics Use Overlay", TRUE), ERROR_SUCCESS);
    DWORD bytes;
    EXPECT_EQ(StoredType(u"Lyrics Delay", &bytes), DWORD(REG_DWORD));
    EXPECT_EQ(bytes, 4u);
    EXPECT_EQ(StoredType(u"Lyrics Use Overlay", &bytes), DWORD(REG_DWORD));

    DWORD value = 0;
    EXPECT_EQ(ReadDwordRegKey(key_, u"Lyrics Delay", &value), ERROR_SUCCESS);
    EXPECT_EQ(value, 0xFFFFFF38u);
    BOOL flag = FALSE;
    EXPECT_EQ(ReadBoolRegKey(key_, u"Lyrics Use Overlay", &flag), ERROR_SUCCESS);
    EXPECT_EQ(flag, TRUE);

    // A longer value does not fit in four bytes; a missing one leaves the variable alone.
    WriteStringRegKey(key_, u"Text", u"long text");
    value = 7;
    EXPECT_EQ(ReadDwordRegKey(key_, u"Text", &value), ERROR_MORE_DATA);
    EXPECT_EQ(ReadDwordRegKey(key_, u"Missing", &value), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(value, 7u);
}

TEST_F(RegistryHelpers, BinaryReportsTheBytesStored) {
    const BYTE data[3] = {1, 2, 3};
    EXPECT_EQ(WriteBinaryRegKey(key_, u"Block", data, 3), ERROR_SUCCESS);
    DWORD bytes;
    EXPECT_EQ(StoredType(u"Block", &bytes), DWORD(REG_BINARY));

    BYTE read[16] = {};
    DWORD size = sizeof read;
    EXPECT_EQ(ReadBinaryRegKey(key_, u"Block", read, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(std::memcmp(read, data, 3), 0);
    size = 2;
    EXPECT_EQ(ReadBinaryRegKey(key_, u"Block", read, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 3u);
    size = 0;
    EXPECT_EQ(ReadBinaryRegKey(key_, u"Block", nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 3u);
}

TEST_F(RegistryHelpers, GuidsAreReadAsTextAndWrittenAsBytes) {
    GUID guid{};
    WriteStringRegKey(key_, u"Text", u"{5D3A71E0-4C2B-4F86-9A1D-7E6B20C4F835}");
    EXPECT_EQ(ReadGuidRegKey(key_, u"Text", &guid), ERROR_SUCCESS);
    EXPECT_EQ(guid, kSample);

    guid = kSample;
    WriteStringRegKey(key_, u"Empty", u"");
    EXPECT_EQ(ReadGuidRegKey(key_, u"Empty", &guid), ERROR_SUCCESS);
    EXPECT_EQ(guid, GUID{});

    EXPECT_EQ(WriteGuidRegKey(key_, u"Binary", kSample), ERROR_SUCCESS);
    DWORD bytes;
    EXPECT_EQ(StoredType(u"Binary", &bytes), DWORD(REG_BINARY));
    BYTE stored[16];
    DWORD size = sizeof stored;
    EXPECT_EQ(ReadBinaryRegKey(key_, u"Binary", stored, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(std::memcmp(stored, &kSample, 16), 0);
    // The bytes are not GUID text: the read succeeds, the conversion does not.
    guid = kSample;
    EXPECT_EQ(ReadGuidRegKey(key_, u"Binary", &guid), ERROR_SUCCESS);
    EXPECT_EQ(guid, GUID{});

    // Text that fills the read's whole buffer without a terminator still ends there.
    const std::u16string filling(MAX_PATH, u'a');
    SetRaw(u"Filling", REG_SZ, filling.data(), MAX_PATH * sizeof(WCHAR));
    guid = kSample;
    EXPECT_EQ(ReadGuidRegKey(key_, u"Filling", &guid), ERROR_SUCCESS);
    EXPECT_EQ(guid, GUID{});

    guid = kSample;
    EXPECT_EQ(ReadGuidRegKey(key_, u"Missing", &guid), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(guid, kSample);
}

TEST_F(RegistryHelpers, NullArgumentsAreRejected) {
    DWORD value;
    DWORD size = 4;
    EXPECT_EQ(WriteStringRegKey(key_, u"x", nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(ReadDwordRegKey(key_, u"x", nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(ReadBoolRegKey(key_, u"x", nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(ReadBinaryRegKey(key_, u"x", reinterpret_cast<LPBYTE>(&value), nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(WriteBinaryRegKey(key_, u"x", nullptr, 4), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(ReadGuidRegKey(key_, u"x", nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(ReadBinaryRegKey(key_, u"x", nullptr, &size), ERROR_FILE_NOT_FOUND);
    // A key handle the registry does not know is the registry's error.
    EXPECT_NE(WriteDwordRegKey(nullptr, u"x", 1), ERROR_SUCCESS);
}

} // namespace
