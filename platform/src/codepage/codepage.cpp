// MultiByteToWideChar and WideCharToMultiByte over glibc's iconv.
//
// Each thread keeps its own iconv descriptors (one per code page and direction), so no
// descriptor is ever shared between threads. A conversion always produces the whole result
// in a scratch buffer first; the destination is written only when all of it fits.
#include "wce/codepage.h"

#include <bit>
#include <cerrno>
#include <climits>
#include <cstring>
#include <iconv.h>
#include <string>
#include <vector>

#include "core/device.h"
#include "wce/kernel.h"

namespace {

constexpr char16_t kReplacement = 0xFFFD;
constexpr const char* kUtf16Name =
    std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

struct ByteRange {
    BYTE first;
    BYTE last;
};

struct CodePage {
    UINT id;
    const char* iconvName;
    UINT maxCharSize;
    // Two-byte encodings: the lead byte range and up to two trail byte ranges.
    ByteRange lead;
    ByteRange trail[2];
};

// glibc's CP936 and CP950 are aliases of GBK and BIG5; the modules are named directly.
// Its BIG5 table holds the whole Big5 standard set plus the code page's additions (the euro
// sign at A3E1, the box drawing characters of row F9), and its GBK maps 0x80 to the euro.
constexpr CodePage kCodePages[] = {
    {437, "IBM437", 1, {0, 0}, {{0, 0}, {0, 0}}},
    {936, "GBK", 2, {0x81, 0xFE}, {{0x40, 0x7E}, {0x80, 0xFE}}},
    {950, "BIG5", 2, {0x81, 0xFE}, {{0x40, 0x7E}, {0xA1, 0xFE}}},
    {1252, "CP1252", 1, {0, 0}, {{0, 0}, {0, 0}}},
    {20127, "ASCII", 1, {0, 0}, {{0, 0}, {0, 0}}},
    {CP_UTF8, "UTF-8", 4, {0, 0}, {{0, 0}, {0, 0}}},
};

bool InRange(ByteRange r, BYTE b) {
    return r.last != 0 && b >= r.first && b <= r.last;
}
bool IsLead(const CodePage& cp, BYTE b) {
    return InRange(cp.lead, b);
}
bool IsTrail(const CodePage& cp, BYTE b) {
    return InRange(cp.trail[0], b) || InRange(cp.trail[1], b);
}

const CodePage* FindCodePage(UINT id) {
    for (const CodePage& cp : kCodePages) {
        if (cp.id == id) return &cp;
    }
    return nullptr;
}

// The pseudo code pages resolve through the device profile.
const CodePage* ResolveCodePage(UINT id) {
    if (id == CP_ACP || id == CP_THREAD_ACP || id == CP_OEMCP) {
        UINT ansi = wce::DeviceProfile().ansiCodePage;
        if (id == CP_OEMCP && ansi == 1252) return FindCodePage(437);
        return FindCodePage(ansi);
    }
    return FindCodePage(id);
}

// Five bytes that 1252 leaves undefined map to the C1 controls of the same value, so that
// every byte survives a round trip as it does on the device.
bool Is1252Hole(unsigned value) {
    return value == 0x81 || value == 0x8D || value == 0x8F || value == 0x90 || value == 0x9D;
}

class ConverterCache {
public:
    ConverterCache() = default;
    ConverterCache(const ConverterCache&) = delete;
    ConverterCache& operator=(const ConverterCache&) = delete;
    ~ConverterCache() {
        for (const Entry& e : entries_)
            iconv_close(e.cd);
    }

    // A descriptor in its initial state, or (iconv_t)-1.
    iconv_t Get(const CodePage& cp, bool toWide) {
        for (const Entry& e : entries_) {
            if (e.codePage == cp.id && e.toWide == toWide) {
                iconv(e.cd, nullptr, nullptr, nullptr, nullptr);
                return e.cd;
            }
        }
        iconv_t cd =
            toWide ? iconv_open(kUtf16Name, cp.iconvName) : iconv_open(cp.iconvName, kUtf16Name);
        if (cd != (iconv_t)-1) entries_.push_back({cp.id, toWide, cd});
        return cd;
    }

private:
    struct Entry {
        UINT codePage;
        bool toWide;
        iconv_t cd;
    };
    std::vector<Entry> entries_;
};

thread_local ConverterCache converters;

// Length of the invalid sequence at p (at least 1), following the maximal-subpart rule for
// UTF-8 and the lead/trail ranges for the two-byte code pages.
size_t InvalidLength(const CodePage& cp, const BYTE* p, size_t n) {
    if (cp.id == CP_UTF8) {
        BYTE b = p[0];
        size_t need;
        BYTE lo = 0x80, hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        } else {
            return 1;
        }
        if (n < 2 || p[1] < lo || p[1] > hi) return 1;
        size_t i = 2;
        while (i <= need && i < n && (p[i] & 0xC0) == 0x80)
            ++i;
        return i;
    }
    if (n >= 2 && IsLead(cp, p[0]) && IsTrail(cp, p[1])) return 2;
    return 1;
}

// Decodes all of src; false (with the error set) when MB_ERR_INVALID_CHARS meets bad bytes.
bool Decode(const CodePage& cp, DWORD flags, const BYTE* src, size_t len, std::u16string& out) {
    iconv_t cd = converters.Get(cp, true);
    if (cd == (iconv_t)-1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    out.clear();
    char16_t chunk[2048];
    char* in = reinterpret_cast<char*>(const_cast<BYTE*>(src));
    size_t inLeft = len;
    while (inLeft > 0) {
        char* outPtr = reinterpret_cast<char*>(chunk);
        size_t outLeft = sizeof(chunk);
        size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(chunk, (sizeof(chunk) - outLeft) / sizeof(char16_t));
        if (rc != (size_t)-1 || errno == E2BIG) continue;
        const BYTE* bad = reinterpret_cast<const BYTE*>(in);
        if (cp.id == 1252 && Is1252Hole(*bad)) {
            out.push_back(*bad);
            ++in;
            --inLeft;
        } else {
            if (flags & MB_ERR_INVALID_CHARS) {
                SetLastError(ERROR_NO_UNICODE_TRANSLATION);
                return false;
            }
            size_t skip = InvalidLength(cp, bad, inLeft);
            out.push_back(kReplacement);
            in += skip;
            inLeft -= skip;
        }
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    return true;
}

struct EncodeOptions {
    std::string defaultChar;
    bool errorOnInvalid;
    bool usedDefault = false;
};

bool IsHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Encodes all of src; false (with the error set) when WC_ERR_INVALID_CHARS meets an
// unpaired surrogate in UTF-8.
bool Encode(const CodePage& cp, const char16_t* src, size_t len, EncodeOptions& opts,
            std::string& out) {
    iconv_t cd = converters.Get(cp, false);
    if (cd == (iconv_t)-1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    out.clear();
    char chunk[4096];
    char* in = reinterpret_cast<char*>(const_cast<char16_t*>(src));
    size_t inLeft = len * sizeof(char16_t);
    while (inLeft > 0) {
        char* outPtr = chunk;
        size_t outLeft = sizeof(chunk);
        size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(chunk, sizeof(chunk) - outLeft);
        if (rc != (size_t)-1 || errno == E2BIG) continue;
        // iconv stops on a whole code unit; in stays aligned for char16_t.
        const char16_t* bad = reinterpret_cast<const char16_t*>(in);
        size_t unitsLeft = inLeft / sizeof(char16_t);
        bool paired = unitsLeft >= 2 && IsHighSurrogate(bad[0]) && IsLowSurrogate(bad[1]);
        size_t units = paired ? 2 : 1;
        if (cp.id == 1252 && Is1252Hole(bad[0])) {
            out.push_back(static_cast<char>(bad[0]));
        } else if (cp.id == CP_UTF8) {
            if (opts.errorOnInvalid) {
                SetLastError(ERROR_NO_UNICODE_TRANSLATION);
                return false;
            }
            out.append("\xEF\xBF\xBD");
        } else {
            out.append(opts.defaultChar);
            opts.usedDefault = true;
        }
        in += units * sizeof(char16_t);
        inLeft -= units * sizeof(char16_t);
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    return true;
}

// Copies a finished conversion into the caller's buffer under the size rules.
template <typename Char> int Deliver(const std::basic_string<Char>& result, Char* dst, int dstLen) {
    if (result.size() > static_cast<size_t>(INT_MAX)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    int needed = static_cast<int>(result.size());
    if (dstLen == 0) return needed;
    if (needed > dstLen) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(dst, result.data(), result.size() * sizeof(Char));
    return needed;
}

bool ValidArguments(const void* src, int srcLen, const void* dst, int dstLen) {
    return src && srcLen != 0 && srcLen >= -1 && dstLen >= 0 && (dst || dstLen == 0) &&
           (dstLen == 0 || src != dst);
}

constexpr DWORD kMbFlags = MB_PRECOMPOSED | MB_COMPOSITE | MB_USEGLYPHCHARS | MB_ERR_INVALID_CHARS;
constexpr DWORD kWcFlags = WC_DISCARDNS | WC_SEPCHARS | WC_DEFAULTCHAR | WC_ERR_INVALID_CHARS |
                           WC_COMPOSITECHECK | WC_NO_BEST_FIT_CHARS;

} // namespace

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcLen, LPWSTR dst,
                        int dstLen) {
    if (!ValidArguments(src, srcLen, dst, dstLen)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const CodePage* cp = ResolveCodePage(codePage);
    if (!cp) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (flags & ~kMbFlags) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    size_t len = srcLen == -1 ? std::strlen(src) + 1 : static_cast<size_t>(srcLen);
    std::u16string result;
    if (!Decode(*cp, flags, reinterpret_cast<const BYTE*>(src), len, result)) return 0;
    return Deliver(result, dst, dstLen);
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcLen, LPSTR dst, int dstLen,
                        LPCSTR defaultChar, LPBOOL usedDefault) {
    if (!ValidArguments(src, srcLen, dst, dstLen)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const CodePage* cp = ResolveCodePage(codePage);
    if (!cp || (cp->id == CP_UTF8 && (defaultChar || usedDefault))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (flags & ~kWcFlags) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    size_t len =
        srcLen == -1 ? std::char_traits<char16_t>::length(src) + 1 : static_cast<size_t>(srcLen);
    EncodeOptions opts;
    opts.errorOnInvalid = (flags & WC_ERR_INVALID_CHARS) != 0;
    opts.defaultChar = "?";
    if (defaultChar && defaultChar[0]) {
        bool twoBytes = IsLead(*cp, static_cast<BYTE>(defaultChar[0])) && defaultChar[1];
        opts.defaultChar.assign(defaultChar, twoBytes ? 2 : 1);
    }
    std::string result;
    if (!Encode(*cp, src, len, opts, result)) return 0;
    int written = Deliver(result, dst, dstLen);
    if (usedDefault) *usedDefault = written && opts.usedDefault ? TRUE : FALSE;
    return written;
}

BOOL IsDBCSLeadByteEx(UINT codePage, BYTE testChar) {
    const CodePage* cp = ResolveCodePage(codePage);
    if (!cp) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return IsLead(*cp, testChar) ? TRUE : FALSE;
}

BOOL IsDBCSLeadByte(BYTE testChar) {
    return IsDBCSLeadByteEx(CP_ACP, testChar);
}

BOOL GetCPInfo(UINT codePage, LPCPINFO cpInfo) {
    const CodePage* cp = ResolveCodePage(codePage);
    if (!cp || !cpInfo) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::memset(cpInfo, 0, sizeof(*cpInfo));
    cpInfo->MaxCharSize = cp->maxCharSize;
    cpInfo->DefaultChar[0] = '?';
    if (cp->lead.last) {
        cpInfo->LeadByte[0] = cp->lead.first;
        cpInfo->LeadByte[1] = cp->lead.last;
    }
    return TRUE;
}
