// The information screen of a song without lyrics: "no lyrics", the lyrics folder and the
// song's ID3v1 fields (or its file name) as pseudo-lyric lines that repeat in a cycle, each
// shown for as long as it takes to scroll its text through the lyrics area.
#include <cstring>

#include "quillora/lyrics/lyrics_ctrl.h"
#include "quillora/lyrics/tags.h"
#include "quillora/quillora.h"

namespace {

// Wide characters of one converted tag field, terminator included.
const int kTagTextChars = 128;

// The tag's texts in one code page, worked out over all of them together.
struct TagTexts {
    WCHAR title[kTagTextChars] = {};
    WCHAR artist[kTagTextChars] = {};
    WCHAR album[kTagTextChars] = {};
    WCHAR year[kTagTextChars] = {};
    WCHAR comment[kTagTextChars] = {};
};

void DecodeTag(const Id3v1Info& tag, TagTexts* texts) {
    char joined[sizeof tag.album + sizeof tag.artist + sizeof tag.title + sizeof tag.comment] = {};
    strcat(joined, tag.album);
    strcat(joined, tag.artist);
    strcat(joined, tag.title);
    strcat(joined, tag.comment);
    const UINT codePage = UINT(GetCodePage(joined));
    MB2WC(texts->title, tag.title, kTagTextChars, codePage);
    MB2WC(texts->artist, tag.artist, kTagTextChars, codePage);
    MB2WC(texts->album, tag.album, kTagTextChars, codePage);
    MB2WC(texts->year, tag.year, kTagTextChars, codePage);
    MB2WC(texts->comment, tag.comment, kTagTextChars, codePage);
}

// The song's file name without folder and extension.
void SongName(const WCHAR* path, WCHAR* name) {
    GetFileShortNameW(name, path);
    SetFileExtNameW(name, u"");
}

} // namespace

void CLyricsCtrl::BuildInfoScreen() {
    // The lines, lastLineDuration and hasLyrics change together for the polling thread.
    EnterCriticalSection(&lyricsLock);
    ClearLyrics();

    const LONG width = lyricsRect.right - lyricsRect.left;
    const LONG margin = width / marginDivisor;
    const LONG border = (3 * margin) / 2;
    INT start = 0;

    // Each line stays until its text has scrolled through the area at infoScrollSpeed.
    const auto addLine = [&](const WCHAR* label, const WCHAR* value) {
        WCHAR text[LYRICS_LABEL_CHARS + MAX_PATH] = {};
        wcsncat(text, label, LYRICS_LABEL_CHARS - 1);
        wcsncat(text, value, MAX_PATH - 1);
        SIZE size{0, 0};
        GetStringSize(&size, text, lyricsFont);
        INT duration =
            INT(double(size.cx + width - 2 * border - lyricsRect.left) / infoScrollSpeed);
        // Far right in the screen, a short text would get no time or a negative one and run
        // back in time; every line keeps a moment of its own.
        if (duration < 1) duration = 1;
        if (!AddLyricsLine(start, text)) return;
        lastLineDuration = duration;
        start += duration;
    };

    WCHAR name[MAX_PATH] = {};
    addLine(labelNoLyrics, u"");
    addLine(labelLyricsPath, lyricsFolder);
    Id3v1Info tag;
    if (ReadId3v1Tag(mediaPath, &tag)) {
        TagTexts texts;
        DecodeTag(tag, &texts);
        if (texts.title[0]) {
            addLine(labelTitle, texts.title);
        } else {
            SongName(mediaPath, name);
            addLine(labelSongName, name);
        }
        if (texts.artist[0]) addLine(labelArtist, texts.artist);
        if (texts.album[0]) addLine(labelAlbum, texts.album);
        if (texts.year[0]) addLine(labelYear, texts.year);
        if (texts.comment[0]) addLine(labelComment, texts.comment);
    } else {
        SongName(mediaPath, name);
        addLine(labelSongName, name);
    }
    hasLyrics = 0;
    LeaveCriticalSection(&lyricsLock);
}
