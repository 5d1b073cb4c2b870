// The device's C runtime for WCHAR strings: length, copy, compare, search, numbers, case.
#include "wce/wstr.h"

#include <climits>
#include <clocale>
#include <cstdlib>
#include <cwctype>

namespace {

// Case and classes outside ASCII come from glibc's Unicode tables through a UTF-8 locale
// object made once; without one, only ASCII is mapped.
locale_t UnicodeLocale() {
    // The locale is only handed to the _l functions and is never made current, so the rest of the
    // process keeps its own.
    static const locale_t locale = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
        if (!l) l = newlocale(LC_CTYPE_MASK, "en_US.UTF-8", locale_t(0));
        return l;
    }();
    return locale;
}

// Half of a surrogate pair is not a character by itself, so the callers give it no class and leave
// its case alone.
bool IsSurrogate(WCHAR c) {
    return c >= 0xD800 && c <= 0xDFFF;
}

template <int (*ClassOf)(wint_t, locale_t)> int Classify(WCHAR c) {
    if (IsSurrogate(c)) return 0;
    locale_t l = UnicodeLocale();
    return l ? ClassOf(c, l) != 0 : 0;
}

// Both units are widened to int, so the difference cannot overflow. The order is by code unit,
// which puts surrogates below 0xE000 to 0xFFFF.
int CompareUnits(WCHAR a, WCHAR b) {
    return int(a) - int(b);
}

// towlower without the call through the library's symbol table, for the string loops.
inline WCHAR Lower(WCHAR c) {
    if (c < 0x80) return c >= u'A' && c <= u'Z' ? WCHAR(c + 32) : c;
    if (IsSurrogate(c)) return c;
    locale_t l = UnicodeLocale();
    if (!l) return c;
    wint_t lower = towlower_l(c, l);
    // A mapping that does not fit in one unit is dropped, so strings can be changed in place
    // without growing.
    return lower <= 0xFFFF ? WCHAR(lower) : c;
}

// 99 is above the highest base, 36, so one "less than base" test rejects both foreign characters
// and digits too large for the base.
int DigitValue(WCHAR c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'z') return c - u'a' + 10;
    if (c >= u'A' && c <= u'Z') return c - u'A' + 10;
    return 99;
}

// The common part of wcstol and wcstoul: sign, base prefix and the magnitude, saturated at
// limit. Sets *overflow when the digits exceed limit; *end to the first unused character.
uint64_t ParseMagnitude(const WCHAR* s, WCHAR** end, int base, uint64_t limit, bool* negative,
                        bool* overflow) {
    const WCHAR* p = s;
    *negative = false;
    *overflow = false;
    if (base < 0 || base == 1 || base > 36) {
        if (end) *end = const_cast<WCHAR*>(s);
        return 0;
    }
    while (iswspace(*p))
        ++p;
    if (*p == u'+' || *p == u'-') *negative = *p++ == u'-';
    // The prefix is skipped only when a hexadecimal digit follows. In "0xg" just the "0" is the
    // number, and *end points at the 'x'.
    if ((base == 0 || base == 16) && p[0] == u'0' && (p[1] == u'x' || p[1] == u'X') &&
        DigitValue(p[2]) < 16) {
        p += 2;
        base = 16;
    } else if (base == 0) {
        base = p[0] == u'0' ? 8 : 10;
    }
    const WCHAR* digits = p;
    uint64_t value = 0;
    for (int d; (d = DigitValue(*p)) < base; ++p) {
        // Tests before multiplying, so value never exceeds limit. With limit 4294967295, base 10
        // and value 429496729, a 5 still fits but a 6 overflows. Once value equals limit every
        // further digit overflows too, and the loop runs on so that *end lands after the whole
        // number.
        if (value > (limit - d) / base) {
            *overflow = true;
            value = limit;
        } else {
            value = value * base + d;
        }
    }
    // Without digits *end goes back to the very start, before any skipped spaces and sign.
    if (end) *end = const_cast<WCHAR*>(p == digits ? s : p);
    return value;
}

// The caller's buffer must hold the result: up to 33 units for radix 2 with the terminator. A
// radix out of range gives an empty string.
WCHAR* UnsignedToText(uint32_t value, bool negative, WCHAR* buf, int radix) {
    if (radix < 2 || radix > 36) {
        buf[0] = 0;
        return buf;
    }
    WCHAR digits[33];
    int n = 0;
    // Runs at least once so that 0 gives "0".
    do {
        unsigned d = value % radix;
        digits[n++] = WCHAR(d < 10 ? u'0' + d : u'a' + d - 10);
        value /= radix;
    } while (value);
    WCHAR* out = buf;
    if (negative) *out++ = u'-';
    while (n)
        *out++ = digits[--n];
    *out = 0;
    return buf;
}

} // namespace

size_t wcslen(const WCHAR* s) {
    const WCHAR* p = s;
    while (*p)
        ++p;
    return size_t(p - s);
}

size_t wcsnlen(const WCHAR* s, size_t max) {
    size_t n = 0;
    while (n < max && s[n])
        ++n;
    return n;
}

WCHAR* wcscpy(WCHAR* dst, const WCHAR* src) {
    WCHAR* d = dst;
    while ((*d++ = *src++)) {
    }
    return dst;
}

// Fills the rest of the n units with zeros, but writes no terminator when src has n or more
// characters.
WCHAR* wcsncpy(WCHAR* dst, const WCHAR* src, size_t n) {
    size_t i = 0;
    for (; i < n && src[i]; ++i)
        dst[i] = src[i];
    for (; i < n; ++i)
        dst[i] = 0;
    return dst;
}

WCHAR* wcscat(WCHAR* dst, const WCHAR* src) {
    wcscpy(dst + wcslen(dst), src);
    return dst;
}

// Appends at most n characters and then a terminator, so dst needs room for its own length plus n
// plus 1.
WCHAR* wcsncat(WCHAR* dst, const WCHAR* src, size_t n) {
    WCHAR* d = dst + wcslen(dst);
    for (size_t i = 0; i < n && src[i]; ++i)
        *d++ = src[i];
    *d = 0;
    return dst;
}

int wcscmp(const WCHAR* a, const WCHAR* b) {
    while (*a && *a == *b)
        ++a, ++b;
    return CompareUnits(*a, *b);
}

int wcsncmp(const WCHAR* a, const WCHAR* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        // Stopping at a shared terminator keeps the loop from reading past the end of equal
        // strings shorter than n.
        if (a[i] != b[i] || !a[i]) return CompareUnits(a[i], b[i]);
    }
    return 0;
}

const WCHAR* wcschr(const WCHAR* s, WCHAR c) {
    for (;; ++s) {
        // The match is tested before the end, so searching for 0 returns the terminator's position
        // and not null.
        if (*s == c) return s;
        if (!*s) return nullptr;
    }
}

const WCHAR* wcsrchr(const WCHAR* s, WCHAR c) {
    const WCHAR* last = nullptr;
    for (;; ++s) {
        if (*s == c) last = s;
        if (!*s) return last;
    }
}

const WCHAR* wcsstr(const WCHAR* haystack, const WCHAR* needle) {
    if (!*needle) return haystack;
    size_t n = wcslen(needle);
    for (; *haystack; ++haystack) {
        // wcsncmp stops at the haystack's terminator, because needle has no zero within n, so a
        // short tail is not overrun.
        if (*haystack == *needle && wcsncmp(haystack, needle, n) == 0) return haystack;
    }
    return nullptr;
}

const WCHAR* wcspbrk(const WCHAR* s, const WCHAR* accept) {
    for (; *s; ++s) {
        if (wcschr(accept, *s)) return s;
    }
    return nullptr;
}

size_t wcsspn(const WCHAR* s, const WCHAR* accept) {
    size_t n = 0;
    // s[n] must be tested first: wcschr finds 0 at the end of accept, and the loop would run past
    // the terminator.
    while (s[n] && wcschr(accept, s[n]))
        ++n;
    return n;
}

size_t wcscspn(const WCHAR* s, const WCHAR* reject) {
    size_t n = 0;
    while (s[n] && !wcschr(reject, s[n]))
        ++n;
    return n;
}

LONG wcstol(const WCHAR* s, WCHAR** end, int base) {
    bool negative, overflow;
    // The magnitude of LONG_MIN is one more than LONG_MAX.
    uint64_t m = ParseMagnitude(s, end, base, uint64_t(INT32_MAX) + 1, &negative, &overflow);
    // A magnitude of 2147483648 is exactly INT32_MIN and larger ones saturate to it. Returning the
    // constant avoids negating a value that does not fit in LONG.
    if (negative) return m > uint64_t(INT32_MAX) ? INT32_MIN : -LONG(m);
    return m > uint64_t(INT32_MAX) ? INT32_MAX : LONG(m);
}

DWORD wcstoul(const WCHAR* s, WCHAR** end, int base) {
    bool negative, overflow;
    uint64_t m = ParseMagnitude(s, end, base, UINT32_MAX, &negative, &overflow);
    // Overflow wins over the sign. Otherwise a minus wraps around, so "-1" gives 4294967295.
    if (overflow) return UINT32_MAX;
    return negative ? DWORD(0u - uint32_t(m)) : DWORD(m);
}

WCHAR towlower(WCHAR c) {
    return Lower(c);
}

WCHAR towupper(WCHAR c) {
    if (c < 0x80) return c >= u'a' && c <= u'z' ? WCHAR(c - 32) : c;
    if (IsSurrogate(c)) return c;
    locale_t l = UnicodeLocale();
    if (!l) return c;
    wint_t upper = towupper_l(c, l);
    return upper <= 0xFFFF ? WCHAR(upper) : c;
}

int iswalpha(WCHAR c) {
    // Setting bit 32 folds capitals onto small letters: 'A' (65) becomes 97, while '@' becomes 96
    // and '[' becomes 123, both outside the range.
    if (c < 0x80) return (c | 32) >= u'a' && (c | 32) <= u'z';
    return Classify<iswalpha_l>(c);
}

// ASCII digits only, which _wtol relies on when it subtracts '0'.
int iswdigit(WCHAR c) {
    return c >= u'0' && c <= u'9';
}

int iswspace(WCHAR c) {
    if (c < 0x80) return c == u' ' || (c >= u'\t' && c <= u'\r');
    return Classify<iswspace_l>(c);
}

int iswupper(WCHAR c) {
    if (c < 0x80) return c >= u'A' && c <= u'Z';
    return Classify<iswupper_l>(c);
}

int iswlower(WCHAR c) {
    if (c < 0x80) return c >= u'a' && c <= u'z';
    return Classify<iswlower_l>(c);
}

int iswalnum(WCHAR c) {
    return iswdigit(c) || iswalpha(c);
}

int iswxdigit(WCHAR c) {
    return DigitValue(c) < 16;
}

int iswpunct(WCHAR c) {
    if (c < 0x80) return c > u' ' && c < 0x7F && !iswalnum(c);
    return Classify<iswpunct_l>(c);
}

int _wcsicmp(const WCHAR* a, const WCHAR* b) {
    // SIZE_MAX sets no practical limit, so the comparison ends at a difference or at the
    // terminator.
    return _wcsnicmp(a, b, SIZE_MAX);
}

int _wcsnicmp(const WCHAR* a, const WCHAR* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        // Both sides are folded to lower case, which also decides the order: '_' (0x5F) sorts
        // before every letter.
        WCHAR la = Lower(a[i]), lb = Lower(b[i]);
        if (la != lb || !la) return CompareUnits(la, lb);
    }
    return 0;
}

int wcsicmp(const WCHAR* a, const WCHAR* b) {
    return _wcsnicmp(a, b, SIZE_MAX);
}

int wcsnicmp(const WCHAR* a, const WCHAR* b, size_t n) {
    return _wcsnicmp(a, b, n);
}

WCHAR* _wcslwr(WCHAR* s) {
    for (WCHAR* p = s; *p; ++p)
        *p = Lower(*p);
    return s;
}

WCHAR* _wcsupr(WCHAR* s) {
    for (WCHAR* p = s; *p; ++p)
        *p = towupper(*p);
    return s;
}

// The copy comes from malloc and belongs to the caller, who releases it with free. Null is
// returned for null input or when the allocation fails.
WCHAR* _wcsdup(const WCHAR* s) {
    if (!s) return nullptr;
    size_t bytes = (wcslen(s) + 1) * sizeof(WCHAR);
    auto* copy = static_cast<WCHAR*>(std::malloc(bytes));
    if (copy) std::memcpy(copy, s, bytes);
    return copy;
}

// Unlike wcstol this does not saturate: "4294967297" wraps to 1. Text without digits gives 0.
LONG _wtol(const WCHAR* s) {
    while (iswspace(*s))
        ++s;
    bool negative = false;
    if (*s == u'+' || *s == u'-') negative = *s++ == u'-';
    uint32_t value = 0; // unsigned arithmetic: wraps without undefined behaviour
    for (; iswdigit(*s); ++s)
        value = value * 10u + uint32_t(*s - u'0');
    return LONG(negative ? 0u - value : value);
}

int _wtoi(const WCHAR* s) {
    return _wtol(s);
}

WCHAR* _itow(int value, WCHAR* buf, int radix) {
    return _ltow(value, buf, radix);
}

WCHAR* _ltow(LONG value, WCHAR* buf, int radix) {
    // Only radix 10 shows a minus. Other radixes print the 32-bit pattern, so -1 in radix 16 is
    // "ffffffff".
    bool negative = radix == 10 && value < 0;
    uint32_t magnitude = negative ? 0u - uint32_t(value) : uint32_t(value);
    return UnsignedToText(magnitude, negative, buf, radix);
}

WCHAR* _ultow(DWORD value, WCHAR* buf, int radix) {
    return UnsignedToText(value, false, buf, radix);
}
