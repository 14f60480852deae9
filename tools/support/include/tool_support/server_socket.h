// server_socket.h - what every stand-in daemon in tools/ does first: bind its local
// socket and serve until it is told to stop.
//
//     tool_support::stop_on_signals();
//     const int fd = tool_support::bind_local("/var/run/eventd_events", SOCK_DGRAM);
//     while (!tool_support::stop_requested()) { poll with a short timeout, serve ... }
#pragma once

namespace tool_support {

// A local socket of `type` (SOCK_DGRAM or SOCK_STREAM) bound at `path`, close-on-exec,
// a stale file at `path` removed first; a stream socket also listens. Returns the
// descriptor, or -1 with errno set.
int bind_local(const char *path, int type);

// Makes SIGTERM and SIGINT request a stop instead of ending the process.
void stop_on_signals();

// True once SIGTERM or SIGINT arrived after stop_on_signals.
bool stop_requested();

}  // namespace tool_support
