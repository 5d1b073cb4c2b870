// The device's clipboard store: what <device root>/.wce/clipboard holds, and its byte form.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace wce::clip {

struct Entry {
    uint32_t format = 0;
    std::vector<uint8_t> data;
};

struct Store {
    uint32_t sequence = 0;    // counts changes of the content
    uint32_t openProcess = 0; // the host process that has it open, 0 when closed
    uint32_t ownerProcess = 0;
    uint64_t ownerWindow = 0;
    std::vector<Entry> entries;
    std::vector<std::u16string> names; // registered formats, from 0xC000 on
};

// Layout, little-endian: "WCECLIP1", sequence, open process, owner process (32 bits each),
// owner window (64 bits), entry count, each entry's format, size and bytes, name count, each
// name's length in code units and its UTF-16 code units.
std::vector<uint8_t> Serialize(const Store& store);
// False (store untouched) for bytes that are not a whole store.
bool Parse(const uint8_t* bytes, size_t size, Store& store);

} // namespace wce::clip
