// The lyrics file search: the song's folder first, then the lyrics folder. Within a folder,
// three direct lookups of the song's name (as it is, simplified, traditional), then every
// "*.lrc" scored against the name, and against the title inside the file when asked.
// Spaces and hyphens (g_nameIgnoreChars) never count in a name.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "quillora/lyrics/discovery.h"
#include "quillora/lyrics/lyrics_ctrl.h"
#include "quillora/quillora.h"

namespace {

constexpr WCHAR kLyricsExtension[] = u".lrc";
constexpr DWORD kArchiveAttribute = FILE_ATTRIBUTE_ARCHIVE;
// A lyrics file larger than this is not read for its title.
constexpr DWORD kMaxTitleFileBytes = 16u << 20;

// out := first + second + third; false (out empty) when that does not fit in MAX_PATH.
bool JoinPath(WCHAR* out, LPCWSTR first, LPCWSTR second, LPCWSTR third) {
    const size_t a = wcsnlen(first, MAX_PATH), b = wcsnlen(second, MAX_PATH),
                 c = wcsnlen(third, MAX_PATH);
    out[0] = 0;
    if (a + b + c >= MAX_PATH) return false;
    std::memcpy(out, first, a * sizeof(WCHAR));
    std::memcpy(out + a, second, b * sizeof(WCHAR));
    std::memcpy(out + a + b, third, c * sizeof(WCHAR));
    out[a + b + c] = 0;
    return true;
}

// The characters that never count in a name, read from g_nameIgnoreChars once for a search:
// removing them from each entry's name is then StrDelCharSetW's work without a look-up in
// the list for every character.
class IgnoredChars {
public:
    IgnoredChars() {
        for (int k = 0, n = g_nameIgnoreChars.GetCount(); k < n; ++k) {
            const uintptr_t code = reinterpret_cast<uintptr_t>(g_nameIgnoreChars.GetAt(k));
            if (code <= 0xFFFF) chars_.push_back(char16_t(code));
        }
    }
    void RemoveFrom(WCHAR* text) const {
        WCHAR* out = text;
        for (const WCHAR* in = text; *in; ++in)
            if (chars_.find(*in) == std::u16string::npos) *out++ = *in;
        *out = 0;
    }

private:
    std::u16string chars_;
};

// The compare form of a file name: without the part from its last '.', without the
// ignored characters.
void CompareName(WCHAR* out, LPCWSTR fileName, const IgnoredChars& ignored) {
    wcsncpy(out, fileName, MAX_PATH - 1);
    out[MAX_PATH - 1] = 0;
    if (WCHAR* dot = const_cast<WCHAR*>(wcsrchr(out, u'.'))) *dot = 0;
    ignored.RemoveFrom(out);
}

bool IsAscii(LPCWSTR text) {
    for (; *text; ++text)
        if (*text >= 0x80) return false;
    return true;
}

// A name holding a wildcard (a script conversion gives '?' for a character it cannot
// express) would match other files in a single-name lookup.
bool HasWildcard(LPCWSTR name) {
    return wcschr(name, u'*') || wcschr(name, u'?');
}

// The song's name in its three forms, ignored characters removed; a form equal to one before
// it would only repeat that one's lookup and scores.
struct SongNames {
    WCHAR base[MAX_PATH];
    WCHAR gb[MAX_PATH];
    WCHAR big5[MAX_PATH];
    bool gbDiffers;
    bool big5Differs;
};

bool MakeSongNames(LPCWSTR songPath, SongNames* names) {
    if (wcsnlen(songPath, MAX_PATH) >= MAX_PATH) return false;
    if (!GetFileShortNameW(names->base, songPath)) return false;
    if (WCHAR* dot = const_cast<WCHAR*>(wcsrchr(names->base, u'.'))) *dot = 0;
    StrDelCharSetW(names->base, names->base, &g_nameIgnoreChars);
    if (!names->base[0]) return false;
    Big5ToGbW(names->base, names->gb);
    StrDelCharSetW(names->gb, names->gb, &g_nameIgnoreChars);
    GbToBig5W(names->base, names->big5);
    StrDelCharSetW(names->big5, names->big5, &g_nameIgnoreChars);
    names->gbDiffers = wcscmp(names->gb, names->base) != 0;
    names->big5Differs =
        wcscmp(names->big5, names->base) != 0 && wcscmp(names->big5, names->gb) != 0;
    return true;
}

// The file folder + name + ".lrc" as stored on disk, found by one case-insensitive lookup.
bool LookUpLyricsFile(LPCWSTR folder, LPCWSTR name, WCHAR* found) {
    WCHAR path[MAX_PATH];
    if (!name[0] || HasWildcard(name) || !JoinPath(path, folder, name, kLyricsExtension))
        return false;
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW(path, &data);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
    wcscpy(found, data.cFileName);
    return true;
}

// Keeps the best-scoring entry of the enumeration; ties keep the earlier one.
struct BestMatch {
    WCHAR name[MAX_PATH] = {};
    INT score = -1;

    // Returns true when the score is perfect, which ends the enumeration.
    bool Offer(INT candidate, LPCWSTR fileName) {
        if (candidate == -1) return false;
        if (score == -1 || candidate < score) {
            score = candidate;
            wcscpy(name, fileName);
        }
        return candidate == 0;
    }
};

INT Length(LPCWSTR text) {
    return INT(wcsnlen(text, MAX_PATH));
}

// Scores one directory entry against the song's names; true when it scored perfectly.
bool ScoreEntry(const SongNames& song, const IgnoredChars& ignored, LPCWSTR folder,
                LPCWSTR fileName, BOOL exact, BOOL useTitle, BestMatch* best) {
    WCHAR compare[MAX_PATH];
    CompareName(compare, fileName, ignored);
    if (!compare[0]) return false;
    const INT baseLength = Length(song.base), compareLength = Length(compare);
    auto offer = [&](LPCWSTR name, INT nameLength, LPCWSTR other, INT otherLength) {
        return best->Offer(ScoreNameMatch(name, nameLength, other, otherLength, exact), fileName);
    };
    if (offer(song.base, baseLength, compare, compareLength) ||
        (song.gbDiffers && offer(song.gb, Length(song.gb), compare, compareLength)) ||
        (song.big5Differs && offer(song.big5, Length(song.big5), compare, compareLength))) {
        return true;
    }
    // Plain ASCII converts to itself, so its converted forms could only repeat that score.
    // A converted form may come out shorter (a character that the code page lacks, a
    // surrogate pair among them, becomes one '?'): it is scored with its own length.
    if (!IsAscii(compare)) {
        WCHAR converted[MAX_PATH];
        Big5ToGbW(compare, converted);
        if (offer(song.base, baseLength, converted, Length(converted))) return true;
        GbToBig5W(compare, converted);
        if (offer(song.base, baseLength, converted, Length(converted))) return true;
    }
    if (!useTitle) return false;

    WCHAR path[MAX_PATH], gbTitle[MAX_PATH], big5Title[MAX_PATH];
    if (!JoinPath(path, folder, fileName, u"") ||
        !ReadLrcTitle(path, gbTitle, MAX_PATH, big5Title, MAX_PATH)) {
        return false;
    }
    ignored.RemoveFrom(gbTitle);
    ignored.RemoveFrom(big5Title);
    return (gbTitle[0] && offer(song.base, baseLength, gbTitle, Length(gbTitle))) ||
           (big5Title[0] && offer(song.base, baseLength, big5Title, Length(big5Title)));
}

// A title's bytes decoded from the given code page into out; "" when it does not fit.
void DecodeTitle(LPWSTR out, INT limit, const char* title, UINT codePage) {
    if (!out || limit <= 0) return;
    if (MB2WC(out, title, limit, codePage) == 0) out[0] = 0;
}

} // namespace

INT ScoreNameMatch(LPCWSTR a, INT lengthA, LPCWSTR b, INT lengthB, BOOL exact) {
    if (!a || !b || lengthA <= 0 || lengthB <= 0) return -1;
    const INT longest = std::max(lengthA, lengthB);
    if (exact) {
        const std::u16string_view longer = lengthA >= lengthB
                                               ? std::u16string_view(a, size_t(lengthA))
                                               : std::u16string_view(b, size_t(lengthB));
        const std::u16string_view shorter = lengthA >= lengthB
                                                ? std::u16string_view(b, size_t(lengthB))
                                                : std::u16string_view(a, size_t(lengthA));
        if (longer.find(shorter) == std::u16string_view::npos) return -1;
        return longest - std::min(lengthA, lengthB);
    }
    // The similarity measure works on terminated names: copies end them at the given lengths.
    std::u16string copyA(a, size_t(lengthA)), copyB(b, size_t(lengthB));
    a = copyA.c_str();
    b = copyB.c_str();
    const INT same = StrMaxSameLengthW(a, b, nullptr, FALSE);
    return same > 1 ? longest - same : -1;
}

BOOL ReadLrcTitle(LPCWSTR path, LPWSTR gbTitle, INT gbLimit, LPWSTR big5Title, INT big5Limit) {
    if (!path) return FALSE;
    if (gbTitle && gbLimit > 0) gbTitle[0] = 0;
    if (big5Title && big5Limit > 0) big5Title[0] = 0;

    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return FALSE;
    DWORD high = 0;
    const DWORD size = GetFileSize(file, &high);
    char* bytes = nullptr;
    DWORD read = 0;
    if (size != INVALID_FILE_SIZE && high == 0 && size <= kMaxTitleFileBytes)
        bytes = static_cast<char*>(std::malloc(size_t(size) + 1));
    const bool loaded = bytes && (size == 0 || ReadFile(file, bytes, size, &read, nullptr));
    CloseHandle(file);
    if (!loaded) {
        std::free(bytes);
        return FALSE;
    }
    bytes[read] = 0;

    const INT codePage = GetCodePage(bytes);
    const char* tag = MemFindBufA(bytes, INT(read), "ti:", 3, FALSE);
    const char* end = bytes + read;
    const char* title = tag ? tag + 3 : end;
    const char* close = title < end
                            ? static_cast<const char*>(std::memchr(title, ']', size_t(end - title)))
                            : nullptr;
    if (close) {
        const size_t count = size_t(close - title);
        char* text = static_cast<char*>(std::malloc(count + 1));
        if (text) {
            std::memcpy(text, title, count);
            text[count] = 0;
            if (codePage == 950) Big5ToGbA(text, text);
            DecodeTitle(gbTitle, gbLimit, text, 936);
            std::memcpy(text, title, count);
            if (codePage == 936) GbToBig5A(text, text);
            DecodeTitle(big5Title, big5Limit, text, 950);
            std::free(text);
        }
    }
    std::free(bytes);
    return TRUE;
}

BOOL CLyricsCtrl::IsLyricsFileType(const WCHAR* path) {
    if (!path) return FALSE;
    WCHAR extension[MAX_PATH] = {};
    GetFileExtNameW(extension, path);
    EnterCriticalSection(&lyricsLock);
    BOOL found = FALSE;
    for (int i = 0; i < fileTypes.GetCount() && !found; ++i) {
        const WCHAR* type = static_cast<const WCHAR*>(fileTypes.GetAt(i));
        found =
            type && (wcscmp(type, u"*.*") == 0 || (extension[0] && _wcsicmp(type, extension) == 0));
    }
    LeaveCriticalSection(&lyricsLock);
    return found;
}

INT CLyricsCtrl::FindLyricsFile(const WCHAR* path) {
    if (!path || wcsnlen(path, MAX_PATH) >= MAX_PATH) return hasLyrics;
    EnterCriticalSection(&lyricsLock);
    WCHAR folder[MAX_PATH] = {}, name[MAX_PATH] = {}, lyricsPath[MAX_PATH] = {};
    GetFileParentDirW(folder, path);
    if (!hasLyrics && FindLyricsFileInFolder(folder, name, path, matchExact, matchTitleContext) &&
        CombinePathNameW(lyricsPath, folder, name)) {
        LoadLyricsFile(lyricsPath);
    }
    if (!hasLyrics &&
        FindLyricsFileInFolder(lyricsFolder, name, path, matchExact, matchTitleContext) &&
        CombinePathNameW(lyricsPath, lyricsFolder, name)) {
        LoadLyricsFile(lyricsPath);
    }
    const INT result = hasLyrics;
    LeaveCriticalSection(&lyricsLock);
    return result;
}

BOOL CLyricsCtrl::FindLyricsFileInFolder(const WCHAR* folder, WCHAR* fileName,
                                         const WCHAR* songPath, BOOL exact, BOOL useTitle) {
    if (!folder || !fileName || !songPath) return FALSE;
    // Room for the trailing backslash that the folder may still need.
    if (wcsnlen(folder, MAX_PATH) >= MAX_PATH - 1) return FALSE;
    SongNames song;
    if (!MakeSongNames(songPath, &song)) return FALSE;
    WCHAR searchFolder[MAX_PATH];
    wcscpy(searchFolder, folder);
    FixToPathNameW(searchFolder);

    WCHAR found[MAX_PATH];
    if (LookUpLyricsFile(searchFolder, song.base, found) ||
        (song.gbDiffers && LookUpLyricsFile(searchFolder, song.gb, found)) ||
        (song.big5Differs && LookUpLyricsFile(searchFolder, song.big5, found))) {
        wcscpy(fileName, found);
        return TRUE;
    }

    WCHAR pattern[MAX_PATH];
    if (!JoinPath(pattern, searchFolder, u"*", kLyricsExtension)) return FALSE;
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW(pattern, &entry);
    if (search == INVALID_HANDLE_VALUE) return FALSE;
    BestMatch best;
    const IgnoredChars ignored;
    do {
        const WCHAR* name = entry.cFileName;
        if (!name[0] || wcscmp(name, u".") == 0 || wcscmp(name, u"..") == 0) continue;
        if (!(entry.dwFileAttributes & kArchiveAttribute)) continue;
        if (ScoreEntry(song, ignored, searchFolder, name, exact, useTitle, &best)) break;
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    if (best.score == -1) return FALSE;
    wcscpy(fileName, best.name);
    return TRUE;
}
