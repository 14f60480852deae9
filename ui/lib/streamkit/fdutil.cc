// Descriptor utilities: status flags, and passing a descriptor over a local socket.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

#include "streamkit.h"

namespace {

// Control buffer for exactly one descriptor, aligned for cmsghdr.
union OneFd {
    // CMSG_SPACE includes the header and padding; the cmsghdr member gives the buffer the
    // alignment the CMSG macros expect.
    char buf[CMSG_SPACE(sizeof(int))];
    cmsghdr align;
};

// One data byte and room for one descriptor's control message.
void one_byte_message(msghdr *msg, iovec *iov, char *byte, OneFd *control) {
    *iov = iovec{byte, 1};
    *msg = msghdr{};
    // The descriptor travels as ancillary data beside a single data byte whose value is never
    // looked at.
    msg->msg_iov = iov;
    msg->msg_iovlen = 1;
    msg->msg_control = control->buf;
    msg->msg_controllen = sizeof control->buf;
}

// Closes every descriptor in each SCM_RIGHTS message, so that a rejected message leaves none open
// in this process. The count comes from the payload size, so a cmsg_len of CMSG_LEN(2 *
// sizeof(int)) closes two.
void close_received(msghdr *msg) {
    for (cmsghdr *c = CMSG_FIRSTHDR(msg); c != nullptr; c = CMSG_NXTHDR(msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        const std::size_t n = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < n; ++i) {
            int fd;
            // CMSG_DATA need not be aligned for int, so the descriptor is copied out rather than
            // read through a cast.
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
            close(fd);
        }
    }
}

}  // namespace

// Replaces the whole status-flag word and returns the old one, so the caller can restore it later;
// the F_SETFL call is skipped when nothing changes, and -1 comes back with errno set.
extern "C" CORVO_EXPORT int fdf_set(int fd, int flags) noexcept {
    const int old = fcntl(fd, F_GETFL);
    if (old == -1) return -1;
    if (old != flags && fcntl(fd, F_SETFL, flags) == -1) return -1;
    return old;
}

// Example: with old flags O_RDWR and bits O_NONBLOCK, sets O_RDWR|O_NONBLOCK and returns O_RDWR.
extern "C" CORVO_EXPORT int fdf_set_flags(int fd, int bits) noexcept {
    const int old = fcntl(fd, F_GETFL);
    if (old == -1) return -1;
    if ((old & bits) != bits && fcntl(fd, F_SETFL, old | bits) == -1) return -1;
    return old;
}

extern "C" CORVO_EXPORT int fdf_clear_flags(int fd, int bits) noexcept {
    const int old = fcntl(fd, F_GETFL);
    if (old == -1) return -1;
    if ((old & bits) != 0 && fcntl(fd, F_SETFL, old & ~bits) == -1) return -1;
    return old;
}

extern "C" CORVO_EXPORT int fdpass_send_fd(int socket, int fd) noexcept {
    char byte = 0;
    iovec iov;
    OneFd control{};
    msghdr msg;
    one_byte_message(&msg, &iov, &byte, &control);
    cmsghdr *c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
    // MSG_NOSIGNAL makes a closed peer give EPIPE rather than a SIGPIPE.
    const ssize_t r = sendmsg(socket, &msg, MSG_NOSIGNAL);
    if (r != 1) {
        syslog(LOG_ERR, "%s: sendmsg failed (%zd): %m", "fdpass_send_fd", r);
        return -1;
    }
    return 0;
}

extern "C" CORVO_EXPORT int fdpass_read_fd(int socket) noexcept {
    char byte;
    iovec iov;
    OneFd control{};
    msghdr msg;
    one_byte_message(&msg, &iov, &byte, &control);
    // MSG_CMSG_CLOEXEC gives the received descriptor close-on-exec as it arrives, with no window
    // before an fcntl call.
    const ssize_t r = recvmsg(socket, &msg, MSG_CMSG_CLOEXEC);
    if (r != 1) {
        syslog(LOG_ERR, "%s: recvmsg failed (%zd): %m", "fdpass_read_fd", r);
        // With r negative no message arrived, so there is nothing to close.
        if (r > 0) close_received(&msg);
        return -1;
    }
    const cmsghdr *c = CMSG_FIRSTHDR(&msg);
    // More than one descriptor, or a cut control message: take none of them.
    if ((msg.msg_flags & MSG_CTRUNC) || c == nullptr || c->cmsg_level != SOL_SOCKET ||
        c->cmsg_type != SCM_RIGHTS || c->cmsg_len != CMSG_LEN(sizeof(int))) {
        close_received(&msg);
        return -1;
    }
    int fd;
    std::memcpy(&fd, CMSG_DATA(c), sizeof fd);
    return fd;
}
