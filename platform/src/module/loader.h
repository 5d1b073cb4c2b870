// The table of loaded modules, shared by the loader, the resource look-ups, the ordinal
// tables and the module file names.
#pragma once

#include <link.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "wce/module.h"
#include "wce/types.h"

namespace wce {

// What a module handle names: its dynamic-linker object and the device path of its file.
// False (with ERROR_INVALID_HANDLE set for an unknown handle) when the handle is not loaded.
// A null handle names the running program; its path is empty (the caller supplies it).
bool ModuleInfo(HMODULE module, struct link_map** map, std::u16string* devicePath);

// The dynamic-linker object whose code or data holds the address; null outside every object.
struct link_map* MapOfAddress(const void* address);

// Tables that modules register while they load (resources, export ordinals), found again by
// the object of a module. Their lock is apart from the module table's: tables register from
// inside dlopen.
template <class Table> class ModuleTables {
public:
    void Add(const Table* table) {
        if (!table) return;
        struct link_map* map = MapOfAddress(table);
        std::lock_guard guard(lock_);
        entries_.push_back({table, map});
    }
    void Remove(const Table* table) {
        std::lock_guard guard(lock_);
        std::erase_if(entries_, [table](const Entry& e) { return e.table == table; });
    }
    // Calls look with each table of the object, under the lock, until look returns true;
    // whether one did.
    template <class Look> bool Search(struct link_map* map, Look look) {
        std::lock_guard guard(lock_);
        for (const Entry& e : entries_)
            if (e.map == map && look(*e.table)) return true;
        return false;
    }

private:
    struct Entry {
        const Table* table;
        struct link_map* map;
    };
    std::mutex lock_;
    std::vector<Entry> entries_;
};

// The name of the export with the ordinal in the ordinal table the object registered; null
// when it has no table, the ordinal is outside it, or its entry names no single procedure.
const char* ExportNameOfOrdinal(struct link_map* map, WORD ordinal);

// A system module: a module of the device's ROM whose exports are platform functions.
struct SystemExport {
    const char* name;
    FARPROC address;
};
struct SystemModule {
    const WCHAR* fileName; // "coredll.dll"; matched in any letter case
    const SystemExport* exports;
    size_t count;
};
// The system module of that file name (without folder), or null.
const SystemModule* FindSystemModule(std::u16string_view fileName);
// Adds a system module that another part of the platform serves (from a static initialiser;
// the module must outlive the process).
void AddSystemModule(const SystemModule* module);

} // namespace wce
