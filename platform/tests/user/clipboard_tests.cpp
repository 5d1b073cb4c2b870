// The clipboard: one opener at a time, ownership of the blocks, WM_DESTROYCLIPBOARD to the
// previous owner, registered formats shared through the device's store.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "wce/host.h"
#include "wce/windows.h"

// Exercises the clipboard first between two processes of one device and then inside one process.
// For the first case the program starts itself again with an environment variable that carries the
// device root; a static initializer sees the variable, copies a line and exits before main, while
// the parent waits and then pastes. The ownership test relies on a window procedure that counts
// WM_DESTROYCLIPBOARD in a global. The last test checks the numbers that registered format names
// receive.
extern char** environ;

namespace {

// Counts for the whole process and is not reset, so the ownership test's expected 0 and then 1
// hold only while no earlier test empties a clipboard owned by such a window.
int destroyed = 0;
LRESULT CALLBACK OwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROYCLIPBOARD) ++destroyed;
    return DefWindowProcW(window, message, wParam, lParam);
}

HWND MakeOwner() {
    WNDCLASSW owner{};
    owner.lpfnWndProc = OwnerProc;
    owner.lpszClassName = u"ClipboardOwner";
    RegisterClassW(&owner);
    return CreateWindowExW(0, u"ClipboardOwner", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                           nullptr, nullptr);
}

// The size includes the terminator: "lyrics" takes (6 + 1) * 2 = 14 bytes. LHND gives a movable
// block, so its address is valid only between LocalLock and LocalUnlock.
HLOCAL Text(const std::u16string& text) {
    HLOCAL block = LocalAlloc(LHND, (text.size() + 1) * sizeof(char16_t));
    memcpy(LocalLock(block), text.c_str(), (text.size() + 1) * sizeof(char16_t));
    LocalUnlock(block);
    return block;
}

const char kCopyingProcess[] = "WCE_TEST_COPY_TO_CLIPBOARD_OF";
const char16_t kCopied[] = u"a line from the other process";

// Started again as the second process of a device (the test below): puts the text on the
// device's clipboard and ends.
const bool copyingProcess = [] {
    // This runs at every start of the program; without the variable it returns at once and the
    // tests run normally.
    const char* root = std::getenv(kCopyingProcess);
    if (!root) return false;
    WceSetDeviceRoot(root);
    // Evaluated left to right: the data is set only once the clipboard is open and emptied, and a
    // failed step turns into exit code 1.
    const bool copied = OpenClipboard(nullptr) && EmptyClipboard() &&
                        SetClipboardData(CF_UNICODETEXT, Text(kCopied)) != nullptr;
    CloseClipboard();
    // Leaving here keeps the child from reaching main, where it would run the tests and spawn a
    // child of its own.
    std::_Exit(copied ? 0 : 1);
}();

TEST(Clipboard, WhatOneProcessOfTheDeviceCopiesAnotherPastes) {
    const std::string variable = std::string(kCopyingProcess) + "=" + WceGetDeviceRoot();
    std::vector<char*> env;
    // Only the pointers are copied, so the strings, including variable, must live until
    // posix_spawn returns. The list has to end with a null pointer.
    for (char** e = environ; *e; ++e)
        env.push_back(*e);
    env.push_back(const_cast<char*>(variable.c_str()));
    env.push_back(nullptr);
    char program[] = "/proc/self/exe";
    char* argv[] = {program, nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, program, nullptr, nullptr, argv, env.data()), 0);
    int status = 0;
    // Waiting makes sure that the child has finished copying and closed the clipboard before this
    // process opens it.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    ASSERT_TRUE(OpenClipboard(nullptr));
    HANDLE pasted = GetClipboardData(CF_UNICODETEXT);
    ASSERT_NE(pasted, nullptr);
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(LocalLock(pasted))), kCopied);
    LocalUnlock(pasted);
    EXPECT_TRUE(CloseClipboard());
}

TEST(Clipboard, OneOpenerAndTheOwnersNotice) {
    HWND owner = MakeOwner();
    EXPECT_FALSE(CloseClipboard());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLIPBOARD_NOT_OPEN));
    EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, Text(u"x")), nullptr); // not open
    ASSERT_TRUE(OpenClipboard(owner));
    EXPECT_FALSE(OpenClipboard(nullptr));
    EXPECT_TRUE(EmptyClipboard());
    EXPECT_EQ(GetClipboardOwner(), owner);
    HLOCAL block = Text(u"lyrics");
    EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, block), block);
    // Within one process the very handle that was set comes back, not a copy under another handle.
    EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), block);
    EXPECT_EQ(GetClipboardData(CF_HDROP), nullptr);
    // Enumeration starts from 0 and continues from the last format returned; a result of 0 ends
    // it.
    EXPECT_EQ(EnumClipboardFormats(0), static_cast<UINT>(CF_UNICODETEXT));
    EXPECT_EQ(EnumClipboardFormats(CF_UNICODETEXT), 0u);
    EXPECT_TRUE(CloseClipboard());

    EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    EXPECT_EQ(CountClipboardFormats(), 1);
    ASSERT_TRUE(OpenClipboard(nullptr));
    // Opening alone does not notify the previous owner; EmptyClipboard does.
    EXPECT_EQ(destroyed, 0);
    EXPECT_TRUE(EmptyClipboard());
    EXPECT_EQ(destroyed, 1);
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    EXPECT_TRUE(CloseClipboard());
    DestroyWindow(owner);
}

TEST(Clipboard, RegisteredFormatsAreSharedByName) {
    const UINT first = RegisterClipboardFormatW(u"Song List");
    // Expects the first number of the registered range, so no format may be registered in this
    // device's store before this line.
    EXPECT_EQ(first, 0xC000u);
    EXPECT_EQ(RegisterClipboardFormatW(u"song list"), first);
    EXPECT_EQ(RegisterClipboardFormatW(u"Other"), first + 1);
    EXPECT_EQ(RegisterClipboardFormatW(u""), 0u);
    EXPECT_EQ(RegisterClipboardFormatW(nullptr), 0u);
}

} // namespace
