// Ordinal tables: each module's generated table registers itself while the module loads; an
// ordinal look-up finds the table of the handle's object by its dynamic-linker map.
#include <link.h>

#include <mutex>
#include <vector>

#include "module/loader.h"
#include "wce/module.h"

namespace {

struct Registered {
    const WceExportTable* table;
    struct link_map* map;
};

// Separate from the module table's lock: tables register from inside dlopen.
std::mutex tablesLock;
std::vector<Registered> tables;

} // namespace

namespace wce {

const char* ExportNameOfOrdinal(struct link_map* map, WORD ordinal) {
    std::lock_guard guard(tablesLock);
    for (const Registered& r : tables) {
        if (r.map != map) continue;
        return ordinal >= 1 && ordinal <= r.table->count ? r.table->names[ordinal - 1] : nullptr;
    }
    return nullptr;
}

} // namespace wce

void WceRegisterExports(const WceExportTable* table) {
    if (!table) return;
    struct link_map* map = wce::MapOfAddress(table);
    std::lock_guard guard(tablesLock);
    tables.push_back({table, map});
}

void WceUnregisterExports(const WceExportTable* table) {
    std::lock_guard guard(tablesLock);
    std::erase_if(tables, [table](const Registered& r) { return r.table == table; });
}
