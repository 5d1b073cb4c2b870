// Lyrics stored inside the song's own tags: APE first, then ID3v2, then Lyrics3, each tried
// only while no lyrics are loaded. A tag text without any timed line loads nothing, so the
// next reader gets its turn.
#include <cstdlib>

#include "quillora/lyrics/lyrics_ctrl.h"
#include "quillora/lyrics/tags.h"

namespace {

using LyricsReader = BOOL (*)(LPCWSTR, BYTE**, INT*, INT*);
constexpr LyricsReader kReaders[] = {ReadApeLyrics, ReadId3v2Lyrics, ReadLyrics3Lyrics};

} // namespace

INT CLyricsCtrl::LoadEmbeddedLyrics(const WCHAR* path) {
    EnterCriticalSection(&lyricsLock);
    for (LyricsReader read : kReaders) {
        if (hasLyrics) break;
        BYTE* text = nullptr;
        INT length = 0;
        INT codePage = 0;
        if (!read(path, &text, &length, &codePage)) continue;
        if (codePage == LYRICS_CP_UTF16LE)
            ParseLyricsText(reinterpret_cast<const WCHAR*>(text), (length - 1) / 2);
        else
            LoadLyricsBytes(text, length, codePage);
        std::free(text);
    }
    const INT result = hasLyrics;
    LeaveCriticalSection(&lyricsLock);
    return result;
}
