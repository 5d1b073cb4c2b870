// The live window on SDL2: a texture of the screen's size, updated where the screen changed
// and drawn scaled with nearest-neighbour sampling, so that device pixels stay square blocks.
#include "window_view.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "emu.h"
#include "wce/host_input.h"
#include "wce/host_screen.h"

namespace emu {

namespace {

// The device's codes for the punctuation keys next to the letters.
constexpr uint8_t kVkOemPlus = 0xBB, kVkOemComma = 0xBC, kVkOemMinus = 0xBD,
                  kVkOemPeriod = 0xBE;

// A variable that is set but empty counts as missing.
bool HasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

// A desktop point as a point of the device's screen, which the stylus cannot leave.
void ToScreen(int x, int y, int scale, int& screenX, int& screenY) {
    // Divides first and clamps after, so at scale 2 the point (-10, 700) becomes (-5, 350) and
    // then (0, 319) on a screen of 240 by 320.
    screenX = std::clamp(x / scale, 0, WCE_SCREEN_WIDTH - 1);
    screenY = std::clamp(y / scale, 0, WCE_SCREEN_HEIGHT - 1);
}

} // namespace

// Gives 0 for a key the device has no code for, which ReadKeys takes as nothing to press. Letters
// and digits can be computed because virtual keys use the ASCII capitals and digits, and SDL
// numbers each of these ranges without gaps: SDLK_c gives 'C'.
uint8_t VirtualKeyOf(SDL_Keycode key) {
    if (key >= SDLK_a && key <= SDLK_z) return uint8_t('A' + (key - SDLK_a));
    if (key >= SDLK_0 && key <= SDLK_9) return uint8_t('0' + (key - SDLK_0));
    if (key >= SDLK_F1 && key <= SDLK_F12) return uint8_t(VK_F1 + (key - SDLK_F1));
    switch (key) {
    case SDLK_BACKSPACE:
        return VK_BACK;
    case SDLK_TAB:
        return VK_TAB;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return VK_RETURN;
    // Left and right share one code here and below, so the device does not learn which side was
    // pressed.
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
        return VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL:
        return VK_CONTROL;
    case SDLK_LALT:
    case SDLK_RALT:
        return VK_MENU;
    case SDLK_ESCAPE:
        return VK_ESCAPE;
    case SDLK_SPACE:
        return VK_SPACE;
    case SDLK_PAGEUP:
        return VK_PRIOR;
    case SDLK_PAGEDOWN:
        return VK_NEXT;
    case SDLK_END:
        return VK_END;
    case SDLK_HOME:
        return VK_HOME;
    case SDLK_LEFT:
        return VK_LEFT;
    case SDLK_UP:
        return VK_UP;
    case SDLK_RIGHT:
        return VK_RIGHT;
    case SDLK_DOWN:
        return VK_DOWN;
    case SDLK_DELETE:
        return VK_DELETE;
    case SDLK_EQUALS:
    case SDLK_PLUS:
        return kVkOemPlus;
    case SDLK_MINUS:
        return kVkOemMinus;
    case SDLK_COMMA:
        return kVkOemComma;
    case SDLK_PERIOD:
        return kVkOemPeriod;
    default:
        return 0;
    }
}

// The words "no song" stand in for a missing title. Show compares the whole result with the last
// one, so a change of title, artist or state alone renames the window.
std::string WindowTitle(const PlayStatus& status) {
    std::string song = status.title.empty() ? "no song" : status.title;
    if (!status.artist.empty()) song += " \u2014 " + status.artist;
    return song + " (" + status.state + ") \u00b7 quillora-emu";
}

WindowView::WindowView(int scale) : scale_(scale) {
    Open(SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 0);
}

WindowView::WindowView(int scale, const RECT& area, int x, int y)
    : scale_(scale), area_(area), strip_(true) {
    // Checked before Open, which takes the window's and the texture's size from this area.
    if (area_.right <= area_.left || area_.bottom <= area_.top)
        throw Error("the lyrics area is empty; there is nothing to show in the window");
    // If either coordinate is negative, both are dropped and the window is centred.
    Open(x < 0 || y < 0 ? int(SDL_WINDOWPOS_CENTERED) : x,
         x < 0 || y < 0 ? int(SDL_WINDOWPOS_CENTERED) : y,
         SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP);
    // The whole strip is a handle: the desktop moves the window when the mouse drags it.
    SDL_SetWindowHitTest(
        window_, [](SDL_Window*, const SDL_Point*, void*) { return SDL_HITTEST_DRAGGABLE; },
        nullptr);
}

// Shared by both constructors, and needs scale_ and area_ set. A failure throws out of the
// constructor, so the destructor does not run and what was created has to be released here.
void WindowView::Open(int x, int y, Uint32 flags) {
    if (!HasDisplay())
        throw Error("--window needs a desktop display, and neither DISPLAY nor WAYLAND_DISPLAY "
                    "is set");
    // Ctrl-C stays the terminal input's; nearest-neighbour scaling keeps the pixels sharp.
    // The screen is small: SDL's software renderer puts it straight into the desktop's
    // shared memory, at a fraction of the CPU time a GL stack takes for a frame (a rasteriser
    // of its own where there is no GPU). The environment's SDL variables still choose.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        throw Error(std::string("cannot open the window: ") + SDL_GetError());
    const int width = area_.right - area_.left, height = area_.bottom - area_.top;
    // Only the window has the scaled size. The texture below has one texel per device pixel, 240
    // by 320 in a window of 480 by 640 for a full screen at scale 2, and drawing stretches it.
    window_ = SDL_CreateWindow("quillora-emu", x, y, width * scale_, height * scale_, flags);
    if (window_) renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (renderer_)
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING,
                                     width, height);
    // Each step runs only if the one before it succeeded, so this one test covers all three, and
    // SDL's error is still that of the step that failed.
    if (!texture_) {
        // Copied before Close, whose SDL calls may replace or clear the message.
        const std::string why = SDL_GetError();
        Close();
        throw Error("cannot open the window: " + why);
    }
    // Needed for the text events from which ReadKeys takes the player's character keys.
    SDL_StartTextInput();
}

// In desktop coordinates with right and bottom exclusive, so the size is the shown area times the
// scale.
RECT WindowView::Place() const {
    int x = 0, y = 0, width = 0, height = 0;
    SDL_GetWindowPosition(window_, &x, &y);
    SDL_GetWindowSize(window_, &width, &height);
    return RECT{x, y, x + width, y + height};
}

WindowView::~WindowView() {
    Close();
}

// Releases in the reverse order of creation and skips what was not created, as it also runs after
// a half-finished Open. The pointers are not reset, so nothing may use the view afterwards.
// SDL_Quit ends SDL for the whole process, not just for this window.
void WindowView::Close() {
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    SDL_Quit();
}

void WindowView::Show(const PlayStatus& status) {
    const std::string title = WindowTitle(status);
    // The desktop is told only when the text differs, though Show may be called for every frame.
    if (title != title_) {
        title_ = title;
        SDL_SetWindowTitle(window_, title_.c_str());
    }
    RECT changed;
    WceTakeScreenChanges(&changed);
    // A new texture holds nothing yet, whatever an earlier viewer took.
    if (std::exchange(fresh_, false)) changed = area_;
    // Keeps the part inside the shown area; when the two do not meet, an edge passes its opposite
    // and the test below skips the update. For the area {29, 2, 211, 24} and a change of {0, 10,
    // 240, 320} this leaves {29, 10, 211, 24}, which is x 0, y 8, 182 by 14 in the texture.
    changed = RECT{std::max(changed.left, area_.left), std::max(changed.top, area_.top),
                   std::min(changed.right, area_.right), std::min(changed.bottom, area_.bottom)};
    if (changed.right > changed.left && changed.bottom > changed.top) {
        const SDL_Rect area{changed.left - area_.left, changed.top - area_.top,
                            changed.right - changed.left, changed.bottom - changed.top};
        void* pixels = nullptr;
        int pitch = 0;
        // A locked area is for writing only and may start with any content, so the capture has to
        // fill all of it. Rows lie pitch bytes apart, which can be more than three times the
        // width.
        if (SDL_LockTexture(texture_, &area, &pixels, &pitch) == 0) {
            WceCaptureScreenArea(&changed, static_cast<BYTE*>(pixels), UINT(pitch));
            SDL_UnlockTexture(texture_);
            exposed_ = true;
        }
    }
    // The flag is set by new pixels or by an expose event that ReadKeys saw; with neither, nothing
    // is drawn.
    if (exposed_) Present();
}

void WindowView::Present() {
    exposed_ = false;
    // Copies the whole texture even after a small change, because the back buffer's content is not
    // kept after a present.
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_RenderPresent(renderer_);
}

std::vector<uint8_t> WindowView::ReadPixels() {
    const int width = (area_.right - area_.left) * scale_;
    const int height = (area_.bottom - area_.top) * scale_;
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 3);
    // Draws again without presenting, since the frame shown last can no longer be counted on in
    // the back buffer. An empty result means the read failed.
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGB24, pixels.data(),
                             width * 3) != 0)
        pixels.clear();
    return pixels;
}

// Lifts the stylus at the last stored point, and does nothing if it is already up, so a button
// release and a focus loss can both end a stroke.
void WindowView::PenUp(const std::function<void()>& dispatch) {
    if (!penDown_) return;
    penDown_ = false;
    WceStylusUp(penX_, penY_);
    dispatch();
}

// Sends the releases in the order of the presses. It does not dispatch; the messages wait until
// the caller next pumps.
void WindowView::ReleaseKeys() {
    for (const uint8_t key : keysDown_)
        WceKeyUp(key);
    keysDown_.clear();
}

// Empties SDL's queue without waiting and returns the player's commands in the order of their
// events. Stylus and key events go to the device on the way. Quit is only another entry, and
// events behind it are still read.
std::vector<Key> WindowView::ReadKeys(const std::function<void()>& dispatch) {
    std::vector<Key> keys;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
        case SDL_QUIT:
            keys.push_back(Key::Quit);
            break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_EXPOSED) exposed_ = true;
            // The desktop no longer sends what happens to a pen or key held down; the
            // device must not keep them down.
            if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                PenUp(dispatch);
                ReleaseKeys();
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
            // A strip is moved by the mouse and sends no stylus. A second press while the pen is
            // down is dropped, so each down has one up.
            if (strip_ || event.button.button != SDL_BUTTON_LEFT || penDown_) break;
            penDown_ = true;
            ToScreen(event.button.x, event.button.y, scale_, penX_, penY_);
            WceStylusDown(penX_, penY_);
            // The windows must handle the press before the next event is read, so that a capture
            // taken on it already holds for the following move.
            dispatch();
            break;
        case SDL_MOUSEMOTION: {
            if (!penDown_) break; // the stylus is not touching the screen
            int x, y;
            ToScreen(event.motion.x, event.motion.y, scale_, x, y);
            // Compares device points, not desktop ones: at scale 2, (120, 300) and (121, 301) are
            // both (60, 150) and give one move.
            if (x == penX_ && y == penY_) break;
            penX_ = x;
            penY_ = y;
            WceStylusMove(penX_, penY_);
            dispatch();
            break;
        }
        case SDL_MOUSEBUTTONUP:
            if (event.button.button != SDL_BUTTON_LEFT || !penDown_) break;
            // The release point is stored first because PenUp sends whatever is stored.
            ToScreen(event.button.x, event.button.y, scale_, penX_, penY_);
            PenUp(dispatch);
            break;
        case SDL_KEYDOWN: {
            const uint8_t key = VirtualKeyOf(event.key.keysym.sym);
            // The arrows give no text, so their commands come from here, and they are pressed on
            // the device as well.
            if (key == VK_LEFT) keys.push_back(Key::SeekBack);
            if (key == VK_RIGHT) keys.push_back(Key::SeekForward);
            if (!key) break;
            WceKeyDown(key);
            // Holding a key repeats this event. The device gets each repeat, but the key is listed
            // once, so one release clears it.
            if (std::find(keysDown_.begin(), keysDown_.end(), key) == keysDown_.end())
                keysDown_.push_back(key);
            break;
        }
        case SDL_KEYUP: {
            const uint8_t key = VirtualKeyOf(event.key.keysym.sym);
            const auto held = std::find(keysDown_.begin(), keysDown_.end(), key);
            // Covers keys without a device code, which are never listed, and keys already released
            // when the focus was lost; their late key-up must not reach the device again.
            if (held == keysDown_.end()) break;
            keysDown_.erase(held);
            WceKeyUp(key);
            break;
        }
        case SDL_TEXTINPUT: {
            // The player's other keys are characters, whichever keys give them.
            std::string text = event.text.text;
            for (const Key key : TakeKeys(text))
                keys.push_back(key);
            break;
        }
        default:
            break;
        }
    }
    return keys;
}

} // namespace emu
