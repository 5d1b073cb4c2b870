// The device's C runtime for WCHAR (UTF-16) strings.
//
// Functions whose names glibc already uses for wchar_t are C++ overloads on WCHAR, so that
// both sets coexist; the device-only names (_wcsicmp, _wtol, wsprintfW, ...) have C linkage.
// As on the device, null string arguments are not checked except where noted.
//
// Case mapping and classification cover the whole Basic Multilingual Plane; surrogate code
// units are neither letters nor changed by case mapping. iswdigit is true for '0' to '9'
// only; other decimal digits (full-width, Arabic-Indic, ...) count as letters.
#pragma once

#include <cstdarg>
// The standard headers that take the address of glibc's wchar_t functions (std::stol and
// friends) must see them before the WCHAR overloads below exist, or the address becomes
// ambiguous; include them first so that any order of includes works for the product.
#include <cwchar>
#include <string>

#include "wce/types.h"

// Length, copy, concatenation, comparison.
WCE_CPP_API size_t wcslen(const WCHAR* s);
WCE_CPP_API size_t wcsnlen(const WCHAR* s, size_t max);
WCE_CPP_API WCHAR* wcscpy(WCHAR* dst, const WCHAR* src);
// Copies at most n characters and pads the rest of the n with zeros; no terminator is
// written when src has n characters or more.
WCE_CPP_API WCHAR* wcsncpy(WCHAR* dst, const WCHAR* src, size_t n);
WCE_CPP_API WCHAR* wcscat(WCHAR* dst, const WCHAR* src);
// Appends at most n characters and always terminates.
WCE_CPP_API WCHAR* wcsncat(WCHAR* dst, const WCHAR* src, size_t n);
WCE_CPP_API int wcscmp(const WCHAR* a, const WCHAR* b);
WCE_CPP_API int wcsncmp(const WCHAR* a, const WCHAR* b, size_t n);

// Search. The non-const forms return a pointer into the caller's writable string.
WCE_CPP_API const WCHAR* wcschr(const WCHAR* s, WCHAR c);
WCE_CPP_API const WCHAR* wcsrchr(const WCHAR* s, WCHAR c);
WCE_CPP_API const WCHAR* wcsstr(const WCHAR* haystack, const WCHAR* needle);
WCE_CPP_API const WCHAR* wcspbrk(const WCHAR* s, const WCHAR* accept);
inline WCHAR* wcschr(WCHAR* s, WCHAR c) {
    return const_cast<WCHAR*>(wcschr(static_cast<const WCHAR*>(s), c));
}
inline WCHAR* wcsrchr(WCHAR* s, WCHAR c) {
    return const_cast<WCHAR*>(wcsrchr(static_cast<const WCHAR*>(s), c));
}
inline WCHAR* wcsstr(WCHAR* haystack, const WCHAR* needle) {
    return const_cast<WCHAR*>(wcsstr(static_cast<const WCHAR*>(haystack), needle));
}
inline WCHAR* wcspbrk(WCHAR* s, const WCHAR* accept) {
    return const_cast<WCHAR*>(wcspbrk(static_cast<const WCHAR*>(s), accept));
}
WCE_CPP_API size_t wcsspn(const WCHAR* s, const WCHAR* accept);
WCE_CPP_API size_t wcscspn(const WCHAR* s, const WCHAR* reject);

// Number parsing with the device's 32-bit long: leading white space, an optional sign, for
// base 0 or 16 an optional "0x", for base 0 a leading "0" selects octal. Out-of-range values
// clamp (LONG_MIN/LONG_MAX, 0xFFFFFFFF). end, when given, receives the first character not
// used, or s when there was no number.
WCE_CPP_API LONG wcstol(const WCHAR* s, WCHAR** end, int base);
WCE_CPP_API DWORD wcstoul(const WCHAR* s, WCHAR** end, int base);

// Case mapping and classification of one UTF-16 code unit.
WCE_CPP_API WCHAR towlower(WCHAR c);
WCE_CPP_API WCHAR towupper(WCHAR c);
WCE_CPP_API int iswalpha(WCHAR c);
WCE_CPP_API int iswdigit(WCHAR c);
WCE_CPP_API int iswspace(WCHAR c);
WCE_CPP_API int iswupper(WCHAR c);
WCE_CPP_API int iswlower(WCHAR c);
WCE_CPP_API int iswalnum(WCHAR c);
WCE_CPP_API int iswxdigit(WCHAR c);
WCE_CPP_API int iswpunct(WCHAR c);

// Device-only names.
// Case-insensitive comparison: both sides are compared lower-cased.
WINBASEAPI int _wcsicmp(const WCHAR* a, const WCHAR* b);
WINBASEAPI int _wcsnicmp(const WCHAR* a, const WCHAR* b, size_t n);
WINBASEAPI int wcsicmp(const WCHAR* a, const WCHAR* b);
WINBASEAPI int wcsnicmp(const WCHAR* a, const WCHAR* b, size_t n);
// In-place case conversion; return s.
WINBASEAPI WCHAR* _wcslwr(WCHAR* s);
WINBASEAPI WCHAR* _wcsupr(WCHAR* s);
// A copy on the C heap (free it with free()); null for a null string or without memory.
WINBASEAPI WCHAR* _wcsdup(const WCHAR* s);
// Leading white space, an optional sign, then decimal digits up to the first non-digit.
// There is no range check: the value wraps modulo 2^32, as the device's runtime does.
WINBASEAPI LONG _wtol(const WCHAR* s);
WINBASEAPI int _wtoi(const WCHAR* s);
// Integer to text in radix 2 to 36 (lower-case letters); only radix 10 shows a minus sign,
// other radices print the value's two's-complement bits. An invalid radix gives "".
// The buffer must hold 33 characters (radix 2). Return buf.
WINBASEAPI WCHAR* _itow(int value, WCHAR* buf, int radix);
WINBASEAPI WCHAR* _ltow(LONG value, WCHAR* buf, int radix);
WINBASEAPI WCHAR* _ultow(DWORD value, WCHAR* buf, int radix);

// Formatting.
//
// Conversions: %d %i %u %x %X %o %c %C %s %S %p %% and %e %E %f %g %G; flags - 0 + space #;
// width and precision as digits or *. Sizes: h (16-bit), l (32-bit, the device's long),
// ll and I64 (64-bit), I and z (pointer-sized). %s, %ls and %ws take a WCHAR string, %hs and
// %S a char string (its bytes widened one to one); %c takes a WCHAR passed as int, %hc and
// %C a char. A null string prints "(null)". %p prints the pointer's hex digits, upper case,
// zero-padded to the pointer's width. %n is not supported: it prints nothing and consumes
// no argument. An unknown conversion prints its character.

// Unbounded, as on the device: out must be large enough. Returns the characters written
// without the terminator.
WINBASEAPI int wsprintfW(WCHAR* out, const WCHAR* fmt, ...);
WINBASEAPI int wvsprintfW(WCHAR* out, const WCHAR* fmt, va_list args);
// Bounded by count characters. When the text and its terminator fit, returns its length.
// When the text has exactly count characters, they are stored without a terminator and
// count is returned; when it is longer, count characters are stored without a terminator
// and -1 is returned.
WINBASEAPI int _snwprintf(WCHAR* out, size_t count, const WCHAR* fmt, ...);
WINBASEAPI int _vsnwprintf(WCHAR* out, size_t count, const WCHAR* fmt, va_list args);
// Bounded by count characters including the terminator. When the text does not fit, it is
// cut to count - 1 characters, terminated (when count > 0) and -1 is returned.
WCE_CPP_API int swprintf(WCHAR* out, size_t count, const WCHAR* fmt, ...);
WCE_CPP_API int vswprintf(WCHAR* out, size_t count, const WCHAR* fmt, va_list args);
