// Taking device paths apart and putting them together. Paths hold at most MAX_PATH characters
// with the terminator: a longer input gives the failure result, and no function writes more
// than MAX_PATH characters into a destination. The byte (A) twins apply the same rules to
// bytes; the ones that compare or check names convert through the ANSI code page.
#include <string>

#include "mivora/mivora.h"
#include "wce/memguard.h"

namespace {

constexpr int kMaxLength = MAX_PATH - 1; // characters before the terminator

template <class C> constexpr C kBackslash = C('\\');

// Length of s, or -1 when it has no terminator within MAX_PATH characters.
template <class C> int PathLength(const C* s) {
    for (int n = 0; n < MAX_PATH; ++n) {
        if (!s[n]) return n;
    }
    return -1;
}

template <class C> int Length(const C* s) {
    int n = 0;
    while (s[n])
        ++n;
    return n;
}

template <class C> void Copy(C* destination, const C* source, int length) {
    for (int i = 0; i < length; ++i)
        destination[i] = source[i];
    destination[length] = 0;
}

// Index just after the last backslash of s[0, length), 0 when there is none.
template <class C> int ShortNameStart(const C* s, int length) {
    for (int i = length; i > 0; --i) {
        if (s[i - 1] == kBackslash<C>) return i;
    }
    return 0;
}

// Index of the last '.' of s[0, length), or -1.
template <class C> int LastDot(const C* s, int length) {
    for (int i = length - 1; i >= 0; --i) {
        if (s[i] == C('.')) return i;
    }
    return -1;
}

// Appends a backslash to s[0, length) unless it ends in one (an empty s becomes "\"), when
// the result still fits; returns the new length.
template <class C> int AppendBackslash(C* s, int length) {
    if ((length == 0 || s[length - 1] != kBackslash<C>)&&length < kMaxLength) {
        s[length++] = kBackslash<C>;
        s[length] = 0;
    }
    return length;
}

// A path split into its folder (path form) and its short name, both taken from the path with
// one trailing backslash removed. False for an overlong path.
template <class C> struct SplitPath {
    C folder[MAX_PATH];
    C name[MAX_PATH];

    bool From(const C* path) {
        const int length = PathLength(path);
        if (length < 0) return false;
        const int trimmed = length > 0 && path[length - 1] == kBackslash<C> ? length - 1 : length;
        const int start = ShortNameStart(path, trimmed);
        Copy(name, path + start, trimmed - start);
        // The folder ends where the name's last occurrence in the whole path begins: at the
        // name itself, or at the very end for an empty name ("\Music\\" keeps both).
        const int end = start < trimmed ? start : length;
        Copy(folder, path, end);
        AppendBackslash(folder, end);
        return true;
    }
};

template <class C> int FixToPathName(C* path) {
    if (!path) return 0;
    const int length = Length(path);
    AppendBackslash(path, length);
    return length;
}

template <class C> int FixToFileName(C* path) {
    if (!path) return 0;
    const int length = Length(path);
    if (length > 0 && path[length - 1] == kBackslash<C>) path[length - 1] = 0;
    return length;
}

template <class C> BOOL CombinePathName(C* destination, const C* folder, const C* name) {
    if (!destination || !folder || !name) return FALSE;
    // Composed apart, so that the destination may be the folder or the name.
    C work[MAX_PATH];
    const int folderLength = PathLength(folder);
    const int nameLength = PathLength(name);
    bool fits = folderLength >= 0 && nameLength >= 0;
    if (fits) {
        Copy(work, folder, folderLength);
        const int length = AppendBackslash(work, folderLength);
        fits =
            length + nameLength <= kMaxLength && (length > 0 && work[length - 1] == kBackslash<C>);
        if (fits) Copy(work + length, name, nameLength);
    }
    if (!fits) {
        destination[0] = 0;
        return FALSE;
    }
    Copy(destination, work, Length(work));
    return TRUE;
}

template <class C> BOOL GetFileShortName(C* destination, const C* path) {
    if (!destination || !path) return FALSE;
    bool ok = false;
    const bool completed = WceGuarded([&] {
        const int length = PathLength(path);
        if (length < 0) {
            destination[0] = 0;
            return;
        }
        const int start = ShortNameStart(path, length);
        // Copying forwards is safe when the destination is the path itself.
        Copy(destination, path + start, length - start);
        ok = true;
    });
    return completed && ok;
}

template <class C> void GetFileExtName(C* destination, const C* path) {
    if (!destination || !path) return;
    constexpr int kMaxExtension = 9;
    WceGuarded([&] {
        SplitPath<C> split;
        const bool valid = split.From(path);
        destination[0] = 0;
        if (!valid) return;
        const int length = Length(split.name);
        const int dot = LastDot(split.name, length);
        if (dot < 0) return;
        const int extension = length - dot - 1;
        Copy(destination, split.name + dot + 1,
             extension < kMaxExtension ? extension : kMaxExtension);
    });
}

template <class C> void SetFileExtName(C* path, const C* extension) {
    if (!path || !extension) return;
    WceGuarded([&] {
        const int pathLength = PathLength(path);
        const int givenLength = PathLength(extension);
        if (pathLength < 0 || givenLength < 0) return;
        // mp3 and .mp3 both mean mp3. Copied first: the extension may lie inside the path.
        C wanted[MAX_PATH];
        const int from = LastDot(extension, givenLength) + 1;
        const int wantedLength = givenLength - from;
        Copy(wanted, extension + from, wantedLength);

        const int dot = LastDot(path, pathLength);
        if (dot >= 0 && wantedLength == 0) {
            path[dot] = 0;
        } else if (dot >= 0) {
            if (dot + 1 + wantedLength <= kMaxLength) Copy(path + dot + 1, wanted, wantedLength);
        } else if (wantedLength > 0 && pathLength + 1 + wantedLength <= kMaxLength) {
            path[pathLength] = C('.');
            Copy(path + pathLength + 1, wanted, wantedLength);
        }
    });
}

template <class C> BOOL GetFileParentDir(C* destination, const C* path) {
    if (!destination || !path) return FALSE;
    bool ok = false;
    const bool completed = WceGuarded([&] {
        SplitPath<C> split;
        ok = split.From(path);
        if (ok) {
            Copy(destination, split.folder, Length(split.folder));
        } else {
            destination[0] = 0;
        }
    });
    return completed && ok;
}

template <class C> BOOL SpliteFileName(C* folder, C* name, const C* path) {
    if (!path || (!folder && !name)) return FALSE;
    bool ok = false;
    const bool completed = WceGuarded([&] {
        SplitPath<C> split;
        ok = split.From(path);
        if (folder) Copy(folder, split.folder, ok ? Length(split.folder) : 0);
        if (name) Copy(name, split.name, ok ? Length(split.name) : 0);
    });
    return completed && ok;
}

// The ANSI text as UTF-16, for the A twins that compare or check names.
std::u16string Wide(LPCSTR text) {
    const int size = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (size <= 0) return std::u16string();
    std::u16string wide(static_cast<size_t>(size), u'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), size);
    wide.resize(static_cast<size_t>(size - 1));
    return wide;
}

std::u16string InPathForm(LPCWSTR folder) {
    std::u16string form = folder;
    if (form.empty() || form.back() != u'\\') form += u'\\';
    return form;
}

std::u16string InFileForm(LPCWSTR folder) {
    std::u16string form = folder;
    if (!form.empty() && form.back() == u'\\') form.pop_back();
    return form;
}

} // namespace

int FixToPathNameA(LPSTR path) {
    return FixToPathName(path);
}
int FixToPathNameW(LPWSTR path) {
    return FixToPathName(path);
}
int FixToFileNameA(LPSTR path) {
    return FixToFileName(path);
}
int FixToFileNameW(LPWSTR path) {
    return FixToFileName(path);
}

BOOL CombinePathNameA(LPSTR destination, LPCSTR folder, LPCSTR name) {
    return CombinePathName(destination, folder, name);
}
BOOL CombinePathNameW(LPWSTR destination, LPCWSTR folder, LPCWSTR name) {
    return CombinePathName(destination, folder, name);
}

BOOL GetFileShortNameA(LPSTR destination, LPCSTR path) {
    return GetFileShortName(destination, path);
}
BOOL GetFileShortNameW(LPWSTR destination, LPCWSTR path) {
    return GetFileShortName(destination, path);
}

void GetFileExtNameA(LPSTR destination, LPCSTR path) {
    GetFileExtName(destination, path);
}
void GetFileExtNameW(LPWSTR destination, LPCWSTR path) {
    GetFileExtName(destination, path);
}

void SetFileExtNameA(LPSTR path, LPCSTR extension) {
    SetFileExtName(path, extension);
}
void SetFileExtNameW(LPWSTR path, LPCWSTR extension) {
    SetFileExtName(path, extension);
}

BOOL GetFileParentDirA(LPSTR destination, LPCSTR path) {
    return GetFileParentDir(destination, path);
}
BOOL GetFileParentDirW(LPWSTR destination, LPCWSTR path) {
    return GetFileParentDir(destination, path);
}

BOOL SpliteFileNameA(LPSTR folder, LPSTR name, LPCSTR path) {
    return SpliteFileName(folder, name, path);
}
BOOL SpliteFileNameW(LPWSTR folder, LPWSTR name, LPCWSTR path) {
    return SpliteFileName(folder, name, path);
}

BOOL IsValidFileNameW(LPCWSTR name) {
    if (!name) return FALSE;
    return wcspbrk(name, u"\\/:*?\"<>|") ? FALSE : TRUE;
}
BOOL IsValidFileNameA(LPCSTR name) {
    return name ? IsValidFileNameW(Wide(name).c_str()) : FALSE;
}

BOOL IsParentDirW(LPCWSTR folder, LPCWSTR path) {
    if (!folder || !path) return FALSE;
    const std::u16string parent = InPathForm(folder);
    const std::u16string child = InPathForm(path);
    return parent.size() < child.size() &&
           _wcsnicmp(parent.c_str(), child.c_str(), parent.size()) == 0;
}
BOOL IsParentDirA(LPCSTR folder, LPCSTR path) {
    if (!folder || !path) return FALSE;
    return IsParentDirW(Wide(folder).c_str(), Wide(path).c_str());
}

int CompareDirW(LPCWSTR a, LPCWSTR b) {
    if (!a || !b) return (a != nullptr) - (b != nullptr);
    return _wcsicmp(InFileForm(a).c_str(), InFileForm(b).c_str());
}
int CompareDirA(LPCSTR a, LPCSTR b) {
    if (!a || !b) return (a != nullptr) - (b != nullptr);
    return CompareDirW(Wide(a).c_str(), Wide(b).c_str());
}

int GetFileTypeLength(LPCWSTR text) {
    if (!text) return 0;
    const int description = Length(text) + 1;
    return description + Length(text + description) + 1;
}

int GetFilterTextLength(LPCWSTR text) {
    if (!text) return 0;
    int total = 0;
    for (;;) {
        const int length = Length(text + total);
        total += length + 1;
        if (length == 0) return total;
    }
}
