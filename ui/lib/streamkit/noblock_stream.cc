// The stdio side of the non-blocking streams: the stream's own read, write and
// close functions, and the calls a daemon makes on such a stream.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "corvo/errno_guard.h"
#include "funopen.h"
#include "insist.h"
#include "noblock_internal.h"
#include "quillkit.h"

using namespace streamkit;

namespace {

// Passes read's result and errno straight to stdio.
int stream_read(void *c, char *buf, int size) {
    return static_cast<int>(
        read(static_cast<noblock_cookie *>(c)->fd, buf, static_cast<size_t>(size)));
}

// Appends to the last chunk, then to new ones; stops early when out of memory.
std::size_t enqueue(noblock_cookie *cookie, const char *buf, std::size_t size) {
    std::size_t taken = 0;
    // Fills the tail room of the last chunk first. For example, 5000 bytes with 1000 bytes of room
    // leave 4000 bytes for one new chunk. A failed malloc stops the loop and returns the partial
    // count.
    if (cookie->queue.prev != &cookie->queue) {
        Chunk *last = chunk_of(cookie->queue.prev);
        const std::size_t room = static_cast<std::size_t>(last->data + kChunkData - last->end);
        const std::size_t n = room < size ? room : size;
        std::memcpy(last->end, buf, n);
        last->end += n;
        taken = n;
    }
    while (taken < size) {
        auto *c = static_cast<Chunk *>(std::malloc(sizeof(Chunk)));
        if (c == nullptr) break;
        const std::size_t n = size - taken < kChunkData ? size - taken : kChunkData;
        std::memcpy(c->data, buf + taken, n);
        c->start = c->data;
        c->end = c->data + n;
        c->link.next = &cookie->queue;
        c->link.prev = cookie->queue.prev;
        cookie->queue.prev->next = &c->link;
        cookie->queue.prev = &c->link;
        taken += n;
    }
    cookie->outstanding += taken;
    return taken;
}

int stream_write(void *c, const char *buf, int size) {
    auto *cookie = static_cast<noblock_cookie *>(c);
    // A stream whose descriptor is already closed, or that has failed, takes no more data.
    if (cookie->close_state == kClosed) {
        errno = EBADF;
        return -1;
    }
    if (cookie->flags & kFailed) {
        errno = cookie->error;
        return -1;
    }
    const std::size_t taken = enqueue(cookie, buf, static_cast<std::size_t>(size));
    // One flush attempt; on failure errno is already set by fail.
    if (flush_queue(cookie) < 0) return -1;
    // Anything left waits for noblock_write_ready.
    if (cookie->queue.next != &cookie->queue) register_write_ready(cookie);
    // Nothing could be queued because malloc failed, which is reported as EAGAIN. Otherwise the
    // count is of bytes queued, not of bytes written.
    if (taken == 0) {
        errno = EAGAIN;
        return -1;
    }
    return static_cast<int>(taken);
}

int stream_close(void *c) {
    auto *cookie = static_cast<noblock_cookie *>(c);
    // From here cookie_of no longer finds this cookie, so the public calls treat the stream as
    // unknown.
    untrack_cookie(cookie);  // the stream is going away; the cookie may stay
    if (cookie->flags & kFailed) {
        const int err = cookie->error;
        free_cookie(cookie);
        errno = err;
        return -1;
    }
    cookie->close_state = kCloseRequested;
    // If the queue empties, flush_queue closes the descriptor. The guard keeps the errno of a
    // failed flush or close across free_cookie.
    const int r = flush_queue(cookie);
    if (r < 0 || cookie->close_state == kClosed) {
        const corvo::ErrnoGuard keep_errno;
        free_cookie(cookie);
        return r < 0 ? -1 : 0;
    }
    // Returns 0 with output still queued; noblock_write_ready writes the rest, closes the
    // descriptor and frees the cookie.
    register_write_ready(cookie);  // the rest goes out, then the descriptor closes
    return 0;
}

const char *name_of(FILE *stream) {
    const noblock_cookie *c = cookie_of(stream);
    return c != nullptr ? c->name : "no-name";
}

void purge(FILE *stream, noblock_cookie *cookie) {
    if (cookie != nullptr) {
        cancel_write_ready(cookie);
        drop_queue(cookie);
    }
    // Our queue is dropped first, then stdio's own buffer, so nothing already written to the
    // stream reaches the descriptor.
    fpurge(stream);
}

}  // namespace

extern "C" CORVO_EXPORT FILE *noblock_fdopen(int fd, const char *name,
                                             struct ev_context *ctx) noexcept {
    // calloc leaves flags, close_state (kOpen), the generator fields, the list links and
    // outstanding all zero. The self-linked queue is empty.
    auto *cookie = static_cast<noblock_cookie *>(std::calloc(1, sizeof(noblock_cookie)));
    char *copy = strdup(name != nullptr ? name : "no-name");
    FILE *stream = nullptr;
    if (cookie != nullptr && copy != nullptr) {
        cookie->co_evc = ctx;
        cookie->fd = fd;
        cookie->queue.next = cookie->queue.prev = &cookie->queue;
        cookie->name = copy;
        stream = funopen(cookie, stream_read, stream_write, nullptr, stream_close);
    }
    // Both buffers are freed on any failure, and the caller always sees ENOMEM.
    if (stream == nullptr) {
        std::free(copy);
        std::free(cookie);
        errno = ENOMEM;
        return nullptr;
    }
    // The stream is known only after funopen, so tracking starts here.
    cookie->stream = stream;
    track_cookie(cookie);
    return stream;
}

extern "C" CORVO_EXPORT int noblock_fgets(char *buffer, int size, FILE *stream) noexcept {
    // errno is cleared first, so a failed fgets that sets no error counts as "no data yet".
    errno = 0;
    if (fgets(buffer, size, stream) != nullptr) return 0;
    if (feof(stream)) return -1;
    const int err = errno;
    // Transient conditions return 0 and clear the stream's error flag so later reads proceed; only
    // EOF and real errors return -1.
    if (err == EINTR || err == EAGAIN || err == EWOULDBLOCK || err == 0) {
        clearerr(stream);
        return 0;
    }
    if (err != ENETUNREACH && err != EHOSTUNREACH) {
        logging(LOG_ERR, "noblock_fgets: read from %s failed: %s", name_of(stream),
                std::strerror(err));
    }
    errno = err;
    return -1;
}

extern "C" CORVO_EXPORT int noblock_outstanding(FILE *stream) noexcept {
    INSIST(stream != NULL);
    const noblock_cookie *c = cookie_of(stream);
    // Counts only the library's queue, not stdio's buffer, and is 0 for an unknown stream.
    return c != nullptr ? static_cast<int>(c->outstanding) : 0;
}

extern "C" CORVO_EXPORT int noblock_fpurge(FILE *stream) noexcept {
    INSIST(stream != NULL);
    purge(stream, cookie_of(stream));
    return 0;
}

extern "C" CORVO_EXPORT int noblock_abort(FILE *stream) noexcept {
    INSIST(stream != NULL);
    noblock_cookie *cookie = cookie_of(stream);
    purge(stream, cookie);
    char name[256];
    // The name is copied because fclose frees the cookie.
    std::snprintf(name, sizeof name, "%s", cookie != nullptr ? cookie->name : "no-name");
    if (cookie != nullptr) {
        // With kFailed set, stream_close frees the cookie at once without flushing and reports
        // ECONNABORTED, an error that is not logged.
        cookie->flags |= kFailed;
        cookie->error = ECONNABORTED;
    }
    if (fclose(stream) == 0) return 0;
    const corvo::ErrnoGuard keep_errno;
    if (keep_errno.saved() != ECONNABORTED) {
        logging(LOG_NOTICE, "noblock_abort: %s: fclose: %s", name,
                std::strerror(keep_errno.saved()));
    }
    return -1;
}

extern "C" CORVO_EXPORT int noblock_assign_generator(FILE *stream, noblock_generator_t generator,
                                                     noblock_generator_t release,
                                                     uintptr_t arg) noexcept {
    noblock_cookie *cookie = cookie_of(stream);
    if (cookie == nullptr) {
        errno = EINVAL;
        return -1;
    }
    // Only one generator at a time; registering readiness lets noblock_write_ready start calling
    // it.
    INSIST(cookie->co_genfunc == NULL);
    cookie->co_genfunc = generator;
    cookie->co_genrelease = release;
    cookie->co_genarg = arg;
    register_write_ready(cookie);
    return 0;
}

extern "C" CORVO_EXPORT void noblock_clear_generator(FILE *stream) noexcept {
    noblock_cookie *cookie = cookie_of(stream);
    INSIST(cookie != NULL);
    INSIST(cookie->co_genfunc);
    if (cookie->co_genrelease != nullptr) cookie->co_genrelease(cookie->fd, cookie->co_genarg);
    cookie->co_genfunc = nullptr;
    cookie->co_genrelease = nullptr;
    cookie->co_genarg = 0;
    // With output still queued, readiness stays registered until noblock_write_ready drains the
    // queue.
    if (cookie->queue.next == &cookie->queue) cancel_write_ready(cookie);
}

extern "C" CORVO_EXPORT int noblock_generator_registered(FILE *stream) noexcept {
    const noblock_cookie *cookie = cookie_of(stream);
    return cookie != nullptr && cookie->co_genfunc != nullptr ? 1 : 0;
}
