// A window class that records the messages its windows receive, for tests that compare
// message sequences with an expected table.
#pragma once

#include <mutex>
#include <utility>
#include <vector>

#include "wce/gdi.h"
#include "wce/user.h"

struct Recorded {
    HWND window;
    UINT message;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    bool operator==(const Recorded& o) const { return window == o.window && message == o.message; }
};

class Recorder {
public:
    static Recorder& Get() {
        static Recorder r;
        return r;
    }
    void Add(const Recorded& m) {
        std::lock_guard lock(mutex_);
        log_.push_back(m);
    }
    std::vector<Recorded> Take() {
        std::lock_guard lock(mutex_);
        return std::exchange(log_, {});
    }
    // The messages of the kinds that painting tests look at.
    std::vector<Recorded> TakePaint() {
        std::vector<Recorded> out;
        for (const Recorded& m : Take())
            if (m.message == WM_ERASEBKGND || m.message == WM_PAINT || m.message == WM_NCPAINT)
                out.push_back(m);
        return out;
    }

private:
    std::mutex mutex_;
    std::vector<Recorded> log_;
};

inline LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Recorder::Get().Add({window, message, wParam, lParam});
    return DefWindowProcW(window, message, wParam, lParam);
}

// Registers the recording class "Rec" (white background) once per test.
inline void RegisterRecordingClass(HBRUSH background = nullptr) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = u"Rec";
    wc.hbrBackground = background ? background : (HBRUSH)GetStockObject(WHITE_BRUSH);
    RegisterClassW(&wc);
    Recorder::Get().Take();
}

// Runs every message that waits for this thread.
inline void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
}

inline std::vector<UINT> Kinds(const std::vector<Recorded>& log) {
    std::vector<UINT> out;
    for (const Recorded& m : log)
        out.push_back(m.message);
    return out;
}
