// The Open/Save helper over the platform's modal dialogs, driven from a second thread: what
// the Save dialog gives back when the typed name has no extension of its own.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "dialog_user.h"
#include "mivora/mivora.h"

namespace {

using namespace testing_user;

// Types the name into the dialog that the call shows and presses OK; the helper's result.
int SaveAs(const WCHAR* filter, DWORD filterIndex, const WCHAR* typed, std::u16string* chosen) {
    WCHAR output[MAX_PATH] = {};
    std::thread user([typed] {
        HWND dialog = WaitForWindow(u"WceFileDialog");
        if (!dialog) return;
        SetWindowTextW(ChildById(dialog, kFileNameId), typed);
        Click(dialog, IDOK);
    });
    const int result = GetSaveOpenFileName(nullptr, nullptr, filter, filterIndex, TRUE, u"Save",
                                           u"\\Docs", nullptr, output);
    user.join();
    *chosen = output;
    return result;
}

TEST(SaveDialog, ANameWithoutExtensionTakesTheSelectedPatternsExtension) {
    CreateDirectoryW(u"\\Docs", nullptr);
    const WCHAR kFilter[] = u"Text (*.txt;*.log)\0*.txt;*.log\0All (*.*)\0*.*\0"
                            u"Notes\0*.note *.nt\0Any\0*.\0";
    struct Case {
        const WCHAR* filter;
        DWORD index;
        const WCHAR* typed;
        const char16_t* expected;
    } cases[] = {
        {kFilter, 1, u"report", u"\\Docs\\report.txt"},     // up to the first ";"
        {kFilter, 3, u"report", u"\\Docs\\report.note"},    // up to the first blank
        {kFilter, 2, u"report", u"\\Docs\\report"},         // ".*" adds nothing
        {kFilter, 4, u"report", u"\\Docs\\report"},         // nor does "."
        {kFilter, 1, u"report.md", u"\\Docs\\report.md"},   // a name's own extension stays
        {nullptr, 1, u"report", u"\\Docs\\report"},         // no filter, nothing to add
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.expected, c.expected + std::char_traits<char16_t>::length(c.expected)));
        std::u16string chosen;
        EXPECT_EQ(SaveAs(c.filter, c.index, c.typed, &chosen), 1);
        EXPECT_EQ(chosen, c.expected);
    }
}

TEST(SaveDialog, CancelGivesZeroAndLeavesTheOutputAlone) {
    WCHAR output[MAX_PATH] = u"kept";
    std::thread user([] {
        HWND dialog = WaitForWindow(u"WceFileDialog");
        if (dialog) Click(dialog, IDCANCEL);
    });
    EXPECT_EQ(GetSaveOpenFileName(nullptr, nullptr, nullptr, 1, TRUE, nullptr, u"\\", nullptr,
                                  output),
              0);
    user.join();
    EXPECT_EQ(std::u16string(output), u"kept");
}

} // namespace
