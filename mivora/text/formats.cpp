// Text forms of colours, rectangles and times of day, as settings store them.
#include <cstring>

#include "mivora/mivora.h"

namespace {

// A field before a comma may hold at most this many characters; the last field collects at
// most this many digits.
constexpr int kMaxField = 9;
constexpr LONGLONG kSecondsPerDay = 86400;

bool IsSpace(CHAR c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
bool IsSpace(WCHAR c) {
    return iswspace(c) != 0;
}
template <class C> bool IsDigit(C c) {
    return c >= '0' && c <= '9';
}
template <class C> bool IsBlank(C c) {
    return c == ' ' || c == '\t';
}

// The C runtime's atol over [begin, end): leading white space, an optional sign, then digits
// up to the first non-digit; the value wraps modulo 2^32.
template <class C> LONG DecimalValue(const C* begin, const C* end) {
    while (begin < end && IsSpace(*begin))
        ++begin;
    bool negative = false;
    if (begin < end && (*begin == '-' || *begin == '+')) negative = *begin++ == '-';
    DWORD value = 0;
    for (; begin < end && IsDigit(*begin); ++begin)
        value = value * 10 + DWORD(*begin - '0');
    return static_cast<LONG>(negative ? 0u - value : value);
}

// The field from pos up to the next comma; pos moves past the comma. False when there is no
// comma or the field is too long.
template <class C> bool FieldBeforeComma(const C*& pos, LONG& value) {
    const C* comma = pos;
    while (*comma && *comma != ',')
        ++comma;
    if (!*comma || comma - pos > kMaxField) return false;
    value = DecimalValue(pos, comma);
    pos = comma + 1;
    return true;
}

// The last field: up to kMaxField digits, blanks skipped, ended by any other character. False
// when it holds no digit (a sign before it included).
template <class C> bool LastField(const C* pos, LONG& value) {
    DWORD digits = 0;
    int count = 0;
    for (; *pos && count < kMaxField; ++pos) {
        if (IsBlank(*pos)) continue;
        if (!IsDigit(*pos)) break;
        digits = digits * 10 + DWORD(*pos - '0');
        ++count;
    }
    value = static_cast<LONG>(digits);
    return count > 0;
}

int Length(LPCSTR s) {
    return static_cast<int>(strlen(s));
}
int Length(LPCWSTR s) {
    return static_cast<int>(wcslen(s));
}
LPCSTR FindLetters(LPCSTR text, LPCSTR word, int n) {
    return MemFindBufA(text, Length(text), word, n, FALSE);
}
LPCWSTR FindLetters(LPCWSTR text, LPCWSTR word, int n) {
    return MemFindBufW(text, Length(text), word, n, FALSE);
}

// The numbers of a colour or rectangle text: the text must contain the word in any letter
// case; the numbers start at the first digit of the whole text. count - 1 comma-ended fields
// are read as signed numbers, then the last one as unsigned digits.
template <class C>
bool ParseNumbers(const C* text, const C* word, int wordLength, LONG* values, int count) {
    if (!text || !FindLetters(text, word, wordLength)) return false;
    const C* pos = text;
    while (*pos && !IsDigit(*pos))
        ++pos;
    if (!*pos) return false;
    for (int i = 0; i < count - 1; ++i) {
        if (!FieldBeforeComma(pos, values[i])) return false;
    }
    return LastField(pos, values[count - 1]);
}

template <class C> COLORREF StringToColor(const C* text) {
    static const C kWord[] = {'R', 'G', 'B'};
    LONG rgb[3];
    if (!ParseNumbers(text, kWord, 3, rgb, 3)) return static_cast<COLORREF>(-1);
    return RGB(rgb[0] & 0xFF, rgb[1] & 0xFF, rgb[2] & 0xFF);
}

template <class C> RECT StringToRect(const C* text) {
    static const C kWord[] = {'R', 'E', 'C', 'T'};
    LONG v[4];
    if (!ParseNumbers(text, kWord, 4, v, 4)) return RECT{0, 0, 0, 0};
    return RECT{v[0], v[1], v[2], v[3]};
}

// Copies the ASCII text of a wide formatter into a byte buffer; returns its length.
int NarrowCopy(LPSTR out, LPCWSTR text, int length) {
    WideCharToMultiByte(CP_ACP, 0, text, length + 1, out, length + 1, nullptr, nullptr);
    return length;
}

LONGLONG TimeOfDay(LONGLONG seconds) {
    if (seconds < 0) return 0;
    return seconds % kSecondsPerDay;
}

} // namespace

int FormatColorToStringW(COLORREF color, LPWSTR text) {
    if (!text) return 0;
    return wsprintfW(text, u"RGB(%d,%d,%d)", int(color & 0xFF), int(color >> 8 & 0xFF),
                     int(color >> 16 & 0xFF));
}

int FormatColorToStringA(COLORREF color, LPSTR text) {
    if (!text) return 0;
    WCHAR wide[32];
    return NarrowCopy(text, wide, FormatColorToStringW(color, wide));
}

int FormatRectToStringW(LONG left, LONG top, LONG right, LONG bottom, LPWSTR text) {
    if (!text) return 0;
    return wsprintfW(text, u"RECT(%d,%d,%d, %d)", int(left), int(top), int(right), int(bottom));
}

int FormatRectToStringA(LONG left, LONG top, LONG right, LONG bottom, LPSTR text) {
    if (!text) return 0;
    WCHAR wide[64];
    return NarrowCopy(text, wide, FormatRectToStringW(left, top, right, bottom, wide));
}

COLORREF FormatStringToColorW(LPCWSTR text) {
    return StringToColor(text);
}
COLORREF FormatStringToColorA(LPCSTR text) {
    return StringToColor(text);
}
RECT FormatStringToRectW(LPCWSTR text) {
    return StringToRect(text);
}
RECT FormatStringToRectA(LPCSTR text) {
    return StringToRect(text);
}

int FormatTimeToString(LONGLONG seconds, LPWSTR text) {
    if (!text) return 0;
    const int s = static_cast<int>(TimeOfDay(seconds));
    return wsprintfW(text, u"%02d:%02d:%02d", s / 3600, s % 3600 / 60, s % 60);
}

LONGLONG FormatStringToTime(LPCWSTR text) {
    if (!text) return 0;
    // Only the first 8 characters count.
    WCHAR work[9];
    int length = 0;
    while (length < 8 && text[length]) {
        work[length] = text[length];
        ++length;
    }
    work[length] = 0;
    const WCHAR* end = work + length;
    auto twoDigits = [end](const WCHAR* from) {
        return DecimalValue(from, end - from < 2 ? end : from + 2);
    };
    const WCHAR* firstColon = wcschr(work, u':');
    if (!firstColon) return 0;
    const WCHAR* lastColon = wcsrchr(work, u':');
    const LONGLONG total =
        twoDigits(work) * 3600LL + twoDigits(firstColon + 1) * 60LL + twoDigits(lastColon + 1);
    return TimeOfDay(total);
}
