// The running program's file name: the default, the host's choice, truncation and errors.
#include <gtest/gtest.h>

#include <string>

#include "wce/host.h"
#include "wce/kernel.h"
#include "wce/module.h"

namespace {

// Also checks, for each caller, that the returned length matches the text and leaves out the
// terminator.
std::u16string ProgramPath() {
    WCHAR path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    EXPECT_EQ(n, std::u16string(path).size());
    return path;
}

// With no path set, the name is that of this test's executable, placed in "\\Windows".
TEST(ProgramPath, DefaultsToTheHostProgramInWindows) {
    EXPECT_EQ(ProgramPath(), u"\\Windows\\platform_module_tests.exe");
}

// Both a null path and a device reset bring the default back, so each is tried after a different
// path was set.
TEST(ProgramPath, IsWhatTheHostSetUntilAReset) {
    WceSetProgramPath(u"\\Program Files\\Player\\player.exe");
    EXPECT_EQ(ProgramPath(), u"\\Program Files\\Player\\player.exe");
    WceSetProgramPath(nullptr);
    EXPECT_EQ(ProgramPath(), u"\\Windows\\platform_module_tests.exe");
    WceSetProgramPath(u"\\Temp\\a.exe");
    WceResetDevice();
    EXPECT_EQ(ProgramPath(), u"\\Windows\\platform_module_tests.exe");
}

// The path has 11 characters and needs 12 with its terminator. When it is cut, the return value
// equals the buffer size: size 6 keeps 5 characters and returns 6.
TEST(ProgramPath, ASmallBufferIsCutAndTerminated) {
    WceSetProgramPath(u"\\Temp\\a.exe");
    WCHAR path[12] = {};
    SetLastError(0);
    EXPECT_EQ(GetModuleFileNameW(nullptr, path, 6), 6u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(std::u16string(path), u"\\Temp");
    // Exactly the length: no room for the terminator.
    EXPECT_EQ(GetModuleFileNameW(nullptr, path, 11), 11u);
    EXPECT_EQ(std::u16string(path), u"\\Temp\\a.ex");
    // Also returns 11, but from a size of 12, so a caller must compare the result with the size to
    // tell a full copy from a cut one.
    EXPECT_EQ(GetModuleFileNameW(nullptr, path, 12), 11u);
    EXPECT_EQ(std::u16string(path), u"\\Temp\\a.exe");
}

TEST(ProgramPath, BadArgumentsFail) {
    WCHAR path[MAX_PATH];
    EXPECT_EQ(GetModuleFileNameW(nullptr, nullptr, MAX_PATH), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(GetModuleFileNameW(nullptr, path, 0), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // An address that is no module's handle gives a different error from a bad buffer.
    EXPECT_EQ(GetModuleFileNameW(reinterpret_cast<HMODULE>(0x1000), path, MAX_PATH), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

} // namespace
