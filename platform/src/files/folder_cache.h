// The entries of host folders, kept in memory and in step with the host through inotify, so
// that a case-insensitive look-up of one name costs no listing of its folder, creating many
// files in one folder stays linear, and a repeated search re-reads only what changed.
//
// Every process keeps its own view. A folder is read once; from then on the events of its
// watch (names created, deleted, moved, and data or metadata changed) are applied before each
// use, whoever made the change. What a search reports of an entry is kept only where those
// events are sure to announce its changes: a plain file with one link, whose attributes live
// in the file itself. Folders, symbolic links, files with more links and the sidecar store
// are read afresh by each search. (The one change no event announces: a file given a second
// link in another folder and then changed through that link keeps its old facts here until
// it is touched through this folder, as directory entries of linked files lag on the
// platforms that have them.) Where inotify is not available (no instance left, no watch
// left), callers read the folder themselves.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "wce/files.h"

namespace wce {

// What a search reports of one entry besides its name.
struct EntryFacts {
    bool folder = false;
    uint64_t size = 0;
    uint64_t id = 0;
    FILETIME created{}, accessed{}, written{};
    DWORD stored = 0; // the stored attributes (StoredAttributes)
};

// One entry of a cached folder: a host name that is a valid device name.
struct CachedEntry {
    std::string host;
    std::u16string name;
    std::u16string folded;
    bool hasFacts = false; // facts may be used; a caller that may keep them sets it
    EntryFacts facts;
};

// Calls visit for every entry of the host folder in the order of (folded, name), under the
// cache's lock. False (and no call) when the folder cannot be cached.
bool VisitCachedFolder(const std::string& folderHost,
                       const std::function<void(CachedEntry&)>& visit);

// Calls visit for the entries of the host folder whose folded name is folded, in the same
// order. False (and no call) when the folder cannot be cached.
bool VisitCachedName(const std::string& folderHost, const std::u16string& folded,
                     const std::function<void(CachedEntry&)>& visit);

} // namespace wce
