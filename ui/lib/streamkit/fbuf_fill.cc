// The fill step of the buffered reader: make room, wait with poll (serving the
// side channel and the daemon's interleave hook), read what is there.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "corvo/errno_guard.h"
#include "fbuf_internal.h"
#include "messages_internal.h"
#include "quillkit.h"

namespace streamkit {
namespace {

void (*g_interleave)(void);
int (*g_poll_timeout)(void);
void (*g_term_reason)(int);

std::size_t room(const fbuf *fb) {
    return static_cast<std::size_t>(fb->fb_buffer + fb->fb_size - (fb->fb_ptr + fb->fb_left));
}

// Grows the capacity by `more` bytes unless that passes a non-zero maximum
// (errno EMSGSIZE).
bool grow(fbuf *fb, std::uint32_t more) {
    const std::uint64_t want = static_cast<std::uint64_t>(fb->fb_size) + more;
    if ((fb->fb_max != 0 && want > fb->fb_max) || want >= INT_MAX) {
        errno = EMSGSIZE;
        return false;
    }
    const std::ptrdiff_t cursor = fb->fb_ptr - fb->fb_buffer;
    char *bigger = static_cast<char *>(std::realloc(fb->fb_buffer, want + 1));
    if (bigger == nullptr) return false;
    fb->fb_buffer = bigger;
    fb->fb_ptr = bigger + cursor;
    fb->fb_size = static_cast<std::uint32_t>(want);
    return true;
}

// At least kMinRoom bytes after the data: move the data to the start or grow.
bool make_room(fbuf *fb) {
    if (fb->fb_left == 0) fb->fb_ptr = fb->fb_buffer;
    while (room(fb) < kMinRoom) {
        if (fb->fb_ptr == fb->fb_buffer) {
            if (!grow(fb, kGrowStep)) return false;
        } else {
            std::memmove(fb->fb_buffer, fb->fb_ptr, static_cast<std::size_t>(fb->fb_left));
            fb->fb_ptr = fb->fb_buffer;
            ext(fb)->cut_lf = ext(fb)->cut_cr = -1;  // the consumed lines are gone
        }
    }
    fb->fb_ptr[fb->fb_left] = '\0';  // the data stays a string wherever it moved
    return true;
}

int wait_ms(const fbuf *fb, bool nonblocking_try) {
    if (nonblocking_try) return 0;
    int ms = fb->fb_timeout > 0 ? fb->fb_timeout * 1000 : -1;
    if (g_poll_timeout != nullptr) {
        const int cap = g_poll_timeout();
        if (cap > 0 && (ms < 0 || cap * 1000 < ms)) ms = cap * 1000;
    }
    return ms;
}

// The unconsumed data fills the buffer's maximum and holds no end of a line or
// token: no read can help. The callers' results stay what they were (no line; for
// the XML reader, end of input), but errno says EMSGSIZE so that a daemon can tell
// this from a clean close, and the log says it once per reader.
void report_overlong(fbuf *fb) {
    if (errno != EMSGSIZE || ext(fb)->overlong_logged) return;
    ext(fb)->overlong_logged = true;
    logging(LOG_ERR,
            "fbuf: input on descriptor %d holds a line or token longer than the buffer's "
            "maximum of %u bytes",
            fb->fb_fd, fb->fb_max != 0 ? fb->fb_max : fb->fb_size);
}

void log_poll(const char *what) {
    STREAMKIT_LOG(LOG_ERR, LIBVRX_FBUF_POLL, "Unable to poll input stream for command '%s' : %s",
                  "fbuf pipe", what);
}

void serve_side_channel(fbuf *fb, short revents) {
    char scratch[1024];
    if (revents & POLLIN) {
        if (fb->fb_side_handler != nullptr) {
            fb->fb_side_handler(fb->fb_side_fd, scratch);
        } else if (read(fb->fb_side_fd, scratch, sizeof scratch) == 0) {
            ext(fb)->side_eof = true;
        }
    } else if (revents & (POLLHUP | POLLERR | POLLNVAL)) {
        // Hang-up without data: the writer is gone; polling it again would spin.
        ext(fb)->side_eof = true;
    }
}

// Reads into the room; the poll result told that the descriptor has something
// (data, hang-up). Returns bytes, 0 for end of input, or -2 to wait again.
int read_ready(fbuf *fb, bool probe) {
    int avail = 0;
    if (ioctl(fb->fb_fd, FIONREAD, &avail) == 0 && avail > 0 &&
        static_cast<std::size_t>(avail) > room(fb)) {
        // One read takes everything; under a maximum, read what fits (a refused
        // growth is no error here).
        corvo::ErrnoGuard keep;
        grow(fb, static_cast<std::uint32_t>(static_cast<std::size_t>(avail) - room(fb)));
    }
    char *at = fb->fb_ptr + fb->fb_left;
    const ssize_t n = read(fb->fb_fd, at, room(fb));
    if (n > 0) {
        at[n] = '\0';
        if (fb->fb_record != nullptr) feed_record(fb, at, static_cast<std::size_t>(n));
        if (fb->fb_trace != nullptr) fb->fb_trace(fb, at, static_cast<int>(n));
        fb->fb_left += static_cast<int>(n);
        return static_cast<int>(n);
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return -2;
    fb->fb_flags |= probe ? FBUF_EOF_PROBED : FBUF_EOF;
    return 0;
}

}  // namespace

int fill(fbuf *fb, int retries, bool probe) {
    if (fb->fb_flags & FBUF_EOF_PROBED) {
        if (probe) return 0;
        fb->fb_flags = (fb->fb_flags & ~FBUF_EOF_PROBED) | FBUF_EOF;
    }
    if (fb->fb_flags & FBUF_EOF) return 0;
    if (!make_room(fb)) {
        report_overlong(fb);
        return 0;
    }
    // A non-blocking reader with a retry count never waits: each empty look is
    // one would-block.
    const bool nonblocking_try = (fb->fb_flags & FBUF_NONBLOCK) && retries > 0;
    for (;;) {
        const bool side = fb->fb_side_fd > 0 && !ext(fb)->side_eof;
        pollfd fds[2] = {{fb->fb_fd, POLLIN, 0}, {side ? fb->fb_side_fd : -1, POLLIN, 0}};
        const int rc = poll(fds, 2, wait_ms(fb, nonblocking_try));
        if (rc < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            STREAMKIT_LOG(LOG_ERR, LIBVRX_FBUF_SELECT,
                          "Unable to select input stream for command '%s': %s", "fbuf pipe",
                          std::strerror(err));
            errno = err;
            return 0;
        }
        if (rc == 0 && !nonblocking_try) {
            if (g_interleave != nullptr) {
                g_interleave();
                continue;
            }
            if (g_term_reason != nullptr) g_term_reason(3);
            return 0;
        }
        if (fds[1].revents != 0) serve_side_channel(fb, fds[1].revents);
        const short ev = fds[0].revents;
        if (ev & POLLNVAL) {
            log_poll("file descriptor not open");
            return 0;
        }
        if ((ev & POLLERR) && !(ev & POLLIN)) {
            if (g_term_reason != nullptr) g_term_reason(2);
            log_poll("exceptional condition occurred on socket or device");
            return 0;
        }
        if (ev & (POLLIN | POLLHUP | POLLERR)) {
            const int n = read_ready(fb, probe);
            if (n >= 0) return n;
        } else if (!nonblocking_try || fds[1].revents != 0) {
            continue;  // only the side channel was ready
        }
        if (nonblocking_try || (fb->fb_flags & FBUF_NONBLOCK)) {
            if (retries > 0 && --retries == 0) {
                errno = EAGAIN;
                return -1;
            }
        }
        if (ev & POLLHUP) return 0;
    }
}

bool ready_without_waiting(fbuf *fb) {
    if (fb->fb_flags & FBUF_EOF) return false;
    pollfd p = {fb->fb_fd, POLLIN | POLLPRI, 0};
    return poll(&p, 1, 0) > 0 && p.revents != 0;
}

}  // namespace streamkit

using namespace streamkit;

extern "C" CORVO_EXPORT void set_fbuf_process_interleave_func(void (*func)(void)) noexcept {
    g_interleave = func;
}

extern "C" CORVO_EXPORT void set_fbuf_interleave_poll_timeout_func(int (*func)(void)) noexcept {
    g_poll_timeout = func;
}

extern "C" CORVO_EXPORT void set_fbuf_update_netconf_term_reason(void (*func)(int)) noexcept {
    g_term_reason = func;
}
