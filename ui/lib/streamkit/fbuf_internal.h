// fbuf_internal.h - what the reader's files share: the private tail of an fbuf and
// the fill step under every reading call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "streamkit.h"

namespace streamkit {

// Reads wait for at least this much room; the buffer grows in steps of kGrowStep.
constexpr std::size_t kMinRoom = 1024;
constexpr std::uint32_t kGrowStep = 8192;
constexpr std::uint32_t kInitialCapacity = 8191;

// An fbuf as allocated: the public record first, so that a daemon's fbuf *
// points at it, then what only the library reads.
struct FbufExt {
    fbuf pub;
    // Offsets from the buffer start of the line end (and carriage return) that
    // the last line read replaced by NUL, restored by fbuf_ungets; -1 for none.
    long cut_lf = -1;
    long cut_cr = -1;
    bool side_eof = false;         // the side channel reported hang-up: stop watching it
    bool overlong_logged = false;  // a line or token passed fb_max: said once per reader
};

inline FbufExt *ext(fbuf *fb) { return reinterpret_cast<FbufExt *>(fb); }

// Reads more input after the unconsumed data. Returns the bytes read, 0 when
// nothing came (end of input, time-out, error: the flags tell; errno EMSGSIZE
// when the unconsumed data fills the buffer's maximum), or -1 once `retries`
// would-block reads are used up (errno EAGAIN). A probing read marks
// end of input with FBUF_EOF_PROBED instead of FBUF_EOF. Pointers into the
// buffer do not survive a fill: keep offsets from fb_ptr.
int fill(fbuf *fb, int retries, bool probe);

// True when input is buffered or can be read without waiting.
bool ready_without_waiting(fbuf *fb);

// Hands new data to the record function, line by line (fbuf_record.cc).
void feed_record(fbuf *fb, const char *data, std::size_t length);

// Prints every line of a block as "<tag>: <line>" and flushes (trace_tagged.cc).
void print_tagged(FILE *stream, const char *tag, const char *data, int length);

// A trace context of the *_trace_tagged functions.
struct TaggedTrace {
    FILE *stream;
    char tag[1];  // allocated to the tag's length
};
TaggedTrace *make_tagged_trace(FILE *stream, const char *tag);

}  // namespace streamkit
