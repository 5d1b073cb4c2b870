// printf-style formatting into WCHAR buffers: wsprintfW, _snwprintf, swprintf and their
// va_list forms share one formatter that counts every character it produces and stores
// only those that fit.
#include <climits>
#include <cstdio>
#include <string>

#include "wce/wstr.h"

namespace {

// The count in length_ may run past capacity_. Callers compare it with their buffer size
// afterwards to see whether the text was cut off, and they add the terminator themselves.
class Output {
public:
    Output(WCHAR* buf, size_t capacity) : buf_(buf), capacity_(capacity) {}

    void Put(WCHAR c) {
        if (length_ < capacity_) buf_[length_] = c;
        ++length_;
    }
    // Stops storing as soon as the buffer is full, so a huge width costs no more than the room
    // left. With capacity 4, length 2 and n 5, two units are stored and the other three are added
    // to the count, giving 7.
    void Repeat(WCHAR c, size_t n) {
        for (; n && length_ < capacity_; --n)
            buf_[length_++] = c;
        length_ += n; // the part past the capacity is only counted
    }
    size_t length() const { return length_; }

private:
    WCHAR* buf_;
    size_t capacity_;
    size_t length_ = 0;
};

// The argument size given by a conversion's prefix. Format uses it twice: to pick the type read
// from the argument list, and to choose narrow or wide text for c, C, s and S.
enum class Size { Default, Char, Short, Long, LongLong, Pointer, Wide };

struct Spec {
    bool left = false, zero = false, plus = false, space = false, alt = false;
    size_t width = 0;
    int precision = -1; // -1: none given
    Size size = Size::Default;
};

// Leaves p on the first character that is not a digit and returns 0 when there are none, so "%.f"
// means precision 0. The value sticks at INT_MAX, which keeps the later cast of a precision to int
// from turning negative.
size_t ParseCount(const WCHAR*& p) {
    size_t n = 0;
    for (; *p >= u'0' && *p <= u'9'; ++p)
        n = n * 10 + (*p - u'0') > INT_MAX ? INT_MAX : n * 10 + (*p - u'0');
    return n;
}

void PadBefore(Output& out, const Spec& spec, size_t length) {
    if (!spec.left && spec.width > length) out.Repeat(u' ', spec.width - length);
}

void PadAfter(Output& out, const Spec& spec, size_t length) {
    if (spec.left && spec.width > length) out.Repeat(u' ', spec.width - length);
}

// Builds the number from three parts, prefix, zeros and digits, and sums their lengths before
// printing so that padding can go on either side. The digits are produced lowest first and printed
// in reverse. The longest case, a 64-bit value in octal, needs 22 of the 24 places.
void PutInteger(Output& out, const Spec& spec, uint64_t magnitude, bool negative, bool isSigned,
                unsigned radix, bool upper) {
    WCHAR digits[24];
    size_t n = 0;
    const char* letters = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // The second condition makes zero print as one "0", except with an explicit precision of 0,
    // where it yields no digits.
    for (uint64_t v = magnitude; v || (n == 0 && spec.precision != 0); v /= radix) {
        digits[n++] = WCHAR(letters[v % radix]);
    }
    // Two places are enough because a sign comes only with radix 10 and "0x" only with radix 16. A
    // signed hexadecimal caller would need three.
    WCHAR prefix[2];
    size_t np = 0;
    if (isSigned && negative)
        prefix[np++] = u'-';
    else if (isSigned && spec.plus)
        prefix[np++] = u'+';
    else if (isSigned && spec.space)
        prefix[np++] = u' ';
    if (spec.alt && radix == 16 && magnitude != 0) {
        prefix[np++] = u'0';
        prefix[np++] = upper ? u'X' : u'x';
    }
    size_t precision = spec.precision > 0 ? size_t(spec.precision) : 0;
    size_t zeros = precision > n ? precision - n : 0;
    // Octal with '#' must start with a 0, but gets an extra one only if precision or the value
    // itself has not supplied it: 8 prints as "010", and 0 stays "0".
    if (spec.alt && radix == 8 && zeros == 0 && (n == 0 || digits[n - 1] != u'0')) zeros = 1;
    // The 0 flag counts only without a precision and without left alignment. The zeros go between
    // sign and digits: "%06d" with -42 has np 1 and n 2, so zeros becomes 3 and the result is
    // "-00042". Any octal zero set above is replaced, not added to.
    if (spec.precision < 0 && spec.zero && !spec.left && spec.width > np + zeros + n) {
        zeros = spec.width - np - n;
    }
    size_t length = np + zeros + n;
    PadBefore(out, spec, length);
    for (size_t i = 0; i < np; ++i)
        out.Put(prefix[i]);
    out.Repeat(u'0', zeros);
    while (n)
        out.Put(digits[--n]);
    PadAfter(out, spec, length);
}

void PutWide(Output& out, const Spec& spec, const WCHAR* s) {
    if (!s) s = u"(null)";
    // With a precision the search for the end stops there, so a string without a terminator can be
    // printed if the precision stays within it. The precision also cuts "(null)".
    size_t n = spec.precision >= 0 ? wcsnlen(s, size_t(spec.precision)) : wcslen(s);
    PadBefore(out, spec, n);
    for (size_t i = 0; i < n; ++i)
        out.Put(s[i]);
    PadAfter(out, spec, n);
}

void PutNarrow(Output& out, const Spec& spec, const char* s) {
    if (!s) s = "(null)";
    size_t n = spec.precision >= 0 ? strnlen(s, size_t(spec.precision)) : strlen(s);
    PadBefore(out, spec, n);
    // Each byte becomes one unit, with no multibyte decoding. Going through unsigned char keeps
    // 0xE9 as 0x00E9 instead of sign-extending it to 0xFFE9.
    for (size_t i = 0; i < n; ++i)
        out.Put(WCHAR(static_cast<unsigned char>(s[i])));
    PadAfter(out, spec, n);
}

// A zero character is stored and counted like any other, so the result can contain a terminator
// before its real end.
void PutChar(Output& out, const Spec& spec, WCHAR c) {
    PadBefore(out, spec, 1);
    out.Put(c);
    PadAfter(out, spec, 1);
}

// Floating point goes through the C library without the width, which is applied here so
// that a large width costs no allocation.
void PutFloat(Output& out, const Spec& spec, char conversion, double value) {
    char format[16];
    int f = 0;
    format[f++] = '%';
    if (spec.plus) format[f++] = '+';
    if (spec.space) format[f++] = ' ';
    if (spec.alt) format[f++] = '#';
    format[f++] = '.';
    format[f++] = '*';
    format[f++] = conversion;
    format[f] = 0;
    // The precision is always passed through '*', so the C default of 6 has to be filled in here.
    int precision = spec.precision >= 0 ? spec.precision : 6;
    char small[64];
    std::string large;
    const char* text = small;
    // snprintf returns the full length even when small is too short, which gives the exact size
    // for the second attempt.
    int n = std::snprintf(small, sizeof small, format, precision, value);
    if (n < 0) return;
    if (size_t(n) >= sizeof small) {
        large.resize(size_t(n) + 1);
        std::snprintf(large.data(), large.size(), format, precision, value);
        text = large.data();
    }
    size_t length = size_t(n);
    // Infinity minus infinity and any arithmetic on NaN give NaN, which does not equal 0. Such
    // values therefore skip zero filling and are padded with spaces.
    bool finite = value - value == 0;
    if (spec.zero && !spec.left && finite && spec.width > length) {
        // The sign has to come before the zeros: "%08.2f" with -3.5 has the text "-3.50", so three
        // zeros follow the minus and give "-0003.50".
        size_t sign = (text[0] == '-' || text[0] == '+' || text[0] == ' ') ? 1 : 0;
        for (size_t i = 0; i < sign; ++i)
            out.Put(WCHAR(text[i]));
        out.Repeat(u'0', spec.width - length);
        for (size_t i = sign; i < length; ++i)
            out.Put(WCHAR(text[i]));
        return;
    }
    PadBefore(out, spec, length);
    for (size_t i = 0; i < length; ++i)
        out.Put(WCHAR(text[i]));
    PadAfter(out, spec, length);
}

// Works on a copy of args, so the caller's list is left where it was and still needs its own
// va_end. Returns the full length and writes no terminator.
size_t Format(Output& out, const WCHAR* fmt, va_list args) {
    va_list ap;
    va_copy(ap, args);
    const WCHAR* p = fmt;
    while (*p) {
        if (*p != u'%') {
            out.Put(*p++);
            continue;
        }
        ++p;
        Spec spec;
        // Flags may come in any order and repeat. At the first other character the step back
        // cancels the loop's own increment, leaving p on that character.
        for (bool flags = true; flags; ++p) {
            switch (*p) {
            case u'-':
                spec.left = true;
                break;
            case u'0':
                spec.zero = true;
                break;
            case u'+':
                spec.plus = true;
                break;
            case u' ':
                spec.space = true;
                break;
            case u'#':
                spec.alt = true;
                break;
            default:
                flags = false;
                --p;
            }
        }
        if (*p == u'*') {
            ++p;
            int width = va_arg(ap, int);
            if (width < 0) spec.left = true;
            // Negating as unsigned also works for INT_MIN, whose magnitude does not fit in an int.
            spec.width = width < 0 ? 0u - unsigned(width) : unsigned(width);
        } else {
            spec.width = ParseCount(p);
        }
        if (*p == u'.') {
            ++p;
            if (*p == u'*') {
                ++p;
                int precision = va_arg(ap, int);
                // A negative precision from the argument list counts as none given, so defaults
                // and the 0 flag apply again.
                spec.precision = precision < 0 ? -1 : precision;
            } else {
                spec.precision = int(ParseCount(p));
            }
        }
        switch (*p) {
        case u'h':
            ++p;
            spec.size = *p == u'h' ? (++p, Size::Char) : Size::Short;
            break;
        case u'l':
            ++p;
            spec.size = *p == u'l' ? (++p, Size::LongLong) : Size::Long;
            break;
        case u'I':
            // The tests run left to right and stop at the first mismatch, so a format ending right
            // after 'I' is not read past its terminator.
            if (p[1] == u'6' && p[2] == u'4') {
                p += 3;
                spec.size = Size::LongLong;
            } else if (p[1] == u'3' && p[2] == u'2') {
                p += 3;
                spec.size = Size::Long;
            } else {
                ++p;
                spec.size = Size::Pointer;
            }
            break;
        case u'z':
            ++p;
            spec.size = Size::Pointer;
            break;
        case u'w':
            ++p;
            spec.size = Size::Wide;
            break;
        default:
            break;
        }
        WCHAR conversion = *p;
        // The format ended inside a conversion. This leaves the outer loop, and nothing is printed
        // for the unfinished part.
        if (!conversion) break;
        ++p;
        bool wideText = spec.size == Size::Long || spec.size == Size::Wide;
        bool narrowText = spec.size == Size::Short || spec.size == Size::Char;
        switch (conversion) {
        case u'd':
        case u'i': {
            int64_t v;
            switch (spec.size) {
            case Size::Char:
                // Small types arrive promoted to int and are cut back to their size here: "%hhd"
                // with 300 prints 44.
                v = static_cast<signed char>(va_arg(ap, int));
                break;
            case Size::Short:
                v = static_cast<short>(va_arg(ap, int));
                break;
            case Size::LongLong:
                v = va_arg(ap, long long);
                break;
            case Size::Pointer:
                v = va_arg(ap, intptr_t);
                break;
            default:
                // Long lands here too, so "%ld" takes an int from the list and not the host's
                // long, which may be 64 bits.
                v = va_arg(ap, int);
                break;
            }
            // Subtracting in unsigned arithmetic gives the right magnitude for the lowest int64_t
            // as well, where negating v would overflow.
            uint64_t magnitude = v < 0 ? 0 - uint64_t(v) : uint64_t(v);
            PutInteger(out, spec, magnitude, v < 0, true, 10, false);
            break;
        }
        case u'u':
        case u'x':
        case u'X':
        case u'o': {
            uint64_t v;
            switch (spec.size) {
            case Size::Char:
                v = static_cast<unsigned char>(va_arg(ap, unsigned));
                break;
            case Size::Short:
                v = static_cast<unsigned short>(va_arg(ap, unsigned));
                break;
            case Size::LongLong:
                v = va_arg(ap, unsigned long long);
                break;
            case Size::Pointer:
                v = va_arg(ap, uintptr_t);
                break;
            default:
                v = va_arg(ap, unsigned);
                break;
            }
            unsigned radix = conversion == u'u' ? 10 : conversion == u'o' ? 8 : 16;
            PutInteger(out, spec, v, false, false, radix, conversion == u'X');
            break;
        }
        case u'p': {
            // Only alignment and width carry over. The precision forces two digits per byte, so an
            // 8-byte pointer has 16 uppercase digits with leading zeros and no "0x".
            Spec pointer;
            pointer.left = spec.left;
            pointer.width = spec.width;
            pointer.precision = int(2 * sizeof(void*));
            auto v = reinterpret_cast<uintptr_t>(va_arg(ap, void*));
            PutInteger(out, pointer, v, false, false, 16, true);
            break;
        }
        case u'c':
        case u'C': {
            int c = va_arg(ap, int);
            // Lowercase c is wide unless h or hh is given, and uppercase C is narrow unless l or w
            // is given. The s and S case follows the same rule.
            bool narrow = conversion == u'c' ? narrowText : !wideText;
            PutChar(out, spec, narrow ? WCHAR(static_cast<unsigned char>(c)) : WCHAR(c));
            break;
        }
        case u's':
        case u'S': {
            bool narrow = conversion == u's' ? narrowText : !wideText;
            if (narrow)
                PutNarrow(out, spec, va_arg(ap, const char*));
            else
                PutWide(out, spec, va_arg(ap, const WCHAR*));
            break;
        }
        case u'e':
        case u'E':
        case u'f':
        case u'g':
        case u'G':
            PutFloat(out, spec, char(conversion), va_arg(ap, double));
            break;
        // Nothing is printed, stored or taken from the argument list.
        case u'n':
            break;
        default:
            out.Put(conversion);
            break; // "%%" and unknown conversions
        }
    }
    va_end(ap);
    return out.length();
}

int ToResult(size_t length) {
    return length > INT_MAX ? -1 : int(length);
}

} // namespace

// The capacity is effectively unlimited, so the caller must provide room for the whole text and
// its terminator.
int wvsprintfW(WCHAR* out, const WCHAR* fmt, va_list args) {
    Output o(out, SIZE_MAX);
    size_t length = Format(o, fmt, args);
    out[length] = 0;
    return ToResult(length);
}

int wsprintfW(WCHAR* out, const WCHAR* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int n = wvsprintfW(out, fmt, args);
    va_end(args);
    return n;
}

// An exact fit leaves no room for the terminator. With count 4, "abc" is terminated and returns 3,
// "abcd" fills the buffer unterminated and returns 4, and "abcde" stores four units and returns
// -1.
int _vsnwprintf(WCHAR* out, size_t count, const WCHAR* fmt, va_list args) {
    Output o(out, count);
    size_t length = Format(o, fmt, args);
    if (length < count) out[length] = 0;
    return length <= count ? ToResult(length) : -1;
}

int _snwprintf(WCHAR* out, size_t count, const WCHAR* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int n = _vsnwprintf(out, count, fmt, args);
    va_end(args);
    return n;
}

// Holds back one unit for the terminator, so unlike _vsnwprintf it ends the text whenever count is
// not 0. With count 4, "abcd" leaves "abc" and returns -1. With count 0 the buffer is not touched.
int vswprintf(WCHAR* out, size_t count, const WCHAR* fmt, va_list args) {
    Output o(out, count ? count - 1 : 0);
    size_t length = Format(o, fmt, args);
    if (length < count) {
        out[length] = 0;
        return ToResult(length);
    }
    if (count) out[count - 1] = 0;
    return -1;
}

int swprintf(WCHAR* out, size_t count, const WCHAR* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int n = vswprintf(out, count, fmt, args);
    va_end(args);
    return n;
}
