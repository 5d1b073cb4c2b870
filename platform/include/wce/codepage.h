// Code pages: conversion between UTF-16 and the device's byte encodings.
//
// Supported code pages: CP_ACP and CP_THREAD_ACP (the device's ANSI code page), CP_OEMCP
// (437 on a 1252 device, otherwise the ANSI code page), 437, 936 (GBK), 950 (Big5),
// 1252, 20127 (US-ASCII) and 65001 (UTF-8). Every call is reentrant.
//
// Size rules of both directions: a source length of -1 converts through the terminator and
// counts it; a destination size of 0 returns the size needed; a destination too small
// returns 0 with ERROR_INSUFFICIENT_BUFFER and leaves the destination untouched.
// Invalid bytes decode to U+FFFD (one per invalid sequence, a lone lead byte at the end
// included) unless MB_ERR_INVALID_CHARS asks for failure; characters a code page cannot
// represent encode to the default character.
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
// failure. defaultChar replaces unmappable characters ('?' when null); *usedDefault tells
// whether it was used. Both must be null for UTF-8, which encodes unpaired surrogates as
// U+FFFD instead.
WINBASEAPI int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcLen, LPSTR dst,
                                   int dstLen, LPCSTR defaultChar, LPBOOL usedDefault);

// Whether the byte starts a two-byte character in the code page (only 936 and 950 have
// lead bytes). IsDBCSLeadByte asks for the device's ANSI code page.
WINBASEAPI BOOL IsDBCSLeadByteEx(UINT codePage, BYTE testChar);
WINBASEAPI BOOL IsDBCSLeadByte(BYTE testChar);

WINBASEAPI BOOL GetCPInfo(UINT codePage, LPCPINFO cpInfo);
