// fwbuf_internal.h - what the writer's files share: the private tail of a writer,
// its queue of output buffers and the process-wide pending list.
#pragma once

#include <cstddef>
#include <cstdint>

#include "nosigpipe_internal.h"
#include "streamkit.h"

namespace streamkit {

// A writer as allocated: the public record first, then the pending-list links.
struct Writer {
    fwbuf pub;
    Writer *next;
    Writer *prev;
    bool listed;  // on the pending list (FWBUF_PENDING can lag behind during a list flush)
    FdKind kind;
};

inline Writer *writer(fwbuf *fw) { return reinterpret_cast<Writer *>(fw); }

// Aborts the process on a writer that was freed.
void fwbuf_valid(const fwbuf *fwbp);

// Queue of output buffers (fwbuf_queue.cc).
fwbuf_buffer *queue_first(const fwbuf *fw);
void queue_drop_first(fwbuf *fw);
void queue_free_all(fwbuf *fw);
// Drops the queued data from the first occurrence of marker on; 1 if found.
int discard_from_marker(fwbuf *fw, const char *marker);
// Copies data into the queue with its line end fixed by flags; returns the data
// bytes accepted (fewer when out of memory).
std::size_t queue_data(fwbuf *fw, const char *data, std::size_t length, std::uint32_t flags);
// Bytes the line-end fix of data under flags adds.
std::size_t line_end_room(const char *data, std::size_t length, std::uint32_t flags);

// Flushing and the pending list (fwbuf_flush.cc).
int flush_writer(fwbuf *fw, std::uint32_t flags, bool whole_list);
void pending_remove(Writer *w);
void free_writer(fwbuf *fw);

// Call flags that mean something else on the writer.
constexpr std::uint32_t kCallOnly = FWBUF_DEFER | FWBUF_NOFORCE;

}  // namespace streamkit
