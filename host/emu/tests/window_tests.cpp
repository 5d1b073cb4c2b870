// The live window on a desktop display (window_tests.py runs this program under its own
// Xvfb): its picture against the composed screen, and the stylus and keys that desktop
// events become on the device. Events are injected through SDL's queue.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "emu.h"
#include "wce/host.h"
#include "wce/host_input.h"
#include "wce/host_screen.h"
#include "wce/windows.h"
#include "window_view.h"

namespace emu {
namespace {

// Recording fills one of these for each mouse or key message it sees. For key messages x and y
// come from the same split of lParam and mean nothing; the key test compares wParam instead.
struct Received {
    HWND window;
    UINT message;
    WPARAM wParam;
    int x, y; // from lParam, for the mouse
};

// Shared by the window procedure, which has no other way to reach a test's locals, and the tests;
// SetUp empties it, so each test of the fixture reads its own messages only.
std::vector<Received> received;

// Takes the capture on button-down and lets it go on button-up, as the lyrics window does.
LRESULT CALLBACK Recording(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The range works because WM_MOUSEMOVE, WM_LBUTTONDOWN and WM_LBUTTONUP have consecutive
    // values. GET_X_LPARAM keeps the sign, which matters under capture: a point left of the window
    // arrives as a negative x.
    if ((message >= WM_MOUSEMOVE && message <= WM_LBUTTONUP) || message == WM_KEYDOWN ||
        message == WM_KEYUP)
        received.push_back({window, message, wParam, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
    if (message == WM_LBUTTONDOWN) SetCapture(window);
    if (message == WM_LBUTTONUP) ReleaseCapture();
    return DefWindowProcW(window, message, wParam, lParam);
}

// Empties the message queue without waiting. There is no TranslateMessage, so key messages arrive
// as WM_KEYDOWN and WM_KEYUP and no WM_CHAR is made from them.
void Pump() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&message);
}

class Window : public testing::Test {
protected:
    void SetUp() override {
        received.clear();
        WNDCLASSW wc{};
        wc.lpfnWndProc = Recording;
        wc.lpszClassName = u"Recording";
        // Runs before every test of the fixture, so the class may already exist from the test
        // before; the result is not looked at.
        RegisterClassW(&wc);
    }
    // Takes screen edges, not a size, and pumps once so that messages posted by creating the
    // window are out of the queue before a test injects events.
    HWND Make(RECT r, DWORD exStyle) {
        HWND w = CreateWindowExW(exStyle, u"Recording", u"", WS_POPUP | WS_VISIBLE, r.left, r.top,
                                 r.right - r.left, r.bottom - r.top, nullptr, nullptr, nullptr,
                                 nullptr);
        Pump();
        return w;
    }
    // Hands the events to the view and the view's stylus to the windows.
    std::vector<Key> Feed(WindowView& view, std::vector<SDL_Event> events) {
        for (SDL_Event& e : events)
            EXPECT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
        // Pump goes in as the dispatch callback, so the windows handle each stylus event before
        // the next one is read; the capture taken on button-down is then in force for the move
        // that follows. ReadKeys does not dispatch after key events, so the Pump below delivers
        // those.
        std::vector<Key> keys = view.ReadKeys(Pump);
        Pump();
        return keys;
    }
};

// Coordinates are window pixels, before the view divides them by its scale.
SDL_Event Button(Uint32 type, int x, int y, Uint8 button = SDL_BUTTON_LEFT) {
    SDL_Event e{};
    e.type = type;
    e.button.button = button;
    e.button.x = x;
    e.button.y = y;
    return e;
}

SDL_Event Motion(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}

SDL_Event KeyEvent(Uint32 type, SDL_Keycode key) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.sym = key;
    return e;
}

SDL_Event Text(const char* text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    // Copies at most one byte less than the field holds; the zeroed event supplies the terminator,
    // so longer text is cut short rather than left open.
    std::strncpy(e.text.text, text, sizeof e.text.text - 1);
    return e;
}

SDL_Event FocusLost() {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    return e;
}

// The screen as the window must show it: each pixel a scale x scale block.
std::vector<uint8_t> Scaled(const std::vector<uint8_t>& screen, int scale) {
    const int width = WCE_SCREEN_WIDTH * scale;
    std::vector<uint8_t> out(size_t(width) * WCE_SCREEN_HEIGHT * scale * 3);
    // Integer division picks the source pixel: at scale 2 the output pixel (5, 3) copies screen
    // pixel (2, 1), as do (4, 2), (5, 2) and (4, 3).
    for (int y = 0; y < WCE_SCREEN_HEIGHT * scale; ++y)
        for (int x = 0; x < width; ++x)
            std::memcpy(&out[(size_t(y) * width + x) * 3],
                        &screen[(size_t(y / scale) * WCE_SCREEN_WIDTH + x / scale) * 3], 3);
    return out;
}

std::vector<uint8_t> Capture() {
    std::vector<uint8_t> screen(WCE_SCREEN_RGB888_BYTES);
    WceCaptureScreen(screen.data(), UINT(screen.size()));
    return screen;
}

// Draws straight on the screen's device context, with no window involved; the brush is deleted
// only after FillRect has used it.
void Fill(RECT r, COLORREF color) {
    HDC screen = GetDC(nullptr);
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(screen, &r, brush);
    DeleteObject(brush);
    ReleaseDC(nullptr, screen);
}

TEST_F(Window, PictureIsTheComposedScreenScaled) {
    for (int scale : {1, 2, 3}) {
        SCOPED_TRACE(scale);
        Fill({0, 0, 240, 320}, RGB(24, 24, 32));
        HDC screen = GetDC(nullptr);
        SetTextColor(screen, RGB(255, 255, 0));
        SetBkMode(screen, TRANSPARENT);
        RECT line{30, 3, 210, 23};
        DrawTextW(screen, u"gulls over the ferry", -1, &line, DT_CENTER);
        OverlayEscapeRecord record{};
        record.height = 320;
        record.width = 240;
        record.pixelFormat = OVERLAY_FORMAT_RGB666;
        ASSERT_GT(ExtEscape(screen, OVERLAY_ESC_ALLOCATE, sizeof record,
                            reinterpret_cast<LPCSTR>(&record), 0, nullptr), 0);
        // The index is y * 240 + x, so this is the overlay's pixel at x 5, y 300, well away from
        // the text. The picture has to contain drawing and overlay together.
        OverlaySurfacePixels(&record)[300 * 240 + 5] = 0x3F000;
        ExtEscape(screen, OVERLAY_ESC_ENABLE, sizeof record, reinterpret_cast<LPCSTR>(&record), 0,
                  nullptr);
        ReleaseDC(nullptr, screen);

        WindowView view(scale);
        PlayStatus status;
        status.state = "playing";
        status.title = "Harbour Lights";
        view.Show(status);
        // ReadPixels gives an empty vector when SDL cannot read the picture back, so a failed read
        // fails here as well.
        EXPECT_TRUE(view.ReadPixels() == Scaled(Capture(), scale));
        // Only the changed part reaches the texture; the rest must stay as it was.
        Fill({50, 60, 70, 65}, RGB(255, 255, 255));
        // This pixel, x 200 and y 10, lies outside the rectangle just filled and is written
        // through a pointer, not a drawing call. The second Show must still bring both changes to
        // the texture.
        OverlaySurfacePixels(&record)[10 * 240 + 200] = 0x00FC0;
        view.Show(status);
        EXPECT_TRUE(view.ReadPixels() == Scaled(Capture(), scale));
        WceResetDevice();
    }
}

TEST_F(Window, StylusIsTheLeftButtonInScreenPoints) {
    // Lyrics-window-like target above a window that fills the rest of the screen.
    HWND lyrics = Make({29, 2, 211, 24}, WS_EX_NOACTIVATE | WS_EX_TOPMOST);
    HWND below = Make({0, 24, 240, 320}, WS_EX_NOACTIVATE);
    // At scale 2 every coordinate below is halved and then made relative to the window that gets
    // it. The press at (81, 21) is screen (40, 10), and with the lyrics window at (29, 2) that is
    // (11, 8).
    WindowView view(2);
    Feed(view, {Button(SDL_MOUSEBUTTONDOWN, 81, 21), // screen (40, 10)
                Motion(120, 300), Motion(121, 301),  // one device pixel: one move
                Button(SDL_MOUSEBUTTONDOWN, 10, 10, SDL_BUTTON_RIGHT),
                Button(SDL_MOUSEBUTTONUP, -10, 700), // the stylus stays on the screen
                Motion(100, 100)});                   // lifted: no move
    // Down, then a move that ends over the other window and a release: both still to the
    // window that took the capture.
    Feed(view, {Button(SDL_MOUSEBUTTONDOWN, 200, 100), Motion(202, 120), FocusLost()});
    // The release at (-10, 700) halves to (-5, 350), is clamped to (0, 319) and reaches the lyrics
    // window as (-29, 317). The last release has no button event: losing the focus lifts the
    // stylus at its last point, (101, 60), which is (101, 36) in the lower window.
    const struct {
        HWND window;
        UINT message;
        int x, y;
    } expected[] = {
        {lyrics, WM_LBUTTONDOWN, 11, 8},  {lyrics, WM_MOUSEMOVE, 31, 148},
        {lyrics, WM_LBUTTONUP, -29, 317}, {below, WM_LBUTTONDOWN, 100, 26},
        {below, WM_MOUSEMOVE, 101, 36},   {below, WM_LBUTTONUP, 101, 36},
    };
    ASSERT_EQ(received.size(), std::size(expected));
    for (size_t i = 0; i < received.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(received[i].window, expected[i].window);
        EXPECT_EQ(received[i].message, expected[i].message);
        EXPECT_EQ(received[i].x, expected[i].x);
        EXPECT_EQ(received[i].y, expected[i].y);
    }
    // Recording gives up the capture on button-up, so both strokes must have ended, the second
    // through the focus loss alone.
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(GetAsyncKeyState(VK_LBUTTON) & 0x8000, 0);
}

TEST_F(Window, KeysReachTheFocusWindowAndTheKeyState) {
    HWND focus = Make({0, 0, 240, 320}, 0);
    SetFocus(focus);
    WindowView view(2);
    // A letter's key-down yields no player key, since those come from text events; it still
    // reaches the device as a virtual key.
    EXPECT_TRUE(Feed(view, {KeyEvent(SDL_KEYDOWN, SDLK_a)}).empty());
    // 0x8000 is the bit that says the key is down. GetAsyncKeyState and GetKeyState are checked
    // separately because the second follows the messages taken from the queue.
    EXPECT_EQ(GetAsyncKeyState('A') & 0x8000, 0x8000);
    EXPECT_EQ(GetKeyState('A') & 0x8000, 0x8000);
    Feed(view, {KeyEvent(SDL_KEYUP, SDLK_a), KeyEvent(SDL_KEYDOWN, SDLK_LEFT),
                KeyEvent(SDL_KEYDOWN, SDLK_RETURN)});
    EXPECT_EQ(GetAsyncKeyState('A') & 0x8000, 0);
    EXPECT_EQ(GetAsyncKeyState(VK_LEFT) & 0x8000, 0x8000);
    // The window is left with keys down: the device must not keep them down.
    Feed(view, {FocusLost()});
    EXPECT_EQ(GetKeyState(VK_LEFT) & 0x8000, 0);
    EXPECT_EQ(GetKeyState(VK_RETURN) & 0x8000, 0);
    // The last two releases come from the focus loss, in the order in which the keys were pressed:
    // left arrow, then return.
    const struct {
        UINT message;
        WPARAM key;
    } expected[] = {{WM_KEYDOWN, 'A'},      {WM_KEYUP, 'A'},      {WM_KEYDOWN, VK_LEFT},
                    {WM_KEYDOWN, VK_RETURN}, {WM_KEYUP, VK_LEFT}, {WM_KEYUP, VK_RETURN}};
    ASSERT_EQ(received.size(), std::size(expected));
    for (size_t i = 0; i < received.size(); ++i) {
        EXPECT_EQ(received[i].window, focus) << i;
        EXPECT_EQ(received[i].message, expected[i].message) << i;
        EXPECT_EQ(received[i].wParam, expected[i].key) << i;
    }
}

TEST_F(Window, PlayerKeysAndClosing) {
    WindowView view(1);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    using K = Key;
    // One text event can give several player keys, and the order across text, arrow and quit
    // events is kept. The x stands for no command and adds nothing.
    EXPECT_EQ(Feed(view, {Text(" n"), KeyEvent(SDL_KEYDOWN, SDLK_RIGHT), Text("+-p"),
                          KeyEvent(SDL_KEYDOWN, SDLK_LEFT), Text("x"), quit}),
              (std::vector<Key>{K::PlayPause, K::Next, K::SeekForward, K::LyricsLater,
                                K::LyricsEarlier, K::Previous, K::SeekBack, K::Quit}));
}

TEST(WindowText, TitleTellsTheSongAndTheState) {
    PlayStatus status;
    status.state = "paused";
    // With no title the words "no song" take its place, and an empty artist leaves out the dash
    // too.
    EXPECT_EQ(WindowTitle(status), "no song (paused) \u00b7 quillora-emu");
    status.title = "Morning Tram";
    status.artist = "The Ferry Band";
    EXPECT_EQ(WindowTitle(status), "Morning Tram \u2014 The Ferry Band (paused) \u00b7 quillora-emu");
}

TEST(WindowText, NoDisplayIsOneClearError) {
    const char* saved = std::getenv("DISPLAY");
    // Copied because unsetenv may invalidate what getenv returned. Afterwards saved only tells
    // whether the variable was set, and its text is not read again.
    const std::string display = saved ? saved : "";
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    try {
        // The constructor has to throw before it touches SDL; getting past this line is the
        // failure.
        WindowView view(2);
        ADD_FAILURE() << "opened a window without a display";
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(), "--window needs a desktop display, and neither DISPLAY nor "
                                   "WAYLAND_DISPLAY is set");
    }
    if (saved) setenv("DISPLAY", display.c_str(), 1);
}

} // namespace
} // namespace emu
