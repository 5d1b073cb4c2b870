// The LRC grammar: time tags, one entry (its run of bracket tags and the text after it), and
// the offset tag. The controller's loaders (CLyricsCtrl::ParseLyricsText and the byte and
// file loaders) build the lyrics list from these.
#pragma once

#include "mivora/mivora.h"
#include "wce/windows.h"

// A tag body without its brackets as a time: minutes, a separator, seconds, optionally a
// separator and hundredths, each number of at most two digits and possibly empty
// ("1:2", ":12", "00:01.5"). Stores the milliseconds and returns TRUE; FALSE for anything
// else (then *ms is 0).
BOOL ParseTimeTag(const WCHAR* body, INT* ms);

// Reads the entry at *cursor: the times of its run of tags, appended in order to times as
// pointer-sized integers, and its text up to the next '[' without the characters below
// U+0020, as a new heap string (free it with free()) in *text, or null when the entry has no
// text. Moves *cursor past the entry. FALSE at the end of the text and for a '[' that no ']'
// closes, which ends the text's entries.
BOOL ReadLyricsEntry(const WCHAR** cursor, CPtrListCtrl* times, WCHAR** text);

// The value of the first "[offset:...]" (any letter case) within the first length characters
// of text, up to its terminator: milliseconds, "-" negates the rest, no digits give 0.
// -1 when there is no such tag or it is not closed.
INT ParseOffsetTag(const WCHAR* text, INT length);
