// The Open and Save dialogs: a full-screen modal window with the title, the folder, the list
// of its subfolders and of the files of the selected type, the name box, the type list, OK
// and Cancel.
#include <algorithm>
#include <string>
#include <vector>

#include "user/modal.h"
#include "wce/files.h"
#include "wce/gdi.h"
#include "wce/kernel.h"
#include "wce/shell.h"
#include "wce/user.h"
#include "wce/wstr.h"

namespace {

// Shows one modal file dialog per call and writes the chosen path back into the caller's
// OPENFILENAMEW. RunFileDialog checks the structure, builds the window and its controls, fills the
// list and then waits in RunModal until d.done is set. DialogProc finds the FileDialog through the
// window's user data and hands clicks and keys to Accept, Opened or Refill. Every path that may
// end with a file goes through Accept into Choose, which checks the flags and fills the result.
// Errors are kept per thread for CommDlgExtendedError.
constexpr LPCWSTR kDialogClass = u"WceFileDialog";
constexpr int kFolderId = 100, kListId = 101, kNameId = 102, kTypeId = 103;
constexpr int kScreenWidth = 240, kScreenHeight = 320;
constexpr int kCaptionHeight = 18;

// Cleared at the start of each RunFileDialog, so after a FALSE result zero means the user
// cancelled and any other value names a failure.
thread_local DWORD lastDialogError = 0;

struct Item {
    std::u16string name;
    bool folder;
};

// State of one running dialog. done ends the modal loop, and chosen becomes the return value, so
// done without chosen means cancelled or failed. The order of items must match the rows of the
// list box, because a row number is used directly as an index into it.
struct FileDialog {
    OPENFILENAMEW* ofn = nullptr;
    bool save = false;
    std::u16string title;
    std::u16string folder; // in path form
    std::vector<std::pair<std::u16string, std::u16string>> types; // description, patterns
    std::vector<Item> items;
    HWND window = nullptr, folderLabel = nullptr, list = nullptr, name = nullptr, type = nullptr;
    bool done = false;
    bool chosen = false;
};

// Text is cut to MAX_PATH - 1 characters, and a failed or empty read gives an empty string.
std::u16string WindowText(HWND window) {
    WCHAR text[MAX_PATH];
    const int n = GetWindowTextW(window, text, MAX_PATH);
    return std::u16string(text, static_cast<size_t>(n > 0 ? n : 0));
}

// The root is answered without asking the file system. For other paths a missing entry counts as
// no folder.
bool IsFolder(const std::u16string& path) {
    if (path == u"\\") return true;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsFile(const std::u16string& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Keeps the trailing backslash of the parent: "\My Documents\Work\" loses its last backslash, the
// next one is found after "My Documents", and "\My Documents\" is returned. The root is its own
// parent.
std::u16string ParentOf(std::u16string folder) {
    if (folder.size() > 1 && folder.back() == u'\\') folder.pop_back();
    const size_t slash = folder.rfind(u'\\');
    return slash == std::u16string::npos ? u"\\" : folder.substr(0, slash + 1);
}

// Path form means ending in a backslash, so that a file name can be appended directly. An empty
// folder becomes the root.
std::u16string PathForm(std::u16string folder) {
    if (folder.empty() || folder.back() != u'\\') folder += u'\\';
    return folder;
}

// The filter's pairs; a missing or empty filter lists every file.
void ReadTypes(FileDialog& d, LPCWSTR filter) {
    // The filter is a run of null-terminated strings, description then patterns, ended by an empty
    // description. Adding size() + 1 steps over each string with its terminator.
    for (LPCWSTR p = filter; p && p[0] != 0;) {
        std::u16string description(p);
        p += description.size() + 1;
        std::u16string patterns(p);
        p += patterns.size() + 1;
        d.types.emplace_back(std::move(description), std::move(patterns));
    }
    if (d.types.empty()) d.types.emplace_back(u"All Files (*.*)", u"*.*");
}

// Falls back to the first type when nothing is selected. That index is valid because ReadTypes
// leaves at least one entry.
int SelectedType(const FileDialog& d) {
    const LRESULT selected = SendMessageW(d.type, LB_GETCURSEL, 0, 0);
    return selected == LB_ERR ? 0 : static_cast<int>(selected);
}

bool LessName(const Item& a, const Item& b) {
    return _wcsicmp(a.name.c_str(), b.name.c_str()) < 0;
}

// Rebuilds items and the list box from d.folder and the selected type, so both must be set before
// the call. Folders come from a separate search with *.*, since the type's patterns would hide
// most of them.
void Refill(FileDialog& d) {
    d.items.clear();
    std::vector<Item> folders, files;
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((d.folder + u"*.*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                folders.push_back({entry.cFileName, true});
        } while (FindNextFileW(find, &entry));
        FindClose(find);
    }
    const std::u16string& patterns = d.types[static_cast<size_t>(SelectedType(d))].second;
    // Walks the ";"-separated patterns and strips leading spaces. For "*.txt; *.log" the first end
    // is 5, the next start is 6, and " *.log" becomes "*.log"; then start is 13, past the size of
    // 12, and the loop stops.
    for (size_t start = 0; start <= patterns.size();) {
        size_t end = patterns.find(u';', start);
        if (end == std::u16string::npos) end = patterns.size();
        std::u16string pattern = patterns.substr(start, end - start);
        pattern.erase(0, pattern.find_first_not_of(u' '));
        if (!pattern.empty()) {
            find = FindFirstFileW((d.folder + pattern).c_str(), &entry);
            if (find != INVALID_HANDLE_VALUE) {
                do {
                    if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                        files.push_back({entry.cFileName, false});
                } while (FindNextFileW(find, &entry));
                FindClose(find);
            }
        }
        start = end + 1;
    }
    std::sort(folders.begin(), folders.end(), LessName);
    std::sort(files.begin(), files.end(), LessName);
    // A file that matches two patterns was found twice. Sorting has put the equal names side by
    // side, which std::unique needs.
    files.erase(std::unique(files.begin(), files.end(),
                            [](const Item& a, const Item& b) { return a.name == b.name; }),
                files.end());
    // The parent entry goes first and is left out at the root, which has nothing above it.
    if (d.folder != u"\\") d.items.push_back({u"..", true});
    d.items.insert(d.items.end(), folders.begin(), folders.end());
    d.items.insert(d.items.end(), files.begin(), files.end());
    SendMessageW(d.list, LB_RESETCONTENT, 0, 0);
    for (const Item& item : d.items) {
        // The backslash marks a folder for the user only; the name in items stays without it, so
        // paths must be built from items and not from the list text.
        const std::u16string shown = item.folder ? item.name + u"\\" : item.name;
        SendMessageW(d.list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(shown.c_str()));
    }
    SetWindowTextW(d.folderLabel, d.folder.c_str());
}

void Enter(FileDialog& d, const std::u16string& folder) {
    d.folder = PathForm(folder);
    Refill(d);
}

// Ends the dialog with the path, or keeps it open after telling the user why not.
void Choose(FileDialog& d, const std::u16string& path) {
    OPENFILENAMEW& ofn = *d.ofn;
    // There is a backslash to find, because Accept passes either a path that starts with one or a
    // name appended to d.folder, which ends with one.
    const size_t slash = path.rfind(u'\\');
    const std::u16string folder = path.substr(0, slash + 1);
    if ((ofn.Flags & OFN_PATHMUSTEXIST) && !IsFolder(folder)) {
        MessageBoxW(d.window, (folder + u"\r\nThe folder does not exist.").c_str(),
                    d.title.c_str(), MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    if (!d.save && (ofn.Flags & OFN_FILEMUSTEXIST) && !IsFile(path)) {
        MessageBoxW(d.window, (path + u"\r\nThe file was not found.").c_str(), d.title.c_str(),
                    MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    // Any answer but Yes returns with done still false, so the dialog stays open and the user can
    // pick another name.
    if (d.save && (ofn.Flags & OFN_OVERWRITEPROMPT) && IsFile(path) &&
        MessageBoxW(d.window, (path + u" already exists.\r\nDo you want to replace it?").c_str(),
                    d.title.c_str(), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    // Set before the size check, so a buffer that is too small also closes the dialog. chosen
    // stays false then, and the caller gets FALSE with FNERR_BUFFERTOOSMALL.
    d.done = true;
    // The extra one is the terminating null: a path of 259 characters needs nMaxFile of at least
    // 260.
    if (path.size() + 1 > ofn.nMaxFile) {
        lastDialogError = FNERR_BUFFERTOOSMALL;
        return;
    }
    std::copy(path.begin(), path.end(), ofn.lpstrFile);
    ofn.lpstrFile[path.size()] = 0;
    const std::u16string title = path.substr(slash + 1);
    const size_t dot = title.rfind(u'.');
    // Both offsets count from the start of the path. For "\Docs\a.txt" slash is 5 and dot is 1
    // within the title, so the name starts at 6 and the extension at 5 + 2 + 1 = 8. A name without
    // a dot gives extension offset 0.
    ofn.nFileOffset = static_cast<WORD>(slash + 1);
    ofn.nFileExtension = dot == std::u16string::npos ? 0 : static_cast<WORD>(slash + 2 + dot);
    // The bare title is optional: if it does not fit with its null, it is left out and the dialog
    // still succeeds.
    if (ofn.lpstrFileTitle && ofn.nMaxFileTitle > title.size()) {
        std::copy(title.begin(), title.end(), ofn.lpstrFileTitle);
        ofn.lpstrFileTitle[title.size()] = 0;
    }
    ofn.nFilterIndex = static_cast<DWORD>(SelectedType(d) + 1);
    d.chosen = true;
}

// Handles OK and Return. Typed text takes priority over the list, and the selected entry is used
// only when the name box is empty.
void Accept(FileDialog& d) {
    std::u16string text = WindowText(d.name);
    if (text.empty()) {
        const LRESULT selected = SendMessageW(d.list, LB_GETCURSEL, 0, 0);
        if (selected == LB_ERR) return;
        const Item& item = d.items[static_cast<size_t>(selected)];
        if (item.folder) {
            Enter(d, item.name == u".." ? ParentOf(d.folder) : d.folder + item.name);
            return;
        }
        text = item.name;
    }
    // A leading backslash makes the text a full path; anything else is taken relative to the
    // folder on show.
    const std::u16string path = text[0] == u'\\' ? text : d.folder + text;
    // Naming a folder opens it instead of returning it. The name box is cleared so that the next
    // OK does not act on the same text again.
    if (IsFolder(path)) {
        SetWindowTextW(d.name, u"");
        Enter(d, path);
        return;
    }
    Choose(d, path);
}

// Handles a double click in the list. A file name is put into the name box first because Accept
// reads it back from there, which gives OK and double click the same checks.
void Opened(FileDialog& d) {
    const LRESULT selected = SendMessageW(d.list, LB_GETCURSEL, 0, 0);
    if (selected == LB_ERR) return;
    const Item& item = d.items[static_cast<size_t>(selected)];
    if (item.folder) {
        SetWindowTextW(d.name, u"");
        // The new path is a complete temporary string before Enter runs. This matters because
        // Refill clears items, and item refers into it.
        Enter(d, item.name == u".." ? ParentOf(d.folder) : d.folder + item.name);
    } else {
        SetWindowTextW(d.name, item.name.c_str());
        Accept(d);
    }
}

LRESULT CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null for messages that arrive while CreateWindowExW is still running, since the pointer is
    // stored only afterwards. Each use of d therefore needs its check.
    auto* d = reinterpret_cast<FileDialog*>(GetWindowLongPtrW(window, GWL_USERDATA));
    switch (message) {
    case WM_COMMAND: {
        if (!d) return 0;
        const int id = LOWORD(wParam), code = HIWORD(wParam);
        if (id == IDOK && code == BN_CLICKED) Accept(*d);
        if (id == IDCANCEL && code == BN_CLICKED) d->done = true;
        if (id == kListId && code == LBN_SELCHANGE) {
            const LRESULT selected = SendMessageW(d->list, LB_GETCURSEL, 0, 0);
            // Selecting a folder leaves the name box as it is; only files are copied into it.
            if (selected != LB_ERR && !d->items[static_cast<size_t>(selected)].folder)
                SetWindowTextW(d->name, d->items[static_cast<size_t>(selected)].name.c_str());
        }
        if (id == kListId && code == LBN_DBLCLK) Opened(*d);
        if (id == kTypeId && code == LBN_SELCHANGE) Refill(*d);
        return 0;
    }
    case WM_KEYDOWN:
        if (d && wParam == VK_RETURN) Accept(*d);
        if (d && wParam == VK_ESCAPE) d->done = true;
        return 0;
    case WM_CLOSE:
        // Only ends the loop. The message is not passed on to DefWindowProcW, which would destroy
        // the window; RunFileDialog does that itself.
        if (d) d->done = true;
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        if (!dc) return 0;
        // The window is a plain WS_POPUP without a system caption, so the title bar is painted
        // here. The rule at y = 38 separates the folder label, which ends at 36, from the list,
        // which starts at 40.
        RECT caption{0, 0, kScreenWidth, kCaptionHeight};
        FillRect(dc, &caption, GetSysColorBrush(COLOR_ACTIVECAPTION));
        RECT rule{0, 38, kScreenWidth, 39};
        FillRect(dc, &rule, GetSysColorBrush(COLOR_WINDOWFRAME));
        if (d) {
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, GetSysColor(COLOR_CAPTIONTEXT));
            RECT text{4, 1, kScreenWidth - 4, kCaptionHeight};
            DrawTextW(dc, d->title.c_str(), static_cast<int>(d->title.size()), &text,
                      DT_SINGLELINE | DT_NOPREFIX);
        }
        EndPaint(window, &ps);
        return 0;
    }
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

// Registered on first use, and again after a device reset has dropped the classes.
bool RegisterDialogClass() {
    WNDCLASSW dialog{};
    if (GetClassInfoW(nullptr, kDialogClass, &dialog)) return true;
    dialog.lpfnWndProc = DialogProc;
    // Win32 takes a system colour index plus one in place of a brush handle, so that index 0 is
    // not mistaken for no brush.
    dialog.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    dialog.lpszClassName = kDialogClass;
    return RegisterClassW(&dialog) != 0;
}

// For a child window the menu argument carries the control id, which comes back in the low word of
// wParam with WM_COMMAND.
HWND Child(HWND parent, LPCWSTR className, LPCWSTR text, DWORD style, int id, int x, int y,
           int width, int height) {
    return CreateWindowExW(0, className, text, WS_CHILD | WS_VISIBLE | style, x, y, width, height,
                           parent, reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr,
                           nullptr);
}

BOOL RunFileDialog(LPOPENFILENAMEW ofn, bool save) {
    lastDialogError = 0;
    if (!ofn || ofn->lStructSize != sizeof(OPENFILENAMEW)) {
        lastDialogError = CDERR_STRUCTSIZE;
        return FALSE;
    }
    // The class is registered only after the caller's buffer has passed its checks.
    if (!ofn->lpstrFile || ofn->nMaxFile == 0 || !RegisterDialogClass()) {
        lastDialogError = CDERR_INITIALIZATION;
        return FALSE;
    }
    FileDialog d;
    d.ofn = ofn;
    d.save = save;
    d.title = ofn->lpstrTitle ? ofn->lpstrTitle : save ? u"Save As" : u"Open";
    ReadTypes(d, ofn->lpstrFilter);
    // The initial name may carry a folder of its own.
    std::u16string initial(ofn->lpstrFile, wcsnlen(ofn->lpstrFile, ofn->nMaxFile));
    // A folder in the initial name wins over lpstrInitialDir: "\Docs\a.txt" opens "\Docs\" with
    // "a.txt" in the name box.
    const size_t slash = initial.rfind(u'\\');
    std::u16string folder = ofn->lpstrInitialDir ? ofn->lpstrInitialDir : u"";
    if (slash != std::u16string::npos) {
        folder = initial.substr(0, slash + 1);
        initial.erase(0, slash + 1);
    }
    // A start folder that does not exist is replaced by the root, so the first listing has a real
    // folder to search.
    d.folder = IsFolder(PathForm(folder)) ? PathForm(folder) : u"\\";

    d.window = CreateWindowExW(WS_EX_TOPMOST, kDialogClass, d.title.c_str(), WS_POPUP, 0, 0,
                               kScreenWidth, kScreenHeight, ofn->hwndOwner, nullptr,
                               ofn->hInstance, nullptr);
    if (!d.window) {
        lastDialogError = CDERR_INITIALIZATION;
        return FALSE;
    }
    // The window points at a local variable, so it must be destroyed before this function returns.
    SetWindowLongPtrW(d.window, GWL_USERDATA, reinterpret_cast<LONG_PTR>(&d));
    d.folderLabel = Child(d.window, u"STATIC", u"", 0, kFolderId, 4, 20, 232, 16);
    d.list = Child(d.window, u"LISTBOX", u"", LBS_NOTIFY, kListId, 0, 40, kScreenWidth, 176);
    Child(d.window, u"STATIC", u"Name:", 0, 0, 4, 220, 44, 16);
    d.name = Child(d.window, u"EDIT", initial.c_str(), ES_AUTOHSCROLL, kNameId, 50, 220, 186, 16);
    Child(d.window, u"STATIC", u"Type:", 0, 0, 4, 242, 44, 16);
    d.type = Child(d.window, u"LISTBOX", u"", LBS_NOTIFY, kTypeId, 50, 242, 186, 32);
    Child(d.window, u"BUTTON", u"OK", BS_DEFPUSHBUTTON, IDOK, 40, 288, 70, 24);
    Child(d.window, u"BUTTON", u"Cancel", 0, IDCANCEL, 130, 288, 70, 24);
    for (const auto& type : d.types)
        SendMessageW(d.type, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(type.first.c_str()));
    const DWORD index = ofn->nFilterIndex;
    // nFilterIndex counts from one: 2 selects row 1, while 0 or a value past the end selects the
    // first row. This must come before Refill, which reads the selection to choose its patterns.
    SendMessageW(d.type, LB_SETCURSEL, index >= 1 && index <= d.types.size() ? index - 1 : 0, 0);
    Refill(d);
    ShowWindow(d.window, SW_SHOW);
    UpdateWindow(d.window);
    SetFocus(d.list);
    wce::user::RunModal(ofn->hwndOwner, d.done);
    DestroyWindow(d.window);
    return d.chosen;
}

} // namespace

BOOL GetOpenFileNameW(LPOPENFILENAMEW ofn) {
    return RunFileDialog(ofn, false);
}

BOOL GetSaveFileNameW(LPOPENFILENAMEW ofn) {
    return RunFileDialog(ofn, true);
}

DWORD CommDlgExtendedError(void) {
    return lastDialogError;
}
