// Graphics device interface: device contexts, bitmaps and DIB sections, pens, brushes, fonts,
// regions, drawing and text.
//
// Everything is rasterised in software, pixel-exact. Colours convert as the device does:
// a COLORREF becomes an RGB565 (or 555) pixel by truncating each channel to its top bits;
// a pixel becomes a COLORREF again by replicating its top bits into the low ones (red 5 bits
// r -> r << 3 | r >> 2, green 6 bits g -> g << 2 | g >> 4), so white stays white and black
// stays black. The default font of every DC is the system font, 16 pixels high.
#pragma once

#include "wce/types.h"

// ---- Records with a fixed layout ----

typedef struct tagRGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
} RGBQUAD, *LPRGBQUAD;

typedef struct tagBITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight; // positive: rows bottom-up; negative: rows top-down
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
} BITMAPINFOHEADER, *PBITMAPINFOHEADER, *LPBITMAPINFOHEADER;

typedef struct tagBITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1]; // palette, or the three channel masks with BI_BITFIELDS
} BITMAPINFO, *PBITMAPINFO, *LPBITMAPINFO;

#pragma pack(push, 2)
typedef struct tagBITMAPFILEHEADER {
    WORD bfType;
    DWORD bfSize;
    WORD bfReserved1;
    WORD bfReserved2;
    DWORD bfOffBits;
} BITMAPFILEHEADER;
#pragma pack(pop)

typedef struct tagBITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits; // the pixels of a DIB section, null for other bitmaps
} BITMAP, *PBITMAP, *LPBITMAP;

typedef struct tagDIBSECTION {
    BITMAP dsBm;
    BITMAPINFOHEADER dsBmih;
    DWORD dsBitfields[3];
    HANDLE dshSection;
    DWORD dsOffset;
} DIBSECTION, *LPDIBSECTION;

#define LF_FACESIZE 32
typedef struct tagLOGFONTW {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    WCHAR lfFaceName[LF_FACESIZE];
} LOGFONTW, *PLOGFONTW, *LPLOGFONTW;
typedef LOGFONTW LOGFONT;

typedef struct tagTEXTMETRICW {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    WCHAR tmFirstChar;
    WCHAR tmLastChar;
    WCHAR tmDefaultChar;
    WCHAR tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
} TEXTMETRICW, *PTEXTMETRICW, *LPTEXTMETRICW;
typedef TEXTMETRICW TEXTMETRIC;

typedef struct tagLOGPEN {
    UINT lopnStyle;
    POINT lopnWidth;
    COLORREF lopnColor;
} LOGPEN, *LPLOGPEN;

typedef struct tagLOGBRUSH {
    UINT lbStyle;
    COLORREF lbColor;
    ULONG_PTR lbHatch;
} LOGBRUSH, *LPLOGBRUSH;

typedef struct tagPALETTEENTRY {
    BYTE peRed;
    BYTE peGreen;
    BYTE peBlue;
    BYTE peFlags;
} PALETTEENTRY, *LPPALETTEENTRY;

typedef struct _RGNDATAHEADER {
    DWORD dwSize; // 32
    DWORD iType;  // RDH_RECTANGLES
    DWORD nCount; // rectangles that follow
    DWORD nRgnSize;
    RECT rcBound;
} RGNDATAHEADER, *PRGNDATAHEADER;

typedef struct _RGNDATA {
    RGNDATAHEADER rdh;
    char Buffer[1]; // nCount RECTs
} RGNDATA, *PRGNDATA, *LPRGNDATA;

typedef struct _TRIVERTEX {
    LONG x;
    LONG y;
    USHORT Red; // 16-bit channels, 0xFF00 is full
    USHORT Green;
    USHORT Blue;
    USHORT Alpha;
} TRIVERTEX, *PTRIVERTEX;

typedef struct _GRADIENT_RECT {
    ULONG UpperLeft;
    ULONG LowerRight;
} GRADIENT_RECT, *PGRADIENT_RECT;

static_assert(sizeof(RGBQUAD) == 4);
static_assert(sizeof(BITMAPINFOHEADER) == 40 && offsetof(BITMAPINFOHEADER, biBitCount) == 14 &&
              offsetof(BITMAPINFOHEADER, biCompression) == 16 &&
              offsetof(BITMAPINFOHEADER, biClrImportant) == 36);
static_assert(sizeof(BITMAPINFO) == 44 && offsetof(BITMAPINFO, bmiColors) == 40);
static_assert(sizeof(BITMAPFILEHEADER) == 14 && offsetof(BITMAPFILEHEADER, bfOffBits) == 10);
static_assert(offsetof(BITMAP, bmPlanes) == 16 && offsetof(BITMAP, bmBits) == 24);
static_assert(offsetof(DIBSECTION, dsBmih) == sizeof(BITMAP));
static_assert(sizeof(LOGFONTW) == 92 && offsetof(LOGFONTW, lfFaceName) == 28);
static_assert(sizeof(RGNDATAHEADER) == 32 && offsetof(RGNDATA, Buffer) == 32);
static_assert(sizeof(PALETTEENTRY) == 4 && sizeof(TRIVERTEX) == 16);

// ---- Constants ----

// Bitmap compression and colour table use.
#define BI_RGB 0L
#define BI_BITFIELDS 3L
#define DIB_RGB_COLORS 0
#define DIB_PAL_COLORS 1

// Object types (GetObjectType, GetCurrentObject).
#define OBJ_PEN 1
#define OBJ_BRUSH 2
#define OBJ_DC 3
#define OBJ_PAL 5
#define OBJ_FONT 6
#define OBJ_BITMAP 7
#define OBJ_REGION 8
#define OBJ_MEMDC 10

// Stock objects.
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define SYSTEM_FONT 13
#define DEFAULT_PALETTE 15

// Pen and brush styles.
#define PS_SOLID 0
#define PS_DASH 1
#define PS_NULL 5
#define BS_SOLID 0
#define BS_NULL 1
#define BS_HOLLOW BS_NULL
#define BS_PATTERN 3
#define BS_DIBPATTERNPT 6

// Background modes.
#define TRANSPARENT 1
#define OPAQUE 2

// Binary raster operations of pens and brushes (SetROP2).
#define R2_BLACK 1
#define R2_NOTMERGEPEN 2
#define R2_MASKNOTPEN 3
#define R2_NOTCOPYPEN 4
#define R2_MASKPENNOT 5
#define R2_NOT 6
#define R2_XORPEN 7
#define R2_NOTMASKPEN 8
#define R2_MASKPEN 9
#define R2_NOTXORPEN 10
#define R2_NOP 11
#define R2_MERGENOTPEN 12
#define R2_COPYPEN 13
#define R2_MERGEPENNOT 14
#define R2_MERGEPEN 15
#define R2_WHITE 16

// Ternary raster operations of blits: the high word's low byte is the truth table over
// pattern (0xF0), source (0xCC) and destination (0xAA). Every one of the 256 is supported.
#define SRCCOPY 0x00CC0020u
#define SRCPAINT 0x00EE0086u
#define SRCAND 0x008800C6u
#define SRCINVERT 0x00660046u
#define SRCERASE 0x00440328u
#define NOTSRCCOPY 0x00330008u
#define NOTSRCERASE 0x001100A6u
#define MERGECOPY 0x00C000CAu
#define MERGEPAINT 0x00BB0226u
#define PATCOPY 0x00F00021u
#define PATPAINT 0x00FB0A09u
#define PATINVERT 0x005A0049u
#define DSTINVERT 0x00550009u
#define BLACKNESS 0x00000042u
#define WHITENESS 0x00FF0062u

// Stretch modes (every mode picks the nearest source pixel).
#define BLACKONWHITE 1
#define WHITEONBLACK 2
#define COLORONCOLOR 3
#define HALFTONE 4
#define STRETCH_DELETESCANS COLORONCOLOR

// Regions.
#define ERROR 0
#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3
#define RGN_ERROR ERROR
#define RGN_AND 1
#define RGN_OR 2
#define RGN_XOR 3
#define RGN_DIFF 4
#define RGN_COPY 5
#define RDH_RECTANGLES 1

// Device capabilities.
#define TECHNOLOGY 2
#define HORZSIZE 4
#define VERTSIZE 6
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define NUMCOLORS 24
#define RASTERCAPS 38
#define LOGPIXELSX 88
#define LOGPIXELSY 90
#define SIZEPALETTE 104
#define DT_RASDISPLAY 1
#define RC_BITBLT 1
#define RC_BITMAP64 8
#define RC_DI_BITMAP 0x0080
#define RC_DIBTODEV 0x0200
#define RC_STRETCHBLT 0x0800
#define RC_STRETCHDIB 0x2000

// Font weights and character sets.
#define FW_DONTCARE 0
#define FW_NORMAL 400
#define FW_BOLD 700
#define DEFAULT_CHARSET 1
#define ANSI_CHARSET 0

// DrawTextW formats.
#define DT_TOP 0x00000000
#define DT_LEFT 0x00000000
#define DT_CENTER 0x00000001
#define DT_RIGHT 0x00000002
#define DT_VCENTER 0x00000004
#define DT_BOTTOM 0x00000008
#define DT_WORDBREAK 0x00000010
#define DT_SINGLELINE 0x00000020
#define DT_EXPANDTABS 0x00000040
#define DT_TABSTOP 0x00000080
#define DT_NOCLIP 0x00000100
#define DT_EXTERNALLEADING 0x00000200
#define DT_CALCRECT 0x00000400
#define DT_NOPREFIX 0x00000800
#define DT_INTERNAL 0x00001000
#define DT_EDITCONTROL 0x00002000
#define DT_END_ELLIPSIS 0x00008000

// ExtTextOutW options.
#define ETO_OPAQUE 0x0002
#define ETO_CLIPPED 0x0004

// Escapes (ExtEscape). The display driver's own escapes are in display.h.
#define QUERYESCSUPPORT 8

// Gradients.
#define GRADIENT_FILL_RECT_H 0x00000000
#define GRADIENT_FILL_RECT_V 0x00000001

// System colours (GetSysColor, GetSysColorBrush). The device also accepts each index with
// SYS_COLOR_INDEX_FLAG set.
#define SYS_COLOR_INDEX_FLAG 0x40000000
#define COLOR_SCROLLBAR 0
#define COLOR_BACKGROUND 1
#define COLOR_DESKTOP COLOR_BACKGROUND
#define COLOR_ACTIVECAPTION 2
#define COLOR_INACTIVECAPTION 3
#define COLOR_MENU 4
#define COLOR_WINDOW 5
#define COLOR_WINDOWFRAME 6
#define COLOR_MENUTEXT 7
#define COLOR_WINDOWTEXT 8
#define COLOR_CAPTIONTEXT 9
#define COLOR_ACTIVEBORDER 10
#define COLOR_INACTIVEBORDER 11
#define COLOR_APPWORKSPACE 12
#define COLOR_HIGHLIGHT 13
#define COLOR_HIGHLIGHTTEXT 14
#define COLOR_BTNFACE 15
#define COLOR_3DFACE COLOR_BTNFACE
#define COLOR_BTNSHADOW 16
#define COLOR_3DSHADOW COLOR_BTNSHADOW
#define COLOR_GRAYTEXT 17
#define COLOR_BTNTEXT 18
#define COLOR_INACTIVECAPTIONTEXT 19
#define COLOR_BTNHIGHLIGHT 20
#define COLOR_3DHIGHLIGHT COLOR_BTNHIGHLIGHT
#define COLOR_3DDKSHADOW 21
#define COLOR_3DLIGHT 22
#define COLOR_INFOTEXT 23
#define COLOR_INFOBK 24
#define COLOR_STATIC 25
#define COLOR_STATICTEXT 26

#define CLR_INVALID 0xFFFFFFFFu
#define GDI_ERROR 0xFFFFFFFFu
#define HGDI_ERROR ((HGDIOBJ)(LONG_PTR)-1)

// ---- Device contexts ----

// GetDC(NULL) is a DC on the whole screen; GetDC(window) one on the window's client area,
// GetWindowDC(window) one on the whole window, both clipped to what of the window is visible.
WINBASEAPI HDC GetDC(HWND window);
WINBASEAPI HDC GetWindowDC(HWND window);
WINBASEAPI int ReleaseDC(HWND window, HDC dc);
// A memory DC starts with a 1x1 monochrome bitmap selected.
WINBASEAPI HDC CreateCompatibleDC(HDC dc);
WINBASEAPI BOOL DeleteDC(HDC dc);
WINBASEAPI int SaveDC(HDC dc);
WINBASEAPI BOOL RestoreDC(HDC dc, int savedDc); // negative: relative to the current state
WINBASEAPI int GetDeviceCaps(HDC dc, int index);
WINBASEAPI BOOL SetViewportOrgEx(HDC dc, int x, int y, LPPOINT previous);
WINBASEAPI BOOL GetViewportOrgEx(HDC dc, LPPOINT origin);
WINBASEAPI int ExtEscape(HDC dc, int escape, int inSize, LPCSTR in, int outSize, LPSTR out);

// ---- Objects ----

WINBASEAPI HGDIOBJ GetStockObject(int object);
WINBASEAPI HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
WINBASEAPI BOOL DeleteObject(HGDIOBJ object); // FALSE while the object is selected in a DC
WINBASEAPI int GetObjectW(HGDIOBJ object, int size, LPVOID buffer);
WINBASEAPI DWORD GetObjectType(HGDIOBJ object);
WINBASEAPI HGDIOBJ GetCurrentObject(HDC dc, UINT type);

WINBASEAPI HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits,
                                    HANDLE section, DWORD offset);
WINBASEAPI HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
WINBASEAPI HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel,
                                const void* bits);
// Rows of the first `lines` scan lines from `start` (counted from the bottom for a bottom-up
// request) in the format of `info`; with null bits only the header is filled.
WINBASEAPI int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits,
                         LPBITMAPINFO info, UINT usage);
WINBASEAPI int SetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, const void* bits,
                         const BITMAPINFO* info, UINT usage);

WINBASEAPI HPEN CreatePen(int style, int width, COLORREF color);
WINBASEAPI HPEN CreatePenIndirect(const LOGPEN* pen);
WINBASEAPI HBRUSH CreateSolidBrush(COLORREF color);
WINBASEAPI HBRUSH CreatePatternBrush(HBITMAP bitmap);
WINBASEAPI HFONT CreateFontIndirectW(const LOGFONTW* font);
WINBASEAPI COLORREF GetSysColor(int index);
WINBASEAPI HBRUSH GetSysColorBrush(int index);
WINBASEAPI UINT GetSystemPaletteEntries(HDC dc, UINT start, UINT count, LPPALETTEENTRY entries);
WINBASEAPI COLORREF GetNearestColor(HDC dc, COLORREF color);

// ---- Regions and clipping ----

WINBASEAPI HRGN CreateRectRgn(int left, int top, int right, int bottom);
WINBASEAPI HRGN CreateRectRgnIndirect(const RECT* rect);
WINBASEAPI HRGN ExtCreateRegion(const void* transform, DWORD size, const RGNDATA* data);
WINBASEAPI int CombineRgn(HRGN dest, HRGN a, HRGN b, int mode);
WINBASEAPI BOOL EqualRgn(HRGN a, HRGN b);
WINBASEAPI BOOL PtInRegion(HRGN region, int x, int y);
WINBASEAPI BOOL RectInRegion(HRGN region, const RECT* rect);
WINBASEAPI int GetRgnBox(HRGN region, LPRECT box);
WINBASEAPI int OffsetRgn(HRGN region, int dx, int dy);
WINBASEAPI BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom);
WINBASEAPI DWORD GetRegionData(HRGN region, DWORD size, LPRGNDATA data);
WINBASEAPI BOOL FillRgn(HDC dc, HRGN region, HBRUSH brush);
// The region is copied; null removes the DC's clip region.
WINBASEAPI int SelectClipRgn(HDC dc, HRGN region);
WINBASEAPI int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
WINBASEAPI int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom);
WINBASEAPI int GetClipBox(HDC dc, LPRECT box);

// ---- Attributes ----

WINBASEAPI COLORREF SetTextColor(HDC dc, COLORREF color);
WINBASEAPI COLORREF GetTextColor(HDC dc);
WINBASEAPI COLORREF SetBkColor(HDC dc, COLORREF color);
WINBASEAPI COLORREF GetBkColor(HDC dc);
WINBASEAPI int SetBkMode(HDC dc, int mode);
WINBASEAPI int GetBkMode(HDC dc);
WINBASEAPI int SetROP2(HDC dc, int mode);
WINBASEAPI int GetROP2(HDC dc);
WINBASEAPI int SetStretchBltMode(HDC dc, int mode);
WINBASEAPI int GetStretchBltMode(HDC dc);

// ---- Drawing ----

WINBASEAPI int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
WINBASEAPI BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
WINBASEAPI BOOL Ellipse(HDC dc, int left, int top, int right, int bottom);
WINBASEAPI BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height);
// Filled with the alternate rule and outlined with the pen.
WINBASEAPI BOOL Polygon(HDC dc, const POINT* points, int count);
WINBASEAPI BOOL MoveToEx(HDC dc, int x, int y, LPPOINT previous);
WINBASEAPI BOOL GetCurrentPositionEx(HDC dc, LPPOINT position);
WINBASEAPI BOOL LineTo(HDC dc, int x, int y); // the end point is not drawn
WINBASEAPI BOOL Polyline(HDC dc, const POINT* points, int count);
WINBASEAPI COLORREF GetPixel(HDC dc, int x, int y);
WINBASEAPI COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);
WINBASEAPI BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);
WINBASEAPI BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX,
                       int sourceY, DWORD rop);
WINBASEAPI BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX,
                           int sourceY, int sourceWidth, int sourceHeight, DWORD rop);
// Copies (and stretches) the source, leaving out its pixels of the key colour (compared in the
// source's own pixel format). The source is a DC or a bitmap.
WINBASEAPI BOOL TransparentImage(HDC dest, int x, int y, int width, int height, HANDLE source,
                                 int sourceX, int sourceY, int sourceWidth, int sourceHeight,
                                 COLORREF key);
WINBASEAPI BOOL TransparentBlt(HDC dest, int x, int y, int width, int height, HDC source,
                               int sourceX, int sourceY, int sourceWidth, int sourceHeight,
                               UINT key);
WINBASEAPI BOOL GradientFill(HDC dc, PTRIVERTEX vertices, ULONG vertexCount, PVOID meshes,
                             ULONG meshCount, ULONG mode);

// ---- Text ----

WINBASEAPI BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int length, LPSIZE size);
WINBASEAPI BOOL GetTextExtentExPointW(HDC dc, LPCWSTR text, int length, int maxExtent, LPINT fit,
                                      LPINT extents, LPSIZE size);
WINBASEAPI BOOL GetTextMetricsW(HDC dc, LPTEXTMETRICW metrics);
WINBASEAPI int GetTextFaceW(HDC dc, int count, LPWSTR face);
// A length of -1 draws up to the terminator. Returns the height of the text (0 on failure).
WINBASEAPI int DrawTextW(HDC dc, LPCWSTR text, int length, LPRECT rect, UINT format);
WINBASEAPI BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text,
                            UINT length, const int* advances);
WINBASEAPI BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int length);
