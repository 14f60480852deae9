// auditd_sink.h - a small audit daemon that prints the accounting records it gets.
//
// It deletes a lock file left from an earlier run, writes "/var/run/auditd.pid",
// creates the TACACS+ ring when asked, listens on "/var/run/auditd_events" and
// prints one line per record, from the socket ("socket ...") or from a ring slot
// ("ring slot N ..."), until SIGTERM or SIGINT. SIGUSR1 removes the ring while
// the socket stays open. It then removes the ring, the
// socket, the pid file and the lock file.
#pragma once

#include <cstdio>

namespace auditd_sink {

struct Options {
    bool ring = false;  // create the shared ring as the audit daemon does
};

// Serves until SIGTERM or SIGINT; 0 after a clean stop, 1 when it cannot start.
int run(const Options &options, std::FILE *out);

}  // namespace auditd_sink
