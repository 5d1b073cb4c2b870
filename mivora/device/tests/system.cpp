// System and window utilities: row layouts, child window search, translucency, backlight,
// battery, memory and storage figures, processor load and the key-name table.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "mivora/mivora.h"
#include "wce/host.h"
#include "wce/host_input.h"

namespace {

// Real windows, registry values, battery files and simulated key presses are set up, the utilities
// are called on them, and the results are compared with figures worked out by hand. In the layout
// tests a row position runs through successive calls, each placing its windows at y and moving y
// below them, so an expected rectangle depends on the calls before it. Windows stretched by one
// call also enter the next with their new size. The tests that set a debug sink, a power supply
// folder or pressed keys undo this at their end, so that later tests do not inherit it.
RECT RectOf(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return r;
}

// The edges are compared one by one, so a failure names the edge that is off.
void ExpectRect(HWND window, RECT expected) {
    const RECT r = RectOf(window);
    EXPECT_EQ(r.left, expected.left);
    EXPECT_EQ(r.top, expected.top);
    EXPECT_EQ(r.right, expected.right);
    EXPECT_EQ(r.bottom, expected.bottom);
}

// Top-level popups, so that window and screen coordinates agree.
HWND Popup(int width, int height, LPCWSTR cls = u"STATIC", LPCWSTR text = u"") {
    return CreateWindowExW(0, cls, text, WS_POPUP, 0, 0, width, height, nullptr, nullptr,
                           nullptr, nullptr);
}

// Size and position are arbitrary, since the search tests depend on parent, order, class and text.
HWND Child(HWND parent, LPCWSTR cls, LPCWSTR text) {
    return CreateWindowExW(0, cls, text, WS_CHILD, 0, 0, 5, 5, parent, nullptr, nullptr, nullptr);
}

TEST(RowLayout, SingleWindowRowsStackDownwards) {
    HWND a = Popup(30, 10), b = Popup(40, 12), c = Popup(50, 14);
    int y = 5;
    EXPECT_TRUE(AlignToLeft(a, 7, &y, 3));
    // Each call moves y by the window's height plus the gap: 5 + 10 + 3 = 18, then 18 + 12 + 3 =
    // 33, then 33 + 14 + 0 = 47. The left and right forms keep the width, so b spans 160 to 200;
    // the third form stretches c from 50 to 100.
    EXPECT_TRUE(AlignToRigth(b, 200, &y, 3));
    EXPECT_TRUE(AlignToLeftRight(c, 10, 110, &y, 0));
    ExpectRect(a, {7, 5, 37, 15});
    ExpectRect(b, {160, 18, 200, 30});
    ExpectRect(c, {10, 33, 110, 47});
    EXPECT_EQ(y, 47);
    // A null window or a null position makes the call fail, and y must stay as it was.
    EXPECT_FALSE(AlignToLeft(nullptr, 0, &y, 1));
    EXPECT_FALSE(AlignToLeft(a, 0, nullptr, 1));
    EXPECT_EQ(y, 47);
}

// One ratio and the widths it should give in a row 200 wide.
struct TwoCase {
    double ratio;
    int leftWidth, rightWidth;
};

// The ratio also selects the mode. At 0.25 the left window gets 0.25 * 200 = 50, and at 1.0 the
// share comes from the windows' own widths. At 2.0 the right one keeps its 90 and the left fills
// the rest less a gap of 5, giving 105; at 3.5 the left keeps its 30 and the right gets 165. At
// 5.0 and 0.0 neither is resized.
TEST(RowLayout, TwoWindowsSplitTheRowByTheRatio) {
    // g = 200; the windows are 30 and 90 wide.
    const TwoCase cases[] = {
        {0.25, 50, 150},       // part of the row
        {1.0, 50, 150},        // 30 / (30 + 90) = 0.25
        {2.0, 200 - 90 - 5, 90},
        {3.5, 30, 200 - 30 - 5},
        {5.0, 30, 90}, // both keep theirs
        {0.0, 30, 90},
    };
    for (const TwoCase& c : cases) {
        SCOPED_TRACE(c.ratio);
        // New windows are made for each case, because the call resizes them and some ratios work
        // from the current widths.
        HWND l = Popup(30, 10), r = Popup(90, 20);
        int y = 100;
        AlignTwoCtrlInOneLine(l, r, 10, 210, &y, 4, c.ratio, FALSE);
        ExpectRect(l, {10, 105, 10 + c.leftWidth, 115}); // centred: (20 - 10) / 2
        ExpectRect(r, {210 - c.rightWidth, 100, 210, 120});
        // The taller window sets the row height: 100 + 20 + 4 = 124.
        EXPECT_EQ(y, 124);
        DestroyWindow(l);
        DestroyWindow(r);
    }
}

TEST(RowLayout, TwoWindowsAlignTopOrOneAlone) {
    HWND l = Popup(30, 10), r = Popup(90, 20);
    int y = 0;
    AlignTwoCtrlInOneLine(l, r, 0, 200, &y, 1, 0.5, TRUE);
    // With the last argument TRUE the left window, 10 high, is stretched to the row height of 20
    // instead of being centred.
    ExpectRect(l, {0, 0, 100, 20});
    ExpectRect(r, {100, 0, 200, 20});
    EXPECT_EQ(y, 21);
    // With one window missing the other is placed alone, keeping the width of 100 it got from the
    // split above. The row then ends at 21 + 20 + 1 = 42, and the call with two null windows
    // leaves y there.
    AlignTwoCtrlInOneLine(nullptr, r, 0, 200, &y, 1, 0.5, TRUE); // AlignToRigth
    ExpectRect(r, {100, 21, 200, 41});
    AlignTwoCtrlInOneLine(nullptr, nullptr, 0, 200, &y, 1, 0.5, TRUE);
    EXPECT_EQ(y, 42);
}

TEST(RowLayout, ManyWindowsStretchAndSkipNullItems) {
    HWND a = Popup(20, 10), b = Popup(40, 30);
    CPtrListCtrl list;
    list.Add(a, -1);
    // The null item takes neither width nor gap, so b still starts one gap after a.
    list.Add(static_cast<void*>(nullptr), -1);
    list.Add(b, -1);
    int y = 10;
    // sum = (20 + 10) + (40 + 10) = 80, scale = 160 / 80 = 2.
    AlignMultiCtrlInOneLine(&list, 0, 160, &y, 10, 2, TRUE, FALSE);
    // The scale applies to widths but not to the gap: a becomes 40 wide, b starts at 40 + 10 = 50
    // and becomes 80 wide. The lower window is centred in the row, (30 - 10) / 2 = 10 below y.
    ExpectRect(a, {0, 20, 40, 30});
    ExpectRect(b, {50, 10, 130, 40});
    EXPECT_EQ(y, 42);
    // Without stretching, the widths of 40 and 80 from the first call remain. Both windows now
    // start at the top of the row, and they keep their own heights.
    AlignMultiCtrlInOneLine(&list, 5, 160, &y, 1, 0, FALSE, TRUE);
    ExpectRect(a, {5, 42, 45, 52});
    ExpectRect(b, {46, 42, 126, 72});
    EXPECT_EQ(y, 72);
}

TEST(ChildSearch, DescendsOnlyBelowChildrenOfAnotherClass) {
    HWND top = Popup(100, 100);
    // A new child goes on top: the children in order are the label, then the button.
    HWND button = Child(top, u"BUTTON", u"Ok");
    HWND deepButton = Child(button, u"BUTTON", u"Deep");
    HWND label = Child(top, u"STATIC", u"Outer");
    HWND buttonInLabel = Child(label, u"BUTTON", u"Inner");
    // The expectations below depend on this sibling order, so the test stops here if it differs.
    ASSERT_EQ(GetWindow(top, GW_CHILD), label);

    // The label comes first and is of another class, so the search goes down into it and finds its
    // inner button before reaching the outer one. Class names match in any letter case.
    EXPECT_EQ(WCEFindWindowEx(top, nullptr, u"button", nullptr), buttonInLabel);
    // The search resumes after the label, which leaves out the label's own children too.
    EXPECT_EQ(WCEFindWindowEx(top, label, u"BUTTON", nullptr), button);
    EXPECT_EQ(WCEFindWindowEx(top, nullptr, u"BUTTON", u"ok"), button);
    // The button's class matched and its text did not: nothing below it is searched.
    EXPECT_EQ(WCEFindWindowEx(top, nullptr, u"BUTTON", u"deep"), nullptr);
    // Starting from the button itself makes the deep one a direct child, so it is found.
    EXPECT_EQ(WCEFindWindowEx(button, nullptr, u"BUTTON", u"deep"), deepButton);
    // With a null class any class matches, and the text alone decides.
    EXPECT_EQ(WCEFindWindowEx(top, nullptr, nullptr, u"Ok"), button);
    EXPECT_EQ(WCEFindWindowEx(top, button, nullptr, nullptr), nullptr);
    EXPECT_EQ(WCEFindWindowEx(nullptr, nullptr, nullptr, nullptr), nullptr);

    // Descent counts at any depth, but a window is not a child of itself.
    EXPECT_TRUE(IsWindowChildOf(deepButton, top));
    EXPECT_TRUE(IsWindowChildOf(deepButton, button));
    EXPECT_FALSE(IsWindowChildOf(deepButton, label));
    EXPECT_FALSE(IsWindowChildOf(top, top));
}

TEST(Translucency, AlphaIsRaisedAndHighAlphaRemovesTheLayering) {
    HWND w = Popup(20, 20);
    // An alpha of 10 is stored as 20, while 249 is the highest value here that keeps the window
    // layered. The last case leaves the style set, which the call with 250 needs in order to
    // return it as the previous style.
    const struct {
        int alpha;
        BYTE stored;
    } cases[] = {{249, 249}, {10, 20}, {128, 128}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alpha);
        EXPECT_NE(SetTransParentWnd(w, c.alpha), 0);
        EXPECT_TRUE(GetWindowLongW(w, GWL_EXSTYLE) & WS_EX_LAYERED);
        BYTE alpha = 0;
        DWORD flags = 0;
        ASSERT_TRUE(GetLayeredWindowAttributes(w, nullptr, &alpha, &flags));
        EXPECT_EQ(alpha, c.stored);
        EXPECT_EQ(flags, DWORD(LWA_ALPHA));
    }
    EXPECT_EQ(SetTransParentWnd(w, 250), LONG(WS_EX_LAYERED)); // the previous style
    EXPECT_FALSE(GetWindowLongW(w, GWL_EXSTYLE) & WS_EX_LAYERED);
    EXPECT_EQ(SetTransParentWnd(nullptr, 100), 0);
}

TEST(Power, BacklightRequirementIsHeldOnceAndReleased) {
    std::vector<std::u16string> debug;
    WceSetDebugSink([](const WCHAR* line, void* out) {
        static_cast<std::vector<std::u16string>*>(out)->push_back(line);
    }, &debug);
    WCESetPowerStatus(FALSE); // nothing held: nothing to release
    EXPECT_FALSE(WceIsBacklightHeldOn());
    WCESetPowerStatus(TRUE);
    // The second request must not add another hold: the single release below has to be enough.
    WCESetPowerStatus(TRUE);
    EXPECT_TRUE(WceIsBacklightHeldOn());
    WCESetPowerStatus(FALSE);
    EXPECT_FALSE(WceIsBacklightHeldOn());
    EXPECT_TRUE(debug.empty());
    // The sink writes to a local vector, so it must be removed before the test returns.
    WceSetDebugSink(nullptr, nullptr);
}

TEST(Power, LowBatteryFromTheHostSupply) {
    // mkdtemp writes the final name into this array, so it cannot be a string literal.
    char folder[] = "/tmp/mivora-supply-XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    const std::string battery = std::string(folder) + "/BAT0";
    ASSERT_EQ(mkdir(battery.c_str(), 0700), 0);
    auto write = [&](const char* name, const char* text) {
        FILE* f = fopen((battery + "/" + name).c_str(), "w");
        fputs(text, f);
        fclose(f);
    };
    write("type", "Battery\n");
    write("status", "Discharging\n");
    WceSetPowerSupplyFolder(folder);
    // The limit is inclusive: 20 percent is low and 21 is not. The empty text truncates the file,
    // and a capacity that cannot be read counts as low.
    const struct {
        const char* capacity;
        BOOL low;
    } cases[] = {{"21\n", FALSE}, {"20\n", TRUE}, {"100\n", FALSE}, {"", TRUE}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capacity);
        write("capacity", c.capacity);
        EXPECT_EQ(WCEIsPowerLow(), c.low);
    }
    WceSetPowerSupplyFolder("/nonexistent"); // no battery: on mains, full
    EXPECT_FALSE(WCEIsPowerLow());
    WceSetPowerSupplyFolder(nullptr);
    // A folder must be empty before rmdir can remove it, so the files go first, then the battery
    // folder, then its parent.
    for (const char* name : {"type", "status", "capacity"})
        remove((battery + "/" + name).c_str());
    rmdir(battery.c_str());
    rmdir(folder);
}

TEST(Figures, MemoryThresholdStorageAndMemory) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Shell\\LowMem", 0,
                              nullptr, 0, 0, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    DWORD value = 0x20000;
    RegSetValueExW(key, u"ShellExecMem", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value),
                   sizeof value);
    // The registry value is added to a base of 102400: 131072 + 102400 = 233472. Without the value
    // the base remains, and without the key the result is 0.
    EXPECT_EQ(WCEGetMemoryLowValue(), 0x20000u + 102400u);
    RegDeleteValueW(key, u"ShellExecMem");
    EXPECT_EQ(WCEGetMemoryLowValue(), 102400u);
    RegCloseKey(key);
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Shell\\LowMem");
    EXPECT_EQ(WCEGetMemoryLowValue(), 0u);

    ULARGE_INTEGER available, total, free;
    ASSERT_TRUE(GetDiskFreeSpaceExW(u"\\", &available, &total, &free));
    // Other programs write to the same disk meanwhile: the two reads agree within a margin
    // (of the low 32 bits, which is what the function returns).
    const int32_t drift = int32_t(WCEGetLeftStorageMemory(u"\\") - DWORD(free.QuadPart));
    EXPECT_LT(std::abs(drift), 64 << 20);
    // Failure is reported as the largest DWORD, so callers must test for it before treating the
    // result as a size.
    EXPECT_EQ(WCEGetLeftStorageMemory(u"\\No such folder"), DWORD(-1));

    int totalBytes = 0, availableBytes = 0;
    WCEGetMemoryState(&totalBytes, &availableBytes);
    EXPECT_GT(totalBytes, 0);
    EXPECT_GT(availableBytes, 0);
    EXPECT_LE(availableBytes, totalBytes);
    WCEGetMemoryState(nullptr, nullptr);
}

TEST(ProcessorLoad, FirstCallIsFullThenIdleSleepsReadLow) {
    // The value of 100 belongs to the first call, so no earlier test in the same process may call
    // this function.
    EXPECT_EQ(WCEGetCPUUsagePercent(), 100);
    // A device thread that only sleeps leaves the processor idle.
    HANDLE sleeper = CreateThread(nullptr, 0, [](LPVOID) -> DWORD {
        Sleep(200);
        return 0;
    }, nullptr, 0, nullptr);
    // Waiting for the thread to end puts its whole sleep between the two load readings.
    WaitForSingleObject(sleeper, INFINITE);
    CloseHandle(sleeper);
    const int load = WCEGetCPUUsagePercent();
    EXPECT_GE(load, 0);
    EXPECT_LE(load, 50);
}

TEST(Keyboard, PressedKeysAscending) {
    EXPECT_EQ(GetPressedKey(), 0);
    WceKeyDown('G');
    WceKeyDown(VK_SHIFT);
    // The lowest code wins, not the first key pressed: VK_SHIFT is 16 and 'G' is 71.
    EXPECT_EQ(GetPressedKey(), VK_SHIFT);
    EXPECT_TRUE(IsSpecialKeyPressed('G'));
    EXPECT_FALSE(IsSpecialKeyPressed('H'));
    CPtrListCtrl list;
    list.Add(reinterpret_cast<void*>(intptr_t(7)), -1); // kept: the list is not emptied
    GetPressedKeyList(&list);
    ASSERT_EQ(list.GetCount(), 3);
    // The list holds the key codes themselves as pointer values. They are not addresses and must
    // not be dereferenced or freed.
    EXPECT_EQ(reinterpret_cast<intptr_t>(list.GetAt(1)), VK_SHIFT);
    EXPECT_EQ(reinterpret_cast<intptr_t>(list.GetAt(2)), 'G');
    WceKeyUp('G');
    WceKeyUp(VK_SHIFT);
    EXPECT_EQ(GetPressedKey(), 0);
}

TEST(KeyNames, NamesOfCodesAndCodesOfNames) {
    const struct {
        int code;
        const char16_t* name;
    } cases[] = {
        {226, u"OEM 102"}, // shared with "EXTEND BSLASH": the later row
        {246, u"DBE NOROMAN"}, {253, u"DBE ENTERDLGCONVERSIONMODE"},
        {71, u"G"}, {1, u"LEFT BUTTON"}, {96, u"NUMPAD0"}, {112, u"F1"}, {135, u"F24"},
        {160, u"LEFT SHIFT"}, {186, u"SEMICOLON"}, {223, u"OFF"}, {254, u"OEM CLEAR"},
        {7, u""}, {177, u""}, {300, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const std::u16string name(c.name);
        WCHAR buffer[40];
        // A null buffer asks for the size, terminator included: "G" gives 2, and a code without a
        // name gives 1.
        EXPECT_EQ(WCEGetKeyNameText(c.code, nullptr, 0), int(name.size() + 1));
        EXPECT_EQ(WCEGetKeyNameText(c.code, buffer, 40), int(name.size() + 1));
        EXPECT_EQ(std::u16string(buffer), name);
    }
    WCHAR small[4] = {u'x', u'x', u'x', u'x'};
    // The result is the full size needed, 9 characters and a terminator, even though just 3
    // characters are copied. A result above the buffer size tells the caller that the text was
    // cut.
    EXPECT_EQ(WCEGetKeyNameText(8, small, 3), 10); // "BACKSPACE"
    EXPECT_EQ(std::u16string(small, 4), u"BACx");  // no terminator

    EXPECT_EQ(WCEGetVKeyByName(u"backspace"), 8);
    // Code 246 reads back as "DBE NOROMAN" above, yet "ATTN" also leads to it, so a name and its
    // code need not convert back to the same name.
    EXPECT_EQ(WCEGetVKeyByName(u"ATTN"), 246); // the first row with that code's name
    EXPECT_EQ(WCEGetVKeyByName(u"Extend BSlash"), 226);
    // Zero stands for both an unknown name and a null one.
    EXPECT_EQ(WCEGetVKeyByName(u"NO SUCH KEY"), 0);
    EXPECT_EQ(WCEGetVKeyByName(nullptr), 0);
}

} // namespace
