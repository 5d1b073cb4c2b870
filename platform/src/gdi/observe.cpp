// What recorded threads draw as text, and where it lands on the screen (wce/host_trace.h).
//
// Locks: the records' lock is taken inside the GDI lock (the hooks) or alone (the host
// calls), never the other way round, and no sink runs while it is held.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/device.h"
#include "gdi/observe.h"
#include "wce/host_trace.h"
#include "wce/kernel.h"

namespace wce::gdi::observe {

std::atomic<bool> active{false};

namespace {

struct Record {
    std::u16string text;
    RECT logical;
    RECT rect; // screen coordinates once on screen, else those of `bitmap`
    COLORREF color;
    UINT format;
    bool onScreen;
    std::weak_ptr<Bitmap> bitmap; // where the text is while it is not on the screen
};

std::mutex lock;
std::map<DWORD, std::vector<Record>> threads; // the recorded ones

std::vector<Record>* RecordsOfCaller() {
    auto it = threads.find(GetCurrentThreadId());
    return it == threads.end() ? nullptr : &it->second;
}

bool SameBitmap(const std::weak_ptr<Bitmap>& a, const std::shared_ptr<Bitmap>& b) {
    return !a.owner_before(b) && !b.owner_before(a);
}

// A coordinate of `from` mapped into `to`, scaled when the copy stretches.
LONG Map(LONG v, LONG fromStart, LONG fromSize, LONG toStart, LONG toSize) {
    return LONG(toStart + (int64_t(v) - fromStart) * toSize / fromSize);
}

void Reset() {
    std::lock_guard<std::mutex> guard(lock);
    threads.clear();
    active = false;
}

[[maybe_unused]] const bool kRegistered = (wce::AddResetHook(Reset), true);

} // namespace

void TextCall(const Target& t, const WCHAR* text, int length, const RECT& logical,
              COLORREF color, UINT format) {
    std::lock_guard<std::mutex> guard(lock);
    std::vector<Record>* records = RecordsOfCaller();
    if (!records || length <= 0) return;
    Record r{std::u16string(text, size_t(length)), logical, t.ToSurface(logical), color, format,
             t.dc->kind != DcKind::Memory, {}};
    if (!r.onScreen) r.bitmap = t.dc->state.bitmap;
    records->push_back(std::move(r));
}

void Copy(const Target& t, const std::shared_ptr<Bitmap>& bitmap, const RECT& source,
          const RECT& dest) {
    std::lock_guard<std::mutex> guard(lock);
    std::vector<Record>* records = RecordsOfCaller();
    if (!records || !bitmap) return;
    const LONG sw = source.right - source.left, sh = source.bottom - source.top;
    const LONG dw = dest.right - dest.left, dh = dest.bottom - dest.top;
    if (sw <= 0 || sh <= 0) return;
    const bool toScreen = t.dc->kind != DcKind::Memory;
    for (Record& r : *records) {
        // Every text of the bitmap goes along, also one whose rectangle lies outside the
        // copied part (or is empty): it is where the call put it, seen through the copy.
        if (r.onScreen || !SameBitmap(r.bitmap, bitmap)) continue;
        r.rect = RECT{Map(r.rect.left, source.left, sw, dest.left, dw),
                      Map(r.rect.top, source.top, sh, dest.top, dh),
                      Map(r.rect.right, source.left, sw, dest.left, dw),
                      Map(r.rect.bottom, source.top, sh, dest.top, dh)};
        r.onScreen = toScreen;
        r.bitmap = toScreen ? std::weak_ptr<Bitmap>() : t.dc->state.bitmap;
    }
}

} // namespace wce::gdi::observe

using namespace wce::gdi::observe;

void WceRecordTextCalls(DWORD threadId, BOOL record) {
    std::lock_guard<std::mutex> guard(lock);
    if (record)
        threads.try_emplace(threadId);
    else
        threads.erase(threadId);
    active = !threads.empty();
}

void WceTakeTextCalls(DWORD threadId, WceTextCallSink sink, void* context) {
    std::vector<Record> taken;
    {
        std::lock_guard<std::mutex> guard(lock);
        auto it = threads.find(threadId);
        if (it == threads.end()) return;
        taken.swap(it->second);
    }
    if (!sink) return;
    for (const Record& r : taken) {
        WceTextCall call{r.text.c_str(), r.onScreen ? r.rect : r.logical, r.color, r.format,
                         r.onScreen ? TRUE : FALSE};
        sink(&call, context);
    }
}
