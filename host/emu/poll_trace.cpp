// The trace of a play run, made of the position reads the player's core saw and the text
// calls the platform recorded for the reading threads.
#include "poll_trace.h"

#include "emu.h"
#include "quillora/plugin/quillora_plugin.h"
#include "wce/host_trace.h"

namespace emu {

namespace {

// Cuts the text calls of each reading thread into polls and writes one line for each. PositionRead
// ends the thread's open poll and opens its next one, and Finish ends those still open; both go
// through End, which takes the recorded calls, keeps the latest drawn texts and writes the line.
// One mutex guards all of this state, as reads may come from several threads.
struct Item {
    std::u16string text;
    RECT rect;
    COLORREF color;
};

// Copies the text into an Item of its own, so the list does not lean on the platform's record.
void Collect(const WceTextCall* call, void* context) {
    static_cast<std::vector<Item>*>(context)->push_back({call->text, call->rect, call->color});
}

std::string Json(const Item& item) {
    const RECT& r = item.rect;
    return "{\"text\": " + JsonString(item.text) + ", \"rect\": [" + std::to_string(r.left) +
           ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
           std::to_string(r.bottom) + "], \"color\": " + std::to_string(item.color) + "}";
}

} // namespace

PollTrace::~PollTrace() {
    Finish();
}

void PollTrace::PositionRead(double seconds, const std::u16string& url) {
    const DWORD thread = GetCurrentThreadId();
    std::lock_guard<std::mutex> guard(lock_);
    // A read after Finish must not switch recording on again, since nothing would switch it off.
    if (finished_) return;
    auto it = open_.find(thread);
    // Recording starts at a thread's first read only; later reads find it running and just take
    // what has gathered.
    if (it != open_.end())
        End(thread, it->second);
    else
        WceRecordTextCalls(thread, TRUE);
    // Whole milliseconds, as the plug-in takes the position.
    open_[thread] = Poll{url, CQuillora::PositionToMilliseconds(seconds)};
}

void PollTrace::Finish() {
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto& [thread, poll] : open_) {
        End(thread, poll);
        WceRecordTextCalls(thread, FALSE);
    }
    // Emptied so that the destructor, coming after an explicit Finish, writes no poll twice.
    open_.clear();
    finished_ = true;
}

std::vector<std::string> PollTrace::Texts() const {
    std::lock_guard<std::mutex> guard(lock_);
    return texts_;
}

bool PollTrace::Good() const {
    std::lock_guard<std::mutex> guard(lock_);
    return good_;
}

void PollTrace::End(DWORD thread, const Poll& poll) {
    std::vector<Item> items;
    WceTakeTextCalls(thread, Collect, &items);
    if (!items.empty()) {
        texts_.clear();
        for (const Item& item : items)
            texts_.push_back(ToUtf8(item.text));
    }
    // The texts are already kept at this point, so Texts works without a stream too.
    if (!out_) return;
    std::string line = "{\"song\": " + JsonString(poll.song) +
                       ", \"pos\": " + std::to_string(poll.positionMs) +
                       ", \"drawn\": " + (items.empty() ? "false" : "true");
    if (!items.empty()) {
        line += ", \"items\": [";
        for (size_t i = 0; i < items.size(); ++i)
            line += (i ? ", " : "") + Json(items[i]);
        line += "]";
    }
    *out_ << line << "}" << std::endl;
    if (!*out_) good_ = false;
}

} // namespace emu
