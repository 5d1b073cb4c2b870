// Lyrics and song information stored inside audio files: the APE tag (APEv2 "Lyrics" item),
// ID3v2 (the USLT frame), Lyrics3 v2 and ID3v1. Each reader opens the file for binary
// reading, seeks to the fixed places of its tag and reads only that tag; markers are compared
// without regard to letter case. CLyricsCtrl::LoadEmbeddedLyrics tries the lyrics readers in
// the order APE, ID3v2, Lyrics3.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "wce/windows.h"

// Code page value of a lyrics buffer that holds UTF-16 little-endian text.
#define LYRICS_CP_UTF16LE (-18)

// The lyrics readers. On success *text is a new buffer (free it with free()) holding the
// lyrics followed by a zero byte, or by a 16-bit zero for LYRICS_CP_UTF16LE; *length is the
// number of text bytes plus one; *codePage is 65001, -1 (detect) or LYRICS_CP_UTF16LE.
// FALSE when the file cannot be opened or read, has no such tag, or the tag holds no lyrics;
// the outputs are then untouched.
BOOL ReadApeLyrics(LPCWSTR songPath, BYTE** text, INT* length, INT* codePage);
BOOL ReadId3v2Lyrics(LPCWSTR songPath, BYTE** text, INT* length, INT* codePage);
BOOL ReadLyrics3Lyrics(LPCWSTR songPath, BYTE** text, INT* length, INT* codePage);

// The raw ID3v1 fields, in the tag's own code page; every text field ends in a zero byte.
struct Id3v1Info {
    CHAR tagId[3 + 1];
    CHAR title[30 + 1];
    CHAR artist[30 + 1];
    CHAR album[30 + 1];
    CHAR year[4 + 1];
    CHAR comment[28 + 1]; // the first 28 bytes of the comment (ID3v1.1 layout)
    BYTE zeroByte;        // tag byte 125: 0 in ID3v1.1
    BYTE track;           // tag byte 126: the track number in ID3v1.1
    BYTE genre;           // tag byte 127
};
static_assert(sizeof(Id3v1Info) == 134);
static_assert(offsetof(Id3v1Info, title) == 4);
static_assert(offsetof(Id3v1Info, artist) == 35);
static_assert(offsetof(Id3v1Info, album) == 66);
static_assert(offsetof(Id3v1Info, year) == 97);
static_assert(offsetof(Id3v1Info, comment) == 102);
static_assert(offsetof(Id3v1Info, zeroByte) == 131);
static_assert(offsetof(Id3v1Info, track) == 132);
static_assert(offsetof(Id3v1Info, genre) == 133);

// Once the file is open, zeroes *info and fills it from the last 128 bytes of the file. TRUE when
// the file ends with an ID3v1 tag.
BOOL ReadId3v1Tag(LPCWSTR songPath, Id3v1Info* info);

// ---- Shared by the readers -------------------------------------------------------------

// Size of an ID3v1 tag, and the test whether the file ends with one.
constexpr DWORD kId3v1Size = 128;

// An audio file opened for binary reading; closed with the object.
class TagFile {
public:
    explicit TagFile(LPCWSTR path);
    ~TagFile();
    TagFile(const TagFile&) = delete;
    TagFile& operator=(const TagFile&) = delete;

    bool IsOpen() const { return file_ != INVALID_HANDLE_VALUE; }
    // The file's size (0 when it is not open or larger than 4 GiB - 1).
    DWORD Size() const { return size_; }
    // Reads exactly count bytes at offset into out; false when they are not all there.
    bool ReadAt(DWORD offset, DWORD count, std::vector<BYTE>* out);
    // Where the tags at the end of the file end: before an ID3v1 tag when there is one.
    DWORD EndBeforeId3v1();

private:
    HANDLE file_ = INVALID_HANDLE_VALUE;
    DWORD size_ = 0;
};

// A new buffer holding count bytes followed by the given number of zero bytes; null when it
// cannot be allocated.
BYTE* CopyTerminated(const BYTE* bytes, size_t count, size_t zeros);
