// Server sockets of the stand-in daemons and their stop signal.
#include "tool_support/server_socket.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "corvo/unique_fd.h"

namespace tool_support {
namespace {

volatile std::sig_atomic_t g_stop = 0;

void on_stop(int) { g_stop = 1; }

}  // namespace

int bind_local(const char *path, int type) {
    sockaddr_un addr{};
    if (std::strlen(path) >= sizeof addr.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    unlink(path);
    corvo::UniqueFd fd(socket(AF_LOCAL, type | SOCK_CLOEXEC, 0));
    if (!fd) return -1;
    addr.sun_family = AF_LOCAL;
    std::memcpy(addr.sun_path, path, std::strlen(path) + 1);
    // On failure the holder closes the socket and keeps bind's or listen's errno.
    if (bind(fd.get(), reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        (type == SOCK_STREAM && listen(fd.get(), 16) != 0)) {
        return -1;
    }
    return fd.release();
}

void stop_on_signals() {
    struct sigaction sa {};
    sa.sa_handler = on_stop;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

bool stop_requested() { return g_stop != 0; }

}  // namespace tool_support
