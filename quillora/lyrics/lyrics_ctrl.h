// The lyrics controller: the settings in force, the current song's lyrics, the
// synchronisation state, the display state (window or hardware overlay) and the labels of
// the information screen. One instance lives inside each plug-in object.
//
// Its operations are defined by the files of quillora/lyrics (song open, settings, parser,
// tag readers, file search, synchronisation, information screen) and quillora/display
// (window, renderer, overlay).
//
// Threads and locks. The media player's thread runs construction, destruction, OpenSong,
// ReloadSettings, PlaceDisplay, PauseDisplay, CloseSong, SetLabels and the lyrics window's
// procedure; the polling thread runs OnPlaybackPosition only. Three critical sections:
//   lyricsLock  guards lyricsList, the synchronisation fields and the settings fields; held
//               by the loaders, ClearLyrics, ReloadSettings, OpenSong, CloseSong,
//               PlaceDisplay, the window procedure's handlers that change the display
//               (wake-up, destroy, end of a drag) and OnPlaybackPosition (which draws while
//               holding it);
//   drawLock    guards memDC/memBitmap between the window path of DrawLyricsItems and
//               CreateMemoryDC;
//   overlayLock guards the overlay state: switching it, the back buffer (allocation,
//               release and every write) and copying into its surface; the overlay path of
//               DrawLyricsItems holds it for the whole frame.
// Lock order: lyricsLock may be held when drawLock or overlayLock is taken, never the other
// way round; no path holds both drawLock and overlayLock. lyricsLock is re-entrant, so the
// window procedure may reload the settings from inside a call that holds it.
#pragma once

#include "mivora/mivora.h"
#include "wce/windows.h"

// One timed line; owned by the lyrics list.
struct LyricsLine {
    INT timeMs;  // start time as written in the time tag (the delay is not applied)
    WCHAR* text; // never empty; no character below U+0020; same-time texts joined by "   "
};

// What the display draws for one line: previous, current and next make up a frame.
struct LyricsDrawItem {
    const WCHAR* text; // null: not drawn
    RECT rect;         // screen coordinates
    COLORREF color;
};

// The 64-byte record of the display driver's overlay escapes (little-endian) is the
// driver's own OverlayEscapeRecord (wce/display.h); the offsets the overlay code relies on:
static_assert(sizeof(OverlayEscapeRecord) == 64);
static_assert(offsetof(OverlayEscapeRecord, width) == 4);
static_assert(offsetof(OverlayEscapeRecord, surface) == 24);
static_assert(offsetof(OverlayEscapeRecord, pixelFormat) == 40);

#define LYRICS_LABEL_CHARS 101

class CLyricsCtrl {
public:
    CLyricsCtrl();
    ~CLyricsCtrl();
    CLyricsCtrl(const CLyricsCtrl&) = delete;
    CLyricsCtrl& operator=(const CLyricsCtrl&) = delete;

    // Song and settings (controller).
    void SetModuleInstance(HINSTANCE instance);
    void SetLabels(const WCHAR* noLyrics, const WCHAR* songName, const WCHAR* lyricsPath,
                   const WCHAR* artist, const WCHAR* title, const WCHAR* album,
                   const WCHAR* year, const WCHAR* comment);
    // Loads the lyrics of a song; a path that is not a lyrics file type opens nothing and
    // closes the song that was open, so that no line of it is shown any more.
    void OpenSong(const WCHAR* path);
    void ReloadSettings();
    void SaveSettings();
    void SetLyricsRect(LONG left, LONG top, LONG right, LONG bottom);
    INT IsDisplayHidden() const;
    void PauseDisplay();
    void CloseSong();

    // Lyrics model and parser.
    void ClearLyrics();
    INT AddLyricsLine(INT timeMs, const WCHAR* text);
    void ParseLyricsText(const WCHAR* text, INT length);
    void LoadLyricsBytes(const BYTE* bytes, INT count, INT codePage);
    void LoadLyricsFile(const WCHAR* path);

    // Embedded lyrics.
    INT LoadEmbeddedLyrics(const WCHAR* songPath);

    // Lyrics file search.
    BOOL IsLyricsFileType(const WCHAR* path);
    INT FindLyricsFile(const WCHAR* songPath);
    BOOL FindLyricsFileInFolder(const WCHAR* folder, WCHAR* fileName, const WCHAR* songPath,
                                BOOL exact, BOOL useTitle);

    // Synchronisation. ComputeDrawItems does the work of one tick and returns TRUE when the
    // three items must be drawn; OnPlaybackPosition draws them then.
    void OnPlaybackPosition(INT positionMs);
    BOOL ComputeDrawItems(INT positionMs, LyricsDrawItem items[3]);
    INT FindLineAt(INT t, INT* start, INT* end);
    INT PrevLineIndex(INT index);
    INT NextLineIndex(INT index);

    // Lyrics window.
    void PlaceDisplay();
    HWND CreateLyricsWindow(LONG left, LONG top, LONG right, LONG bottom);
    void CreateMemoryDC();
    void DeleteMemoryDC();

    // Renderer.
    void DrawLyricsItems(LyricsDrawItem previous, LyricsDrawItem current, LyricsDrawItem next);
    void DrawOverlayText(const WCHAR* text, const RECT* rect, COLORREF color, UINT format);
    void CopyToOverlayArea(const WORD* pixels, const RECT* rect, INT rowPixels, DWORD keyRgb);
    void ClearOverlayArea(const RECT* rect);
    void FillOverlayArea(const RECT* rect, COLORREF color);
    void BuildInfoScreen();

    // Hardware overlay.
    INT QueryOverlaySupport();
    void ConfigureOverlay(LONG left, LONG top, LONG right, LONG bottom, INT pixelFormat,
                          COLORREF fillColor);
    void SetOverlayFont(HFONT font);
    INT StartOverlayOutput();
    INT StopOverlayOutput();
    INT SwitchOverlay(INT on);
    INT AllocateOverlayBuffers();
    void FreeOverlayBuffers();
    void FlushOverlay(const RECT* rect, BOOL wholeSurface);
    void PublishOverlayRect(LONG left, LONG top, LONG right, LONG bottom);
    void DestroyOverlayState();

    // ---- Fields, in their order of record ----

    // Overlay surface state (constructed first, destroyed last).
    CRITICAL_SECTION overlayLock;
    INT overlayPixelFormat;
    OverlayEscapeRecord overlayEscapeRecord;
    INT overlaySourceMode;
    INT overlayUse555;
    void* overlayTarget;
    DWORD* overlayBackBuffer;
    void* overlayRotateBuffer;
    INT overlayRotation;
    void* overlayBitmapBits;
    HBITMAP overlayBitmap;
    HDC overlayBitmapDC = nullptr; // holds overlayBitmap selected, kept with it
    DWORD* overlaySurface;
    INT overlayEnabled;
    INT overlayBufferBytes;
    COLORREF overlayColorKey;
    RECT overlayDirtyRect;
    RECT overlayRect;
    RECT screenRect;
    HFONT overlayFont;

    // Window.
    HWND hwnd;
    HINSTANCE hinstance;
    INT classRegistered;
    INT overlayAvailable;

    // Lyrics and synchronisation.
    CPtrListCtrl lyricsList; // of LyricsLine*, ascending timeMs
    INT curLineIndex;
    INT curX;
    INT curStartX;
    INT nextAnchorX;
    INT marginDivisor;
    INT maxCycleSteps;
    INT lastLineDuration;
    double infoScrollSpeed;
    INT curLineStart;
    INT curLineEnterTime;
    INT fadeDuration;

    // Settings in force.
    WCHAR lyricsFolder[MAX_PATH];
    RECT lyricsRect;
    COLORREF playColor;
    COLORREF nextColor;
    COLORREF backColor;
    INT delayTime;
    INT useOverlay;
    INT transparent;
    INT matchExact;
    INT matchTitleContext;
    INT embeddedFirst;

    INT hasLyrics;
    HFONT lyricsFont;
    INT textWidth;
    INT textHeight;
    double rawScrollSpeed;
    double scrollSpeed;

    // Song.
    WCHAR songPath[MAX_PATH];
    WCHAR mediaPath[MAX_PATH];
    WCHAR lrcPath[MAX_PATH];
    INT songOpen;
    INT displayState; // 0 shown, 1 hidden (paused), 2 closed

    // Window drawing.
    CRITICAL_SECTION drawLock;
    HDC memDC;
    HBITMAP memBitmap;

    // Labels of the information screen.
    WCHAR labelNoLyrics[LYRICS_LABEL_CHARS];
    WCHAR labelSongName[LYRICS_LABEL_CHARS];
    WCHAR labelLyricsPath[LYRICS_LABEL_CHARS];
    WCHAR labelArtist[LYRICS_LABEL_CHARS];
    WCHAR labelAlbum[LYRICS_LABEL_CHARS];
    WCHAR labelTitle[LYRICS_LABEL_CHARS];
    WCHAR labelYear[LYRICS_LABEL_CHARS];
    WCHAR labelComment[LYRICS_LABEL_CHARS];

    CPtrListCtrl fileTypes; // owned wide strings: extensions without the dot, or "*.*"

    // Guards the lyrics, synchronisation and settings fields between the player's thread and
    // the polling thread (see the lock order above).
    CRITICAL_SECTION lyricsLock;
    // Set when the display was placed again or its surface restarted: the picture is gone
    // (the window has no backing store, a restarted overlay is clear), so the next tick that
    // finds a line draws it even when nothing moved.
    INT redrawPending;
};

// The live controller, reached by the lyrics window's procedure; null when there is none.
extern CLyricsCtrl* g_activeLyricsCtrl;
// Registered from "TARVEX_SYSTEM_WAKEUP_MESSAGE" and "Lyrics Setting Change".
extern UINT g_wakeUpMessage;
extern UINT g_settingChangeMessage;
// Characters removed from names before they are compared (space and hyphen), stored as
// pointer-sized character codes.
extern CPtrListCtrl g_nameIgnoreChars;

// Window procedure of "Lyrics Class".
LRESULT CALLBACK LyricsWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

#define WM_LYRICS_RAISE (WM_USER + 0x101)
