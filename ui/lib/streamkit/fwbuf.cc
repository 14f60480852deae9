// The buffered writer's interface: writing, formatting, flushing, closing.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "corvo/errno_guard.h"
#include "fbuf_internal.h"
#include "fwbuf_internal.h"

namespace streamkit {

// The buffer granularity that fwbuf_set_bufsiz sets; it is shared by every writer.
extern std::size_t g_granularity;
// fwbuf_flush hands a null writer to this.
int flush_pending(std::uint32_t flags);

namespace {

constexpr int kQueueAttempts = 100;

// Interrupted, would-block and unreachable-network or unreachable-host errors count as nothing
// written rather than failure, so the caller queues the data instead of failing.
bool hard_error(int err) {
    return err != EINTR && err != EAGAIN && err != EWOULDBLOCK && err != ENETUNREACH &&
           err != EHOSTUNREACH;
}

// Write-through with nothing queued and no line end to fix: straight out.
// Returns the bytes written, or -1 on a hard error.
ssize_t write_direct(fwbuf *fw, const char *data, std::size_t length) {
    // A writer with FWBUF_DEFER writes at most 1024 bytes directly; write_impl queues the
    // remainder.
    std::size_t n = length;
    if ((fw->fwb_flags & FWBUF_DEFER) && n > 1024) n = 1024;
    const ssize_t w = write_nosigpipe(fw->fwb_fd, data, n, &writer(fw)->kind);
    if (w < 0) return hard_error(errno) ? -1 : 0;
    // The trace sees only the bytes that actually went out.
    if (w > 0 && fw->fwb_trace != nullptr) fw->fwb_trace(fw, data, static_cast<int>(w));
    return w;
}

// Merges the call's flags with the writer's own flags, minus the call-only bits. A deferred call
// turns off write-through, and FWBUF_RAW turns off line and CRLF handling. Returns the bytes
// written or queued, or -1.
int write_impl(fwbuf *fw, const char *data, std::size_t length, std::uint32_t flags) {
    fwbuf_valid(fw);
    std::uint32_t eff = flags | (fw->fwb_flags & ~kCallOnly);
    const bool deferred = (flags & FWBUF_DEFER) != 0;
    if (deferred) eff &= ~FWBUF_WRITETHRU;
    if (eff & FWBUF_RAW) eff &= ~(FWBUF_LINE | FWBUF_CRLF);
    const bool through = (eff & FWBUF_WRITETHRU) != 0;
    std::size_t done = 0;
    if (through) {
        // Queued data is flushed first so that new bytes cannot overtake it; if that flush fails,
        // the new data is still queued behind it and -1 is returned.
        if (fw->fwb_queued > 0 && flush_writer(fw, flags, false) < 0) {
            queue_data(fw, data, length, eff);
            return -1;
        }
        // The direct write is taken only with an empty queue and when line_end_room reports that
        // no line ends need changing.
        if (fw->fwb_queued == 0 && line_end_room(data, length, eff) == 0 && length > 0) {
            const ssize_t w = write_direct(fw, data, length);
            if (w < 0) return -1;
            done = static_cast<std::size_t>(w);
            if (done == length) return static_cast<int>(length);
        }
    }
    // Queues what fits, then flushes to make room and tries again, up to kQueueAttempts times. A
    // deferred call stops after one pass, so it may return less than `length`.
    for (int attempt = 0; attempt < kQueueAttempts; ++attempt) {
        done += queue_data(fw, data + done, length - done, eff);
        if (done == length || deferred) break;
        if (flush_writer(fw, flags, false) < 0) return -1;
    }
    // Write-through ends with a flush, so everything queued by this call has been sent before it
    // returns.
    if (through && flush_writer(fw, flags, false) < 0) return -1;
    return static_cast<int>(done);
}

}  // namespace
}  // namespace streamkit

using namespace streamkit;

// calloc zero-fills the Writer, and the returned pointer is its embedded public part. An empty
// queue has fbq_last pointing at fbq_first, so appending always writes through fbq_last.
extern "C" CORVO_EXPORT fwbuf *fwbuf_fdopen(int fd, uint32_t flags) noexcept {
    auto *w = static_cast<Writer *>(std::calloc(1, sizeof(Writer)));
    if (w == nullptr) return nullptr;
    auto *q = static_cast<fwbuf_queue *>(std::malloc(sizeof(fwbuf_queue)));
    if (q == nullptr) {
        std::free(w);
        return nullptr;
    }
    q->fbq_first = nullptr;
    q->fbq_last = &q->fbq_first;
    w->pub.fwb_fd = fd;
    w->pub.fwb_flags = flags;
    w->pub.fwb_queue = q;
    return &w->pub;
}

extern "C" CORVO_EXPORT int fwbuf_set_bufsiz(int size) noexcept {
    const int previous = static_cast<int>(g_granularity);
    // Rounds up to a power of two: 1000 gives 1024, 1025 gives 2048, and zero or a negative size
    // gives 1024. Returns the previous value.
    std::size_t want = size <= 0 ? 1024 : static_cast<std::size_t>(size);
    std::size_t g = 1;
    while (g < want) g <<= 1;  // the granularity is a power of two
    g_granularity = g;
    return previous;
}

extern "C" CORVO_EXPORT int fwbuf_write(fwbuf *fw, const char *data, uint32_t length,
                                        uint32_t flags) noexcept {
    if (fw == nullptr) {
        errno = EBADF;
        return -1;
    }
    fwbuf_valid(fw);
    if (length == 0) return 0;
    return write_impl(fw, data, length, flags);
}

extern "C" CORVO_EXPORT int fwbuf_puts(fwbuf *fw, const char *text, uint32_t flags) noexcept {
    // A null text writes nothing and reports 0; FWBUF_LINE is added to the caller's flags.
    if (text == nullptr) return 0;
    if (fw == nullptr) {
        errno = EBADF;
        return -1;
    }
    return write_impl(fw, text, std::strlen(text), flags | FWBUF_LINE);
}

extern "C" CORVO_EXPORT int fwbuf_printf(fwbuf *fw, uint32_t flags, const char *fmt, ...) noexcept {
    va_list ap;
    va_start(ap, fmt);
    const int r = fwbuf_vprintf(fw, flags, fmt, ap);
    va_end(ap);
    return r;
}

extern "C" CORVO_EXPORT int fwbuf_vprintf(fwbuf *fw, uint32_t flags, const char *fmt,
                                          va_list ap) noexcept {
    if (fw == nullptr) {
        errno = EBADF;
        return -1;
    }
    fwbuf_valid(fw);
    char stack[1024];
    va_list again;
    va_copy(again, ap);
    // This pass consumes `ap` and returns the full length needed. `again` is kept for a second
    // pass when the text did not fit, as when n is 1024, which leaves no room for the NUL.
    const int n = std::vsnprintf(stack, sizeof stack, fmt, ap);
    if (n < 0) {
        va_end(again);
        return -1;
    }
    int r;
    if (static_cast<std::size_t>(n) < sizeof stack) {
        r = write_impl(fw, stack, static_cast<std::size_t>(n), flags);
    } else {
        // Long messages go to the heap: a stack buffer of any size could overflow.
        char *heap = static_cast<char *>(std::malloc(static_cast<std::size_t>(n) + 1));
        if (heap == nullptr) {
            va_end(again);
            errno = ENOMEM;
            return -1;
        }
        std::vsnprintf(heap, static_cast<std::size_t>(n) + 1, fmt, again);
        r = write_impl(fw, heap, static_cast<std::size_t>(n), flags);
        std::free(heap);
    }
    va_end(again);
    return r;
}

extern "C" CORVO_EXPORT int fwbuf_writev(fwbuf *fw, const struct iovec *vector, int count,
                                         uint32_t flags) noexcept {
    if (fw == nullptr) {
        errno = EBADF;
        return -1;
    }
    fwbuf_valid(fw);
    int total = 0;
    for (int i = 0; i < count; ++i) {
        // Every element but the last is queued deferred and raw, so the pieces collect together
        // without line-end changes. Only the last element carries the caller's flags, and the
        // single flush below sends them all.
        const uint32_t f = i + 1 < count ? flags | FWBUF_DEFER | FWBUF_RAW : flags;
        const int r =
            write_impl(fw, static_cast<const char *>(vector[i].iov_base), vector[i].iov_len, f);
        if (r < 0) return -1;
        total += r;
    }
    const uint32_t eff = flags | (fw->fwb_flags & ~kCallOnly);
    if ((eff & FWBUF_WRITETHRU) && !(flags & FWBUF_DEFER) && flush_writer(fw, flags, false) < 0)
        return -1;
    return total;
}

extern "C" CORVO_EXPORT int fwbuf_flush(fwbuf *fw, uint32_t flags) noexcept {
    if (fw == nullptr) return flush_pending(flags);
    fwbuf_valid(fw);
    return flush_writer(fw, flags, false);
}

extern "C" CORVO_EXPORT int fwbuf_discard(fwbuf *fw, const char *marker) noexcept {
    if (fw == nullptr || marker == nullptr) return 0;
    fwbuf_valid(fw);
    return discard_from_marker(fw, marker);
}

extern "C" CORVO_EXPORT int fwbuf_close(fwbuf *fw, uint32_t flags) noexcept {
    if (fw == nullptr) {
        errno = EBADF;
        return -1;
    }
    fwbuf_valid(fw);
    // Closing forces write-through unless FWBUF_NOFORCE is given. A failed flush sets
    // FWBUF_NOFORCE, so the writer is freed anyway. Otherwise it is freed only once FWBUF_CLOSED
    // is set, and `fw` must not be used after that. Returns the bytes still queued, or -1.
    fw->fwb_flags |= FWBUF_CLOSING;
    const uint32_t f = (flags & FWBUF_NOFORCE) ? flags : flags | FWBUF_WRITETHRU;
    const int r = flush_writer(fw, f & ~FWBUF_NOFORCE, false);
    if (r < 0) fw->fwb_flags |= FWBUF_NOFORCE;
    if (fw->fwb_queued == 0) fw->fwb_flags &= ~FWBUF_PENDING;
    const int left = r < 0 ? -1 : fw->fwb_queued;
    if (fw->fwb_flags & (FWBUF_CLOSED | FWBUF_NOFORCE)) {
        // Keeps the flush's errno from being changed by free_writer.
        const corvo::ErrnoGuard keep_errno;
        free_writer(fw);
    }
    return left;
}

extern "C" CORVO_EXPORT int fwbuf_trace_tagged(fwbuf *fw, FILE *stream, const char *tag) noexcept {
    fwbuf_valid(fw);
    TaggedTrace *t = make_tagged_trace(stream, tag);
    if (t == nullptr) return 1;
    fw->fwb_trace_ctx = t;
    // The lambda captures nothing, so it converts to the plain function pointer. A null `data`
    // frees the context, as the reader's tagged trace does.
    fw->fwb_trace = [](fwbuf *w, const char *data, int length) {
        auto *ctx = static_cast<TaggedTrace *>(w->fwb_trace_ctx);
        if (data == nullptr) {
            std::free(ctx);
            w->fwb_trace_ctx = nullptr;
        } else if (ctx != nullptr) {
            print_tagged(ctx->stream, ctx->tag, data, length);
        }
    };
    return 0;
}
