// The title and artist of a song, from the tags that the plug-in reads its lyrics from (APE,
// ID3v2) and from its ID3v1 tag, as the information screen shows them.
#pragma once

#include <string>

namespace emu {

// UTF-8; a field is empty when no tag names it.
struct SongTags {
    std::string title;
    std::string artist;
};

// Each field from the first tag that has it, in the order APE, ID3v2, ID3v1; a file that
// cannot be read gives empty fields.
SongTags ReadSongTags(const std::u16string& devicePath);

} // namespace emu
