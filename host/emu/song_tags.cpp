// Title and artist readers on the plug-in's tag file and byte view: the APE items "Title"
// and "Artist" (UTF-8 text items), the ID3v2 text frames TIT2 and TPE1 (TT2 and TP1 in
// version 2 tags) and the ID3v1 fields, whose code page is worked out over all of its texts
// together as the information screen does.
#include "song_tags.h"

#include <cstring>
#include <vector>

#include "emu.h"
#include "quillora/lyrics/byte_view.h"
#include "quillora/lyrics/tags.h"
#include "quillora/quillora.h"

namespace emu {

namespace {

// APE footer: preamble "APETAGEX" (8), version (4), tag size (4, items plus footer), item
// count (4), flags (4), reserved (8). Item: value size (4), flags (4), key, zero, value.
constexpr DWORD kApeFooterSize = 32;
constexpr size_t kApeTagSizeOffset = 12;
constexpr DWORD kMaxTagSize = 16u << 20;
constexpr size_t kApeItemHeaderSize = 8;
constexpr uint32_t kApeItemTypeMask = 0x6; // 0: UTF-8 text

// ID3v2 header: "ID3" (3), version (2), flags (1), size (4, syncsafe).
constexpr DWORD kId3v2HeaderSize = 10;

std::u16string Decode(ByteView bytes, UINT codePage) {
    const int count = MultiByteToWideChar(codePage, 0, reinterpret_cast<LPCSTR>(bytes.data()),
                                          int(bytes.size()), nullptr, 0);
    if (count <= 0) return {};
    std::u16string text(size_t(count), u'\0');
    MultiByteToWideChar(codePage, 0, reinterpret_cast<LPCSTR>(bytes.data()), int(bytes.size()),
                        text.data(), count);
    return text;
}

// The bytes before the first zero.
ByteView UpToZero(ByteView bytes) {
    const size_t zero = bytes.FindZero(0);
    return zero == ByteView::npos ? bytes : bytes.Slice(0, zero);
}

void ReadApe(const WCHAR* path, SongTags& tags) {
    TagFile file(path);
    if (!file.IsOpen() || file.Size() < kId3v1Size) return;
    const DWORD end = file.EndBeforeId3v1();
    std::vector<BYTE> footerBytes;
    if (end < kApeFooterSize || !file.ReadAt(end - kApeFooterSize, kApeFooterSize, &footerBytes))
        return;
    const ByteView footer(footerBytes.data(), footerBytes.size());
    uint32_t tagSize = 0;
    if (!footer.HasMarker(0, "APETAGEX", 8) || !footer.ReadU32LE(kApeTagSizeOffset, &tagSize) ||
        tagSize < kApeFooterSize || tagSize > end || tagSize > kMaxTagSize)
        return;
    std::vector<BYTE> tagBytes;
    if (!file.ReadAt(end - tagSize, tagSize - kApeFooterSize, &tagBytes)) return;
    const ByteView items(tagBytes.data(), tagBytes.size());
    size_t pos = 0;
    uint32_t valueSize = 0, flags = 0;
    while (items.ReadU32LE(pos, &valueSize) && items.ReadU32LE(pos + 4, &flags)) {
        const size_t key = pos + kApeItemHeaderSize;
        const size_t keyEnd = items.FindZero(key);
        if (keyEnd == ByteView::npos) return;
        const size_t value = keyEnd + 1;
        if (valueSize > items.size() - value) return;
        // A text item may hold several values, separated by zero bytes: the first is shown.
        const std::string text = ToUtf8(Decode(UpToZero(items.Slice(value, valueSize)), 65001));
        const bool isText = (flags & kApeItemTypeMask) == 0;
        if (isText && keyEnd - key == 5 && items.HasMarker(key, "Title", 5) && tags.title.empty())
            tags.title = text;
        if (isText && keyEnd - key == 6 && items.HasMarker(key, "Artist", 6) && tags.artist.empty())
            tags.artist = text;
        pos = value + valueSize;
    }
}

// The text of an ID3v2 text frame: an encoding byte, then the text up to its terminator.
std::string FrameText(ByteView content) {
    if (content.size() < 1) return {};
    const BYTE encoding = content.data()[0];
    ByteView text = content.Slice(1);
    if (encoding == 0 || encoding == 3) {
        text = UpToZero(text);
        if (encoding == 3) return ToUtf8(Decode(text, 65001));
        // Latin-1 frames carry GB or Big5 text as often as not; the code page is detected
        // as for the plug-in's lyrics.
        const std::string bytes(reinterpret_cast<const char*>(text.data()), text.size());
        return ToUtf8(Decode(text, UINT(GetCodePage(bytes.c_str()))));
    }
    if (encoding != 1 && encoding != 2) return {};
    const size_t zero = text.FindZero16(0);
    if (zero != ByteView::npos) text = text.Slice(0, zero);
    bool bigEndian = encoding == 2;
    if (text.size() >= 2 && text.data()[0] == 0xFE && text.data()[1] == 0xFF) {
        bigEndian = true;
        text = text.Slice(2);
    } else if (text.size() >= 2 && text.data()[0] == 0xFF && text.data()[1] == 0xFE) {
        bigEndian = false;
        text = text.Slice(2);
    }
    std::u16string wide;
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        const BYTE* p = text.data() + i;
        wide += char16_t(bigEndian ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0]));
    }
    return ToUtf8(wide);
}

void ReadId3v2(const WCHAR* path, SongTags& tags) {
    TagFile file(path);
    std::vector<BYTE> headerBytes;
    if (!file.ReadAt(0, kId3v2HeaderSize, &headerBytes)) return;
    const ByteView header(headerBytes.data(), headerBytes.size());
    uint32_t tagSize = 0;
    if (!header.HasMarker(0, "ID3", 3) || !header.ReadSyncsafe32(6, &tagSize) ||
        tagSize > kMaxTagSize)
        return;
    const BYTE version = header.data()[3];
    // Frame header: identifier (3 or 4), size (3 or 4, syncsafe in version 4), flags (0 or 2).
    const size_t idLength = version == 2 ? 3 : 4;
    const size_t headerSize = version == 2 ? 6 : 10;
    std::vector<BYTE> tagBytes;
    if (!file.ReadAt(kId3v2HeaderSize, tagSize, &tagBytes)) return;
    const ByteView frames(tagBytes.data(), tagBytes.size());
    const char* titleId = version == 2 ? "TT2" : "TIT2";
    const char* artistId = version == 2 ? "TP1" : "TPE1";
    for (size_t pos = 0; frames.Holds(pos, headerSize);) {
        uint32_t size = 0;
        const size_t at = pos + idLength;
        if (version == 2)
            frames.ReadU24BE(at, &size);
        else if (version == 4)
            frames.ReadSyncsafe32(at, &size);
        else
            frames.ReadU32BE(at, &size);
        if (size == 0 || size > frames.size() - pos - headerSize) return;
        const ByteView content = frames.Slice(pos + headerSize, size);
        if (frames.HasMarker(pos, titleId, idLength) && tags.title.empty())
            tags.title = FrameText(content);
        if (frames.HasMarker(pos, artistId, idLength) && tags.artist.empty())
            tags.artist = FrameText(content);
        pos += headerSize + size;
    }
}

void ReadId3v1(const WCHAR* path, SongTags& tags) {
    Id3v1Info tag;
    if (!ReadId3v1Tag(path, &tag)) return;
    char joined[sizeof tag.album + sizeof tag.artist + sizeof tag.title + sizeof tag.comment] = {};
    for (const char* field : {tag.album, tag.artist, tag.title, tag.comment})
        std::strcat(joined, field);
    const UINT codePage = UINT(GetCodePage(joined));
    const auto text = [codePage](const char* field) {
        return ToUtf8(
            Decode(ByteView(reinterpret_cast<const BYTE*>(field), std::strlen(field)), codePage));
    };
    if (tags.title.empty()) tags.title = text(tag.title);
    if (tags.artist.empty()) tags.artist = text(tag.artist);
}

} // namespace

SongTags ReadSongTags(const std::u16string& devicePath) {
    SongTags tags;
    for (auto reader : {ReadApe, ReadId3v2, ReadId3v1})
        reader(devicePath.c_str(), tags);
    return tags;
}

} // namespace emu
