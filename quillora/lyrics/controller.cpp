// The lyrics controller: construction and destruction, the labels, the song-open sequence,
// settings reload and save, the lyrics area, pause and close.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "quillora/lyrics/lyrics_ctrl.h"
#include "quillora/lyrics/settings.h"

// Holds the controller's state and moves it between a shown, a paused and a closed song
// (displayState 0, 1 and 2). OpenSong resets the fields of the previous song and tries embedded
// lyrics and the lyrics file in the configured order, building an info screen when neither gives
// lyrics. ReloadSettings replaces the configuration and ends in PlaceDisplay, which may close the
// song or fall back from the overlay to the window. These methods call one another with lyricsLock
// held, which works because a critical section can be entered again by the thread that owns it.
CLyricsCtrl* g_activeLyricsCtrl = nullptr;
UINT g_wakeUpMessage = 0;
UINT g_settingChangeMessage = 0;
// The entries are character codes cast to pointers, not addresses; the file search casts them
// back.
CPtrListCtrl g_nameIgnoreChars;

namespace {

// Must equal the class name that CreateLyricsWindow registers, since the destructor unregisters
// the class by this name.
const WCHAR kClassName[] = u"Lyrics Class";
const INT kLabelChars = LYRICS_LABEL_CHARS - 1;

// Holds a critical section for a scope.
class LockScope {
public:
    explicit LockScope(CRITICAL_SECTION& lock) : lock_(lock) { EnterCriticalSection(&lock_); }
    ~LockScope() { LeaveCriticalSection(&lock_); }
    LockScope(const LockScope&) = delete;
    LockScope& operator=(const LockScope&) = delete;

private:
    CRITICAL_SECTION& lock_;
};

// The label sets are filled by position, so the order of the fields must match the initialisers
// below.
struct LabelSet {
    const WCHAR* noLyrics;
    const WCHAR* songName;
    const WCHAR* lyricsPath;
    const WCHAR* artist;
    const WCHAR* title;
    const WCHAR* album;
    const WCHAR* year;
    const WCHAR* comment;
};

const LabelSet kSimplifiedLabels{u"没有搜索到歌词", u"歌曲名:", u"LRC歌词存放路径:",
                                 u"艺术家:",        u"标题:",   u"专辑:",
                                 u"年代:",          u"备注:"};
const LabelSet kTraditionalLabels{u"沒有搜索到歌詞", u"歌曲名:", u"LRC歌詞存放路徑:",
                                  u"藝術家:",        u"標題:",   u"專輯:",
                                  u"年代:",          u"備註:"};
const LabelSet kEnglishLabels{u"NO LYRICS FOUND", u"SongName:", u"Lyrics Path:", u"Artist:",
                              u"Title:",          u"Album:",    u"Year:",        u"Comment:"};

// The whole id is compared, region included, so Chinese ids of other regions, such as 0x0C04, get
// the English labels.
const LabelSet& LabelsForLanguage(LANGID language) {
    if (language == 0x0804) return kSimplifiedLabels;
    if (language == 0x0404) return kTraditionalLabels;
    return kEnglishLabels;
}

// A null text keeps the current label. A longer text is cut, and wcsncpy then writes no
// terminator, so the last element is set by hand.
void CopyLabel(WCHAR* label, const WCHAR* text) {
    if (!text) return;
    wcsncpy(label, text, kLabelChars);
    label[kLabelChars] = 0;
}

// Rectangles that don't overlap, or only touch, give an all-zero result, never one with its sides
// swapped. On a 240x320 screen, {-10, 300, 250, 330} becomes {0, 300, 240, 320}.
RECT Intersection(const RECT& a, const RECT& b) {
    RECT r{a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top,
           a.right < b.right ? a.right : b.right, a.bottom < b.bottom ? a.bottom : b.bottom};
    if (r.left >= r.right || r.top >= r.bottom) return RECT{0, 0, 0, 0};
    return r;
}

} // namespace

CLyricsCtrl::CLyricsCtrl()
    : overlayPixelFormat(7), overlayEscapeRecord{}, overlaySourceMode(0), overlayUse555(0),
      overlayTarget(nullptr), overlayBackBuffer(nullptr), overlayRotateBuffer(nullptr),
      overlayRotation(0), overlayBitmapBits(nullptr), overlayBitmap(nullptr),
      overlaySurface(nullptr), overlayEnabled(0), overlayBufferBytes(0), overlayColorKey(0xFF00FF),
      overlayDirtyRect{0, 0, 0, 0}, overlayRect{0, 0, 0, 0}, screenRect{0, 0, 240, 320},
      overlayFont(nullptr), hwnd(nullptr), hinstance(nullptr), classRegistered(0),
      overlayAvailable(1), curLineIndex(-1), curX(-1), curStartX(-1), nextAnchorX(-1),
      marginDivisor(4), maxCycleSteps(10000), lastLineDuration(5000), infoScrollSpeed(0.04),
      curLineStart(0), curLineEnterTime(0),
      fadeDuration(-1), lyricsFolder{}, lyricsRect{0, 0, 0, 0}, playColor(0), nextColor(0),
      backColor(0), delayTime(0), useOverlay(0), transparent(0), matchExact(0),
      matchTitleContext(0), embeddedFirst(0), hasLyrics(0), lyricsFont(nullptr), textWidth(0),
      textHeight(0), rawScrollSpeed(0), scrollSpeed(0), songPath{}, mediaPath{}, lrcPath{},
      songOpen(0), displayState(2), memDC(nullptr),
      memBitmap(nullptr), labelNoLyrics{}, labelSongName{}, labelLyricsPath{}, labelArtist{},
      labelAlbum{}, labelTitle{}, labelYear{}, labelComment{}, redrawPending(0) {
    InitializeCriticalSection(&overlayLock);
    InitializeCriticalSection(&lyricsLock);

    g_activeLyricsCtrl = this;
    g_wakeUpMessage = RegisterWindowMessageW(u"TARVEX_SYSTEM_WAKEUP_MESSAGE");
    g_settingChangeMessage = RegisterWindowMessageW(u"Lyrics Setting Change");

    InitializeCriticalSection(&drawLock);

    const LabelSet& labels = LabelsForLanguage(GetSystemDefaultLangID());
    SetLabels(labels.noLyrics, labels.songName, labels.lyricsPath, labels.artist, labels.title,
              labels.album, labels.year, labels.comment);

    g_nameIgnoreChars.Add(reinterpret_cast<void*>(uintptr_t(u' ')), -1);
    g_nameIgnoreChars.Add(reinterpret_cast<void*>(uintptr_t(u'-')), -1);

    // Comes last because it takes lyricsLock and works on the fields set above. With songOpen
    // still 0, PlaceDisplay returns early and no window is created yet.
    ReloadSettings();
}

CLyricsCtrl::~CLyricsCtrl() {
    // Another controller constructed later stays reachable.
    if (g_activeLyricsCtrl == this) g_activeLyricsCtrl = nullptr;
    ClearLyrics();
    DeleteMemoryDC();
    // The window procedure reaches a controller only through g_activeLyricsCtrl, which no longer
    // points here, so destroying the window below doesn't need this lock.
    DeleteCriticalSection(&drawLock);
    // The window goes first: a class that still has a window cannot be unregistered.
    if (hwnd) {
        // Windows lets only the thread that created a window destroy it, so the destructor has to
        // run on that thread.
        DestroyWindow(hwnd);
        hwnd = nullptr;
    }
    if (classRegistered) UnregisterClassW(kClassName, hinstance);
    DelDevideList(&fileTypes);
    DestroyOverlayState();
    DeleteCriticalSection(&lyricsLock);
}

// The instance is used to register the class, create the window and unregister the class again. It
// has to be set before the first window and stay the same afterwards.
void CLyricsCtrl::SetModuleInstance(HINSTANCE instance) {
    if (instance) hinstance = instance;
}

void CLyricsCtrl::SetLabels(const WCHAR* noLyrics, const WCHAR* songName, const WCHAR* lyricsPath,
                            const WCHAR* artist, const WCHAR* title, const WCHAR* album,
                            const WCHAR* year, const WCHAR* comment) {
    CopyLabel(labelNoLyrics, noLyrics);
    CopyLabel(labelSongName, songName);
    CopyLabel(labelLyricsPath, lyricsPath);
    CopyLabel(labelArtist, artist);
    CopyLabel(labelTitle, title);
    CopyLabel(labelAlbum, album);
    CopyLabel(labelYear, year);
    CopyLabel(labelComment, comment);
}

void CLyricsCtrl::OpenSong(const WCHAR* path) {
    // A path that does not fit the song buffers is refused like an unknown file type.
    if (!path || !path[0] || wcsnlen(path, MAX_PATH) >= MAX_PATH) return;
    LockScope lock(lyricsLock);
    // Opening the current song again, in whatever letter case, keeps its lyrics and delay. After
    // CloseSong the same path is loaded afresh.
    if (songOpen && _wcsicmp(path, songPath) == 0) return;
    if (!IsLyricsFileType(path)) {
        // The player went on to a song that gets no lyrics: the previous song is over, and
        // its lines must not be shown against the new song's position.
        if (songOpen) CloseSong();
        return;
    }

    // FindLyricsFile loads nothing while this is set, so a value left from the previous song would
    // block the search.
    hasLyrics = 0;
    wcscpy(songPath, path);
    wcscpy(mediaPath, path);
    lrcPath[0] = 0;
    delayTime = 0;

    if (embeddedFirst) {
        LoadEmbeddedLyrics(mediaPath);
        if (!hasLyrics) FindLyricsFile(mediaPath);
    } else {
        FindLyricsFile(mediaPath);
        if (!hasLyrics) LoadEmbeddedLyrics(mediaPath);
    }

    // ReloadSettings takes the stored delay for the open song; without this write it would bring
    // back the delay stored for an earlier one.
    if (hasLyrics)
        WriteDelayTime(delayTime);
    else
        BuildInfoScreen();
    songOpen = 1;
}

void CLyricsCtrl::ReloadSettings() {
    LockScope lock(lyricsLock);
    HKEY key = OpenSettingsKey();
    WCHAR folder[MAX_PATH];
    ReadLyricsPath(key, folder);
    WCHAR* types = nullptr;
    ReadFileTypes(key, &types);
    const INT newUseOverlay = ReadUseOverlay(key);
    const INT newMatchExact = ReadMatchExact(key);
    const INT newMatchTitle = ReadMatchTitleContext(key);
    const INT newEmbeddedFirst = ReadEmbeddedFirst(key);
    const COLORREF newPlay = ReadPlayColor(key);
    const COLORREF newNext = ReadNextColor(key);
    const COLORREF newBack = ReadBackColor(key);
    const RECT rect = ReadLyricsRect(key);
    const INT storedDelay = ReadDelayTime(key);
    const INT newTransparent = ReadTransparent(key);
    if (key) RegCloseKey(key);

    wcscpy(lyricsFolder, folder);
    CreateMultiDirectoryW(lyricsFolder);

    // Without a types string the list stays empty, no file type qualifies, and PlaceDisplay below
    // closes an open song.
    DelDevideList(&fileTypes);
    if (types) DevideStringBySymbolW(types, -1, u';', &fileTypes);
    std::free(types);

    // Has to run before useOverlay is overwritten, as it compares the old value with the new.
    // PlaceDisplay doesn't stop the output when the overlay is switched off.
    if (newUseOverlay == 0 && useOverlay == 1) StopOverlayOutput();
    playColor = newPlay;
    nextColor = newNext;
    backColor = newBack;
    useOverlay = newUseOverlay;
    transparent = newTransparent;
    matchExact = newMatchExact;
    matchTitleContext = newMatchTitle;
    embeddedFirst = newEmbeddedFirst;

    SetLyricsRect(rect.left, rect.top, rect.right, rect.bottom);

    if (songOpen) {
        delayTime = storedDelay;
        WriteDelayTime(storedDelay);
    } else {
        delayTime = 0;
    }
    // Last, because it reads the file types, the overlay choice, the back colour and the rectangle
    // set above.
    PlaceDisplay();
}

// The file types and the matching options are only read from the settings and are not written back
// here; the delay is stored by OpenSong and ReloadSettings.
void CLyricsCtrl::SaveSettings() {
    LockScope lock(lyricsLock);
    WriteLyricsPath(lyricsFolder);
    WriteUseOverlay(useOverlay);
    WriteDisplayColors(playColor, nextColor, backColor, transparent);
    WriteLyricsRect(lyricsRect.left, lyricsRect.top, lyricsRect.right, lyricsRect.bottom);
}

// Changes only the stored area, clipped to the current screen size; the window follows when
// PlaceDisplay runs.
void CLyricsCtrl::SetLyricsRect(LONG left, LONG top, LONG right, LONG bottom) {
    const RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    LockScope lock(lyricsLock);
    lyricsRect = Intersection(RECT{left, top, right, bottom}, screen);
}

// Any non-zero result means hidden: 1 for paused, 2 for closed.
INT CLyricsCtrl::IsDisplayHidden() const {
    return displayState;
}

// The song stays open, so PlaceDisplay can show it again. State 1 also makes a raise message still
// in the queue leave the window hidden.
void CLyricsCtrl::PauseDisplay() {
    LockScope lock(lyricsLock);
    displayState = 1;
    if (useOverlay) StopOverlayOutput();
    if (hwnd) ShowWindow(hwnd, SW_HIDE);
}

// Clearing songOpen makes later PlaceDisplay calls return at once. The lyrics themselves are not
// freed here, and hasLyrics keeps its value until OpenSong resets it.
void CLyricsCtrl::CloseSong() {
    LockScope lock(lyricsLock);
    displayState = 2;
    if (useOverlay) StopOverlayOutput();
    if (hwnd) ShowWindow(hwnd, SW_HIDE);
    songPath[0] = 0;
    mediaPath[0] = 0;
    lrcPath[0] = 0;
    songOpen = 0;
}
