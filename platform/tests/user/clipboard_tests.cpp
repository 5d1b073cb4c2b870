// The clipboard: one opener at a time, ownership of the blocks, WM_DESTROYCLIPBOARD to the
// previous owner, registered formats shared through the device's store.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "wce/windows.h"

namespace {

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

HLOCAL Text(const std::u16string& text) {
    HLOCAL block = LocalAlloc(LHND, (text.size() + 1) * sizeof(char16_t));
    memcpy(LocalLock(block), text.c_str(), (text.size() + 1) * sizeof(char16_t));
    LocalUnlock(block);
    return block;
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
    EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), block);
    EXPECT_EQ(GetClipboardData(CF_HDROP), nullptr);
    EXPECT_EQ(EnumClipboardFormats(0), static_cast<UINT>(CF_UNICODETEXT));
    EXPECT_EQ(EnumClipboardFormats(CF_UNICODETEXT), 0u);
    EXPECT_TRUE(CloseClipboard());

    EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    EXPECT_EQ(CountClipboardFormats(), 1);
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_EQ(destroyed, 0);
    EXPECT_TRUE(EmptyClipboard());
    EXPECT_EQ(destroyed, 1);
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    EXPECT_TRUE(CloseClipboard());
    DestroyWindow(owner);
}

TEST(Clipboard, RegisteredFormatsAreSharedByName) {
    const UINT first = RegisterClipboardFormatW(u"Song List");
    EXPECT_EQ(first, 0xC000u);
    EXPECT_EQ(RegisterClipboardFormatW(u"song list"), first);
    EXPECT_EQ(RegisterClipboardFormatW(u"Other"), first + 1);
    EXPECT_EQ(RegisterClipboardFormatW(u""), 0u);
    EXPECT_EQ(RegisterClipboardFormatW(nullptr), 0u);
}

} // namespace
