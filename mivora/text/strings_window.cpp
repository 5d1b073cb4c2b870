// String helpers that measure text in the system's fonts or talk to windows.
#include "mivora/mivora.h"

namespace {

// The screen's DC with a font selected, put back and released on destruction.
class ScreenText {
public:
    // previous_ stays null when there is no DC or no font to select, and the destructor then has
    // nothing to put back.
    explicit ScreenText(HFONT font) : dc_(GetDC(nullptr)) {
        if (dc_ && font) previous_ = SelectObject(dc_, font);
    }
    ~ScreenText() {
        if (!dc_) return;
        // The old font goes back before the release, so that the caller's font is no longer
        // selected in a DC and can be deleted.
        if (previous_) SelectObject(dc_, previous_);
        ReleaseDC(nullptr, dc_);
    }
    ScreenText(const ScreenText&) = delete;
    ScreenText& operator=(const ScreenText&) = delete;

    bool Measure(LPCWSTR text, SIZE* size) const {
        return dc_ && GetTextExtentPoint32W(dc_, text, static_cast<int>(wcslen(text)), size);
    }

private:
    HDC dc_;
    HGDIOBJ previous_ = nullptr;
};

} // namespace

extern "C" {

// The size is zeroed first, so a null text or a missing DC yields 0 by 0. The caller keeps
// ownership of the font.
SIZE* GetStringSize(SIZE* size, LPCWSTR text, HFONT font) {
    if (!size) return nullptr;
    size->cx = size->cy = 0;
    if (text) ScreenText(font).Measure(text, size);
    return size;
}

// Shortens a path until it fits width pixels in the system font. \Music\Rock\Live\a.mp3 becomes
// \..\Rock\Live\a.mp3, then \..\Live\a.mp3, then \..\a.mp3. If none fits, the last candidate stays
// in destination, which needs room for MAX_PATH characters.
void EllipsisFilePath(LPWSTR destination, LPCWSTR source, int width) {
    if (!destination || !source) return;
    const size_t length = wcsnlen(source, MAX_PATH - 1);
    WCHAR path[MAX_PATH];
    wcsncpy(path, source, length);
    path[length] = 0;
    wcscpy(destination, path);

    int backslashes = 0;
    for (const WCHAR* p = path; *p; ++p)
        backslashes += *p == u'\\';
    // With two backslashes or fewer, as in \Music\a.mp3, the path is left whole whatever its
    // width.
    if (backslashes <= 2) return;

    ScreenText screen(static_cast<HFONT>(GetStockObject(SYSTEM_FONT)));
    SIZE size = {0, 0};
    if (!screen.Measure(path, &size) || size.cx <= width) return;
    // Keep what precedes the first component, then ".." in place of the directories dropped
    // so far, then the rest; drop one more directory at a time.
    const size_t kept = static_cast<size_t>(wcschr(path, u'\\') - path) + 1;
    for (const WCHAR* rest = wcschr(path + kept, u'\\'); rest; rest = wcschr(rest + 1, u'\\')) {
        // ".." can be longer than the directory it replaces, so a near-limit path may not fit the
        // buffer; the next, shorter rest is tried instead.
        if (kept + 2 + wcslen(rest) >= MAX_PATH) continue;
        WCHAR candidate[MAX_PATH];
        wcsncpy(candidate, path, kept);
        candidate[kept] = 0;
        wcscat(candidate, u"..");
        wcscat(candidate, rest);
        wcscpy(destination, candidate);
        if (screen.Measure(candidate, &size) && size.cx <= width) return;
    }
}

// A negative height asks for the character height rather than the cell height: 9 points at 96 dots
// per inch give -(9 * 96 / 72) = -12. The caller must delete the returned font.
HFONT WCECreateFont(int pointSize, int weight, LPCWSTR faceName) {
    HDC dc = GetDC(nullptr);
    const int dotsPerInch = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
    if (dc) ReleaseDC(nullptr, dc);
    LOGFONTW font = {};
    font.lfHeight = -(pointSize * dotsPerInch / 72);
    font.lfWeight = weight;
    if (faceName) {
        wcsncpy(font.lfFaceName, faceName, LF_FACESIZE - 1);
        font.lfFaceName[LF_FACESIZE - 1] = 0;
    }
    return CreateFontIndirectW(&font);
}

// Dispatches messages until *flag equals value or more than timeout milliseconds have passed. A
// negative timeout with a flag waits without limit; a null window takes the messages of the whole
// calling thread.
void DumpMessage(int timeout, int* flag, int value, HWND window) {
    const DWORD start = GetTickCount();
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, window, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
        // The acquire load pairs with a release store in another thread, making what that thread
        // wrote earlier visible here.
        if (flag && __atomic_load_n(flag, __ATOMIC_ACQUIRE) == value) return;
        // Without a flag and without a timeout there is nothing to wait for: one round.
        if (timeout < 0 ? !flag : GetTickCount() - start > static_cast<DWORD>(timeout)) return;
    }
}

// Deletes the selection or, when there is none, the character before the caret by first selecting
// it. At position 0 there is nothing to delete. TRUE in the replacement lets the user undo it.
void OnEditboxBackSpaceKeyMsg(HWND edit) {
    DWORD start = 0, end = 0;
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    if (start > end) {
        const DWORD swap = start;
        start = end;
        end = swap;
    }
    if (start == end) {
        if (start == 0) return;
        --start;
    }
    SendMessageW(edit, EM_SETSEL, start, end);
    SendMessageW(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(u""));
}

HWND WCECreateMenuBar(HINSTANCE instance, HWND parent, UINT toolBarId, DWORD flags) {
    SHMENUBARINFO info = {};
    info.cbSize = sizeof(info);
    info.hwndParent = parent;
    info.dwFlags = flags;
    info.nToolBarId = toolBarId;
    info.hInstRes = instance;
    if (!SHCreateMenuBar(&info)) {
        // Both output pointers are null because the call is made only for the debug line it
        // prints.
        GetErrorText(GetLastError(), nullptr, nullptr);
        return nullptr;
    }
    return info.hwndMB;
}

} // extern "C"
