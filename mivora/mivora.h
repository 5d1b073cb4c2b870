// Mivora: the helper library for device programs. This header declares every export.
// Plain functions have C linkage; text functions come as A (ANSI code page bytes) and W
// (UTF-16) twins with the same behaviour. Buffers and lists a function fills for its caller
// belong to the caller.
#pragma once

#ifdef __cplusplus
#include "wce/windows.h"
#else
// C sees the device types that the functions take; the rest of the device API is C++.
#include "wce/types.h"
#include "wce/gdi.h"
#include "wce/registry.h"
#include "wce/shell.h"
#include "wce/user.h"
#endif

#define MIVORA_API __attribute__((visibility("default")))

#ifdef __cplusplus

// ---- Containers: pointer list and pointer array ------------------------------------------

// Containers of untyped items: any pointer-sized value (a pointer, or a small integer stored
// as one). They never dereference or free their items. Indexes and counts are int. Both keep
// a current position (the last index reached) and a find state, so that a search begun by
// FindFirst is continued by FindNext; reads move the current position too, so an object
// reached from several threads needs its owner's lock.

// The interface shared by both containers; the order of the operations is the layout of the
// table of virtual operations. There is no virtual destructor: destroy a container through
// its own type.
class MIVORA_API CPtrCtrl {
public:
    CPtrCtrl() {}
    CPtrCtrl(const CPtrCtrl&) {}
    CPtrCtrl& operator=(const CPtrCtrl&) { return *this; }

    virtual int Set(int index, void* item) = 0;
    virtual int Add(void* item, int index) = 0;
    virtual void* GetAt(int index) = 0;
    virtual int FindFirst(void* item) = 0;
    virtual int FindNext(void* item) = 0;
    virtual int FindFirstCallBack(int (*match)(void* element, void* param), void* param) = 0;
    virtual int FindNextCallBack(int (*match)(void* element, void* param), void* param) = 0;
    virtual void* DeleteAt(int index, int howMany) = 0;
    virtual void DeleteAll() = 0;
    virtual void ClearAll() = 0;
    virtual int GetSize() = 0;
    virtual int GetCount() = 0;
    virtual bool IsEmpty() = 0;

protected:
    ~CPtrCtrl() = default;
};

// A node of CPtrListCtrl. The first node's prev is the list's head node.
struct tagLIST {
    void* data;
    tagLIST* next;
    tagLIST* prev;
};

// Doubly linked list. Every indexed access walks from the nearest of the head, the tail and
// the current position, so visiting the indexes in order costs one link step each.
class MIVORA_API CPtrListCtrl : public CPtrCtrl {
public:
    CPtrListCtrl();
    CPtrListCtrl(CPtrListCtrl& source);
    ~CPtrListCtrl();

    int Set(int index, void* item) override;
    // Inserts so that the item stands at index (an index outside 0..count appends); returns
    // that index, or -1 when no node could be allocated.
    int Add(void* item, int index) override;
    void* GetAt(int index) override;
    int FindFirst(void* item) override;
    int FindNext(void* item) override;
    int FindFirstCallBack(int (*match)(void* element, void* param), void* param) override;
    int FindNextCallBack(int (*match)(void* element, void* param), void* param) override;
    // Removes up to howMany elements from index on; returns the first removed item.
    void* DeleteAt(int index, int howMany) override;
    void DeleteAll() override;
    void ClearAll() override;
    int GetSize() override { return count; }
    int GetCount() override { return count; }
    bool IsEmpty() override { return count <= 0; }

    void* GetHead();
    void* GetTail();
    // Empties out, then appends the index of every matching element, ascending.
    void FindAll(void* item, CPtrListCtrl& out);
    void FindAllCallBack(CPtrListCtrl& out, int (*match)(void* element, void* param), void* param);
    // Inserts all of source in order from index on; returns the number inserted.
    int Add(CPtrListCtrl* source, int index);
    // Replaces the content with that of source; returns the new count (0 for a null source,
    // which changes nothing).
    int Copy(CPtrListCtrl* source);
    CPtrListCtrl& operator=(CPtrListCtrl& source);
    CPtrListCtrl& operator+=(CPtrListCtrl& source);

protected:
    tagLIST head;
    tagLIST* tail;
    tagLIST* curNode;
    int curPos;
    int findFirst;
    int findLast;
    int count;

private:
    void SetCurPos(int index, tagLIST* node);
    void SetFindData(int first, int last);
    tagLIST* SearchToPos(int index);
    void* DeleteOne(int index);
    template <class Match> int ScanFirst(Match match);
    template <class Match> int ScanNext(Match match);
    template <class Match> void ScanAll(CPtrListCtrl& out, Match match);
};

// Growable array. The buffer has at least 1024 slots while it holds anything, doubles as
// soon as an insertion would fill half of it and halves when under a quarter is in use.
class MIVORA_API CPtrArrayCtrl : public CPtrCtrl {
public:
    CPtrArrayCtrl();
    CPtrArrayCtrl(CPtrArrayCtrl& source);
    ~CPtrArrayCtrl();

    int Set(int index, void* item) override;
    // As the list's; -1 when the buffer cannot grow.
    int Add(void* item, int index) override;
    void* GetAt(int index) override;
    int FindFirst(void* item) override;
    int FindNext(void* item) override;
    int FindFirstCallBack(int (*match)(void* element, void* param), void* param) override;
    int FindNextCallBack(int (*match)(void* element, void* param), void* param) override;
    // Removes up to howMany elements from index on; returns null.
    void* DeleteAt(int index, int howMany) override;
    void DeleteAll() override;
    void ClearAll() override;
    int GetSize() override { return count; }
    int GetCount() override { return count; }
    bool IsEmpty() override { return count <= 0; }

    void* GetHead();
    void* GetTail();
    void FindAll(void* item, CPtrArrayCtrl& out);
    void FindAllCallBack(CPtrArrayCtrl& out, int (*match)(void* element, void* param), void* param);
    // Inserts all of source in order from index on; returns the index of the first inserted
    // element, -1 for a null or empty source (or when the buffer cannot grow).
    int Add(CPtrArrayCtrl* source, int index);
    int Copy(CPtrArrayCtrl* source);
    CPtrArrayCtrl& operator=(CPtrArrayCtrl& source);
    CPtrArrayCtrl& operator+=(CPtrArrayCtrl& source);
    int GetCapability() { return capability; }

protected:
    void** items;
    int capability;
    int curPos;
    int findFirst;
    int findLast;
    int count;

private:
    void SetCurPos(int index);
    void SetFindData(int first, int last);
    bool OnSizeChange(int newCount);
    template <class Match> int ScanFirst(Match match);
    template <class Match> int ScanNext(Match match);
    template <class Match> void ScanAll(CPtrArrayCtrl& out, Match match);
};

// A new container holding a copy of a followed by the elements of b.
inline CPtrListCtrl operator+(CPtrListCtrl& a, CPtrListCtrl& b) {
    CPtrListCtrl sum(a);
    sum += b;
    return sum;
}
inline CPtrArrayCtrl operator+(CPtrArrayCtrl& a, CPtrArrayCtrl& b) {
    CPtrArrayCtrl sum(a);
    sum += b;
    return sum;
}

#else
// The containers are C++ classes; C passes them on by address only.
typedef struct CPtrListCtrl CPtrListCtrl;
typedef struct CPtrArrayCtrl CPtrArrayCtrl;
// C names the records below by typedef, as C++ does by their tags.
typedef struct YUVPlanes YUVPlanes;
typedef struct DiffImageParams DiffImageParams;
typedef struct ParabolaPoints ParabolaPoints;
typedef struct ParabolaCoeffs ParabolaCoeffs;
typedef struct FileProp FileProp;
typedef struct CopyFileOptions CopyFileOptions;
typedef struct BindInfo BindInfo;
#endif

// ---- Strings and memory ------------------------------------------------------------------

// A character set is a CPtrListCtrl of character codes stored as pointer-sized integers (the
// A functions look bytes up as signed values); a null set is empty. Looking a character up
// moves the set's find state, so one set must not be used by two threads at once.
// A string list is a CPtrListCtrl of heap strings (malloc), freed with DelDevideList.
// Letter-insensitive equality: identical, or both letters whose codes differ by 32.
//
// MemFindBuf, StrDelCharSet, GetStringLength and MemFindChr catch a memory access fault in
// the caller's memory and end with their failure result (null, 0 or nothing).
#ifdef __cplusplus
extern "C" {
#endif

// The first occurrence of the pattern lying wholly inside the first dataLength elements,
// compared exactly or (exact == 0) letter-insensitively; null when none. After a partial
// match of k elements the search resumes k elements further on.
MIVORA_API LPCSTR MemFindBufA(LPCSTR data, int dataLength, LPCSTR pattern, int patternLength,
                              BOOL exact);
MIVORA_API LPCWSTR MemFindBufW(LPCWSTR data, int dataLength, LPCWSTR pattern, int patternLength,
                               BOOL exact);
// Copies source without the characters of the set; destination may be source itself.
MIVORA_API void StrDelCharSetA(LPSTR destination, LPCSTR source, CPtrListCtrl* charSet);
MIVORA_API void StrDelCharSetW(LPWSTR destination, LPCWSTR source, CPtrListCtrl* charSet);
// Similarity of two names, the characters of ignore left out: the most letter-insensitively
// equal positions of any overlay of a suffix of a on a suffix of b; with contiguous, the
// longest common substring. 0 for a null string.
MIVORA_API int StrMaxSameLengthA(LPCSTR a, LPCSTR b, CPtrListCtrl* ignore, BOOL contiguous);
MIVORA_API int StrMaxSameLengthW(LPCWSTR a, LPCWSTR b, CPtrListCtrl* ignore, BOOL contiguous);
// Appends to list a heap copy of every non-empty piece of the first length characters of text
// (up to the terminator for a negative length) between separators.
MIVORA_API void DevideStringBySymbolA(LPCSTR text, int length, CHAR separator, CPtrListCtrl* list);
MIVORA_API void DevideStringBySymbolW(LPCWSTR text, int length, WCHAR separator,
                                      CPtrListCtrl* list);
// Frees every string of the list and empties it.
MIVORA_API void DelDevideList(CPtrListCtrl* list);
MIVORA_API void DeleteFileList(CPtrListCtrl* list);
// Joins the non-empty strings of the list, each followed by the separator, into a new heap
// buffer (free it with free()); *length receives the characters before the terminator. When
// the buffer cannot be allocated, *buffer is null.
MIVORA_API void ComposeStringBySymbolA(CPtrListCtrl* list, CHAR separator, LPSTR* buffer,
                                       int* length);
MIVORA_API void ComposeStringBySymbolW(CPtrListCtrl* list, WCHAR separator, LPWSTR* buffer,
                                       int* length);
// Code page conversion of the whole source with its terminator; a size of 0 asks for the
// size needed. Return the characters (bytes) written with the terminator, 0 on failure.
MIVORA_API int MB2WC(LPWSTR destination, LPCSTR source, int destinationSize, UINT codePage);
MIVORA_API int WC2MB(LPSTR destination, LPCWSTR source, int destinationSize, UINT codePage);
// Exactly width digits of value in base, zero-padded, upper-case letters, terminated; higher
// digits are lost and a negative value or base gives the digits' magnitudes. Base 0, 1 or -1,
// or a digit of 36 or more, writes the empty string. Returns buffer, or null (nothing
// written) for a null buffer or a negative width.
MIVORA_API LPSTR ConvertLongToCharA(LONG value, LPSTR buffer, int width, int base);
MIVORA_API LPWSTR ConvertLongToCharW(LONG value, LPWSTR buffer, int width, int base);
// Hexadecimal digits after an optional "0x", up to the first other character; wraps.
MIVORA_API DWORD HexStringToDwordA(LPCSTR text);
MIVORA_API DWORD HexStringToDwordW(LPCWSTR text);
// Two lower-case hexadecimal digits and a terminator into a buffer of 3.
MIVORA_API void ByteToHexStringA(BYTE value, LPSTR buffer);
MIVORA_API void ByteToHexStringW(BYTE value, LPWSTR buffer);
// The byte written by two characters: decimal digits and lower-case letters.
MIVORA_API BYTE HexStringToByteA(LPCSTR text);
MIVORA_API BYTE HexStringToByteW(LPCWSTR text);
// Number of characters of text not in the set; 0 for a null text.
MIVORA_API int GetStringLengthA(LPCSTR text, CPtrListCtrl* charSet);
MIVORA_API int GetStringLengthW(LPCWSTR text, CPtrListCtrl* charSet);
// The first of the first count elements equal to the character, or null; a count of 0 or less
// searches until the character is found.
MIVORA_API LPCSTR MemFindChrA(LPCSTR data, CHAR character, int count);
MIVORA_API LPCWSTR MemFindChrW(LPCWSTR data, WCHAR character, int count);
// Copies byteCount bytes, also between overlapping areas; returns destination.
MIVORA_API LPVOID MemCopy(LPVOID destination, LPCVOID source, int byteCount);
MIVORA_API LPSTR StrCopyA(LPSTR destination, LPCSTR source);
MIVORA_API LPWSTR StrCopyW(LPWSTR destination, LPCWSTR source);
// Cuts the name to 20 characters in place, then TRUE when it is non-empty, made of ASCII
// letters, digits and "_", and does not start with a digit.
MIVORA_API BOOL IsValidUserNameA(LPSTR name);
MIVORA_API BOOL IsValidUserNameW(LPWSTR name);
// lower <= text <= upper, byte-wise ignoring ASCII case.
MIVORA_API BOOL IsChineseBetweenA(LPCSTR lower, LPCSTR upper, LPCSTR text);
// lower <= text < upper, ignoring case.
MIVORA_API BOOL IsChineseBetweenW(LPCWSTR lower, LPCWSTR upper, LPCWSTR text);
// Upper-case first letter of the pinyin of the GB2312 level-1 character in the text's first
// two bytes, or 0.
MIVORA_API CHAR GetChineseFirstCharacter(LPCSTR text);
// Asks the system for the text of an error code and prints it to the debug output; copies it
// into destination (which must hold it) or, with a null destination, stores its length plus
// one in *length. For an unknown code: "Unknown Error!" and 15. Returns the system's result.
MIVORA_API DWORD GetErrorText(DWORD errorCode, LPWSTR destination, DWORD* length);
// Creates or replaces the shortcut file (temporary attribute) holding, in the ANSI code page
// and without terminator, "<length of target + 2>#\"<target>\"". Returns the write's result.
MIVORA_API BOOL WCECreateShortcutA(LPCSTR shortcut, LPCSTR target);
MIVORA_API BOOL WCECreateShortcutW(LPCWSTR shortcut, LPCWSTR target);
// The size in pixels of text drawn with the font (null: the screen DC's current font).
// Returns size.
MIVORA_API SIZE* GetStringSize(SIZE* size, LPCWSTR text, HFONT font);
// Copies the path (cut to 259 characters) into destination, which holds MAX_PATH characters.
// When it is wider than width pixels in the system font and has more than two backslashes,
// its directories are replaced from the left by "..", one more at a time, until it fits or
// only the file name is left.
MIVORA_API void EllipsisFilePath(LPWSTR destination, LPCWSTR source, int width);
// A font of the point size on the screen, with the weight and face name (null: default).
MIVORA_API HFONT WCECreateFont(int pointSize, int weight, LPCWSTR faceName);
// Dispatches the window's pending messages, round after round without sleeping, until *flag
// equals value or more than timeout ms have passed (-1: no timeout). Without a flag it waits
// for the timeout only; without either it makes one round.
MIVORA_API void DumpMessage(int timeout, int* flag, int value, HWND window);
// Deletes the edit control's selection, or the character before the caret, as an undoable
// replacement.
MIVORA_API void OnEditboxBackSpaceKeyMsg(HWND edit);
// The shell's menu bar of the parent window; on failure the last error's text goes to the
// debug output and the result is null.
MIVORA_API HWND WCECreateMenuBar(HINSTANCE instance, HWND parent, UINT toolBarId, DWORD flags);

#ifdef __cplusplus
} // extern "C"
#endif

// ---- Formats and registry helpers --------------------------------------------------------

// Text forms of settings: a colour "RGB(%d,%d,%d)" (red from the lowest byte), a rectangle
// "RECT(%d,%d,%d, %d)", a time of day "%02d:%02d:%02d". The formatters return the characters
// written without the terminator (0 for a null buffer); a colour needs 17 characters with the
// terminator, a rectangle 55, a time 9.
//
// The parsers accept any text that contains "RGB" (or "RECT") in any letter case, and read
// the numbers from the first digit of the whole text on: three (four) numbers separated by
// commas, each of the comma-ended ones at most 9 characters, the last one up to 9 digits with
// blanks skipped. A minus sign before the first number is lost, one before the last rejects
// the text. Colour components keep their low 8 bits. Rejected text gives 0xFFFFFFFF for a
// colour and an all-zero rectangle.
//
// The registry helpers read or write one value of an open key and return the registry's error
// code (ERROR_SUCCESS, or ERROR_INVALID_PARAMETER for a null buffer or pointer).
#ifdef __cplusplus
extern "C" {
#endif

MIVORA_API int FormatColorToStringA(COLORREF color, LPSTR text);
MIVORA_API int FormatColorToStringW(COLORREF color, LPWSTR text);
MIVORA_API int FormatRectToStringA(LONG left, LONG top, LONG right, LONG bottom, LPSTR text);
MIVORA_API int FormatRectToStringW(LONG left, LONG top, LONG right, LONG bottom, LPWSTR text);
MIVORA_API COLORREF FormatStringToColorA(LPCSTR text);
MIVORA_API COLORREF FormatStringToColorW(LPCWSTR text);
MIVORA_API RECT FormatStringToRectA(LPCSTR text);
MIVORA_API RECT FormatStringToRectW(LPCWSTR text);
// Seconds below 0 count as 0, a day or more wraps around.
MIVORA_API int FormatTimeToString(LONGLONG seconds, LPWSTR text);
// Reads the first 8 characters: hours from the first two, minutes from the two after the first
// ':', seconds from the two after the last ':'. 0 for a text without ':' and for a negative
// total; a day or more wraps around.
MIVORA_API LONGLONG FormatStringToTime(LPCWSTR text);

// Reads a string value into a buffer of size characters and returns the system's code; the
// value's type is not examined. A shorter value stored without a terminator gets one; a value
// that fills the buffer is left as stored. A null buffer makes the system's size query, as
// the system call does with null data.
MIVORA_API LONG ReadStringRegKey(HKEY key, LPCWSTR name, LPWSTR buffer, DWORD size);
// REG_SZ with the terminator.
MIVORA_API LONG WriteStringRegKey(HKEY key, LPCWSTR name, LPCWSTR text);
// Four bytes of the value into *value.
MIVORA_API LONG ReadDwordRegKey(HKEY key, LPCWSTR name, DWORD* value);
MIVORA_API LONG ReadBoolRegKey(HKEY key, LPCWSTR name, BOOL* value);
// REG_DWORD.
MIVORA_API LONG WriteDwordRegKey(HKEY key, LPCWSTR name, DWORD value);
MIVORA_API LONG WriteBoolRegKey(HKEY key, LPCWSTR name, BOOL value);
// *size: in, the buffer's capacity in bytes; out, the bytes the value holds. A null buffer
// asks for the size only.
MIVORA_API LONG ReadBinaryRegKey(HKEY key, LPCWSTR name, LPBYTE data, DWORD* size);
// REG_BINARY.
MIVORA_API LONG WriteBinaryRegKey(HKEY key, LPCWSTR name, const BYTE* data, DWORD size);
// Reads the value as GUID text "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (an empty text is the
// all-zero GUID). Returns the read's code; text that is not a GUID gives the all-zero GUID.
MIVORA_API LONG ReadGuidRegKey(HKEY key, LPCWSTR name, GUID* guid);
// Writes the 16 bytes of the GUID as REG_BINARY (not the text that ReadGuidRegKey reads).
MIVORA_API LONG WriteGuidRegKey(HKEY key, LPCWSTR name, GUID guid);

#ifdef __cplusplus
} // extern "C"
#endif

// ---- Paths and file names ----------------------------------------------------------------

// Device paths are backslash-separated, at most MAX_PATH characters with the terminator;
// destinations hold MAX_PATH characters. A folder is in path form with one trailing backslash,
// in file form without. The short name is the text after the last backslash; the extension
// the text after the last "." of the short name.
//
// An input path longer than MAX_PATH - 1 characters, or a result that would be, gives the
// failure result: FALSE or no change, and an empty destination. GetFileShortName,
// GetFileExtName, SetFileExtName, GetFileParentDir and SpliteFileName also end with their
// failure result after a memory access fault in the caller's memory. The A twins of the
// functions up to SpliteFileName work on bytes; the others convert through the ANSI code page.
#ifdef __cplusplus
extern "C" {
#endif

// Appends a backslash unless the path ends in one ("" becomes "\"); returns the length before.
MIVORA_API int FixToPathNameA(LPSTR path);
MIVORA_API int FixToPathNameW(LPWSTR path);
// Removes one trailing backslash; returns the length before.
MIVORA_API int FixToFileNameA(LPSTR path);
MIVORA_API int FixToFileNameW(LPWSTR path);
// destination := folder in path form + name. The destination may be the folder or the name.
MIVORA_API BOOL CombinePathNameA(LPSTR destination, LPCSTR folder, LPCSTR name);
MIVORA_API BOOL CombinePathNameW(LPWSTR destination, LPCWSTR folder, LPCWSTR name);
// The text after the last backslash ("" for a path ending in one).
MIVORA_API BOOL GetFileShortNameA(LPSTR destination, LPCSTR path);
MIVORA_API BOOL GetFileShortNameW(LPWSTR destination, LPCWSTR path);
// The extension of the path with one trailing backslash removed, at most 9 characters, into a
// destination of at least 10; "" when there is none.
MIVORA_API void GetFileExtNameA(LPSTR destination, LPCSTR path);
MIVORA_API void GetFileExtNameW(LPWSTR destination, LPCWSTR path);
// Replaces what follows the path's last "." by the text after the extension's last "." (so
// "mp3" and ".mp3" alike), removes the "." for an empty one, or appends "." and the extension
// to a path without any "." (even when that "." lies in a folder name).
MIVORA_API void SetFileExtNameA(LPSTR path, LPCSTR extension);
MIVORA_API void SetFileExtNameW(LPWSTR path, LPCWSTR extension);
// The folder, in path form, holding the path's last component: "\Music\a.mp3" and
// "\Music\Pop\" give "\Music\", a bare name gives "\".
MIVORA_API BOOL GetFileParentDirA(LPSTR destination, LPCSTR path);
MIVORA_API BOOL GetFileParentDirW(LPWSTR destination, LPCWSTR path);
// GetFileParentDir into folder and the last component into name; either may be null.
MIVORA_API BOOL SpliteFileNameA(LPSTR folder, LPSTR name, LPCSTR path);
MIVORA_API BOOL SpliteFileNameW(LPWSTR folder, LPWSTR name, LPCWSTR path);
// Creates the folder and every missing folder above it, from the top down; the path of an
// existing file stands for its folder. Failures are not reported.
MIVORA_API void CreateMultiDirectoryA(LPCSTR path);
MIVORA_API void CreateMultiDirectoryW(LPCWSTR path);
// FALSE for a null name or one holding any of \ / : * ? " < > |.
MIVORA_API BOOL IsValidFileNameA(LPCSTR name);
MIVORA_API BOOL IsValidFileNameW(LPCWSTR name);
// TRUE when path lies strictly inside folder: both in path form, the folder shorter and a
// prefix of the path, ignoring case.
MIVORA_API BOOL IsParentDirA(LPCSTR folder, LPCSTR path);
MIVORA_API BOOL IsParentDirW(LPCWSTR folder, LPCWSTR path);
// Compares two folders in file form ignoring case: below 0, 0 or above 0. A null folder sorts
// before any other.
MIVORA_API int CompareDirA(LPCSTR a, LPCSTR b);
MIVORA_API int CompareDirW(LPCWSTR a, LPCWSTR b);
// Characters of one description and pattern pair of a file-dialog filter ("Text\0*.txt\0"),
// both terminators included.
MIVORA_API int GetFileTypeLength(LPCWSTR text);
// Characters of a whole filter, a list of strings ended by an empty one, all terminators
// included.
MIVORA_API int GetFilterTextLength(LPCWSTR text);
// The running program's folder in path form.
MIVORA_API void GetProgramFilePathA(LPSTR destination);
MIVORA_API void GetProgramFilePathW(LPWSTR destination);

#ifdef __cplusplus
} // extern "C"
#endif

// ---- Files and folders -------------------------------------------------------------------

// One entry of a folder listing (global operator new; the list's owner frees it, for example
// with ReleaseBindFileList).
struct FileProp {
    WCHAR name[MAX_PATH];   // the name, without its folder
    DWORD isFolder;         // 1 for a folder, 0 for a file
    DWORD size;             // low 32 bits of the size; 0 for folders of GetLocalFolderFileList
    FILETIME lastWriteTime;
    DWORD reserved;         // always 0
};

// The caller's overwrite policy for copies. answer: 1 overwrite this file, 3 overwrite all,
// 2 cancel all further copies, anything else skip this file; askOverwrite (may be null) is
// asked (userData, destination, param) before an existing file is overwritten and its result
// becomes the answer.
struct CopyFileOptions {
    DWORD userData;
    DWORD param;
    int (*askOverwrite)(DWORD userData, LPCWSTR destinationPath, DWORD param);
    DWORD answer;
};

// The marker DeBindFileFromSelf looks for, and the stub length found behind it.
struct BindInfo {
    char marker[8];
    DWORD stubLength;
};

// Folders may be given in file or path form; a path naming an existing file stands for its
// folder in the tree operations. File-system errors inside tree walks are ignored. The A twins
// convert through the ANSI code page.
#ifdef __cplusplus
extern "C" {
#endif

// The last write time of a file; zero for a null or missing path and for a folder.
MIVORA_API FILETIME GetFileLastWriteTimeW(LPCWSTR path);
MIVORA_API FILETIME GetFileLastWriteTimeA(LPCSTR path);
// Sets only the last write time, creating a missing file (temporary attribute); the system's
// result, FALSE for a null path or a file that cannot be opened.
MIVORA_API BOOL SetFileLastWriteTime(LPCWSTR path, FILETIME time);
// TRUE when the path (one trailing backslash removed) exists and is not a folder.
MIVORA_API BOOL IsFileArchiveW(LPCWSTR path);
MIVORA_API BOOL IsFileArchiveA(LPCSTR path);
// TRUE when the path (one trailing backslash removed) names an existing folder by its own
// name; a path with wildcards does not. A path the direct search misses counts when a search
// of its contents finds an entry named like its last component.
MIVORA_API BOOL IsFileDirectoryW(LPCWSTR path);
MIVORA_API BOOL IsFileDirectoryA(LPCSTR path);
// The 64-bit size of a file; 0 for a null or missing path, a folder, and a size whose low
// 32 bits are 0xFFFFFFFF.
MIVORA_API ULONGLONG GetFileSizeLongW(LPCWSTR path);
MIVORA_API ULONGLONG GetFileSizeLongA(LPCSTR path);
// Truncates the file to length 0 (creating it when missing). Returns the C runtime's close
// result, which is 0 after a good close, and 0 for a null path or a file that cannot open.
MIVORA_API int ClearFileContext(LPCWSTR path);
// Copies one file, overwriting, by the options' policy (see CopyFileOptions); without options
// it always copies. The copy's success, FALSE when no copy was attempted.
MIVORA_API BOOL CopyFileByProper(LPCWSTR source, LPCWSTR destination, CopyFileOptions* options);
// Sort comparators of two FileProp records (names compared ignoring case; equal dates, sizes
// or extensions fall back to the names; no extension sorts first by type). A zero ascending
// flag reverses the order.
MIVORA_API int CompareFilePropByName(void* left, void* right, int ascending);
MIVORA_API int CompareFilePropByDate(void* left, void* right, int ascending);
MIVORA_API int CompareFilePropByType(void* left, void* right, int ascending);
MIVORA_API int CompareFilePropBySize(void* left, void* right, int ascending);
// Empties the lists (without freeing their items), then appends a FileProp per entry of the
// folder in the system's order: folders (size 0) to folders, the rest to files; a null list
// skips its kind. An allocation failure ends the listing with what was added.
MIVORA_API void GetLocalFolderFileList(LPCWSTR folder, CPtrListCtrl* folders, CPtrListCtrl* files);
MIVORA_API void GetLocalFileList(LPCWSTR folder, CPtrListCtrl* entries);
// Frees every item with operator delete and empties the list.
MIVORA_API void ReleaseBindFileList(CPtrListCtrl* list);
// TRUE when the folder holds a subfolder / an entry with the archive attribute.
MIVORA_API BOOL HasChildFolder(LPCWSTR folder);
MIVORA_API BOOL HasChildFile(LPCWSTR folder);
// Deletes the folder and everything below it, read-only files included.
MIVORA_API void DelFolderTree(LPCWSTR path);
// Copies the tree below source into destination (made with its parents) with
// CopyFileByProper; nothing when either is null or source is a parent of destination.
MIVORA_API void CopyFolderTree(LPCWSTR source, LPCWSTR destination, CopyFileOptions* options);
// Renames the folder's entries with the archive attribute, in search order, to 0.ext, 1.ext...
MIVORA_API void RenameAllFileAsNumber(LPCWSTR path);
// Replaces the extension of every matching archive entry of the tree: an old extension "jpg"
// matches *jpg, one with "*" matches everything.
MIVORA_API void RenameAllFileExtName(LPCWSTR path, LPCWSTR oldExtension, LPCWSTR newExtension);
// folder (null: the temporary folder) + prefix + five digits from first on + "." + extension
// (the text after the first "." of name, or name itself): the first such file that does not
// exist, or the one numbered 99999. The output holds MAX_PATH characters.
MIVORA_API void GetFileNameByNumber(LPWSTR output, LPCWSTR name, LPCWSTR folder, LPCWSTR prefix,
                                    int first);
// folder + prefix + the local time's fields in the layout 0-9 (out of range: 0), joined by the
// separator (an invalid file-name character becomes "_") + "." + extension.
MIVORA_API void GetFileNameByDate(LPWSTR output, LPCWSTR name, LPCWSTR folder, LPCWSTR prefix,
                                  WCHAR separator, int layout, BOOL twoDigitYear);
// Joins the list's description and pattern pairs (each two NUL-ended strings) into a new
// buffer (global operator new; the caller frees it with operator delete) ended by one more NUL.
MIVORA_API void CreateFileFilter(LPWSTR* output, CPtrListCtrl* types);
// Puts the list's paths on the clipboard as a file list (CF_HDROP).
MIVORA_API void ClipboardCopyFile(CPtrListCtrl* paths);
// Copies every file and folder of the clipboard's file list into the folder.
MIVORA_API void ClipboardPasteFile(LPCWSTR destination, CopyFileOptions* options);
// Writes the stub (the 4 bytes after its 8-byte marker replaced by its length) and the files
// of the list into a bundle at output; a partial output is removed. TRUE on success.
MIVORA_API BOOL BindFileToSelf(LPCWSTR stub, const char* marker, CPtrListCtrl* paths,
                               LPCWSTR output);
// Extracts the files of a bundle into the folder (null: the temporary folder), each under the
// last component of its stored name, and appends each output path (a new MAX_PATH buffer)
// to extracted. On failure the list is released and the result is FALSE.
MIVORA_API BOOL DeBindFileFromSelf(LPCWSTR bundle, LPCWSTR outputFolder, BindInfo* info,
                                   CPtrListCtrl* extracted);
// The storage card's folder name from the storage manager: 0, or E_FAIL.
MIVORA_API HRESULT WCEGetSDPathName(LPWSTR buffer, DWORD size);
// The file explorer's remembered folder (value name null: "LocalPath"), "\" when it is no
// existing folder. TRUE once the key was opened or made; E_UNEXPECTED after a fault.
MIVORA_API BOOL WCEGetCurrentDirectory(LPWSTR buffer, DWORD size, LPCWSTR valueName);
// Stores the folder (emptied in the caller's buffer when it is no existing folder). TRUE when
// written; E_UNEXPECTED after a fault.
MIVORA_API BOOL WCESetCurrentDirectory(LPWSTR folder, LPCWSTR valueName);
// Shows the Open (save FALSE) or Save dialog; 1 with the chosen name in output (MAX_PATH
// characters; after Save the selected type's extension is added to a name without one), 0
// when cancelled.
MIVORA_API int GetSaveOpenFileName(HWND owner, HINSTANCE instance, LPCWSTR filter,
                                   DWORD filterIndex, BOOL save, LPCWSTR title,
                                   LPCWSTR initialFolder, LPCWSTR initialFile, LPWSTR output);

#ifdef __cplusplus
} // extern "C"
#endif

// ---- Bitmaps and pixel buffers -----------------------------------------------------------

// Pixel layouts: RGB565 (red 11-15, green 5-10, blue 0-4), RGB555 (red 10-14, green 5-9,
// blue 0-4) and RGB666 in 32 bits (red 12-17, green 6-11, blue 0-5, bits 18-31 zero). Raw
// buffers hold rows one after another from the top row down, without gaps.

#ifdef __cplusplus
extern "C" {
#endif

// A DIB section of |width| x |height| pixels. A positive height gives a top-down bitmap, a
// negative one a bottom-up bitmap. With a table and 16 or 32 bits the table holds the three
// channel masks (BI_BITFIELDS); otherwise a table is the palette. When bits points to a pixel
// pointer that is set, the new pixels are copied from it (rows 4-byte aligned) and it is left
// as it is; when it points to null it receives the new pixel pointer. Null on failure.
MIVORA_API HBITMAP CreateHBitmap(void** bits, int width, int height, int bitCount,
                                 const DWORD* table, int count);
// CreateHBitmap with 16 bits and the masks 0xF800, 0x07E0, 0x001F.
MIVORA_API HBITMAP Create565HBitmap(void** bits, int width, int height);

// Keyed row copies of count pixels: a source pixel that differs from key is converted into
// the destination; one equal to key becomes replacement when replace is set and leaves the
// destination pixel alone otherwise. The key is compared with the whole source value, so a
// key outside the source's range (-1 for 16-bit sources) matches nothing.
MIVORA_API void CopyBufferRGB16(void* destination, const void* source, int count, DWORD key,
                                DWORD replacement, BOOL replace);
MIVORA_API void CopyBufferRGB32(void* destination, const void* source, int count, DWORD key,
                                DWORD replacement, BOOL replace);
MIVORA_API void CopyBufferRGB565_666(void* destination, const void* source, int count, DWORD key,
                                     DWORD replacement, BOOL replace);
MIVORA_API void CopyBufferRGB555_666(void* destination, const void* source, int count, DWORD key,
                                     DWORD replacement, BOOL replace);
MIVORA_API void CopyBufferRGB666_565(void* destination, const void* source, int count, DWORD key,
                                     DWORD replacement, BOOL replace);
MIVORA_API void CopyBufferRGB666_555(void* destination, const void* source, int count, DWORD key,
                                     DWORD replacement, BOOL replace);

// Quarter turns of a width x height image of bytesPerPixel-byte pixels into a separate buffer
// of the same size: 90 clockwise and 270 counter-clockwise give an image height pixels wide.
MIVORA_API void RotateRGBData90(const void* source, void* destination, int width, int height,
                                int bytesPerPixel);
MIVORA_API void RotateRGBData180(const void* source, void* destination, int width, int height,
                                 int bytesPerPixel);
MIVORA_API void RotateRGBData270(const void* source, void* destination, int width, int height,
                                 int bytesPerPixel);
// The same turns for a rectangle inside frame (the whole image before turning), in place.
MIVORA_API void RotateRect90(const RECT* frame, RECT* rect);
MIVORA_API void RotateRect180(const RECT* frame, RECT* rect);
MIVORA_API void RotateRect270(const RECT* frame, RECT* rect);

// Moves the rectangle by minus the reference's top-left corner; returns its width. 0 and
// nothing changed for a null pointer.
MIVORA_API int GetRelativeRect(const RECT* reference, RECT* rect);
// Moves each edge of rect inside bounds; returns bounds.
MIVORA_API const RECT* GetBoundRect(const RECT* bounds, RECT* rect);

// BMP files. The writer puts a 14-byte file header, the 40-byte info header as CreateHBitmap
// builds it and the colour table before |height| rows of ((|width| x bitCount + 31) / 32) x 4
// bytes taken from the buffer in its order (a positive height: the first row is the bottom
// line). The file is created or truncated; nothing happens for null pixels or an unopenable
// path.
MIVORA_API void SaveRgbBufferToBmpFile(const void* pixels, int width, int height, int bitCount,
                                       const DWORD* table, int count, LPCWSTR path);
// SaveRgbBufferToBmpFile of 16-bit pixels with the RGB565 masks.
MIVORA_API void SaveRgb565BufferToBmpFile(const void* pixels, int width, int height,
                                          LPCWSTR path);
// Saves a bitmap: a DIB section from its own rows (and channel masks), another bitmap from a
// GetHBitmapDiBits copy; 8 bits or fewer take the system palette as colour table.
MIVORA_API void SaveBmpHandleToBmpFile(HBITMAP bitmap, LPCWSTR path);
// A DIB section read from a BMP file with a 40-byte info header, keeping its depth, colour
// table and row order; any other file, or one whose sizes do not hold, goes to the system's
// image loader. Null when neither can read it.
MIVORA_API HBITMAP WCELoadImageFile(LPCWSTR path);
// The module's bitmap resource of that number, in the screen's format; null when missing.
MIVORA_API HBITMAP LoadBitmapFromResource(HINSTANCE instance, int id);

// The bitmaps below are new, compatible with the screen, and belong to the caller.
// width x height filled with the colour; null for a size below 1.
MIVORA_API HBITMAP CreateColorBmp(int width, int height, COLORREF color);
// A copy of part of a window (null: the desktop): x or y outside the window become 0, a
// negative width or height reaches the window's edge, and the size is cut there. Null when
// nothing is left. The flag has no effect.
MIVORA_API HBITMAP GetWindowBitmap(HWND window, int x, int y, int width, int height,
                                   BOOL flag);
// The image scaled to fit width x height with its aspect ratio kept, centred on background.
MIVORA_API HBITMAP ResizeBitmap(HBITMAP bitmap, int width, int height, COLORREF background);
// The image stretched over width x height.
MIVORA_API HBITMAP StretchBitmap(HBITMAP bitmap, int width, int height);
// The image with the pixels of oldColor turned into newColor.
MIVORA_API HBITMAP ConvertBmpBkColor(HBITMAP bitmap, COLORREF oldColor, COLORREF newColor);
// width x height of the image from (x, y), black where the image ends; null for a negative x
// or y or a size below 1.
MIVORA_API HBITMAP GetBitmapFromBitmap(HBITMAP bitmap, int x, int y, int width, int height);
// A LocalAlloc block (free it with LocalFree): a BITMAPINFOHEADER (width rounded up to even,
// positive height, so rows run bottom-up, BI_RGB) followed by the image's rows at bitCount
// bits. Null for a null bitmap or a depth the GDI cannot make.
MIVORA_API BITMAPINFO* GetHBitmapDiBits(HBITMAP bitmap, int bitCount);
// From a 16-bit (RGB555 when read back) or 24-bit bitmap, a bitmap of the same size, depth
// and row order: pixels of the colour white and the rest black (mask), or pixels of the
// colour black and the rest kept (main). Null for other depths.
MIVORA_API HBITMAP CreateIconMaskBitmap(HBITMAP bitmap, COLORREF color);
MIVORA_API HBITMAP CreateIconMainBitmap(HBITMAP bitmap, COLORREF color);
// An icon (hot spot in the middle) of the bitmap with the colour transparent.
MIVORA_API HICON ConvertBitmapToIcon(HBITMAP bitmap, COLORREF transparent);
// The icon's colour bitmap; its mask bitmap is deleted. Null for a null icon.
MIVORA_API HBITMAP ConvertIconToBitmap(HICON icon);
// An RGB565 image of the image list's image size with the image drawn transparently on the
// background colour.
MIVORA_API HBITMAP GetBmpFromImageList(HIMAGELIST list, int index, COLORREF background);
// A screen shot into a new RGB565 bitmap of the screen size (bits as for CreateHBitmap).
MIVORA_API HBITMAP WCEGetScreenHBmp(void** bits);
// A picture of a path on white: the shell's icon of its file type (at most 32 x 32) centred
// in the upper half, the path text below. -1 for width or height means 64. Nothing is read
// from or written to the path.
MIVORA_API HBITMAP CreateIconFileBmp(LPCWSTR path, int width, int height);

#ifdef __cplusplus
} // extern "C"
#endif

// ---- Drawing -----------------------------------------------------------------------------

// Each helper creates the pens, brushes and memory DCs it needs, restores what it selected
// into the caller's DC and deletes what it created. Rectangles are exclusive at right and
// bottom.

#ifdef __cplusplus
extern "C" {
#endif

MIVORA_API void FillRectBackGround(HDC dc, int left, int top, int right, int bottom,
                                   COLORREF color);
// DrawTextW of the whole text in the colour with a transparent background; a null font keeps
// the DC's font. The DC's text colour, background mode and font are put back afterwards.
MIVORA_API void DrawParentText(HDC dc, int left, int top, int right, int bottom, LPCWSTR text,
                               HFONT font, COLORREF color, UINT format);
// A rectangle outline in R2_NOTXORPEN with a solid pen of the colour and width; drawing the
// same rectangle twice restores what was there (a drag outline).
MIVORA_API void DrawXORRect(HDC dc, int left, int top, int right, int bottom, COLORREF color,
                            int penWidth);
// Outlined text: eight copies in the edge colour moved by thickness pixels around the face,
// and the face over them, drawn through a key colour so only the text reaches the DC.
MIVORA_API void DrawHollowText(HDC dc, int left, int top, int right, int bottom, LPCWSTR text,
                               COLORREF edgeColor, COLORREF faceColor, HFONT font, UINT format,
                               int thickness);
// The colour at t between a (t <= 0) and b (t >= 1), each channel truncated toward a.
MIVORA_API COLORREF GradientColor(COLORREF a, COLORREF b, double t);
MIVORA_API void FillRgnBackGround(HDC dc, HRGN region, COLORREF color);
// Inverts the area with the colour as pattern (PATINVERT); twice restores it.
MIVORA_API void DrawShadow(HDC dc, int left, int top, int right, int bottom, COLORREF color);
// A rectangle outline, in a solid pen of the width and colour when usePen is set, else in the
// DC's pen.
MIVORA_API void DrawPane(HDC dc, int left, int top, int right, int bottom, BOOL usePen,
                         int penWidth, COLORREF color);
// A one-pixel frame: left and top in light and right and bottom in dark, or when sunken left
// and top in dark at half intensity and right and bottom in light.
MIVORA_API void Draw3DRect(HDC dc, const RECT* rect, BOOL sunken, COLORREF light,
                           COLORREF dark);
// Draws the bitmap centred in the rectangle and cut to it, or stretched over it when stretch
// is set and the sizes differ. A key other than CLR_INVALID is left transparent.
MIVORA_API void DrawBitmap(HDC dc, int left, int top, int right, int bottom, HBITMAP bitmap,
                           BOOL stretch, COLORREF key);
// DrawBitmap of the bitmap's part from (sourceX, sourceY) to (sourceRight, sourceBottom), cut
// at the bitmap's edge.
MIVORA_API void DrawPartBitmap(HDC dc, int left, int top, int right, int bottom, int sourceX,
                               int sourceY, int sourceRight, int sourceBottom, HBITMAP bitmap,
                               BOOL stretch, COLORREF key);

// Bounding rectangle of the points and of the origin; returns rect.
MIVORA_API RECT* GetPolygonRect(RECT* rect, const POINT* points, int count);
// 1 when (x, y) is inside the triangle of the three points or on its edges (count is not
// used), else 0.
MIVORA_API int IsPtInTriangle(const POINT* points, int count, int x, int y);
// Lines with both ends into raw buffers of rowLength pixels a row; 0 for a null buffer, else 1.
MIVORA_API int BufferDrawLine_8(int x0, int y0, int x1, int y1, BYTE* buffer, BYTE value,
                                int rowLength);
MIVORA_API int BufferDrawLine_16(int x0, int y0, int x1, int y1, WORD* buffer, WORD value,
                                 int rowLength);
// Non-zero when pixel (x, y) belongs to the shape of the points.
typedef int (*PolygonPointTest)(const POINT* points, int count, int x, int y);
// The region of the pixels from (0, 0) to the bounding corner of the points that pass the
// test; null for null points or test.
MIVORA_API HRGN CreatePolygonRgn(const POINT* points, int count, PolygonPointTest test);
// The region of the bitmap's pixels whose colour lies outside color +- tolerance in some
// channel; null for a null bitmap.
MIVORA_API HRGN CreateRgnFromBitmap(HBITMAP bitmap, COLORREF color, COLORREF tolerance);
// Fills the triangle of the three points; 0 when no region could be made.
MIVORA_API int DrawTriangle(HDC dc, const POINT* points, COLORREF color);

// Rectangle helpers over windows; FALSE and nothing changed for a null window or rectangle.
MIVORA_API BOOL WCEClientToScreen(HWND window, RECT* rect);
MIVORA_API BOOL WCEScreenToClient(HWND window, RECT* rect);
// MoveWindow to (left, top) with size (right - left) x (bottom - top).
MIVORA_API BOOL WCEMoveWindow(HWND window, const RECT* rect, BOOL repaint);

#ifdef __cplusplus
} // extern "C"
#endif

// ---- Colour-space conversion -------------------------------------------------------------

// Formats are named by the channel at the lowest address or in the lowest bits: RGB888 is the
// bytes R, G, B and BGR888 B, G, R; RGB565 has red in bits 0-4, green 5-10, blue 11-15 and
// BGR565 blue in 0-4; RGB555 and BGR555 likewise with green in 5-9 (bit 15 ignored on input,
// 0 on output). 16-bit pixels are little-endian words. Fields widen to 8 bits by a left shift
// (low bits 0) and narrow by truncation.
//
// Image conversions take (width, height, src, dst) with tightly packed rows of |width|
// pixels; a negative height mirrors the image vertically, the sign of the width means nothing.
// Planar YUV puts Y (w x h), then U, then V: 4:2:0 with U at w*h and V at w*h + (w*h)/4,
// chroma (w/2) x (h/2); 4:2:2 with V at w*h + (w*h)/2, chroma (w/2) x h; 4:4:4 with three full
// planes. YUYV is Y0 U Y1 V per pixel pair. The 4:2:0 conversions work on 2x2 blocks (chroma
// the truncated mean of the four pixels' values), the 4:2:2 ones on horizontal pairs. A
// trailing odd column, and for 4:2:0 a trailing odd row, is neither read nor written. The
// 16-bit outputs of the 4:2:0 and 4:2:2 conversions are written a pixel pair per 32-bit
// little-endian word. A null src or dst returns without writing. The arithmetic is
// studio-range BT.601 through lookup tables whose entries are truncated products.

#ifdef __cplusplus
extern "C" {
#endif

// Builds the lookup tables; every conversion does so itself when they are not built yet.
MIVORA_API void InitLookupTable();
// Y = Yr + Yg + Yb + 16, U and V likewise around 128, each clamped to 0..255.
#ifdef __cplusplus
MIVORA_API void RGBToYUV(unsigned char r, unsigned char g, unsigned char b, unsigned char& y,
                         unsigned char& u, unsigned char& v);
MIVORA_API void YUVToRGB(unsigned char y, unsigned char u, unsigned char v, unsigned char& r,
                         unsigned char& g, unsigned char& b);
#else
// C passes the results by address, as C++ passes its references.
MIVORA_API void RGBToYUV(unsigned char r, unsigned char g, unsigned char b, unsigned char* y,
                         unsigned char* u, unsigned char* v);
MIVORA_API void YUVToRGB(unsigned char y, unsigned char u, unsigned char v, unsigned char* r,
                         unsigned char* g, unsigned char* b);
#endif

MIVORA_API void RGB888ToYUV420(int width, int height, unsigned char* src, unsigned char* dst);
MIVORA_API void BGR888ToYUV420(int width, int height, unsigned char* src, unsigned char* dst);
MIVORA_API void RGB565ToYUV420(int width, int height, unsigned char* src, unsigned char* dst);
MIVORA_API void BGR565ToYUV420(int width, int height, unsigned char* src, unsigned char* dst);
MIVORA_API void RGB555ToYUV420(int width, int height, unsigned char* src, unsigned char* dst);
MIVORA_API void BGR555ToYUV420(int width, int height, unsigned char* src, unsigned char* dst);
MIVORA_API void YUV420ToRGB888(int width, int height, unsigned char* src, unsigned char* dst);
MIVORA_API void YUV420ToBGR888(int width, int height, unsigned char* src, unsigned char* dst);
MIVORA_API void YUV420ToRGB565(int width, int height, unsigned char* src, unsigned char* dst);
MIVORA_API void YUV420ToBGR565(int width, int height, unsigned char* src, unsigned char* dst);
MIVORA_API void YUV420ToRGB555(int width, int height, unsigned char* src, unsigned char* dst);
MIVORA_API void YUV420ToBGR555(int width, int height, unsigned char* src, unsigned char* dst);
MIVORA_API void RGB888ToYUV422(int width, int height, unsigned char* src, unsigned char* dst);
MIVORA_API void BGR888ToYUV422(int width, int height, unsigned char* src, unsigned char* dst);
MIVORA_API void RGB565ToYUV422(int width, int height, unsigned char* src, unsigned char* dst);
MIVORA_API void BGR565ToYUV422(int width, int height, unsigned char* src, unsigned char* dst);
MIVORA_API void RGB555ToYUV422(int width, int height, unsigned char* src, unsigned char* dst);
MIVORA_API void BGR555ToYUV422(int width, int height, unsigned char* src, unsigned char* dst);
MIVORA_API void YUV422ToRGB888(int width, int height, unsigned char* src, unsigned char* dst);
MIVORA_API void YUV422ToBGR888(int width, int height, unsigned char* src, unsigned char* dst);
MIVORA_API void YUV422ToRGB565(int width, int height, unsigned char* src, unsigned char* dst);
MIVORA_API void YUV422ToBGR565(int width, int height, unsigned char* src, unsigned char* dst);
MIVORA_API void YUV422ToRGB555(int width, int height, unsigned char* src, unsigned char* dst);
MIVORA_API void YUV422ToBGR555(int width, int height, unsigned char* src, unsigned char* dst);
MIVORA_API void RGB888ToYUV444(int width, int height, unsigned char* src, unsigned char* dst);
MIVORA_API void BGR888ToYUV444(int width, int height, unsigned char* src, unsigned char* dst);
MIVORA_API void RGB565ToYUV444(int width, int height, unsigned char* src, unsigned char* dst);
MIVORA_API void BGR565ToYUV444(int width, int height, unsigned char* src, unsigned char* dst);
MIVORA_API void RGB555ToYUV444(int width, int height, unsigned char* src, unsigned char* dst);
MIVORA_API void BGR555ToYUV444(int width, int height, unsigned char* src, unsigned char* dst);
MIVORA_API void YUV444ToRGB888(int width, int height, unsigned char* src, unsigned char* dst);
MIVORA_API void YUV444ToBGR888(int width, int height, unsigned char* src, unsigned char* dst);
MIVORA_API void YUV444ToRGB565(int width, int height, unsigned char* src, unsigned char* dst);
MIVORA_API void YUV444ToBGR565(int width, int height, unsigned char* src, unsigned char* dst);
MIVORA_API void YUV444ToRGB555(int width, int height, unsigned char* src, unsigned char* dst);
MIVORA_API void YUV444ToBGR555(int width, int height, unsigned char* src, unsigned char* dst);

// YUV repackers over |width| x |height|, never mirrored, no tables: planar 4:2:2 to and from
// YUYV; 4:2:2 to 4:2:0 averages each pair of chroma rows (truncated), 4:2:0 to 4:2:2 doubles
// each chroma row. The Y plane is copied.
MIVORA_API void YUVToYUYV_422(int width, int height, unsigned char* src, unsigned char* dst);
MIVORA_API void YUYVToYUV_422(int width, int height, unsigned char* src, unsigned char* dst);
MIVORA_API void YUV422ToYUV420(int width, int height, unsigned char* src, unsigned char* dst);
MIVORA_API void YUV420ToYUV422(int width, int height, unsigned char* src, unsigned char* dst);

// RGB repackers over width * height pixels as one flat array (a product of 0 or less converts
// nothing). Fields move as their names say, except: RGB565ToRGB555 drops green's lowest bit;
// RGB555ToBGR565 gives green a lowest bit of 0 and moves bits 10-14 to 11-15 without exchanging
// red and blue. Each name followed by its twin on the next line (BGR888ToBGR565 after
// RGB888ToRGB565, ...) is one operation under two names.
MIVORA_API void RGB565ToRGB555(int width, int height, unsigned char* src, unsigned char* dst);
MIVORA_API void RGB555ToBGR565(int width, int height, unsigned char* src, unsigned char* dst);
MIVORA_API void RGB888ToRGB565(int width, int height, unsigned char* src, unsigned char* dst);
MIVORA_API void BGR888ToBGR565(int width, int height, unsigned char* src, unsigned char* dst);
MIVORA_API void RGB888ToBGR565(int width, int height, unsigned char* src, unsigned char* dst);
MIVORA_API void BGR888ToRGB565(int width, int height, unsigned char* src, unsigned char* dst);
MIVORA_API void RGB888ToRGB555(int width, int height, unsigned char* src, unsigned char* dst);
MIVORA_API void BGR888ToBGR555(int width, int height, unsigned char* src, unsigned char* dst);
MIVORA_API void RGB888ToBGR555(int width, int height, unsigned char* src, unsigned char* dst);
MIVORA_API void BGR888ToRGB555(int width, int height, unsigned char* src, unsigned char* dst);
MIVORA_API void RGB565ToRGB888(int width, int height, unsigned char* src, unsigned char* dst);
MIVORA_API void BGR565ToBGR888(int width, int height, unsigned char* src, unsigned char* dst);
MIVORA_API void RGB565ToBGR888(int width, int height, unsigned char* src, unsigned char* dst);
MIVORA_API void BGR565ToRGB888(int width, int height, unsigned char* src, unsigned char* dst);
MIVORA_API void RGB555ToRGB888(int width, int height, unsigned char* src, unsigned char* dst);
MIVORA_API void BGR555ToBGR888(int width, int height, unsigned char* src, unsigned char* dst);
MIVORA_API void RGB555ToBGR888(int width, int height, unsigned char* src, unsigned char* dst);
MIVORA_API void BGR555ToRGB888(int width, int height, unsigned char* src, unsigned char* dst);

#ifdef __cplusplus
} // extern "C"
#endif

// ---- Image composition and mixing --------------------------------------------------------

// Formats as in the colour-space section (RGB24 = RGB888, BGR24 = BGR888); colours and keys
// are COLORREF values. A pixel is transparent when each channel lies within the key's
// channel plus or minus the tolerance's, clipped to 0..255; for 16-bit formats key,
// tolerance and pixel keep only the format's bits per channel, and the upper ends stop at 248
// (5 bits) or 252 (6 bits). YUV keys are converted with RGBToYUV; the YUV tolerance holds
// 5-bit steps of 8 for Y (bits 0-4), U (5-9) and V (10-14). Opaque pixels are copied in runs.

// A planar frame; the planes need not be contiguous.
struct YUVPlanes {
    unsigned char* planeY;
    unsigned char* planeU;
    unsigned char* planeV;
};

// The two frames and the parameters of DiffImageYUV420. Each image is planar 4:2:0 in one
// buffer; the rectangles are clipped to their images in place.
struct DiffImageParams {
    unsigned char* imageA;
    int widthA;
    int heightA;
    RECT rectA;
    unsigned char* imageB;
    int widthB;
    int heightB;
    RECT rectB;
    int step;      // sampling step in pixels, both directions
    int diffCount; // differing samples at which the frames count as different
    int threshold; // largest equal luma difference; chroma allows twice it
};

#ifdef __cplusplus
extern "C" {
#endif

// Of the colours, the first one whose luma is farthest from the reference's; 0 when none
// differs in luma (or count <= 0, or colors is null).
MIVORA_API COLORREF GetMostLuminaceColor(const COLORREF* colors, int count, COLORREF reference);

// Reverses the order of height rows of width * bytesPerPixel bytes in place (through one
// temporary row); nothing for a null buffer, a size of 0 or less or a failed allocation.
MIVORA_API void BottomUpRGBData(unsigned char* data, int width, int height, int bytesPerPixel);
// Copy the |width| x |height| frame upside down (chroma rows of width/2 bytes: height/2 of
// them for 4:2:0, height for 4:2:2). The destination planes may be the source planes
// themselves; other overlaps are not supported.
MIVORA_API void BottomUpYUV420Data(const YUVPlanes* src, const YUVPlanes* dst, int width,
                                   int height);
MIVORA_API void BottomUpYUV422Data(const YUVPlanes* src, const YUVPlanes* dst, int width,
                                   int height);
// Rotate a width x height 4:2:0 frame (chroma (width/2) x (height/2)) out of place into planes
// sized for the rotated frame: 90 clockwise and 270 give height x width. Only 180 may use the
// source planes as the destination. Nothing for a size of 0 or less.
MIVORA_API void RotateYUV420Data_90(const YUVPlanes* src, const YUVPlanes* dst, int width,
                                    int height);
MIVORA_API void RotateYUV420Data_180(const YUVPlanes* src, const YUVPlanes* dst, int width,
                                     int height);
MIVORA_API void RotateYUV420Data_270(const YUVPlanes* src, const YUVPlanes* dst, int width,
                                     int height);

// Copy the opaque pixels of the width x height frame onto the same places of dst.
MIVORA_API void ComposeRGB24WithPhotoFrame(void* dst, const void* frame, int width, int height,
                                           COLORREF key, COLORREF tolerance);
MIVORA_API void ComposeBGR24WithPhotoFrame(void* dst, const void* frame, int width, int height,
                                           COLORREF key, COLORREF tolerance);
MIVORA_API void ComposeRGB565WithPhotoFrame(void* dst, const void* frame, int width, int height,
                                            COLORREF key, COLORREF tolerance);
MIVORA_API void ComposeBGR565WithPhotoFrame(void* dst, const void* frame, int width, int height,
                                            COLORREF key, COLORREF tolerance);
MIVORA_API void ComposeRGB555WithPhotoFrame(void* dst, const void* frame, int width, int height,
                                            COLORREF key, COLORREF tolerance);
MIVORA_API void ComposeBGR555WithPhotoFrame(void* dst, const void* frame, int width, int height,
                                            COLORREF key, COLORREF tolerance);

// Copy the opaque pixels of the area at (srcX, srcY) of src to (dstX, dstY) of dst. Rows hold
// the image's width rounded up to even; positions are clamped into their images and the area
// cut to fit both; nothing when either image has a size of 0 or less. The YUV variants
// work on 2x2 blocks (4:2:0) or horizontal pairs (4:2:2) with positions and sizes rounded down
// to even, a block opaque unless all its samples match; chroma rows hold half a row's samples.
MIVORA_API void AreaMixBufferRGB24(void* dst, const void* src, int dstWidth, int dstHeight,
                                   int srcWidth, int srcHeight, int areaWidth, int areaHeight,
                                   int dstX, int dstY, int srcX, int srcY, COLORREF key,
                                   COLORREF tolerance);
MIVORA_API void AreaMixBufferRGB565(void* dst, const void* src, int dstWidth, int dstHeight,
                                    int srcWidth, int srcHeight, int areaWidth, int areaHeight,
                                    int dstX, int dstY, int srcX, int srcY, COLORREF key,
                                    COLORREF tolerance);
MIVORA_API void AreaMixBufferRGB555(void* dst, const void* src, int dstWidth, int dstHeight,
                                    int srcWidth, int srcHeight, int areaWidth, int areaHeight,
                                    int dstX, int dstY, int srcX, int srcY, COLORREF key,
                                    COLORREF tolerance);
MIVORA_API void AreaMixBufferYUV420(const YUVPlanes* dst, const YUVPlanes* src, int dstWidth,
                                    int dstHeight, int srcWidth, int srcHeight, int areaWidth,
                                    int areaHeight, int dstX, int dstY, int srcX, int srcY,
                                    COLORREF key, DWORD tolerance);
MIVORA_API void AreaMixBufferYUV422(const YUVPlanes* dst, const YUVPlanes* src, int dstWidth,
                                    int dstHeight, int srcWidth, int srcHeight, int areaWidth,
                                    int areaHeight, int dstX, int dstY, int srcX, int srcY,
                                    COLORREF key, DWORD tolerance);

// Reverses the first length bytes in place; returns buffer (null for null).
MIVORA_API char* MemRev(char* buffer, int length);

// 1 when at least diffCount sampled positions of the two rectangles differ (luma by more than
// threshold, else U or V by more than twice it), else 0; also 0 for a null record or image,
// an odd size, a step below 1 or rectangles of different sizes after clipping.
MIVORA_API int DiffImageYUV420(DiffImageParams* params);

#ifdef __cplusplus
} // extern "C"
#endif

// ---- DirectShow --------------------------------------------------------------------------

// Helpers over the device's filter graph; the caller initialises COM on its thread. Every
// call of theirs that fails writes "Error In File ..\Common\DXHelp, funcname=<helper>,
// line=<source line>, err code=0x<HRESULT, 8 digits>" to the debug output.
#ifdef __cplusplus

// An in-memory property bag: entries of a name and a value, the newest first. It starts with
// one reference and deletes itself when the last is released; it answers only
// IID_IPropertyBag. Read copies the value of the first entry whose name matches ignoring
// case (E_FAIL when none does); Write adds an entry holding copies of the name and value.
class MIVORA_API CPropertyBag final : public IPropertyBag {
public:
    CPropertyBag();
    CPropertyBag(const CPropertyBag&) = delete;
    CPropertyBag& operator=(const CPropertyBag&) = delete;
    ~CPropertyBag();

    STDMETHOD(QueryInterface)(REFIID iid, void** object) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;
    STDMETHOD(Read)(LPCOLESTR name, VARIANT* value, IErrorLog* log) override;
    STDMETHOD(Write)(LPCOLESTR name, VARIANT* value) override;

private:
    struct Entry {
        VARIANT value;
        BSTR name;
        Entry* next;
    };
    LONG references_;
    Entry* entries_;
};

extern "C" {
#else
// C passes the graph's interfaces on by address only.
typedef struct IGraphBuilder IGraphBuilder;
typedef struct IBaseFilter IBaseFilter;
typedef struct IPin IPin;
typedef enum _PinDirection { PINDIR_INPUT, PINDIR_OUTPUT } PIN_DIRECTION;
#endif

// Runs the library's DllRegisterServer (or, with reg FALSE, DllUnregisterServer) with COM
// initialised for the call; TRUE when it returned a success. A library that does not load
// has its error's text written to the debug output. The library is always freed.
MIVORA_API BOOL RegisterFilter(LPCWSTR libraryPath, BOOL reg);
// The legacy name ("CAM1:") of the first camera the device manager lists, into a buffer of
// MAX_PATH characters; the last error as an HRESULT when there is none.
MIVORA_API HRESULT GetCameraName(LPWSTR buffer);
// The video capture filter, configured for the camera (GetCameraName) through its property
// bag. With a null out the filter is made and released.
MIVORA_API HRESULT GetVideoCapFilter(IBaseFilter** out);
// The audio capture filter, loaded with its default properties.
MIVORA_API HRESULT GetAudioCapFilter(IBaseFilter** out);
// Creates the filter and adds it to the graph under the name; the filter stays in *out also
// when adding fails. E_POINTER for a null graph or out.
MIVORA_API HRESULT AddFilterByClsid(IGraphBuilder* graph, CLSID clsid, IBaseFilter** out,
                                    LPCWSTR filterName);
// The DMO wrapper filter around the DMO, added to the graph; on failure *out is null.
MIVORA_API HRESULT AddDMOFilterByClsid(IGraphBuilder* graph, CLSID dmoClsid, GUID dmoCategory,
                                       IBaseFilter** out, LPCWSTR filterName);
// TRUE when the pin's category property equals the category; TRUE for a null category,
// FALSE for a null pin.
MIVORA_API BOOL PinMatchesCategory(IPin* pin, const GUID* category);
// The n-th pin (from 0) of the direction, with its reference; E_FAIL when there are fewer,
// E_POINTER for a null filter or out.
MIVORA_API HRESULT GetPinByIndex(IBaseFilter* filter, PIN_DIRECTION direction, IPin** out,
                                 int n);
// The first pin of the category (any pin for a null one); E_FAIL when there is none.
MIVORA_API HRESULT GetPinByGUID(IBaseFilter* filter, IPin** out, const GUID* category);
// The graph's Connect result; E_FAIL when an argument is null.
MIVORA_API HRESULT ConnectPin(IGraphBuilder* graph, IPin* out, IPin* in);
// Disconnect the first pin of the direction (of the category) and the pin it is connected
// to; S_OK when the graph disconnected it, else E_FAIL.
MIVORA_API HRESULT DiscntFilterPinByDir(IGraphBuilder* graph, IBaseFilter* filter,
                                        PIN_DIRECTION direction);
MIVORA_API HRESULT DiscntFilterPinByGUID(IGraphBuilder* graph, IBaseFilter* filter,
                                         const GUID* category);
// The first pin of the direction whose first media type is video (audio).
MIVORA_API HRESULT GetVideoPin(IBaseFilter* filter, PIN_DIRECTION direction, IPin** out);
MIVORA_API HRESULT GetAudioPin(IBaseFilter* filter, PIN_DIRECTION direction, IPin** out);
// The process's sound player: one file at a time, played through a filter graph by a worker
// thread that follows the command every 200 ms. Commands: 0 play (stopping any other sound
// first), 1 pause, 2 stop (returns when the worker has ended), 3 play or resume: for the file
// already playing it does nothing, for the file paused it resumes where it stood, otherwise
// it plays. Mode bits: 1 synchronous (returns when playback ends; no looping), 2 loop (the
// file starts again at 0 whenever it ends). Always returns 0.
MIVORA_API int PlaySoundFile(LPCWSTR path, int mode, int command);

#ifdef __cplusplus
} // extern "C"
#endif

// ---- System and windows ------------------------------------------------------------------

// Dialog layout, child window search, translucency, and the device's power, memory, storage,
// processor and keyboard state. The row layouts take each window's size from its window
// rectangle, place its top at *y, move it with WCEMoveWindow (repainting) and then advance *y
// past the row and its gap, so that successive calls stack rows downwards. They do nothing
// for a null y; a window whose rectangle cannot be read is not moved.
#ifdef __cplusplus
extern "C" {
#endif

// The window at (left, *y) in its own size; *y grows by its height plus the gap.
MIVORA_API BOOL AlignToLeft(HWND window, int left, int* y, int gap);
// The window in its own size with its right edge at right; *y grows by its height plus the gap.
MIVORA_API BOOL AlignToRigth(HWND window, int right, int* y, int gap);
// The window spanning left to right in its own height; *y grows by the height plus the gap.
MIVORA_API BOOL AlignToLeftRight(HWND window, int left, int right, int* y, int gap);
// Two windows in one row from left to right; one of them alone is AlignToLeft or
// AlignToRigth. With g = right - left, the ratio chooses the widths: below 1 (above 0) the
// left gets trunc(g x ratio) and the right the rest; from 1 to below 2 the ratio becomes
// w1 / (w1 + w2) (one half when both are 0 wide) and the same applies; from 2 to below 3 the
// right keeps its width and the left gets g - w2 - 5; from 3 to below 4 the left keeps its
// width and the right gets g - w1 - 5; otherwise both keep theirs. alignTop gives both the
// row's top and height, otherwise each keeps its height centred in the row.
MIVORA_API void AlignTwoCtrlInOneLine(HWND leftWindow, HWND rightWindow, int left, int right,
                                      int* y, int gap, double ratio, BOOL alignTop);
// The windows of the list (HWND items; null ones and those without a readable rectangle are
// skipped) side by side from left, horizontalGap apart, in list order. With stretch each
// width is scaled by (right - left) / sum of (width + horizontalGap), and not at all when
// that sum is 0. *y grows by the tallest height plus verticalGap.
MIVORA_API void AlignMultiCtrlInOneLine(CPtrListCtrl* windows, int left, int right, int* y,
                                        int horizontalGap, int verticalGap, BOOL stretch,
                                        BOOL alignTop);
// TRUE when the ancestor is among the window's parents (GetParent, one after the other).
MIVORA_API BOOL IsWindowChildOf(HWND window, HWND ancestor);
// The first child of the parent after the start child (null: from the first) whose class
// name and text match, both letter-insensitively, a null name or text matching anything.
// Below a child whose class does not match, its own children are searched the same way from
// their first. Null when nothing matches or the parent is not a window.
MIVORA_API HWND WCEFindWindowEx(HWND parent, HWND after, LPCWSTR className, LPCWSTR text);
// Makes the window translucent at the alpha (at least 20) through "SetLayeredWindowAttributes"
// of "User32.DLL" and returns the result of freeing that library (0 when it cannot be
// loaded); from 250 on it removes the layered style instead and returns SetWindowLongW's
// result. 0 for a null window.
MIVORA_API int SetTransParentWnd(HWND window, int alpha);
// Holds the backlight ("BKL1:") at full power while keepOn, or lets it go; a failure is
// written to the debug output.
MIVORA_API void WCESetPowerStatus(BOOL keepOn);
// TRUE when the battery is at 20 % or less, its level is unknown, or the status cannot be read.
MIVORA_API BOOL WCEIsPowerLow(void);
// The shell's low-memory threshold: its "ShellExecMem" value plus 102400 bytes; 0 when its
// key "Software\Microsoft\Shell\LowMem" cannot be opened.
MIVORA_API DWORD WCEGetMemoryLowValue(void);
// The free bytes of the folder's volume (the low 32 bits), 0xFFFFFFFF on failure.
MIVORA_API DWORD WCEGetLeftStorageMemory(LPCWSTR folder);
// The physical memory's total and available bytes; either pointer may be null.
MIVORA_API void WCEGetMemoryState(int* total, int* available);
// The processor load in percent since the previous call (100 on the first call and when the
// system gives no idle time). A call in the same millisecond as the previous sample gives
// the previous result and keeps that sample.
MIVORA_API int WCEGetCPUUsagePercent(void);
// The lowest key code from 1 to 255 that is down, 0 when none is.
MIVORA_API int GetPressedKey(void);
// Appends every key code from 1 to 255 that is down to the list, as an integer item.
MIVORA_API void GetPressedKeyList(CPtrListCtrl* list);
// TRUE when that key is down.
MIVORA_API BOOL IsSpecialKeyPressed(int key);
// The key's name from the key-name table (the later row where two share a code; empty for a
// code without one). Returns the name's length + 1; a null buffer only asks for that. A
// smaller buffer gets its size characters of the name without a terminator.
MIVORA_API int WCEGetKeyNameText(int key, LPWSTR buffer, int size);
// The code of the first row whose name matches letter-insensitively, 0 for none.
MIVORA_API int WCEGetVKeyByName(LPCWSTR name);

#ifdef __cplusplus
} // extern "C"
#endif

// ---- Network -----------------------------------------------------------------------------

// IPv4 helpers over the sockets service, which the caller starts (WSAStartup) and stops; they
// never do. The W forms convert with the ANSI code page, their inputs through a 256-byte
// narrow buffer (a longer one fails). A copy into a buffer of size characters writes at most
// size characters and adds the terminator only when the text is shorter: pass a buffer
// larger than the longest text expected (16 characters for a dotted address). Null buffers
// and inputs give FALSE.
#ifdef __cplusplus
extern "C" {
#endif

// TRUE when every character is a decimal digit (so for ""); FALSE for null.
MIVORA_API BOOL IsStringNumberA(LPCSTR text);
MIVORA_API BOOL IsStringNumberW(LPCWSTR text);
// TRUE when the text starts with four dot-separated parts of 1 to 3 digits, each at most 255;
// what follows a fourth "." is not read.
MIVORA_API BOOL IsValidDotAddressA(LPCSTR text);
MIVORA_API BOOL IsValidDotAddressW(LPCWSTR text);
// The first IPv4 address of the adapter of that name (letter case ignored), or with a null
// name of the first adapter with a usable address. The buffer gets "0.0.0.0" first and keeps
// it when nothing is found (FALSE).
MIVORA_API BOOL GetIpByAdapterA(char* buffer, int bufferSize, LPCSTR adapterName);
MIVORA_API BOOL GetIpByAdapterW(LPWSTR buffer, int bufferSize, LPCWSTR adapterName);
// Empties the list (without freeing what it held) and appends each address of the device's
// own name as dotted text, a char array from new[]; free them with DeleteIPList.
MIVORA_API void GetIPList(CPtrListCtrl* list);
// Frees the strings of a GetIPList list and empties it.
MIVORA_API void DeleteIPList(CPtrListCtrl* list);
// The host name of a dotted address; FALSE when the text is no address or does not resolve.
MIVORA_API BOOL GetHostNameByIPA(char* buffer, int bufferSize, LPCSTR address);
MIVORA_API BOOL GetHostNameByIPW(LPWSTR buffer, int bufferSize, LPCWSTR address);
// The first address of a host name as dotted text.
MIVORA_API BOOL GetIPByHostNameA(char* buffer, int bufferSize, LPCSTR hostName);
MIVORA_API BOOL GetIPByHostNameW(LPWSTR buffer, int bufferSize, LPCWSTR hostName);
// The first address of the device's own name; the buffer is emptied first.
MIVORA_API BOOL GetMyIpA(char* buffer, int bufferSize);
// buffer holds at least 16 characters.
MIVORA_API BOOL GetMyIpW(LPWSTR buffer);

#ifdef __cplusplus
} // extern "C"
#endif

// ---- Sorting and maths -------------------------------------------------------------------

// The three points of a parabola, and its coefficients a, b, c of y = a*x*x + b*x + c.
struct ParabolaPoints {
    double x1, y1, x2, y2, x3, y3;
};
struct ParabolaCoeffs {
    double a, b, c;
};

#ifdef __cplusplus
extern "C" {
#endif

// In-place sorts of the items first..last of a list. compare returns a positive value when
// left belongs after right and gets param as its third argument. first is clamped to the
// list; a negative last or one past the end means the last item; the two may come in either
// order. Nothing happens for a null list or comparator or fewer than two items. Items are
// read with GetAt and written with Set, never created or freed.
//
// Quicksort (not stable); a null item is never passed to compare. Its work stack takes
// (count + 1) * 16 bytes: from workBuffer's first 8-byte aligned address when given, else
// from a private heap for the call (when that cannot be had nothing is sorted).
MIVORA_API void QuicksortList_Heap(CPtrListCtrl* list, void* workBuffer,
                                   int (*compare)(void* left, void* right, int param), int first,
                                   int last, int param);
// Bubble sort: stable, null items move to the end.
MIVORA_API void BubbleSortList(CPtrListCtrl* list,
                               int (*compare)(void* left, void* right, int param), int first,
                               int last, int param);

// Greatest common divisor of the magnitudes: GetMaxComDiv(0, b) is |b|, (0, 0) is 0; -1 when
// the result does not fit an int (only 2^31, from INT_MIN with 0 or INT_MIN).
MIVORA_API int GetMaxComDiv(int a, int b);
// Least common multiple of the magnitudes: 0 when either is 0; -1 when it does not fit an int.
MIVORA_API int GetMinComMul(int a, int b);
// 1 with the coefficients of the parabola through the three points stored, 0 when two x
// values are equal or a pointer is null.
MIVORA_API int GetParabolaCoff(const ParabolaPoints* points, ParabolaCoeffs* out);
MIVORA_API double ParabolaValue(double a, double b, double c, double x);
// Roots of a*x*x + b*x + c = 0: 1 with both stored (a double or linear root twice), 0 when
// there is no real root, a and b are both 0 or a root pointer is null. A discriminant within
// 1e-10 of 0 (either bound included on the negative side) counts as 0.
MIVORA_API int ParabolResolve(double a, double b, double c, double* root1, double* root2);
// n! for n up to 12; 1 for n <= 1; -1 above 12, whose value does not fit 32 bits.
MIVORA_API int Factorial(int n);

#ifdef __cplusplus
} // extern "C"
#endif
