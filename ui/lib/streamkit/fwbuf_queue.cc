// The writer's queue: output buffers in multiples of the granularity, each
// write's line end fixed as it is queued, and discarding from a marker on.
#include <cstdlib>
#include <cstring>

#include "fwbuf_internal.h"

namespace streamkit {

std::size_t g_granularity = 1024;

namespace {

fwbuf_buffer *queue_last(const fwbuf *fw) {
    const fwbuf_queue *q = fw->fwb_queue;
    // fbb_next is the first field: the last link's address is the last buffer.
    return q->fbq_first == nullptr ? nullptr : reinterpret_cast<fwbuf_buffer *>(q->fbq_last);
}

void queue_append(fwbuf *fw, fwbuf_buffer *b) {
    fwbuf_queue *q = fw->fwb_queue;
    b->fbb_next = nullptr;
    b->fbb_prev = q->fbq_last;
    *q->fbq_last = b;
    q->fbq_last = &b->fbb_next;
}

std::size_t free_room(const fwbuf_buffer *b) {
    return b->fbb_size - static_cast<std::size_t>(b->fbb_end - b->fbb_start);
}

// Fixes the line end of data that ends at `end` (with `length` bytes of this
// write before it, the last two in the same buffer); returns the bytes added.
std::size_t fix_line_end(char *end, std::size_t length, std::uint32_t flags) {
    if (flags & FWBUF_RAW) return 0;
    const char last = length > 0 ? end[-1] : '\0';
    const char prev = length > 1 ? end[-2] : '\0';
    if (flags & FWBUF_CRLF) {
        if (last == '\n' && prev == '\r') return 0;
        if (last == '\r' && prev == '\n') {
            end[-2] = '\r';
            end[-1] = '\n';
            return 0;
        }
        if (last == '\n') {
            end[-1] = '\r';
            end[0] = '\n';
            return 1;
        }
        if (last == '\r') {
            end[0] = '\n';
            return 1;
        }
        end[0] = '\r';
        end[1] = '\n';
        return 2;
    }
    if ((flags & FWBUF_LINE) && last != '\n') {
        end[0] = '\n';
        return 1;
    }
    return 0;
}

}  // namespace

std::size_t line_end_room(const char *data, std::size_t length, std::uint32_t flags) {
    if (flags & FWBUF_RAW) return 0;
    const char last = length > 0 ? data[length - 1] : '\0';
    const char prev = length > 1 ? data[length - 2] : '\0';
    if (flags & FWBUF_CRLF) {
        if (last != '\n' && last != '\r') return 2;
        return (last == '\n' && prev != '\r') || (last == '\r' && prev != '\n') ? 1 : 0;
    }
    if (flags & FWBUF_LINE) return last != '\n' ? 1 : 0;
    return 0;
}

fwbuf_buffer *queue_first(const fwbuf *fw) { return fw->fwb_queue->fbq_first; }

void queue_drop_first(fwbuf *fw) {
    fwbuf_queue *q = fw->fwb_queue;
    fwbuf_buffer *b = q->fbq_first;
    q->fbq_first = b->fbb_next;
    if (b->fbb_next != nullptr) {
        b->fbb_next->fbb_prev = &q->fbq_first;
    } else {
        q->fbq_last = &q->fbq_first;
    }
    std::free(b);
}

void queue_free_all(fwbuf *fw) {
    while (fw->fwb_queue->fbq_first != nullptr) queue_drop_first(fw);
}

std::size_t queue_data(fwbuf *fw, const char *data, std::size_t length, std::uint32_t flags) {
    const std::size_t room = line_end_room(data, length, flags);
    std::size_t taken = 0;
    fwbuf_buffer *last = queue_last(fw);
    if (last != nullptr && free_room(last) >= room) {
        std::size_t part = free_room(last) - room;
        if (part > length) part = length;
        // The last two bytes of a write stay together: the fix may swap them.
        if (part < length && length - part < 2) part = length >= 2 ? length - 2 : 0;
        std::memcpy(last->fbb_end, data, part);
        last->fbb_end += part;
        taken = part;
        if (taken == length) {
            const std::size_t fixed = fix_line_end(last->fbb_end, length, flags);
            last->fbb_end += fixed;
            fw->fwb_queued += static_cast<int>(length + fixed);
            return length;
        }
        fw->fwb_queued += static_cast<int>(part);
    }
    const std::size_t rest = length - taken;
    if (rest == 0 && room == 0) return length;
    const std::size_t size = (rest + room + g_granularity - 1) / g_granularity * g_granularity;
    auto *b = static_cast<fwbuf_buffer *>(std::malloc(sizeof(fwbuf_buffer) + size));
    if (b == nullptr) return taken;
    b->fbb_start = b->fbb_unwritten = reinterpret_cast<char *>(b + 1);
    b->fbb_size = size;
    std::memcpy(b->fbb_start, data + taken, rest);
    b->fbb_end = b->fbb_start + rest;
    const std::size_t fixed = fix_line_end(b->fbb_end, length, flags);
    b->fbb_end += fixed;
    queue_append(fw, b);
    fw->fwb_queued += static_cast<int>(rest + fixed);
    return length;
}

namespace {

// Where marker starts in b's unwritten data, possibly running on into the next
// buffer; nullptr when it does not.
char *find_marker(const fwbuf_buffer *b, const char *marker, std::size_t m) {
    const std::size_t n = static_cast<std::size_t>(b->fbb_end - b->fbb_unwritten);
    void *hit = memmem(b->fbb_unwritten, n, marker, m);
    if (hit != nullptr) return static_cast<char *>(hit);
    const fwbuf_buffer *next = b->fbb_next;
    if (next == nullptr) return nullptr;
    const std::size_t next_n = static_cast<std::size_t>(next->fbb_end - next->fbb_unwritten);
    for (std::size_t k = m - 1; k >= 1; --k) {  // k bytes of the marker in b
        if (k <= n && m - k <= next_n && std::memcmp(b->fbb_end - k, marker, k) == 0 &&
            std::memcmp(next->fbb_unwritten, marker + k, m - k) == 0) {
            return b->fbb_end - k;
        }
    }
    return nullptr;
}

}  // namespace

int discard_from_marker(fwbuf *fw, const char *marker) {
    const std::size_t m = std::strlen(marker);
    if (m == 0) return 0;
    for (fwbuf_buffer *b = queue_first(fw); b != nullptr; b = b->fbb_next) {
        char *at = find_marker(b, marker, m);
        if (at == nullptr) continue;
        fw->fwb_queued -= static_cast<int>(b->fbb_end - at);
        b->fbb_end = at;
        while (b->fbb_next != nullptr) {
            fwbuf_buffer *gone = b->fbb_next;
            fw->fwb_queued -= static_cast<int>(gone->fbb_end - gone->fbb_unwritten);
            b->fbb_next = gone->fbb_next;
            std::free(gone);
        }
        fw->fwb_queue->fbq_last = &b->fbb_next;
        if (b->fbb_end == b->fbb_unwritten) {
            // An empty buffer would stall the flush: drop it.
            *b->fbb_prev = nullptr;
            fw->fwb_queue->fbq_last = b->fbb_prev;
            std::free(b);
        }
        return 1;
    }
    return 0;
}

}  // namespace streamkit
