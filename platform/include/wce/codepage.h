// Code pages: conversion between UTF-16 and the device's byte encodings.
//
// Supported code pages: CP_ACP and CP_THREAD_ACP (the device's ANSI code page), CP_OEMCP
// (437 on a 1252 device, otherwise the ANSI code page), and the Windows code pages that
// glibc's iconv serves: the DOS pages (437, 708, 737, 775, 850-869), the ANSI pages 874 and
// 1250-1258, the Macintosh pages 10000, 10007, 10017 and 10029, 20106-20108, 20127
// (US-ASCII), KOI8 (20866, 21866), ISO 8859 (28591-28599, 28603, 28605, 38598), EBCDIC
// (37, 500, 870, 875, 1026, 1047, 1140-1149, 20273-20905, 21025), the double-byte pages
// 932, 936 (GBK), 949, 950 (Big5), 1361 (Johab), 20932 (EUC-JP), 20936 and 20949, and
// 54936 (GB18030), 65001 (UTF-8), the ISO-2022 pages 50220, 50225 and 50227, and 65000
// (UTF-7). Every call is reentrant.
//
// Size rules of both directions: a source length of -1 converts through the terminator and
// counts it; a destination size of 0 returns the size needed; a destination too small
// returns 0 with ERROR_INSUFFICIENT_BUFFER and leaves the destination untouched.
// Invalid bytes decode to U+FFFD (one per invalid sequence, a lone lead byte at the end
// included; a lead byte before a byte that cannot trail it is one sequence on its own)
// unless MB_ERR_INVALID_CHARS asks for failure; characters a code page cannot represent
// encode to the default character (the code page's question mark).
//
// Flags: 65001 and 54936 take only MB_ERR_INVALID_CHARS when decoding, and the ISO-2022
// pages and 65000 take no flags in either direction; other flags fail with
// ERROR_INVALID_FLAGS.
#pragma once

#include "wce/types.h"

#define CP_ACP 0
#define CP_OEMCP 1
#define CP_MACCP 2
#define CP_THREAD_ACP 3
#define CP_UTF8 65001

#define MB_PRECOMPOSED 0x00000001
#define MB_COMPOSITE 0x00000002
#define MB_USEGLYPHCHARS 0x00000004
#define MB_ERR_INVALID_CHARS 0x00000008

#define WC_DISCARDNS 0x00000010
#define WC_SEPCHARS 0x00000020
#define WC_DEFAULTCHAR 0x00000040
#define WC_ERR_INVALID_CHARS 0x00000080
#define WC_COMPOSITECHECK 0x00000200
#define WC_NO_BEST_FIT_CHARS 0x00000400

#define MAX_LEADBYTES 12
#define MAX_DEFAULTCHAR 2

typedef struct _cpinfo {
    UINT MaxCharSize;
    BYTE DefaultChar[MAX_DEFAULTCHAR];
    BYTE LeadByte[MAX_LEADBYTES];
} CPINFO, *LPCPINFO;
static_assert(sizeof(CPINFO) == 20);

// Bytes to UTF-16. Returns the number of WCHARs written (or needed when dstLen is 0),
// 0 on failure with GetLastError set.
WINBASEAPI int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcLen, LPWSTR dst,
                                   int dstLen);

// UTF-16 to bytes. Returns the number of bytes written (or needed when dstLen is 0), 0 on
// failure. defaultChar replaces unmappable characters (the code page's question mark when
// null); *usedDefault tells whether it was used. Both must be null for UTF-8, which encodes
// unpaired surrogates as U+FFFD instead, and for the ISO-2022 pages and 65000.
WINBASEAPI int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcLen, LPSTR dst,
                                   int dstLen, LPCSTR defaultChar, LPBOOL usedDefault);

// Whether the byte starts a two-byte character in the code page (only the double-byte
// pages have lead bytes). IsDBCSLeadByte asks for the device's ANSI code page.
WINBASEAPI BOOL IsDBCSLeadByteEx(UINT codePage, BYTE testChar);
WINBASEAPI BOOL IsDBCSLeadByte(BYTE testChar);

// MaxCharSize, the default character and the lead byte ranges (first and last byte of each,
// ending with a pair of zeros). FALSE with ERROR_INVALID_PARAMETER for an unknown code page.
WINBASEAPI BOOL GetCPInfo(UINT codePage, LPCPINFO cpInfo);
// Whether the code page is one of the supported ones; the pseudo code pages (CP_ACP, ...)
// are not code pages.
WINBASEAPI BOOL IsValidCodePage(UINT codePage);
