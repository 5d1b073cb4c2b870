// Bitmaps that meet the shell: icons turned into bitmaps and back, image-list images, the
// screen shot, and the file-type picture of a path.
#include <algorithm>

#include "mivora/mivora.h"

namespace {

// Turns icons, image-list entries, the screen and file types into GDI handles that pass to the
// caller, since nothing here keeps them. The drawing functions share one path: create the target
// bitmap, select it into a memory DC, paint, then put the old object back before deleting the DC.
// The bitmap must leave the DC first, because a bitmap can be selected into only one DC at a time.
// Null is returned when the input is rejected or the target bitmap cannot be created.
constexpr int kDefaultIconFileSize = 64;
constexpr int kMaxFileIcon = 32;

// Copies the window's whole area from its window DC onto the target at the window's place.
void DrawWindowAt(HDC target, HWND window) {
    RECT place;
    if (!window || !GetWindowRect(window, &place)) return;
    HDC source = GetWindowDC(window);
    if (!source) return;
    BitBlt(target, place.left, place.top, place.right - place.left, place.bottom - place.top,
           source, 0, 0, SRCCOPY);
    ReleaseDC(window, source);
}

} // namespace

extern "C" {

HBITMAP ConvertIconToBitmap(HICON icon) {
    ICONINFO info{};
    if (!icon || !GetIconInfo(icon, &info)) return nullptr;
    // GetIconInfo makes fresh copies of both bitmaps, so the unused mask must be freed here or it
    // leaks. The color copy goes to the caller, and is null for a monochrome icon.
    if (info.hbmMask) DeleteObject(info.hbmMask);
    return info.hbmColor;
}

HICON ConvertBitmapToIcon(HBITMAP bitmap, COLORREF transparent) {
    BITMAP size{};
    if (!bitmap || !GetObjectW(bitmap, sizeof(size), &size)) return nullptr;
    HBITMAP color = CreateIconMainBitmap(bitmap, transparent);
    HBITMAP mask = CreateIconMaskBitmap(bitmap, transparent);
    HICON icon = nullptr;
    if (color && mask) {
        ICONINFO info{TRUE, DWORD(size.bmWidth / 2), DWORD(std::abs(size.bmHeight) / 2), mask,
                      color};
        icon = CreateIconIndirect(&info);
    }
    // CreateIconIndirect copies both bitmaps into the icon, so these can go whether or not it
    // succeeded.
    if (color) DeleteObject(color);
    if (mask) DeleteObject(mask);
    return icon;
}

HBITMAP GetBmpFromImageList(HIMAGELIST list, int index, COLORREF background) {
    int width = 0, height = 0;
    if (!list || !ImageList_GetIconSize(list, &width, &height) || width < 1 || height < 1)
        return nullptr;
    HBITMAP bitmap = Create565HBitmap(nullptr, width, height);
    if (!bitmap) return nullptr;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    // The screen DC only serves as the model for the memory DC, which stays valid after this
    // release.
    ReleaseDC(nullptr, screen);
    if (!memory) {
        DeleteObject(bitmap);
        return nullptr;
    }
    HGDIOBJ old = SelectObject(memory, bitmap);
    // The fill must come first: ILD_TRANSPARENT leaves masked pixels untouched, so the background
    // shows through there.
    FillRectBackGround(memory, 0, 0, width, height, background);
    ImageList_Draw(list, index, memory, 0, 0, ILD_TRANSPARENT);
    SelectObject(memory, old);
    DeleteDC(memory);
    return bitmap;
}

HBITMAP WCEGetScreenHBmp(void** bits) {
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    HBITMAP shot = Create565HBitmap(bits, width, height);
    if (!shot) return nullptr;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    if (!memory) return shot;
    HGDIOBJ old = SelectObject(memory, shot);

    HWND desktop = GetDesktopWindow();
    // Starting from the full screen means that, if no desktop rectangle is obtained, both strip
    // tests below fail and only the desktop is tried.
    RECT desktopRect = {0, 0, width, height};
    if (desktop) GetWindowRect(desktop, &desktopRect);
    HWND topLeft = WindowFromPoint(POINT{0, 0});
    // With a 240x320 screen and a desktop spanning y 26 to 294, the top is above 0, so the window
    // at the corner is copied first; 294 < 320 then brings in the menu bar. Later copies overwrite
    // earlier ones where they overlap.
    if (topLeft && topLeft != desktop && desktopRect.top > 0) DrawWindowAt(memory, topLeft);
    DrawWindowAt(memory, desktop);
    if (desktopRect.bottom < height) {
        HWND menuBar = SHFindMenuBar(GetForegroundWindow());
        if (!menuBar) menuBar = WindowFromPoint(POINT{0, height - 1});
        if (menuBar && menuBar != desktop) DrawWindowAt(memory, menuBar);
    }
    SelectObject(memory, old);
    DeleteDC(memory);
    return shot;
}

HBITMAP CreateIconFileBmp(LPCWSTR path, int width, int height) {
    if (!path) return nullptr;
    if (width == -1) width = kDefaultIconFileSize;
    if (height == -1) height = kDefaultIconFileSize;
    if (width < 1 || height < 1) return nullptr;
    HBITMAP bitmap = CreateColorBmp(width, height, RGB(255, 255, 255));
    if (!bitmap) return nullptr;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    if (!memory) return bitmap;
    HGDIOBJ old = SelectObject(memory, bitmap);

    // Only the file's type is asked for, so the file itself is never opened.
    SHFILEINFO info{};
    if (SHGetFileInfo(path, FILE_ATTRIBUTE_NORMAL, &info, sizeof(info),
                      SHGFI_ICON | SHGFI_USEFILEATTRIBUTES) &&
        info.hIcon) {
        // These sizes stand if the icon has no readable color bitmap. Otherwise larger icons are
        // shrunk to 32 and smaller ones keep their size.
        int iconWidth = kMaxFileIcon, iconHeight = kMaxFileIcon;
        ICONINFO parts{};
        if (GetIconInfo(info.hIcon, &parts)) {
            BITMAP size{};
            if (parts.hbmColor && GetObjectW(parts.hbmColor, sizeof(size), &size)) {
                iconWidth = std::min(size.bmWidth, kMaxFileIcon);
                iconHeight = std::min(std::abs(size.bmHeight), kMaxFileIcon);
            }
            if (parts.hbmColor) DeleteObject(parts.hbmColor);
            if (parts.hbmMask) DeleteObject(parts.hbmMask);
        }
        // The icon is centered in the upper half and the text starts at the middle. For 64x64 and
        // a 32-pixel icon, x is (64 - 32) / 2 = 16, y is (32 - 32) / 2 = 0, and the text begins at
        // y 32.
        DrawIconEx(memory, (width - iconWidth) / 2, (height / 2 - iconHeight) / 2, info.hIcon,
                   iconWidth, iconHeight, 0, nullptr, DI_NORMAL);
        // SHGFI_ICON hands over an icon that the receiver must destroy.
        DestroyIcon(info.hIcon);
    }
    DrawParentText(memory, 0, height / 2, width, height, path, nullptr, RGB(0, 0, 0),
                   DT_END_ELLIPSIS | DT_EDITCONTROL | DT_WORDBREAK);
    SelectObject(memory, old);
    DeleteDC(memory);
    return bitmap;
}

} // extern "C"
