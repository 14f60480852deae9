// nosigpipe_internal.h - writing to a peer that may be gone without dying of SIGPIPE.
#pragma once

#include <sys/types.h>

namespace streamkit {

// What a descriptor turned out to be, learnt on the first write.
enum class FdKind : int { Unknown = 0, Socket = 1, Other = 2 };

// write(2) that reports a closed reader as EPIPE and never raises SIGPIPE in
// the process: sockets through send(MSG_NOSIGNAL); pipes with SIGPIPE blocked
// for the call and a SIGPIPE it raised taken back before unblocking.
ssize_t write_nosigpipe(int fd, const void *data, size_t length, FdKind *kind);

}  // namespace streamkit
