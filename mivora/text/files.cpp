// Files and folders: times, sizes and attributes, folder listings and their comparators,
// copies with an overwrite question, whole-tree operations and generated file names.
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "mivora/text/files_paths.h"

namespace mivora {

// Answers questions about single files, fills lists from a folder's entries, and deletes, copies
// or renames whole folder trees. The narrow functions convert into a MAX_PATH buffer and hand over
// to their wide twins. Tree operations settle their root with TreeFolder, then walk it with
// ForEachEntry, whose callback joins folder and entry name and recurses into subfolders in path
// form. Listings store FileProp items that stay allocated until ReleaseBindFileList frees them. A
// tree copy passes one CopyFileOptions through the recursion, so an answer given for one file can
// govern the later ones.
bool WidePath(LPCSTR path, WCHAR (&wide)[MAX_PATH]) {
    return path && MB2WC(wide, path, MAX_PATH, CP_ACP) != 0;
}

bool CopyBounded(WCHAR (&destination)[MAX_PATH], LPCWSTR path) {
    // The scan stops at MAX_PATH, so a path of 259 characters fits with its null, and one of 260
    // is refused before wcscpy writes anything.
    if (!path || wcsnlen(path, MAX_PATH) >= MAX_PATH) return false;
    wcscpy(destination, path);
    return true;
}

bool Append(WCHAR (&destination)[MAX_PATH], LPCWSTR text) {
    const size_t used = wcslen(destination);
    // Using >= keeps room for the null: with 250 characters in place, 9 more fit and 10 are
    // refused.
    if (wcsnlen(text, MAX_PATH) >= MAX_PATH - used) return false;
    wcscpy(destination + used, text);
    return true;
}

bool TreeFolder(WCHAR (&folder)[MAX_PATH], LPCWSTR path) {
    if (!CopyBounded(folder, path)) return false;
    if (IsFileArchiveW(folder)) {
        // The parent is built in a second buffer, so that the helper does not read and write the
        // same one.
        WCHAR parent[MAX_PATH];
        if (!GetFileParentDirW(parent, folder)) return false;
        wcscpy(folder, parent);
    }
    FixToFileNameW(folder);
    // The check keeps room for the separator that path form may add: 258 characters pass, 259 do
    // not. The comma expression then converts the buffer and yields true.
    return wcslen(folder) + 1 < MAX_PATH && (FixToPathNameW(folder), true);
}

// The search handle stays open while visit runs, so a recursive walk holds one handle for each
// level it is in. The visitor cannot end the walk; callers that want to stop keep a flag and
// ignore the remaining entries.
void ForEachEntry(LPCWSTR folder, LPCWSTR pattern,
                  const std::function<void(const WIN32_FIND_DATAW&)>& visit) {
    WCHAR search[MAX_PATH];
    if (!CombinePathNameW(search, folder, pattern)) return;
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW(search, &entry);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        // Passing on "." or ".." would send the recursive visitors back into the same folder or up
        // into its parent. In this loop continue jumps to the FindNextFileW condition, so the
        // search still advances.
        if (entry.cFileName[0] == 0 || wcscmp(entry.cFileName, u".") == 0 ||
            wcscmp(entry.cFileName, u"..") == 0)
            continue;
        visit(entry);
    } while (FindNextFileW(find, &entry));
    FindClose(find);
}

} // namespace mivora

using namespace mivora;

namespace {

// The query goes through a copy in file form, so a folder may be given with a trailing separator.
// False covers a null, overlong, empty or missing path alike, and data must not be read then.
bool Attributes(LPCWSTR path, WIN32_FILE_ATTRIBUTE_DATA& data) {
    WCHAR stripped[MAX_PATH];
    if (!CopyBounded(stripped, path)) return false;
    FixToFileNameW(stripped);
    return stripped[0] != 0 && GetFileAttributesExW(stripped, GetFileExInfoStandard, &data);
}

bool IsFolderEntry(const WIN32_FIND_DATAW& entry) {
    return (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The last component of a path in file form, compared with a found entry's name.
bool NamesLastComponent(LPCWSTR path, LPCWSTR name) {
    WCHAR last[MAX_PATH];
    GetFileShortNameW(last, path);
    return _wcsicmp(last, name) == 0;
}

const FileProp& Prop(void* item) {
    return *static_cast<const FileProp*>(item);
}

// The whole order is negated, so a descending sort reverses the tie-break by name as well.
int Directed(int order, int ascending) {
    return ascending ? order : -order;
}

int ByName(void* left, void* right) {
    return _wcsicmp(Prop(left).name, Prop(right).name);
}

// The text from the last dot of a name, or null.
LPCWSTR ExtensionOf(LPCWSTR name) {
    // This takes the last dot, while GeneratedExtension takes the first: "a.tar.gz" gives ".gz"
    // here and "tar.gz" there.
    return wcsrchr(name, u'.');
}

// The item is raw storage filled field by field, with no constructor run, so it has to be released
// with ::operator delete, as AddOrFree and ReleaseBindFileList do. A null return means that memory
// ran out.
FileProp* NewProp(const WIN32_FIND_DATAW& entry, bool folder, bool keepFolderSize) {
    auto* prop = static_cast<FileProp*>(::operator new(sizeof(FileProp), std::nothrow));
    if (!prop) return nullptr;
    wcscpy(prop->name, entry.cFileName);
    prop->isFolder = folder ? 1 : 0;
    // The high half of the size is not kept: a file of 4 GiB plus 10 bytes is listed with size 10.
    // Folders show 0 unless the caller asks for the value found.
    prop->size = folder && !keepFolderSize ? 0 : entry.nFileSizeLow;
    prop->lastWriteTime = entry.ftLastWriteTime;
    prop->reserved = 0;
    return prop;
}

// Appends to the list, freeing the item when it cannot be added; false ends the listing.
bool AddOrFree(CPtrListCtrl* list, FileProp* prop) {
    if (!prop) return false;
    if (list->Add(prop, -1) >= 0) return true;
    ::operator delete(prop);
    return false;
}

// The extension part of a generated name: the text after the first dot, or the whole name.
LPCWSTR GeneratedExtension(LPCWSTR name) {
    // Both "report.txt" and a bare "txt" give "txt", so callers may pass a file name or just an
    // extension.
    LPCWSTR dot = wcschr(name, u'.');
    return dot ? dot + 1 : name;
}

// folder (null: the temporary folder) in path form, then the prefix.
bool GeneratedStem(WCHAR (&stem)[MAX_PATH], LPCWSTR folder, LPCWSTR prefix) {
    if (folder) {
        if (!CopyBounded(stem, folder)) return false;
    } else {
        const DWORD length = GetTempPathW(MAX_PATH, stem);
        // When the buffer is too small, GetTempPathW returns the length it needs, so a large
        // result is a failure as much as 0 is.
        if (length == 0 || length >= MAX_PATH) return false;
    }
    if (wcslen(stem) + 1 >= MAX_PATH) return false;
    FixToPathNameW(stem);
    return !prefix || Append(stem, prefix);
}

bool IsNameCharacter(WCHAR c) {
    return c != 0 && !wcschr(u"\\/:*?\"<>|", c);
}

// Children go first, because RemoveDirectoryW removes a folder only when it is empty. The folder
// itself is removed after ForEachEntry has closed its search handle. A file that cannot be deleted
// therefore keeps its folder and the folders above it in place, and no result reports this.
void DeleteTree(LPCWSTR folder) {
    ForEachEntry(folder, u"*.*", [&](const WIN32_FIND_DATAW& entry) {
        WCHAR path[MAX_PATH];
        if (!CombinePathNameW(path, folder, entry.cFileName)) return;
        if (IsFolderEntry(entry)) {
            if (wcslen(path) + 1 < MAX_PATH) {
                FixToPathNameW(path);
                DeleteTree(path);
            }
        } else {
            // DeleteFileW refuses a read-only file, so the attributes are reset beforehand.
            SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
            DeleteFileW(path);
        }
    });
    WCHAR self[MAX_PATH];
    wcscpy(self, folder);
    FixToFileNameW(self);
    RemoveDirectoryW(self);
}

// The destination is created before the walk, so empty folders are copied too. Results of single
// copies are ignored: a refused or failed file does not stop the others.
void CopyTree(LPCWSTR source, LPCWSTR destination, CopyFileOptions* options) {
    CreateMultiDirectoryW(destination);
    ForEachEntry(source, u"*.*", [&](const WIN32_FIND_DATAW& entry) {
        WCHAR from[MAX_PATH], to[MAX_PATH];
        if (!CombinePathNameW(from, source, entry.cFileName) ||
            !CombinePathNameW(to, destination, entry.cFileName))
            return;
        if (IsFolderEntry(entry)) {
            if (wcslen(from) + 1 >= MAX_PATH || wcslen(to) + 1 >= MAX_PATH) return;
            FixToPathNameW(from);
            FixToPathNameW(to);
            CopyTree(from, to, options);
        } else {
            // The same options object goes to each file, which lets an answer of 2 or 3 deep in
            // the tree hold for the rest of the copy.
            CopyFileByProper(from, to, options);
        }
    });
}

// The search pattern for an old extension (see RenameAllFileExtName).
void ExtensionPattern(WCHAR (&pattern)[MAX_PATH], LPCWSTR oldExtension) {
    LPCWSTR dot = wcsrchr(oldExtension, u'.');
    LPCWSTR tail = dot ? dot : oldExtension;
    // The 2 stands for the star and the null. ".txt" and "a.txt" both give "*.txt", while "txt",
    // having no dot, gives "*txt". An empty extension or one with a star, such as "*.*", selects
    // all names.
    if (wcschr(tail, u'*') || tail[0] == 0 || wcslen(tail) + 2 > MAX_PATH) {
        wcscpy(pattern, u"*.*");
    } else {
        pattern[0] = u'*';
        wcscpy(pattern + 1, tail);
    }
}

void RenameExtensions(LPCWSTR folder, LPCWSTR pattern, LPCWSTR newExtension) {
    ForEachEntry(folder, pattern, [&](const WIN32_FIND_DATAW& entry) {
        WCHAR path[MAX_PATH];
        if (!CombinePathNameW(path, folder, entry.cFileName)) return;
        if (IsFolderEntry(entry)) {
            if (wcslen(path) + 1 >= MAX_PATH) return;
            FixToPathNameW(path);
            RenameExtensions(path, pattern, newExtension);
        } else if (entry.dwFileAttributes & FILE_ATTRIBUTE_ARCHIVE) {
            WCHAR renamed[MAX_PATH];
            wcscpy(renamed, path);
            SetFileExtNameW(renamed, newExtension);
            // MoveFileW does not replace an existing file, so a file whose new name is taken keeps
            // its old one.
            if (renamed[0] != 0) MoveFileW(path, renamed);
        }
    });
}

} // namespace

// A zero time stands for a folder as well as for a path that cannot be queried.
FILETIME GetFileLastWriteTimeW(LPCWSTR path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!Attributes(path, data) || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return {};
    return data.ftLastWriteTime;
}

FILETIME GetFileLastWriteTimeA(LPCSTR path) {
    WCHAR wide[MAX_PATH];
    return WidePath(path, wide) ? GetFileLastWriteTimeW(wide) : FILETIME{};
}

BOOL SetFileLastWriteTime(LPCWSTR path, FILETIME time) {
    if (!path) return FALSE;
    HANDLE file = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (file == INVALID_HANDLE_VALUE) return FALSE;
    // The two null pointers leave the creation and last access times as they are.
    const BOOL result = SetFileTime(file, nullptr, nullptr, &time);
    CloseHandle(file);
    return result;
}

// True for an existing entry that is not a folder. The archive attribute is not looked at, unlike
// in HasChildFile and the rename functions.
BOOL IsFileArchiveW(LPCWSTR path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    return Attributes(path, data) && !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

BOOL IsFileArchiveA(LPCSTR path) {
    WCHAR wide[MAX_PATH];
    return WidePath(path, wide) && IsFileArchiveW(wide);
}

BOOL IsFileDirectoryW(LPCWSTR path) {
    WCHAR stripped[MAX_PATH];
    if (!CopyBounded(stripped, path)) return FALSE;
    FixToFileNameW(stripped);
    if (stripped[0] == 0) return FALSE;
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW(stripped, &entry);
    if (find != INVALID_HANDLE_VALUE) {
        FindClose(find);
        // A path with wildcards can find an entry of another name, so the name is compared too: a
        // search for "\docs\*" that meets "a" is not a folder called "*".
        return IsFolderEntry(entry) && NamesLastComponent(stripped, entry.cFileName);
    }
    // Not found directly: a search of its contents decides.
    WCHAR contents[MAX_PATH];
    wcscpy(contents, stripped);
    if (!Append(contents, u"\\*.*")) return FALSE;
    find = FindFirstFileW(contents, &entry);
    if (find == INVALID_HANDLE_VALUE) return FALSE;
    FindClose(find);
    return NamesLastComponent(stripped, entry.cFileName);
}

BOOL IsFileDirectoryA(LPCSTR path) {
    WCHAR wide[MAX_PATH];
    return WidePath(path, wide) && IsFileDirectoryW(wide);
}

ULONGLONG GetFileSizeLongW(LPCWSTR path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!Attributes(path, data) || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        data.nFileSizeLow == 0xFFFFFFFFu)
        return 0;
    // The high half is widened before the shift, as a 32-bit value cannot be shifted by 32. A high
    // part of 1 and a low part of 5 give 4294967301.
    return (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

ULONGLONG GetFileSizeLongA(LPCSTR path) {
    WCHAR wide[MAX_PATH];
    return WidePath(path, wide) ? GetFileSizeLongW(wide) : 0;
}

int ClearFileContext(LPCWSTR path) {
    if (!path) return 0;
    FILE* file = _wfopen(path, u"wb");
    return file ? fclose(file) : 0;
}

// The answer is kept between calls. 1 copies this file and asks again at the next conflict; 3
// copies this and later files without asking; 2 refuses this and later files; other values skip
// just this file. Without options or a callback, an existing destination is overwritten silently.
BOOL CopyFileByProper(LPCWSTR source, LPCWSTR destination, CopyFileOptions* options) {
    if (!source || !destination) return FALSE;
    if (options && options->answer != 3) {
        if (options->answer == 2) return FALSE;
        if (options->askOverwrite && IsFileArchiveW(destination)) {
            options->answer = static_cast<DWORD>(
                options->askOverwrite(options->userData, destination, options->param));
            if (options->answer != 1 && options->answer != 3) return FALSE;
        }
    }
    return CopyFileW(source, destination, FALSE);
}

int CompareFilePropByName(void* left, void* right, int ascending) {
    return Directed(ByName(left, right), ascending);
}

// Equal times fall back to the name, which keeps the order of such files the same from one sort to
// the next.
int CompareFilePropByDate(void* left, void* right, int ascending) {
    const int order = CompareFileTime(&Prop(left).lastWriteTime, &Prop(right).lastWriteTime);
    return Directed(order != 0 ? order : ByName(left, right), ascending);
}

int CompareFilePropByType(void* left, void* right, int ascending) {
    LPCWSTR a = ExtensionOf(Prop(left).name);
    LPCWSTR b = ExtensionOf(Prop(right).name);
    int order = 0;
    if (a && b) {
        order = _wcsicmp(a, b);
    } else if (a || b) {
        // Names without an extension sort before those with one when ascending.
        order = a ? 1 : -1;
    }
    return Directed(order != 0 ? order : ByName(left, right), ascending);
}

int CompareFilePropBySize(void* left, void* right, int ascending) {
    const DWORD a = Prop(left).size;
    const DWORD b = Prop(right).size;
    // The sizes are compared, not subtracted: 3000000000 minus 1 does not fit an int and would
    // come out negative, placing the larger file first.
    const int order = a < b ? -1 : a > b ? 1 : 0;
    return Directed(order != 0 ? order : ByName(left, right), ascending);
}

// Either list may be null, and entries of that kind are then passed over. After the first item
// that cannot be allocated or added, the flag makes the remaining entries no-ops, so the lists
// hold what was gathered up to then.
void GetLocalFolderFileList(LPCWSTR folder, CPtrListCtrl* folders, CPtrListCtrl* files) {
    if (folders) folders->DeleteAll();
    if (files) files->DeleteAll();
    if (!folder || (!folders && !files)) return;
    bool going = true;
    ForEachEntry(folder, u"*.*", [&](const WIN32_FIND_DATAW& entry) {
        if (!going) return;
        const bool isFolder = IsFolderEntry(entry);
        CPtrListCtrl* list = isFolder ? folders : files;
        if (list) going = AddOrFree(list, NewProp(entry, isFolder, false));
    });
}

void GetLocalFileList(LPCWSTR folder, CPtrListCtrl* entries) {
    if (!entries) return;
    entries->DeleteAll();
    if (!folder) return;
    bool going = true;
    ForEachEntry(folder, u"*.*", [&](const WIN32_FIND_DATAW& entry) {
        if (going) going = AddOrFree(entries, NewProp(entry, IsFolderEntry(entry), true));
    });
}

// Items are freed before the list is emptied, because the list holds the last pointers to them. It
// serves FileProp listings and the path lists of DeBindFileFromSelf alike, since both allocate
// with ::operator new. Items from another allocator must not be passed.
void ReleaseBindFileList(CPtrListCtrl* list) {
    if (!list) return;
    for (int i = 0, count = list->GetCount(); i < count; ++i)
        ::operator delete(list->GetAt(i));
    list->DeleteAll();
}

BOOL HasChildFolder(LPCWSTR folder) {
    if (!folder) return FALSE;
    bool found = false;
    ForEachEntry(folder, u"*.*",
                 [&](const WIN32_FIND_DATAW& entry) { found = found || IsFolderEntry(entry); });
    return found;
}

BOOL HasChildFile(LPCWSTR folder) {
    if (!folder) return FALSE;
    bool found = false;
    ForEachEntry(folder, u"*.*", [&](const WIN32_FIND_DATAW& entry) {
        found = found || (entry.dwFileAttributes & FILE_ATTRIBUTE_ARCHIVE) != 0;
    });
    return found;
}

// Given an existing file, TreeFolder substitutes its parent: "\docs\a.txt" deletes the whole of
// "\docs", not just that file.
void DelFolderTree(LPCWSTR path) {
    WCHAR folder[MAX_PATH];
    if (TreeFolder(folder, path)) DeleteTree(folder);
}

void CopyFolderTree(LPCWSTR source, LPCWSTR destination, CopyFileOptions* options) {
    WCHAR from[MAX_PATH], to[MAX_PATH];
    if (!TreeFolder(from, source) || !TreeFolder(to, destination)) return;
    // This check has to come before CopyTree, which creates folders as it goes: a destination
    // inside the source would be met again by the walk.
    if (IsParentDirW(from, to)) return;
    CopyTree(from, to, options);
}

void RenameAllFileAsNumber(LPCWSTR path) {
    WCHAR folder[MAX_PATH];
    if (!TreeFolder(folder, path)) return;
    // The names are taken first, so that a renamed entry is not met again by the search.
    std::vector<std::u16string> names;
    ForEachEntry(folder, u"*.*", [&](const WIN32_FIND_DATAW& entry) {
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_ARCHIVE) names.emplace_back(entry.cFileName);
    });
    int number = 0;
    for (const std::u16string& name : names) {
        WCHAR from[MAX_PATH], to[MAX_PATH], numbered[MAX_PATH];
        LPCWSTR extension = ExtensionOf(name.c_str());
        // The number advances before the joins are tried, so a name that is skipped, or whose move
        // fails, still uses one up. Names found as "a.txt" and "b.log" become "0.txt" and "1.log".
        wsprintfW(numbered, u"%d.", number++);
        if (!CombinePathNameW(from, folder, name.c_str()) ||
            !CombinePathNameW(to, folder, numbered) || !Append(to, extension ? extension + 1 : u""))
            continue;
        MoveFileW(from, to);
    }
}

void RenameAllFileExtName(LPCWSTR path, LPCWSTR oldExtension, LPCWSTR newExtension) {
    WCHAR folder[MAX_PATH], pattern[MAX_PATH];
    if (!oldExtension || !newExtension || !TreeFolder(folder, path)) return;
    ExtensionPattern(pattern, oldExtension);
    RenameExtensions(folder, pattern, newExtension);
}

// The output is emptied first, so an empty text tells the caller that the folder, prefix, number
// and extension did not fit. The caller's buffer must hold MAX_PATH characters.
void GetFileNameByNumber(LPWSTR output, LPCWSTR name, LPCWSTR folder, LPCWSTR prefix,
                         int first) {
    if (!output || !name) return;
    output[0] = 0;
    WCHAR stem[MAX_PATH];
    if (!GeneratedStem(stem, folder, prefix)) return;
    LPCWSTR extension = GeneratedExtension(name);
    // Every five-digit text is tried at most once, so that a start past 99999 (whose text
    // wraps) still ends.
    constexpr int kNames = 100000;
    LONG number = first;
    for (int tried = 1;; ++tried, ++number) {
        WCHAR candidate[MAX_PATH], digits[6];
        wcscpy(candidate, stem);
        ConvertLongToCharW(number, digits, 5, 10);
        if (!Append(candidate, digits) || !Append(candidate, u".") ||
            !Append(candidate, extension))
            return;
        // The search ends at the first free name, but also at 99999 or after the last try, even if
        // that name exists. Starting at 99998 with both names taken, it returns the one for 99999,
        // so a result is not proof that the name is free.
        if (!IsFileArchiveW(candidate) || number == 99999 || tried == kNames) {
            wcscpy(output, candidate);
            return;
        }
    }
}

void GetFileNameByDate(LPWSTR output, LPCWSTR name, LPCWSTR folder, LPCWSTR prefix,
                       WCHAR separator, int layout, BOOL twoDigitYear) {
    if (!output || !name) return;
    output[0] = 0;
    WCHAR stem[MAX_PATH];
    if (!GeneratedStem(stem, folder, prefix)) return;
    SYSTEMTIME now;
    GetLocalTime(&now);
    enum Field { Y, M, D, h, m, s };
    static constexpr Field kLayouts[10][6] = {
        {Y, M, D, h, m, s}, {M, D, Y, h, m, s}, {D, M, Y, h, m, s}, {h, m, s, Y, M, D},
        {h, m, s, M, D, Y}, {h, m, s, D, M, Y}, {Y, M, D},          {M, D, Y},
        {D, M, Y},          {h, m, s}};
    // The count is needed because the missing places of a short row are zero, which is Y: without
    // it, a date-only layout would add the year three more times.
    static constexpr int kFieldCounts[10] = {6, 6, 6, 6, 6, 6, 3, 3, 3, 3};
    if (layout < 0 || layout > 9) layout = 0;
    const int values[] = {twoDigitYear ? now.wYear % 100 : now.wYear, now.wMonth, now.wDay,
                          now.wHour, now.wMinute, now.wSecond};
    // A separator of 0 joins the fields without one.
    WCHAR joint[2] = {separator == 0 ? WCHAR(0) : IsNameCharacter(separator) ? separator : u'_', 0};
    WCHAR candidate[MAX_PATH];
    wcscpy(candidate, stem);
    for (int i = 0; i < kFieldCounts[layout]; ++i) {
        const Field field = kLayouts[layout][i];
        WCHAR text[8];
        // The year 2024 gives "2024", or "24" with twoDigitYear. Layout 0 with separator "-" on 5
        // March 2024 at 07:08:09 gives "2024-03-05-07-08-09".
        wsprintfW(text, field == Y && !twoDigitYear ? u"%04d" : u"%02d", values[field]);
        if ((i > 0 && !Append(candidate, joint)) || !Append(candidate, text)) return;
    }
    if (!Append(candidate, u".") || !Append(candidate, GeneratedExtension(name))) return;
    wcscpy(output, candidate);
}

// Two passes over the list: the first sums the lengths, the second copies the pairs one behind
// another. The caller owns the result and frees it with ::operator delete. It is null when memory
// runs out, and an empty text when there are no types.
void CreateFileFilter(LPWSTR* output, CPtrListCtrl* types) {
    if (!output) return;
    *output = nullptr;
    // Starts at 1 for the null that closes the list after the last pair.
    size_t total = 1;
    const int count = types ? types->GetCount() : 0;
    for (int i = 0; i < count; ++i)
        total += static_cast<size_t>(GetFileTypeLength(static_cast<LPCWSTR>(types->GetAt(i))));
    auto* filter = static_cast<LPWSTR>(::operator new(total * sizeof(WCHAR), std::nothrow));
    if (!filter) return;
    size_t used = 0;
    for (int i = 0; i < count; ++i) {
        auto pair = static_cast<LPCWSTR>(types->GetAt(i));
        const size_t length = static_cast<size_t>(GetFileTypeLength(pair));
        memcpy(filter + used, pair, length * sizeof(WCHAR));
        used += length;
    }
    filter[used] = 0;
    *output = filter;
}
