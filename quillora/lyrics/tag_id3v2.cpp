// ID3v2 at the start of the file: the frames are walked one by one up to the first usable
// USLT (unsynchronised lyrics) frame. Frame sizes are plain 32-bit numbers, syncsafe in
// version 4 tags. A USLT frame that cannot be read is dropped and the walk goes on.
#include "quillora/lyrics/byte_view.h"
#include "quillora/lyrics/tags.h"
#include "quillora/quillora.h"

namespace {

// Tag header: "ID3" (3), version (2), flags (1), size (4, syncsafe).
constexpr DWORD kId3v2HeaderSize = 10;
constexpr size_t kId3v2VersionOffset = 3;
constexpr size_t kId3v2SizeOffset = 6;
// Frame header: identifier (4), size (4), flags (2).
constexpr size_t kFrameHeaderSize = 10;
// USLT content: text encoding (1), language (3), content descriptor, lyrics.
constexpr size_t kUsltDescriptorOffset = 4;

enum TextEncoding : BYTE { kLatin1 = 0, kUtf16WithMark = 1, kUtf16BigEndian = 2, kUtf8 = 3 };

struct Lyrics {
    BYTE* text;
    INT length;
    INT codePage;
};

// Wide text from the given bytes: a 16-bit zero after it, the units swapped into native order
// when they are big-endian.
bool WideLyrics(ByteView bytes, bool bigEndian, Lyrics* out) {
    BYTE* copy = CopyTerminated(bytes.data(), bytes.size(), 3);
    if (!copy) return false;
    if (bigEndian) UnicodeBigUnicodeConvert(copy, copy, INT(bytes.size() / 2));
    *out = {copy, INT(bytes.size()) + 1, LYRICS_CP_UTF16LE};
    return true;
}

// The lyrics of one USLT frame's content, the content descriptor skipped up to its terminator:
// an empty one leaves the lyrics at content offset 5 (one-byte encodings) or 8 (UTF-16 with
// its mark). False when the descriptor has no terminator or no lyrics follow it.
bool ReadUsltContent(ByteView content, Lyrics* out) {
    if (content.size() <= kUsltDescriptorOffset) return false;
    const BYTE encoding = content.data()[0];
    if (encoding == kUtf16WithMark || encoding == kUtf16BigEndian) {
        const size_t terminator = content.FindZero16(kUsltDescriptorOffset);
        if (terminator == ByteView::npos) return false;
        const ByteView lyrics = content.Slice(terminator + 2);
        if (lyrics.size() < 2) return false;
        // Lyrics with their own mark are read in its order; without one, encoding 1 follows
        // the descriptor's mark and encoding 2 is big-endian.
        const BYTE* own = lyrics.data();
        const BYTE* descriptor = content.data() + kUsltDescriptorOffset;
        bool bigEndian = false;
        if (own[0] == 0xFE && own[1] == 0xFF)
            bigEndian = true;
        else if (own[0] == 0xFF && own[1] == 0xFE)
            bigEndian = false;
        else if (encoding == kUtf16BigEndian)
            bigEndian = true;
        else
            bigEndian = descriptor[0] == 0xFE && descriptor[1] == 0xFF;
        return WideLyrics(lyrics, bigEndian, out);
    }
    const size_t terminator = content.FindZero(kUsltDescriptorOffset);
    if (terminator == ByteView::npos) return false;
    const ByteView lyrics = content.Slice(terminator + 1);
    if (lyrics.size() == 0) return false;
    BYTE* copy = CopyTerminated(lyrics.data(), lyrics.size(), 1);
    if (!copy) return false;
    *out = {copy, INT(lyrics.size()) + 1, encoding == kUtf8 ? 65001 : -1};
    return true;
}

} // namespace

BOOL ReadId3v2Lyrics(LPCWSTR songPath, BYTE** text, INT* length, INT* codePage) {
    if (!text || !length || !codePage) return FALSE;
    TagFile file(songPath);
    if (!file.IsOpen() || file.Size() < kId3v2HeaderSize) return FALSE;

    std::vector<BYTE> headerBytes;
    if (!file.ReadAt(0, kId3v2HeaderSize, &headerBytes)) return FALSE;
    const ByteView header(headerBytes.data(), headerBytes.size());
    uint32_t tagSize = 0;
    if (!header.HasMarker(0, "ID3", 3) || !header.ReadSyncsafe32(kId3v2SizeOffset, &tagSize))
        return FALSE;
    const bool syncsafeFrames = header.data()[kId3v2VersionOffset] == 4;

    std::vector<BYTE> tagBytes;
    if (!file.ReadAt(kId3v2HeaderSize, tagSize, &tagBytes)) return FALSE;
    const ByteView frames(tagBytes.data(), tagBytes.size());

    size_t pos = 0;
    while (frames.Holds(pos, kFrameHeaderSize)) {
        uint32_t frameSize = 0;
        if (syncsafeFrames)
            frames.ReadSyncsafe32(pos + 4, &frameSize);
        else
            frames.ReadU32BE(pos + 4, &frameSize);
        // Padding, or a frame that runs past the tag, ends the walk.
        if (frameSize == 0 || frameSize > frames.size() - pos - kFrameHeaderSize) break;
        const size_t content = pos + kFrameHeaderSize;
        Lyrics lyrics;
        if (frames.HasMarker(pos, "USLT", 4) &&
            ReadUsltContent(frames.Slice(content, frameSize), &lyrics)) {
            *text = lyrics.text;
            *length = lyrics.length;
            *codePage = lyrics.codePage;
            return TRUE;
        }
        pos = content + frameSize;
    }
    return FALSE;
}
