// The stream connection to the audit daemon: one per process, kept open between
// records, dropped and reopened when the audit daemon was restarted.
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "corvo/unique_fd.h"
#include "pidlookup.h"
#include "tollgate_internal.h"

namespace tollgate {
namespace {

constexpr int kSendBufferSize = 20480;
// A hung audit daemon must not hold every login of the calling daemon for ever.
constexpr int kSendTimeoutSeconds = 5;
// After EPIPE the audit daemon was restarted; a few fresh connections are enough.
constexpr int kMaxReconnects = 3;

int g_sock = -1;

void close_connection() {
    if (g_sock >= 0) close(g_sock);
    g_sock = -1;
}

int auditd_connect() {
    corvo::UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) {
        log_audit_error("auditd_connect", "socket open");
        return -1;
    }
    const int size = kSendBufferSize;
    if (setsockopt(fd.get(), SOL_SOCKET, SO_SNDBUF, &size, sizeof size) != 0) {
        log_audit_error("auditd_connect", "failed to set socket options");
    }
    const timeval timeout{kSendTimeoutSeconds, 0};
    setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, kSocketPath, sizeof kSocketPath);
    if (connect(fd.get(), reinterpret_cast<const sockaddr *>(&addr),
                offsetof(sockaddr_un, sun_path) + sizeof kSocketPath) != 0) {
        log_audit_error("auditd_connect", "failed to connect to auditd");
        return -1;
    }
    g_sock = fd.release();
    return 0;
}

// Writes the whole record; a short send is continued, never taken for the end.
// MSG_NOSIGNAL: an audit daemon that went away gives EPIPE instead of killing us.
bool write_record(const audit_msg *record) {
    const unsigned char *p = record->am_bytes;
    std::size_t left = sizeof record->am_bytes;
    while (left > 0) {
        const ssize_t n = send(g_sock, p, left, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

int socket_deliver(const audit_msg *record) noexcept {
    for (int attempt = 0;; ++attempt) {
        if (g_sock < 0) {
            if (!auditd_running() || access(kSocketPath, F_OK) != 0) {
                logging(LOG_DEBUG, "auditd not running");
                return -1;
            }
            if (auditd_connect() != 0) return -1;
            logging(LOG_DEBUG, "Connected to auditd");
        }
        if (write_record(record)) return static_cast<int>(sizeof record->am_bytes);

        const int err = errno;
        close_connection();
        if (!auditd_running()) {
            logging(LOG_DEBUG, "auditd is not running");
            return -1;
        }
        if (access(kSocketPath, F_OK) != 0) {
            logging(LOG_DEBUG, "auditd-radius is not running");
            return -1;
        }
        if (err != EPIPE || attempt >= kMaxReconnects) {
            log_audit_error("notify_auditd", "write to auditd failed");
            return -1;
        }
        logging(LOG_DEBUG, "auditd was restarted. connecting to the new auditd");
    }
}

}  // namespace tollgate

extern "C" CORVO_EXPORT int auditd_running(void) noexcept {
    return pid_get_process(tollgate::kPidPath) > 0 ? 1 : 0;
}
