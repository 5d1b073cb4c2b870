// Search, character sets, similarity, splitting and joining, memory copies.
#include <cstdlib>
#include <cstring>

#include "mivora/mivora.h"
#include "mivora/text/strings_chars.h"
#include "wce/memguard.h"

using mivora::BoundedLength;
using mivora::InSet;
using mivora::Length;
using mivora::SameLetter;

namespace {

template <class C>
const C* FindBuf(const C* data, int dataLength, const C* pattern, int patternLength, bool exact) {
    // The last index at which the whole pattern still fits: 10 elements and a pattern of 3 give 7,
    // so data[index + k] below stays inside the data. The caller has already ruled out an empty
    // pattern, which makes reading pattern[0] valid.
    const int lastStart = dataLength - patternLength;
    // The values the first element may meet: itself and, letter-insensitively, the letters
    // 32 below and above it.
    const C first = pattern[0];
    // Both alternatives start out equal to the first element, so in an exact search, or when
    // SameLetter accepts no counterpart, the filter in the loop comes down to one plain
    // comparison. For 'm' the candidate below is 'M'.
    C below = first, above = first;
    if (!exact) {
        if (SameLetter(first, static_cast<C>(first - 32))) below = static_cast<C>(first - 32);
        if (SameLetter(first, static_cast<C>(first + 32))) above = static_cast<C>(first + 32);
    }
    int index = 0;
    while (index <= lastStart) {
        const C c = data[index];
        // A cheap filter: the element-by-element comparison only begins where the first element
        // can match.
        if (c != first && c != below && c != above) {
            ++index;
            continue;
        }
        int k = 0;
        if (exact) {
            while (k < patternLength && pattern[k] == data[index + k])
                ++k;
        } else {
            while (k < patternLength && SameLetter(pattern[k], data[index + k]))
                ++k;
        }
        if (k == patternLength) return data + index;
        index += k > 0 ? k : 1;
    }
    return nullptr;
}

template <class C>
const C* GuardedFindBuf(const C* data, int dataLength, const C* pattern, int patternLength,
                        BOOL exact) {
    // These checks uphold what FindBuf relies on: at least one pattern element and data no shorter
    // than the pattern. A negative dataLength also ends here, since it is smaller than any
    // positive patternLength.
    if (!data || !pattern || patternLength <= 0 || dataLength < patternLength) return nullptr;
    const C* found = nullptr;
    // The result is assigned only after the search returns, so a guarded run that does not
    // complete leaves null, the same answer as "not found".
    WceGuarded([&] { found = FindBuf(data, dataLength, pattern, patternLength, exact != 0); });
    return found;
}

// Filters in one forward pass. The write position never overtakes the read position, so
// destination may be source itself; otherwise it needs room for the whole source and its
// terminator, because the set may remove nothing. With '-' in the set, "a-b-c" becomes "abc".
template <class C> void DelCharSet(C* destination, const C* source, CPtrListCtrl* set) {
    C* out = destination;
    for (const C* in = source; *in; ++in) {
        if (!InSet(set, *in)) *out++ = *in;
    }
    *out = 0;
}

template <class C> void GuardedDelCharSet(C* destination, const C* source, CPtrListCtrl* set) {
    if (!destination || !source) return;
    WceGuarded([&] { DelCharSet(destination, source, set); });
}

// Along one diagonal (a[i + k] over b[j + k]) the best count of any start is the count from
// the diagonal's first cell without contiguous, and its longest run of equal cells with it.
template <class C> int MaxSameLength(const C* a, int la, const C* b, int lb, bool contiguous) {
    int best = 0;
    // Each shift lines a[i] up with b[i + shift], from a's last element over b's first to a's
    // first over b's last. Lengths 3 and 5 give the shifts -2 to 4. An empty string leaves every
    // overlap at 0, and so the result at 0.
    for (int shift = -(la - 1); shift < lb; ++shift) {
        const int i = shift < 0 ? -shift : 0;
        const int j = shift < 0 ? 0 : shift;
        const int overlap = la - i < lb - j ? la - i : lb - j;
        // An overlap no longer than the best count cannot improve on it, so its comparison is
        // skipped.
        if (overlap <= best) continue;
        int run = 0, longestRun = 0, equal = 0;
        for (int k = 0; k < overlap; ++k) {
            if (SameLetter(a[i + k], b[j + k])) {
                ++equal;
                if (++run > longestRun) longestRun = run;
            } else {
                run = 0;
            }
        }
        // "abcd" against "abxd" at shift 0 has three equal positions but a longest run of two, so
        // the result is 3 without contiguous and 2 with it.
        const int count = contiguous ? longestRun : equal;
        if (count > best) best = count;
    }
    return best;
}

// A heap copy of s without the characters of the set; null without memory.
template <class C> C* CopyWithout(const C* s, CPtrListCtrl* set) {
    // Sized for the unfiltered text, as the set may match nothing. The caller must release the
    // copy with free.
    C* copy = static_cast<C*>(std::malloc((static_cast<size_t>(Length(s)) + 1) * sizeof(C)));
    if (copy) DelCharSet(copy, s, set);
    return copy;
}

template <class C> int StrMaxSame(const C* a, const C* b, CPtrListCtrl* ignore, BOOL contiguous) {
    if (!a || !b) return 0;
    C* strippedA = nullptr;
    C* strippedB = nullptr;
    if (ignore) {
        strippedA = CopyWithout(a, ignore);
        strippedB = CopyWithout(b, ignore);
        // The stripped copies are used only as a pair. If either allocation fails, both originals
        // are compared, so one side is never filtered alone.
        if (strippedA && strippedB) {
            a = strippedA;
            b = strippedB;
        }
    }
    const int result = MaxSameLength(a, Length(a), b, Length(b), contiguous != 0);
    // Freed only after the comparison, because a and b may point into these copies. Freeing null
    // does nothing.
    std::free(strippedA);
    std::free(strippedB);
    return result;
}

template <class C> void Divide(const C* text, int length, C separator, CPtrListCtrl* list) {
    if (!text || !list) return;
    // A negative length means the text runs to its terminator; otherwise length limits how much is
    // read.
    const int n = length < 0 ? Length(text) : BoundedLength(text, length);
    int start = 0;
    // The loop runs one step past the last element so that the end closes the final piece like a
    // separator; testing i < n first keeps text[n] from being read. Empty pieces are dropped:
    // "a,,bc" adds "a" at i = 1, nothing at i = 2 and "bc" at i = 5.
    for (int i = 0; i <= n; ++i) {
        if (i < n && text[i] != separator) continue;
        const int pieceLength = i - start;
        if (pieceLength > 0) {
            C* piece = static_cast<C*>(std::malloc((pieceLength + 1) * sizeof(C)));
            if (piece) {
                std::memcpy(piece, text + start, pieceLength * sizeof(C));
                piece[pieceLength] = 0;
                // An accepted piece belongs to the list until DelDevideList frees it. A negative
                // result means the list did not take it, so it is released here.
                if (list->Add(piece, -1) < 0) std::free(piece);
            }
        }
        start = i + 1;
    }
}

// Measures first, then fills a single malloc block that the caller must free. A separator follows
// every piece, the last included: "a" and "bc" with ',' give "a,bc," and length 5. With no pieces
// the result is an allocated empty string.
template <class C> void Compose(CPtrListCtrl* list, C separator, C** buffer, int* length) {
    if (!list || !buffer || !length) return;
    const int count = list->GetCount();
    size_t total = 0;
    for (int k = 0; k < count; ++k) {
        const C* s = static_cast<const C*>(list->GetAt(k));
        if (s && *s) total += static_cast<size_t>(Length(s)) + 1;
    }
    // The limit keeps the final length within int. When it is exceeded or memory runs out, the
    // caller gets a null buffer and length 0.
    C* out = total < INT32_MAX ? static_cast<C*>(std::malloc((total + 1) * sizeof(C))) : nullptr;
    *buffer = out;
    *length = 0;
    if (!out) return;
    size_t written = 0;
    for (int k = 0; k < count; ++k) {
        const C* s = static_cast<const C*>(list->GetAt(k));
        // This must skip exactly the items the measuring pass skipped, or the text would no longer
        // match the allocated size.
        if (!s || !*s) continue;
        const size_t n = static_cast<size_t>(Length(s));
        std::memcpy(out + written, s, n * sizeof(C));
        written += n;
        out[written++] = separator;
    }
    out[written] = 0;
    *length = static_cast<int>(written);
}

template <class C> int GuardedStringLength(const C* text, CPtrListCtrl* set) {
    if (!text) return 0;
    int kept = 0;
    WceGuarded([&] {
        int n = 0;
        for (const C* p = text; *p; ++p) {
            if (!InSet(set, *p)) ++n;
        }
        // Published only after the whole text is counted, so a run that does not complete yields 0
        // and not a partial count.
        kept = n;
    });
    return kept;
}

template <class C> const C* GuardedFindChr(const C* data, C character, int count) {
    if (!data) return nullptr;
    const C* found = nullptr;
    WceGuarded([&] {
        if (count > 0) {
            // A zero element does not end this bounded search, so the data may be binary and zero
            // itself can be searched for.
            for (const C* p = data; p < data + count; ++p) {
                if (*p == character) {
                    found = p;
                    return;
                }
            }
        } else {
            const C* p = data;
            while (*p != character)
                ++p;
            found = p;
        }
    });
    return found;
}

} // namespace

extern "C" {

// Both lengths count elements, not bytes, and neither buffer needs a terminator.
LPCSTR MemFindBufA(LPCSTR data, int dataLength, LPCSTR pattern, int patternLength, BOOL exact) {
    return GuardedFindBuf(data, dataLength, pattern, patternLength, exact);
}

LPCWSTR MemFindBufW(LPCWSTR data, int dataLength, LPCWSTR pattern, int patternLength, BOOL exact) {
    return GuardedFindBuf(data, dataLength, pattern, patternLength, exact);
}

void StrDelCharSetA(LPSTR destination, LPCSTR source, CPtrListCtrl* charSet) {
    GuardedDelCharSet(destination, source, charSet);
}

void StrDelCharSetW(LPWSTR destination, LPCWSTR source, CPtrListCtrl* charSet) {
    GuardedDelCharSet(destination, source, charSet);
}

int StrMaxSameLengthA(LPCSTR a, LPCSTR b, CPtrListCtrl* ignore, BOOL contiguous) {
    return StrMaxSame(a, b, ignore, contiguous);
}

int StrMaxSameLengthW(LPCWSTR a, LPCWSTR b, CPtrListCtrl* ignore, BOOL contiguous) {
    return StrMaxSame(a, b, ignore, contiguous);
}

void DevideStringBySymbolA(LPCSTR text, int length, CHAR separator, CPtrListCtrl* list) {
    Divide(text, length, separator, list);
}

void DevideStringBySymbolW(LPCWSTR text, int length, WCHAR separator, CPtrListCtrl* list) {
    Divide(text, length, separator, list);
}

// Frees the items before emptying the list, while their pointers can still be fetched. Every item
// must come from malloc, as Divide's pieces do, or be null; the list object itself stays with the
// caller.
void DelDevideList(CPtrListCtrl* list) {
    if (!list) return;
    const int count = list->GetCount();
    for (int k = 0; k < count; ++k)
        std::free(list->GetAt(k));
    list->DeleteAll();
}

void DeleteFileList(CPtrListCtrl* list) {
    DelDevideList(list);
}

void ComposeStringBySymbolA(CPtrListCtrl* list, CHAR separator, LPSTR* buffer, int* length) {
    Compose(list, separator, buffer, length);
}

void ComposeStringBySymbolW(CPtrListCtrl* list, WCHAR separator, LPWSTR* buffer, int* length) {
    Compose(list, separator, buffer, length);
}

int GetStringLengthA(LPCSTR text, CPtrListCtrl* charSet) {
    return GuardedStringLength(text, charSet);
}

int GetStringLengthW(LPCWSTR text, CPtrListCtrl* charSet) {
    return GuardedStringLength(text, charSet);
}

LPCSTR MemFindChrA(LPCSTR data, CHAR character, int count) {
    return GuardedFindChr(data, character, count);
}

LPCWSTR MemFindChrW(LPCWSTR data, WCHAR character, int count) {
    return GuardedFindChr(data, character, count);
}

// memmove gives the result of copying an overlapping area piece by piece, each piece as long
// as the distance between the areas, starting from the end that is not overwritten first.
LPVOID MemCopy(LPVOID destination, LPCVOID source, int byteCount) {
    // A null pointer or a count of zero or less copies nothing, yet destination is still returned.
    if (destination && source && byteCount > 0) std::memmove(destination, source, byteCount);
    return destination;
}

LPSTR StrCopyA(LPSTR destination, LPCSTR source) {
    if (!destination || !source) return destination;
    // The extra element carries the terminator along. Since MemCopy handles overlap, source may
    // lie inside destination.
    return static_cast<LPSTR>(MemCopy(destination, source, Length(source) + 1));
}

LPWSTR StrCopyW(LPWSTR destination, LPCWSTR source) {
    if (!destination || !source) return destination;
    // MemCopy counts bytes, so the element count is scaled: a text of 3 characters copies 4
    // elements, 8 bytes.
    return static_cast<LPWSTR>(
        MemCopy(destination, source, (Length(source) + 1) * static_cast<int>(sizeof(WCHAR))));
}

} // extern "C"
