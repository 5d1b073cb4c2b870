// Basic types, handles, records and result codes of the device API.
//
// Integer types keep the sizes they have on the device (BOOL, LONG and HRESULT are 32-bit
// signed, DWORD and COLORREF 32-bit unsigned) although this build is 64-bit; pointers,
// handles and WPARAM/LPARAM are pointer-sized. Text is UTF-16: WCHAR is char16_t.
#pragma once

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>
#include <cstring>
#else
// The types, records and result codes are C as well, for C programs of the libraries' C API.
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <uchar.h>
// C11 asserts at compile time with a message only.
#undef static_assert
// Takes the condition alone and turns its own text into the message. A call that also passes a
// message would hand _Static_assert three arguments and not compile as C.
#define static_assert(...) _Static_assert(__VA_ARGS__, #__VA_ARGS__)
#endif

// Functions of the platform's C API. The platform is one shared library, like the device's
// core DLL; its functions have C linkage unless an overload on WCHAR needs C++ linkage.
#define WINAPI
#define CALLBACK
#define APIENTRY
#define STDMETHODCALLTYPE
#ifdef __cplusplus
// extern "C" gives C and C++ callers the same unmangled symbol, and default visibility exports it
// even when the library is built with hidden symbols.
#define WINBASEAPI extern "C" __attribute__((visibility("default")))
#else
#define WINBASEAPI extern __attribute__((visibility("default")))
#endif
// No extern "C" here: overloads need mangled names to be told apart, so functions marked with this
// can be called from C++ only.
#define WCE_CPP_API __attribute__((visibility("default")))

typedef int32_t BOOL;
typedef uint8_t BYTE;
typedef uint8_t UCHAR;
typedef uint16_t WORD;
typedef uint16_t USHORT;
typedef uint32_t DWORD;
typedef uint32_t UINT;
typedef uint32_t ULONG;
typedef int32_t INT;
// Not the built-in long, which is 64 bits on LP64 platforms such as 64-bit Linux and would change
// record layouts.
typedef int32_t LONG;
typedef int16_t SHORT;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef uint64_t DWORD64;
// An ordinary typedef here, so "unsigned __int64" does not compile; use ULONGLONG for the unsigned
// type.
typedef int64_t __int64;
typedef float FLOAT;
typedef double DOUBLE;
typedef char CHAR;
// Literals need the u"..." form. L"..." is made of wchar_t, which is a different type and 4 bytes
// wide on Linux.
typedef char16_t WCHAR;
typedef WCHAR TCHAR;
typedef WCHAR OLECHAR;
typedef void VOID;
typedef BOOL* PBOOL;
typedef BOOL* LPBOOL;
typedef BYTE* PBYTE;
typedef BYTE* LPBYTE;
typedef WORD* PWORD;
typedef WORD* LPWORD;
typedef DWORD* PDWORD;
typedef DWORD* LPDWORD;
typedef LONG* PLONG;
typedef LONG* LPLONG;
typedef INT* LPINT;
typedef UINT* PUINT;
typedef void* PVOID;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef CHAR* PSTR;
typedef CHAR* LPSTR;
typedef const CHAR* PCSTR;
typedef const CHAR* LPCSTR;
typedef WCHAR* PWSTR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* PCWSTR;
typedef const WCHAR* LPCWSTR;
typedef WCHAR* LPTSTR;
typedef const WCHAR* LPCTSTR;
typedef WCHAR* LPOLESTR;
typedef const WCHAR* LPCOLESTR;

typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t DWORD_PTR;
typedef size_t SIZE_T;
// WPARAM is unsigned and LPARAM signed, so a negative 32-bit value widened into LPARAM keeps its
// sign.
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;

typedef LONG HRESULT;
typedef DWORD COLORREF;
typedef COLORREF* LPCOLORREF;
typedef WORD LANGID;
typedef DWORD LCID;
typedef WORD ATOM;
typedef DWORD ACCESS_MASK;
typedef ACCESS_MASK REGSAM;

static_assert(sizeof(BOOL) == 4 && sizeof(INT) == 4 && sizeof(LONG) == 4);
static_assert(sizeof(DWORD) == 4 && sizeof(UINT) == 4 && sizeof(COLORREF) == 4);
static_assert(sizeof(HRESULT) == 4 && sizeof(WORD) == 2 && sizeof(BYTE) == 1);
static_assert(sizeof(WCHAR) == 2);
static_assert(sizeof(WPARAM) == sizeof(void*) && sizeof(LPARAM) == sizeof(void*));

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#ifndef NULL
// Reached only if no header has defined NULL yet. The standard headers included above do define
// it, so C code does not meet nullptr here.
#define NULL nullptr
#endif

#define MAX_PATH 260
#define INFINITE 0xFFFFFFFFu

// Handles are distinct pointer types, so that an HDC is not taken for an HWND.
typedef void* HANDLE;
typedef HANDLE* PHANDLE;
typedef HANDLE* LPHANDLE;
// Each use makes its own struct type, so mixing two kinds of handle is a type mismatch for the
// compiler. The struct only serves as a pointer target. Any such handle still converts to HANDLE
// implicitly, but the way back needs a cast in C++. The caller supplies the closing semicolon.
#define DECLARE_HANDLE(name)                                                                      \
    struct name##__ {                                                                             \
        int unused;                                                                               \
    };                                                                                            \
    typedef struct name##__* name
DECLARE_HANDLE(HWND);
DECLARE_HANDLE(HKEY);
DECLARE_HANDLE(HINSTANCE);
DECLARE_HANDLE(HDC);
DECLARE_HANDLE(HBITMAP);
DECLARE_HANDLE(HBRUSH);
DECLARE_HANDLE(HPEN);
DECLARE_HANDLE(HFONT);
DECLARE_HANDLE(HRGN);
DECLARE_HANDLE(HPALETTE);
DECLARE_HANDLE(HICON);
DECLARE_HANDLE(HMENU);
DECLARE_HANDLE(HRSRC);
DECLARE_HANDLE(HIMAGELIST);
DECLARE_HANDLE(HMONITOR);
typedef HINSTANCE HMODULE;
typedef HICON HCURSOR;
// Being void*, it takes an HBITMAP, HPEN, HBRUSH or HFONT without a cast, at the price of no type
// checking.
typedef HANDLE HGDIOBJ;
typedef HANDLE HLOCAL;
typedef HANDLE HGLOBAL;
typedef HKEY* PHKEY;
// All bits set, so it is not null: a plain null test does not catch it.
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)

// Integer packing.
#define LOWORD(l) ((WORD)(((DWORD_PTR)(l)) & 0xffff))
// Takes bits 16 to 31 and drops the upper half of a 64-bit argument. For 0x12345678, LOWORD gives
// 0x5678 and HIWORD 0x1234.
#define HIWORD(l) ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xffff))
#define LOBYTE(w) ((BYTE)(((DWORD_PTR)(w)) & 0xff))
#define HIBYTE(w) ((BYTE)((((DWORD_PTR)(w)) >> 8) & 0xff))
#define MAKEWORD(a, b) ((WORD)(((BYTE)(((DWORD_PTR)(a)) & 0xff)) | ((WORD)((BYTE)(((DWORD_PTR)(b)) & 0xff))) << 8))
// The low word comes first: MAKELONG(0x5678, 0x1234) is 0x12345678. The high word is widened to
// DWORD before the shift, so that bit 15 does not shift into the sign bit of an int.
#define MAKELONG(a, b) ((LONG)(((WORD)(((DWORD_PTR)(a)) & 0xffff)) | ((DWORD)((WORD)(((DWORD_PTR)(b)) & 0xffff))) << 16))
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))
// The step through DWORD stops sign extension: MAKELPARAM(0, 0x8000) is 0x80000000, not
// 0xFFFFFFFF80000000. Negative halves survive as 16-bit patterns: -5 is stored as 0xFFFB, and
// reading it back through short gives -5 again.
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)MAKELONG(l, h))
// The primary language fills the low 10 bits and the sublanguage those above: Chinese (4) with
// simplified (2) gives 0x0804. p is not masked, so it must stay below 0x400.
#define MAKELANGID(p, s) ((((WORD)(s)) << 10) | (WORD)(p))
#define PRIMARYLANGID(lgid) ((WORD)(lgid) & 0x3ff)
#define SUBLANGID(lgid) ((WORD)(lgid) >> 10)
#define LANG_CHINESE 0x04
#define LANG_ENGLISH 0x09
#define SUBLANG_CHINESE_TRADITIONAL 0x01
#define SUBLANG_CHINESE_SIMPLIFIED 0x02

// Colours: 0x00BBGGRR.
#define RGB(r, g, b) ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(rgb) ((BYTE)(rgb))
#define GetGValue(rgb) ((BYTE)(((WORD)(rgb)) >> 8))
// The BYTE cast drops bits 24 to 31, so a marker such as 0xFF000000 reads as blue 0. RGB(0x11,
// 0x22, 0x33) is 0x00332211, whose blue is 0x33.
#define GetBValue(rgb) ((BYTE)((rgb) >> 16))

// Geometry records; right and bottom are exclusive.
typedef struct tagRECT {
    LONG left;
    LONG top;
    // The width is right - left with no 1 added: left 10 and right 30 cover columns 10 to 29, 20
    // in all.
    LONG right;
    LONG bottom;
} RECT, *PRECT, *LPRECT;
typedef const RECT* LPCRECT;
typedef struct tagPOINT {
    LONG x;
    LONG y;
} POINT, *PPOINT, *LPPOINT;
typedef struct tagSIZE {
    LONG cx;
    LONG cy;
} SIZE, *PSIZE, *LPSIZE;
typedef struct tagPOINTS {
    SHORT x;
    SHORT y;
} POINTS;
static_assert(sizeof(RECT) == 16 && offsetof(RECT, bottom) == 12);
static_assert(sizeof(POINT) == 8 && sizeof(SIZE) == 8);

// Times.
typedef struct _FILETIME {
    // Two DWORDs need only 4-byte alignment, so join the halves through ULARGE_INTEGER instead of
    // casting the pointer to a 64-bit type.
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
} FILETIME, *PFILETIME, *LPFILETIME;
typedef struct _SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
} SYSTEMTIME, *PSYSTEMTIME, *LPSYSTEMTIME;
static_assert(sizeof(FILETIME) == 8 && sizeof(SYSTEMTIME) == 16);

// Taken by the Create functions of files, folders, keys, events and threads; the device has
// no security, so it is accepted and ignored.
typedef struct _SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *PSECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

typedef union _LARGE_INTEGER {
    // The halves overlay QuadPart, low half first, which matches little-endian machines only. The
    // sign lives in HighPart: -1 reads as LowPart 0xFFFFFFFF and HighPart -1.
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
} LARGE_INTEGER, *PLARGE_INTEGER;
typedef union _ULARGE_INTEGER {
    struct {
        DWORD LowPart;
        DWORD HighPart;
    } u;
    ULONGLONG QuadPart;
} ULARGE_INTEGER, *PULARGE_INTEGER;

// GUIDs.
typedef struct _GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
} GUID;
// 4 + 2 + 2 + 8 bytes leave no padding, which the memcmp comparisons below rely on.
static_assert(sizeof(GUID) == 16);
typedef GUID IID;
typedef GUID CLSID;
typedef GUID* LPGUID;
typedef IID* LPIID;
typedef CLSID* LPCLSID;
#ifdef __cplusplus
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;
inline bool IsEqualGUID(REFGUID a, REFGUID b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
// IID and CLSID are typedefs of GUID, so these operators serve them too.
inline bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }
inline bool operator!=(REFGUID a, REFGUID b) { return !IsEqualGUID(a, b); }
// As an inline variable, the name is one object shared by every source file that includes the
// definition.
#define DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)                              \
    inline constexpr GUID name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}
#else
// C passes GUIDs by address where C++ passes them by reference.
typedef const GUID* REFGUID;
typedef const IID* REFIID;
typedef const CLSID* REFCLSID;
#define IsEqualGUID(a, b) (memcmp((a), (b), sizeof(GUID)) == 0)
// Each C source file gets its own copy, so compare GUIDs by content and not by address.
#define DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)                              \
    static const GUID name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}
#endif
#define IsEqualIID(a, b) IsEqualGUID(a, b)
#define IsEqualCLSID(a, b) IsEqualGUID(a, b)

// Results of the COM layer.
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
// Only the sign bit decides, so S_FALSE (1) counts as success.
#define FAILED(hr) (((HRESULT)(hr)) < 0)
// MAKE_HRESULT(1, 7, 5) is 0x80070005, the value of E_ACCESSDENIED. code is not masked, so
// anything above 0xFFFF would spill into the facility bits.
#define MAKE_HRESULT(sev, fac, code)                                                              \
    ((HRESULT)(((unsigned long)(sev) << 31) | ((unsigned long)(fac) << 16) | ((unsigned long)(code))))
// Zero stays S_OK and negative values pass through as results already made; 87 (0x57) becomes
// 0x80070057, E_INVALIDARG. x is evaluated twice, so pass no expression with side effects.
#define HRESULT_FROM_WIN32(x)                                                                     \
    ((HRESULT)(x) <= 0 ? ((HRESULT)(x)) : ((HRESULT)(((x) & 0x0000FFFF) | (7 << 16) | 0x80000000)))
#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
// The cast matters: where long is 64 bits the bare constant is positive and would never equal a
// negative HRESULT.
#define E_NOTIMPL ((HRESULT)0x80004001L)
#define E_NOINTERFACE ((HRESULT)0x80004002L)
#define E_POINTER ((HRESULT)0x80004003L)
#define E_ABORT ((HRESULT)0x80004004L)
#define E_FAIL ((HRESULT)0x80004005L)
#define E_UNEXPECTED ((HRESULT)0x8000FFFFL)
#define E_ACCESSDENIED ((HRESULT)0x80070005L)
#define E_HANDLE ((HRESULT)0x80070006L)
#define E_OUTOFMEMORY ((HRESULT)0x8007000EL)
#define E_INVALIDARG ((HRESULT)0x80070057L)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110L)
#define CLASS_E_CLASSNOTAVAILABLE ((HRESULT)0x80040111L)
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154L)
#define CO_E_CLASSSTRING ((HRESULT)0x800401F3L)
#define CONNECT_E_NOCONNECTION ((HRESULT)0x80040200L)
#define CONNECT_E_ADVISELIMIT ((HRESULT)0x80040201L)
#define CONNECT_E_CANNOTCONNECT ((HRESULT)0x80040202L)
// Same value as CONNECT_E_ADVISELIMIT, so the two cannot both be cases of one switch; the call
// that returned it tells which is meant.
#define SELFREG_E_CLASS ((HRESULT)0x80040201L)
#define DISP_E_MEMBERNOTFOUND ((HRESULT)0x80020003L)

// Win32 error codes (GetLastError, and the registry's return values).
#define ERROR_SUCCESS 0L
#define NO_ERROR 0L
#define ERROR_INVALID_FUNCTION 1L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_TOO_MANY_OPEN_FILES 4L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_BAD_FORMAT 11L
#define ERROR_INVALID_DATA 13L
// HRESULT_FROM_WIN32 turns this one (14) into E_OUTOFMEMORY; ERROR_NOT_ENOUGH_MEMORY (8) becomes
// 0x80070008, which does not compare equal to it.
#define ERROR_OUTOFMEMORY 14L
#define ERROR_NO_MORE_FILES 18L
#define ERROR_WRITE_PROTECT 19L
#define ERROR_SHARING_VIOLATION 32L
#define ERROR_LOCK_VIOLATION 33L
#define ERROR_HANDLE_EOF 38L
#define ERROR_NOT_SUPPORTED 50L
#define ERROR_FILE_EXISTS 80L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_DISK_FULL 112L
#define ERROR_CALL_NOT_IMPLEMENTED 120L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_INVALID_NAME 123L
#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_PROC_NOT_FOUND 127L
#define ERROR_NEGATIVE_SEEK 131L
#define ERROR_DIR_NOT_EMPTY 145L
#define ERROR_BUSY 170L
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_FILENAME_EXCED_RANGE 206L
#define ERROR_MORE_DATA 234L
#define ERROR_NO_MORE_ITEMS 259L
#define ERROR_DIRECTORY 267L
#define ERROR_NO_UNICODE_TRANSLATION 1113L
#define ERROR_INVALID_WINDOW_HANDLE 1400L
#define ERROR_INVALID_MENU_HANDLE 1401L
#define ERROR_CLASS_ALREADY_EXISTS 1410L
#define ERROR_CLASS_DOES_NOT_EXIST 1411L
#define ERROR_CLASS_HAS_WINDOWS 1412L
#define ERROR_RESOURCE_DATA_NOT_FOUND 1812L
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813L
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L
#define ERROR_BADDB 1009L
#define ERROR_BADKEY 1010L
#define ERROR_CANTOPEN 1011L
#define ERROR_CANTREAD 1012L
#define ERROR_CANTWRITE 1013L
#define ERROR_KEY_DELETED 1018L
#define ERROR_TIMEOUT 1460L
#define ERROR_INVALID_FLAGS 1004L
// Not the same number as ERROR_TIMEOUT (1460); a test for one misses the other.
#define WAIT_TIMEOUT 258L
