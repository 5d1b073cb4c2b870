// Shell services: special folders, the menu bar, image files, image lists, icons and
// file-type information.
#include <gtest/gtest.h>

#include <png.h>

#include <cstring>
#include <vector>

#include "wce/files.h"
#include "wce/gdi.h"
#include "wce/kernel.h"
#include "wce/module.h"
#include "wce/shell.h"
#include "wce/user.h"

namespace {

// True only if every byte was written. An empty vector makes an empty file and also counts as
// success. An existing file is replaced.
bool WriteDeviceFile(const char16_t* path, const std::vector<uint8_t>& bytes) {
    HANDLE f = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD done = 0;
    BOOL ok = WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
    CloseHandle(f);
    return ok && done == bytes.size();
}

// Writes v in little-endian order, as BMP headers need: 54 becomes 36 00 00 00 in hex. The caller
// must make sure that at + 4 does not pass the end of b.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A 3x2 24-bit bottom-up BMP: rows of 9 pixel bytes padded to 12.
std::vector<uint8_t> SmallBmp() {
    // 14 bytes of file header and 40 of info header, then two rows of 12: 78 bytes in all.
    std::vector<uint8_t> b(54 + 24, 0);
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 2, static_cast<uint32_t>(b.size()));
    Put32(b, 10, 54); // pixels
    Put32(b, 14, 40); // biSize
    Put32(b, 18, 3);  // biWidth
    Put32(b, 22, 2);  // biHeight: bottom-up
    // This field and the next are 16 bits wide; their high bytes stay zero from the vector's fill.
    b[26] = 1;        // biPlanes
    b[28] = 24;       // biBitCount
    // Pixels are stored blue, green, red, so the last pixel of this row, bytes 16, 17, 18, reads
    // as RGB(18, 17, 16).
    for (int i = 0; i < 9; ++i)
        b[54 + i] = static_cast<uint8_t>(10 + i); // bottom row
    // Starts 12 bytes on, past the padding of the first row. Its first pixel, bytes 100, 101, 102,
    // reads as RGB(102, 101, 100).
    for (int i = 0; i < 9; ++i)
        b[54 + 12 + i] = static_cast<uint8_t>(100 + i); // top row
    return b;
}

TEST(SpecialFolders, DocumentsFolderIsMadeWhenAsked) {
    WCHAR path[MAX_PATH];
    ASSERT_TRUE(SHGetSpecialFolderPath(nullptr, path, CSIDL_PERSONAL, FALSE));
    EXPECT_EQ(std::u16string(path), u"\\My Documents");
    // Holds only if nothing has made the folder before this test runs.
    EXPECT_EQ(GetFileAttributesW(path), INVALID_FILE_ATTRIBUTES); // not made without create
    ASSERT_TRUE(SHGetSpecialFolderPath(nullptr, path, CSIDL_PERSONAL, TRUE));
    EXPECT_TRUE(GetFileAttributesW(u"\\My Documents") & FILE_ATTRIBUTE_DIRECTORY);
    ASSERT_TRUE(SHGetSpecialFolderPath(nullptr, path, CSIDL_PROGRAMS, TRUE)); // with parents
    EXPECT_EQ(std::u16string(path), u"\\Windows\\Start Menu\\Programs");
    EXPECT_NE(GetFileAttributesW(u"\\Windows\\Start Menu\\Programs"), INVALID_FILE_ATTRIBUTES);
    ASSERT_TRUE(SHGetSpecialFolderPath(nullptr, path, CSIDL_PROGRAM_FILES, FALSE));
    EXPECT_EQ(std::u16string(path), u"\\Program Files");
    // An id that stands for no folder and a null buffer are both refused, even when creation is
    // asked for.
    EXPECT_FALSE(SHGetSpecialFolderPath(nullptr, path, 0x7F, TRUE));
    EXPECT_FALSE(SHGetSpecialFolderPath(nullptr, nullptr, CSIDL_PERSONAL, TRUE));
}

LRESULT CALLBACK Plain(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    return DefWindowProcW(h, m, wp, lp);
}

TEST(MenuBar, SitsAlongTheBottomOwnedByItsWindow) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = Plain;
    wc.lpszClassName = u"App";
    ASSERT_TRUE(RegisterClassW(&wc));
    HWND app = CreateWindowExW(0, u"App", u"", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320, nullptr,
                               nullptr, nullptr, nullptr);
    SHMENUBARINFO info{};
    info.cbSize = sizeof info;
    info.hwndParent = app;
    info.dwFlags = SHCMBF_EMPTYBAR | SHCMBF_COLORBK;
    info.clrBk = RGB(0, 0, 255);
    ASSERT_TRUE(SHCreateMenuBar(&info));
    HWND bar = info.hwndMB;
    ASSERT_TRUE(bar);
    RECT r;
    GetWindowRect(bar, &r);
    // The bar is 26 pixels high and covers rows 294 to 319 of the 320-row window.
    EXPECT_EQ(r.top, 320 - 26);
    EXPECT_EQ(r.bottom, 320);
    EXPECT_EQ(r.right, 240);
    EXPECT_EQ(GetWindow(bar, GW_OWNER), app);
    EXPECT_EQ(SHFindMenuBar(app), bar);
    HDC screen = GetDC(nullptr);
    // Row 310 lies inside the bar, which takes clrBk because SHCMBF_COLORBK is set.
    EXPECT_EQ(GetPixel(screen, 100, 310), RGB(0, 0, 255));
    ReleaseDC(nullptr, screen);

    // A size that does not match the structure must be refused. The first bar stays in place and
    // its handle is kept in bar.
    info.cbSize = 3;
    EXPECT_FALSE(SHCreateMenuBar(&info));
    // Destroying the owner takes the bar with it, and the lookup must then forget the pair.
    DestroyWindow(app);
    EXPECT_FALSE(IsWindow(bar));
    EXPECT_EQ(SHFindMenuBar(app), nullptr);
}

TEST(ImageFiles, BmpKeepsDepthAndRowOrder) {
    ASSERT_TRUE(WriteDeviceFile(u"\\small.bmp", SmallBmp()));
    // The file was written in lower case, so this also checks that paths ignore case.
    HBITMAP bmp = SHLoadImageFile(u"\\SMALL.BMP");
    ASSERT_TRUE(bmp);
    DIBSECTION ds{};
    // GetObjectW fills a whole DIBSECTION only for a DIB section, so the returned size proves what
    // kind of bitmap was made.
    ASSERT_EQ(GetObjectW(bmp, sizeof ds, &ds), (int)sizeof ds);
    EXPECT_EQ(ds.dsBm.bmWidth, 3);
    EXPECT_EQ(ds.dsBmih.biBitCount, 24);
    EXPECT_EQ(ds.dsBmih.biHeight, 2);
    auto* bits = static_cast<const uint8_t*>(ds.dsBm.bmBits);
    // Memory keeps the file's order, with the bottom row first. Offset 12 + 8 is the last pixel
    // byte of the top row, 100 + 8 = 108.
    EXPECT_EQ(bits[0], 10);
    EXPECT_EQ(bits[12 + 8], 108);
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, bmp);
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(102, 101, 100)); // the top row is the file's last
    // The bitmap is still selected here, so the DC has to go before the bitmap can be deleted.
    DeleteDC(dc);
    DeleteObject(bmp);
}

// Bitmap resources are kept without the file header; LoadImageW puts it back, and hands out
// the screen's format, a DIB section, or a stretched copy.
TEST(LoadImage, BitmapResourcesAndFilesInTheAskedForm) {
    const std::vector<uint8_t> file = SmallBmp();
    // Static because the resource table keeps plain pointers to their bytes. Neither vector may
    // change size while the table is registered.
    static std::vector<uint8_t> packed, truncated;
    // Skips the 14-byte file header, leaving the info header and pixels, 64 bytes.
    packed.assign(file.begin() + 14, file.end());
    // One byte short of the 24 pixel bytes the header calls for, so loading id 8 must fail.
    truncated.assign(packed.begin(), packed.end() - 1);
    // The platform finds the module by the table's address: it lives in this program.
    static WceResource items[2];
    static WceResourceTable table;
    items[0] = {RT_BITMAP, MAKEINTRESOURCEW(7), packed.data(), DWORD(packed.size())};
    items[1] = {RT_BITMAP, MAKEINTRESOURCEW(8), truncated.data(), DWORD(truncated.size())};
    table = {2, items};
    WceRegisterResources(&table);
    HMODULE module = WceModuleFromAddress(&table);

    // A cx or cy of 0 keeps the bitmap's own measure on that side alone: 6 by 0 turns the 3x2
    // picture into 6x2.
    struct Case {
        UINT flags;
        int cx, cy;
        int width, height, sectionBits; // 0: not a DIB section
    } cases[] = {
        {LR_DEFAULTCOLOR, 0, 0, 3, 2, 0},      // the screen's format
        {LR_CREATEDIBSECTION, 0, 0, 3, 2, 24}, // the resource's own section
        {LR_DEFAULTCOLOR, 6, 4, 6, 4, 0},      // stretched
        {LR_CREATEDIBSECTION, 6, 0, 6, 2, 24},
    };
    for (const Case& c : cases) {
        auto bitmap = static_cast<HBITMAP>(
            LoadImageW(module, MAKEINTRESOURCEW(7), IMAGE_BITMAP, c.cx, c.cy, c.flags));
        ASSERT_NE(bitmap, nullptr) << c.flags;
        DIBSECTION ds{};
        const int got = GetObjectW(bitmap, sizeof ds, &ds);
        // A BITMAP is the first part of a DIBSECTION, so width and height can be read from ds in
        // both cases; dsBmih is filled only for a section.
        EXPECT_EQ(got, c.sectionBits ? int(sizeof ds) : int(sizeof(BITMAP))) << c.flags;
        EXPECT_EQ(ds.dsBm.bmWidth, c.width);
        EXPECT_EQ(ds.dsBm.bmHeight, c.height);
        if (c.sectionBits) {
            EXPECT_EQ(ds.dsBmih.biBitCount, c.sectionBits);
        }
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, bitmap);
        // The file's last row is the top one; corners survive stretching.
        EXPECT_EQ(GetPixel(dc, 0, 0), GetNearestColor(dc, RGB(102, 101, 100))) << c.flags;
        // GetNearestColor rounds the expected colour to what the selected bitmap can hold, so one
        // check serves both the screen's 16-bit format and the 24-bit section.
        EXPECT_EQ(GetPixel(dc, c.width - 1, c.height - 1), GetNearestColor(dc, RGB(18, 17, 16)))
            << c.flags;
        // Puts the DC's first bitmap back so that the loaded one is no longer selected when it is
        // deleted.
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bitmap);
    }

    ASSERT_TRUE(WriteDeviceFile(u"\\small.bmp", file));
    auto fromFile = static_cast<HBITMAP>(LoadImageW(nullptr, u"\\small.bmp", IMAGE_BITMAP, 0, 0,
                                                    LR_LOADFROMFILE | LR_CREATEDIBSECTION));
    EXPECT_NE(fromFile, nullptr);
    DeleteObject(fromFile);

    // Clears the old error so that the first code below must come from its own call. The three
    // failures are a cut-off resource, an id that is not in the table and an image type other than
    // a bitmap.
    SetLastError(0);
    EXPECT_EQ(LoadImageW(module, MAKEINTRESOURCEW(8), IMAGE_BITMAP, 0, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_BAD_FORMAT));
    EXPECT_EQ(LoadImageW(module, MAKEINTRESOURCEW(9), IMAGE_BITMAP, 0, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_NAME_NOT_FOUND));
    EXPECT_EQ(LoadImageW(module, MAKEINTRESOURCEW(7), IMAGE_ICON, 0, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SUPPORTED));
    WceUnregisterResources(&table);
}

TEST(ImageFiles, PngBecomesThirtyTwoBitTopDown) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 2;
    image.height = 2;
    image.format = PNG_FORMAT_RGB;
    // Top row first: red, green, then blue and (9, 8, 7).
    const uint8_t rgb[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 8, 7};
    png_alloc_size_t size = 0;
    // With no buffer libpng only reports the size needed. The second call writes the file and sets
    // size to the bytes used, hence the resize after it.
    ASSERT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, rgb, 0, nullptr));
    std::vector<uint8_t> file(size);
    ASSERT_TRUE(png_image_write_to_memory(&image, file.data(), &size, 0, rgb, 0, nullptr));
    file.resize(size);
    ASSERT_TRUE(WriteDeviceFile(u"\\dots.png", file));
    HBITMAP bmp = SHLoadImageFile(u"\\dots.png");
    ASSERT_TRUE(bmp);
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, bmp);
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dc, 1, 0), RGB(0, 255, 0));
    EXPECT_EQ(GetPixel(dc, 1, 1), RGB(9, 8, 7));
    DeleteDC(dc);
    DeleteObject(bmp);
}

// Each case spoils one thing in a good BMP, or gives a broken PNG or nothing at all.
// SHLoadImageFile must return null for each.
TEST(ImageFiles, DamagedFilesGiveNull) {
    struct Case {
        const char* fault;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    auto bmp = SmallBmp();
    // 73 bytes remain where the headers call for 78.
    cases.push_back({"pixels cut short", {bmp.begin(), bmp.end() - 5}});
    auto badMagic = bmp;
    badMagic[0] = 'X';
    cases.push_back({"not a bitmap", badMagic});
    auto zeroHeight = bmp;
    Put32(zeroHeight, 22, 0);
    cases.push_back({"zero height", zeroHeight});
    auto huge = bmp;
    // Offset 18 is the width. 0x40000000 pixels of 24 bits are 25769803776 bits a row, more than
    // 32 bits can hold.
    Put32(huge, 18, 0x40000000);
    cases.push_back({"width whose rows overflow", huge});
    auto rle = bmp;
    // Offset 30 is the compression field, which is 0 for plain pixels.
    Put32(rle, 30, 1);
    cases.push_back({"run-length coding", rle});
    auto offset = bmp;
    // Adding the 24 pixel bytes to this offset in 32 bits wraps round to 8, so a bounds check on
    // the wrapped sum would let it through.
    Put32(offset, 10, 0xFFFFFFF0u);
    cases.push_back({"pixel offset past the end", offset});
    auto palette = bmp;
    palette[28] = 8;
    // Offset 46 is the number of colours used. At 4 bytes each, 100000 entries need 400000 bytes
    // from a 78-byte file.
    Put32(palette, 46, 100000);
    cases.push_back({"palette larger than the file", palette});
    // The PNG signature is whole but the first chunk header stops after two bytes, so the file is
    // recognised as a PNG and fails later.
    cases.push_back({"truncated png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0}});
    cases.push_back({"empty", {}});
    for (const Case& c : cases) {
        // Each round overwrites the same file, and its extension says nothing about the format.
        ASSERT_TRUE(WriteDeviceFile(u"\\bad.img", c.bytes));
        EXPECT_EQ(SHLoadImageFile(u"\\bad.img"), nullptr) << c.fault;
    }
    EXPECT_EQ(SHLoadImageFile(u"\\missing.bmp"), nullptr);
    EXPECT_EQ(SHLoadImageFile(nullptr), nullptr);
}

// A bitmap in the screen's format (RGB565).
HBITMAP ScreenBitmap(int width, int height) {
    HDC screen = GetDC(nullptr);
    // Made from the screen's DC, because a new memory DC holds a monochrome bitmap and would give
    // a monochrome result.
    HBITMAP bmp = CreateCompatibleBitmap(screen, width, height);
    ReleaseDC(nullptr, screen);
    return bmp;
}

// A 32x16 RGB565 bitmap of two 16x16 images: a green square on the red key colour.
HBITMAP TwoImages() {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bmp = ScreenBitmap(32, 16);
    HGDIOBJ old = SelectObject(dc, bmp);
    // Right and bottom edges are excluded, so the square covers x 20 to 27 and y 4 to 11. Within
    // the second image, which starts at x = 16, that is 4 to 11 both ways.
    RECT all{0, 0, 32, 16}, square{20, 4, 28, 12};
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0)), green = CreateSolidBrush(RGB(0, 255, 0));
    FillRect(dc, &all, red);
    FillRect(dc, &square, green);
    // Deselects bmp before it is returned, so the caller can select it elsewhere or delete it.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(red);
    DeleteObject(green);
    return bmp;
}

// A 40x40 blue drawing surface in the screen's format, so pixels that a drawing leaves alone stay
// blue. It owns both handles, and a copy would delete them twice.
struct Canvas {
    HDC dc;
    HBITMAP bmp;
    Canvas() {
        dc = CreateCompatibleDC(nullptr);
        bmp = ScreenBitmap(40, 40);
        SelectObject(dc, bmp);
        RECT all{0, 0, 40, 40};
        HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
        FillRect(dc, &all, blue);
        DeleteObject(blue);
    }
    ~Canvas() {
        // The bitmap is still selected, so the DC is deleted first.
        DeleteDC(dc);
        DeleteObject(bmp);
    }
};

TEST(ImageLists, DrawTransparentlyThroughTheMask) {
    HIMAGELIST list = ImageList_Create(16, 16, ILC_MASK | ILC_COLOR16, 2, 2);
    HBITMAP images = TwoImages();
    // Returns the index of the first image added. The 32-pixel strip is cut into two images of 16.
    EXPECT_EQ(ImageList_AddMasked(list, images, RGB(255, 0, 0)), 0);
    EXPECT_EQ(ImageList_GetImageCount(list), 2);
    int cx = 0, cy = 0;
    EXPECT_TRUE(ImageList_GetIconSize(list, &cx, &cy));
    EXPECT_EQ(cx, 16);
    for (UINT style : {ILD_TRANSPARENT, ILD_NORMAL}) {
        Canvas c;
        ASSERT_TRUE(ImageList_Draw(list, 1, c.dc, 10, 10, style));
        // Drawn at (10, 10), canvas pixel (11, 11) is image pixel (1, 1), which has the key
        // colour; (18, 18) is image pixel (8, 8), inside the square.
        EXPECT_EQ(GetPixel(c.dc, 11, 11), RGB(0, 0, 255)) << style; // key: the canvas shows
        EXPECT_EQ(GetPixel(c.dc, 18, 18), RGB(0, 255, 0)) << style; // the square
        EXPECT_EQ(GetPixel(c.dc, 5, 5), RGB(0, 0, 255)) << style;   // outside the image
    }
    // With a background colour set, ILD_NORMAL paints the masked pixels in it. In the loop above
    // no colour was set, so both styles let the canvas show.
    ImageList_SetBkColor(list, RGB(255, 255, 255));
    Canvas onWhite;
    ImageList_Draw(list, 1, onWhite.dc, 10, 10, ILD_NORMAL);
    EXPECT_EQ(GetPixel(onWhite.dc, 11, 11), RGB(255, 255, 255));

    HIMAGELIST plain = ImageList_Create(16, 16, ILC_COLOR16, 2, 2);
    EXPECT_EQ(ImageList_Add(plain, images, nullptr), 0);
    Canvas c;
    ImageList_Draw(plain, 1, c.dc, 10, 10, ILD_TRANSPARENT);
    EXPECT_EQ(GetPixel(c.dc, 11, 11), RGB(255, 0, 0)); // no mask: drawn as it is
    // The list holds images 0 and 1, so index 2 is just past the end.
    EXPECT_FALSE(ImageList_Draw(plain, 2, c.dc, 0, 0, ILD_NORMAL));
    // A value that was never a list, and below a list already destroyed, must be reported as
    // failures instead of being used.
    EXPECT_EQ(ImageList_Add(reinterpret_cast<HIMAGELIST>(0x1234), images, nullptr), -1);
    EXPECT_TRUE(ImageList_Destroy(plain));
    EXPECT_FALSE(ImageList_Destroy(plain));
    ImageList_Destroy(list);
    DeleteObject(images);
}

TEST(Icons, KeepTheirOwnBitmapsAndDrawThroughTheMask) {
    HBITMAP images = TwoImages();
    // Mask: white (transparent) everywhere but the square of the second image.
    HDC dc = CreateCompatibleDC(nullptr);
    // One plane of one bit. With no initial bits its contents are undefined until the fills below.
    HBITMAP mask = CreateBitmap(32, 16, 1, 1, nullptr);
    HGDIOBJ old = SelectObject(dc, mask);
    RECT all{0, 0, 32, 16}, square{20, 4, 28, 12};
    FillRect(dc, &all, (HBRUSH)GetStockObject(WHITE_BRUSH));
    FillRect(dc, &square, (HBRUSH)GetStockObject(BLACK_BRUSH));
    SelectObject(dc, old);
    DeleteDC(dc);

    ICONINFO info{TRUE, 0, 0, mask, images};
    HICON icon = CreateIconIndirect(&info);
    ASSERT_TRUE(icon);
    DeleteObject(images); // the icon keeps copies
    DeleteObject(mask);
    Canvas c;
    ASSERT_TRUE(DrawIcon(c.dc, 0, 0, icon));
    EXPECT_EQ(GetPixel(c.dc, 24, 8), RGB(0, 255, 0));
    // The colour bitmap is red here but the mask is white, so the blue canvas must show.
    EXPECT_EQ(GetPixel(c.dc, 2, 2), RGB(0, 0, 255));

    ICONINFO back{};
    ASSERT_TRUE(GetIconInfo(icon, &back));
    // The hotspot was given as 0, but an icon, unlike a cursor, has its hotspot at its centre:
    // half of 32 is 16.
    EXPECT_EQ(back.xHotspot, 16u);
    BITMAP bm{};
    GetObjectW(back.hbmColor, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, 32);
    // GetIconInfo makes new bitmaps for the caller, who has to delete them.
    DeleteObject(back.hbmColor);
    DeleteObject(back.hbmMask);

    HIMAGELIST list = ImageList_Create(16, 16, ILC_MASK, 1, 1);
    EXPECT_EQ(ImageList_AddIcon(list, icon), 0); // scaled to the list's size
    EXPECT_TRUE(DestroyIcon(icon));
    // Once destroyed, the handle must be refused by both a second destroy and a draw.
    EXPECT_FALSE(DestroyIcon(icon));
    EXPECT_FALSE(DrawIcon(c.dc, 0, 0, icon));
    ImageList_Destroy(list);
}

TEST(FileInfo, TypeNamesAndIconsPerKind) {
    CreateDirectoryW(u"\\Music", nullptr);
    WriteDeviceFile(u"\\Music\\Song.mp3", {1});
    // The \x paths do not exist. SHGFI_USEFILEATTRIBUTES makes the call go by the name and the
    // given attributes alone. The type name is the extension in capitals plus "File", or just
    // "File" without an extension.
    struct Case {
        const char16_t* path;
        DWORD attributes;
        UINT extra;
        const char16_t* display;
        const char16_t* type;
    } cases[] = {
        {u"\\Music", 0, 0, u"Music", u"File Folder"},
        {u"\\Music\\Song.mp3", 0, 0, u"Song.mp3", u"MP3 File"},
        {u"\\x\\words.lrc", 0, SHGFI_USEFILEATTRIBUTES, u"words.lrc", u"LRC File"},
        {u"\\x\\README", 0, SHGFI_USEFILEATTRIBUTES, u"README", u"File"},
        {u"\\x\\Pics", FILE_ATTRIBUTE_DIRECTORY, SHGFI_USEFILEATTRIBUTES, u"Pics", u"File Folder"},
    };
    for (const Case& c : cases) {
        SHFILEINFO info{};
        ASSERT_TRUE(SHGetFileInfo(c.path, c.attributes, &info, sizeof info,
                                  c.extra | SHGFI_DISPLAYNAME | SHGFI_TYPENAME));
        EXPECT_EQ(std::u16string(info.szDisplayName), c.display);
        EXPECT_EQ(std::u16string(info.szTypeName), c.type);
    }
    SHFILEINFO folder{}, song{};
    // With SHGFI_SYSICONINDEX the return value is the system's image list, which the test must not
    // destroy. The hIcon handles are the test's own and are destroyed below.
    auto list = reinterpret_cast<HIMAGELIST>(SHGetFileInfo(
        u"\\Music", 0, &folder, sizeof folder, SHGFI_SYSICONINDEX | SHGFI_SMALLICON | SHGFI_ICON));
    ASSERT_TRUE(list);
    SHGetFileInfo(u"\\Music\\Song.mp3", 0, &song, sizeof song, SHGFI_SMALLICON | SHGFI_ICON);
    EXPECT_NE(folder.iIcon, song.iIcon);
    int cx = 0, cy = 0;
    ImageList_GetIconSize(list, &cx, &cy);
    EXPECT_EQ(cx, 16);
    // The two icons are different pictures, each with transparent parts.
    Canvas a, b;
    DrawIcon(a.dc, 0, 0, folder.hIcon);
    DrawIcon(b.dc, 0, 0, song.hIcon);
    int differ = 0, canvas = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            // Both canvases start out blue, so a pixel that is transparent in both icons does not
            // count as a difference.
            differ += GetPixel(a.dc, x, y) != GetPixel(b.dc, x, y);
            canvas += GetPixel(b.dc, x, y) == RGB(0, 0, 255);
        }
    }
    // Of 256 pixels more than 20 must differ, so a few stray pixels are not enough.
    EXPECT_GT(differ, 20);
    EXPECT_GT(canvas, 0);
    DestroyIcon(folder.hIcon);
    DestroyIcon(song.hIcon);

    SHFILEINFO none{};
    // Without SHGFI_USEFILEATTRIBUTES the file has to exist. The next call names a real folder but
    // gives a structure size that is too small.
    EXPECT_EQ(SHGetFileInfo(u"\\nothing.txt", 0, &none, sizeof none, SHGFI_TYPENAME), 0u);
    EXPECT_EQ(SHGetFileInfo(u"\\Music", 0, &none, 4, SHGFI_TYPENAME), 0u);
}

} // namespace
