// Mivora: the helper library for device programs. This header declares every export.
// Plain functions have C linkage; text functions come as A (ANSI code page bytes) and W
// (UTF-16) twins with the same behaviour. Buffers and lists a function fills for its caller
// belong to the caller.
#pragma once

#include "wce/windows.h"

#define MIVORA_API __attribute__((visibility("default")))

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
    void FindAllCallBack(CPtrListCtrl& out, int (*match)(void* element, void* param),
                         void* param);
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
    void FindAllCallBack(CPtrArrayCtrl& out, int (*match)(void* element, void* param),
                         void* param);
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

// ---- Strings and memory ------------------------------------------------------------------

// A character set is a CPtrListCtrl of character codes stored as pointer-sized integers (the
// A functions look bytes up as signed values); a null set is empty. Looking a character up
// moves the set's find state, so one set must not be used by two threads at once.
// A string list is a CPtrListCtrl of heap strings (malloc), freed with DelDevideList.
// Letter-insensitive equality: identical, or both letters whose codes differ by 32.
//
// MemFindBuf, StrDelCharSet, GetStringLength and MemFindChr catch a memory access fault in
// the caller's memory and end with their failure result (null, 0 or nothing).
extern "C" {

// The first occurrence of the pattern lying wholly inside the first dataLength elements,
// compared exactly or (exact == 0) letter-insensitively; null when none. After a partial
// match of k elements the search resumes k elements further on.
MIVORA_API LPCSTR MemFindBufA(LPCSTR data, int dataLength, LPCSTR pattern, int patternLength,
                              BOOL exact);
MIVORA_API LPCWSTR MemFindBufW(LPCWSTR data, int dataLength, LPCWSTR pattern,
                               int patternLength, BOOL exact);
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
MIVORA_API void DevideStringBySymbolA(LPCSTR text, int length, CHAR separator,
                                      CPtrListCtrl* list);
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
// Exactly width digits of value in base 2..36, zero-padded, upper-case letters, terminated;
// higher digits are lost and a negative value shows its magnitude. Returns buffer, or null
// (nothing written) for a null buffer, a negative width or a base outside 2..36.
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

} // extern "C"

// ---- Formats and registry helpers --------------------------------------------------------

// ---- Paths and file names ----------------------------------------------------------------

// ---- Files and folders -------------------------------------------------------------------

// ---- Bitmaps and pixel buffers -----------------------------------------------------------

// Pixel layouts: RGB565 (red 11-15, green 5-10, blue 0-4), RGB555 (red 10-14, green 5-9,
// blue 0-4) and RGB666 in 32 bits (red 12-17, green 6-11, blue 0-5, bits 18-31 zero). Raw
// buffers hold rows one after another from the top row down, without gaps.

extern "C" {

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

} // extern "C"

// ---- Drawing -----------------------------------------------------------------------------

// Each helper creates the pens, brushes and memory DCs it needs, restores what it selected
// into the caller's DC and deletes what it created. Rectangles are exclusive at right and
// bottom.

extern "C" {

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
// The colour at t between a (t <= 0) and b (t >= 1), each channel truncated toward a.
MIVORA_API COLORREF GradientColor(COLORREF a, COLORREF b, double t);

// Rectangle helpers over windows; FALSE and nothing changed for a null window or rectangle.
MIVORA_API BOOL WCEClientToScreen(HWND window, RECT* rect);
// MoveWindow to (left, top) with size (right - left) x (bottom - top).
MIVORA_API BOOL WCEMoveWindow(HWND window, const RECT* rect, BOOL repaint);

} // extern "C"

// ---- Colour-space conversion -------------------------------------------------------------

// ---- Image composition and mixing --------------------------------------------------------

// ---- DirectShow --------------------------------------------------------------------------

// ---- System and windows ------------------------------------------------------------------

// ---- Network -----------------------------------------------------------------------------

// ---- Sorting and maths -------------------------------------------------------------------
