// GUIDs as text: the registry form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (38 characters,
// hexadecimal digits in either case when read, upper case when written).
#pragma once

#include "wce/types.h"

// Reads exactly the registry form, nothing before or after it. CO_E_CLASSSTRING for any other
// text (a null text included), with *clsid set to all zeros; E_INVALIDARG for a null clsid.
WINBASEAPI HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid);

// Writes the registry form and its terminator. Returns 39 (the characters written with the
// terminator), or 0 without writing when text is null or cchMax is below 39.
WINBASEAPI int StringFromGUID2(REFGUID guid, LPOLESTR text, int cchMax);
