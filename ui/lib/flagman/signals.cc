// Registration of signal handlers: most signals are deferred to the daemon's
// main loop; a few must act at once and are installed directly.
#include <cerrno>
#include <csignal>

#include "corvo/errno_guard.h"
#include "flagman.h"
#include "signals_internal.h"

namespace flagman {
namespace {

SignalState g_state;

// Never deferred: their handlers must run at the moment they happen. A
// synchronous fault that is blocked kills the process without its handler, and
// one caught only to be handled later would fault again at once.
bool immediate(int sig) {
    switch (sig) {
    case SIGTRAP:
    case SIGABRT:
    case SIGALRM:
    case SIGSEGV:
    case SIGBUS:
    case SIGILL:
    case SIGFPE:
        return true;
    default:
        return false;
    }
}

// Runs in signal context: only notes the signal.
void catcher(int sig) {
    if (sig > g_state.highest) g_state.highest = sig;
    sigaddset(&g_state.pending, sig);
}

Handler handler_of(const struct sigaction &act) {
    return {act.sa_handler, (act.sa_flags & SA_SIGINFO) != 0 ? act.sa_sigaction : nullptr};
}

// Installs act for a deferred signal: the catcher in its place, the signal blocked.
int install_deferred(int sig, const struct sigaction &act, struct sigaction *oact) {
    SignalState &s = signals();
    struct sigaction copy = act;
    copy.sa_handler = catcher;  // one argument: SA_SIGINFO would make it a three-argument call
    copy.sa_flags &= ~SA_SIGINFO;
    sigaddset(&s.deferred, sig);
    sigprocmask(SIG_BLOCK, &s.deferred, &s.saved);
    return sigaction(sig, &copy, oact);
}

// Returns sig to the system's action, unblocked and no longer deferred.
int install_system(int sig, const struct sigaction &act, struct sigaction *oact) {
    SignalState &s = signals();
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    sigprocmask(SIG_UNBLOCK, &one, nullptr);
    sigdelset(&s.deferred, sig);
    return sigaction(sig, &act, oact);
}

int register_one(int sig, const struct sigaction &act, struct sigaction *oact) {
    SignalState &s = signals();
    const Handler previous = s.table[sig];
    const bool was_deferred = member(s.deferred, sig);
    // Putting the library's own catcher back (old = reg_sig(s, h); ...; reg_sig(s, old))
    // keeps the registered handler; storing the catcher would re-pend the signal forever.
    if (act.sa_handler != catcher) s.table[sig] = handler_of(act);
    int rc;
    if (act.sa_handler != SIG_DFL || s.table[0].func != SIG_DFL) {
        rc = immediate(sig) ? sigaction(sig, &act, oact) : install_deferred(sig, act, oact);
    } else {
        rc = install_system(sig, act, oact);
    }
    if (rc != 0) {
        const corvo::ErrnoGuard keep_errno;
        s.table[sig] = previous;
        if (!was_deferred) sigdelset(&s.deferred, sig);
    }
    return rc;
}

// Sets the default handler and defers (or releases) every signal that has no
// handler of its own.
int register_default(const struct sigaction &act, struct sigaction *oact) {
    SignalState &s = signals();
    s.table[0] = handler_of(act);
    struct sigaction plain = {};
    plain.sa_handler = SIG_DFL;
    plain.sa_mask = act.sa_mask;
    plain.sa_flags = act.sa_flags & ~SA_SIGINFO;
    for (int sig = 1; sig < s.limit; ++sig) {
        if (s.table[sig].func != SIG_DFL || immediate(sig) || sig == SIGKILL || sig == SIGSTOP)
            continue;
        // The C library's reserved signals refuse (EINVAL); nothing to do for them.
        (void)register_one(sig, plain, nullptr);
    }
    if (oact != nullptr) oact->sa_handler = SIG_DFL;
    return 0;
}

}  // namespace

SignalState &signals() {
    SignalState &s = g_state;
    if (!s.initialised) {
        s.initialised = true;
        s.highest = 0;
        sigemptyset(&s.pending);
        sigemptyset(&s.deferred);
        sigemptyset(&s.empty);
        sigemptyset(&s.saved);
        s.limit = NSIG < kMaxSignals ? NSIG : kMaxSignals;
        for (Handler &h : s.table) h = {SIG_DFL, nullptr};
    }
    return s;
}

}  // namespace flagman

using namespace flagman;

extern "C" CORVO_EXPORT int reg_sigact(int sig, const struct sigaction *act,
                                       struct sigaction *oact) noexcept {
    SignalState &s = signals();
    if (sig < 0 || sig >= s.limit || (act != nullptr && act->sa_handler == SIG_ERR) ||
        (sig == 0 && act == nullptr)) {
        errno = EINVAL;
        return -1;
    }
    if (act == nullptr) return sigaction(sig, nullptr, oact);
    return sig == 0 ? register_default(*act, oact) : register_one(sig, *act, oact);
}

extern "C" CORVO_EXPORT flagman_handler_t reg_sig(int sig, flagman_handler_t handler) noexcept {
    struct sigaction act = {}, old = {};
    act.sa_handler = handler;
    sigemptyset(&act.sa_mask);
    if (reg_sigact(sig, &act, &old) != 0) return SIG_ERR;
    return old.sa_handler;
}

extern "C" CORVO_EXPORT int block_sigs(void) noexcept {
    SignalState &s = signals();
    return sigprocmask(SIG_BLOCK, &s.deferred, &s.saved);
}

extern "C" CORVO_EXPORT int enable_sigs(void) noexcept {
    SignalState &s = signals();
    return sigprocmask(SIG_UNBLOCK, &s.deferred, &s.saved);
}

extern "C" CORVO_EXPORT int sigisempty(const sigset_t *set) noexcept {
    if (set == nullptr) return 1;
    return sigisemptyset(set) == 1 ? 1 : 0;
}

extern "C" CORVO_EXPORT int setup_signal_handler(int sig, flagman_handler_t handler) noexcept {
    struct sigaction act = {};
    act.sa_handler = handler;
    sigfillset(&act.sa_mask);
    return sigaction(sig, &act, nullptr);
}
