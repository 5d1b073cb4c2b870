// Ordinal tables: each module's generated table registers itself while the module loads; an
// ordinal look-up finds the table of the handle's object by its dynamic-linker map.
#include "module/loader.h"
#include "wce/module.h"

namespace {

wce::ModuleTables<WceExportTable> tables;

} // namespace

namespace wce {

const char* ExportNameOfOrdinal(struct link_map* map, WORD ordinal) {
    const char* name = nullptr;
    tables.Search(map, [&](const WceExportTable& table) {
        if (ordinal >= 1 && ordinal <= table.count) name = table.names[ordinal - 1];
        return true; // an object has one ordinal table
    });
    return name;
}

} // namespace wce

void WceRegisterExports(const WceExportTable* table) {
    tables.Add(table);
}

void WceUnregisterExports(const WceExportTable* table) {
    tables.Remove(table);
}
