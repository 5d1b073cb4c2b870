// ID3v2 at the start of the file: the frames are walked one by one up to the first usable
// USLT (unsynchronised lyrics) frame, "ULT" in version 2 tags. Frame sizes are plain
// numbers, syncsafe in version 4 tags; a version 4 tag whose walk meets a header that
// syncsafe sizes cannot have produced was written with plain sizes, and is walked again so.
// A USLT frame that cannot be read is dropped and the walk goes on.
#include <cstdlib>

#include "quillora/lyrics/byte_view.h"
#include "quillora/lyrics/tags.h"
#include "quillora/quillora.h"

namespace {

// Tag header: "ID3" (3), version (2), flags (1), size (4, syncsafe).
constexpr DWORD kId3v2HeaderSize = 10;
constexpr size_t kId3v2VersionOffset = 3;
constexpr size_t kId3v2SizeOffset = 6;

// The frame headers of a tag: identifier (3 or 4 characters), size (3 or 4 bytes, syncsafe in
// version 4), flags (2 bytes, none in version 2).
struct FrameLayout {
    size_t idLength;
    size_t headerSize;
    bool syncsafe;
    const char* lyricsId;
};
constexpr FrameLayout kVersion2Frames = {3, 6, false, "ULT"};
constexpr FrameLayout kVersion3Frames = {4, 10, false, "USLT"};
constexpr FrameLayout kVersion4Frames = {4, 10, true, "USLT"};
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

bool ReadFrameSize(ByteView frames, size_t pos, const FrameLayout& layout, uint32_t* size) {
    const size_t at = pos + layout.idLength;
    if (layout.idLength == 3) return frames.ReadU24BE(at, size);
    return layout.syncsafe ? frames.ReadSyncsafe32(at, size) : frames.ReadU32BE(at, size);
}

// Whether a version 4 frame header cannot come from syncsafe sizes: a size byte with its top
// bit set, or an identifier other than four characters from A-Z and 0-9.
bool CannotBeSyncsafe(const BYTE* header) {
    for (size_t i = 0; i < 4; ++i) {
        const BYTE c = header[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return true;
        if (header[4 + i] & 0x80) return true;
    }
    return false;
}

// Walks the frames up to the first lyrics frame whose content can be read and gives its
// lyrics; padding (a frame size of 0) or a frame that runs past the tag ends the walk. When
// notSyncsafe is given, it tells whether a header that the walk read, up to and including the
// first lyrics frame and before any padding (a zero identifier or size), cannot come from
// syncsafe sizes.
bool WalkFrames(ByteView frames, const FrameLayout& layout, Lyrics* out, bool* notSyncsafe) {
    bool checking = notSyncsafe != nullptr;
    size_t pos = 0;
    while (frames.Holds(pos, layout.headerSize)) {
        uint32_t frameSize = 0;
        ReadFrameSize(frames, pos, layout, &frameSize);
        const bool isLyrics = frames.HasMarker(pos, layout.lyricsId, layout.idLength);
        if (checking) {
            const BYTE* header = frames.data() + pos;
            const bool padding =
                frameSize == 0 || (header[0] | header[1] | header[2] | header[3]) == 0;
            if (!padding && CannotBeSyncsafe(header)) *notSyncsafe = true;
            checking = !padding && !*notSyncsafe && !isLyrics;
        }
        if (frameSize == 0 || frameSize > frames.size() - pos - layout.headerSize) break;
        const size_t content = pos + layout.headerSize;
        if (isLyrics && ReadUsltContent(frames.Slice(content, frameSize), out)) return true;
        pos = content + frameSize;
    }
    return false;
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
    const BYTE version = header.data()[kId3v2VersionOffset];
    const FrameLayout& layout = version == 2   ? kVersion2Frames
                                : version == 4 ? kVersion4Frames
                                               : kVersion3Frames;

    std::vector<BYTE> tagBytes;
    if (!file.ReadAt(kId3v2HeaderSize, tagSize, &tagBytes)) return FALSE;
    const ByteView frames(tagBytes.data(), tagBytes.size());

    Lyrics lyrics{};
    bool notSyncsafe = false;
    bool found = WalkFrames(frames, layout, &lyrics, layout.syncsafe ? &notSyncsafe : nullptr);
    // Written with plain sizes: those find the lyrics, or the syncsafe walk's stay.
    Lyrics plain{};
    if (notSyncsafe && WalkFrames(frames, kVersion3Frames, &plain, nullptr)) {
        if (found) std::free(lyrics.text);
        lyrics = plain;
        found = true;
    }
    if (!found) return FALSE;
    *text = lyrics.text;
    *length = lyrics.length;
    *codePage = lyrics.codePage;
    return TRUE;
}
