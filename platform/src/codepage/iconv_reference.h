// The code page conversions with every text handed whole to iconv, without the direct paths
// for ASCII runs and the double-byte tables: the reference that those paths must match.
#pragma once

#include "wce/codepage.h"

namespace wce {

int MultiByteToWideCharThroughIconv(UINT codePage, DWORD flags, LPCSTR src, int srcLen, LPWSTR dst,
                                    int dstLen);
int WideCharToMultiByteThroughIconv(UINT codePage, DWORD flags, LPCWSTR src, int srcLen, LPSTR dst,
                                    int dstLen, LPCSTR defaultChar, LPBOOL usedDefault);

} // namespace wce
