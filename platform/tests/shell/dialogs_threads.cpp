// The Open and Save dialogs run modally on the test's thread while a second thread drives
// them with messages, as a user would with the stylus, and reads them off the screen.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "dialog_user.h"
#include "wce/host_screen.h"
#include "wce/windows.h"

namespace {

using namespace testing_user;

// Polls because the dialog paints on another thread. It gives up after 500 tries with 5 ms sleeps,
// about 2.5 seconds, so a missing repaint fails the test instead of hanging it.
bool WaitForPixel(int x, int y, WORD wanted) {
    for (int i = 0; i < 500; ++i) {
        if (WceGetPrimaryPixel(x, y) == wanted) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// CREATE_ALWAYS lets every test's SetUp run this again on files that already exist. A failed
// ASSERT returns from this function only, so the caller carries on.
void MakeFile(LPCWSTR path) {
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
}

// Screen pixels: row n of the file list starts at y = kListTop + n * kRow, so row 2 starts at 72.
constexpr int kListTop = 40, kRow = 16;

// ofn points into this object's own file buffer, so a copied Dialog would still write to the
// original's buffer.
struct Dialog {
    WCHAR file[MAX_PATH] = {};
    OPENFILENAMEW ofn{};
    Dialog() {
        ofn.lStructSize = sizeof ofn;
        // Pairs of label and pattern, each ended by a null. The literal's own terminator after the
        // last \0 gives the double null that ends the list.
        ofn.lpstrFilter = u"Text (*.txt)\0*.txt\0All (*.*)\0*.*\0";
        ofn.nFilterIndex = 1;
        ofn.lpstrFile = file;
        ofn.nMaxFile = MAX_PATH;
        ofn.lpstrInitialDir = u"\\Docs";
        ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT;
    }
};

class FileDialogs : public testing::Test {
protected:
    void SetUp() override {
        CreateDirectoryW(u"\\Docs", nullptr);
        MakeFile(u"\\Docs\\a.txt");
        MakeFile(u"\\Docs\\b.txt");
        MakeFile(u"\\Docs\\c.log");
    }
};

TEST_F(FileDialogs, OpenChoosesTheSelectedFileSeenOnScreen) {
    Dialog d;
    LRESULT listed = 0;
    bool selectionShown = false;
    // The user thread has to start first, because GetOpenFileNameW does not return until the
    // dialog is closed. Its results are read only after join.
    std::thread user([&] {
        HWND dialog = WaitForWindow(u"WceFileDialog");
        ASSERT_NE(dialog, nullptr);
        HWND list = ChildById(dialog, kFileListId);
        listed = SendMessageW(list, LB_GETCOUNT, 0, 0);
        // Sampled at y = 168, well below the three rows listed, so it is the plain list
        // background.
        const WORD background = WceGetPrimaryPixel(120, kListTop + 8 * kRow);
        // Row 2 (after ".." and a.txt) is b.txt: selecting it inverts the row.
        SendMessageW(list, LB_SETCURSEL, 2, 0);
        // Looks at y = 73, just inside row 2, at the right edge, beyond the short file name.
        selectionShown = WaitForPixel(239, kListTop + 2 * kRow + 1,
                                      static_cast<WORD>(~background));
        Click(dialog, IDOK);
    });
    const BOOL chosen = GetOpenFileNameW(&d.ofn);
    user.join();
    EXPECT_EQ(listed, 3); // "..", a.txt, b.txt: c.log is not of the type
    EXPECT_TRUE(selectionShown);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(std::u16string(d.file), u"\\Docs\\b.txt");
    EXPECT_EQ(d.ofn.nFilterIndex, 1u);
    // "\Docs\" is six characters long, so the name b.txt starts at index 6.
    EXPECT_EQ(d.ofn.nFileOffset, 6);
}

TEST_F(FileDialogs, CancelChoosesNothing) {
    Dialog d;
    std::thread user([&] {
        HWND dialog = WaitForWindow(u"WceFileDialog");
        ASSERT_NE(dialog, nullptr);
        // Row 1 is a.txt. Selecting it first shows that a selection alone does not reach the
        // caller's buffer.
        SendMessageW(ChildById(dialog, kFileListId), LB_SETCURSEL, 1, 0);
        Click(dialog, IDCANCEL);
    });
    EXPECT_FALSE(GetOpenFileNameW(&d.ofn));
    user.join();
    // Zero tells a cancelled dialog from one that failed, since both return FALSE.
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    EXPECT_EQ(d.file[0], 0);
}

TEST_F(FileDialogs, SaveAsksBeforeReplacingAFile) {
    Dialog d;
    bool askedTwice = false;
    std::thread user([&] {
        HWND dialog = WaitForWindow(u"WceFileDialog");
        ASSERT_NE(dialog, nullptr);
        // Only the bare name is typed; the dialog has to complete it from the initial directory to
        // \Docs\a.txt.
        SetWindowTextW(ChildById(dialog, kFileNameId), u"a.txt");
        Click(dialog, IDOK);
        HWND box = WaitForWindow(u"WceMessageBox");
        if (!box) return Click(dialog, IDCANCEL); // fails the test without leaving it open
        PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED), 0);
        // Without this wait the next WaitForWindow could find the first box again and count it as
        // the second question.
        WaitUntilGone(u"WceMessageBox");
        // Answering No leaves the dialog open, so the same name can be confirmed again.
        Click(dialog, IDOK);
        box = WaitForWindow(u"WceMessageBox");
        askedTwice = box != nullptr;
        PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED), 0);
    });
    EXPECT_TRUE(GetSaveFileNameW(&d.ofn));
    user.join();
    EXPECT_TRUE(askedTwice);
    EXPECT_EQ(std::u16string(d.file), u"\\Docs\\a.txt");
}

TEST_F(FileDialogs, OpenRefusesAMissingFileAndBadRecords) {
    Dialog d;
    std::thread user([&] {
        HWND dialog = WaitForWindow(u"WceFileDialog");
        ASSERT_NE(dialog, nullptr);
        SetWindowTextW(ChildById(dialog, kFileNameId), u"missing.txt");
        Click(dialog, IDOK);
        HWND box = WaitForWindow(u"WceMessageBox");
        EXPECT_NE(box, nullptr);
        PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        WaitUntilGone(u"WceMessageBox");
        // The refusal only shows a message box and the dialog stays up, so it takes a cancel to
        // let GetOpenFileNameW return.
        Click(dialog, IDCANCEL);
    });
    EXPECT_FALSE(GetOpenFileNameW(&d.ofn));
    user.join();

    // All zero, so the structure size is wrong. Once the size is set, the missing file buffer is
    // still there to be refused, with a different error.
    OPENFILENAMEW bad{};
    EXPECT_FALSE(GetOpenFileNameW(&bad));
    EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CDERR_STRUCTSIZE));
    bad.lStructSize = sizeof bad;
    EXPECT_FALSE(GetSaveFileNameW(&bad));
    EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CDERR_INITIALIZATION));
}

} // namespace
