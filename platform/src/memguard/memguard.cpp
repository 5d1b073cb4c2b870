// The memory-fault guard. One SIGSEGV/SIGBUS handler is installed on first use; each thread
// keeps a chain of active guard frames. A fault raised by a memory access while the thread has
// a frame jumps back to it; any other fault goes to whatever handled it before.
#include "wce/memguard.h"

#include <atomic>
#include <csetjmp>
#include <csignal>
#include <pthread.h>
#include <ucontext.h>

namespace {

struct GuardFrame {
    sigjmp_buf resume;
    GuardFrame* outer;
};

// Initial-exec TLS: reading it in the signal handler never allocates.
__attribute__((tls_model("initial-exec"))) thread_local GuardFrame* t_innermost = nullptr;

struct sigaction g_previous_segv;
struct sigaction g_previous_bus;
pthread_once_t g_install_once = PTHREAD_ONCE_INIT;

// Hands a fault that no guard takes to the handler that was there before ours, with the
// signal mask that handler asked for, or restores the default action. Returning re-runs the
// faulting access, which then ends the program as it would have without the guard.
void PassOn(int sig, siginfo_t* info, void* ucontext) {
    const struct sigaction& previous = sig == SIGBUS ? g_previous_bus : g_previous_segv;
    const bool takesInfo = (previous.sa_flags & SA_SIGINFO) != 0;
    if (takesInfo || (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN)) {
        sigset_t mask = previous.sa_mask;
        if (!(previous.sa_flags & SA_NODEFER)) sigaddset(&mask, sig);
        pthread_sigmask(SIG_BLOCK, &mask, nullptr);
        if (takesInfo) {
            previous.sa_sigaction(sig, info, ucontext);
        } else {
            previous.sa_handler(sig);
        }
        return;
    }
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(sig, &fallback, nullptr);
    // A signal sent by a process is not raised again by returning: send it once more.
    if (!info || info->si_code <= 0) raise(sig);
}

void OnFault(int sig, siginfo_t* info, void* ucontext) {
    GuardFrame* frame = t_innermost;
    if (frame && info && info->si_code > 0) {
        t_innermost = frame->outer;
        // The jump does not return through the handler, which would have put back the
        // signal mask of the moment of the fault: put it back here.
        pthread_sigmask(SIG_SETMASK, &static_cast<ucontext_t*>(ucontext)->uc_sigmask, nullptr);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        siglongjmp(frame->resume, 1);
    }
    PassOn(sig, info, ucontext);
}

void InstallHandlers() {
    struct sigaction action = {};
    action.sa_sigaction = OnFault;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigaction(SIGSEGV, &action, &g_previous_segv);
    sigaction(SIGBUS, &action, &g_previous_bus);
}

} // namespace

BOOL WceGuardedCall(void (*body)(void* context), void* context) {
    if (!body) return FALSE;
    pthread_once(&g_install_once, InstallHandlers);
    GuardFrame frame;
    frame.outer = t_innermost;
    if (sigsetjmp(frame.resume, 0) != 0) return FALSE;
    t_innermost = &frame;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    body(context);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    t_innermost = frame.outer;
    return TRUE;
}
