// System and window utilities: row layout of dialog controls, child window search,
// translucency, backlight, battery, memory, storage, processor load and keyboard state.
#include <algorithm>
#include <cstdint>
#include <iterator>

#include "mivora/mivora.h"

namespace {

// The window's size from its window rectangle; false when it cannot be read.
bool WindowSize(HWND window, int* width, int* height) {
    RECT r;
    if (!window || !GetWindowRect(window, &r)) return false;
    *width = r.right - r.left;
    *height = r.bottom - r.top;
    return true;
}

// WCEMoveWindow is given edges, so the size is turned into them: x 10 and width 50 give a right
// edge of 60.
BOOL Place(HWND window, int x, int top, int width, int height) {
    const RECT r{x, top, x + width, top + height};
    return WCEMoveWindow(window, &r, TRUE);
}

// The backlight requirement this process holds, null when none.
HANDLE backlightRequirement = nullptr;

// The previous processor-load sample; -1 before the first.
using IdleTimeFunction = DWORD (*)();
IdleTimeFunction idleTimeFunction = nullptr;
// Set before the lookup, so a failed lookup is not repeated.
bool idleTimeLookedUp = false;
DWORD previousTick = DWORD(-1);
DWORD previousIdle = DWORD(-1);
bool sampled = false;
int previousLoad = 100;

struct KeyName {
    BYTE code;
    const WCHAR* name;
};

// The key-name table in its fixed order; two groups share codes (226, and 246 to 253).
constexpr KeyName kKeyNames[] = {
    {1, u"LEFT BUTTON"}, {2, u"RIGHT BUTTON"}, {3, u"CANCEL"}, {4, u"MIDDLE BUTTON"},
    {5, u"XBUTTON1"}, {6, u"XBUTTON2"}, {8, u"BACKSPACE"}, {9, u"TAB"}, {12, u"CLEAR"},
    {13, u"RETURN"}, {16, u"SHIFT"}, {17, u"CONTROL"}, {18, u"MENU"}, {19, u"PAUSE"},
    {20, u"CAPITAL"}, {21, u"KANA"}, {23, u"JUNJA"}, {24, u"FINAL"}, {25, u"HANJA"},
    {27, u"ESCAPE"}, {28, u"CONVERT"}, {29, u"NOCONVERT"}, {32, u"SPACE"}, {33, u"PRIOR"},
    {34, u"NEXT"}, {35, u"END"}, {36, u"HOME"}, {37, u"LEFT"}, {38, u"UP"}, {39, u"RIGHT"},
    {40, u"DOWN"}, {41, u"SELECT"}, {42, u"PRINT"}, {43, u"EXECUTE"}, {44, u"SNAPSHOT"},
    {45, u"INSERT"}, {46, u"DELETE"}, {47, u"HELP"},
    {48, u"0"}, {49, u"1"}, {50, u"2"}, {51, u"3"}, {52, u"4"}, {53, u"5"}, {54, u"6"},
    {55, u"7"}, {56, u"8"}, {57, u"9"},
    {65, u"A"}, {66, u"B"}, {67, u"C"}, {68, u"D"}, {69, u"E"}, {70, u"F"}, {71, u"G"},
    {72, u"H"}, {73, u"I"}, {74, u"J"}, {75, u"K"}, {76, u"\u004C"}, {77, u"M"}, {78, u"N"},
    {79, u"O"}, {80, u"P"}, {81, u"Q"}, {82, u"R"}, {83, u"S"}, {84, u"T"}, {85, u"U"},
    {86, u"V"}, {87, u"W"}, {88, u"X"}, {89, u"Y"}, {90, u"Z"},
    {91, u"LEFT WIN"}, {92, u"RIGHT WIN"}, {93, u"APPS"}, {95, u"SLEEP"},
    {96, u"NUMPAD0"}, {97, u"NUMPAD1"}, {98, u"NUMPAD2"}, {99, u"NUMPAD3"}, {100, u"NUMPAD4"},
    {101, u"NUMPAD5"}, {102, u"NUMPAD6"}, {103, u"NUMPAD7"}, {104, u"NUMPAD8"},
    {105, u"NUMPAD9"}, {106, u"MULTIPLY"}, {107, u"ADD"}, {108, u"SEPARATOR"},
    {109, u"SUBTRACT"}, {110, u"DECIMAL"}, {111, u"DIVIDE"},
    {112, u"F1"}, {113, u"F2"}, {114, u"F3"}, {115, u"F4"}, {116, u"F5"}, {117, u"F6"},
    {118, u"F7"}, {119, u"F8"}, {120, u"F9"}, {121, u"F10"}, {122, u"F11"}, {123, u"F12"},
    {124, u"F13"}, {125, u"F14"}, {126, u"F15"}, {127, u"F16"}, {128, u"F17"}, {129, u"F18"},
    {130, u"F19"}, {131, u"F20"}, {132, u"F21"}, {133, u"F22"}, {134, u"F23"}, {135, u"F24"},
    {144, u"NUMLOCK"}, {145, u"SCROLL"}, {160, u"LEFT SHIFT"}, {161, u"RIGHT SHIFT"},
    {162, u"LEFT CONTROL"}, {163, u"RIGHT CONTROL"}, {164, u"LEFT MENU"}, {165, u"RIGHT MENU"},
    {226, u"EXTEND BSLASH"}, {226, u"OEM 102"}, {229, u"PROCESSKEY"},
    {246, u"ATTN"}, {247, u"CRSEL"}, {248, u"EXSEL"}, {249, u"EREOF"}, {250, u"PLAY"},
    {251, u"ZOOM"}, {252, u"NONAME"}, {253, u"PA1"}, {254, u"OEM CLEAR"},
    {186, u"SEMICOLON"}, {187, u"EQUAL"}, {188, u"COMMA"}, {189, u"HYPHEN"}, {190, u"PERIOD"},
    {191, u"SLASH"}, {192, u"BACKQUOTE"},
    {166, u"BROWSER BACK"}, {167, u"BROWSER FORWARD"}, {168, u"BROWSER REFRESH"},
    {169, u"BROWSER STOP"}, {170, u"BROWSER SEARCH"}, {171, u"BROWSER FAVORITES"},
    {172, u"BROWSER HOME"}, {173, u"VOLUME MUTE"}, {174, u"VOLUME DOWN"}, {175, u"VOLUME UP"},
    {176, u"MEDIA NEXT TRACK"}, {178, u"MEDIA STOP"}, {179, u"MEDIA PLAY PAUSE"},
    {180, u"LAUNCH MAIL"}, {181, u"LAUNCH MEDIA SELECT"}, {182, u"LAUNCH APP1"},
    {183, u"LAUNCH APP2"},
    {219, u"LEFT BRACKET"}, {220, u"BACKSLASH"}, {221, u"RIGHT BRACKET"}, {222, u"APOSTROPHE"},
    {223, u"OFF"},
    {240, u"DBE ALPHANUMERIC"}, {241, u"DBE KATAKANA"}, {242, u"DBE HIRAGANA"},
    {243, u"DBE SBCSCHAR"}, {244, u"DBE DBCSCHAR"}, {245, u"DBE ROMAN"}, {246, u"DBE NOROMAN"},
    {247, u"DBE ENTERWORDREGISTERMODE"}, {248, u"DBE ENTERIMECONFIGMODE"},
    {249, u"DBE FLUSHSTRING"}, {250, u"DBE CODEINPUT"}, {251, u"DBE NOCODEINPUT"},
    {252, u"DBE DETERMINESTRING"}, {253, u"DBE ENTERDLGCONVERSIONMODE"},
};
// Code to name keeps the last matching row, name to code takes the first, so the order decides
// which name a shared code shows. Adding a row means raising this count.
static_assert(std::size(kKeyNames) == 181);

bool IsPressed(int key) {
    return (GetAsyncKeyState(key) & 0x80) != 0;
}

} // namespace

extern "C" {

// Keeps the window's size and puts its top left corner at left and *y. Then *y moves on by height
// plus gap, even when the move fails, so successive calls stack rows: top 10, height 20 and gap 5
// give 35. An unreadable window leaves *y alone.
BOOL AlignToLeft(HWND window, int left, int* y, int gap) {
    int width, height;
    if (!y || !WindowSize(window, &width, &height)) return FALSE;
    const BOOL moved = Place(window, left, *y, width, height);
    *y += height + gap;
    return moved;
}

// Same row step as AlignToLeft, but the right edge is fixed: right 200 and width 60 place the
// window at 140.
BOOL AlignToRigth(HWND window, int right, int* y, int gap) {
    int width, height;
    if (!y || !WindowSize(window, &width, &height)) return FALSE;
    const BOOL moved = Place(window, right - width, *y, width, height);
    *y += height + gap;
    return moved;
}

BOOL AlignToLeftRight(HWND window, int left, int right, int* y, int gap) {
    int width, height;
    if (!y || !WindowSize(window, &width, &height)) return FALSE;
    const BOOL moved = Place(window, left, *y, right - left, height);
    *y += height + gap;
    return moved;
}

// Places two windows in one row, the first flush with left and the second flush with right, then
// advances *y by the taller height plus gap. The range of ratio selects a mode: between 0 and 1 it
// is the left window's share, from 1 the present widths set the share, from 2 the right window
// keeps its width, from 3 the left one does. Other values keep both widths.
void AlignTwoCtrlInOneLine(HWND leftWindow, HWND rightWindow, int left, int right, int* y,
                           int gap, double ratio, BOOL alignTop) {
    if (!leftWindow || !rightWindow) {
        if (leftWindow) AlignToLeft(leftWindow, left, y, gap);
        if (rightWindow) AlignToRigth(rightWindow, right, y, gap);
        return;
    }
    int w1, h1, w2, h2;
    if (!y || !WindowSize(leftWindow, &w1, &h1) || !WindowSize(rightWindow, &w2, &h2)) return;
    const int g = right - left;
    const int rowHeight = std::max(h1, h2);
    // Becomes a share for the test below: widths 50 and 150 give 0.25, so a row of 400 is split
    // into 100 and 300. If just one width is zero the share is 0 or 1, which fails that test and
    // leaves the widths as they are.
    if (ratio >= 1 && ratio < 2) ratio = w1 + w2 != 0 ? double(w1) / double(w1 + w2) : 0.5;
    if (ratio > 0 && ratio < 1) {
        w1 = int(g * ratio);
        w2 = g - w1;
    } else if (ratio >= 2 && ratio < 3) {
        w1 = g - w2 - 5;
    } else if (ratio >= 3 && ratio < 4) {
        w2 = g - w1 - 5;
    }
    // Aligned to the top, both windows are stretched to the row height. Otherwise they keep their
    // heights and are centred: heights 20 and 30 put the first one 5 lower.
    if (alignTop) {
        Place(leftWindow, left, *y, w1, rowHeight);
        Place(rightWindow, right - w2, *y, w2, rowHeight);
    } else {
        Place(leftWindow, left, *y + (rowHeight - h1) / 2, w1, h1);
        Place(rightWindow, right - w2, *y + (rowHeight - h2) / 2, w2, h2);
    }
    *y += rowHeight + gap;
}

// Two passes: the first sums the widths and finds the tallest window, the second places the
// windows from left to right. A window whose size cannot be read is skipped in both, so it takes
// no space.
void AlignMultiCtrlInOneLine(CPtrListCtrl* windows, int left, int right, int* y,
                             int horizontalGap, int verticalGap, BOOL stretch, BOOL alignTop) {
    if (!windows || !y) return;
    const int count = windows->GetCount();
    int sum = 0, rowHeight = 0;
    for (int i = 0; i < count; ++i) {
        int width, height;
        if (!WindowSize(static_cast<HWND>(windows->GetAt(i)), &width, &height)) continue;
        sum += width + horizontalGap;
        rowHeight = std::max(rowHeight, height);
    }
    const bool scaling = stretch && sum != 0;
    // The sum counts a gap after each window, the last included, and the gaps are not scaled: two
    // windows of 45 with gap 5 give 100, so a row of 200 has scale 2, widths of 90 and starts at 0
    // and 95.
    const double scale = scaling ? double(right - left) / sum : 1.0;
    int x = left;
    for (int i = 0; i < count; ++i) {
        HWND window = static_cast<HWND>(windows->GetAt(i));
        int width, height;
        if (!WindowSize(window, &width, &height)) continue;
        if (scaling) width = int(width * scale);
        Place(window, x, alignTop ? *y : *y + (rowHeight - height) / 2, width, height);
        x += width + horizontalGap;
    }
    *y += rowHeight + verticalGap;
}

BOOL IsWindowChildOf(HWND window, HWND ancestor) {
    if (!window || !ancestor) return FALSE;
    for (HWND w = GetParent(window); w; w = GetParent(w))
        if (w == ancestor) return TRUE;
    return FALSE;
}

// A null className or text matches anything, and comparison ignores case. A child of another class
// is searched in depth before its next sibling, while one whose class matches but whose text
// differs is passed over with its children. Without a className the search stays on one level.
HWND WCEFindWindowEx(HWND parent, HWND after, LPCWSTR className, LPCWSTR text) {
    if (!IsWindow(parent)) return nullptr;
    HWND child = GetWindow(parent, GW_CHILD);
    if (after) {
        while (child && child != after)
            child = GetWindow(child, GW_HWNDNEXT);
        // The search resumes behind after; if after is not a direct child of parent, child is null
        // here and nothing is found.
        if (child) child = GetWindow(child, GW_HWNDNEXT);
    }
    for (; child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (className) {
            WCHAR name[MAX_PATH] = {};
            GetClassNameW(child, name, MAX_PATH);
            if (_wcsicmp(name, className) != 0) {
                // The after window belongs to the top level alone, so deeper levels start at their
                // first child.
                if (HWND found = WCEFindWindowEx(child, nullptr, className, text)) return found;
                continue;
            }
        }
        if (!text) return child;
        WCHAR windowText[MAX_PATH] = {};
        GetWindowTextW(child, windowText, MAX_PATH);
        if (_wcsicmp(windowText, text) == 0) return child;
    }
    return nullptr;
}

int SetTransParentWnd(HWND window, int alpha) {
    if (!window) return 0;
    const LONG style = GetWindowLongW(window, GWL_EXSTYLE);
    // From 250 up the window counts as opaque and loses the layered style. Below that, alpha is
    // raised to at least 20, so what reaches the byte cast is 20 to 249.
    if (alpha >= 250) return SetWindowLongW(window, GWL_EXSTYLE, style & ~WS_EX_LAYERED);
    SetWindowLongW(window, GWL_EXSTYLE, style | WS_EX_LAYERED);
    HMODULE user = LoadLibraryW(u"User32.DLL");
    if (!user) return 0;
    using SetAttributes = BOOL (*)(HWND, COLORREF, BYTE, DWORD);
    if (auto set = reinterpret_cast<SetAttributes>(
            GetProcAddressW(user, u"SetLayeredWindowAttributes")))
        set(window, 0, BYTE(std::max(alpha, 20)), LWA_ALPHA);
    return FreeLibrary(user);
}

// Holds at most one requirement: repeated calls with keepOn change nothing while it is held, and a
// single call without keepOn releases it. After a failed request the handle stays null, so the
// next call tries again.
void WCESetPowerStatus(BOOL keepOn) {
    if (keepOn) {
        if (backlightRequirement) return;
        backlightRequirement =
            SetPowerRequirement(const_cast<WCHAR*>(u"BKL1:"), D0, POWER_NAME, nullptr, 0);
        if (!backlightRequirement)
            NKDbgPrintfW(u"SetPowerRequirement failed: %08x\n", GetLastError());
        return;
    }
    if (!backlightRequirement) return;
    const DWORD released = ReleasePowerRequirement(backlightRequirement);
    backlightRequirement = nullptr;
    if (released != ERROR_SUCCESS)
        NKDbgPrintfW(u"ReleasePowerRequirement failed: %08x\n", GetLastError());
}

// A charge that cannot be read or is unknown counts as low, like one of 20 percent or less. The
// FALSE in the call accepts cached battery data.
BOOL WCEIsPowerLow(void) {
    SYSTEM_POWER_STATUS_EX2 status{};
    if (!GetSystemPowerStatusEx2(&status, sizeof status, FALSE)) return TRUE;
    return status.BatteryLifePercent == BATTERY_PERCENTAGE_UNKNOWN ||
           status.BatteryLifePercent <= 20;
}

// A key that cannot be opened gives 0. With the key open, a missing value or one that is not a
// DWORD gives the bare 102400, and a value of 500000 gives 602400.
DWORD WCEGetMemoryLowValue(void) {
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Shell\\LowMem", 0, 0, &key) !=
        ERROR_SUCCESS)
        return 0;
    DWORD value = 0, size = sizeof value, type = 0;
    if (RegQueryValueExW(key, u"ShellExecMem", nullptr, &type, reinterpret_cast<BYTE*>(&value),
                         &size) != ERROR_SUCCESS ||
        type != REG_DWORD)
        value = 0;
    RegCloseKey(key);
    return value + 102400;
}

DWORD WCEGetLeftStorageMemory(LPCWSTR folder) {
    ULARGE_INTEGER available, total, free;
    if (!GetDiskFreeSpaceExW(folder, &available, &total, &free)) return DWORD(-1);
    return DWORD(free.QuadPart);
}

void WCEGetMemoryState(int* total, int* available) {
    MEMORYSTATUS status{};
    status.dwLength = sizeof status;
    GlobalMemoryStatus(&status);
    if (total) *total = int(status.dwTotalPhys);
    if (available) *available = int(status.dwAvailPhys);
}

// Measures the load between two calls as the share of elapsed ticks not spent idle. Callers share
// one sample, so a call from anywhere starts a new interval. The first call has nothing to compare
// with and gives 100.
int WCEGetCPUUsagePercent(void) {
    if (!idleTimeLookedUp) {
        idleTimeLookedUp = true;
        if (HMODULE core = LoadLibraryW(u"Coredll.dll")) {
            idleTimeFunction =
                reinterpret_cast<IdleTimeFunction>(GetProcAddressW(core, u"GetIdleTime"));
            FreeLibrary(core);
        }
    }
    const DWORD tick = GetTickCount();
    // Without the function the idle count does not advance, and the load reads 100.
    const DWORD idle = idleTimeFunction ? idleTimeFunction() : previousIdle;
    if (!sampled) {
        sampled = true;
        previousTick = tick;
        previousIdle = idle;
        previousLoad = 100;
        return previousLoad;
    }
    const DWORD elapsed = tick - previousTick;
    // No time has passed: nothing was measured, so the earlier sample stays for the next call.
    if (elapsed == 0) return previousLoad;
    // Idle 150 of 200 elapsed gives 75, so a load of 25. The 64-bit product matters above 42949672
    // idle milliseconds, where a hundredfold no longer fits 32 bits.
    const uint64_t idleShare = uint64_t(DWORD(idle - previousIdle)) * 100u / elapsed;
    // Idle and tick counts round to milliseconds apart, so the idle share may pass 100 by one.
    previousLoad = 100 - int(std::min<uint64_t>(idleShare, 100));
    previousTick = tick;
    previousIdle = idle;
    return previousLoad;
}

// The lowest code wins when several keys are down, so a mouse button (1, 2 or 4) hides a letter
// held with it.
int GetPressedKey(void) {
    for (int key = 1; key <= 255; ++key)
        if (IsPressed(key)) return key;
    return 0;
}

// The code itself is stored in the pointer, so the entries own no memory and must not be freed.
// What the list held before stays in it.
void GetPressedKeyList(CPtrListCtrl* list) {
    if (!list) return;
    for (int key = 1; key <= 255; ++key)
        if (IsPressed(key)) list->Add(reinterpret_cast<void*>(intptr_t(key)), -1);
}

BOOL IsSpecialKeyPressed(int key) {
    return IsPressed(key) ? TRUE : FALSE;
}

// Returns the full length with terminator, whether or not it fits: code 37, LEFT, gives 5. A null
// buffer thus asks for the size, and an unknown key has an empty name and gives 1.
int WCEGetKeyNameText(int key, LPWSTR buffer, int size) {
    const WCHAR* name = u"";
    // No early exit: the last row with the code wins, so 246 reads DBE NOROMAN, not ATTN.
    for (const KeyName& row : kKeyNames)
        if (row.code == key) name = row.name;
    int length = 0;
    while (name[length])
        ++length;
    if (buffer) {
        if (size < length + 1) {
            std::copy_n(name, std::max(size, 0), buffer);
        } else {
            std::copy_n(name, length + 1, buffer);
        }
    }
    return length + 1;
}

// Both names of a shared code lead back to it: ATTN and DBE NOROMAN give 246. Case is ignored, and
// 0 means no such name.
int WCEGetVKeyByName(LPCWSTR name) {
    if (!name) return 0;
    for (const KeyName& row : kKeyNames)
        if (_wcsicmp(row.name, name) == 0) return row.code;
    return 0;
}

} // extern "C"
