// The LRC parser and the lyrics model: time tags, entries, the offset tag, the sorted lyrics
// list with its merge rule, and the loaders from wide text, bytes and files.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "quillora/lyrics/lrc_parser.h"
#include "quillora/lyrics/lyrics_ctrl.h"
#include "quillora/quillora.h"

namespace {

// Holds lyricsLock for a scope; the lock is re-entrant.
class LyricsLockScope {
public:
    explicit LyricsLockScope(CLyricsCtrl& ctrl) : lock_(ctrl.lyricsLock) {
        EnterCriticalSection(&lock_);
    }
    ~LyricsLockScope() { LeaveCriticalSection(&lock_); }
    LyricsLockScope(const LyricsLockScope&) = delete;
    LyricsLockScope& operator=(const LyricsLockScope&) = delete;

private:
    CRITICAL_SECTION& lock_;
};

bool IsDigit(WCHAR c) {
    return c >= u'0' && c <= u'9';
}

// The time grammar over body[0, length): characters at or past length count as the end.
BOOL ParseTimeBody(const WCHAR* body, size_t length, INT* ms) {
    size_t i = 0;
    INT value = 0;
    // Minutes: up to two digits, ending early before a ':'; none when the body starts with it.
    if (length > 0 && body[0] != u':') {
        for (int read = 0; read < 2 && i < length; ++read) {
            if (!IsDigit(body[i])) return FALSE;
            value = value * 10 + (body[i] - u'0');
            ++i;
            if (i < length && body[i] == u':') break;
        }
    }
    INT total = value * 60000;
    if (i >= length) return FALSE;
    ++i; // the separator, whatever it is

    value = 0;
    for (int read = 0; read < 2 && i < length && body[i] != u'.'; ++read, ++i) {
        if (!IsDigit(body[i])) return FALSE;
        value = value * 10 + (body[i] - u'0');
    }
    total += value * 1000;
    if (i >= length) {
        *ms = total;
        return TRUE;
    }
    ++i; // the separator before the hundredths

    value = 0;
    for (int read = 0; read < 2 && i < length; ++read, ++i) {
        if (!IsDigit(body[i])) return FALSE;
        value = value * 10 + (body[i] - u'0');
    }
    *ms = total + value * 10;
    return TRUE;
}

// The decimal value of [begin, end) read as the runtime's _wtol reads a string: leading white
// space, an optional sign, digits up to the first other character, wrapping modulo 2^32.
INT DecimalValue(const WCHAR* begin, const WCHAR* end) {
    const WCHAR* p = begin;
    while (p < end && iswspace(*p))
        ++p;
    bool negative = false;
    if (p < end && (*p == u'-' || *p == u'+')) negative = *p++ == u'-';
    DWORD value = 0;
    for (; p < end && IsDigit(*p); ++p)
        value = value * 10u + DWORD(*p - u'0');
    return INT(negative ? 0u - value : value);
}

// The raw text of an entry: [begin, end), with the number of characters below U+0020 in it
// and the end of its last character at or above U+0020.
struct EntryText {
    const WCHAR* begin;
    const WCHAR* end;
    size_t controls;
    const WCHAR* printableEnd;
};

constexpr WCHAR kOffsetTag[] = u"[offset:";
constexpr int kOffsetTagLength = int(sizeof kOffsetTag / sizeof kOffsetTag[0]) - 1;

// True when the '[' at p starts the offset tag in any letter case, looking at no more than
// available characters and none past a terminator.
bool IsOffsetTagAt(const WCHAR* p, size_t available) {
    // The letter after the bracket decides most candidates without a call.
    if (available < size_t(kOffsetTagLength) || (p[1] != u'o' && p[1] != u'O')) return false;
    for (int i = 2; i < kOffsetTagLength; ++i) {
        if (!p[i]) return false;
    }
    return MemFindBufW(p, kOffsetTagLength, kOffsetTag, kOffsetTagLength, FALSE) != nullptr;
}

// Scans the entry at cursor: calls onTime with each time of its tag run, in order, and gives
// its raw text (empty at the end of the text). Returns false at the end of the text or at a
// '[' that no ']' closes; cursor then stays. Every '[' it passes (tag starts and brackets
// inside tag bodies) is looked at for the offset tag until *offsetTag is set.
template <class OnTime>
bool ScanEntry(const WCHAR*& cursor, OnTime&& onTime, EntryText& text, const WCHAR** offsetTag) {
    const WCHAR* p = cursor;
    if (!p || !*p) return false;
    const size_t unbounded = SIZE_MAX;
    while (*p == u'[') {
        if (offsetTag && !*offsetTag && IsOffsetTagAt(p, unbounded)) *offsetTag = p;
        const WCHAR* close = p + 1;
        for (; *close && *close != u']'; ++close) {
            if (*close == u'[' && offsetTag && !*offsetTag && IsOffsetTagAt(close, unbounded))
                *offsetTag = close;
        }
        if (!*close) return false;
        INT ms = 0;
        if (close > p + 1 && ParseTimeBody(p + 1, size_t(close - (p + 1)), &ms)) onTime(ms);
        p = close + 1;
    }
    text.begin = text.printableEnd = p;
    text.controls = 0;
    for (;; ++p) {
        const WCHAR c = *p;
        if (c < 0x20) {
            if (c == 0) break;
            ++text.controls;
        } else if (c == u'[') {
            break;
        } else {
            text.printableEnd = p + 1;
        }
    }
    text.end = p;
    cursor = p;
    return true;
}

// The value of the offset tag found at tag, within the first length characters of text: the
// tag and its closing bracket must both lie inside them, before any terminator.
INT OffsetValueAt(const WCHAR* text, INT length, const WCHAR* tag) {
    if (length <= 0 || tag - text > length - kOffsetTagLength) return -1;
    const WCHAR* const limit = text + length;
    const WCHAR* valueBegin = tag + kOffsetTagLength;
    const WCHAR* close = valueBegin;
    while (close < limit && *close && *close != u']')
        ++close;
    if (close == limit || *close != u']') return -1;
    if (valueBegin < close && *valueBegin == u'-')
        return INT(0u - DWORD(DecimalValue(valueBegin + 1, close)));
    return DecimalValue(valueBegin, close);
}

// Copies the characters of [begin, end), without those below U+0020 when dropControls is set,
// to out and terminates them there.
void CopyText(WCHAR* out, const WCHAR* begin, const WCHAR* end, bool dropControls) {
    if (!dropControls) {
        std::memcpy(out, begin, size_t(end - begin) * sizeof(WCHAR));
        out += end - begin;
    } else {
        for (const WCHAR* p = begin; p < end; ++p) {
            if (*p >= 0x20) *out++ = *p;
        }
    }
    *out = 0;
}

// A heap string of the characters of [begin, end) that are U+0020 or above, in a buffer of
// capacity characters (at least the printable count plus one); null without memory.
WCHAR* CopyPrintable(const WCHAR* begin, const WCHAR* end, size_t capacity) {
    WCHAR* copy = static_cast<WCHAR*>(std::malloc(capacity * sizeof(WCHAR)));
    if (copy) CopyText(copy, begin, end, true);
    return copy;
}

// A line and its text are one allocation; a merge gives the line a text of its own.
WCHAR* InlineText(LyricsLine* line) {
    return reinterpret_cast<WCHAR*>(line + 1);
}

void FreeLine(LyricsLine* line) {
    if (line->text != InlineText(line)) std::free(line->text);
    std::free(line);
}

// The text of a line to be placed: the characters of [begin, end), length of them kept.
struct TextRange {
    const WCHAR* begin;
    const WCHAR* end;
    size_t length;
    bool dropControls;
};

// Places a line of the text at timeMs: after the last line that starts earlier, or merged
// into the line of the same time (nothing changes when the texts are equal ignoring case).
// Walks from the end, so lines that come in order cost one comparison. Returns 1 when the
// text is in the list, 0 when nothing could be added.
INT PlaceText(CPtrListCtrl& list, INT timeMs, const TextRange& text) {
    int index = list.GetCount() - 1;
    for (; index >= 0; --index) {
        LyricsLine* line = static_cast<LyricsLine*>(list.GetAt(index));
        if (line->timeMs < timeMs) break;
        if (line->timeMs > timeMs) continue;
        // The merged text is built first; its second part is the new text to compare.
        const size_t oldLength = wcslen(line->text);
        WCHAR* merged =
            static_cast<WCHAR*>(std::malloc((oldLength + 3 + text.length + 1) * sizeof(WCHAR)));
        if (!merged) return 0;
        WCHAR* added = merged + oldLength + 3;
        CopyText(added, text.begin, text.end, text.dropControls);
        if (_wcsicmp(line->text, added) == 0) {
            std::free(merged);
            return 1;
        }
        std::memcpy(merged, line->text, oldLength * sizeof(WCHAR));
        merged[oldLength] = merged[oldLength + 1] = merged[oldLength + 2] = u' ';
        if (line->text != InlineText(line)) std::free(line->text);
        line->text = merged;
        return 1;
    }
    LyricsLine* line = static_cast<LyricsLine*>(
        std::malloc(sizeof(LyricsLine) + (text.length + 1) * sizeof(WCHAR)));
    if (!line) return 0;
    line->timeMs = timeMs;
    line->text = InlineText(line);
    CopyText(line->text, text.begin, text.end, text.dropControls);
    if (list.Add(line, index + 1) < 0) {
        FreeLine(line);
        return 0;
    }
    return 1;
}

// One timed text found by a parse, waiting to be placed.
struct PendingLine {
    INT timeMs;
    UINT length; // characters of the text that are kept
    const WCHAR* begin;
    const WCHAR* end;
    bool dropControls;
};

// What one pass over a wide text finds: its timed texts in the order in which they stand
// (texts without a kept character are left out, as placing them would add nothing), and the
// first offset tag before the point where its entries end. When memory runs out, the texts
// found so far are kept and the offset tag is not known.
struct CollectedText {
    std::vector<PendingLine> pending;
    const WCHAR* offsetTag = nullptr;
    bool offsetTagKnown = true;
};

CollectedText CollectLines(const WCHAR* text) {
    CollectedText collected;
    std::vector<PendingLine>& pending = collected.pending;
    try {
        const WCHAR* cursor = text;
        EntryText entry{};
        for (;;) {
            const size_t first = pending.size();
            const bool more = ScanEntry(
                cursor,
                [&](INT ms) {
                    pending.push_back(PendingLine{ms, 0, nullptr, nullptr, true});
                },
                entry, &collected.offsetTag);
            if (!more) {
                pending.resize(first);
                break;
            }
            const size_t kept = size_t(entry.end - entry.begin) - entry.controls;
            if (kept == 0 || kept > UINT_MAX - 1) {
                pending.resize(first);
                continue;
            }
            // Controls only after the last kept character (the usual line break): the kept
            // characters are one run, copied as they stand.
            const bool trailingOnly = size_t(entry.printableEnd - entry.begin) == kept;
            for (size_t i = first; i < pending.size(); ++i) {
                pending[i].length = UINT(kept);
                pending[i].begin = entry.begin;
                pending[i].end = trailingOnly ? entry.printableEnd : entry.end;
                pending[i].dropControls = !trailingOnly;
            }
        }
    } catch (const std::bad_alloc&) {
        // An entry whose times were only partly recorded still has no text: drop them.
        while (!pending.empty() && !pending.back().begin)
            pending.pop_back();
        collected.offsetTagKnown = false;
    }
    return collected;
}

} // namespace

BOOL ParseTimeTag(const WCHAR* body, INT* ms) {
    if (ms) *ms = 0;
    if (!body || !ms) return FALSE;
    // The grammar never looks past its eighth character.
    return ParseTimeBody(body, wcsnlen(body, 9), ms);
}

BOOL ReadLyricsEntry(const WCHAR** cursor, CPtrListCtrl* times, WCHAR** text) {
    if (times) times->DeleteAll();
    if (text) *text = nullptr;
    if (!cursor) return FALSE;
    EntryText entry{};
    const bool read = ScanEntry(
        *cursor,
        [&](INT ms) {
            if (times) times->Add(reinterpret_cast<void*>(static_cast<intptr_t>(ms)), -1);
        },
        entry, nullptr);
    if (!read) {
        if (times) times->DeleteAll();
        return FALSE;
    }
    if (text && entry.end > entry.begin)
        *text = CopyPrintable(entry.begin, entry.end, size_t(entry.end - entry.begin) + 1);
    return TRUE;
}

INT ParseOffsetTag(const WCHAR* text, INT length) {
    if (!text || length <= 0) return -1;
    // Never past the terminator: a decoded text may sit in a larger buffer. The tag is looked
    // for only where a '[' stands; a partial match never holds another '[', so this finds
    // the occurrence that a search of the whole text would find first.
    const WCHAR* const limit = text + length;
    for (const WCHAR* p = text; p < limit && *p; ++p) {
        if (*p == u'[' && IsOffsetTagAt(p, size_t(limit - p)))
            return OffsetValueAt(text, length, p);
    }
    return -1;
}

void CLyricsCtrl::ClearLyrics() {
    LyricsLockScope lock(*this);
    for (int i = lyricsList.GetCount() - 1; i >= 0; --i) {
        FreeLine(static_cast<LyricsLine*>(lyricsList.GetAt(i)));
        lyricsList.DeleteAt(i, 1);
    }
    curLineIndex = -1;
    curX = curStartX = nextAnchorX = -1;
    textWidth = textHeight = 0;
    curLineStart = curLineEnterTime = 0;
    ClearOverlayArea(nullptr);
    FlushOverlay(nullptr, FALSE);
}

INT CLyricsCtrl::AddLyricsLine(INT timeMs, const WCHAR* text) {
    if (!text || !*text) return 0;
    const size_t length = wcslen(text);
    LyricsLockScope lock(*this);
    return PlaceText(lyricsList, timeMs, TextRange{text, text + length, length, false});
}

void CLyricsCtrl::ParseLyricsText(const WCHAR* text, INT length) {
    if (!text) return;
    LyricsLockScope lock(*this);
    ClearLyrics();

    // Placing the lines in ascending time, equal times in the order found, builds the same
    // list as placing them one by one in the order of the text (lines of different times
    // never meet, and a merge only looks at the texts of its own time), but each placement
    // then costs one comparison instead of a walk back through the list.
    CollectedText collected = CollectLines(text);
    std::vector<PendingLine>& pending = collected.pending;
    const auto earlier = [](const PendingLine& a, const PendingLine& b) {
        return a.timeMs < b.timeMs;
    };
    if (!std::is_sorted(pending.begin(), pending.end(), earlier))
        std::stable_sort(pending.begin(), pending.end(), earlier);
    for (const PendingLine& line : pending)
        PlaceText(lyricsList, line.timeMs,
                  TextRange{line.begin, line.end, line.length, line.dropControls});

    const LyricsLine* first = static_cast<const LyricsLine*>(lyricsList.GetAt(0));
    if (first && first->timeMs > 0) {
        WCHAR name[MAX_PATH] = {};
        GetFileShortNameW(name, mediaPath);
        SetFileExtNameW(name, u"");
        WCHAR title[LYRICS_LABEL_CHARS + MAX_PATH] = {};
        wcsncat(title, labelSongName, LYRICS_LABEL_CHARS - 1);
        wcsncat(title, name, MAX_PATH - 1);
        AddLyricsLine(0, title);
    }

    if (lyricsList.GetCount() == 0) {
        BuildInfoScreen();
        return;
    }
    // The pass that found the lines also found the first offset tag: one that it did not
    // reach (after an unclosed bracket) has no closing bracket and so no value.
    const INT offset = !collected.offsetTagKnown ? ParseOffsetTag(text, length)
                       : collected.offsetTag     ? OffsetValueAt(text, length, collected.offsetTag)
                                                 : -1;
    if (offset != -1) delayTime = offset;
    hasLyrics = 1;
}

void CLyricsCtrl::LoadLyricsBytes(const BYTE* bytes, INT count, INT codePage) {
    if (!bytes || count < 0) return;
    const char* source = reinterpret_cast<const char*>(bytes);
    // The conversion ends at the first zero byte or after count bytes, whichever comes
    // first, so a text without a terminator is never read past its end.
    const void* zero = std::memchr(source, 0, size_t(count));
    const int sourceLength = zero ? int(static_cast<const char*>(zero) - source) : count;

    // Every byte gives at most one UTF-16 unit, so count units and a terminator suffice.
    WCHAR* wide = static_cast<WCHAR*>(std::malloc((size_t(count) + 1) * sizeof(WCHAR)));
    if (!wide) return;
    if (codePage == -1) {
        if (zero) {
            codePage = GetCodePage(source);
        } else {
            char* terminated = static_cast<char*>(std::malloc(size_t(count) + 1));
            if (!terminated) {
                std::free(wide);
                return;
            }
            std::memcpy(terminated, source, size_t(count));
            terminated[count] = 0;
            codePage = GetCodePage(terminated);
            std::free(terminated);
        }
    }
    int converted = 0;
    if (sourceLength > 0)
        converted = MultiByteToWideChar(UINT(codePage), 0, source, sourceLength, wide, count);
    // A failed conversion gives 0: the parser then sees an empty text.
    wide[converted] = 0;
    ParseLyricsText(wide, count);
    std::free(wide);
}

void CLyricsCtrl::LoadLyricsFile(const WCHAR* path) {
    LyricsLockScope lock(*this);
    ClearLyrics();
    if (!path || wcsnlen(path, MAX_PATH) >= MAX_PATH) {
        BuildInfoScreen();
        return;
    }
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        BuildInfoScreen();
        return;
    }
    wcscpy(lrcPath, path);

    DWORD sizeHigh = 0;
    const DWORD size = GetFileSize(file, &sizeHigh);
    // The text's counts are ints: a file must leave room for them.
    const bool tooLarge = size == INVALID_FILE_SIZE || sizeHigh != 0 || size > INT_MAX - 8;
    // Whole 16-bit units, with at least two zero bytes after the file's bytes even when
    // their count is odd, so both the byte and the UTF-16 paths find a terminator.
    const size_t units = size_t(size) / 2 + 2;
    BYTE* buffer = tooLarge ? nullptr : static_cast<BYTE*>(std::calloc(units, sizeof(WCHAR)));
    DWORD read = 0;
    const bool loaded = buffer && (size == 0 || ReadFile(file, buffer, size, &read, nullptr));
    CloseHandle(file);
    if (!loaded) {
        std::free(buffer);
        BuildInfoScreen();
        return;
    }
    // A file that shrank while it was read ends where its bytes end.
    std::memset(buffer + read, 0, units * sizeof(WCHAR) - read);

    WCHAR* wide = reinterpret_cast<WCHAR*>(buffer);
    const INT length = INT(read / 2);
    if (read >= 2 && buffer[0] == 0xFF && buffer[1] == 0xFE) {
        ParseLyricsText(wide + 1, length);
    } else if (read >= 2 && buffer[0] == 0xFE && buffer[1] == 0xFF) {
        UnicodeBigUnicodeConvert(buffer, buffer, INT(units));
        ParseLyricsText(wide + 1, length);
    } else if (read >= 3 && buffer[0] == 0xEF && buffer[1] == 0xBB && buffer[2] == 0xBF) {
        // The UTF-8 mark: detection would take it for a double-byte pair and lose the first
        // bracket, so the rest is decoded as UTF-8.
        LoadLyricsBytes(buffer + 3, INT(read) + 2 - 3, CP_UTF8);
    } else {
        LoadLyricsBytes(buffer, INT(read) + 2, -1);
    }
    std::free(buffer);
}
