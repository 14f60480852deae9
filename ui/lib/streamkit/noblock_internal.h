// noblock_internal.h - the cookie of a non-blocking stream and its output queue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "evlib.h"
#include "nosigpipe_internal.h"
#include "streamkit.h"

namespace streamkit {

struct ListLink {
    ListLink *next;
    ListLink *prev;
};

// One queued piece of output: a 4080-byte payload behind its header.
constexpr std::size_t kChunkData = 4080;
struct Chunk {
    char *start;  // first unwritten byte
    char *end;    // end of data
    ListLink link;
    char data[kChunkData];
};

inline Chunk *chunk_of(ListLink *l) {
    return reinterpret_cast<Chunk *>(reinterpret_cast<char *>(l) - offsetof(Chunk, link));
}

constexpr std::uint32_t kFailed = 0x1;      // every later operation fails with `error`
constexpr std::uint32_t kWriteReady = 0x2;  // write readiness is registered
constexpr std::uint32_t kOpen = 0, kCloseRequested = 1, kClosed = 2;

struct noblock_cookie {
    evContext co_evc;
    evFileID co_evid;
    int fd;
    ListLink queue;  // oldest chunk first; empty when it points to itself
    char *name;
    std::uint32_t flags;
    std::uint32_t close_state;
    int error;
    noblock_generator_t co_genfunc;
    noblock_generator_t co_genrelease;
    std::uintptr_t co_genarg;
    // Only the library reads what follows.
    FILE *stream;  // NULL once the stream is closed
    noblock_cookie *next_open;
    noblock_cookie *prev_open;
    std::size_t outstanding;  // bytes in the queue
    FdKind kind;
};

int noblock_fd(const noblock_cookie *cookie);
void register_write_ready(noblock_cookie *cookie);
void cancel_write_ready(noblock_cookie *cookie);
// Writes queued output (one chunk per call once a chunk is out); 0 done or
// waiting for the next readiness, 1 would block, -1 failed.
int flush_queue(noblock_cookie *cookie);
void noblock_write_ready(evContext ctx, void *uap, int fd, int mask);
void drop_queue(noblock_cookie *cookie);
void free_first_chunk(noblock_cookie *cookie);
// Releases everything of the cookie, closing its descriptor unless closed already.
void free_cookie(noblock_cookie *cookie);
// The open streams' cookies, found by stream.
void track_cookie(noblock_cookie *cookie);
void untrack_cookie(noblock_cookie *cookie);
noblock_cookie *cookie_of(FILE *stream);

}  // namespace streamkit
