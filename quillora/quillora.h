// Quillora: the lyrics plug-in of the media player. This header declares its exports.
#pragma once

#ifdef __cplusplus
#include "wce/windows.h"
#else
// C sees the device types that the functions take; the rest of the device API is C++.
#include "wce/types.h"
#endif

#define QUILLORA_API __attribute__((visibility("default")))

// ---- Module entry points -----------------------------------------------------------------

// The in-process server of the plug-in class {5D3A71E0-4C2B-4F86-9A1D-7E6B20C4F835}.
#ifdef __cplusplus
extern "C" {
#endif

// Write, or remove, the class's registry entries and the media player's UI plug-in key, then
// post "WMPlayer_PluginAddRemove" to every top-level window. The result is the registry's.
QUILLORA_API HRESULT DllRegisterServer(void);
QUILLORA_API HRESULT DllUnregisterServer(void);
// The class factory of the plug-in class asked for iid; CLASS_E_CLASSNOTAVAILABLE for any other
// class, E_POINTER for a null object.
QUILLORA_API HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object);
// S_OK when no plug-in object and no server lock lives, otherwise S_FALSE.
QUILLORA_API HRESULT DllCanUnloadNow(void);

#ifdef __cplusplus
} // extern "C"
#endif

// The library also exports its own copies of the container classes' inline members (the
// classes are defined by the helper library's header).
#ifdef __cplusplus
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes" // the classes may already be defined here
class QUILLORA_API CPtrCtrl;
class QUILLORA_API CPtrListCtrl;
class QUILLORA_API CPtrArrayCtrl;
#pragma GCC diagnostic pop
#endif

// ---- Text encoding and Chinese script conversion -----------------------------------------

// Byte texts are zero-terminated strings in GB2312/GBK (code page 936) or Big5 (code page 950);
// wide texts are zero-terminated UTF-16. Every function is re-entrant; null arguments leave the
// destination untouched. Pairs without a counterpart in the other code set become its
// ideographic space; bytes that form no pair are copied unchanged.
#ifdef __cplusplus
extern "C" {
#endif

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

#ifdef __cplusplus
} // extern "C"
#endif
