// The settings store: defaults and write-backs of every value, the text values' buffers, the
// clipped lyrics area, the delay rules, and the writers.
#include <gtest/gtest.h>

#include <string>

#include "controller_test_util.h"

using namespace controller_test;

namespace {

// Joins the entries with a bar so that one comparison checks their number, order and text
// together. An empty list gives an empty string.
std::u16string ListText(CPtrListCtrl& list) {
    std::u16string joined;
    for (int i = 0; i < list.GetCount(); ++i) {
        if (i) joined += u'|';
        joined += static_cast<const WCHAR*>(list.GetAt(i));
    }
    return joined;
}

// Nothing is stored beforehand, so the values found in the store below were written by the reload
// itself. The second half checks that the controller's own fields hold the same defaults in parsed
// form.
TEST(Settings, EmptyKeyGetsAllTwelveDefaults) {
    CLyricsCtrl ctrl; // its construction reloads the settings

    EXPECT_EQ(StoredText(SETTING_LYRICS_PATH), u"\\My Documents\\Lyrics");
    EXPECT_EQ(StoredText(SETTING_FILE_TYPE), u"mp3;wma;mp1;mp2;mp3;mpa;wav;rmp");
    EXPECT_EQ(StoredText(SETTING_PLAY_COLOR), u"RGB(255,255,0)");
    EXPECT_EQ(StoredText(SETTING_NEXT_COLOR), u"RGB(255,0,0)");
    EXPECT_EQ(StoredText(SETTING_BACK_COLOR), u"RGB(0,0,255)");
    EXPECT_EQ(StoredText(SETTING_RECT), u"RECT(30, 3, 210, 23)");
    const struct {
        const WCHAR* name;
        DWORD value;
    } dwords[] = {{SETTING_USE_OVERLAY, 0},    {SETTING_MATCH_EXACT, 1}, {SETTING_MATCH_TITLE, 0},
                  {SETTING_EMBEDDED_FIRST, 1}, {SETTING_DELAY_TIME, 0},  {SETTING_TRANSPARENT, 0}};
    for (const auto& d : dwords) {
        // Four of the expected values are 0, so the value alone could not tell a stored 0 from a
        // missing entry; the flag does.
        bool found = false;
        EXPECT_EQ(StoredDword(d.name, &found), d.value);
        EXPECT_TRUE(found) << std::string(d.name, d.name + wcslen(d.name));
    }

    EXPECT_EQ(std::u16string(ctrl.lyricsFolder), u"\\My Documents\\Lyrics");
    // The reload has to leave a folder that exists on disk, not just its name in the field.
    EXPECT_NE(GetFileAttributesW(ctrl.lyricsFolder), INVALID_FILE_ATTRIBUTES);
    // The default text names mp3 twice, and the list keeps both entries.
    EXPECT_EQ(ListText(ctrl.fileTypes), u"mp3|wma|mp1|mp2|mp3|mpa|wav|rmp");
    // A COLORREF holds red in its lowest byte, so RGB(255,255,0) reads as 0x00FFFF and
    // RGB(255,0,0) as 0x0000FF.
    EXPECT_EQ(ctrl.playColor, COLORREF(0x00FFFF));
    EXPECT_EQ(ctrl.nextColor, COLORREF(0x0000FF));
    EXPECT_EQ(ctrl.backColor, COLORREF(0xFF0000));
    EXPECT_EQ(ctrl.lyricsRect.left, 30);
    EXPECT_EQ(ctrl.lyricsRect.top, 3);
    EXPECT_EQ(ctrl.lyricsRect.right, 210);
    EXPECT_EQ(ctrl.lyricsRect.bottom, 23);
    EXPECT_EQ(ctrl.useOverlay, 0);
    EXPECT_EQ(ctrl.matchExact, 1);
    EXPECT_EQ(ctrl.matchTitleContext, 0);
    EXPECT_EQ(ctrl.embeddedFirst, 1);
    EXPECT_EQ(ctrl.transparent, 0);
    EXPECT_EQ(ctrl.delayTime, 0);
}

TEST(Settings, StoredValuesAreTakenAndBadTextsFallBack) {
    struct Case {
        const char* what;
        const WCHAR* stored; // null: the value is removed
        COLORREF play;
        // Text in the store after the reload. A missing or overlong value is replaced by the
        // default, while text that fits but is no colour stays as it was and only the field
        // becomes CLR_INVALID.
        const WCHAR* storedAfter;
    };
    const Case cases[] = {
        {"pure green", u"RGB(0,255,0)", 0x00FF00, u"RGB(0,255,0)"},
        {"removed", nullptr, 0x00FFFF, u"RGB(255,255,0)"},
        // 30 characters do not fit the buffer of 30 with its terminator: missing.
        {"too long", u"RGB(0,255,0)                  ", 0x00FFFF, u"RGB(255,255,0)"},
        {"29 characters fit", u"RGB(0,255,0)                 ", 0x00FF00,
         u"RGB(0,255,0)                 "},
        {"not a colour", u"green", CLR_INVALID, u"green"},
    };
    // One controller runs through all the rows, so each reload must also replace the colour left
    // by the row before.
    CLyricsCtrl ctrl;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.stored)
            StoreText(SETTING_PLAY_COLOR, c.stored);
        else
            DeleteStored(SETTING_PLAY_COLOR);
        ctrl.ReloadSettings();
        EXPECT_EQ(ctrl.playColor, c.play);
        EXPECT_EQ(StoredText(SETTING_PLAY_COLOR), c.storedAfter);
    }
}

// The screen here is 240 by 320, so right 500 becomes 240 and bottom 400 becomes 320. Reloading
// clips only the field; the stored text keeps its numbers until SaveSettings writes the clipped
// ones over them.
TEST(Settings, LyricsRectIsClippedToTheScreenUntilSaved) {
    CLyricsCtrl ctrl;
    StoreText(SETTING_RECT, u"RECT(10, 300, 500, 400)");
    ctrl.ReloadSettings();
    EXPECT_EQ(ctrl.lyricsRect.left, 10);
    EXPECT_EQ(ctrl.lyricsRect.top, 300);
    EXPECT_EQ(ctrl.lyricsRect.right, 240);
    EXPECT_EQ(ctrl.lyricsRect.bottom, 320);
    EXPECT_EQ(StoredText(SETTING_RECT), u"RECT(10, 300, 500, 400)");

    ctrl.SaveSettings();
    // The writer puts a space only before the last number, unlike the default text, so the
    // comparison depends on that exact spacing.
    EXPECT_EQ(StoredText(SETTING_RECT), u"RECT(10,300,240, 320)");

    // Wholly off the screen: nothing is left.
    ctrl.SetLyricsRect(300, 10, 400, 30);
    // A rectangle starting at 300 lies right of the 240 pixel screen, and the result is all zeros
    // rather than an empty strip at the edge.
    EXPECT_EQ(ctrl.lyricsRect.left, 0);
    EXPECT_EQ(ctrl.lyricsRect.right, 0);
    EXPECT_EQ(ctrl.lyricsRect.bottom, 0);
}

TEST(Settings, DelayIsTakenOnlyWhileASongIsOpen) {
    CLyricsCtrl ctrl;
    StoreDword(SETTING_DELAY_TIME, DWORD(-700));
    // A value that is neither the default nor the stored one, so the 0 below proves that the
    // reload reset the field.
    ctrl.delayTime = 123;
    ctrl.ReloadSettings();
    EXPECT_EQ(ctrl.delayTime, 0);
    // Ignoring the delay must not overwrite it: the stored -700 is still needed once a song is
    // open.
    EXPECT_EQ(INT(StoredDword(SETTING_DELAY_TIME)), -700);

    ctrl.songOpen = 1;
    ctrl.ReloadSettings();
    EXPECT_EQ(ctrl.delayTime, -700);
    EXPECT_EQ(INT(StoredDword(SETTING_DELAY_TIME)), -700);
}

TEST(Settings, FileTypesAreSplitAtSemicolons) {
    const struct {
        const WCHAR* stored;
        const char16_t* list;
    } cases[] = {{u"ogg;;flac;", u"ogg|flac"}, {u"*.*", u"*.*"}, {u"", u""}};
    // The controller is shared by the rows, so a reload that added to the old list instead of
    // replacing it would fail from the second row on.
    CLyricsCtrl ctrl;
    for (const auto& c : cases) {
        StoreText(SETTING_FILE_TYPE, c.stored);
        ctrl.ReloadSettings();
        EXPECT_EQ(ListText(ctrl.fileTypes), c.list);
    }
    // A stored value longer than any fixed buffer is read whole.
    std::u16string many;
    // Makes 800 characters; the semicolon at the end must not add a 201st entry.
    for (int i = 0; i < 200; ++i)
        many += u"ext;";
    StoreText(SETTING_FILE_TYPE, many.c_str());
    ctrl.ReloadSettings();
    EXPECT_EQ(ctrl.fileTypes.GetCount(), 200);
}

// No controller is built in this test, since its construction stores the defaults and would spoil
// the last check.
TEST(Settings, ReadersWithoutAKeyGiveTheirDefaults) {
    WCHAR folder[MAX_PATH];
    ReadLyricsPath(nullptr, folder);
    EXPECT_EQ(std::u16string(folder), u"\\My Documents\\Lyrics");
    WCHAR* types = nullptr;
    // The reader allocates the text and hands it to the caller, who releases it with free.
    ReadFileTypes(nullptr, &types);
    ASSERT_NE(types, nullptr);
    EXPECT_EQ(std::u16string(types), u"mp3;wma;mp1;mp2;mp3;mpa;wav;rmp");
    free(types);
    EXPECT_EQ(ReadUseOverlay(nullptr), 0);
    EXPECT_EQ(ReadMatchExact(nullptr), 1);
    EXPECT_EQ(ReadMatchTitleContext(nullptr), 0);
    EXPECT_EQ(ReadEmbeddedFirst(nullptr), 1);
    EXPECT_EQ(ReadDelayTime(nullptr), 0);
    EXPECT_EQ(ReadTransparent(nullptr), 0);
    EXPECT_EQ(ReadBackColor(nullptr), COLORREF(0xFF0000));
    const RECT r = ReadLyricsRect(nullptr);
    EXPECT_EQ(r.left, 30);
    EXPECT_EQ(r.bottom, 23);
    // Nothing was written anywhere.
    HKEY key = nullptr;
    EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, SETTINGS_KEY_PATH, 0, KEY_READ, &key),
              ERROR_SUCCESS);
}

TEST(Settings, WritersStoreTheirValues) {
    WriteDisplayColors(0x102030, 0x000001, 0xFFFFFF, 1);
    // The writer stores the numbers as given, negative or far off the screen; clipping happens
    // when they are read.
    WriteLyricsRect(-5, 0, 999999999, 17);
    WriteDelayTime(-300);
    WriteUseOverlay(1);
    WriteLyricsPath(u"\\Storage Card\\Lyrics");
    // 0x102030 has red 0x30, green 0x20 and blue 0x10, which gives 48, 32 and 16 in the text.
    EXPECT_EQ(StoredText(SETTING_PLAY_COLOR), u"RGB(48,32,16)");
    EXPECT_EQ(StoredText(SETTING_NEXT_COLOR), u"RGB(1,0,0)");
    EXPECT_EQ(StoredText(SETTING_BACK_COLOR), u"RGB(255,255,255)");
    EXPECT_EQ(StoredDword(SETTING_TRANSPARENT), 1u);
    EXPECT_EQ(StoredText(SETTING_RECT), u"RECT(-5,0,999999999, 17)");
    HKEY key = OpenStore();
    // Reading through ReadDelayTime shows that the sign survives being stored as an unsigned
    // DWORD.
    EXPECT_EQ(ReadDelayTime(key), -300);
    RegCloseKey(key);
    EXPECT_EQ(StoredDword(SETTING_USE_OVERLAY), 1u);
    EXPECT_EQ(StoredText(SETTING_LYRICS_PATH), u"\\Storage Card\\Lyrics");

    // The saved display settings are what a new controller reads back.
    CLyricsCtrl ctrl;
    EXPECT_EQ(ctrl.playColor, COLORREF(0x102030));
    EXPECT_EQ(ctrl.transparent, 1);
    EXPECT_EQ(std::u16string(ctrl.lyricsFolder), u"\\Storage Card\\Lyrics");
    // The rectangle text loses the sign of its first number.
    EXPECT_EQ(ctrl.lyricsRect.left, 5);
    // The stored 999999999 is cut to the screen width.
    EXPECT_EQ(ctrl.lyricsRect.right, 240);
}

} // namespace
