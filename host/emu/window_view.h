// The live window of a play run: the device's screen on the desktop, scaled by a whole
// factor with sharp pixels, the mouse as the stylus and the keyboard as the device's keys.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "keys.h"
#include "wce/host_screen.h"
#include "terminal_view.h"

namespace emu {

constexpr int kDefaultWindowScale = 2;

// One SDL window with a streaming texture of the screen. The window shows exactly what a
// snapshot writes: it is updated from the screen's changed rectangle and presented only
// when something changed or the desktop asks for it again. Everything runs on the thread
// that made the view.
class WindowView {
public:
    // Opens the window. Throws Error when there is no desktop display to open it on, or
    // SDL cannot open it.
    explicit WindowView(int scale);
    // A strip of the screen (the lyrics area) in a borderless window above the desktop's
    // others, which the mouse drags anywhere; it opens at the desktop point (x, y), or
    // centred when x or y is below 0. The stylus does not reach the device through it.
    WindowView(int scale, const RECT& area, int x, int y);
    ~WindowView();
    WindowView(const WindowView&) = delete;
    WindowView& operator=(const WindowView&) = delete;

    // The title from the status, and the screen's changes since the last call.
    void Show(const PlayStatus& status);
    // Handles what happened in the window since the last call: presses, moves and releases
    // of the left button become the device's stylus, keys its key presses. `dispatch` runs
    // after each stylus event, so that the device's windows handle it (and take the capture)
    // before the next one arrives, as they would on the device. Returns the player's keys
    // among them (those of the terminal view), and Quit when the window was closed. Never
    // waits.
    std::vector<Key> ReadKeys(const std::function<void()>& dispatch);
    // The window's picture, as the next present shows it: rows of RGB888, scale times the
    // screen's size each way.
    std::vector<uint8_t> ReadPixels();
    // Where the window is on the desktop: its left, top, right and bottom.
    RECT Place() const;

private:
    void Open(int x, int y, Uint32 flags);
    void Close();
    void Present();
    void PenUp(const std::function<void()>& dispatch);
    void ReleaseKeys();

    int scale_;
    RECT area_ = {0, 0, WCE_SCREEN_WIDTH, WCE_SCREEN_HEIGHT}; // what of the screen it shows
    bool strip_ = false;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    std::string title_;
    bool fresh_ = true;                // nothing of the screen is in the texture yet
    bool exposed_ = false;             // the desktop asks for the picture again
    bool penDown_ = false;
    int penX_ = 0, penY_ = 0;          // the stylus's last point on the screen
    std::vector<uint8_t> keysDown_;    // virtual keys held down, in the order pressed
};

// The device's virtual-key code of a desktop key; 0 for a key the device lacks.
uint8_t VirtualKeyOf(SDL_Keycode key);

// The window's title: the song and the player's state.
std::string WindowTitle(const PlayStatus& status);

} // namespace emu
