// Flushing writers, the pending list of writers that still hold data, and
// freeing a writer once its data is out.
#include <cerrno>
#include <cstdlib>
#include <unistd.h>

#include "fwbuf_internal.h"
#include "insist.h"

namespace streamkit {
namespace {

Writer *g_pending;  // first writer on the pending list
int g_pending_count;

// Pushes at the head; listed makes a second add a no-op.
void pending_add(Writer *w) {
    if (w->listed) return;
    w->listed = true;
    w->prev = nullptr;
    w->next = g_pending;
    if (g_pending != nullptr) g_pending->prev = w;
    g_pending = w;
    ++g_pending_count;
    w->pub.fwb_flags |= FWBUF_PENDING;
}

void close_descriptor(fwbuf *fw) {
    if (fw->fwb_fd >= 0) close(fw->fwb_fd);
    fw->fwb_fd = -1;
    fw->fwb_flags |= FWBUF_CLOSED;
}

// The writer's queue is empty: a closing writer closes its descriptor.
void drained(fwbuf *fw, bool whole_list) {
    fw->fwb_flags &= ~FWBUF_PENDING;
    if (fw->fwb_flags & FWBUF_CLOSING) {
        close_descriptor(fw);
        if (!whole_list) pending_remove(writer(fw));
    }
}

enum class Step { Partial, Done, Stop, Burn, Hard };

// Writes (or with discarding drops) from the first buffer once.
Step write_first(fwbuf *fw, std::uint32_t eff, int *result, int *err) {
    fwbuf_buffer *b = queue_first(fw);
    std::size_t len = static_cast<std::size_t>(b->fbb_end - b->fbb_unwritten);
    // The writer's own FWBUF_DEFER flag, not the call's, caps each write at 1024 bytes.
    if ((fw->fwb_flags & FWBUF_DEFER) && len > 1024) len = 1024;
    const bool discard = (eff & FWBUF_DISCARD) != 0;
    const ssize_t n = discard
                          ? static_cast<ssize_t>(len)
                          : write_nosigpipe(fw->fwb_fd, b->fbb_unwritten, len, &writer(fw)->kind);
    if (n > 0) {
        fw->fwb_queued -= static_cast<int>(n);
        *result += static_cast<int>(n);
        if (!discard && fw->fwb_trace != nullptr)
            fw->fwb_trace(fw, b->fbb_unwritten, static_cast<int>(n));
        b->fbb_unwritten += n;
        if (b->fbb_unwritten < b->fbb_end) return Step::Partial;
        queue_drop_first(fw);
        return Step::Done;
    }
    // A zero-byte write ends the loop the same way as a full descriptor.
    if (n == 0) return Step::Stop;  // nothing taken: as if it would block
    *err = errno;
    if (*err == EINTR || *err == ENETUNREACH || *err == EHOSTUNREACH) return Step::Burn;
    if (*err == EAGAIN || *err == EWOULDBLOCK || *err == ENOBUFS) return Step::Stop;
    // FWBUF_FAILED makes every later flush_writer return -1 at its first check.
    fw->fwb_flags |= FWBUF_FAILED;
    return Step::Hard;
}

}  // namespace

// Relies on free_writer clearing fwb_queue.
void fwbuf_valid(const fwbuf *fwbp) { INSIST(fwbp->fwb_queue != NULL); }

void pending_remove(Writer *w) {
    if (!w->listed) return;
    if (w->prev != nullptr) w->prev->next = w->next;
    if (w->next != nullptr) w->next->prev = w->prev;
    if (g_pending == w) g_pending = w->next;
    w->listed = false;
    w->next = w->prev = nullptr;
    --g_pending_count;
    w->pub.fwb_flags &= ~FWBUF_PENDING;
}

// Returns -1 at once, without touching errno, for a writer that is failed, closed or marked not to
// flush. Otherwise the call flags are merged with the writer's own flags, minus the ones in
// kCallOnly. Discarding forces write-through, so every buffer is dropped in one call. A deferring
// call clears write-through, so at most one buffer goes out.
int flush_writer(fwbuf *fw, std::uint32_t flags, bool whole_list) {
    if (fw->fwb_flags & (FWBUF_NOFLUSH | FWBUF_FAILED | FWBUF_CLOSED)) return -1;
    std::uint32_t eff = flags | (fw->fwb_flags & ~kCallOnly);
    if (eff & FWBUF_DISCARD) {
        eff |= FWBUF_WRITETHRU;
    } else if (flags & FWBUF_DEFER) {
        eff &= ~FWBUF_WRITETHRU;
    }
    if (fw->fwb_queued == 0 && queue_first(fw) == nullptr) {
        drained(fw, whole_list);
        return 0;
    }
    // retries counts consecutive Burn steps and is reset by each finished buffer; for example,
    // three EINTR in a row end the loop with data still queued.
    int result = 0, err = 0, retries = 3;
    bool hard = false;
    while (queue_first(fw) != nullptr && retries > 0) {
        const Step s = write_first(fw, eff, &result, &err);
        if (s == Step::Hard) {
            hard = true;
            break;
        }
        // Without write-through, the loop stops after one whole buffer; a partial write loops
        // again without using a retry.
        if (s == Step::Stop || (s == Step::Done && !(eff & FWBUF_WRITETHRU))) break;
        if (s == Step::Done) retries = 3;
        if (s == Step::Burn) --retries;
    }
    // drained may close the descriptor, so errno is set from the write error afterwards.
    if (queue_first(fw) == nullptr) drained(fw, whole_list);
    if (err != 0) errno = err;
    if (hard) return -1;
    // A writer with data left joins the pending list. During a list flush, flush_pending decides
    // removal and freeing itself.
    if (queue_first(fw) != nullptr) {
        pending_add(writer(fw));
    } else if (!whole_list) {
        pending_remove(writer(fw));
    }
    return result;
}

// The descriptor is closed here only if drained has not already closed it. The trace callback gets
// (nullptr, 0) last. The Writer allocation is freed through writer(fw), since pub is its first
// field.
void free_writer(fwbuf *fw) {
    if (!(fw->fwb_flags & FWBUF_CLOSED) && fw->fwb_fd >= 0) close(fw->fwb_fd);
    if (fw->fwb_close_func != nullptr) fw->fwb_close_func(fw, fw->fwb_close_data);
    pending_remove(writer(fw));
    queue_free_all(fw);
    std::free(fw->fwb_queue);
    fw->fwb_queue = nullptr;
    if (fw->fwb_trace != nullptr) fw->fwb_trace(fw, nullptr, 0);
    std::free(writer(fw));
}

int flush_pending(std::uint32_t flags) {
    for (Writer *w = g_pending, *next; w != nullptr; w = next) {
        next = w->next;  // w may be freed below
        fwbuf *fw = &w->pub;
        const int r = flush_writer(fw, flags, true);
        // A writer is dropped from the list when it failed, is closed or has emptied its queue. A
        // closing writer is also dropped after one try when the call has FWBUF_NOFORCE, and a
        // closing writer is then freed with any data still queued.
        const bool done = r < 0 || (fw->fwb_flags & FWBUF_CLOSED) ||
                          ((fw->fwb_flags & FWBUF_CLOSING) && (flags & FWBUF_NOFORCE)) ||
                          queue_first(fw) == nullptr;
        if (!done) continue;
        pending_remove(w);
        if (fw->fwb_flags & FWBUF_CLOSING) free_writer(fw);
    }
    // The number of writers that still hold data.
    return g_pending_count;
}

}  // namespace streamkit
