// The embedded lyrics readers (APE, ID3v2 USLT, Lyrics3 v2), the ID3v1 reader and their
// order in LoadEmbeddedLyrics: on files written by a real tag writer (fixtures/, made by
// tools/fixtures/make_tag_fixtures.py) and on small files built here byte by byte, among
// them the broken sizes that must fail cleanly.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "quillora/lyrics/lyrics_ctrl.h"
#include "quillora/lyrics/tags.h"

namespace {

using Bytes = std::string;
using Lines = std::vector<std::pair<INT, std::u16string>>;
using LyricsReader = BOOL (*)(LPCWSTR, BYTE**, INT*, INT*);

const WCHAR kSong[] = u"\\song.mp3";

// ---- Byte builders -----------------------------------------------------------------------

Bytes U32LE(uint32_t v) {
    return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}
Bytes U32BE(uint32_t v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}
Bytes Syncsafe(uint32_t v) {
    return {char((v >> 21) & 0x7F), char((v >> 14) & 0x7F), char((v >> 7) & 0x7F), char(v & 0x7F)};
}
Bytes Utf16(const std::u16string& text, bool bigEndian) {
    Bytes out;
    for (char16_t unit : text) {
        out += char(bigEndian ? unit >> 8 : unit & 0xFF);
        out += char(bigEndian ? unit & 0xFF : unit >> 8);
    }
    return out;
}
Bytes Silence(size_t count) {
    return Bytes(count, '\0');
}

// "ID3", version, revision 0, flags 0, syncsafe size of the frames; then the frames.
Bytes Id3v2(int version, const Bytes& frames) {
    return Bytes("ID3") + char(version) + '\0' + '\0' + Syncsafe(uint32_t(frames.size())) + frames;
}
// Identifier, size (syncsafe in version 4), flags 0, content.
Bytes Frame(const char* id, const Bytes& content, int version = 3) {
    const uint32_t size = uint32_t(content.size());
    return Bytes(id) + (version == 4 ? Syncsafe(size) : U32BE(size)) + Bytes(2, '\0') + content;
}
// Version 2: identifier (3), size (3, big-endian), content; no flags.
Bytes Frame22(const char* id, const Bytes& content) {
    const uint32_t size = uint32_t(content.size());
    return Bytes(id) + char(size >> 16) + char(size >> 8) + char(size) + content;
}
// A USLT frame of encoding 0 with an empty descriptor.
Bytes UsltLatin1(const Bytes& text) {
    return Frame("USLT", Bytes("\x00"
                               "eng"
                               "\x00",
                               5) +
                             text);
}

// Value size, flags 0, key and its zero byte, value.
Bytes ApeItem(const Bytes& key, const Bytes& value) {
    return U32LE(uint32_t(value.size())) + U32LE(0) + key + '\0' + value;
}
// The items, then the footer: "APETAGEX", version 2000, size (items + footer), item count,
// flags, 8 reserved bytes.
Bytes ApeTag(const Bytes& items, uint32_t count) {
    return items + "APETAGEX" + U32LE(2000) + U32LE(uint32_t(items.size() + 32)) + U32LE(count) +
           U32LE(0) + Silence(8);
}
// "LYRICSBEGIN" and the fields, then the six-digit size and "LYRICS200".
Bytes Lyrics3(const Bytes& fields) {
    const Bytes block = "LYRICSBEGIN" + fields;
    char size[8];
    std::snprintf(size, sizeof size, "%06zu", block.size());
    return block + size + "LYRICS200";
}
// 128 bytes: "TAG", title, artist, album, year, comment (28), zero byte, track, genre.
Bytes Id3v1(const Bytes& title, BYTE track) {
    Bytes tag = "TAG" + title;
    tag.resize(125, '\0');
    return tag + '\0' + char(track) + char(12);
}

// ---- Device files and results ------------------------------------------------------------

void WriteDeviceFile(const WCHAR* path, const Bytes& bytes) {
    HANDLE file =
        CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr));
    ASSERT_EQ(written, bytes.size());
    CloseHandle(file);
}

Bytes Fixture(const char* name) {
    const auto path = std::filesystem::path(__FILE__).parent_path() / "fixtures" / name;
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The timed lines of the list (the title line at 0 left out).
Lines TimedLines(CLyricsCtrl& ctrl) {
    Lines lines;
    for (int i = 0; i < ctrl.lyricsList.GetCount(); ++i) {
        const auto* line = static_cast<const LyricsLine*>(ctrl.lyricsList.GetAt(i));
        if (line->timeMs > 0) lines.emplace_back(line->timeMs, line->text);
    }
    return lines;
}

Lines LoadEmbedded(const Bytes& file) {
    WriteDeviceFile(kSong, file);
    CLyricsCtrl ctrl;
    const INT result = ctrl.LoadEmbeddedLyrics(kSong);
    EXPECT_EQ(result, ctrl.hasLyrics);
    return result ? TimedLines(ctrl) : Lines{};
}

struct ReadResult {
    BOOL found = FALSE;
    Bytes text;
    INT length = 0;
    INT codePage = 0;
};

ReadResult Read(LyricsReader reader, const WCHAR* path) {
    ReadResult result;
    BYTE* text = nullptr;
    result.found = reader(path, &text, &result.length, &result.codePage);
    if (result.found) {
        result.text.assign(reinterpret_cast<const char*>(text), size_t(result.length - 1));
        std::free(text);
    }
    return result;
}

const Lines kEnglish = {{1000, u"Paper lanterns drift above the quiet bay"},
                        {5500, u"We count the lights until the tide turns grey"},
                        {9000, u"And every one goes out along the way"}};
const Lines kChinese = {{2000, u"桥上的灯一盏一盏亮起"}, {6000, u"风把细雨带到远方"}};

// ---- Files of the tag writer -------------------------------------------------------------

TEST(TagReaders, WriterFixtures) {
    struct Case {
        const char* file;
        LyricsReader reader;
        INT codePage;
        const Lines* lines;
    };
    const Case cases[] = {
        // Encoding 0 holds GB2312 bytes: the code page is detected.
        {"id3v23-uslt-latin1-gb.mp3", ReadId3v2Lyrics, -1, &kChinese},
        {"id3v23-uslt-utf16.mp3", ReadId3v2Lyrics, LYRICS_CP_UTF16LE, &kEnglish},
        {"id3v23-uslt-utf16-chinese.mp3", ReadId3v2Lyrics, LYRICS_CP_UTF16LE, &kChinese},
        // Version 4: a cover picture of 520 bytes before USLT, its size syncsafe.
        {"id3v24-uslt-latin1-gb.mp3", ReadId3v2Lyrics, -1, &kChinese},
        {"id3v24-uslt-utf16.mp3", ReadId3v2Lyrics, LYRICS_CP_UTF16LE, &kEnglish},
        {"id3v24-uslt-utf8.mp3", ReadId3v2Lyrics, 65001, &kChinese},
        // Encoding 2, big-endian without a mark: swapped to wide text.
        {"id3v24-uslt-utf16be.mp3", ReadId3v2Lyrics, LYRICS_CP_UTF16LE, &kEnglish},
        // Non-empty content descriptors are skipped, not taken for the lyrics.
        {"id3v23-uslt-utf16-descriptor.mp3", ReadId3v2Lyrics, LYRICS_CP_UTF16LE, &kEnglish},
        {"id3v24-uslt-utf8-descriptor.mp3", ReadId3v2Lyrics, 65001, &kChinese},
        {"apev2-lyrics-id3v1.mp3", ReadApeLyrics, 65001, &kEnglish},
        {"apev2-lyrics-end.mp3", ReadApeLyrics, 65001, &kChinese},
    };
    const LyricsReader readers[] = {ReadApeLyrics, ReadId3v2Lyrics, ReadLyrics3Lyrics};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        WriteDeviceFile(kSong, Fixture(c.file));
        for (LyricsReader reader : readers) {
            const ReadResult result = Read(reader, kSong);
            EXPECT_EQ(result.found, reader == c.reader);
            if (reader == c.reader) {
                EXPECT_EQ(result.codePage, c.codePage);
            }
        }
        EXPECT_EQ(LoadEmbedded(Fixture(c.file)), *c.lines);
    }
}

TEST(TagReaders, Id3v1Fields) {
    Id3v1Info info;
    for (const char* file : {"id3v11.mp3", "apev2-lyrics-id3v1.mp3"}) {
        SCOPED_TRACE(file);
        WriteDeviceFile(kSong, Fixture(file));
        ASSERT_TRUE(ReadId3v1Tag(kSong, &info));
        EXPECT_STREQ(info.tagId, "TAG");
        EXPECT_STREQ(info.title, "Harbour Lights");
        EXPECT_STREQ(info.artist, "The Night Ferries");
        EXPECT_STREQ(info.album, "Low Tide Songs");
        EXPECT_STREQ(info.year, "2004");
        EXPECT_STREQ(info.comment, "Recorded on the pier at dusk");
        EXPECT_EQ(info.zeroByte, 0);
        EXPECT_EQ(info.track, 7);
        EXPECT_EQ(info.genre, 255);
    }
    // A full 30-byte title and 28-byte comment are cut and terminated in their fields.
    Bytes full =
        "TAG" + Bytes(30, 'T') + Bytes(30, 'A') + Bytes(30, 'L') + "1999" + Bytes(30, 'C') + '\x05';
    WriteDeviceFile(kSong, Silence(10) + full);
    ASSERT_TRUE(ReadId3v1Tag(kSong, &info));
    EXPECT_EQ(Bytes(info.title), Bytes(30, 'T'));
    EXPECT_EQ(Bytes(info.comment), Bytes(28, 'C'));
    EXPECT_EQ(info.zeroByte, 'C');
    EXPECT_EQ(info.track, 'C');
    EXPECT_EQ(info.genre, 5);

    // Not a tag, too short, missing: FALSE with the record zeroed where the file opened.
    for (const Bytes& file : {Silence(300), Bytes("TAG") + Silence(100)}) {
        std::memset(&info, 0x55, sizeof info);
        WriteDeviceFile(kSong, file);
        EXPECT_FALSE(ReadId3v1Tag(kSong, &info));
        EXPECT_EQ(info.title[0], 0);
        EXPECT_EQ(info.genre, 0);
    }
    EXPECT_FALSE(ReadId3v1Tag(u"\\missing.mp3", &info));
    EXPECT_FALSE(ReadId3v1Tag(nullptr, &info));
}

// ---- Small files built here --------------------------------------------------------------

TEST(TagReaders, UsltLayouts) {
    const std::u16string lrc = u"[00:01.00]One line";
    const Lines one = {{1000, u"One line"}};
    struct Case {
        const char* name;
        Bytes content; // of the USLT frame
        INT codePage;
    };
    const Case cases[] = {
        {"latin1-empty-descriptor",
         Bytes("\x00"
               "eng"
               "\x00",
               5) +
             "[00:01.00]One line",
         -1},
        {"latin1-descriptor",
         Bytes("\x00"
               "eng"
               "notes\x00",
               10) +
             "[00:01.00]One line",
         -1},
        // UTF-8 in a version 3 tag, which the tag writer would store as UTF-16.
        {"utf8-empty-descriptor",
         Bytes("\x03"
               "eng"
               "\x00",
               5) +
             "[00:01.00]One line",
         65001},
        {"utf8-descriptor",
         Bytes("\x03"
               "eng"
               "words\x00",
               10) +
             "[00:01.00]One line",
         65001},
        // Encoding 1: mark FF FE, descriptor "d", 16-bit terminator, lyrics with their mark.
        {"utf16-le-marks",
         Bytes("\x01"
               "eng"
               "\xFF\xFE"
               "d\x00"
               "\x00\x00",
               10) +
             "\xFF\xFE" + Utf16(lrc, false),
         LYRICS_CP_UTF16LE},
        // Encoding 1 with big-endian marks FE FF on descriptor and lyrics.
        {"utf16-be-marks",
         Bytes("\x01"
               "eng"
               "\xFE\xFF"
               "\x00"
               "d"
               "\x00\x00",
               10) +
             "\xFE\xFF" + Utf16(lrc, true),
         LYRICS_CP_UTF16LE},
        // Encoding 1, empty descriptor written without a mark, lyrics without one.
        {"utf16-bare-empty-descriptor",
         Bytes("\x01"
               "eng"
               "\x00\x00",
               6) +
             Utf16(lrc, false),
         LYRICS_CP_UTF16LE},
        // Encoding 2: big-endian, no marks, descriptor "d".
        {"utf16be",
         Bytes("\x02"
               "eng"
               "\x00"
               "d"
               "\x00\x00",
               8) +
             Utf16(lrc, true),
         LYRICS_CP_UTF16LE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = Id3v2(3, Frame("TIT2", Bytes("\x00Song", 5)) + Frame("USLT", c.content));
        WriteDeviceFile(kSong, file);
        EXPECT_EQ(Read(ReadId3v2Lyrics, kSong).codePage, c.codePage);
        EXPECT_EQ(LoadEmbedded(file), one);
    }
}

TEST(TagReaders, Id3v2FrameWalk) {
    const Bytes lrcA = "[00:01.00]From the tag";
    const Lines linesA = {{1000, u"From the tag"}};
    struct Case {
        const char* name;
        Bytes file;
        Lines lines;
    };
    const Case cases[] = {
        {"frames-then-padding",
         Id3v2(3, Frame("TIT2", Bytes("\x00Song", 5)) + Frame("TPE1", Bytes(300, 'a')) +
                      UsltLatin1(lrcA) + Silence(64)),
         linesA},
        {"padding-before-uslt", Id3v2(3, Silence(20) + UsltLatin1(lrcA)), {}},
        // A USLT frame whose descriptor never ends is dropped; the next one is read.
        {"bad-uslt-dropped",
         Id3v2(3, Frame("USLT", Bytes("\x01"
                                      "eng"
                                      "\xFF\xFE"
                                      "x",
                                      8)) +
                      UsltLatin1(lrcA)),
         linesA},
        // An ID3v2.3 frame of 128 bytes or more keeps its plain size.
        {"v3-large-frame", Id3v2(3, Frame("APIC", Bytes(200, 'p')) + UsltLatin1(lrcA)), linesA},
        {"v4-large-frame",
         Id3v2(4, Frame("APIC", Bytes(200, 'p'), 4) + Frame("USLT",
                                                            Bytes("\x00"
                                                                  "eng"
                                                                  "\x00",
                                                                  5) +
                                                                lrcA,
                                                            4)),
         linesA},
        {"lower-case-markers", "id3" + Id3v2(3, UsltLatin1(lrcA)).substr(3), linesA},
        // Version 2: 6-byte headers, the lyrics in "ULT" with the USLT content layout; the
        // picture's size needs all three size bytes.
        {"v2-ult-after-frames",
         Id3v2(2, Frame22("TT2", Bytes("\x00Song", 5)) + Frame22("PIC", Bytes(300, 'p')) +
                      Frame22("ULT", Bytes("\x00"
                                           "eng"
                                           "\x00",
                                           5) +
                                         lrcA) +
                      Silence(16)),
         linesA},
        {"v2-unreadable-ult-dropped",
         Id3v2(2, Frame22("ULT", Bytes("\x01"
                                       "eng"
                                       "\xFF\xFE"
                                       "x",
                                       8)) +
                      Frame22("ULT", Bytes("\x03"
                                           "eng"
                                           "\x00",
                                           5) +
                                         lrcA)),
         linesA},
        // A version 3 layout in a version 2 tag is not a frame of it.
        {"v2-with-v3-frames", Id3v2(2, UsltLatin1(lrcA)), {}},
        // Shorter than 128 bytes: still read.
        {"short-file", Id3v2(3, UsltLatin1(lrcA)), linesA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LoadEmbedded(c.file), c.lines);
    }
}

// Version 4 tags whose writer put plain sizes in the frame headers: the syncsafe walk meets
// a header that syncsafe sizes cannot give, and the tag is walked again with plain sizes.
TEST(TagReaders, Id3v24WithPlainSizes) {
    const Bytes lyrics = Bytes("\x00"  // encoding 0
                               "eng"   // language
                               "\x00", // empty descriptor
                               5) +
                         "[00:01.00]From the tag";
    const Lines found = {{1000, u"From the tag"}};
    struct Case {
        const char* name;
        Bytes frames;
        Lines lines;
    };
    const Case cases[] = {
        // A size byte with its top bit set.
        {"plain-size-top-bit",
         Bytes("APIC") +       // identifier
             U32BE(200) +      // plain size 00 00 00 C8; read syncsafe it is 72
             Bytes(2, '\0') +  // flags
             Bytes(200, 'p') + // picture
             Bytes("USLT") +   // identifier
             U32BE(uint32_t(lyrics.size())) + Bytes(2, '\0') + lyrics,
         found},
        // Sizes without a top bit: read syncsafe, 00 00 01 00 is 128 and the walk lands in
        // the picture, where "pppp" is no identifier.
        {"plain-size-lands-in-content",
         Bytes("APIC") + U32BE(256) + Bytes(2, '\0') + Bytes(256, 'p') + Bytes("USLT") +
             U32BE(uint32_t(lyrics.size())) + Bytes(2, '\0') + lyrics,
         found},
        // Sizes below 128 read the same either way.
        {"plain-small-sizes",
         Bytes("TIT2") + U32BE(5) + Bytes(2, '\0') + Bytes("\x00Song", 5) + Bytes("USLT") +
             U32BE(uint32_t(lyrics.size())) + Bytes(2, '\0') + lyrics,
         found},
        // An identifier outside A-Z and 0-9 in a tag with syncsafe sizes: the plain walk
        // finds nothing, and the lyrics of the syncsafe walk stay.
        {"odd-identifier-syncsafe-sizes",
         Bytes("priv") + Syncsafe(200) + Bytes(2, '\0') + Bytes(200, 'p') + Bytes("USLT") +
             Syncsafe(uint32_t(lyrics.size())) + Bytes(2, '\0') + lyrics,
         found},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LoadEmbedded(Id3v2(4, c.frames)), c.lines);
    }
}

TEST(TagReaders, ApeItems) {
    const Bytes lrcA = "[00:01.00]First lyrics", lrcB = "[00:02.00]Second lyrics";
    const Lines linesA = {{1000, u"First lyrics"}};
    struct Case {
        const char* name;
        Bytes file;
        Lines lines;
    };
    const Case cases[] = {
        {"first-lyrics-key-wins",
         Silence(200) + ApeTag(ApeItem("Artist", "Someone") + ApeItem("LyricsEng", lrcA) +
                                   ApeItem("Lyrics", lrcB),
                               3),
         linesA},
        {"upper-case-key", Silence(200) + ApeTag(ApeItem("LYRICS", lrcA), 1), linesA},
        {"lower-case-preamble",
         Silence(200) +
             [&] {
                 Bytes tag = ApeTag(ApeItem("lyrics", lrcA), 1);
                 tag.replace(tag.size() - 32, 8, "apetagex");
                 return tag;
             }(),
         linesA},
        {"key-too-short", Silence(200) + ApeTag(ApeItem("Lyric", lrcA), 1), {}},
        {"before-id3v1", Silence(200) + ApeTag(ApeItem("Lyrics", lrcA), 1) + Id3v1("T", 1), linesA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LoadEmbedded(c.file), c.lines);
    }
}

TEST(TagReaders, Lyrics3Blocks) {
    const Bytes fields = "IND00003110LYR00042[00:01.00]Third lyrics\r\n[00:03.00]Again";
    const Lines lines = {{1000, u"Third lyrics"}, {3000, u"Again"}};
    const Bytes block = Lyrics3(fields);
    struct Case {
        const char* name;
        Bytes file;
        Lines lines;
    };
    Bytes lower = block;
    lower.replace(0, 11, "lyricsbegin");
    lower.replace(lower.size() - 9, 9, "lyrics200");
    const Case cases[] = {
        {"at-end", Silence(200) + block, lines},
        {"before-id3v1", Silence(200) + block + Id3v1("T", 1), lines},
        {"lower-case-markers", Silence(200) + lower, lines},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteDeviceFile(kSong, c.file);
        const ReadResult result = Read(ReadLyrics3Lyrics, kSong);
        ASSERT_TRUE(result.found);
        EXPECT_EQ(result.codePage, -1);
        EXPECT_EQ(result.length, INT(block.size()) - 15 + 1);
        EXPECT_EQ(LoadEmbedded(c.file), c.lines);
    }
}

// Sizes read from the tag that point past it, or wrap: each reader fails, and nothing is
// read outside the file.
TEST(TagReaders, BadSizesFailCleanly) {
    const Bytes lrc = "[00:01.00]Never read";
    Bytes apeOversized = ApeTag(ApeItem("Lyrics", lrc), 1);
    apeOversized.replace(apeOversized.size() - 20, 4, U32LE(0x7FFFFFF0));
    Bytes apeUndersized = ApeTag(ApeItem("Lyrics", lrc), 1);
    apeUndersized.replace(apeUndersized.size() - 20, 4, U32LE(16));
    Bytes apeValuePastBlock = ApeTag(ApeItem("Lyrics", lrc), 1);
    apeValuePastBlock.replace(0, 4, U32LE(0xFFFFFFF0));
    // Value size, flags, then a key that runs into the footer without a zero byte.
    const Bytes apeKeyUnterminated = ApeTag(U32LE(4) + U32LE(0) + "Lyrics", 1);
    Bytes lyrics3Oversized = Lyrics3("LYR00020" + lrc);
    lyrics3Oversized.replace(lyrics3Oversized.size() - 15, 6, "999999");
    Bytes lyrics3NotDigits = Lyrics3("LYR00020" + lrc);
    lyrics3NotDigits.replace(lyrics3NotDigits.size() - 13, 1, "x");
    Bytes lyrics3NoBegin = Lyrics3("LYR00020" + lrc);
    lyrics3NoBegin.replace(0, 11, "LYRICSBEGAN");
    // Frame header: "USLT", a size that wraps the walk position, flags.
    const Bytes frameSizeWraps = Bytes("USLT") + U32BE(0xFFFFFFF6) + Silence(2) +
                                 "\x00"
                                 "eng";
    struct Case {
        const char* name;
        LyricsReader reader;
        Bytes file;
    };
    const Case cases[] = {
        // A UTF-16 frame of 6 bytes: encoding, language and a mark, no terminator.
        {"uslt-utf16-shorter-than-8", ReadId3v2Lyrics,
         Id3v2(3, Frame("USLT", Bytes("\x01"
                                      "eng"
                                      "\xFF\xFE",
                                      6)))},
        {"uslt-utf16-terminator-only", ReadId3v2Lyrics,
         Id3v2(3, Frame("USLT", Bytes("\x01"
                                      "eng"
                                      "\xFF\xFE\x00\x00",
                                      8)))},
        {"uslt-only-header", ReadId3v2Lyrics,
         Id3v2(3, Frame("USLT", Bytes("\x03"
                                      "eng",
                                      4)))},
        {"id3v2-size-past-file", ReadId3v2Lyrics,
         Bytes("ID3\x03\x00\x00", 6) + Syncsafe(1000) + UsltLatin1(lrc)},
        {"id3v2-frame-size-wraps", ReadId3v2Lyrics, Id3v2(3, frameSizeWraps + Silence(20))},
        {"id3v2-frame-past-tag", ReadId3v2Lyrics,
         Id3v2(3, Bytes("USLT") + U32BE(100) + Silence(2) +
                      Bytes("\x00"
                            "eng"
                            "\x00",
                            5) +
                      lrc)},
        {"ape-size-past-file", ReadApeLyrics, Silence(200) + apeOversized},
        {"ape-size-below-footer", ReadApeLyrics, Silence(200) + apeUndersized},
        {"ape-value-past-block", ReadApeLyrics, Silence(200) + apeValuePastBlock},
        {"ape-key-unterminated", ReadApeLyrics, Silence(200) + apeKeyUnterminated},
        {"ape-file-shorter-than-128", ReadApeLyrics, ApeTag(ApeItem("Lyrics", lrc), 1)},
        {"lyrics3-size-past-space", ReadLyrics3Lyrics, Silence(200) + lyrics3Oversized},
        {"lyrics3-size-not-digits", ReadLyrics3Lyrics, Silence(200) + lyrics3NotDigits},
        {"lyrics3-no-begin", ReadLyrics3Lyrics, Silence(200) + lyrics3NoBegin},
        {"lyrics3-file-shorter-than-128", ReadLyrics3Lyrics, Lyrics3("LYR00020" + lrc)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteDeviceFile(kSong, c.file);
        BYTE* text = reinterpret_cast<BYTE*>(&text);
        INT length = -7, codePage = -7;
        EXPECT_FALSE(c.reader(kSong, &text, &length, &codePage));
        EXPECT_EQ(text, reinterpret_cast<BYTE*>(&text));
        EXPECT_EQ(length, -7);
    }
    for (LyricsReader reader : {ReadApeLyrics, ReadId3v2Lyrics, ReadLyrics3Lyrics}) {
        EXPECT_FALSE(Read(reader, u"\\missing.mp3").found);
        EXPECT_FALSE(Read(reader, nullptr).found);
    }
}

// Tag texts whose code page is detected may be UTF-8 without a mark.
TEST(EmbeddedLyrics, DetectedTextMayBeUtf8) {
    const Bytes lrc = "[00:01.00]caf\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87"; // café 中文
    const Lines lines = {{1000, u"café 中文"}};
    EXPECT_EQ(LoadEmbedded(Id3v2(3, UsltLatin1(lrc))), lines);
    EXPECT_EQ(LoadEmbedded(Silence(200) + Lyrics3("LYR00025" + lrc)), lines);
}

// APE before ID3v2 before Lyrics3; a source without timed lines gives way to the next.
TEST(EmbeddedLyrics, ReaderPrecedence) {
    const Bytes id3 = Id3v2(3, UsltLatin1("[00:01.00]From ID3v2"));
    const Bytes ape = ApeTag(ApeItem("Lyrics", "[00:02.00]From APE"), 1);
    const Bytes lyrics3 = Lyrics3("LYR00019[00:03.00]From Lyrics3");
    const Lines fromId3 = {{1000, u"From ID3v2"}}, fromApe = {{2000, u"From APE"}},
                fromLyrics3 = {{3000, u"From Lyrics3"}};
    struct Case {
        const char* name;
        Bytes file;
        Lines lines;
    };
    const Case cases[] = {
        {"ape-over-id3v2", id3 + Silence(200) + ape + Id3v1("T", 1), fromApe},
        {"id3v2-over-lyrics3", id3 + Silence(200) + lyrics3 + Id3v1("T", 1), fromId3},
        {"untimed-ape-gives-way",
         id3 + Silence(200) + ApeTag(ApeItem("Lyrics", "no time tags here"), 1), fromId3},
        {"untimed-id3v2-gives-way", Id3v2(3, UsltLatin1("just words")) + Silence(200) + lyrics3,
         fromLyrics3},
        {"no-tags", Silence(400), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LoadEmbedded(c.file), c.lines);
    }

    // Lyrics already loaded: no reader runs.
    WriteDeviceFile(kSong, id3);
    CLyricsCtrl ctrl;
    ctrl.ParseLyricsText(u"[00:05.00]Kept", 14);
    ASSERT_EQ(ctrl.hasLyrics, 1);
    EXPECT_EQ(ctrl.LoadEmbeddedLyrics(kSong), 1);
    EXPECT_EQ(TimedLines(ctrl), (Lines{{5000, u"Kept"}}));
}

} // namespace
