// Special folders and file information: display names, type names and file-type icons.
#include <algorithm>
#include <string>

#include "shell/shell_internal.h"
#include "wce/files.h"
#include "wce/kernel.h"
#include "wce/wstr.h"

namespace wce::shell {

namespace {

// Turns special-folder ids into fixed paths and describes files by icon, type name and display
// name. SHGetSpecialFolderPath looks the id up in kFolders and, when asked, has MakeFolders create
// the path before copying it out. SHGetFileInfo takes the attributes from the file or from the
// caller, derives a FileKind from them and the extension, and uses that kind as the image index in
// the shared system image list. Text results leave through CopyOut, which cuts them to the buffer.
struct SpecialFolder {
    int id;
    const char16_t* path;
};

constexpr SpecialFolder kFolders[] = {
    {CSIDL_DESKTOP, u"\\Windows\\Desktop"},
    {CSIDL_DESKTOPDIRECTORY, u"\\Windows\\Desktop"},
    {CSIDL_PROGRAMS, u"\\Windows\\Start Menu\\Programs"},
    {CSIDL_STARTMENU, u"\\Windows\\Start Menu"},
    {CSIDL_STARTUP, u"\\Windows\\StartUp"},
    {CSIDL_PERSONAL, u"\\My Documents"},
    {CSIDL_MYMUSIC, u"\\My Documents\\My Music"},
    {CSIDL_MYVIDEO, u"\\My Documents\\My Videos"},
    {CSIDL_MYPICTURES, u"\\My Documents\\My Pictures"},
    {CSIDL_FAVORITES, u"\\Windows\\Favorites"},
    {CSIDL_RECENT, u"\\Windows\\Recent"},
    {CSIDL_FONTS, u"\\Windows\\Fonts"},
    {CSIDL_APPDATA, u"\\Application Data"},
    {CSIDL_WINDOWS, u"\\Windows"},
    {CSIDL_PROGRAM_FILES, u"\\Program Files"},
};

// Makes the folder and the ones above it.
bool MakeFolders(const std::u16string& path) {
    // The search starts at 1 to skip the leading backslash. For "\My Documents\My Music" the first
    // part is "\My Documents"; the next find gives npos, so the part is the whole path and the
    // loop ends after it.
    for (size_t at = path.find(u'\\', 1);; at = path.find(u'\\', at + 1)) {
        std::u16string part = path.substr(0, at);
        DWORD attributes = GetFileAttributesW(part.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            if (!CreateDirectoryW(part.c_str(), nullptr)) return false;
        } else if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            // A file already has the name of a folder that is needed, so nothing below it can be
            // created.
            SetLastError(ERROR_ALREADY_EXISTS);
            return false;
        }
        if (at == std::u16string::npos) return true;
    }
}

// The extension list must also begin and end with ";", because KindOfExtension searches for the
// extension with one on each side.
struct TypeOf {
    const char16_t* extensions; // ";"-separated, lower case
    FileKind kind;
};

constexpr TypeOf kTypes[] = {
    {u";txt;lrc;log;ini;xml;htm;html;", FileKind::Text},
    {u";mp3;wma;wav;mid;midi;aac;m4a;ogg;ape;flac;", FileKind::Audio},
    {u";bmp;png;jpg;jpeg;gif;", FileKind::Image},
    {u";wmv;avi;asf;mp4;mpg;mpeg;3gp;", FileKind::Video},
    {u";exe;dll;cab;", FileKind::Program},
};

FileKind KindOfExtension(const std::u16string& ext) {
    if (ext.empty()) return FileKind::Document;
    // The separators prevent partial matches: "mp" becomes ";mp;", which is not found in
    // ";mp3;wma;". The extension must already be in lower case.
    std::u16string key = u";" + ext + u";";
    for (const TypeOf& t : kTypes)
        if (std::u16string(t.extensions).find(key) != std::u16string::npos) return t.kind;
    return FileKind::Document;
}

std::u16string Lower(std::u16string s) {
    for (char16_t& c : s)
        c = towlower(c);
    return s;
}

std::u16string Upper(std::u16string s) {
    for (char16_t& c : s)
        c = towupper(c);
    return s;
}

// capacity counts the terminating null and must be at least 1, or capacity - 1 would wrap around.
void CopyOut(WCHAR* out, size_t capacity, const std::u16string& text) {
    size_t n = std::min(text.size(), capacity - 1);
    std::copy_n(text.data(), n, out);
    out[n] = 0;
}

} // namespace

} // namespace wce::shell

using namespace wce::shell;

BOOL SHGetSpecialFolderPath(HWND, LPWSTR path, int folder, BOOL create) {
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    for (const SpecialFolder& f : kFolders) {
        if (f.id != folder) continue;
        std::u16string device(f.path);
        // Folders are made before anything is written, so on failure the caller's buffer is
        // untouched and the error set by MakeFolders or the system call remains.
        if (create && !MakeFolders(device)) return FALSE;
        CopyOut(path, MAX_PATH, device);
        return TRUE;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

DWORD_PTR SHGetFileInfo(LPCWSTR path, DWORD attributes, SHFILEINFO* info, UINT size, UINT flags) {
    // info may be missing only when no flag besides SHGFI_SYSICONINDEX is set, since that answer
    // can travel in the return value alone.
    if (!path || !*path ||
        ((flags & ~SHGFI_SYSICONINDEX) && (!info || size < sizeof(SHFILEINFO)))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // With SHGFI_USEFILEATTRIBUTES the caller's attributes are trusted and the file need not
    // exist.
    if (!(flags & SHGFI_USEFILEATTRIBUTES)) {
        attributes = GetFileAttributesW(path);
        if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
    }
    std::u16string full(path);
    // Trailing backslashes would leave an empty name, so "\Windows\" is read as "\Windows". A lone
    // "\" is kept.
    while (full.size() > 1 && full.back() == u'\\')
        full.pop_back();
    size_t slash = full.find_last_of(u"\\/");
    std::u16string name = slash == std::u16string::npos ? full : full.substr(slash + 1);
    size_t dot = name.find_last_of(u'.');
    std::u16string ext = dot == std::u16string::npos ? u"" : Lower(name.substr(dot + 1));
    bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    FileKind kind = folder ? FileKind::Folder : KindOfExtension(ext);
    // Works as an image index because BuildSystemList adds the pictures in the order of the
    // FileKind values.
    int index = static_cast<int>(kind);
    HIMAGELIST list = SystemImageList((flags & SHGFI_SMALLICON) != 0);

    if (info) {
        if (flags & SHGFI_ICON) {
            // Creates a new icon on each call, which the caller must release with DestroyIcon.
            info->hIcon = ImageList_GetIcon(list, index, 0);
            if (!info->hIcon) return 0;
        }
        if (flags & (SHGFI_ICON | SHGFI_SYSICONINDEX)) info->iIcon = index;
        if (flags & SHGFI_ATTRIBUTES) info->dwAttributes = attributes;
        // For the root the part after the backslash is empty, so the full path "\" is shown
        // instead.
        if (flags & SHGFI_DISPLAYNAME)
            CopyOut(info->szDisplayName, MAX_PATH, name.empty() ? full : name);
        if (flags & SHGFI_TYPENAME) {
            // A folder wins over any extension in its name. For files, "notes.txt" gives "TXT
            // File", and a name without an extension gives "File".
            std::u16string type = folder        ? u"File Folder"
                                  : ext.empty() ? u"File"
                                                : Upper(ext) + u" File";
            CopyOut(info->szTypeName, 80, type);
        }
    }
    if (flags & SHGFI_SYSICONINDEX) return reinterpret_cast<DWORD_PTR>(list);
    return 1;
}
