// Quillora: the lyrics plug-in of the media player. This header declares its exports.
#pragma once

#include "wce/windows.h"

#define QUILLORA_API __attribute__((visibility("default")))

// ---- Module entry points -----------------------------------------------------------------

// ---- Text encoding and Chinese script conversion -----------------------------------------

// Byte texts are zero-terminated strings in GB2312/GBK (code page 936) or Big5 (code page 950);
// wide texts are zero-terminated UTF-16. Every function is re-entrant; null arguments leave the
// destination untouched. Pairs without a counterpart in the other code set become its
// ideographic space; bytes that form no pair are copied unchanged.
extern "C" {

// The code page a byte text is written in: 950 (Big5) when it holds more than one pair that
// only Big5 uses, 936 (GB) when it holds other double-byte pairs, 0 for pure ASCII, an empty
// text or null.
QUILLORA_API INT GetCodePage(LPCSTR text);

// Big5 to GB and GB to Big5 of a byte text: writes exactly as many bytes as the source has,
// plus the terminator, so dst needs strlen(src) + 1 bytes; dst may be src. Big5ToGbA returns
// the source length (0 for a null or empty source).
QUILLORA_API INT Big5ToGbA(LPCSTR src, LPSTR dst);
QUILLORA_API void GbToBig5A(LPCSTR src, LPSTR dst);

// Traditional to simplified (Big5ToGbW) and simplified to traditional (GbToBig5W) characters
// of a wide text, through code pages 950 and 936. Characters outside both code sets come back
// as '?'. dst needs room for the source's length plus the terminator; dst may be src.
QUILLORA_API void Big5ToGbW(LPCWSTR src, LPWSTR dst);
QUILLORA_API void GbToBig5W(LPCWSTR src, LPWSTR dst);

// Reads count big-endian 16-bit units from src and stores them in native order at dst (which
// may be src). Returns the address just past the last unit read: src itself for a count of 0
// or less.
QUILLORA_API const BYTE* UnicodeBigUnicodeConvert(const BYTE* src, BYTE* dst, INT count);

} // extern "C"
