// The ID3v1 tag: the last 128 bytes of the file, fields copied raw (ID3v1.1 comment layout).
#include <cstring>

#include "quillora/lyrics/byte_view.h"
#include "quillora/lyrics/tags.h"

namespace {

// Copies count bytes of the tag at offset into a field of count + 1 bytes, terminated.
void CopyField(CHAR* field, const std::vector<BYTE>& tag, size_t offset, size_t count) {
    std::memcpy(field, tag.data() + offset, count);
    field[count] = 0;
}

} // namespace

BOOL ReadId3v1Tag(LPCWSTR songPath, Id3v1Info* info) {
    if (!info) return FALSE;
    TagFile file(songPath);
    if (!file.IsOpen()) return FALSE;
    std::memset(info, 0, sizeof(*info));

    std::vector<BYTE> tag;
    if (file.Size() < kId3v1Size || !file.ReadAt(file.Size() - kId3v1Size, kId3v1Size, &tag))
        return FALSE;
    CopyField(info->tagId, tag, 0, 3);
    if (!ByteView(tag.data(), tag.size()).HasMarker(0, "TAG", 3)) return FALSE;
    CopyField(info->title, tag, 3, 30);
    CopyField(info->artist, tag, 33, 30);
    CopyField(info->album, tag, 63, 30);
    CopyField(info->year, tag, 93, 4);
    CopyField(info->comment, tag, 97, 28);
    info->zeroByte = tag[125];
    info->track = tag[126];
    info->genre = tag[127];
    return TRUE;
}
