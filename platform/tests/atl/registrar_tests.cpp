// The registrar: a server's script registered, registered again and removed, the key rules,
// data kinds, replacements, and scripts that do not parse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wce/atl.h"
#include "wce/registry.h"

namespace {

// Covers two roots. NoRemove marks parents shared with others, which stay when the server is
// unregistered; ForceRemove marks the server's own keys, which are cleared before they are written
// again. %MODULE% is filled in from kModule.
const WCHAR kServerScript[] =
    u"HKCR\n"
    u"{\n"
    u"    NoRemove CLSID\n"
    u"    {\n"
    u"        ForceRemove {5B0C3E92-7A41-4D6F-9E28-31C7A4F0D615} = s 'Sample Class'\n"
    u"        {\n"
    u"            InprocServer32 = s '%MODULE%'\n"
    u"            {\n"
    u"                val ThreadingModel = s 'Both'\n"
    u"            }\n"
    u"        }\n"
    u"    }\n"
    u"}\n"
    u"HKLM\n"
    u"{\n"
    u"    NoRemove SOFTWARE { NoRemove Sample { NoRemove Plugins {\n"
    u"        ForceRemove {5B0C3E92-7A41-4D6F-9E28-31C7A4F0D615}\n"
    u"        {\n"
    u"            val FriendlyName = s 'res://Sample.dll/RT_STRING/#102'\n"
    u"            val Capabilities = d 1\n"
    u"        }\n"
    u"    } } }\n"
    u"}\n";

const WceRegistrarReplacement kModule[] = {{u"MODULE", u"\\Windows\\Sample.dll"}};

// The default count of 1 matches the one entry of kModule; a caller that passes another table must
// pass its count too.
HRESULT Apply(const WCHAR* script, BOOL registering, const WceRegistrarReplacement* r = kModule,
              DWORD count = 1) {
    return WceApplyRegistrationScript(script, r, count, registering);
}

// Any failure to open the key counts as absent, not just a missing key.
bool KeyExists(HKEY root, const WCHAR* path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// "name=type:data" for every value of a key, and "[subkey]" for its subkeys, in order.
std::vector<std::u16string> Contents(HKEY root, const WCHAR* path) {
    // A key that cannot be opened gives the same empty list as an empty key, so the tests use
    // KeyExists where absence matters.
    std::vector<std::u16string> out;
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return out;
    // Stops at the first call that fails, normally at the end of the values. A name over 255
    // characters or data over 512 bytes would end the list early as well.
    for (DWORD i = 0;; ++i) {
        WCHAR name[256];
        BYTE data[512];
        // The name size counts characters, the data size bytes. Each call overwrites both with the
        // lengths found, so they are set afresh on every turn.
        DWORD nameSize = 256, dataSize = sizeof data, type = 0;
        if (RegEnumValueW(key, i, name, &nameSize, nullptr, &type, data, &dataSize) !=
            ERROR_SUCCESS)
            break;
        // The default value has an empty name, so it reads "=s:Sample Class".
        std::u16string item = std::u16string(name) + u"=";
        if (type == REG_DWORD) {
            DWORD d;
            // Copied because the byte buffer need not be aligned for a DWORD.
            memcpy(&d, data, 4);
            for (char c : "d:" + std::to_string(d))
                item += static_cast<char16_t>(c);
        } else if (type == REG_BINARY) {
            // Gives just the length, "b:3" for three bytes; a test that cares about the bytes
            // queries them itself.
            for (char c : "b:" + std::to_string(dataSize))
                item += static_cast<char16_t>(c);
        } else {
            // REG_EXPAND_SZ lands here too and looks like REG_SZ, so the type has to be checked
            // separately. The data must end in a null character.
            item += u"s:";
            item += reinterpret_cast<const char16_t*>(data);
        }
        out.push_back(item);
    }
    for (DWORD i = 0;; ++i) {
        WCHAR name[256];
        DWORD nameSize = 256;
        if (RegEnumKeyExW(key, i, name, &nameSize, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        out.push_back(u"[" + std::u16string(name) + u"]");
    }
    RegCloseKey(key);
    return out;
}

using Lines = std::vector<std::u16string>;
// Relative to HKEY_CLASSES_ROOT, as is kServer; kPlugin is relative to HKEY_LOCAL_MACHINE.
const WCHAR kClass[] = u"CLSID\\{5B0C3E92-7A41-4D6F-9E28-31C7A4F0D615}";
const WCHAR kServer[] = u"CLSID\\{5B0C3E92-7A41-4D6F-9E28-31C7A4F0D615}\\InprocServer32";
const WCHAR kPlugin[] = u"SOFTWARE\\Sample\\Plugins\\{5B0C3E92-7A41-4D6F-9E28-31C7A4F0D615}";

TEST(Registrar, RegisteringTwiceLeavesOneSetOfEntries) {
    ASSERT_EQ(Apply(kServerScript, TRUE), S_OK);
    // A value left behind by an older version goes with the replaced key.
    HKEY stale = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, kClass, 0, KEY_ALL_ACCESS, &stale), ERROR_SUCCESS);
    // Four bytes: one UTF-16 unit and its terminator.
    RegSetValueExW(stale, u"Old", 0, REG_SZ, reinterpret_cast<const BYTE*>(u"x"), 4);
    RegCloseKey(stale);
    ASSERT_EQ(Apply(kServerScript, TRUE), S_OK);

    EXPECT_EQ(Contents(HKEY_CLASSES_ROOT, u"CLSID"),
              (Lines{u"[{5B0C3E92-7A41-4D6F-9E28-31C7A4F0D615}]"}));
    // Had ForceRemove not cleared the key, "Old=s:x" would still be listed.
    EXPECT_EQ(Contents(HKEY_CLASSES_ROOT, kClass),
              (Lines{u"=s:Sample Class", u"[InprocServer32]"}));
    EXPECT_EQ(Contents(HKEY_CLASSES_ROOT, kServer),
              (Lines{u"=s:\\Windows\\Sample.dll", u"ThreadingModel=s:Both"}));
    EXPECT_EQ(Contents(HKEY_LOCAL_MACHINE, kPlugin),
              (Lines{u"FriendlyName=s:res://Sample.dll/RT_STRING/#102", u"Capabilities=d:1"}));
}

TEST(Registrar, UnregisteringKeepsTheNoRemoveKeysAndWhatOthersPutThere) {
    ASSERT_EQ(Apply(kServerScript, TRUE), S_OK);
    HKEY other = nullptr;
    // A second class beside the sample's own, as another server would register it. It shows that
    // removal does not take the siblings.
    RegCreateKeyExW(HKEY_CLASSES_ROOT, u"CLSID\\{00000000-1111-2222-3333-444444444444}", 0, nullptr,
                    0, KEY_ALL_ACCESS, nullptr, &other, nullptr);
    RegCloseKey(other);

    ASSERT_EQ(Apply(kServerScript, FALSE), S_OK);
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kClass));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kPlugin));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, u"CLSID\\{00000000-1111-2222-3333-444444444444}"));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Sample\\Plugins"));
    // Unregistering what is not there succeeds and changes nothing.
    EXPECT_EQ(Apply(kServerScript, FALSE), S_OK);
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Sample\\Plugins"));
}

TEST(Registrar, APlainKeyGoesOnlyWhenNothingElseIsLeftInIt) {
    // Shared has neither NoRemove nor ForceRemove. "val" makes Mine a value of Shared, while Inner
    // without it is a subkey with a default value.
    const WCHAR script[] = u"HKCU { Shared { val Mine = s 'a' Inner = s 'b' } }";
    ASSERT_EQ(Apply(script, TRUE), S_OK);
    EXPECT_EQ(Contents(HKEY_CURRENT_USER, u"Shared"), (Lines{u"Mine=s:a", u"[Inner]"}));
    HKEY shared = nullptr;
    RegOpenKeyExW(HKEY_CURRENT_USER, u"Shared", 0, KEY_ALL_ACCESS, &shared);
    RegSetValueExW(shared, u"Theirs", 0, REG_SZ, reinterpret_cast<const BYTE*>(u"t"), 4);
    RegCloseKey(shared);

    ASSERT_EQ(Apply(script, FALSE), S_OK);
    // Mine and Inner, which the script names, are gone; the foreign value keeps Shared itself
    // alive.
    EXPECT_EQ(Contents(HKEY_CURRENT_USER, u"Shared"), (Lines{u"Theirs=s:t"}));
    RegOpenKeyExW(HKEY_CURRENT_USER, u"Shared", 0, KEY_ALL_ACCESS, &shared);
    RegDeleteValueW(shared, u"Theirs");
    RegCloseKey(shared);
    ASSERT_EQ(Apply(script, TRUE), S_OK);
    // With Theirs deleted nothing else is left, so this time the key goes as well.
    ASSERT_EQ(Apply(script, FALSE), S_OK);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, u"Shared"));
}

TEST(Registrar, DataKindsQuotingAndDelete) {
    // Gives the Delete line of the next script something to remove.
    ASSERT_EQ(Apply(u"HKCU { Old { val x = d 1 } }", TRUE), S_OK);
    const WCHAR script[] = u"HKEY_CURRENT_USER {\n"
                           u"  Delete Old\n"
                           u"  'Key With Spaces' = s 'it''s %% done' {\n"
                           u"    val Hex = d 0x1E\n"
                           u"    val Quoted = d '30'\n"
                           u"    val 'Two Words' = e '%MODULE%'\n"
                           u"    val Bytes = b '00ff10'\n"
                           u"  }\n"
                           u"}";
    ASSERT_EQ(Apply(script, TRUE), S_OK);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, u"Old"));
    // A doubled quote stands for one quote and %% for one percent sign. 0x1E and the quoted '30'
    // both give 30, and six hex digits give three bytes.
    EXPECT_EQ(Contents(HKEY_CURRENT_USER, u"Key With Spaces"),
              (Lines{u"=s:it's % done", u"Hex=d:30", u"Quoted=d:30",
                     u"Two Words=s:\\Windows\\Sample.dll", u"Bytes=b:3"}));
    DWORD type = 0;
    BYTE bytes[8];
    DWORD size = sizeof bytes;
    HKEY key = nullptr;
    RegOpenKeyExW(HKEY_CURRENT_USER, u"Key With Spaces", 0, KEY_READ, &key);
    // Null data and size pointers ask for the type alone.
    EXPECT_EQ(RegQueryValueExW(key, u"Two Words", nullptr, &type, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_EXPAND_SZ));
    EXPECT_EQ(RegQueryValueExW(key, u"Bytes", nullptr, &type, bytes, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(std::vector<BYTE>(bytes, bytes + size), (std::vector<BYTE>{0x00, 0xff, 0x10}));
    RegCloseKey(key);
}

TEST(Registrar, AScriptThatDoesNotParseChangesNothing) {
    // Except for the value placed directly in a root, every script names a key A, so an A left in
    // the registry would betray a partial write. In the last one A is complete before the surplus
    // brace is met.
    const WCHAR* bad[] = {
        u"HKCR { A = s 'unterminated }",
        u"HKCR { A { }",                        // missing closing brace
        u"HKXX { A }",                          // unknown root
        u"HKCR { A = s '%UNKNOWN%' }",          // no such replacement
        u"HKCR { A = s '%MODULE' }",            // unterminated replacement
        u"HKCR { A = x 'data' }",               // unknown data kind
        u"HKCR { A { val B = d 4294967296 } }", // more than 32 bits
        u"HKCR { A { val B = d 12z } }",
        u"HKCR { A { val B = b 'abc' } }", // odd hex
        u"HKCR { val B = s 'x' }",         // a value directly in a root
        u"HKCR { A } }",
    };
    for (size_t i = 0; i < std::size(bad); ++i) {
        SCOPED_TRACE(i);
        // The same error for every kind of mistake; the traced index tells which script failed.
        EXPECT_EQ(Apply(bad[i], TRUE), HRESULT_FROM_WIN32(ERROR_BAD_FORMAT));
        EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u"A"));
    }
    EXPECT_EQ(WceApplyRegistrationScript(nullptr, nullptr, 0, TRUE), E_INVALIDARG);
    // A null replacement table is accepted only with a count of zero, as in the next call.
    EXPECT_EQ(WceApplyRegistrationScript(u"", nullptr, 1, TRUE), E_INVALIDARG);
    EXPECT_EQ(WceApplyRegistrationScript(u"  ", nullptr, 0, TRUE), S_OK);
}

} // namespace
