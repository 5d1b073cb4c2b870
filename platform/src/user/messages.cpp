// Message queues: one per thread, created on first use. Posted messages, messages sent from
// other threads, WM_PAINT and WM_TIMER produced when nothing else waits, WM_QUIT, and the
// default window procedure.
#include <algorithm>
#include <condition_variable>
#include <deque>

#include "kernel/clock.h"
#include "user/user_internal.h"
#include "wce/kernel.h"
#include "wce/wstr.h"

namespace wce::user {

namespace {

struct Queue;

// A message sent from another thread; the sender (null for a notification) waits for done.
struct SentMessage {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    // Written by Complete together with done under the same lock, so a sender that sees done also
    // sees the result.
    LRESULT result = 0;
    bool done = false; // guarded by the sender's queue lock
    std::shared_ptr<Queue> sender;
};

// Timers live in the queue of the thread that gets their messages. No message is stored when one
// falls due; Fetch makes it when it finds due in the past.
struct Timer {
    HWND window;
    UINT_PTR id;
    UINT elapse;
    TIMERPROC proc;
    uint64_t due; // device time, microseconds
};

// The mutex guards the members that change after creation. Queues are held by shared pointer
// because another thread may still be posting to one, or completing a message for it, while its
// owner exits.
struct Queue {
    DWORD threadId = 0;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<MSG> posted;
    std::deque<std::shared_ptr<SentMessage>> sent;
    std::vector<Timer> timers;
    // A flag instead of a posted message, so WM_QUIT comes after everything already posted. A
    // second PostQuitMessage before it is fetched only replaces the exit code.
    bool quit = false;
    int quitCode = 0;
    bool paintHint = false;
    bool closed = false;
};

// Guards the map alone; the contents of each queue have their own mutex.
std::mutex queuesMutex;
std::unordered_map<DWORD, std::shared_ptr<Queue>> queues;

// Hands the result to the waiting sender and wakes it. It takes the sender's queue lock, so it
// must be called without that lock held. A notification has no sender, and its result is dropped.
void Complete(const std::shared_ptr<SentMessage>& m, LRESULT result) {
    if (!m->sender) return;
    std::lock_guard lock(m->sender->mutex);
    m->result = result;
    m->done = true;
    wce::clock::Notify(m->sender->wake);
}

// Owns the calling thread's queue; at thread exit the queue closes, every sender still
// waiting on it gets 0, and the thread's windows go.
struct QueueHolder {
    std::shared_ptr<Queue> queue;
    ~QueueHolder() {
        if (!queue) return;
        {
            std::lock_guard lock(queuesMutex);
            auto it = queues.find(queue->threadId);
            // The entry is removed only if it is still this queue, so one registered later under
            // the same thread id would survive.
            if (it != queues.end() && it->second == queue) queues.erase(it);
        }
        std::deque<std::shared_ptr<SentMessage>> pending;
        {
            std::lock_guard lock(queue->mutex);
            queue->closed = true;
            // Taken out under the lock and completed after it is released, since Complete locks
            // the sender's queue. Closing in the same step means that a sender either finds its
            // message in this batch or sees closed and gives up.
            pending.swap(queue->sent);
        }
        for (auto& m : pending)
            Complete(m, 0);
        DropThreadWindows(queue->threadId);
    }
};

thread_local QueueHolder holder;
// A depth, not a flag, because a procedure handling a sent message can itself wait in a send and
// run another one.
thread_local int inSend = 0;
// The last message that GetMessageW or PeekMessageW returned on this thread, kept for
// GetMessagePos and GetMessageTime.
thread_local MSG lastMessage{};

std::shared_ptr<Queue> MyQueue() {
    if (!holder.queue) {
        auto q = std::make_shared<Queue>();
        q->threadId = CurrentThreadId();
        std::lock_guard lock(queuesMutex);
        queues[q->threadId] = q;
        holder.queue = q;
    }
    return holder.queue;
}

// The calling thread's own queue is created on demand, but another thread's is only looked up. The
// result is null for a thread that has not used its queue yet, and posting to it then fails.
std::shared_ptr<Queue> QueueOf(DWORD threadId) {
    if (threadId == CurrentThreadId()) return MyQueue();
    std::lock_guard lock(queuesMutex);
    auto it = queues.find(threadId);
    return it == queues.end() ? nullptr : it->second;
}

DWORD Now() {
    return GetTickCount();
}

bool Post(const std::shared_ptr<Queue>& q, const MSG& msg, bool front = false) {
    if (!q) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    std::lock_guard lock(q->mutex);
    if (q->closed) return false;
    if (front)
        q->posted.push_front(msg);
    else
        q->posted.push_back(msg);
    wce::clock::Notify(q->wake);
    return true;
}

// Runs one message sent to this thread from another; false when none waits.
bool RunOneSent(Queue& q) {
    std::shared_ptr<SentMessage> m;
    {
        std::lock_guard lock(q.mutex);
        if (q.sent.empty()) return false;
        // Removed under the lock but run without it, because the window procedure may post, send
        // or set timers, and those calls lock this queue again.
        m = q.sent.front();
        q.sent.pop_front();
    }
    ++inSend;
    LRESULT result = CallProc(m->window, m->message, m->wParam, m->lParam);
    --inSend;
    Complete(m, result);
    return true;
}

bool Matches(HWND filter, UINT min, UINT max, HWND window, UINT message) {
    // Both bounds at 0 mean no message filter. Otherwise the range includes both ends: 0x100 to
    // 0x102 lets WM_KEYDOWN, WM_KEYUP and WM_CHAR through.
    if (min || max) {
        if (message < min || message > max) return false;
    }
    // A filter of -1 asks for messages without a window, such as those from PostThreadMessageW.
    // Any other non-null filter also accepts the window's descendants.
    if (filter == reinterpret_cast<HWND>(-1)) return window == nullptr;
    if (!filter) return true;
    std::lock_guard lock(Table().mutex);
    return IsSelfOrDescendantLocked(window, filter);
}

// The message loop's one step: sent messages, posted messages, WM_QUIT, WM_PAINT, WM_TIMER,
// in that order. Waits for one when asked.
bool Fetch(MSG* out, HWND filter, UINT min, UINT max, bool remove, bool wait) {
    auto q = MyQueue();
    for (;;) {
        // Sent messages are run here and not returned, since their senders are waiting. The filter
        // does not apply to them, and each pass of the outer loop drains them again.
        while (RunOneSent(*q)) {
        }
        {
            std::unique_lock lock(q->mutex);
            auto posted = q->posted; // Matches takes the table lock: test without ours held
            lock.unlock();
            for (size_t i = 0; i < posted.size(); ++i) {
                if (!Matches(filter, min, max, posted[i].hwnd, posted[i].message)) continue;
                lock.lock();
                // The queue was unlocked during the filter test, so the message is looked up again
                // by its contents, and skipped if it has gone. Should two be identical, the first
                // one serves.
                auto it = std::find_if(q->posted.begin(), q->posted.end(), [&](const MSG& m) {
                    return m.hwnd == posted[i].hwnd && m.message == posted[i].message &&
                           m.wParam == posted[i].wParam && m.lParam == posted[i].lParam &&
                           m.time == posted[i].time;
                });
                if (it == q->posted.end()) {
                    lock.unlock();
                    continue;
                }
                *out = *it;
                if (remove) q->posted.erase(it);
                return true;
            }
            lock.lock();
            // Reached only when no posted message passed the filter. A peek without removal leaves
            // the flag set, so WM_QUIT is reported again; once removed, later calls can wait as
            // usual.
            if (q->quit && (!(min || max) || (WM_QUIT >= min && WM_QUIT <= max))) {
                *out = {nullptr, WM_QUIT, static_cast<WPARAM>(q->quitCode), 0, Now(), {}};
                if (remove) q->quit = false;
                return true;
            }
            // Cleared before looking for a window to paint. A WakeThread call that comes after
            // this sets it again, so the wait below returns at once and the new request is not
            // lost.
            q->paintHint = false;
        }
        if (!(min || max) || (WM_PAINT >= min && WM_PAINT <= max)) {
            HWND paint;
            {
                std::lock_guard lock(Table().mutex);
                paint = NextPaintWindowLocked(q->threadId, filter == reinterpret_cast<HWND>(-1)
                                                               ? reinterpret_cast<HWND>(1)
                                                               : filter);
            }
            if (paint) {
                *out = {paint, WM_PAINT, 0, 0, Now(), {}};
                return true;
            }
        }
        std::unique_lock lock(q->mutex);
        const uint64_t now = wce::clock::NowUs();
        uint64_t next = wce::clock::kForever;
        for (Timer& t : q->timers) {
            if (t.due <= now) {
                lock.unlock();
                bool match = Matches(filter, min, max, t.window, WM_TIMER);
                lock.lock();
                if (!match) continue;
                *out = {t.window, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.proc), Now(), {}};
                // The next period counts from now, not from the missed deadline, so a late timer
                // does not produce a burst. A 100 ms timer noticed 250 ms late gives one message
                // and is next due 100 ms from now.
                if (remove) t.due = now + uint64_t(t.elapse) * 1000u;
                return true;
            }
            // Collects the earliest deadline still ahead, so that the wait ends in time for it.
            // With no such timer it stays at forever.
            next = std::min(next, t.due);
        }
        if (!wait) return false;
        auto ready = [&] {
            return !q->sent.empty() || !q->posted.empty() || q->quit || q->paintHint;
        };
        // Whether the wait ends by a wake-up or by the deadline, the loop starts over and checks
        // the sources in their usual order.
        wce::clock::Wait(q->wake, lock, next, ready);
    }
}

std::vector<HWND> TopLevelWindows() {
    State& s = Table();
    std::lock_guard lock(s.mutex);
    Window* desktop = PeekLocked(s.desktop);
    // Returns a copy, so a broadcast can go through the windows without the table lock while their
    // procedures run and perhaps create or destroy windows.
    return desktop ? desktop->children : std::vector<HWND>{};
}

// Sends to a window of another thread and waits, running messages sent to this thread
// meanwhile (unless block is set), until done or the deadline.
bool SendAcross(DWORD threadId, HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool block,
                uint64_t deadline, LRESULT* result) {
    auto target = QueueOf(threadId);
    if (!target) return false;
    auto me = MyQueue();
    auto m = std::make_shared<SentMessage>();
    *m = {window, message, wParam, lParam, 0, false, me};
    {
        std::lock_guard lock(target->mutex);
        // Checked under the same lock that the exiting thread holds while it closes the queue and
        // collects its messages. A message is therefore refused here or answered with 0, and never
        // left behind with its sender waiting.
        if (target->closed) return false;
        target->sent.push_back(m);
        wce::clock::Notify(target->wake);
    }
    for (;;) {
        std::unique_lock lock(me->mutex);
        // Running incoming messages while waiting prevents a deadlock: if A sends to B and B's
        // procedure sends back to A, A must answer before B can finish. With block set, A attends
        // only to its own result.
        auto ready = [&] { return m->done || (!block && !me->sent.empty()); };
        if (!wce::clock::Wait(me->wake, lock, deadline, ready)) return false;
        if (m->done) {
            *result = m->result;
            return true;
        }
        // RunOneSent locks this same mutex.
        lock.unlock();
        RunOneSent(*me);
    }
}

// Translates a virtual key into a character for TranslateMessage, or 0 when there is none. Letters
// are lower case unless shift is down: 0x41 + 32 = 0x61, "a". Digits with shift give 0, and the
// number pad keys 0x60 to 0x69 give "0" to "9".
WCHAR CharOfKey(WPARAM key) {
    bool shift = GetKeyState(VK_SHIFT) < 0;
    if (key >= 'A' && key <= 'Z') return static_cast<WCHAR>(shift ? key : key + 32);
    if (key >= '0' && key <= '9' && !shift) return static_cast<WCHAR>(key);
    if (key >= 0x60 && key <= 0x69) return static_cast<WCHAR>('0' + key - 0x60);
    switch (key) {
    case VK_SPACE:
        return u' ';
    case VK_RETURN:
        return u'\r';
    case VK_BACK:
        return 8;
    case VK_TAB:
        return u'\t';
    case VK_ESCAPE:
        return 27;
    default:
        return 0;
    }
}

std::mutex namesMutex;
std::vector<std::u16string> registeredNames;

} // namespace

void EnsureThreadQueue() {
    MyQueue();
}

// Tells a thread to look for a window to paint. The hint makes its wait in Fetch return; which
// window needs painting is worked out there.
void WakeThread(DWORD threadId) {
    auto q = QueueOf(threadId);
    if (!q) return;
    std::lock_guard lock(q->mutex);
    q->paintHint = true;
    wce::clock::Notify(q->wake);
}

LRESULT CallProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC proc;
    {
        std::lock_guard lock(Table().mutex);
        Window* w = PeekLocked(window);
        if (!w) return 0;
        // Only the procedure pointer is read under the table lock. The call itself is made after
        // release, since procedures use functions that take the lock again. A window that is not
        // found gives 0.
        proc = w->proc;
    }
    return proc ? proc(window, message, wParam, lParam) : 0;
}

// Posts like PostMessageW, but with the screen position of the event, which GetMessagePos reports
// later.
bool PostInput(HWND window, UINT message, WPARAM wParam, LPARAM lParam, POINT pt) {
    DWORD thread = GetWindowThreadProcessId(window, nullptr);
    if (!thread) return false;
    return Post(QueueOf(thread), {window, message, wParam, lParam, Now(), pt});
}

void ForgetWindowMessages(HWND window, DWORD threadId) {
    auto q = QueueOf(threadId);
    if (!q) return;
    std::lock_guard lock(q->mutex);
    // Only posted messages and timers are dropped. Sent ones stay queued so that their senders get
    // an answer: CallProc returns 0 once the window is no longer found.
    std::erase_if(q->posted, [&](const MSG& m) { return m.hwnd == window; });
    std::erase_if(q->timers, [&](const Timer& t) { return t.window == window; });
}

void ResetQueues() {
    std::vector<std::shared_ptr<Queue>> all;
    {
        std::lock_guard lock(queuesMutex);
        // The list is copied first, so the map's lock is not held while each queue is locked.
        for (auto& [id, q] : queues)
            all.push_back(q);
    }
    for (auto& q : all) {
        std::lock_guard lock(q->mutex);
        q->posted.clear();
        q->timers.clear();
        q->quit = false;
        q->paintHint = false;
    }
}

} // namespace wce::user

using namespace wce::user;

LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_NCCREATE:
        // A WM_NCCREATE result of zero would refuse the creation of the window, so this case needs
        // its own answer.
        return TRUE;
    case WM_SETTEXT: {
        std::lock_guard lock(Table().mutex);
        Window* w = FindLocked(window);
        if (!w) return FALSE;
        w->text = ToString(reinterpret_cast<LPCWSTR>(lParam));
        return TRUE;
    }
    case WM_GETTEXT: {
        auto* text = reinterpret_cast<LPWSTR>(lParam);
        if (!text || wParam == 0) return 0;
        std::lock_guard lock(Table().mutex);
        Window* w = FindLocked(window);
        if (!w) return 0;
        // One unit of the buffer is kept for the terminator, and the result does not count it. The
        // test for a size of 0 above keeps the subtraction from wrapping round.
        size_t n = std::min(w->text.size(), static_cast<size_t>(wParam) - 1);
        std::copy_n(w->text.data(), n, text);
        text[n] = 0;
        return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
        std::lock_guard lock(Table().mutex);
        Window* w = FindLocked(window);
        return w ? static_cast<LRESULT>(w->text.size()) : 0;
    }
    case WM_ERASEBKGND:
        return DefaultEraseBackground(window, reinterpret_cast<HDC>(wParam));
    case WM_NCPAINT:
        DefaultNcPaint(window);
        return 0;
    case WM_PAINT:
        DefaultPaint(window);
        return 0;
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    default:
        return 0;
    }
}

LRESULT CallWindowProcW(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return proc ? proc(window, message, wParam, lParam) : 0;
}

UINT RegisterWindowMessageW(LPCWSTR name) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string key(name);
    std::lock_guard lock(namesMutex);
    for (size_t i = 0; i < registeredNames.size(); ++i)
        if (SameName(registeredNames[i], key)) return static_cast<UINT>(0xC000 + i);
    // 0x4000 names fill the range from 0xC000 to 0xFFFF, the last value that fits.
    if (registeredNames.size() >= 0x4000) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    registeredNames.push_back(std::move(key));
    return static_cast<UINT>(0xC000 + registeredNames.size() - 1);
}

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (window == HWND_BROADCAST) {
        for (HWND h : TopLevelWindows())
            PostMessageW(h, message, wParam, lParam);
        // A broadcast reports success whatever happened to the individual posts.
        return TRUE;
    }
    if (!window) return PostThreadMessageW(CurrentThreadId(), message, wParam, lParam);
    DWORD thread = GetWindowThreadProcessId(window, nullptr);
    if (!thread) return FALSE;
    return Post(QueueOf(thread), {window, message, wParam, lParam, Now(), {}});
}

BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
    return Post(QueueOf(threadId), {nullptr, message, wParam, lParam, Now(), {}});
}

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (window == HWND_BROADCAST) {
        for (HWND h : TopLevelWindows())
            SendMessageW(h, message, wParam, lParam);
        return 0;
    }
    DWORD thread = GetWindowThreadProcessId(window, nullptr);
    if (!thread && !IsWindow(window)) return 0;
    // A window of the calling thread is called directly, without passing through the queue, so it
    // overtakes messages posted earlier. A window that exists but reports no thread is also run on
    // the caller's thread.
    if (!thread || thread == CurrentThreadId()) return CallProc(window, message, wParam, lParam);
    LRESULT result = 0;
    SendAcross(thread, window, message, wParam, lParam, false, wce::clock::kForever, &result);
    return result;
}

LRESULT SendMessageTimeoutW(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT flags,
                            UINT timeout, DWORD_PTR* result) {
    DWORD thread = GetWindowThreadProcessId(window, nullptr);
    if (!thread && !IsWindow(window)) return 0;
    LRESULT r = 0;
    if (!thread || thread == CurrentThreadId()) {
        // The timeout applies only across threads; a direct call runs until the procedure returns.
        r = CallProc(window, message, wParam, lParam);
    } else if (!SendAcross(thread, window, message, wParam, lParam, (flags & SMTO_BLOCK) != 0,
                           wce::clock::DeadlineAfterMs(timeout), &r)) {
        SetLastError(ERROR_TIMEOUT);
        return 0;
    }
    if (result) *result = static_cast<DWORD_PTR>(r);
    return 1;
}

BOOL SendNotifyMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DWORD thread = GetWindowThreadProcessId(window, nullptr);
    if (!thread && !IsWindow(window)) return FALSE;
    if (!thread || thread == CurrentThreadId()) {
        CallProc(window, message, wParam, lParam);
        return TRUE;
    }
    auto target = QueueOf(thread);
    if (!target) return FALSE;
    auto m = std::make_shared<SentMessage>();
    *m = {window, message, wParam, lParam, 0, false, nullptr};
    std::lock_guard lock(target->mutex);
    if (target->closed) return FALSE;
    target->sent.push_back(m);
    wce::clock::Notify(target->wake);
    return TRUE;
}

BOOL GetMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax) {
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        // -1 is neither TRUE nor FALSE, and a loop that only tests for non-zero treats it as a
        // message. msg is not filled in then.
        return -1;
    }
    if (window && window != reinterpret_cast<HWND>(-1) && !IsWindow(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    Fetch(msg, window, filterMin, filterMax, true, true);
    lastMessage = *msg;
    return msg->message != WM_QUIT;
}

BOOL PeekMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax, UINT removeMsg) {
    if (!msg) return FALSE;
    if (!Fetch(msg, window, filterMin, filterMax, (removeMsg & PM_REMOVE) != 0, false))
        return FALSE;
    lastMessage = *msg;
    return TRUE;
}

BOOL TranslateMessage(const MSG* msg) {
    if (!msg || msg->message != WM_KEYDOWN) return FALSE;
    WCHAR ch = CharOfKey(msg->wParam);
    if (!ch) return FALSE;
    // Posted at the front so that the character comes before input already waiting. With the
    // key-down messages of A and B queued, the WM_CHAR for A is fetched before B's key-down. Time
    // and position are copied from the key message.
    return Post(MyQueue(), {msg->hwnd, WM_CHAR, ch, msg->lParam, msg->time, msg->pt}, true);
}

LRESULT DispatchMessageW(const MSG* msg) {
    if (!msg) return 0;
    // For a timer with a callback, lParam holds the function's address. It is called directly and
    // the window procedure is not involved.
    if (msg->message == WM_TIMER && msg->lParam) {
        reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, Now());
        return 0;
    }
    if (!msg->hwnd) return 0;
    DWORD thread = GetWindowThreadProcessId(msg->hwnd, nullptr);
    // A window procedure runs on the thread that owns the window, so a message for another
    // thread's window is refused here.
    if (thread && thread != CurrentThreadId()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    return CallProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

void PostQuitMessage(int exitCode) {
    auto q = MyQueue();
    std::lock_guard lock(q->mutex);
    q->quit = true;
    q->quitCode = exitCode;
    wce::clock::Notify(q->wake);
}

BOOL InSendMessage(void) {
    return inSend > 0;
}

DWORD GetMessagePos(void) {
    return static_cast<DWORD>(
        MAKELONG(static_cast<WORD>(lastMessage.pt.x), static_cast<WORD>(lastMessage.pt.y)));
}

LONG GetMessageTime(void) {
    return static_cast<LONG>(lastMessage.time);
}

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC proc) {
    DWORD thread = CurrentThreadId();
    if (window) {
        thread = GetWindowThreadProcessId(window, nullptr);
        if (!thread) return 0;
    }
    auto q = QueueOf(thread);
    if (!q) return 0;
    // Periods below 10 ms are raised to 10 ms.
    elapse = std::max(elapse, 10u);
    std::lock_guard lock(q->mutex);
    if (!window) {
        // A thread timer gets a fresh id.
        id = 1;
        // Takes the lowest number that no other windowless timer of this thread uses: with 1 and 2
        // taken, the new timer gets 3. The id passed in is ignored, and the caller needs the
        // returned one for KillTimer.
        while (std::any_of(q->timers.begin(), q->timers.end(),
                           [&](const Timer& t) { return !t.window && t.id == id; }))
            ++id;
    }
    // Setting a timer again with the same window and id replaces the old one and restarts its
    // period.
    std::erase_if(q->timers, [&](const Timer& t) { return t.window == window && t.id == id; });
    q->timers.push_back(
        {window, id, elapse, proc, wce::clock::NowUs() + uint64_t(elapse) * 1000u});
    // The thread may be waiting with a later deadline, or with none, so it is woken to take this
    // timer into account.
    wce::clock::Notify(q->wake);
    return id;
}

BOOL KillTimer(HWND window, UINT_PTR id) {
    DWORD thread = CurrentThreadId();
    if (window) {
        thread = GetWindowThreadProcessId(window, nullptr);
        if (!thread) return FALSE;
    }
    auto q = QueueOf(thread);
    if (!q) return FALSE;
    std::lock_guard lock(q->mutex);
    size_t removed =
        std::erase_if(q->timers, [&](const Timer& t) { return t.window == window && t.id == id; });
    if (!removed) SetLastError(ERROR_INVALID_PARAMETER);
    return removed > 0;
}
