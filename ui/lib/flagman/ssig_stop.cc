// Signalling a process and stopping it with escalation.
#include <signal.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "ssig_internal.h"

namespace flagman {
namespace {

// kill(pid, 0) succeeds for a zombie and fails with EPERM for a process of
// another user: only ESRCH means the process is gone.
bool exists(pid_t pid) { return kill(pid, 0) == 0 || errno != ESRCH; }

// Waits up to ms milliseconds, in steps of at most 250, for the process to end;
// 0 when it is gone, 1 when it is still there.
int ssig_wait_gone(pid_t pid, long ms) {
    for (long waited = 0; exists(pid); waited += 250) {
        if (waited >= ms) return 1;
        sleep_ms(ms - waited < 250 ? ms - waited : 250);
    }
    return 0;
}

const char *next_signal_text(int sig) {
    return sig == SIGTERM ? "another terminate" : sig == SIGKILL ? "a kill" : "another signal";
}

// With a watch: 0 when the pid file shows the daemon released it or started anew.
bool pidfile_says_done(const PidfileWatch &w, pid_t pid) {
    const pid_t now = ssig_read_pidfile(w.name, w.pidfile, false, w.check_lock);
    if (now == 0) return true;
    if (now == pid) return false;
    report().trace("%s restarted: old pid %u, new pid %u", shown(w.name), pid, now);
    return true;
}

// Waits up to secs seconds after one signal; true when the wait may end.
bool wait_after_signal(pid_t pid, int secs, bool first, bool quiet, const PidfileWatch *watch) {
    for (int s = 0; s < secs; ++s) {
        if (ssig_wait_gone(pid, 1000) == 0) return true;
        if (watch != nullptr && pidfile_says_done(*watch, pid)) return true;
        if (first && !quiet && secs >= 4 && s == 1) {
            if (watch != nullptr)
                report().progress("%s signalled but still running, waiting %d seconds more\n",
                                  shown(watch->name), secs - 2);
            else
                report().progress("pid %u signalled but still running, waiting %d seconds more\n",
                                  pid, secs - 2);
        }
    }
    return false;
}

}  // namespace

void sleep_ms(long ms) {
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

int stop_process(pid_t pid, int sig, int tries, int secs, bool quiet, const PidfileWatch *watch) {
    if (pid <= 0) return 1;
    for (int attempt = 0; attempt < tries; ++attempt) {
        if (kill(pid, sig) != 0) {
            if (errno == ESRCH) return 0;  // already gone: what was asked for
            break;
        }
        if (attempt + 2 == tries && sig == SIGTERM) sig = SIGKILL;  // the last attempt kills
        if (wait_after_signal(pid, secs, attempt == 0, quiet, watch)) return 0;
        if (!quiet && attempt + 1 < tries) {
            if (watch != nullptr)
                report().progress("%s still running, sending %s signal\n", shown(watch->name),
                                  next_signal_text(sig));
            else
                report().progress("pid %u still running, sending %s signal\n", pid,
                                  next_signal_text(sig));
        }
    }
    if (watch != nullptr)
        report().progress("%s pid %u failed to terminate", shown(watch->name), pid);
    else
        report().progress("error: %u: %s", pid, std::strerror(errno));
    return 1;
}

}  // namespace flagman

using namespace flagman;

extern "C" CORVO_EXPORT int ssig_send(pid_t pid, const char *name, int sig, int level, bool notify,
                                      const char *tag) noexcept {
    if (pid <= 0) return 1;  // 0 is no process; below 0 a group, -1 every process
    name = shown(name);
    report().trace("daemon: signal: %s sig%d -> %u", name, sig, pid);
    const int err = kill(pid, sig) == 0 ? 0 : errno;
    report().status(level,
                    "signaling '%s', pid %u, signal %u, status %d with notification errors %s",
                    name, pid, sig, err, notify ? "enabled" : "disabled");
    if (err == 0 || !notify) return 0;
    if (err == ESRCH) {
        report().warning("non-existant process %u, %s (%s)", pid, name, shown(tag));
        return 0;
    }
    if (err == EPERM) report().error("could not signal(%u) pid %u: permission denied", sig, pid);
    return 1;
}

extern "C" CORVO_EXPORT int ssig_die_hard_pid(pid_t pid, int sig, int tries, int secs,
                                              bool quiet) noexcept {
    return stop_process(pid, sig, tries, secs, quiet, nullptr);
}
