// The settings store: named values of HKEY_LOCAL_MACHINE "SOFTWARE\Tarvex\LyricsSetting".
//
// Every reader puts its default in place, reads the stored value over it and, when the value
// cannot be read (missing, longer than its buffer, no key), writes the default back, so that
// after the first run every value exists. Readers take the key that the caller opened with
// OpenSettingsKey (null is allowed: the defaults are returned); writers open and close the
// key themselves. Failures are not reported: the defaults are then in force.
#pragma once

#include "mivora/mivora.h"
#include "wce/windows.h"

#define SETTINGS_KEY_PATH u"SOFTWARE\\Tarvex\\LyricsSetting"

// Characters of the colour and rectangle text buffers, terminator included.
#define SETTINGS_TEXT_CHARS 30

#define SETTING_LYRICS_PATH u"Lyrics Path"
#define SETTING_FILE_TYPE u"Lyrics File Type"
#define SETTING_USE_OVERLAY u"Lyrics Use Overlay"
#define SETTING_MATCH_EXACT u"Lrc Find Match Exact"
#define SETTING_MATCH_TITLE u"Lrc Match Title Context"
#define SETTING_EMBEDDED_FIRST u"First Inside Lrc"
#define SETTING_PLAY_COLOR u"Lyrics Play Color"
#define SETTING_NEXT_COLOR u"Lyrics Next Color"
#define SETTING_BACK_COLOR u"Lyrics Back Ground Color"
#define SETTING_RECT u"Lyrics Rect"
#define SETTING_DELAY_TIME u"Lyrics Delay Time"
#define SETTING_TRANSPARENT u"Lyrics Transparent"

#define DEFAULT_FILE_TYPES u"mp3;wma;mp1;mp2;mp3;mpa;wav;rmp"
#define DEFAULT_PLAY_COLOR u"RGB(255,255,0)"
#define DEFAULT_NEXT_COLOR u"RGB(255,0,0)"
#define DEFAULT_BACK_COLOR u"RGB(0,0,255)"
#define DEFAULT_LYRICS_RECT u"RECT(30, 3, 210, 23)"

// Opens the key, creating it when it does not exist; null on failure. Close with RegCloseKey.
HKEY OpenSettingsKey();

// The user's documents folder (created when missing) followed by "Lyrics"; "\My Document\"
// stands in for a folder that the shell does not know. folder holds MAX_PATH characters.
void DefaultLyricsFolder(WCHAR* folder);

// "Lyrics Path" into folder (MAX_PATH characters).
void ReadLyricsPath(HKEY key, WCHAR* folder);
// "Lyrics File Type" in new heap memory (free it with free()) in *types; null only when no
// memory could be had.
void ReadFileTypes(HKEY key, WCHAR** types);
INT ReadUseOverlay(HKEY key);
INT ReadMatchExact(HKEY key);
INT ReadMatchTitleContext(HKEY key);
INT ReadEmbeddedFirst(HKEY key);
// Colours come from their text form; a text that is not a colour gives CLR_INVALID.
COLORREF ReadPlayColor(HKEY key);
COLORREF ReadNextColor(HKEY key);
COLORREF ReadBackColor(HKEY key);
// The stored rectangle as it is; the controller clips it to the screen.
RECT ReadLyricsRect(HKEY key);
// Signed milliseconds.
INT ReadDelayTime(HKEY key);
INT ReadTransparent(HKEY key);

void WriteLyricsPath(const WCHAR* folder);
// "Lyrics Play Color", "Lyrics Next Color", "Lyrics Back Ground Color", "Lyrics Transparent".
void WriteDisplayColors(COLORREF play, COLORREF next, COLORREF back, INT transparent);
void WriteLyricsRect(LONG left, LONG top, LONG right, LONG bottom);
void WriteDelayTime(INT delayMs);
void WriteUseOverlay(INT useOverlay);
