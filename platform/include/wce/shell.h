// Shell services: special folders, the menu bar, image files, file-type icons, icons and image
// lists.
#pragma once

#include "wce/types.h"

// Special folders (SHGetSpecialFolderPath).
#define CSIDL_DESKTOP 0x0000
#define CSIDL_PROGRAMS 0x0002
#define CSIDL_PERSONAL 0x0005
#define CSIDL_FAVORITES 0x0006
#define CSIDL_STARTUP 0x0007
#define CSIDL_RECENT 0x0008
#define CSIDL_STARTMENU 0x000B
#define CSIDL_MYMUSIC 0x000D
#define CSIDL_MYVIDEO 0x000E
#define CSIDL_DESKTOPDIRECTORY 0x0010
#define CSIDL_FONTS 0x0014
#define CSIDL_APPDATA 0x001A
#define CSIDL_WINDOWS 0x0024
#define CSIDL_PROGRAM_FILES 0x0026
#define CSIDL_MYPICTURES 0x0027

// Writes the folder's device path (at most MAX_PATH characters with the terminator) into
// path; with create set, a missing folder is made, with its parents. FALSE for an unknown id.
WINBASEAPI BOOL SHGetSpecialFolderPath(HWND owner, LPWSTR path, int folder, BOOL create);

// The menu bar: a window along the bottom of the screen, owned by its parent window.
typedef struct tagSHMENUBARINFO {
    DWORD cbSize;
    HWND hwndParent;
    DWORD dwFlags;
    UINT nToolBarId;
    HINSTANCE hInstRes;
    int nBmpId;
    int cBmpImages;
    HWND hwndMB; // out: the menu bar
    COLORREF clrBk;
} SHMENUBARINFO, *PSHMENUBARINFO;

#define SHCMBF_EMPTYBAR 0x0001
#define SHCMBF_HIDDEN 0x0002
#define SHCMBF_HIDESIPBUTTON 0x0004
#define SHCMBF_COLORBK 0x0008
#define SHCMBF_HMENU 0x0010
#define MENU_BAR_HEIGHT 26

WINBASEAPI BOOL SHCreateMenuBar(SHMENUBARINFO* info);
WINBASEAPI HWND SHFindMenuBar(HWND owner);

// Decodes a BMP or PNG file at a device path into a new DIB section (owned by the caller):
// BMP keeps its bit depth, palette and row order, PNG becomes 32-bit top-down BGRA.
WINBASEAPI HBITMAP SHLoadImageFile(LPCWSTR path);

// Images of a module's resources (RT_BITMAP: a BMP file without its 14-byte file header) or,
// with LR_LOADFROMFILE, of an image file at a device path. Only IMAGE_BITMAP is supported.
// The bitmap is in the screen's format unless LR_CREATEDIBSECTION asks for a DIB section;
// cx and cy other than 0 stretch it to that size. Null with the error set on failure
// (ERROR_NOT_SUPPORTED for other image types, ERROR_BAD_FORMAT for a damaged bitmap).
#define IMAGE_BITMAP 0
#define IMAGE_ICON 1
#define IMAGE_CURSOR 2
#define LR_DEFAULTCOLOR 0x0000
#define LR_LOADFROMFILE 0x0010
#define LR_CREATEDIBSECTION 0x2000
WINBASEAPI HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int cx, int cy,
                             UINT flags);

// Icons.
typedef struct _ICONINFO {
    BOOL fIcon;
    DWORD xHotspot;
    DWORD yHotspot;
    HBITMAP hbmMask;  // white where the icon is transparent
    HBITMAP hbmColor; // black where the icon is transparent
} ICONINFO, *PICONINFO;

#define DI_MASK 0x0001
#define DI_IMAGE 0x0002
#define DI_NORMAL 0x0003

// The icon keeps copies of both bitmaps; GetIconInfo hands out new copies.
WINBASEAPI HICON CreateIconIndirect(PICONINFO info);
WINBASEAPI BOOL GetIconInfo(HICON icon, PICONINFO info);
WINBASEAPI BOOL DestroyIcon(HICON icon);
WINBASEAPI BOOL DrawIcon(HDC dc, int x, int y, HICON icon);
WINBASEAPI BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int width, int height, UINT step,
                           HBRUSH flickerFreeBrush, UINT flags);

// Image lists: images of one size, each with a mask when the list has ILC_MASK.
#define ILC_MASK 0x0001
#define ILC_COLOR 0x0000
#define ILC_COLOR4 0x0004
#define ILC_COLOR8 0x0008
#define ILC_COLOR16 0x0010
#define ILC_COLOR24 0x0018
#define ILC_COLOR32 0x0020
#define ILD_NORMAL 0x0000
#define ILD_TRANSPARENT 0x0001
#define ILD_MASK 0x0010
#define CLR_NONE 0xFFFFFFFFu
#define CLR_DEFAULT 0xFF000000u

WINBASEAPI HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow);
WINBASEAPI BOOL ImageList_Destroy(HIMAGELIST list);
// Adds every cx-wide slice of the bitmap; returns the index of the first, -1 on failure.
WINBASEAPI int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask);
// As ImageList_Add, the mask made of the pixels of the given colour.
WINBASEAPI int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF maskColor);
// Replaces image i with the icon, or adds it when i is -1; returns its index or -1.
WINBASEAPI int ImageList_ReplaceIcon(HIMAGELIST list, int i, HICON icon);
#define ImageList_AddIcon(list, icon) ImageList_ReplaceIcon(list, -1, icon)
WINBASEAPI HICON ImageList_GetIcon(HIMAGELIST list, int i, UINT flags);
WINBASEAPI BOOL ImageList_Draw(HIMAGELIST list, int i, HDC dc, int x, int y, UINT style);
WINBASEAPI int ImageList_GetImageCount(HIMAGELIST list);
WINBASEAPI BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy);
WINBASEAPI COLORREF ImageList_SetBkColor(HIMAGELIST list, COLORREF color);

// File information (SHGetFileInfo).
typedef struct _SHFILEINFO {
    HICON hIcon;
    int iIcon;
    DWORD dwAttributes;
    WCHAR szDisplayName[MAX_PATH];
    WCHAR szTypeName[80];
} SHFILEINFO;

#define SHGFI_LARGEICON 0x000000
#define SHGFI_SMALLICON 0x000001
#define SHGFI_USEFILEATTRIBUTES 0x000010
#define SHGFI_ICON 0x000100
#define SHGFI_DISPLAYNAME 0x000200
#define SHGFI_TYPENAME 0x000400
#define SHGFI_ATTRIBUTES 0x000800
#define SHGFI_SYSICONINDEX 0x004000

// The icon (a new one with SHGFI_ICON: DestroyIcon it), index in the system image list, display
// name and type name of a file or folder. With SHGFI_USEFILEATTRIBUTES the path need not exist
// and the attributes say whether it is a folder. Returns the system image list with
// SHGFI_SYSICONINDEX, else nonzero; 0 when the path does not exist or an argument is bad.
WINBASEAPI DWORD_PTR SHGetFileInfo(LPCWSTR path, DWORD attributes, SHFILEINFO* info, UINT size,
                                   UINT flags);

// The Open and Save dialogs: modal, full-screen, owned by hwndOwner (which is disabled while
// they run). They list the folder's subfolders and the files matching the selected type of
// lpstrFilter (description and pattern pairs, patterns separated by ";"), with the folder on
// top, a name box, the type list, OK and Cancel. TRUE with the chosen path in lpstrFile and
// the chosen type in nFilterIndex (from 1); FALSE when cancelled, with CommDlgExtendedError
// then 0, or an error code for a bad record.
typedef struct tagOFNW {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    LPCWSTR lpstrFilter;
    LPWSTR lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;
    LPWSTR lpstrFile;  // in: the initial name; out: the chosen path
    DWORD nMaxFile;    // characters of lpstrFile
    LPWSTR lpstrFileTitle;
    DWORD nMaxFileTitle;
    LPCWSTR lpstrInitialDir;
    LPCWSTR lpstrTitle;
    DWORD Flags;
    WORD nFileOffset;
    WORD nFileExtension;
    LPCWSTR lpstrDefExt;
    LPARAM lCustData;
    void* lpfnHook;
    LPCWSTR lpTemplateName;
} OPENFILENAMEW, *LPOPENFILENAMEW;
typedef OPENFILENAMEW OPENFILENAME;

#define OFN_OVERWRITEPROMPT 0x00000002
#define OFN_HIDEREADONLY 0x00000004
#define OFN_NOCHANGEDIR 0x00000008
#define OFN_PATHMUSTEXIST 0x00000800
#define OFN_FILEMUSTEXIST 0x00001000
#define CDERR_STRUCTSIZE 0x0001
#define CDERR_INITIALIZATION 0x0002
#define FNERR_BUFFERTOOSMALL 0x3003

WINBASEAPI BOOL GetOpenFileNameW(LPOPENFILENAMEW ofn);
WINBASEAPI BOOL GetSaveFileNameW(LPOPENFILENAMEW ofn);
WINBASEAPI DWORD CommDlgExtendedError(void);
