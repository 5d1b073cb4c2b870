// Helpers of the display tests: the emulated overlay driver's kind, the debug channel, the
// registry values the display writes, and the message loop of the window's thread.
#pragma once

#include <string>
#include <vector>

#include "quillora/lyrics/lyrics_ctrl.h"
#include "wce/host.h"
#include "wce/host_input.h"
#include "wce/host_screen.h"

namespace display_test {

enum class Driver { None, Overlay, AllocateFails, EnableFails };

inline void UseDriver(Driver kind) {
    WceDeviceProfile profile;
    WceGetDeviceProfile(&profile);
    profile.overlayPresent = kind != Driver::None;
    profile.overlayAllocateFails = kind == Driver::AllocateFails;
    profile.overlayEnableFails = kind == Driver::EnableFails;
    WceSetDeviceProfile(&profile);
}

// Collects the lines of the debug channel while it lives.
class DebugLines {
public:
    DebugLines() { WceSetDebugSink(&DebugLines::Add, this); }
    ~DebugLines() { WceSetDebugSink(nullptr, nullptr); }
    int Count(const std::u16string& line) const {
        int n = 0;
        for (const auto& l : lines_)
            n += l == line;
        return n;
    }
    void Clear() { lines_.clear(); }

private:
    static void Add(const WCHAR* line, void* self) {
        static_cast<DebugLines*>(self)->lines_.emplace_back(line);
    }
    std::vector<std::u16string> lines_;
};

// A string value under HKEY_LOCAL_MACHINE, or "<none>".
inline std::u16string ReadMachineString(const WCHAR* key, const WCHAR* name) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_ALL_ACCESS, &k) != ERROR_SUCCESS)
        return u"<none>";
    WCHAR text[128];
    LONG status = ReadStringRegKey(k, name, text, 128);
    RegCloseKey(k);
    return status == ERROR_SUCCESS ? std::u16string(text) : u"<none>";
}

inline std::u16string RectText(LONG l, LONG t, LONG r, LONG b) {
    WCHAR text[64];
    FormatRectToStringW(l, t, r, b, text);
    return text;
}

inline const WCHAR kSettingsKey[] = u"SOFTWARE\\Tarvex\\LyricsSetting";

inline void WriteSettingDword(const WCHAR* name, DWORD value) {
    HKEY k = nullptr;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                    KEY_ALL_ACCESS, nullptr, &k, nullptr);
    WriteDwordRegKey(k, name, value);
    RegCloseKey(k);
}

inline void WriteSettingString(const WCHAR* name, const WCHAR* text) {
    HKEY k = nullptr;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                    KEY_ALL_ACCESS, nullptr, &k, nullptr);
    WriteStringRegKey(k, name, text);
    RegCloseKey(k);
}

inline DWORD ReadSettingDword(const WCHAR* name) {
    HKEY k = nullptr;
    DWORD value = 0xDEADBEEF;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_ALL_ACCESS, &k) == ERROR_SUCCESS) {
        ReadDwordRegKey(k, name, &value);
        RegCloseKey(k);
    }
    return value;
}

// Runs the calling thread's queued messages.
inline void PumpMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// A controller with an open song, its display placed by the settings just written.
inline void OpenAndPlace(CLyricsCtrl& c, const WCHAR* song = u"\\Music\\quiet harbour.mp3") {
    c.OpenSong(song);
    c.songOpen = 1;
    c.PlaceDisplay();
    PumpMessages();
}

} // namespace display_test
