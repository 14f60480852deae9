// A library whose constructor raises SIGHUP and records what it saw meanwhile.
#include <pthread.h>
#include <signal.h>

extern "C" {
__attribute__((visibility("default"))) int lg_held_in_constructor = -1;
__attribute__((visibility("default"))) int lg_pending_in_constructor = -1;
}

namespace {
__attribute__((constructor)) void raise_hangup() {
    sigset_t mask, pending;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    lg_held_in_constructor = sigismember(&mask, SIGHUP) == 1 && sigismember(&mask, SIGTERM) == 1;
    raise(SIGHUP);
    sigpending(&pending);
    lg_pending_in_constructor = sigismember(&pending, SIGHUP) == 1;
}
}  // namespace
