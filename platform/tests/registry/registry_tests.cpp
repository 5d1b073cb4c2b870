/*
 * Checks the registry calls against a hive kept as a text file under the device root. The helpers
 * wrap the calls and also read or write that file directly, so a test can compare what a call
 * answers with what is on disk. Many tests set values through a handle, call WceResetDevice to
 * drop the cache, open the key again and check what the file gives back. Handles from before a
 * reset are invalid afterwards and must be opened anew. Other tests put a prepared hive in place
 * first and check what loads, what is refused and what is kept.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <vector>

#include "registry/internal.h"
#include "wce/host.h"
#include "wce/memguard.h"
#include "wce/registry.h"

namespace {

std::string HivePath() {
    return std::string(WceGetDeviceRoot()) + "/.wce/registry.reg";
}

// Returns the raw bytes, line endings included, so tests can check that a file was left exactly as
// it was.
std::string ReadHive() {
    std::ifstream in(HivePath(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Goes past the registry and changes just the file. A test that has already used the registry must
// call WceResetDevice afterwards to have the new text loaded.
void WriteHive(const std::string& text) {
    std::filesystem::create_directories(std::string(WceGetDeviceRoot()) + "/.wce");
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // the function returns.
    std::ofstream(HivePath(), std::ios::binary) << text;
}

HKEY Create(HKEY root, const char16_t* path, DWORD* disposition = nullptr) {
    HKEY key = nullptr;
    EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExW(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                             KEY_ALL_ACCESS, nullptr, &key, disposition));
    return key;
}

LONG SetDword(HKEY key, const char16_t* name, DWORD value) {
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                          sizeof(value));
}

// The size is in bytes and includes the terminator: "lyrics" is (6 + 1) * 2 = 14. Empty text is
// stored as 2 bytes, not as no data.
LONG SetString(HKEY key, const char16_t* name, std::u16string text, DWORD type = REG_SZ) {
    return RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                          (DWORD)(text.size() + 1) * 2);
}

// The odd starting value shows up in the caller's comparison if the query leaves the buffer alone.
// The type is checked as well, so a value of another type can't pass as a number.
DWORD QueryDword(HKEY key, const char16_t* name) {
    DWORD value = 0xDEADBEEF, size = sizeof(value), type = 0;
    EXPECT_EQ(ERROR_SUCCESS,
              RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size));
    EXPECT_EQ((DWORD)REG_DWORD, type);
    return value;
}

// The buffer starts out zeroed, so a short string stored without a terminator still ends properly.
// It holds 512 bytes; longer data fails the check.
std::u16string QueryString(HKEY key, const char16_t* name) {
    char16_t buffer[256] = {};
    DWORD size = sizeof(buffer);
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, name, nullptr, nullptr,
                                              reinterpret_cast<BYTE*>(buffer), &size));
    return buffer;
}

std::vector<BYTE> Bytes(const void* data, size_t size) {
    const BYTE* p = static_cast<const BYTE*>(data);
    return std::vector<BYTE>(p, p + size);
}

// The bytes of a literal with its terminator, as REG_SZ stores them.
template <size_t N> std::vector<BYTE> Text(const char16_t (&s)[N]) {
    // N counts the terminator, so u"abc" gives 4 * 2 = 8 bytes.
    return Bytes(s, N * 2);
}

TEST(Registry, CreateMakesIntermediateKeysAndReportsDisposition) {
    DWORD disposition = 0;
    // One call makes three levels, and the disposition speaks for the last of them.
    HKEY key = Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tarvex\\LyricsSetting", &disposition);
    EXPECT_EQ((DWORD)REG_CREATED_NEW_KEY, disposition);
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));

    // The same path in another case and with a backslash at its end must lead to the same key. A
    // single trailing backslash is accepted, while a leading or doubled one is an error.
    key = Create(HKEY_LOCAL_MACHINE, u"software\\TARVEX\\lyricssetting\\", &disposition);
    EXPECT_EQ((DWORD)REG_OPENED_EXISTING_KEY, disposition);
    RegCloseKey(key);

    HKEY middle = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\tarvex", 0, KEY_READ, &middle));
    char16_t name[32];
    // Going in, the size is the room in characters, with the terminator. Coming out, it is the
    // length without it, here 13.
    DWORD size = 32;
    ASSERT_EQ(ERROR_SUCCESS,
              RegEnumKeyExW(middle, 0, name, &size, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(std::u16string(u"LyricsSetting"), name); // the case it was created with
    EXPECT_EQ(13u, size);
    RegCloseKey(middle);

    // Starts as something other than null, to show that a failed open sets the result to null.
    HKEY missing = (HKEY)1;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND,
              RegOpenKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\Tarvex", 0, KEY_READ, &missing));
    EXPECT_EQ(nullptr, missing);
}

TEST(Registry, EveryTypeRoundTripsThroughTheHiveFile) {
    struct Case {
        const char16_t* name;
        DWORD type;
        std::vector<BYTE> data;
    };
    // The length is given because a string built from the bare literal would stop at the first
    // zero: 5 + 1 + 6 + 2 = 14 characters, or 28 bytes.
    const std::u16string multi(u"first\0second\0\0", 14);
    // Its first 6 bytes are used below, which leaves the terminator out.
    const char16_t noTerminator[] = u"abc";
    // Several cases don't fit the plain text form of their type: a REG_DWORD of three bytes, a
    // REG_SZ with an odd size, without a terminator or with a line break. Each must still come
    // back with the same type and the same bytes, so the registry may neither repair nor cut the
    // data.
    const std::vector<Case> cases = {
        {u"Text", REG_SZ, Text(u"歌词 \"quoted\" C:\\path")},
        {u"", REG_SZ, Text(u"default")},
        {u"Empty", REG_SZ, Text(u"")},
        {u"Expand", REG_EXPAND_SZ, Text(u"%Temp%\\x")},
        {u"Multi", REG_MULTI_SZ, Bytes(multi.data(), multi.size() * 2)},
        {u"Count", REG_DWORD, {0x1e, 0, 0, 0}},
        {u"Blob", REG_BINARY, {0x00, 0xff, 0x10}},
        {u"NoData", REG_BINARY, {}},
        {u"Marker", REG_NONE, {1}},
        {u"Wide", 0x0b, {1, 2, 3, 4, 5, 6, 7, 8}},
        {u"Short dword", REG_DWORD, {1, 2, 3}},
        {u"Unterminated", REG_SZ, Bytes(noTerminator, 6)},
        {u"Two lines", REG_SZ, Text(u"one\r\ntwo")},
        {u"Odd size", REG_SZ, {0x41}},
        {u"Quote \" and \\ in name", REG_SZ, Text(u"x")},
    };
    HKEY key = Create(HKEY_CURRENT_USER, u"Types");
    for (const Case& c : cases) {
        ASSERT_EQ(ERROR_SUCCESS,
                  RegSetValueExW(key, c.name, 0, c.type, c.data.data(), (DWORD)c.data.size()))
            << (int)c.type;
    }
    WceResetDevice(); // drops the cache: what follows comes from the file
    key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, u"types", 0, KEY_READ, &key));
    for (const Case& c : cases) {
        // Large enough for each case; the longest is the first, with 20 characters or 40 bytes.
        BYTE buffer[64];
        DWORD size = sizeof(buffer), type = 0;
        ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, c.name, nullptr, &type, buffer, &size));
        EXPECT_EQ(c.type, type);
        EXPECT_EQ(c.data, std::vector<BYTE>(buffer, buffer + size));
    }
    std::string text = ReadHive();
    EXPECT_EQ(0u, text.find("Windows Registry Editor Version 5.00\n"));
    // The exact text matters here, not just the round trip. The default value is written as @,
    // quotes and backslashes are escaped, 0x1e becomes eight hex digits, and a type without its
    // own form gives its number, as in hex(b). For Multi only the first three characters are
    // compared.
    for (const char* line :
         {"[HKEY_CURRENT_USER\\Types]\n", "\"Count\"=dword:0000001e\n", "@=\"default\"\n",
          "\"Text\"=\"歌词 \\\"quoted\\\" C:\\\\path\"\n", "\"Blob\"=hex:00,ff,10\n",
          "\"Multi\"=hex(7):66,00,69,00,72,00", "\"Wide\"=hex(b):01,02,03,04,05,06,07,08\n",
          "\"Quote \\\" and \\\\ in name\"=\"x\"\n", "\"NoData\"=hex:\n"}) {
        EXPECT_NE(std::string::npos, text.find(line)) << line;
    }
}

TEST(Registry, QuerySizeRules) {
    HKEY key = Create(HKEY_LOCAL_MACHINE, u"Sizes");
    ASSERT_EQ(ERROR_SUCCESS, SetString(key, u"Name", u"lyrics")); // 14 bytes
    ASSERT_EQ(ERROR_SUCCESS, SetString(key, nullptr, u"dflt"));

    // Each row gives the buffer and size passed in, and then the expected result, the size
    // reported back and whether data was written.
    struct Case {
        bool withData;
        DWORD size;
        LONG result;
        DWORD sizeAfter;
        bool written;
    };
    // Without a buffer the incoming size is ignored and the needed 14 is reported as a success.
    // With a buffer, 13 is one byte short: the call fails, still reports 14 and writes nothing. A
    // size of 64 is brought down to 14.
    for (Case c : std::vector<Case>{{false, 0, ERROR_SUCCESS, 14, false},
                                    {false, 3, ERROR_SUCCESS, 14, false},
                                    {true, 13, ERROR_MORE_DATA, 14, false},
                                    {true, 0, ERROR_MORE_DATA, 14, false},
                                    {true, 14, ERROR_SUCCESS, 14, true},
                                    {true, 64, ERROR_SUCCESS, 14, true}}) {
        BYTE buffer[64];
        // The fill byte makes an untouched buffer recognisable. After a copy, the first byte is
        // the low half of 'l'.
        std::memset(buffer, 0xAB, sizeof(buffer));
        DWORD size = c.size, type = 0;
        EXPECT_EQ(c.result, RegQueryValueExW(key, u"NAME", nullptr, &type,
                                             c.withData ? buffer : nullptr, &size))
            << c.size;
        EXPECT_EQ(c.sizeAfter, size) << c.size;
        // The type is reported even when the data doesn't fit.
        EXPECT_EQ((DWORD)REG_SZ, type);
        EXPECT_EQ(c.written ? 'l' : 0xAB, buffer[0]) << c.size;
    }
    DWORD type = 0;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, u"Name", nullptr, &type, nullptr, nullptr));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND,
              RegQueryValueExW(key, u"Absent", nullptr, &type, nullptr, nullptr));
    BYTE buffer[4];
    // A buffer without a size is refused, since the call can't tell how much room there is.
    EXPECT_EQ(ERROR_INVALID_PARAMETER,
              RegQueryValueExW(key, u"Name", nullptr, nullptr, buffer, nullptr));
    // Null and empty names are both the default value.
    EXPECT_EQ(u"dflt", QueryString(key, nullptr));
    EXPECT_EQ(u"dflt", QueryString(key, u""));
}

TEST(Registry, EnumerationAndKeyInfo) {
    HKEY key = Create(HKEY_LOCAL_MACHINE, u"Enum");
    // Made out of order on purpose: the enumeration below must return them sorted by name, unlike
    // values.
    for (const char16_t* sub : {u"beta", u"Alpha", u"gamma-long-name"})
        RegCloseKey(Create(key, sub));
    ASSERT_EQ(ERROR_SUCCESS, SetDword(key, u"Zulu", 1));
    ASSERT_EQ(ERROR_SUCCESS, SetString(key, u"Alpha value", u"twelve chars"));

    std::vector<std::u16string> names;
    char16_t name[64];
    DWORD size;
    for (DWORD i = 0;; ++i) {
        // Must be set again on each pass, because the call replaces it with the length of the name
        // it returned.
        size = 64;
        LONG e = RegEnumKeyExW(key, i, name, &size, nullptr, nullptr, nullptr, nullptr);
        if (e == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(ERROR_SUCCESS, e);
        names.push_back(name);
    }
    // "beta" was created first but comes second.
    EXPECT_EQ((std::vector<std::u16string>{u"Alpha", u"beta", u"gamma-long-name"}), names);
    size = 5; // "Alpha" needs 6 with its terminator
    EXPECT_EQ(ERROR_MORE_DATA,
              RegEnumKeyExW(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr));

    // Values come in creation order.
    DWORD type, dataSize;
    BYTE data[64];
    size = 64;
    dataSize = sizeof(data);
    ASSERT_EQ(ERROR_SUCCESS, RegEnumValueW(key, 0, name, &size, nullptr, &type, data, &dataSize));
    EXPECT_EQ(std::u16string(u"Zulu"), name);
    EXPECT_EQ((DWORD)REG_DWORD, type);
    EXPECT_EQ(4u, dataSize);
    size = 64;
    // "twelve chars" takes (12 + 1) * 2 = 26 bytes, so 10 is too small. The needed size is
    // reported along with the error.
    dataSize = 10;
    EXPECT_EQ(ERROR_MORE_DATA, RegEnumValueW(key, 1, name, &size, nullptr, &type, data, &dataSize));
    EXPECT_EQ(26u, dataSize);
    size = 64;
    // With no data buffer, the data size can be asked for alone and there is nothing to overflow.
    EXPECT_EQ(ERROR_SUCCESS,
              RegEnumValueW(key, 1, name, &size, nullptr, nullptr, nullptr, &dataSize));
    EXPECT_EQ(11u, size);
    // "Alpha value" has 11 characters and needs 12 with its terminator, so this is one short.
    size = 11;
    EXPECT_EQ(ERROR_MORE_DATA,
              RegEnumValueW(key, 1, name, &size, nullptr, nullptr, nullptr, nullptr));
    size = 64;
    EXPECT_EQ(ERROR_NO_MORE_ITEMS,
              RegEnumValueW(key, 2, name, &size, nullptr, nullptr, nullptr, nullptr));

    // The longest names are counted in characters without a terminator: 15 for "gamma-long-name"
    // and 11 for "Alpha value". The longest data is counted in bytes with it, which gives 26.
    DWORD subKeys, maxSub, values, maxName, maxData;
    FILETIME written{};
    ASSERT_EQ(ERROR_SUCCESS,
              RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, &maxSub, nullptr, &values,
                               &maxName, &maxData, nullptr, &written));
    EXPECT_EQ(3u, subKeys);
    EXPECT_EQ(15u, maxSub);
    EXPECT_EQ(2u, values);
    EXPECT_EQ(11u, maxName);
    EXPECT_EQ(26u, maxData);
    // A FILETIME counts 100-nanosecond steps from 1601, so a real present-day time has a high half
    // that isn't zero.
    EXPECT_NE(0u, written.dwHighDateTime);
}

TEST(Registry, NamesAreCaseInsensitiveAndKeepTheirCase) {
    HKEY key = Create(HKEY_CLASSES_ROOT, u".LRC");
    ASSERT_EQ(ERROR_SUCCESS, SetString(key, u"Content Type", u"text/plain"));
    // Finds the value set above and replaces its data, but the name keeps its first spelling.
    ASSERT_EQ(ERROR_SUCCESS, SetString(key, u"CONTENT TYPE", u"text/lyrics"));
    EXPECT_EQ(u"text/lyrics", QueryString(key, u"content type"));
    char16_t name[32];
    DWORD size = 32;
    ASSERT_EQ(ERROR_SUCCESS,
              RegEnumValueW(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(std::u16string(u"Content Type"), name);
    size = 32;
    // Nothing at index 1 proves that the second set didn't add another value.
    EXPECT_EQ(ERROR_NO_MORE_ITEMS,
              RegEnumValueW(key, 1, name, &size, nullptr, nullptr, nullptr, nullptr));

    DWORD disposition;
    RegCloseKey(Create(HKEY_CLASSES_ROOT, u".lrc", &disposition));
    EXPECT_EQ((DWORD)REG_OPENED_EXISTING_KEY, disposition);
    size = 32;
    // Index 0 is .LRC only if this root held nothing before, so the test relies on starting with
    // an empty hive.
    ASSERT_EQ(ERROR_SUCCESS,
              RegEnumKeyExW(HKEY_CLASSES_ROOT, 0, name, &size, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(std::u16string(u".LRC"), name);
    // Roots are separate trees.
    HKEY other;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND,
              RegOpenKeyExW(HKEY_LOCAL_MACHINE, u".lrc", 0, KEY_READ, &other));
}

TEST(Registry, DeletingKeysAndValues) {
    HKEY parent = Create(HKEY_LOCAL_MACHINE, u"Del");
    // The handle is for Grandchild, two levels below the parent, while the deletion further down
    // names Child.
    HKEY child = Create(parent, u"Child\\Grandchild");
    ASSERT_EQ(ERROR_SUCCESS, SetDword(child, u"v", 7));
    ASSERT_EQ(ERROR_SUCCESS, SetDword(parent, u"keep", 1));

    EXPECT_EQ(ERROR_SUCCESS, RegDeleteValueW(parent, u"KEEP"));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteValueW(parent, u"keep"));

    // A key goes with its subkeys; handles below it answer ERROR_KEY_DELETED from then on,
    // even after a key of the same name is created again.
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyW(parent, u"child"));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteKeyW(parent, u"child"));
    DWORD value;
    DWORD size = sizeof(value);
    EXPECT_EQ(ERROR_KEY_DELETED,
              RegQueryValueExW(child, u"v", nullptr, nullptr, (BYTE*)&value, &size));
    EXPECT_EQ(ERROR_KEY_DELETED, SetDword(child, u"v", 8));
    // The new key has the same path, but the old handle belongs to the key that was deleted. It
    // must not come to life again and write to the new one.
    RegCloseKey(Create(parent, u"Child\\Grandchild"));
    EXPECT_EQ(ERROR_KEY_DELETED, SetDword(child, u"v", 8));
    // A handle to a deleted key can still be closed, so callers may release it as usual.
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(child));

    HKEY gone;
    // A failed open must not create any part of the path, which the search of the file at the end
    // confirms.
    EXPECT_EQ(
        ERROR_FILE_NOT_FOUND,
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Del\\Child\\Grandchild\\Deeper", 0, KEY_READ, &gone));
    // An empty or null name doesn't mean the key itself here, so parent can't be deleted by
    // accident.
    EXPECT_EQ(ERROR_INVALID_PARAMETER, RegDeleteKeyW(parent, u""));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, RegDeleteKeyW(parent, nullptr));
    EXPECT_EQ(std::string::npos, ReadHive().find("Grandchild\\Deeper"));
}

TEST(Registry, BadInputFailsWithRegistryErrors) {
    HKEY key = Create(HKEY_LOCAL_MACHINE, u"Bad");
    HKEY closed = Create(key, u"Closed");
    ASSERT_EQ(ERROR_SUCCESS, RegCloseKey(closed));
    HKEY out;
    const std::u16string name255(255, u'n'), name256(256, u'n');
    const std::u16string longPath = u"a\\" + name256;
    const std::u16string name16383(16383, u'v'), name16384(16384, u'v');
    // "Bad" is at depth 1: 511 more levels reach the deepest key, 512 go past it.
    auto levels = [](int count) {
        // The first component is already there, so the loop adds count - 1 more: levels(3) gives
        // k\k\k.
        std::u16string path = u"k";
        for (int i = 1; i < count; ++i)
            path += u"\\k";
        return path;
    };
    // With "Bad" above them these reach depth 512, the last one allowed, and depth 513.
    const std::u16string deepest = levels(511), tooDeep = levels(512);
    HKEY deep = nullptr;
    DWORD value = 1;
    char16_t nameBuffer[8];
    struct Case {
        const char* what;
        LONG result;
        LONG expected;
    };
    // The calls run while this list is being built, from top to bottom, so the order of the rows
    // matters. The row for depth 512 fills deep before later rows use it as their parent. Moving a
    // row may change what it tests.
    const std::vector<Case> cases = {
        {"open, null result", RegOpenKeyExW(key, u"x", 0, KEY_READ, nullptr),
         ERROR_INVALID_PARAMETER},
        {"create, null result",
         RegCreateKeyExW(key, u"x", 0, nullptr, 0, 0, nullptr, nullptr, nullptr),
         ERROR_INVALID_PARAMETER},
        {"open, null handle", RegOpenKeyExW(nullptr, u"x", 0, KEY_READ, &out),
         ERROR_INVALID_HANDLE},
        {"open, unknown handle", RegOpenKeyExW((HKEY)0x1234, u"x", 0, KEY_READ, &out),
         ERROR_INVALID_HANDLE},
        {"open, HKEY_USERS", RegOpenKeyExW((HKEY)(ULONG_PTR)0x80000003u, u"x", 0, KEY_READ, &out),
         ERROR_INVALID_HANDLE},
        {"set, closed handle", SetDword(closed, u"v", 1), ERROR_INVALID_HANDLE},
        {"close twice", RegCloseKey(closed), ERROR_INVALID_HANDLE},
        {"query, unknown handle",
         RegQueryValueExW((HKEY)0x77, u"v", nullptr, nullptr, nullptr, nullptr),
         ERROR_INVALID_HANDLE},
        {"16383-character value name", SetDword(key, name16383.c_str(), 1), ERROR_SUCCESS},
        {"16384-character value name", SetDword(key, name16384.c_str(), 1),
         ERROR_INVALID_PARAMETER},
        {"query, 16384-character value name",
         RegQueryValueExW(key, name16384.c_str(), nullptr, nullptr, nullptr, nullptr),
         ERROR_INVALID_PARAMETER},
        {"255-character key name",
         RegCreateKeyExW(key, name255.c_str(), 0, nullptr, 0, 0, nullptr, &out, nullptr),
         ERROR_SUCCESS},
        {"256-character key name",
         RegCreateKeyExW(key, longPath.c_str(), 0, nullptr, 0, 0, nullptr, &out, nullptr),
         ERROR_INVALID_PARAMETER},
        {"key at depth 512", RegCreateKeyExW(key, deepest.c_str(), 0, nullptr, 0, 0, nullptr,
                                             &deep, nullptr),
         ERROR_SUCCESS},
        {"key at depth 513", RegCreateKeyExW(key, tooDeep.c_str(), 0, nullptr, 0, 0, nullptr,
                                             &out, nullptr),
         ERROR_INVALID_PARAMETER},
        {"key at depth 513 below an open key",
         RegCreateKeyExW(deep, u"k", 0, nullptr, 0, 0, nullptr, &out, nullptr),
         ERROR_INVALID_PARAMETER},
        {"open below the deepest key", RegOpenKeyExW(deep, u"k", 0, 0, &out),
         ERROR_FILE_NOT_FOUND},
        {"empty component",
         RegCreateKeyExW(key, u"a\\\\b", 0, nullptr, 0, 0, nullptr, &out, nullptr),
         ERROR_INVALID_PARAMETER},
        {"leading backslash", RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"\\Bad", 0, KEY_READ, &out),
         ERROR_INVALID_PARAMETER},
        {"line break in value name", SetDword(key, u"two\nlines", 1), ERROR_INVALID_PARAMETER},
        {"unpaired surrogate in key",
         RegCreateKeyExW(key, u"x\xD800", 0, nullptr, 0, 0, nullptr, &out, nullptr),
         ERROR_INVALID_PARAMETER},
        {"null data with a size", RegSetValueExW(key, u"v", 0, REG_BINARY, nullptr, 4),
         ERROR_INVALID_PARAMETER},
        {"null data, no size", RegSetValueExW(key, u"v", 0, REG_BINARY, nullptr, 0), ERROR_SUCCESS},
        {"enum key, null name",
         RegEnumKeyExW(key, 0, nullptr, &value, nullptr, nullptr, nullptr, nullptr),
         ERROR_INVALID_PARAMETER},
        {"enum value, null size",
         RegEnumValueW(key, 0, nameBuffer, nullptr, nullptr, nullptr, nullptr, nullptr),
         ERROR_INVALID_PARAMETER},
        {"info, unknown handle",
         RegQueryInfoKeyW((HKEY)0x99, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr, nullptr, nullptr),
         ERROR_INVALID_HANDLE},
        {"flush, unknown handle", RegFlushKey((HKEY)0x99), ERROR_INVALID_HANDLE},
        {"flush, good handle", RegFlushKey(key), ERROR_SUCCESS},
        {"close a root", RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS},
    };
    // The results are already in; this loop only compares them, so one wrong row doesn't hide the
    // others.
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, c.result) << c.what;
    // The roots still work after being "closed".
    EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Bad", 0, KEY_READ, &out));
    // The deepest key and the longest names survive the hive file.
    WceResetDevice();
    // Reads the key at depth 512 back by its full path, which shows that loading applies the same
    // limit as creating.
    EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, (u"Bad\\" + deepest).c_str(), 0,
                                           KEY_READ, &out));
    // The old value of key became invalid with the reset, and the two checks below need a working
    // handle.
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Bad", 0, KEY_READ, &key));
    EXPECT_EQ(1u, QueryDword(key, name16383.c_str()));
    EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyExW(key, name255.c_str(), 0, KEY_READ, &out));
}

// A fault on a caller's buffer inside the caller's memory-fault guard must not leave the
// registry locked.
TEST(Registry, BadCallerBufferLeavesTheRegistryUsable) {
    HKEY key = Create(HKEY_LOCAL_MACHINE, u"Guarded");
    // Gives the key enumeration an entry at index 0, and the create call in the last case an
    // existing key to open.
    RegCloseKey(Create(key, u"Sub"));
    ASSERT_EQ(ERROR_SUCCESS, SetString(key, u"Name", u"value"));
    const long pageSize = sysconf(_SC_PAGESIZE);
    // No access is allowed to this page, so the first read or write through it raises a memory
    // fault.
    void* page = mmap(nullptr, pageSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(MAP_FAILED, page);
    // The same page is passed as data, as a name and as a count, depending on which output the
    // call is to write.
    BYTE* bad = static_cast<BYTE*>(page);
    LPWSTR badName = reinterpret_cast<LPWSTR>(page);
    LPDWORD badCount = reinterpret_cast<LPDWORD>(page);
    struct Case {
        const char* what;
        std::function<void()> call;
    };
    // Each case passes the bad page for one output and keeps the other arguments valid, so that
    // the call gets as far as writing to it.
    const std::vector<Case> cases = {
        {"query data",
         [&] {
             // More than the 12 bytes of "value", as a smaller size would end in ERROR_MORE_DATA
             // before the buffer is touched.
             DWORD size = 64;
             RegQueryValueExW(key, u"Name", nullptr, nullptr, bad, &size);
         }},
        {"query type", [&] { RegQueryValueExW(key, u"Name", nullptr, badCount, nullptr, nullptr); }},
        {"enum value name",
         [&] {
             DWORD size = 64;
             RegEnumValueW(key, 0, badName, &size, nullptr, nullptr, nullptr, nullptr);
         }},
        {"enum value data",
         [&] {
             char16_t name[16];
             // Name and size have enough room, which leaves the data pointer as the one thing that
             // can fault.
             DWORD size = 16, dataSize = 64;
             RegEnumValueW(key, 0, name, &size, nullptr, nullptr, bad, &dataSize);
         }},
        {"enum key name",
         [&] {
             DWORD size = 64;
             RegEnumKeyExW(key, 0, badName, &size, nullptr, nullptr, nullptr, nullptr);
         }},
        {"key info",
         [&] {
             RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, badCount, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr);
         }},
        {"create disposition",
         [&] {
             HKEY sub = nullptr;
             RegCreateKeyExW(key, u"Sub", 0, nullptr, 0, 0, nullptr, &sub, badCount);
         }},
    };
    for (const Case& c : cases) {
        // False means that a fault cut the call short. If the page were never touched, the case
        // would prove nothing and fail here.
        EXPECT_FALSE(WceGuarded(c.call)) << c.what;
        // A read and then a write follow each fault, since both must still get through.
        EXPECT_EQ(u"value", QueryString(key, u"Name")) << c.what;
        EXPECT_EQ(ERROR_SUCCESS, SetDword(key, u"After", 1)) << c.what;
    }
    munmap(page, pageSize);
}

// Values are found by name however many a key holds, and keep their creation order through
// removals and the hive file.
TEST(Registry, ValueLookupFollowsRemovals) {
    HKEY key = Create(HKEY_CURRENT_USER, u"Index");
    // Sets A to F with the values 0 to 5, so each value tells which name it belongs to.
    for (DWORD i = 0; i < 6; ++i)
        ASSERT_EQ(ERROR_SUCCESS, SetDword(key, std::u16string(1, u'A' + i).c_str(), i));
    // Removing B and E moves the values behind them: D goes from position 3 to 2, and F from 5 to
    // 3.
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteValueW(key, u"b"));
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteValueW(key, u"E"));
    ASSERT_EQ(ERROR_SUCCESS, SetDword(key, u"b", 9)); // new again: goes last
    // Joins the names in the order they are enumerated, so one string shows both order and
    // content.
    auto order = [&] {
        std::u16string names;
        char16_t name[8];
        for (DWORD i = 0;; ++i) {
            DWORD size = 8;
            // Any error ends the loop, including the expected ERROR_NO_MORE_ITEMS; success is 0.
            if (RegEnumValueW(key, i, name, &size, nullptr, nullptr, nullptr, nullptr)) break;
            names += name;
        }
        return names;
    };
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(u"ACDFb", order()) << pass;
        // Lookup by name must follow the shifted positions. A position remembered from before the
        // removals would give another name's number or none.
        EXPECT_EQ(3u, QueryDword(key, u"d")) << pass;
        EXPECT_EQ(5u, QueryDword(key, u"f")) << pass;
        EXPECT_EQ(9u, QueryDword(key, u"B")) << pass;
        EXPECT_EQ(ERROR_FILE_NOT_FOUND,
                  RegQueryValueExW(key, u"e", nullptr, nullptr, nullptr, nullptr));
        WceResetDevice(); // the second pass reads the file
        // Needed on each round, because the reset has dropped the handle used so far.
        ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, u"Index", 0, KEY_READ, &key));
    }
}

// A hive that holds what the registry refuses does not load, and nothing overwrites it.
TEST(Registry, HiveBeyondTheLimitsFailsToLoad) {
    // Each level begins with a backslash, as the result is put straight after the name of a root:
    // levels(2) gives \k\k.
    auto levels = [](int count) {
        std::string path;
        for (int i = 0; i < count; ++i)
            path += "\\k";
        return path;
    };
    struct Case {
        const char* fixture;
        std::string line;
        const char* problem;
    };
    // Each line is just past a limit, except for the one with 20000 levels, which must give the
    // same answer as 513. The value name has no section line of its own and so falls under Good.
    const std::vector<Case> cases = {
        {"key-nested-513-deep", "[HKEY_LOCAL_MACHINE" + levels(513) + "]", "nested more than 512"},
        {"key-nested-20000-deep", "[HKEY_CURRENT_USER" + levels(20000) + "]",
         "nested more than 512"},
        {"key-name-256-characters", "[HKEY_CLASSES_ROOT\\" + std::string(256, 'n') + "]",
         "key name longer than 255"},
        {"value-name-16384-characters", "\"" + std::string(16384, 'v') + "\"=dword:00000001",
         "value name longer than 16383"},
    };
    for (const Case& c : cases) {
        const std::string hive = "Windows Registry Editor Version 5.00\n\n"
                                 "[HKEY_LOCAL_MACHINE\\Good]\n" +
                                 c.line + "\n";
        WriteHive(hive);
        WceResetDevice();
        HKEY key = nullptr;
        // Good itself is well formed, yet it can't be opened either: one line over a limit makes
        // the whole hive fail to load.
        EXPECT_EQ(ERROR_BADDB, RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Good", 0, KEY_READ, &key))
            << c.fixture;
        // Writes must fail as well. A save made from a hive that didn't load would replace the
        // file and lose its content.
        EXPECT_EQ(ERROR_BADDB, SetDword(HKEY_LOCAL_MACHINE, u"v", 1)) << c.fixture;
        EXPECT_EQ(ERROR_BADDB, RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"New", 0, nullptr, 0, 0,
                                               nullptr, &key, nullptr))
            << c.fixture;
        const std::string problem = wce::reg::HiveProblem();
        EXPECT_NE(std::string::npos, problem.find("registry.reg: line 4: ")) << problem;
        EXPECT_NE(std::string::npos, problem.find(c.problem)) << problem;
        EXPECT_EQ(hive, ReadHive()) << c.fixture;
    }
}

TEST(Registry, UnreadableHiveFailsEveryCall) {
    std::filesystem::create_directories(HivePath()); // a folder where the file should be
    HKEY key = nullptr;
    // ERROR_CANTREAD stands for a file that can't be read, ERROR_BADDB for one that was read and
    // refused.
    EXPECT_EQ(ERROR_CANTREAD, RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Any", 0, KEY_READ, &key));
    DWORD values = 0;
    EXPECT_EQ(ERROR_CANTREAD,
              RegQueryInfoKeyW(HKEY_LOCAL_MACHINE, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, &values, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(ERROR_CANTREAD, SetDword(HKEY_LOCAL_MACHINE, u"v", 1));
    // The message is the path followed by the system's own error text.
    EXPECT_EQ(HivePath() + ": Is a directory", wce::reg::HiveProblem());
    EXPECT_TRUE(std::filesystem::is_directory(HivePath()));
}

TEST(Registry, HandEditedHiveKeepsGoodValuesAndEveryBadLine) {
    // The lines fail in different ways: a comment, a number that isn't hex, a backslash that isn't
    // doubled, plain text and an unknown root. The last one is a well-formed value, but it stands
    // below the unknown root and so has no key to belong to.
    const std::vector<std::string> badLines = {
        "; written by hand",        "\"Broken\"=dword:zz", "\"Unescaped\"=\"C:\\Temp\"",
        "this line is not a value", "[HKEY_NOWHERE\\Key]", "\"Lost\"=\"kept with its section\"",
    };
    // Uses CR LF line ends, and splits Colour over two lines with a backslash at the end of the
    // first. Both must load.
    WriteHive("Windows Registry Editor Version 5.00\r\n"
              "\r\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarvex\\LyricsSetting]\r\n"
              "\"Lyrics Font Size\"=dword:00000010\r\n" +
              badLines[0] + "\r\n" + badLines[1] + "\r\n" +
              "\"Lyrics Folder\"=\"\\\\Storage Card\\\\Lyrics\"\r\n" + badLines[2] + "\r\n" +
              badLines[3] +
              "\r\n"
              "\"Colour\"=hex:01,02,\\\r\n"
              "  03,04\r\n"
              "\r\n" +
              badLines[4] + "\r\n" + badLines[5] + "\r\n");
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tarvex\\LyricsSetting",
                                           0, KEY_READ, &key));
    // The file gives dword values in hex, so 00000010 is 16.
    EXPECT_EQ(16u, QueryDword(key, u"Lyrics Font Size"));
    EXPECT_EQ(u"\\Storage Card\\Lyrics", QueryString(key, u"Lyrics Folder"));
    BYTE colour[8];
    DWORD size = sizeof(colour);
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, u"Colour", nullptr, nullptr, colour, &size));
    // The two lines of the value are joined into one run of four bytes.
    EXPECT_EQ((std::vector<BYTE>{1, 2, 3, 4}), std::vector<BYTE>(colour, colour + size));
    // The query before has set this to 4, so it is restored to the full room.
    size = sizeof(colour);
    EXPECT_EQ(ERROR_FILE_NOT_FOUND,
              RegQueryValueExW(key, u"Broken", nullptr, nullptr, colour, &size));

    // A change rewrites the file; the bad lines stay, and so do the good values.
    ASSERT_EQ(ERROR_SUCCESS, SetDword(key, u"Lyrics Font Size", 12));
    std::string text = ReadHive();
    // Each line must be followed directly by a line feed, so the rewritten file no longer has the
    // CR that the input had.
    for (const std::string& line : badLines)
        EXPECT_NE(std::string::npos, text.find(line + "\n")) << line;
    WceResetDevice();
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tarvex\\LyricsSetting",
                                           0, KEY_READ, &key));
    EXPECT_EQ(12u, QueryDword(key, u"Lyrics Font Size"));
    EXPECT_EQ(u"\\Storage Card\\Lyrics", QueryString(key, u"Lyrics Folder"));
    // Loading and reading must not change the file, even though it still holds lines that can't be
    // used.
    EXPECT_EQ(text, ReadHive());
}

TEST(Registry, GarbageHiveNeverCrashesAndIsNotDestroyed) {
    const char bytes[] =
        "\x00\xFF[[]]\n[HKEY_LOCAL_MACHINE\\\\]\n\"a\"=hex(zz):01\n@=\"\n\"\"=dword:123456789\n";
    // The length is passed because the text starts with a zero byte, which would otherwise end the
    // string at once. The 1 taken off is the literal's own terminator.
    std::string garbage(bytes, sizeof(bytes) - 1);
    WriteHive(garbage);
    // Works in spite of the damage: lines that make no sense are set aside, while a line beyond
    // the limits stops the whole hive from loading.
    HKEY key = Create(HKEY_LOCAL_MACHINE, u"Fresh");
    ASSERT_EQ(ERROR_SUCCESS, SetDword(key, u"v", 3));
    std::string text = ReadHive();
    // The save has rewritten the file, and the unusable lines must still be in it.
    EXPECT_NE(std::string::npos, text.find("\"\"=dword:123456789"));
    EXPECT_NE(std::string::npos, text.find("[HKEY_LOCAL_MACHINE\\\\]"));
    WceResetDevice();
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Fresh", 0, KEY_READ, &key));
    EXPECT_EQ(3u, QueryDword(key, u"v"));
}

TEST(Registry, ResetDropsHandlesButNotValues) {
    HKEY key = Create(HKEY_CURRENT_USER, u"Reset");
    ASSERT_EQ(ERROR_SUCCESS, SetDword(key, u"v", 5));
    WceResetDevice();
    // The handle is no longer known, so the 6 isn't stored anywhere.
    EXPECT_EQ(ERROR_INVALID_HANDLE, SetDword(key, u"v", 6));
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, u"Reset", 0, KEY_READ, &key));
    // Still 5, which shows that the value was in the file before the reset and that the refused
    // write left it alone.
    EXPECT_EQ(5u, QueryDword(key, u"v"));
}

} // namespace
