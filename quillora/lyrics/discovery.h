// Finding a song's lyrics file by its name: the helpers of CLyricsCtrl's file search
// (IsLyricsFileType, FindLyricsFile, FindLyricsFileInFolder).
#pragma once

#include "wce/windows.h"

// How well two names match: -1 for no match, otherwise 0 or more, lower is better, 0 perfect.
// Exact mode: the longer name (a when both are as long) must contain the other, letter case
// counting; the score is the difference of the lengths. Similarity mode: s is the largest
// number of positions at which the names agree, letters compared without regard to case, when
// one is laid over the other at any offset; s must exceed 1, and the score is the longer
// length less s. Either length 0 gives -1.
INT ScoreNameMatch(LPCWSTR a, INT lengthA, LPCWSTR b, INT lengthB, BOOL exact);

// The title of a lyrics file, from the bytes after its first "ti:" (any letter case) up to
// the next ']': converted to simplified characters into gbTitle and to traditional ones into
// big5Title, each at most its limit of characters with the terminator. Both are "" when the
// file has no title (a UTF-16 file never has one here) or it does not fit. FALSE when the
// path is null or the file cannot be read.
BOOL ReadLrcTitle(LPCWSTR path, LPWSTR gbTitle, INT gbLimit, LPWSTR big5Title, INT big5Limit);
