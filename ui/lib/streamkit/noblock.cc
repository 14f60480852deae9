// Non-blocking stdio streams: what the descriptor does not take is queued in
// chunks and written when the event library reports the descriptor writable;
// a close with output queued completes once the queue has drained.
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "evlib.h"
#include "funopen.h"
#include "insist.h"
#include "noblock_internal.h"
#include "quillkit.h"

namespace streamkit {
namespace {

constexpr char kFlush[] = "noblock_write_flush";

// Pushed at the head by track_cookie; a cookie leaves it when its stream closes, even while its
// queue still drains.
noblock_cookie *g_cookies;  // every cookie whose stream is still open

// Only valid while the queue is non-empty.
Chunk *first_chunk(noblock_cookie *cookie) { return chunk_of(cookie->queue.next); }

ssize_t queued_in_first(noblock_cookie *cookie) {
    const Chunk *c = first_chunk(cookie);
    return c->end - c->start;
}

// Clears readiness and the queue, then records err so stream_write and stream_close report it
// later.
int fail(noblock_cookie *cookie, int err) {
    cancel_write_ready(cookie);
    drop_queue(cookie);
    cookie->flags |= kFailed;
    cookie->error = err;
    errno = err;
    return -1;
}

// Writes the first chunk; 0 when it is out (or nothing is queued), 1 when the
// descriptor would block, -1 when the stream failed.
int write_first(noblock_cookie *cookie) {
    ssize_t sent = 0;
    for (int retries = 3; cookie->queue.next != &cookie->queue;) {
        Chunk *c = first_chunk(cookie);
        const ssize_t left = queued_in_first(cookie);
        const ssize_t n =
            write_nosigpipe(cookie->fd, c->start, static_cast<size_t>(left), &cookie->kind);
        if (n > 0) {
            c->start += n;
            cookie->outstanding -= static_cast<size_t>(n);
            sent += n;
            if (c->start < c->end) {
                retries = 3;
                continue;
            }
            free_first_chunk(cookie);
            return 0;
        }
        // A zero-byte write is treated as a reset connection.
        const int err = n == 0 ? ECONNRESET : errno;
        if (err == EAGAIN || err == EWOULDBLOCK) return 1;
        if (err == ECONNRESET || err == EPIPE) {
            logging(LOG_ERR, "%s: sending %zd (sent %zd) bytes to %s: connection closed", kFlush,
                    left, sent, cookie->name);
            return fail(cookie, ECONNRESET);
        }
        if (err == EINTR || err == ENETUNREACH || err == EHOSTUNREACH) {
            if (--retries > 0) continue;
            logging(LOG_ERR, "%s: sending to %s (sent %zd) looping: %s", kFlush, cookie->name, sent,
                    std::strerror(err));
            return fail(cookie, err);
        }
        logging(LOG_ERR, "%s: sending %zd (sent %zd) bytes to %s failed: %s", kFlush, left, sent,
                cookie->name, std::strerror(err));
        return fail(cookie, err);
    }
    return 0;
}

}  // namespace

int noblock_fd(const noblock_cookie *cookie) { return cookie->fd; }

void register_write_ready(noblock_cookie *cookie) {
    // kWriteReady makes repeated registration a no-op; a failed evSelectFD aborts through
    // INSIST_ERRNO.
    if (cookie->flags & kWriteReady) return;
    cookie->flags |= kWriteReady;
    INSIST_ERRNO(evSelectFD(cookie->co_evc, noblock_fd(cookie), get_ev_write_value(),
                            noblock_write_ready, cookie, &cookie->co_evid) == 0);
}

void cancel_write_ready(noblock_cookie *cookie) {
    if (!(cookie->flags & kWriteReady)) return;
    cookie->flags &= ~kWriteReady;
    INSIST_ERRNO(evDeselectFD(cookie->co_evc, cookie->co_evid) == 0);
}

// Returns r when the chunk failed or would block, or 0 when it went out but more is queued. The
// descriptor is closed only once the queue is empty and a close was requested.
int flush_queue(noblock_cookie *cookie) {
    if (cookie->queue.next != &cookie->queue) {
        const int r = write_first(cookie);
        if (r != 0 || cookie->queue.next != &cookie->queue) return r;
    }
    if (cookie->close_state == kCloseRequested) {
        // kClosed is set before close, so free_cookie never closes the descriptor again, even when
        // close fails.
        cookie->close_state = kClosed;
        if (close(cookie->fd) != 0) {
            const int err = errno;
            logging(LOG_ERR, "%s: close of %s failed: %s", kFlush, cookie->name,
                    std::strerror(err));
            return fail(cookie, err);
        }
    }
    return 0;
}

void noblock_write_ready(evContext, void *uap, int fd, int) {
    auto *cookie = static_cast<noblock_cookie *>(uap);
    INSIST(cookie != NULL);
    // The generator runs only while output is queued, before the flush.
    if (cookie->co_genfunc != nullptr && cookie->queue.next != &cookie->queue) {
        cookie->co_genfunc(fd, cookie->co_genarg);
    }
    // A failure on an open stream leaves the cookie in place with kFailed, so the next
    // stream_write reports it.
    const int r = flush_queue(cookie);
    // The stream was closed while output was queued: nothing else will free it.
    if (cookie->close_state == kClosed || (r < 0 && cookie->close_state == kCloseRequested)) {
        free_cookie(cookie);
        return;
    }
    // With a generator attached, readiness stays registered even when the queue is empty.
    if (cookie->queue.next == &cookie->queue && cookie->co_genfunc == nullptr) {
        cancel_write_ready(cookie);
    }
}

// prev_open of the new head is not set here; noblock_fdopen's calloc leaves it null.
void track_cookie(noblock_cookie *cookie) {
    cookie->next_open = g_cookies;
    if (g_cookies != nullptr) g_cookies->prev_open = cookie;
    g_cookies = cookie;
}

void untrack_cookie(noblock_cookie *cookie) {
    // A null stream marks an already untracked cookie, so stream_close and a later free_cookie can
    // both call this.
    if (cookie->stream == nullptr) return;
    if (cookie->prev_open != nullptr) cookie->prev_open->next_open = cookie->next_open;
    if (cookie->next_open != nullptr) cookie->next_open->prev_open = cookie->prev_open;
    if (g_cookies == cookie) g_cookies = cookie->next_open;
    cookie->next_open = cookie->prev_open = nullptr;
    cookie->stream = nullptr;
}

// Linear search. It finds nothing for a closed stream or for one not made by noblock_fdopen.
noblock_cookie *cookie_of(FILE *stream) {
    for (noblock_cookie *c = g_cookies; c != nullptr; c = c->next_open) {
        if (c->stream == stream) return c;
    }
    return nullptr;
}

void drop_queue(noblock_cookie *cookie) {
    while (cookie->queue.next != &cookie->queue) free_first_chunk(cookie);
}

void free_first_chunk(noblock_cookie *cookie) {
    Chunk *c = first_chunk(cookie);
    // Only the unwritten part of the chunk is subtracted, matching what write_first has already
    // taken off.
    cookie->outstanding -= static_cast<size_t>(c->end - c->start);
    c->link.prev->next = c->link.next;
    c->link.next->prev = c->link.prev;
    std::free(c);
}

void free_cookie(noblock_cookie *cookie) {
    cancel_write_ready(cookie);
    drop_queue(cookie);
    // The release callback runs before the descriptor is closed, so it still sees a valid fd.
    if (cookie->co_genrelease != nullptr) cookie->co_genrelease(cookie->fd, cookie->co_genarg);
    // Never leak the descriptor of a failed or aborted stream.
    if (cookie->close_state != kClosed) close(cookie->fd);
    untrack_cookie(cookie);
    std::free(cookie->name);
    std::free(cookie);
}

}  // namespace streamkit
