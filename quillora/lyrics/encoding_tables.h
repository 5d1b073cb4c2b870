// The Big5 <-> GB character tables (generated into big5gb_tables.cpp by tools/big5gb).
// Each entry holds the two output bytes of one double-byte character: the first in the low
// half, the second in the high half.
#pragma once

#include "wce/types.h"

// GB to Big5. Rows 0-8 for the GB lead bytes 0xA1-0xA9, rows 9-87 for 0xB0-0xFE; column =
// trail byte - 0xA1 (0xA1-0xFE). A character without a Big5 form gives 0xA1 0x40.
constexpr int kGbSymbolRows = 9;
constexpr BYTE kGbFirstHanziLead = 0xB0;
extern const WORD g_gbToBig5Table[88][94];

// Big5 to GB. Row = lead byte - 0xA1 (0xA1-0xFE); column = trail byte - 0x40 (0x40-0xFE).
// A character without a GB form gives 0xA1 0xA1; the unused trail bytes 0x7F-0xA0 and the
// rows 0xFA-0xFE give the input pair back.
extern const WORD g_big5ToGbTable[94][191];
