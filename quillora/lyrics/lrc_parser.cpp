// The LRC parser and the lyrics model: time tags, entries, the offset tag, the sorted lyrics
// list with its merge rule, and the loaders from wide text, bytes and files.
#include <algorithm>
#include <climits>
#include <cstdint>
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

// The raw text of an entry: [begin, end), with the number of characters below U+0020 in it.
struct EntryText {
    const WCHAR* begin;
    const WCHAR* end;
    size_t controls;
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
    text.begin = p;
    text.controls = 0;
    for (; *p && *p != u'['; ++p)
        text.controls += *p < 0x20;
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

// The kept characters of an entry's text at p: up to the next '[' or the end, without those
// below U+0020.
size_t KeptLength(const WCHAR* p) {
    size_t kept = 0;
    for (; *p && *p != u'['; ++p)
        kept += *p >= 0x20;
    return kept;
}

WCHAR* CopyKept(WCHAR* out, const WCHAR* p) {
    for (; *p && *p != u'['; ++p) {
        if (*p >= 0x20) *out++ = *p;
    }
    return out;
}

// ---- Line texts ----------------------------------------------------------------------------
//
// A text that only its own line holds is stored right after the line, in one allocation. A
// text that several lines carry (the times of one entry), and every text made by a merge, is
// a counted block instead: a reference count, then the characters. Each line that points
// into a block holds one reference; freeing the line releases it, and the last release frees
// the block. A line's text therefore lies either right after it or in a counted block.

struct CountedText {
    size_t refs;
};

WCHAR* CountedChars(CountedText* block) {
    return reinterpret_cast<WCHAR*>(block + 1);
}

// A block with room for chars characters and a terminator, held once by the caller.
CountedText* NewCountedText(size_t chars) {
    auto* block =
        static_cast<CountedText*>(std::malloc(sizeof(CountedText) + (chars + 1) * sizeof(WCHAR)));
    if (block) block->refs = 1;
    return block;
}

void Release(CountedText* block) {
    if (--block->refs == 0) std::free(block);
}

WCHAR* InlineText(LyricsLine* line) {
    return reinterpret_cast<WCHAR*>(line + 1);
}

// A line at timeMs with room for inlineChars characters and a terminator after it, its text
// pointing there; null without memory.
LyricsLine* NewLine(INT timeMs, size_t inlineChars) {
    auto* line = static_cast<LyricsLine*>(
        std::malloc(sizeof(LyricsLine) + (inlineChars + 1) * sizeof(WCHAR)));
    if (!line) return nullptr;
    line->timeMs = timeMs;
    line->text = InlineText(line);
    return line;
}

// A line at timeMs that shares the block's text.
LyricsLine* NewSharingLine(INT timeMs, CountedText* block) {
    auto* line = static_cast<LyricsLine*>(std::malloc(sizeof(LyricsLine)));
    if (!line) return nullptr;
    line->timeMs = timeMs;
    line->text = CountedChars(block);
    ++block->refs;
    return line;
}

// Drops the line's hold on its text when that is a counted block.
void ReleaseText(LyricsLine* line) {
    if (line->text != InlineText(line)) Release(reinterpret_cast<CountedText*>(line->text) - 1);
}

void FreeLine(LyricsLine* line) {
    ReleaseText(line);
    std::free(line);
}

// Appends a line to the end of the list; frees it when the list cannot take it.
void Append(CPtrListCtrl& list, LyricsLine* line) {
    if (line && list.Add(line, -1) < 0) FreeLine(line);
}

// Places a line of the text at timeMs: after the last line that starts earlier, or merged
// into the line of the same time (nothing changes when the texts are equal ignoring case).
// Walks from the end, so lines that come in order cost one comparison. Returns 1 when the
// text is in the list, 0 when nothing could be added.
INT PlaceText(CPtrListCtrl& list, INT timeMs, const WCHAR* text, size_t length) {
    int index = list.GetCount() - 1;
    for (; index >= 0; --index) {
        LyricsLine* line = static_cast<LyricsLine*>(list.GetAt(index));
        if (line->timeMs < timeMs) break;
        if (line->timeMs > timeMs) continue;
        if (_wcsicmp(line->text, text) == 0) return 1;
        const size_t oldLength = wcslen(line->text);
        CountedText* merged = NewCountedText(oldLength + 3 + length);
        if (!merged) return 0;
        WCHAR* out = CountedChars(merged);
        std::memcpy(out, line->text, oldLength * sizeof(WCHAR));
        out[oldLength] = out[oldLength + 1] = out[oldLength + 2] = u' ';
        std::memcpy(out + oldLength + 3, text, (length + 1) * sizeof(WCHAR));
        ReleaseText(line);
        line->text = out;
        return 1;
    }
    LyricsLine* line = NewLine(timeMs, length);
    if (!line) return 0;
    std::memcpy(line->text, text, (length + 1) * sizeof(WCHAR));
    if (list.Add(line, index + 1) < 0) {
        FreeLine(line);
        return 0;
    }
    return 1;
}

// ---- Collecting a text's timed entries -----------------------------------------------------

// One time of an entry: the time in the high half, the offset of the entry's text in the low
// half, so that the keys sort by time and, for equal times, in the order of the text.
using TimeKey = uint64_t;

TimeKey MakeKey(INT ms, size_t textOffset) {
    return TimeKey(uint32_t(ms)) << 32 | textOffset;
}
INT KeyTime(TimeKey key) {
    return INT(key >> 32);
}
size_t KeyOffset(TimeKey key) {
    return size_t(key & 0xFFFFFFFFu);
}

// What one parse finds in a wide text: a key per time of every entry that has a kept
// character, in the order of the text; the entries with more than one time, whose text their
// lines share (by text offset, ascending); and the first offset tag before the point where
// the entries end. When memory runs out, the entries found so far are kept and the offset
// tag is not known.
struct SharedEntry {
    size_t offset;
    CountedText* text; // made when the first line takes it
};

struct CollectedText {
    std::vector<TimeKey> keys;
    std::vector<SharedEntry> shared;
    const WCHAR* offsetTag = nullptr;
    bool offsetTagKnown = true;
};

size_t Kept(const EntryText& entry) {
    return size_t(entry.end - entry.begin) - entry.controls;
}

CollectedText CollectLines(const WCHAR* text) {
    CollectedText collected;
    std::vector<TimeKey>& keys = collected.keys;
    size_t entryStart = 0; // the first key of the entry being read
    try {
        const WCHAR* cursor = text;
        EntryText entry{};
        const auto addTime = [&](INT ms) { keys.push_back(MakeKey(ms, 0)); };
        while (ScanEntry(cursor, addTime, entry, &collected.offsetTag)) {
            const size_t offset = size_t(entry.begin - text);
            // Nothing to show, or past what a key can address: the entry adds no line.
            if (Kept(entry) == 0 || offset > 0xFFFFFFFFu) {
                keys.resize(entryStart);
                continue;
            }
            for (size_t k = entryStart; k < keys.size(); ++k)
                keys[k] |= offset;
            if (keys.size() - entryStart > 1) collected.shared.push_back({offset, nullptr});
            entryStart = keys.size();
        }
    } catch (const std::bad_alloc&) {
        collected.offsetTagKnown = false;
    }
    // The times of an entry cut short (by a '[' that no ']' closes, or by memory running
    // out) have no text.
    keys.resize(entryStart);
    return collected;
}

// Whether the kept characters at part equal, ignoring case, the texts of the parts joined by
// three spaces; the caller has found both of the same length.
bool EqualsJoined(const WCHAR* text, const TimeKey* parts, size_t partCount, const WCHAR* part) {
    auto next = [](const WCHAR*& p) {
        while (*p && *p < 0x20)
            ++p;
        return (*p && *p != u'[') ? *p++ : WCHAR(0);
    };
    for (size_t k = 0; k < partCount; ++k) {
        if (k > 0) {
            for (int space = 0; space < 3; ++space)
                if (next(part) != u' ') return false;
        }
        const WCHAR* joined = text + KeyOffset(parts[k]);
        for (WCHAR c = next(joined); c; c = next(joined)) {
            const WCHAR other = next(part);
            if (!other || towlower(c) != towlower(other)) return false;
        }
    }
    return next(part) == 0;
}

// The line of one time that only one key carries: sharing its entry's text when the entry has
// other times, with a text of its own otherwise.
LyricsLine* SingleLine(const WCHAR* text, TimeKey key, std::vector<SharedEntry>& shared) {
    const size_t offset = KeyOffset(key);
    const WCHAR* part = text + offset;
    const auto entry =
        std::lower_bound(shared.begin(), shared.end(), offset,
                         [](const SharedEntry& e, size_t value) { return e.offset < value; });
    if (entry == shared.end() || entry->offset != offset) {
        LyricsLine* line = NewLine(KeyTime(key), KeptLength(part));
        if (line) *CopyKept(line->text, part) = 0;
        return line;
    }
    if (!entry->text) {
        entry->text = NewCountedText(KeptLength(part));
        if (!entry->text) return nullptr;
        *CopyKept(CountedChars(entry->text), part) = 0;
    }
    return NewSharingLine(KeyTime(key), entry->text);
}

// The line of one time that count keys carry, in the order of the text: each text is joined
// to the line's text so far by three spaces, unless it equals that text ignoring case. The
// keys of the joined texts are moved to the front of the range. The text is built once, so
// the cost is linear in the texts' length however many entries share the time.
LyricsLine* MergedLine(const WCHAR* text, TimeKey* keys, size_t count,
                       std::vector<SharedEntry>& shared) {
    size_t joined = 1;
    size_t length = KeptLength(text + KeyOffset(keys[0]));
    for (size_t k = 1; k < count; ++k) {
        const WCHAR* part = text + KeyOffset(keys[k]);
        const size_t partLength = KeptLength(part);
        if (partLength == length && EqualsJoined(text, keys, joined, part)) continue;
        keys[joined++] = keys[k];
        length += 3 + partLength;
    }
    if (joined == 1) return SingleLine(text, keys[0], shared);
    LyricsLine* line = NewLine(KeyTime(keys[0]), length);
    if (!line) return nullptr;
    WCHAR* out = CopyKept(line->text, text + KeyOffset(keys[0]));
    for (size_t k = 1; k < joined; ++k) {
        *out++ = u' ';
        *out++ = u' ';
        *out++ = u' ';
        out = CopyKept(out, text + KeyOffset(keys[k]));
    }
    *out = 0;
    return line;
}

bool HasNonAscii(const char* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (BYTE(bytes[i]) >= 0x80) return true;
    }
    return false;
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
    if (text && entry.end > entry.begin) {
        *text =
            static_cast<WCHAR*>(std::malloc((size_t(entry.end - entry.begin) + 1) * sizeof(WCHAR)));
        if (*text) *CopyKept(*text, entry.begin) = 0;
    }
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
    return PlaceText(lyricsList, timeMs, text, length);
}

void CLyricsCtrl::ParseLyricsText(const WCHAR* text, INT length) {
    if (!text) return;
    LyricsLockScope lock(*this);
    ClearLyrics();

    // Placing the lines in ascending time, equal times in the order of the text, builds the
    // same list as placing them one by one in the order of the text (lines of different times
    // never meet, and a merge only looks at the texts of its own time), but each time then
    // costs one line, built once, instead of a walk back through the list and a copy of the
    // joined text for every text that joins it.
    CollectedText collected = CollectLines(text);
    std::vector<TimeKey>& keys = collected.keys;
    if (!std::is_sorted(keys.begin(), keys.end())) std::sort(keys.begin(), keys.end());
    for (size_t i = 0; i < keys.size();) {
        size_t end = i + 1;
        while (end < keys.size() && KeyTime(keys[end]) == KeyTime(keys[i]))
            ++end;
        Append(lyricsList, end - i == 1 ? SingleLine(text, keys[i], collected.shared)
                                        : MergedLine(text, &keys[i], end - i, collected.shared));
        i = end;
    }
    // The lines hold their own references to the shared texts.
    for (const SharedEntry& entry : collected.shared) {
        if (entry.text) Release(entry.text);
    }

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
    int converted = 0;
    // Text to be detected that is well-formed UTF-8 with at least one multi-byte sequence is
    // UTF-8 (such bytes rarely form GB or Big5 text); anything else goes to the GB/Big5
    // detection.
    if (codePage == -1 && sourceLength > 0 && HasNonAscii(source, size_t(sourceLength))) {
        converted =
            MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, source, sourceLength, wide, count);
        if (converted > 0) codePage = CP_UTF8;
    }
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
    if (converted == 0 && sourceLength > 0)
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
