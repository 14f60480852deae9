// sink_socket.h - the daemon sinks' server sockets and their stop signal.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

namespace sink_socket {

// A local socket of `type` bound at path, a stale file there removed first; a stream
// socket also listens. -1 on failure.
inline int bind_local(const char *path, int type) {
    unlink(path);
    const int fd = socket(AF_LOCAL, type | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_LOCAL;
    std::strncpy(addr.sun_path, path, sizeof addr.sun_path - 1);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        (type == SOCK_STREAM && listen(fd, 16) != 0)) {
        if (fd >= 0) close(fd);
        return -1;
    }
    return fd;
}

// Set by SIGTERM and SIGINT once stop_on_signals ran.
inline volatile std::sig_atomic_t stop_requested = 0;

inline void stop_on_signals() {
    struct sigaction sa {};
    sa.sa_handler = [](int) { stop_requested = 1; };
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

}  // namespace sink_socket
