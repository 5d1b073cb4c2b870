// What the platform's own tools (the emulator's `reg` commands) use beyond the published
// registry calls: several changes applied as one, and why the hive cannot be used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "wce/registry.h"

namespace wce::reg {

struct BatchValue {
    std::u16string name; // empty: the key's default value
    bool remove = false; // remove the value (a missing one is no error) instead of setting it
    DWORD type = 0;
    std::vector<BYTE> data;
};

// A key, created with its missing parents and then given its values, or removed together with
// everything below it (a missing key is no error; a removed key takes no values).
struct BatchKey {
    HKEY root;           // HKEY_CLASSES_ROOT, HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE
    std::u16string path; // below the root, as RegCreateKeyExW takes it; empty for the root itself
    bool remove = false;
    std::vector<BatchValue> values;
};

// Which step of a batch the registry refused.
struct BatchFailure {
    static constexpr size_t kNone = SIZE_MAX;
    size_t key = kNone;   // kNone: no step, the hive itself (see HiveProblem)
    size_t value = kNone; // kNone: the key itself
};

// Applies the keys in order as one change: under one file lock, the hive saved once, all or
// nothing. On an error nothing has changed and *failure (when given) names the step that the
// registry refuses, with the error the single call would give, or no step when the hive cannot
// be read or written.
LONG ApplyBatch(const std::vector<BatchKey>& keys, BatchFailure* failure);

// Why the last call that failed with ERROR_CANTREAD, ERROR_BADDB or ERROR_CANTWRITE could not
// use the hive: its file and the reason, "<path>: Is a directory".
std::string HiveProblem();

} // namespace wce::reg
