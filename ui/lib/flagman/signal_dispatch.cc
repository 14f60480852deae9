// Dispatch of deferred signals from the daemon's own flow, and the fault handler.
#include <poll.h>
#include <syslog.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>

#include "corvo/errno_guard.h"
#include "flagman.h"
#include "signals_internal.h"

namespace flagman {
namespace {

// Signals whose system default is to be ignored: without a handler they are dropped.
bool quiet(int sig) {
    switch (sig) {
    case SIGURG:
    case SIGCONT:
    case SIGCHLD:
    case SIGIO:
    case SIGWINCH:
#ifdef SIGINFO
    case SIGINFO:
#endif
        return true;
    default:
        return false;
    }
}

const int *default_order(SignalState &s) {
    if (!s.order_filled) {
        for (int i = 0; i <= kMaxSignals; ++i) s.order[i] = i + 1;
        s.order_filled = true;
    }
    return s.order;
}

void dispatch_one(SignalState &s, int sig, bool unblock) {
    sigdelset(&s.pending, sig);
    const Handler &own = s.table[sig];
    if (own.func == SIG_IGN) return;
    if (unblock) sigprocmask(SIG_UNBLOCK, &s.deferred, &s.saved);
    if (own.func != SIG_DFL) {
        call_handler(own, sig);
    } else if (s.table[0].func != SIG_DFL) {
        if (s.table[0].func != SIG_IGN) call_handler(s.table[0], sig);
    } else if (!quiet(sig)) {
        std::exit(1);
    }
    if (unblock) sigprocmask(SIG_BLOCK, &s.deferred, &s.saved);
}

}  // namespace

void call_handler(const Handler &h, int sig) {
    if (h.action != nullptr) {
        // Registered for three arguments; the catcher kept no siginfo to pass on.
        h.action(sig, nullptr, nullptr);
    } else {
        h.func(sig);
    }
}

}  // namespace flagman

using namespace flagman;

extern "C" CORVO_EXPORT int pending_sigs(void) noexcept {
    SignalState &s = signals();
    sigprocmask(SIG_UNBLOCK, &s.deferred, &s.saved);
    sigprocmask(SIG_BLOCK, &s.deferred, &s.saved);
    int highest = s.highest;
    if (highest != 0) {
        for (int sig = highest + 1; sig < s.limit; ++sig)
            if (member(s.pending, sig)) highest = sig;
        s.highest = highest;
    }
    return highest;
}

extern "C" CORVO_EXPORT void handle_nsigs(int count, const int *sigs, int unblock) noexcept {
    SignalState &s = signals();
    if (sigisempty(&s.pending)) return;
    if (sigs == nullptr) {
        sigs = default_order(s);
        count = s.highest;
    }
    for (int i = 0; i < count; ++i) {
        const int sig = sigs[i];
        if (sig > 0 && sig < s.limit && member(s.pending, sig)) dispatch_one(s, sig, unblock != 0);
    }
    if (sigisempty(&s.pending)) s.highest = 0;
}

extern "C" CORVO_EXPORT void handle_sigs(void) noexcept {
    if (pending_sigs() != 0) handle_nsigs(0, nullptr, 0);
}

extern "C" CORVO_EXPORT void wait_sig(int secs) noexcept {
    SignalState &s = signals();
    if (sigisempty(&s.pending) && secs > 0) {
        // Unblocking and sleeping in one call: a signal that arrives between a
        // separate unblock and sleep would be caught before the sleep, which would
        // then last the full time.
        sigset_t during;
        sigprocmask(SIG_BLOCK, nullptr, &during);
        for (int sig = 1; sig < s.limit; ++sig)
            if (member(s.deferred, sig)) sigdelset(&during, sig);
        const struct timespec timeout = {secs, 0};
        const corvo::ErrnoGuard keep_errno;
        (void)ppoll(nullptr, 0, &timeout, &during);
    }
    handle_sigs();
}

extern "C" CORVO_EXPORT void signal_stktrc_handler(int sig) noexcept {
    const char *what = sig == SIGBUS    ? "Bus error! "
                       : sig == SIGSEGV ? "Segmentation Fault! "
                                        : "Unknown Fault! ";
    syslog(LOG_EMERG, "%s", "--------------------------------------\n");
    syslog(LOG_EMERG, "%s", what);
    closelog();
    // When the fault repeats on return, the system default ends the process.
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigaction(sig, &dfl, nullptr);
}
