// IPv4 helpers: dotted address checks, the device's own addresses, names and addresses.
#include <cstring>
#include <new>
#include <string>

#include "mivora/mivora.h"

namespace {

// Size in characters, terminator included, of the narrow buffers below. Both conversion helpers
// pass it as their limit, so a longer text fails to convert instead of overrunning.
const int kNarrowCapacity = 256;

// Copies at most size characters; the terminator only when the text is shorter.
template <class Char> void BoundedCopy(Char* buffer, int size, const Char* text) {
    int i = 0;
    for (; i < size && text[i]; ++i)
        buffer[i] = text[i];
    if (i < size) buffer[i] = 0;
}

// The wide input in a 256-byte narrow buffer; false when it does not fit or cannot convert.
bool ToNarrow(LPCWSTR text, char (&narrow)[kNarrowCapacity]) {
    // The length -1 converts up to and including the terminator, so an empty text still counts 1
    // and passes, while 0 means failure.
    return text &&
           WideCharToMultiByte(CP_ACP, 0, text, -1, narrow, kNarrowCapacity, nullptr, nullptr) > 0;
}

// A narrow result into the caller's wide buffer, with the bounded copy's rule.
void ToWide(const char* text, LPWSTR buffer, int size) {
    std::u16string wide(kNarrowCapacity, u'\0');
    // A failed conversion becomes an empty text, so no half-converted characters reach the caller.
    if (MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), kNarrowCapacity) <= 0) wide[0] = 0;
    BoundedCopy(buffer, size, wide.c_str());
}

template <class Char> bool IsDigit(Char c) {
    return c >= '0' && c <= '9';
}

template <class Char> BOOL IsStringNumber(const Char* text) {
    if (!text) return FALSE;
    for (; *text; ++text)
        if (!IsDigit(*text)) return FALSE;
    return TRUE;
}

// Wants four decimal parts of one to three digits, each at most 255. Leading zeros pass, and
// reading stops at the dot after the fourth part, so 10.0.0.1.x is valid too.
template <class Char> BOOL IsValidDotAddress(const Char* text) {
    if (!text) return FALSE;
    for (int part = 0; part < 4; ++part) {
        int length = 0;
        int value = 0;
        for (; *text && *text != '.'; ++text) {
            // Three digits at most keep value below 1000, so it cannot overflow.
            if (!IsDigit(*text) || ++length > 3) return FALSE;
            value = value * 10 + (*text - '0');
        }
        if (length == 0 || value > 255) return FALSE;
        // The first three parts end with a dot; the fourth at a dot or the end.
        if (part < 3) {
            if (*text != '.') return FALSE;
            ++text;
        }
    }
    return TRUE;
}

bool SameAdapterName(const char* a, const char* b) {
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    for (; *a && *b; ++a, ++b)
        if (fold(*a) != fold(*b)) return false;
    // The loop stops at the end of the shorter name; equality here means both ended, so "eth" does
    // not match "eth0".
    return *a == *b;
}

// The first address of a resolved name as dotted text.
bool CopyFirstAddress(hostent* host, char* buffer, int size) {
    if (!host || !host->h_addr_list || !host->h_addr) return false;
    in_addr address;
    std::memcpy(&address, host->h_addr, sizeof address);
    BoundedCopy(buffer, size, inet_ntoa(address));
    return true;
}

bool ResolveOwnName(char* buffer, int size) {
    char name[kNarrowCapacity];
    if (gethostname(name, kNarrowCapacity) != 0) return false;
    return CopyFirstAddress(gethostbyname(name), buffer, size);
}

} // namespace

extern "C" {

BOOL IsStringNumberA(LPCSTR text) {
    return IsStringNumber(text);
}

BOOL IsStringNumberW(LPCWSTR text) {
    return IsStringNumber(text);
}

BOOL IsValidDotAddressA(LPCSTR text) {
    return IsValidDotAddress(text);
}

BOOL IsValidDotAddressW(LPCWSTR text) {
    return IsValidDotAddress(text);
}

BOOL GetIpByAdapterA(char* buffer, int bufferSize, LPCSTR adapterName) {
    if (!buffer) return FALSE;
    BoundedCopy(buffer, bufferSize, "0.0.0.0");
    ULONG size = 0;
    // The call without a buffer is expected to fail with the overflow code and report the bytes
    // needed; on any other result there is no size to allocate.
    if (GetAdaptersInfo(nullptr, &size) != static_cast<DWORD>(ERROR_BUFFER_OVERFLOW)) return FALSE;
    HANDLE heap = GetProcessHeap();
    auto* adapters = static_cast<IP_ADAPTER_INFO*>(HeapAlloc(heap, 0, size));
    if (!adapters) return FALSE;
    BOOL found = FALSE;
    if (GetAdaptersInfo(adapters, &size) == NO_ERROR) {
        for (IP_ADAPTER_INFO* adapter = adapters; adapter; adapter = adapter->Next) {
            const char* address = adapter->IpAddressList.IpAddress.String;
            bool chosen = adapterName
                              ? SameAdapterName(adapter->AdapterName, adapterName)
                              : std::strcmp(address, "0.0.0.0") != 0 && IsValidDotAddressA(address);
            if (chosen) {
                BoundedCopy(buffer, bufferSize, address);
                found = TRUE;
                break;
            }
        }
    }
    HeapFree(heap, 0, adapters);
    return found;
}

BOOL GetIpByAdapterW(LPWSTR buffer, int bufferSize, LPCWSTR adapterName) {
    if (!buffer) return FALSE;
    char name[kNarrowCapacity];
    if (adapterName && !ToNarrow(adapterName, name)) {
        ToWide("0.0.0.0", buffer, bufferSize);
        return FALSE;
    }
    char address[16];
    BOOL found = GetIpByAdapterA(address, sizeof address, adapterName ? name : nullptr);
    ToWide(address, buffer, bufferSize);
    return found;
}

// Fills the list with one heap string per address of this device. The strings stay allocated until
// DeleteIPList frees them.
void GetIPList(CPtrListCtrl* list) {
    if (!list) return;
    list->DeleteAll();
    char name[kNarrowCapacity];
    if (gethostname(name, kNarrowCapacity) != 0) return;
    hostent* host = gethostbyname(name);
    if (!host || !host->h_addr_list) return;
    for (char** entry = host->h_addr_list; *entry; ++entry) {
        in_addr address;
        std::memcpy(&address, *entry, sizeof address);
        const char* dotted = inet_ntoa(address);
        size_t length = std::strlen(dotted);
        // inet_ntoa reuses its buffer, so each address needs its own copy; when memory runs out
        // the address is skipped.
        char* copy = new (std::nothrow) char[length + 1];
        if (!copy) continue;
        std::memcpy(copy, dotted, length + 1);
        // An entry the list refused has no other owner.
        if (list->Add(copy, -1) < 0) delete[] copy;
    }
}

void DeleteIPList(CPtrListCtrl* list) {
    if (!list) return;
    // Going from the back keeps the indexes of the entries still to be freed.
    for (int i = list->GetCount() - 1; i >= 0; --i) {
        delete[] static_cast<char*>(list->GetAt(i));
        list->DeleteAt(i, 1);
    }
}

BOOL GetHostNameByIPA(char* buffer, int bufferSize, LPCSTR address) {
    if (!buffer || !address) return FALSE;
    // Malformed text must not be looked up as the broadcast address it converts to.
    in_addr value;
    value.s_addr = inet_addr(address);
    if (value.s_addr == INADDR_NONE && !IsValidDotAddressA(address)) return FALSE;
    hostent* host = gethostbyaddr(reinterpret_cast<const char*>(&value), 4, AF_INET);
    if (!host || !host->h_name) return FALSE;
    BoundedCopy(buffer, bufferSize, host->h_name);
    return TRUE;
}

BOOL GetHostNameByIPW(LPWSTR buffer, int bufferSize, LPCWSTR address) {
    char narrowAddress[kNarrowCapacity];
    if (!buffer || !ToNarrow(address, narrowAddress)) return FALSE;
    char name[kNarrowCapacity];
    if (!GetHostNameByIPA(name, kNarrowCapacity, narrowAddress)) return FALSE;
    // A host name of 256 characters or more fills name without a terminator, which ToWide needs.
    name[kNarrowCapacity - 1] = '\0';
    ToWide(name, buffer, bufferSize);
    return TRUE;
}

BOOL GetIPByHostNameA(char* buffer, int bufferSize, LPCSTR hostName) {
    if (!buffer || !hostName) return FALSE;
    return CopyFirstAddress(gethostbyname(hostName), buffer, bufferSize);
}

BOOL GetIPByHostNameW(LPWSTR buffer, int bufferSize, LPCWSTR hostName) {
    char name[kNarrowCapacity];
    if (!buffer || !ToNarrow(hostName, name)) return FALSE;
    char address[16];
    if (!GetIPByHostNameA(address, sizeof address, name)) return FALSE;
    ToWide(address, buffer, bufferSize);
    return TRUE;
}

BOOL GetMyIpA(char* buffer, int bufferSize) {
    if (!buffer) return FALSE;
    if (bufferSize > 0) buffer[0] = '\0';
    return ResolveOwnName(buffer, bufferSize);
}

// Takes no size: the buffer must hold 16 characters.
BOOL GetMyIpW(LPWSTR buffer) {
    if (!buffer) return FALSE;
    buffer[0] = 0;
    char address[16];
    if (!GetMyIpA(address, sizeof address)) return FALSE;
    ToWide(address, buffer, 16);
    return TRUE;
}

} // extern "C"
