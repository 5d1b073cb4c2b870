// GUID text in the registry form: braces, then 8-4-4-4-12 hexadecimal digits. Data1 to Data3
// are written as numbers (most significant digit first); the last two groups are the eight
// bytes of Data4 in storage order.
#include "wce/guid.h"

namespace {

constexpr int kTextLength = 38;
// Offsets of the hexadecimal pairs of Data4 in the text.
constexpr int kData4Offsets[8] = {20, 22, 25, 27, 29, 31, 33, 35};

int HexValue(WCHAR c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    return -1;
}

// Value of digits hexadecimal digits at text; false when one is not a digit.
bool ReadHex(const WCHAR* text, int digits, DWORD& value) {
    value = 0;
    for (int i = 0; i < digits; ++i) {
        const int v = HexValue(text[i]);
        if (v < 0) return false;
        value = value << 4 | static_cast<DWORD>(v);
    }
    return true;
}

bool Parse(const WCHAR* text, GUID& guid) {
    // Every character is checked in order, so the terminator of a short text stops the walk.
    for (int i = 0; i < kTextLength; ++i) {
        if (!text[i]) return false;
    }
    if (text[kTextLength] != 0 || text[0] != u'{' || text[kTextLength - 1] != u'}') return false;
    if (text[9] != u'-' || text[14] != u'-' || text[19] != u'-' || text[24] != u'-') return false;
    DWORD data1, data2, data3, byte;
    if (!ReadHex(text + 1, 8, data1) || !ReadHex(text + 10, 4, data2) ||
        !ReadHex(text + 15, 4, data3)) {
        return false;
    }
    guid.Data1 = data1;
    guid.Data2 = static_cast<WORD>(data2);
    guid.Data3 = static_cast<WORD>(data3);
    for (int i = 0; i < 8; ++i) {
        if (!ReadHex(text + kData4Offsets[i], 2, byte)) return false;
        guid.Data4[i] = static_cast<BYTE>(byte);
    }
    return true;
}

void WriteHex(WCHAR* text, DWORD value, int digits) {
    static const char16_t kDigits[] = u"0123456789ABCDEF";
    for (int i = digits - 1; i >= 0; --i, value >>= 4)
        text[i] = kDigits[value & 0xF];
}

} // namespace

HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid) {
    if (!clsid) return E_INVALIDARG;
    GUID parsed{};
    const bool ok = text && Parse(text, parsed);
    *clsid = ok ? parsed : GUID{};
    return ok ? S_OK : CO_E_CLASSSTRING;
}

int StringFromGUID2(REFGUID guid, LPOLESTR text, int cchMax) {
    if (!text || cchMax < kTextLength + 1) return 0;
    text[0] = u'{';
    WriteHex(text + 1, guid.Data1, 8);
    text[9] = u'-';
    WriteHex(text + 10, guid.Data2, 4);
    text[14] = u'-';
    WriteHex(text + 15, guid.Data3, 4);
    text[19] = u'-';
    text[24] = u'-';
    for (int i = 0; i < 8; ++i)
        WriteHex(text + kData4Offsets[i], guid.Data4[i], 2);
    text[kTextLength - 1] = u'}';
    text[kTextLength] = 0;
    return kTextLength + 1;
}
