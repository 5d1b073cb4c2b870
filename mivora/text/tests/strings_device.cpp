// Error texts through the debug channel, and shortcut files on the device.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mivora/mivora.h"
#include "wce/host.h"

namespace {

// The sink is a plain function, so it reaches the running test's lines_ through this pointer;
// while it is null, Collect drops the line.
std::vector<std::u16string>* g_lines = nullptr;

void Collect(const WCHAR* line, void*) {
    if (g_lines) g_lines->push_back(line);
}

class DebugLines : public testing::Test {
protected:
    void SetUp() override {
        g_lines = &lines_;
        WceSetDebugSink(Collect, nullptr);
    }
    void TearDown() override {
        // The sink goes first: lines_ dies with the fixture, and a later line must not reach it.
        WceSetDebugSink(nullptr, nullptr);
        g_lines = nullptr;
    }
    std::vector<std::u16string> lines_;
};

TEST_F(DebugLines, ErrorTextOfAKnownCode) {
    DWORD length = 0;
    // Without a buffer the call only measures: the result leaves out the terminator, while length
    // counts it and so can size the buffer below.
    const DWORD result = GetErrorText(ERROR_FILE_NOT_FOUND, nullptr, &length);
    ASSERT_GT(result, 0u);
    EXPECT_EQ(length, result + 1);
    std::vector<WCHAR> text(length, u'#');
    EXPECT_EQ(GetErrorText(ERROR_FILE_NOT_FOUND, text.data(), nullptr), result);
    EXPECT_EQ(std::u16string(text.data()).size(), result);
    // The system's text ends with its own line break.
    ASSERT_EQ(lines_.size(), 4u);
    EXPECT_EQ(lines_[0], u"Error Message Text Info:" + std::u16string(text.data(), result - 2));
    EXPECT_EQ(lines_[1], u"");
}

TEST_F(DebugLines, ErrorTextOfAnUnknownCode) {
    WCHAR text[32];
    DWORD length = 0;
    EXPECT_EQ(GetErrorText(0x2345678, text, &length), 0u);
    // A result of 0 still fills the buffer: the fallback text has 14 characters, and length is 15
    // with the terminator.
    EXPECT_EQ(std::u16string(text), u"Unknown Error!");
    EXPECT_EQ(length, 15u);
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_EQ(lines_[0], u"Format Message 0x2345678 Failure");
    EXPECT_EQ(GetErrorText(0x2345678, nullptr, nullptr), 0u);
}

std::string ReadAll(LPCWSTR path) {
    HANDLE file =
        CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "<missing>";
    char buffer[512];
    DWORD read = 0;
    ReadFile(file, buffer, sizeof(buffer), &read, nullptr);
    CloseHandle(file);
    return std::string(buffer, read);
}

TEST(Shortcuts, WriteTheTargetWithItsLengthAndReplaceTheFile) {
    ASSERT_TRUE(WCECreateShortcutW(u"\\Player.lnk", u"\\Windows\\player.exe"));
    // The path's 19 characters and its two quotes make 21.
    EXPECT_EQ(ReadAll(u"\\Player.lnk"), "21#\"\\Windows\\player.exe\"");
    const DWORD attributes = GetFileAttributesW(u"\\Player.lnk");
    // INVALID_FILE_ATTRIBUTES has every bit set, so a missing file would otherwise pass the bit
    // test below.
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_TEMPORARY);

    // The narrow form: the device's code page (1252 here) for both names and the text.
    ASSERT_TRUE(WCECreateShortcutA("\\Player.lnk", "\\Caf\xE9.exe"));
    // Nine characters and two quotes make 11. The file shrinks from 24 bytes to 14, so a leftover
    // tail of the old text would show.
    EXPECT_EQ(ReadAll(u"\\Player.lnk"), "11#\"\\Caf\xE9.exe\"");

    EXPECT_FALSE(WCECreateShortcutW(u"\\No such folder\\a.lnk", u"\\a.exe"));
    EXPECT_FALSE(WCECreateShortcutW(nullptr, u"\\a.exe"));
    EXPECT_FALSE(WCECreateShortcutW(u"\\b.lnk", nullptr));
    EXPECT_FALSE(WCECreateShortcutA(nullptr, "\\a.exe"));
    // The call with a null target must not leave a file behind.
    EXPECT_EQ(ReadAll(u"\\b.lnk"), "<missing>");
}

} // namespace
