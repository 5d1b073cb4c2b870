// The Lyrics3 v2 block at the end of the file, before an ID3v1 tag when there is one: a
// six-digit size and "LYRICS200" end it, "LYRICSBEGIN" starts it. The whole block is the
// lyrics text; the LRC parser skips the field markers before the first time tag.
#include "quillora/lyrics/byte_view.h"
#include "quillora/lyrics/tags.h"

namespace {

// Trailer: the block's size in six decimal digits, then "LYRICS200".
constexpr DWORD kTrailerSize = 15;
constexpr size_t kSizeDigits = 6;
constexpr size_t kBeginMarkerSize = 11; // "LYRICSBEGIN"

} // namespace

BOOL ReadLyrics3Lyrics(LPCWSTR songPath, BYTE** text, INT* length, INT* codePage) {
    if (!text || !length || !codePage) return FALSE;
    TagFile file(songPath);
    if (!file.IsOpen() || file.Size() < kId3v1Size) return FALSE;
    const DWORD end = file.EndBeforeId3v1();
    if (end < kTrailerSize) return FALSE;

    std::vector<BYTE> trailerBytes;
    if (!file.ReadAt(end - kTrailerSize, kTrailerSize, &trailerBytes)) return FALSE;
    const ByteView trailer(trailerBytes.data(), trailerBytes.size());
    if (!trailer.HasMarker(kSizeDigits, "LYRICS200", 9)) return FALSE;
    DWORD blockSize = 0;
    for (size_t i = 0; i < kSizeDigits; ++i) {
        const BYTE digit = trailer.data()[i];
        if (digit < '0' || digit > '9') return FALSE;
        blockSize = blockSize * 10 + DWORD(digit - '0');
    }
    // The block lies wholly before the trailer.
    if (blockSize < kBeginMarkerSize || blockSize > end - kTrailerSize) return FALSE;

    std::vector<BYTE> blockBytes;
    if (!file.ReadAt(end - kTrailerSize - blockSize, blockSize, &blockBytes)) return FALSE;
    const ByteView block(blockBytes.data(), blockBytes.size());
    if (!block.HasMarker(0, "LYRICSBEGIN", kBeginMarkerSize)) return FALSE;

    BYTE* copy = CopyTerminated(block.data(), block.size(), 1);
    if (!copy) return FALSE;
    *text = copy;
    *length = INT(blockSize) + 1;
    *codePage = -1;
    return TRUE;
}
