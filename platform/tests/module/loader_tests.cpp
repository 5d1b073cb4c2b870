// Loading modules from device paths, their handles and names, exports and resources.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "test_module.h"
#include "wce/files.h"
#include "wce/host.h"
#include "wce/kernel.h"
#include "wce/module.h"

namespace {

// Mounts the host folder that holds the built test modules as the device's "\\Windows". A failed
// mount is fatal in SetUp, so the test body is then skipped.
class Loader : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(WceMountFolder(u"\\Windows", WCE_TEST_MODULE_DIR, TRUE)); }
};

// The buffer starts zeroed, so a call that writes nothing gives an empty string rather than stray
// characters.
std::u16string FileName(HMODULE module) {
    WCHAR path[MAX_PATH] = {};
    GetModuleFileNameW(module, path, MAX_PATH);
    return path;
}

// Writes the text without its terminator. A failed ASSERT returns from this helper only; the
// calling test goes on.
void WriteDeviceFile(const WCHAR* path, const char* text) {
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, text, static_cast<DWORD>(strlen(text)), &written, nullptr);
    CloseHandle(file);
}

// Two loads by different spellings must share one handle, and it takes two frees to make that
// handle invalid.
TEST_F(Loader, LoadingTwiceGivesOneHandleThatCountsItsLoads) {
    HMODULE first = LoadLibraryW(u"\\windows\\testmodule.DLL");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(LoadLibraryW(u"TestModule.dll"), first); // by file name, among the loaded ones
    // The path comes back in the stored case, not in the case that was passed to the first load.
    EXPECT_EQ(FileName(first), u"\\Windows\\TestModule.dll");
    EXPECT_EQ(GetModuleHandleW(u"TESTMODULE.dll"), first);
    EXPECT_EQ(GetModuleHandleW(u"\\Windows\\TestModule.dll"), first);

    // The module finds its own handle from an address inside it.
    auto instance =
        reinterpret_cast<TestModuleInstanceProc>(GetProcAddress(first, "TestModuleInstance"));
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance(), first);

    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_EQ(GetModuleHandleW(u"TestModule.dll"), first); // one load left
    EXPECT_TRUE(FreeLibrary(first));
    // Cleared first, so that the code read below must have been set by the lookup.
    SetLastError(0);
    EXPECT_EQ(GetModuleHandleW(u"TestModule.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    // The count is already zero, so the old handle value is refused instead of being counted below
    // zero.
    EXPECT_FALSE(FreeLibrary(first));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    WCHAR path[MAX_PATH];
    EXPECT_EQ(GetModuleFileNameW(first, path, MAX_PATH), 0u);
}

// Covers the "\\Windows" half of the search; the root half is covered by "notes.dll" in
// FailuresSayWhy.
TEST_F(Loader, ABareNameIsLookedForInWindowsThenTheRoot) {
    HMODULE module = LoadLibraryW(u"plain.dll");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(FileName(module), u"\\Windows\\Plain.dll");
    auto add = reinterpret_cast<int (*)(int, int)>(GetProcAddress(module, "PlainAdd"));
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add(2, 3), 5);
    SetLastError(0);
    // This name is exported by TestModule.dll and not by Plain.dll, so the lookup must stay within
    // the module it was given.
    EXPECT_EQ(GetProcAddress(module, "DllGetClassObject"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    EXPECT_TRUE(FreeLibrary(module));
}

// An ordinal is the position of a name in the exports list, counted from 1. The list here must
// keep that order: TestModuleInstance is fifth, which is why other lookups use ordinal 5.
TEST_F(Loader, ExportsByOrdinalFollowTheExportsFile) {
    HMODULE module = LoadLibraryW(u"TestModule.dll");
    ASSERT_NE(module, nullptr);
    const char* const inFileOrder[] = {"DllGetClassObject",  "DllCanUnloadNow",
                                       "DllRegisterServer",  "DllUnregisterServer",
                                       "TestModuleInstance", "TestModuleLockCount"};
    WORD ordinal = 0;
    for (const char* name : inFileOrder) {
        SCOPED_TRACE(name);
        // Raised before use, so the first name is checked against ordinal 1.
        ++ordinal;
        FARPROC byName = GetProcAddress(module, name);
        ASSERT_NE(byName, nullptr);
        EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCE(ordinal)), byName); // the wide form
        EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(ordinal)), byName);
        // Widening char by char is enough because the export names are plain ASCII.
        const std::u16string wide(name, name + strlen(name));
        EXPECT_EQ(GetProcAddressW(module, wide.c_str()), byName);
    }

    HMODULE plain = LoadLibraryW(u"Plain.dll");
    ASSERT_NE(plain, nullptr);
    // Each entry must fail with the same error. The table has six entries, so 7 is the first
    // ordinal past it, and "TestModuleinstance" differs from a real export only in the case of one
    // letter. Plain.dll loads normally but has no ordinals, so even ordinal 1 is missing there.
    const struct {
        const char* what;
        std::function<FARPROC()> lookUp;
    } missing[] = {
        {"ordinal 0", [&] { return GetProcAddress(module, MAKEINTRESOURCE(0)); }},
        {"ordinal past the table", [&] { return GetProcAddress(module, MAKEINTRESOURCE(7)); }},
        {"last ordinal", [&] { return GetProcAddressW(module, MAKEINTRESOURCEW(0xFFFF)); }},
        {"null name", [&] { return GetProcAddress(module, static_cast<LPCSTR>(nullptr)); }},
        {"missing name", [&] { return GetProcAddress(module, "PlainAdd"); }},
        {"missing wide name", [&] { return GetProcAddressW(module, u"TestModuleinstance"); }},
        {"module without a table", [&] { return GetProcAddress(plain, MAKEINTRESOURCE(1)); }},
    };
    for (const auto& m : missing) {
        SetLastError(0);
        EXPECT_EQ(m.lookUp(), nullptr) << m.what;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND)) << m.what;
    }
    EXPECT_TRUE(FreeLibrary(plain));
    EXPECT_TRUE(FreeLibrary(module));
    // After the last free the handle itself is the error, so the code differs from the one for a
    // missing export.
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCE(1)), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    // Loaded again, the module registers its table again.
    module = LoadLibraryW(u"TestModule.dll");
    // The handle is taken afresh from this load; the earlier value is not assumed to come back.
    ASSERT_NE(module, nullptr);
    auto instance = reinterpret_cast<TestModuleInstanceProc>(
        GetProcAddress(module, MAKEINTRESOURCE(5)));
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance(), module);
    EXPECT_TRUE(FreeLibrary(module));
}

// Two files with the same name in different folders must load as separate modules, each with its
// own handle, path, exports and strings. Both are loaded by full path, since a bare name could
// match either one.
TEST_F(Loader, AModuleCopiedIntoTheDeviceKnowsItsOwnFolder) {
    CreateDirectoryW(u"\\Program Files", nullptr);
    CreateDirectoryW(u"\\Program Files\\Test", nullptr);
    ASSERT_TRUE(
        CopyFileW(u"\\Windows\\TestModule.dll", u"\\Program Files\\Test\\TestModule.dll", FALSE));
    HMODULE copy = LoadLibraryW(u"\\program files\\test\\TESTMODULE.DLL");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(FileName(copy), u"\\Program Files\\Test\\TestModule.dll"); // the stored case
    auto instance =
        reinterpret_cast<TestModuleInstanceProc>(GetProcAddress(copy, "TestModuleInstance"));
    ASSERT_NE(instance, nullptr);
    // Code inside the copy must find the copy's handle, which shows that the two modules do not
    // share one loaded image.
    EXPECT_EQ(instance(), copy);
    // Its ordinal table is its own.
    EXPECT_EQ(GetProcAddress(copy, MAKEINTRESOURCE(5)), reinterpret_cast<FARPROC>(instance));
    // The file in "\\Windows" is another module.
    HMODULE original = LoadLibraryW(u"\\Windows\\TestModule.dll");
    // The copy is still loaded here, so matching on the file name alone would hand back the wrong
    // module.
    ASSERT_NE(original, nullptr);
    EXPECT_NE(original, copy);
    WCHAR text[16];
    EXPECT_EQ(LoadStringW(copy, 1, text, 16), 7);
    EXPECT_EQ(LoadStringW(original, 1, text, 16), 7);
    EXPECT_TRUE(FreeLibrary(original));
    EXPECT_TRUE(FreeLibrary(copy));
}

TEST_F(Loader, FailuresSayWhy) {
    // The text file exists but cannot be loaded, which gives ERROR_BAD_FORMAT. The folder has a
    // module's name but is not a file, so it counts as not found.
    WriteDeviceFile(u"\\notes.dll", "not a module");
    CreateDirectoryW(u"\\folder.dll", nullptr);
    const struct {
        const WCHAR* name;
        DWORD error;
    } cases[] = {
        {u"", ERROR_INVALID_PARAMETER},
        {u"\\Windows\\missing.dll", ERROR_MOD_NOT_FOUND},
        {u"missing.dll", ERROR_MOD_NOT_FOUND},
        {u"\\folder.dll", ERROR_MOD_NOT_FOUND},
        {u"\\notes.dll", ERROR_BAD_FORMAT},
        {u"notes.dll", ERROR_BAD_FORMAT}, // found in the root
    };
    for (const auto& c : cases) {
        SetLastError(0);
        EXPECT_EQ(LoadLibraryW(c.name), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_EQ(LoadLibraryW(nullptr), nullptr);
}

// Freeing the program's handle reports success but leaves it loaded, so code that frees what it
// looked up does no harm.
TEST_F(Loader, TheProgramIsAModuleThatIsNeverUnloaded) {
    HMODULE program = GetModuleHandleW(nullptr);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(FileName(program), FileName(nullptr));
    // The address of a function in this test program must lead back to the program's own handle.
    EXPECT_EQ(WceModuleFromAddress(reinterpret_cast<const void*>(&FileName)), program);
    EXPECT_TRUE(FreeLibrary(program));
    EXPECT_EQ(GetModuleHandleW(nullptr), program);
    EXPECT_EQ(WceModuleFromAddress(nullptr), nullptr);
}

TEST_F(Loader, StringsComeFromTheModulesTable) {
    HMODULE module = LoadLibraryW(u"\\Windows\\TestModule.dll");
    ASSERT_NE(module, nullptr);
    WCHAR text[32];
    // The size counts the terminator: with size 4, "No lyrics" is cut to "No " and 3 is returned,
    // and size 1 has room for the terminator alone. A return of 0 does not tell an empty string
    // from a missing one.
    const struct {
        UINT id;
        int size;
        int length;
        const char16_t* expected;
    } cases[] = {
        {1000, 32, 9, u"No lyrics"}, {1001, 32, 11, u"歌名 \"quoted\""},
        {1000, 4, 3, u"No "},                            // cut to size - 1 and terminated
        {1000, 1, 0, u""},           {1002, 32, 0, u""}, // present and empty
        {1003, 32, 0, u""},                              // missing
    };
    for (const auto& c : cases) {
        // A leftover 'x' would show that a call returning 0 had not terminated the buffer.
        text[0] = u'x';
        EXPECT_EQ(LoadStringW(module, c.id, text, c.size), c.length) << c.id;
        EXPECT_EQ(std::u16string(text), c.expected) << c.id;
    }
    // Size 0 asks for a pointer to the module's own text instead of a copy, and the buffer
    // argument receives that pointer. The string is then built from the returned length, so
    // nothing relies on a terminator. The pointer is used before the module is freed.
    const WCHAR* direct = nullptr;
    EXPECT_EQ(LoadStringW(module, 1000, reinterpret_cast<LPWSTR>(&direct), 0), 9);
    EXPECT_EQ(std::u16string(direct, 9), u"No lyrics");
    EXPECT_EQ(LoadStringW(module, 1000, nullptr, 32), 0);
    // The program has no table of its own.
    EXPECT_EQ(LoadStringW(nullptr, 1000, text, 32), 0);
    EXPECT_TRUE(FreeLibrary(module));
    SetLastError(0);
    EXPECT_EQ(LoadStringW(module, 1000, text, 32), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(Loader, BinaryItemsAreFoundByNumberOrNumberText) {
    HMODULE module = LoadLibraryW(u"TestModule.dll");
    ASSERT_NE(module, nullptr);
    // Read as raw bytes, so that line ends stay as they are and the size can be compared with the
    // resource exactly.
    std::ifstream file(WCE_TEST_MODULE_RGS, std::ios::binary);
    const std::string script((std::istreambuf_iterator<char>(file)),
                             std::istreambuf_iterator<char>());
    // An empty read, for example from a wrong path, would otherwise give the comparisons nothing
    // to check.
    ASSERT_FALSE(script.empty());
    for (LPCWSTR name :
         {static_cast<LPCWSTR>(MAKEINTRESOURCEW(101)), static_cast<LPCWSTR>(u"#101")}) {
        // The type is asked for in lower case here and in upper case in the misses below; both
        // must reach the same group of items.
        HRSRC item = FindResourceW(module, name, u"registry");
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(SizeofResource(module, item), script.size());
        const auto* data = static_cast<const char*>(LockResource(LoadResource(module, item)));
        EXPECT_EQ(std::string(data, SizeofResource(module, item)), script);
    }
    // The error tells which step failed: a known type without the item gives the name error, an
    // unknown type gives the type error. "#1011" and "REGISTRYX" begin like entries that exist, so
    // a match on a prefix would wrongly find them.
    const struct {
        LPCWSTR name;
        LPCWSTR type;
        DWORD error;
    } misses[] = {
        {MAKEINTRESOURCEW(102), u"REGISTRY", ERROR_RESOURCE_NAME_NOT_FOUND},
        {u"#1011", u"REGISTRY", ERROR_RESOURCE_NAME_NOT_FOUND},
        {MAKEINTRESOURCEW(101), RT_RCDATA, ERROR_RESOURCE_TYPE_NOT_FOUND},
        {MAKEINTRESOURCEW(101), u"REGISTRYX", ERROR_RESOURCE_TYPE_NOT_FOUND},
    };
    for (const auto& m : misses) {
        SetLastError(0);
        EXPECT_EQ(FindResourceW(module, m.name, m.type), nullptr);
        EXPECT_EQ(GetLastError(), m.error);
    }
    EXPECT_TRUE(FreeLibrary(module));
}

} // namespace
