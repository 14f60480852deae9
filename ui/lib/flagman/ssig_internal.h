// What the daemon-signalling files share: the report callbacks and the stop loop.
#pragma once

#include <sys/types.h>

#include <cstddef>

#include "flagman.h"

namespace flagman {

struct Reports {
    ssig_status_func_t status;
    ssig_report_func_t progress, error, warning, trace;
};

// The installed callbacks; no-ops until ssig_init.
const Reports &report();

// "UNNAMED" for a missing name, so that no message formats a null string.
inline const char *shown(const char *name) { return name != nullptr ? name : "UNNAMED"; }

// While a stop waits, the daemon's pid file is read again: a daemon that has
// released it, or one started anew, ends the wait.
struct PidfileWatch {
    const char *name;
    const char *pidfile;
    bool check_lock;
};

// Sends sig up to `tries` times with escalation and waits; 0 when the process is
// gone (or, with a watch, its pid file says it was restarted), 1 when not.
int stop_process(pid_t pid, int sig, int tries, int secs, bool quiet, const PidfileWatch *watch);

constexpr std::size_t kPidfilePathSize = 1024;

// "<prefix>/var/run/<daemon>_<lrname>.pid" for a daemon run once per logical
// router; false for a name that is empty or holds '/', or a path too long.
bool lr_pidfile(char (&buf)[kPidfilePathSize], const char *daemon, const char *lrname);

// Sleeps for ms milliseconds.
void sleep_ms(long ms);

}  // namespace flagman
