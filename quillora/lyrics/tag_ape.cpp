// The APE tag (APEv2) at the end of the file, before an ID3v1 tag when there is one: its
// footer gives the size of the items, and the first item whose key begins with "LYRICS" holds
// the lyrics in UTF-8.
#include "quillora/lyrics/byte_view.h"
#include "quillora/lyrics/tags.h"

namespace {

// Footer: preamble "APETAGEX" (8), version (4), tag size (4, items plus footer), item count
// (4), flags (4), reserved (8).
constexpr DWORD kApeFooterSize = 32;
constexpr size_t kApeTagSizeOffset = 12;
// A tag larger than this is taken for garbage rather than read into memory.
constexpr DWORD kMaxApeTagSize = 16u << 20;
// Item: value size (4), flags (4), key with its zero byte, value.
constexpr size_t kApeItemHeaderSize = 8;

} // namespace

BOOL ReadApeLyrics(LPCWSTR songPath, BYTE** text, INT* length, INT* codePage) {
    if (!text || !length || !codePage) return FALSE;
    TagFile file(songPath);
    if (!file.IsOpen() || file.Size() < kId3v1Size) return FALSE;
    const DWORD end = file.EndBeforeId3v1();
    if (end < kApeFooterSize) return FALSE;

    std::vector<BYTE> footerBytes;
    if (!file.ReadAt(end - kApeFooterSize, kApeFooterSize, &footerBytes)) return FALSE;
    const ByteView footer(footerBytes.data(), footerBytes.size());
    uint32_t tagSize = 0;
    if (!footer.HasMarker(0, "APETAGEX", 8) || !footer.ReadU32LE(kApeTagSizeOffset, &tagSize))
        return FALSE;
    // The size counts the footer, and the tag cannot start before the file.
    if (tagSize < kApeFooterSize || tagSize > end || tagSize > kMaxApeTagSize) return FALSE;

    std::vector<BYTE> tagBytes;
    if (!file.ReadAt(end - tagSize, tagSize - kApeFooterSize, &tagBytes)) return FALSE;
    const ByteView items(tagBytes.data(), tagBytes.size());

    size_t pos = 0;
    uint32_t valueSize = 0;
    while (items.ReadU32LE(pos, &valueSize) && items.Holds(pos, kApeItemHeaderSize)) {
        const size_t key = pos + kApeItemHeaderSize;
        const size_t keyEnd = items.FindZero(key);
        if (keyEnd == ByteView::npos) return FALSE;
        const size_t value = keyEnd + 1;
        if (valueSize > items.size() - value) return FALSE;
        if (keyEnd - key >= 6 && items.HasMarker(key, "LYRICS", 6)) {
            BYTE* copy = CopyTerminated(items.data() + value, valueSize, 1);
            if (!copy) return FALSE;
            *text = copy;
            *length = INT(valueSize) + 1;
            *codePage = 65001;
            return TRUE;
        }
        pos = value + valueSize;
    }
    return FALSE;
}
