// Resources: each module's generated table registers itself while the module loads; a
// look-up finds the tables of the handle's object by its dynamic-linker map.
#include <link.h>

#include <algorithm>
#include <string>

#include "files/paths.h"
#include "module/loader.h"
#include "wce/kernel.h"
#include "wce/module.h"

namespace {

// Finds resources in the tables that modules register and hands out pointers into that data
// without copying. FindResourceW returns the table item itself as the handle, which LoadResource
// and SizeofResource cast back to read its data and size. LoadStringW uses the same search, with
// the string's number as the name. Handles and data are good only while the module stays loaded.
wce::ModuleTables<WceResourceTable> tables;

// "#123" names the number 123.
bool NumberOfName(const WCHAR* name, WORD* number) {
    // Must come first: a number in a pointer's place cannot be read as text.
    if (IS_INTRESOURCE(name)) {
        *number = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name));
        return true;
    }
    if (name[0] != u'#' || !name[1]) return false;
    DWORD value = 0;
    for (const WCHAR* p = name + 1; *p; ++p) {
        if (*p < u'0' || *p > u'9') return false;
        value = value * 10 + static_cast<DWORD>(*p - u'0');
        // Checked at each digit, so value cannot overflow however long the name is. "#65535" is a
        // number; "#65536" is compared as plain text.
        if (value > 0xFFFF) return false;
    }
    *number = static_cast<WORD>(value);
    return true;
}

bool SameName(const WCHAR* wanted, const WCHAR* stored) {
    WORD a = 0, b = 0;
    const bool wantedNumber = NumberOfName(wanted, &a);
    const bool storedNumber = NumberOfName(stored, &b);
    // A number and a text never match: "#12" equals the number 12 but not the name "12".
    if (wantedNumber || storedNumber) return wantedNumber && storedNumber && a == b;
    return wce::FoldName(wanted) == wce::FoldName(stored);
}

// The item of a module, or null with the last error set.
const WceResource* Find(HMODULE module, const WCHAR* name, const WCHAR* type) {
    struct link_map* map = nullptr;
    if (!wce::ModuleInfo(module, &map, nullptr)) return nullptr;
    // Kept across all the module's tables, so the error can tell a missing type from a missing
    // name.
    bool typeSeen = false;
    const WceResource* found = nullptr;
    tables.Search(map, [&](const WceResourceTable& table) {
        for (DWORD i = 0; i < table.count && !found; ++i) {
            const WceResource& item = table.items[i];
            if (!SameName(type, item.type)) continue;
            typeSeen = true;
            if (SameName(name, item.name)) found = &item;
        }
        // False moves the search on to the object's next table; the first match wins.
        return found != nullptr;
    });
    if (found) return found;
    SetLastError(typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
}

} // namespace

void WceRegisterResources(const WceResourceTable* table) {
    tables.Add(table);
}

void WceUnregisterResources(const WceResourceTable* table) {
    tables.Remove(table);
}

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
    if (!name || !type) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return reinterpret_cast<HRSRC>(const_cast<WceResource*>(Find(module, name, type)));
}

HGLOBAL LoadResource(HMODULE, HRSRC resource) {
    if (!resource) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return const_cast<void*>(reinterpret_cast<const WceResource*>(resource)->data);
}

LPVOID LockResource(HGLOBAL data) {
    return data;
}

DWORD SizeofResource(HMODULE, HRSRC resource) {
    if (!resource) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return reinterpret_cast<const WceResource*>(resource)->size;
}

int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int size) {
    if (!buffer || size < 0 || id > 0xFFFF) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const WceResource* item = Find(instance, MAKEINTRESOURCEW(id), RT_STRING);
    if (!item) {
        if (size > 0) buffer[0] = 0;
        return 0;
    }
    const auto* text = static_cast<const WCHAR*>(item->data);
    const int length = static_cast<int>(item->size / sizeof(WCHAR));
    // With size 0, buffer is really the address of a pointer, which receives the stored text
    // itself. The caller must go by the returned length, as no terminator is added.
    if (size == 0) {
        *reinterpret_cast<LPCWSTR*>(buffer) = text;
        return length;
    }
    // One place is kept for the zero: for a text of 5 characters and size 4, 3 are copied and 3 is
    // returned.
    const int copied = std::min(length, size - 1);
    std::copy(text, text + copied, buffer);
    buffer[copied] = 0;
    return copied;
}
