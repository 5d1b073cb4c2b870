// The system modules: the platform's own functions found by name and by ordinal.
#include <gtest/gtest.h>

#include "wce/windows.h"

namespace {

// System modules are found by bare name or under "\\Windows", in any letter case. The same file
// name in another folder is not taken for one.
TEST(SystemModules, LoadByNameInAnyCaseAndFindExports) {
    const struct {
        const WCHAR* name;
        bool found;
    } cases[] = {{u"Coredll.dll", true}, {u"COREDLL.DLL", true}, {u"\\Windows\\coredll.dll", true},
                 {u"User32.DLL", true}, {u"\\Temp\\coredll.dll", false}};
    for (const auto& c : cases) {
        HMODULE m = LoadLibraryW(c.name);
        EXPECT_EQ(m != nullptr, c.found);
        if (m) {
            // Each successful load is paired with a free, so the table leaves no extra loads
            // behind.
            EXPECT_TRUE(FreeLibrary(m));
        }
    }
    HMODULE core = LoadLibraryW(u"Coredll.dll");
    EXPECT_EQ(LoadLibraryW(u"coredll.dll"), core);
    EXPECT_EQ(GetModuleHandleW(u"COREDLL.dll"), core);
    WCHAR path[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(core, path, MAX_PATH), 0u);
    // The stored name is reported, whichever spelling was loaded.
    EXPECT_EQ(std::u16string(path), u"\\Windows\\coredll.dll");

    // The lookup must give the very function this program links to, not a wrapper around it.
    EXPECT_EQ(GetProcAddressW(core, u"GetIdleTime"), reinterpret_cast<FARPROC>(&GetIdleTime));
    EXPECT_EQ(GetProcAddress(core, "GetTickCount"), reinterpret_cast<FARPROC>(&GetTickCount));
    EXPECT_EQ(GetProcAddressW(core, u"getidletime"), nullptr); // names are exact
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PROC_NOT_FOUND));
    // The function belongs to User32.DLL's exports, as checked below, so each system module must
    // search its own table.
    EXPECT_EQ(GetProcAddressW(core, u"SetLayeredWindowAttributes"), nullptr);

    HMODULE user = LoadLibraryW(u"User32.DLL");
    EXPECT_NE(user, core);
    EXPECT_EQ(GetProcAddressW(user, u"SetLayeredWindowAttributes"),
              reinterpret_cast<FARPROC>(&SetLayeredWindowAttributes));
    // Ordinal 1 is the first export; one past the last is none.
    EXPECT_EQ(GetProcAddressW(user, MAKEINTRESOURCEW(1)), GetProcAddressW(user, u"RegisterClassW"));
    EXPECT_EQ(GetProcAddressW(core, MAKEINTRESOURCEW(1)), GetProcAddressW(core, u"GetLastError"));
    // Ordinal 0 has the same value as a null name, and numbering starts at 1.
    EXPECT_EQ(GetProcAddressW(core, MAKEINTRESOURCEW(0)), nullptr);
    EXPECT_EQ(GetProcAddressW(core, MAKEINTRESOURCEW(5000)), nullptr);
}

} // namespace
