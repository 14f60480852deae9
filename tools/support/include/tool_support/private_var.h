// private_var.h - a private /var for tests that use the daemons' fixed paths.
//
// The event and audit clients and their sinks meet at fixed paths under /var/run.
// A test program calls enter_private_var() first thing in main: as root it moves
// into private mount, IPC and network namespaces with a fresh tmpfs on /var, so the
// host's /var, System V IPC and network are never touched; the namespaces go away
// with the process.
#pragma once

#include <string>

namespace tool_support {

// Enters private mount, IPC and network namespaces with a tmpfs on /var holding
// run/, db/ and tmp/. Must run before any thread exists. Returns "" when the
// process now has its private /var, otherwise why not (not root, unshare or mount
// refused).
std::string enter_private_var();

// Writes `value` to a file under /proc/sys; false when the kernel refuses it.
bool write_proc(const char *path, const std::string &value);

}  // namespace tool_support
