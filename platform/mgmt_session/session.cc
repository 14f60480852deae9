// Sessions: two stdio streams on one socket, read through an fbuf.
#include <fcntl.h>
#include <poll.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "session_internal.h"
#include "streamkit.h"

namespace {

int set_fd_nonblocking(int fd, bool on) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return -1;
    const int want = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    // F_SETFL is called only when the flag actually changes; the result is 0 or -1.
    return want == flags ? 0 : fcntl(fd, F_SETFL, want);
}

}  // namespace

extern "C" PLATFORM_EXPORT mgmt_peer *mgmt_peer_create(FILE *in, FILE *out, const char *name,
                                                       int flags) noexcept {
    // No flags are accepted yet, so any non-zero value is EINVAL.
    if (in == nullptr || out == nullptr || flags != 0) {
        errno = EINVAL;
        return nullptr;
    }
    // calloc zeroes the record, so every field not set below starts as NULL or 0.
    auto *s = static_cast<mgmt_peer *>(std::calloc(1, sizeof(mgmt_peer)));
    if (s == nullptr) return nullptr;
    s->mp_kind = MGMT_IF_PEER;
    // The name is optional; if copying it fails, the record is freed before returning NULL.
    if (name != nullptr && (s->mp_name = strdup(name)) == nullptr) {
        std::free(s);
        return nullptr;
    }
    // Element names keep their prefix; a peer's reply is never larger than this.
    s->mp_fbuf = fbuf_fdopen(fileno(in), 0);
    if (s->mp_fbuf == nullptr) {
        std::free(s->mp_name);
        std::free(s);
        return nullptr;
    }
    // 16u << 20 is 16 MiB, the most the reader will hold.
    s->mp_fbuf->fb_max = 16u << 20;
    s->mp_in = in;
    s->mp_out = out;
    return s;
}

extern "C" PLATFORM_EXPORT void mgmt_peer_close(mgmt_peer *s) noexcept {
    if (s == nullptr) return;
    // The reader does not own the descriptor: the input stream closes it once.
    fbuf_close(s->mp_fbuf);
    std::fclose(s->mp_in);
    std::fclose(s->mp_out);
    std::free(s->mp_name);
    std::free(s);
}

extern "C" PLATFORM_EXPORT const char *mgmt_peer_name(mgmt_peer *s) noexcept {
    return s != nullptr ? s->mp_name : nullptr;
}

extern "C" PLATFORM_EXPORT fbuf *mgmt_peer_get_fbuf(mgmt_peer *s, int which) noexcept {
    (void)which;  // a client session has one reader too
    return s != nullptr ? s->mp_fbuf : nullptr;
}

extern "C" PLATFORM_EXPORT int mgmt_peer_process_unsolicited(mgmt_peer *s, int flags) noexcept {
    (void)flags;
    if (s == nullptr || s->mp_fbuf == nullptr) return 0;
    fbuf *fb = s->mp_fbuf;
    if (fbuf_is_aborting(fb)) {
        // An aborting reader raises the process-wide abort flag, which makes later
        // mgmt_peer_flush_output calls return 1.
        cs_client_data.cc_abort = 1;
        return 1;
    }
    // Once end of input has been seen or probed, the session is reported as finished.
    if ((fb->fb_flags & (FBUF_EOF | FBUF_EOF_PROBED)) != 0) return 1;
    // A client that hung up without a word: readable, and nothing to read.
    pollfd pfd{fb->fb_fd, POLLIN, 0};
    // The poll uses a zero timeout and never blocks; a hang-up only counts when no bytes are
    // buffered (fb_left 0) and none are outstanding, so data still waiting is read first.
    if (fb->fb_left == 0 && poll(&pfd, 1, 0) == 1 && (pfd.revents & (POLLHUP | POLLERR)) != 0 &&
        fbuf_get_bytes_outstanding(fb) == 0)
        return 1;
    return 0;
}

extern "C" PLATFORM_EXPORT int mgmt_peer_flush_output(mgmt_peer *s) noexcept {
    if (s == nullptr) return 0;
    const bool failed = s->mp_out != nullptr && std::fflush(s->mp_out) != 0;
    // 1 when the flush fails or the abort flag is set, even if the flush itself succeeded.
    return failed || cs_client_data.cc_abort != 0 ? 1 : 0;
}

extern "C" PLATFORM_EXPORT int mgmt_peer_set_nonblocking(mgmt_peer *s, int on) noexcept {
    if (s == nullptr) return 0;
    const int fd = fileno(s->mp_in);
    const int flags = fcntl(fd, F_GETFL);
    // Only the input descriptor's earlier state is returned, and 0 if F_GETFL fails; errors from
    // setting either descriptor are ignored.
    const int previous = flags >= 0 && (flags & O_NONBLOCK) != 0 ? 1 : 0;
    set_fd_nonblocking(fd, on != 0);
    set_fd_nonblocking(fileno(s->mp_out), on != 0);
    return previous;
}

extern "C" PLATFORM_EXPORT int mgmt_peer_get_stream_in_timeout(mgmt_peer *s) noexcept {
    return s != nullptr && s->mp_fbuf != nullptr ? s->mp_fbuf->fb_timeout : 0;
}

extern "C" PLATFORM_EXPORT int mgmt_peer_set_stream_in_timeout(mgmt_peer *s, int seconds) noexcept {
    if (s == nullptr || s->mp_fbuf == nullptr) return 0;
    // The previous timeout is returned so a caller can restore it; 0 when there is no session or
    // reader.
    const int previous = s->mp_fbuf->fb_timeout;
    s->mp_fbuf->fb_timeout = seconds;
    return previous;
}

extern "C" PLATFORM_EXPORT int get_mgmt_interface_type(const void *record) noexcept {
    if (record == nullptr) return -1;
    int kind;
    // Reads the record's first sizeof(int) bytes as its kind; memcpy avoids assuming the pointer
    // is suitably aligned.
    std::memcpy(&kind, record, sizeof kind);
    return kind;
}
