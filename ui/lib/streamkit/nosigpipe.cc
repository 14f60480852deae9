// Writes that turn SIGPIPE into EPIPE.
#include "corvo/errno_guard.h"
#include "nosigpipe_internal.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include "sysio.h"

namespace streamkit {

ssize_t write_nosigpipe(int fd, const void *data, size_t length, FdKind *kind) {
    if (*kind != FdKind::Other) {
        const ssize_t n = sysio_ops.send(fd, data, length, MSG_NOSIGNAL);
        if (n >= 0 || errno != ENOTSOCK) {
            *kind = FdKind::Socket;
            return n;
        }
        *kind = FdKind::Other;
    }
    sigset_t pipe_only, old;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_only, &old);
    sigset_t pending;
    sigpending(&pending);
    const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
    const ssize_t n = sysio_ops.write(fd, data, length);
    const corvo::ErrnoGuard keep_errno;  // the write's, past the signal clean-up
    if (n < 0 && keep_errno.saved() == EPIPE && !was_pending) {
        // The signal this write raised is pending on the thread: take it back.
        const timespec zero{};
        while (sigtimedwait(&pipe_only, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return n;
}

}  // namespace streamkit
