// The signal tables shared by registration and dispatch.
#pragma once

#include <signal.h>

namespace flagman {

// What a daemon registered for one signal; entry 0 of the table is the default.
struct Handler {
    void (*func)(int);                         // SIG_DFL, SIG_IGN or a function
    void (*action)(int, siginfo_t *, void *);  // set when registered with SA_SIGINFO
};

constexpr int kMaxSignals = 128;

struct SignalState {
    bool initialised;
    int limit;  // signal numbers lie below it: min(128, NSIG)
    bool order_filled;
    int order[kMaxSignals + 1];
    sigset_t pending;   // caught and not yet dispatched
    sigset_t deferred;  // caught by the catcher, blocked outside windows
    sigset_t saved;     // the mask before the last block or unblock
    sigset_t empty;
    volatile sig_atomic_t highest;  // highest signal caught since the set was last emptied
    Handler table[kMaxSignals];
};

// The process-wide state, set up on first use.
SignalState &signals();
// True for a member of the set; glibc answers -1 (truthy) past its range.
inline bool member(const sigset_t &set, int sig) { return sigismember(&set, sig) == 1; }
// Calls a registered handler the way it was registered.
void call_handler(const Handler &h, int sig);

}  // namespace flagman
