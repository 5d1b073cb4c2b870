// Conversions: code pages, numbers and hexadecimal text, user names, and the GB2312 pinyin
// initial of a Chinese character.
#include "mivora/mivora.h"
#include "mivora/text/strings_chars.h"

namespace {

// Digits by signed division from the last position backwards; a negative value or base gives
// the digits of the magnitudes. Base 0 cannot divide and 1 or -1 never reduce the value; these,
// and a digit beyond "Z", leave the empty string.
template <class C> C* LongToChars(LONG value, C* buffer, int width, int base) {
    if (!buffer || width < 0) return nullptr;
    if (base >= -1 && base <= 1) {
        buffer[0] = 0;
        return buffer;
    }
    buffer[width] = 0;
    for (int k = width - 1; k >= 0; --k) {
        LONG digit = value % base;
        if (digit < 0) digit = -digit;
        if (digit >= 36) {
            buffer[0] = 0;
            return buffer;
        }
        buffer[k] = static_cast<C>(digit < 10 ? '0' + digit : 'A' + digit - 10);
        value /= base;
    }
    return buffer;
}

template <class C> int HexDigit(C c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

template <class C> DWORD HexToDword(const C* text) {
    if (!text) return 0;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text += 2;
    DWORD value = 0;
    for (int digit; (digit = HexDigit(*text)) >= 0; ++text)
        value = (value << 4) | digit;
    return value;
}

template <class C> void ByteToHex(BYTE value, C* buffer) {
    static const char digits[] = "0123456789abcdef";
    if (!buffer) return;
    buffer[0] = static_cast<C>(digits[value >> 4]);
    buffer[1] = static_cast<C>(digits[value & 15]);
    buffer[2] = 0;
}

// A character from 'a' upwards counts as a letter digit, any other as a decimal digit.
template <class C> unsigned HalfByte(C c) {
    const unsigned code = static_cast<unsigned>(mivora::CharCode(c));
    return c >= 'a' ? code - 0x57 : code - 0x30;
}

template <class C> BYTE HexToByte(const C* text) {
    // The second character is read only when the first is not the terminator.
    if (!text || !text[0]) return 0;
    return static_cast<BYTE>((HalfByte(text[0]) << 4) + HalfByte(text[1]));
}

template <class C> bool IsNameCharacter(C c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

template <class C> BOOL ValidUserName(C* name) {
    constexpr int kMaxName = 20;
    if (!name) return FALSE;
    // Only a longer name is cut, so a shorter buffer is never written to.
    if (mivora::BoundedLength(name, kMaxName + 1) > kMaxName) name[kMaxName] = 0;
    if (!name[0] || (name[0] >= '0' && name[0] <= '9')) return FALSE;
    for (const C* p = name; *p; ++p) {
        if (!IsNameCharacter(*p)) return FALSE;
    }
    return TRUE;
}

// Byte-wise comparison ignoring ASCII case: negative, zero or positive.
int CompareBytesNoCase(LPCSTR a, LPCSTR b) {
    for (;; ++a, ++b) {
        unsigned x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        if (x >= 'A' && x <= 'Z') x += 32;
        if (y >= 'A' && y <= 'Z') y += 32;
        if (x != y || !x) return static_cast<int>(x) - static_cast<int>(y);
    }
}

} // namespace

extern "C" {

int MB2WC(LPWSTR destination, LPCSTR source, int destinationSize, UINT codePage) {
    if (!source || destinationSize < 0 || (!destination && destinationSize > 0)) return 0;
    return MultiByteToWideChar(codePage, 0, source, -1, destination, destinationSize);
}

int WC2MB(LPSTR destination, LPCWSTR source, int destinationSize, UINT codePage) {
    if (!source || destinationSize < 0 || (!destination && destinationSize > 0)) return 0;
    return WideCharToMultiByte(codePage, 0, source, -1, destination, destinationSize, nullptr,
                               nullptr);
}

LPSTR ConvertLongToCharA(LONG value, LPSTR buffer, int width, int base) {
    return LongToChars(value, buffer, width, base);
}

LPWSTR ConvertLongToCharW(LONG value, LPWSTR buffer, int width, int base) {
    return LongToChars(value, buffer, width, base);
}

DWORD HexStringToDwordA(LPCSTR text) {
    return HexToDword(text);
}

DWORD HexStringToDwordW(LPCWSTR text) {
    return HexToDword(text);
}

void ByteToHexStringA(BYTE value, LPSTR buffer) {
    ByteToHex(value, buffer);
}

void ByteToHexStringW(BYTE value, LPWSTR buffer) {
    ByteToHex(value, buffer);
}

BYTE HexStringToByteA(LPCSTR text) {
    return HexToByte(text);
}

BYTE HexStringToByteW(LPCWSTR text) {
    return HexToByte(text);
}

BOOL IsValidUserNameA(LPSTR name) {
    return ValidUserName(name);
}

BOOL IsValidUserNameW(LPWSTR name) {
    return ValidUserName(name);
}

BOOL IsChineseBetweenA(LPCSTR lower, LPCSTR upper, LPCSTR text) {
    if (!lower || !upper || !text) return FALSE;
    return CompareBytesNoCase(text, lower) >= 0 && CompareBytesNoCase(text, upper) <= 0;
}

BOOL IsChineseBetweenW(LPCWSTR lower, LPCWSTR upper, LPCWSTR text) {
    if (!lower || !upper || !text) return FALSE;
    return _wcsicmp(text, lower) >= 0 && _wcsicmp(text, upper) < 0;
}

// GB2312 level 1 orders its characters by pinyin; each boundary is the first character of
// a letter, and the last range runs up to and including the end mark.
CHAR GetChineseFirstCharacter(LPCSTR text) {
    static const struct {
        unsigned short code;
        char letter;
    } boundaries[] = {
        {0xB0A1, 'A'}, {0xB0C5, 'B'}, {0xB2C1, 'C'}, {0xB4EE, 'D'}, {0xB6EA, 'E'}, {0xB7A2, 'F'},
        {0xB8C1, 'G'}, {0xB9FE, 'H'}, {0xBBF7, 'J'}, {0xBFA6, 'K'}, {0xC0AC, 'L'}, {0xC2E8, 'M'},
        {0xC4C3, 'N'}, {0xC5B6, 'O'}, {0xC5BE, 'P'}, {0xC6DA, 'Q'}, {0xC8BB, 'R'}, {0xC8F6, 'S'},
        {0xCBFA, 'T'}, {0xCDDA, 'W'}, {0xCEF4, 'X'}, {0xD1B9, 'Y'}, {0xD4D1, 'Z'},
    };
    constexpr unsigned kEndMark = 0xD7F9;
    if (!text || !text[0]) return 0;
    const unsigned code =
        static_cast<unsigned char>(text[0]) << 8 | static_cast<unsigned char>(text[1]);
    if (code < boundaries[0].code || code > kEndMark) return 0;
    char letter = 0;
    for (const auto& boundary : boundaries) {
        if (code < boundary.code) break;
        letter = boundary.letter;
    }
    return letter;
}

} // extern "C"
