// Text measurement in the system font, path ellipsis, fonts, message pumping and the edit
// control's backspace.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mivora/mivora.h"
#include "wce/host.h"

namespace {

// The system font is 16 pixels high and 8 wide for ASCII.
TEST(Measure, TextInTheScreenFont) {
    // Starting from -1 shows that both fields are really written; the six letters then give 6 * 8
    // = 48.
    SIZE size = {-1, -1};
    EXPECT_EQ(GetStringSize(&size, u"Lyrics", nullptr), &size);
    EXPECT_EQ(size.cx, 48);
    EXPECT_EQ(size.cy, 16);
    HFONT font = WCECreateFont(9, FW_BOLD, u"Tahoma");
    ASSERT_NE(font, nullptr);
    SIZE withFont = {};
    GetStringSize(&withFont, u"Lyrics", font);
    EXPECT_GT(withFont.cx, 0);
    EXPECT_GT(withFont.cy, 0);
    // size still holds the width 48 from the first call, so a null text has to store the zero
    // itself.
    GetStringSize(&size, nullptr, font);
    EXPECT_EQ(size.cx, 0);
    EXPECT_EQ(GetStringSize(nullptr, u"a", nullptr), nullptr);
    DeleteObject(font);
}

TEST(Measure, FontHeightFollowsTheScreenResolution) {
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    HFONT font = WCECreateFont(12, FW_NORMAL, u"A face name longer than the thirty-two characters");
    ASSERT_NE(font, nullptr);
    LOGFONTW described = {};
    ASSERT_EQ(GetObjectW(font, sizeof(described), &described), static_cast<int>(sizeof(described)));
    // A negative lfHeight asks for a character height rather than a cell height. Points become
    // pixels at 72 to the inch: 12 points at 96 dpi give -16.
    EXPECT_EQ(described.lfHeight, -(12 * dpi / 72));
    EXPECT_EQ(described.lfWeight, FW_NORMAL);
    // lfFaceName has room for 32 WCHARs with the terminator, so 31 characters of the name remain.
    EXPECT_EQ(std::u16string(described.lfFaceName), u"A face name longer than the thi");
    DeleteObject(font);
}

TEST(Ellipsis, DropsDirectoriesFromTheLeftUntilThePathFits) {
    const WCHAR path[] = u"\\Storage Card\\Music\\Album\\song.mp3"; // 34 characters
    // At 8 pixels a character the full path needs 34 * 8 = 272, so 271 is the first width that
    // forces a cut. Dropping one directory leaves 24 characters (192 pixels), too wide for 150;
    // dropping two leaves 18 (144 pixels), which fits. The last form needs 96 pixels and is
    // returned even for a width of 10.
    struct Case {
        int width;
        std::u16string_view expected;
    } cases[] = {
        {272, u"\\Storage Card\\Music\\Album\\song.mp3"},
        {271, u"\\..\\Music\\Album\\song.mp3"},
        {150, u"\\..\\Album\\song.mp3"},
        {10, u"\\..\\song.mp3"}, // only the file name is left
    };
    for (const Case& c : cases) {
        WCHAR out[MAX_PATH];
        EllipsisFilePath(out, path, c.width);
        EXPECT_EQ(std::u16string(out), c.expected) << c.width;
    }
    WCHAR out[MAX_PATH];
    EllipsisFilePath(out, u"\\Music\\song.mp3", 10); // two backslashes: left alone
    EXPECT_EQ(std::u16string(out), u"\\Music\\song.mp3");

    // An overlong source is cut to the buffer.
    std::u16string longPath = u"\\" + std::u16string(300, u'x') + u"\\a\\b.mp3";
    // The width is far more than the text needs, so only the buffer size can shorten the result
    // here.
    EllipsisFilePath(out, longPath.c_str(), 100000);
    EXPECT_EQ(std::u16string(out), longPath.substr(0, MAX_PATH - 1));
    EllipsisFilePath(out, longPath.c_str(), 10);
    EXPECT_LT(std::u16string(out).size(), static_cast<size_t>(MAX_PATH));
    // For a null destination or source the test asks only that the call returns.
    EllipsisFilePath(nullptr, path, 10);
    EllipsisFilePath(out, nullptr, 10);
}

constexpr UINT kSetFlag = WM_USER + 1;
// Recorder stores the posted wParam here, and DumpMessage watches the same variable through a
// pointer; g_dispatched counts the messages that arrived.
int g_flag = 0;
int g_dispatched = 0;

LRESULT CALLBACK Recorder(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kSetFlag) {
        ++g_dispatched;
        g_flag = static_cast<int>(wParam);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

class MessageWindow : public testing::Test {
protected:
    void SetUp() override {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = Recorder;
        wc.lpszClassName = u"StringsTestWindow";
        RegisterClassW(&wc);
        window_ = CreateWindowExW(0, u"StringsTestWindow", u"", WS_POPUP, 0, 0, 10, 10, nullptr,
                                  nullptr, nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
        // The counters are globals shared by the tests of this fixture, so each test has to start
        // them from zero.
        g_flag = g_dispatched = 0;
    }
    void TearDown() override {
        // The window goes before its class, because a class cannot be unregistered while a window
        // of it exists.
        DestroyWindow(window_);
        UnregisterClassW(u"StringsTestWindow", nullptr);
    }
    HWND window_ = nullptr;
};

TEST_F(MessageWindow, DumpMessageDispatchesUntilTheFlagIsSet) {
    PostMessageW(window_, kSetFlag, 3, 0);
    PostMessageW(window_, kSetFlag, 7, 0);
    // The messages are queued beforehand because this thread also runs the loop. The first sets
    // the flag to 3, which must not end the wait; the second sets it to 7, which does. The timeout
    // of -1 sets no time limit.
    DumpMessage(-1, &g_flag, 7, window_);
    EXPECT_EQ(g_flag, 7);
    EXPECT_EQ(g_dispatched, 2);
}

TEST_F(MessageWindow, DumpMessageStopsAfterTheTimeout) {
    PostMessageW(window_, kSetFlag, 1, 0);
    const DWORD start = GetTickCount();
    // The flag becomes 1 and cannot reach 99, so only the 30 ms limit ends the loop.
    DumpMessage(30, &g_flag, 99, window_);
    // The unsigned difference stays right even if the tick count wraps around between the two
    // readings.
    EXPECT_GE(GetTickCount() - start, 30u);
    EXPECT_EQ(g_dispatched, 1);

    PostMessageW(window_, kSetFlag, 2, 0);
    DumpMessage(-1, nullptr, 0, window_); // nothing to wait for: one round
    EXPECT_EQ(g_dispatched, 2);
}

std::vector<std::u16string>* g_debugLines = nullptr;

void CollectDebugLine(const WCHAR* line, void*) {
    if (g_debugLines) g_debugLines->push_back(line);
}

TEST_F(MessageWindow, MenuBarOfAWindowOrTheErrorText) {
    HWND bar = WCECreateMenuBar(nullptr, window_, 0, SHCMBF_EMPTYBAR);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(SHFindMenuBar(window_), bar);

    std::vector<std::u16string> lines;
    g_debugLines = &lines;
    WceSetDebugSink(CollectDebugLine, nullptr);
    EXPECT_EQ(WCECreateMenuBar(nullptr, nullptr, 0, SHCMBF_EMPTYBAR), nullptr);
    // The sink and the pointer to the local vector are cleared before the assertion below, which
    // leaves the function when it fails.
    WceSetDebugSink(nullptr, nullptr);
    g_debugLines = nullptr;
    ASSERT_FALSE(lines.empty());
    // Searching backwards from position 0 makes this a prefix test; the system's wording after the
    // prefix is left open.
    EXPECT_EQ(lines[0].rfind(u"Error Message Text Info:", 0), 0u);
}

// An empty selection is a caret: at 3 the character before it, r, goes. A selection from 1 to 4
// loses "yri", also when its ends are given in reverse, and a caret at 0 has nothing to delete.
TEST(EditBackspace, DeletesTheSelectionOrThePreviousCharacter) {
    struct Case {
        DWORD start, end;
        std::u16string_view expected;
    } cases[] = {
        {6, 6, u"lyric"}, {3, 3, u"lyics"}, {1, 4, u"lcs"}, {4, 1, u"lcs"}, {0, 0, u"lyrics"},
    };
    for (const Case& c : cases) {
        // Each case gets a new control, so neither the text nor the undo state carries over.
        HWND edit = CreateWindowExW(0, u"EDIT", u"lyrics", WS_POPUP, 0, 0, 100, 20, nullptr,
                                    nullptr, nullptr, nullptr);
        ASSERT_NE(edit, nullptr);
        SendMessageW(edit, EM_SETSEL, c.start, c.end);
        OnEditboxBackSpaceKeyMsg(edit);
        WCHAR text[16] = {};
        SendMessageW(edit, WM_GETTEXT, 16, reinterpret_cast<LPARAM>(text));
        EXPECT_EQ(std::u16string(text), c.expected) << c.start << ".." << c.end;
        // The deletion must be one that the control can undo; the case at 0 changes nothing and is
        // left out.
        if (c.expected != u"lyrics") {
            EXPECT_TRUE(SendMessageW(edit, EM_UNDO, 0, 0));
            SendMessageW(edit, WM_GETTEXT, 16, reinterpret_cast<LPARAM>(text));
            EXPECT_EQ(std::u16string(text), u"lyrics");
        }
        DestroyWindow(edit);
    }
}

} // namespace
