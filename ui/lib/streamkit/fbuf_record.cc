// Observers of a reader: the record function (complete lines) and the tagged
// trace (every block read).
#include <cstdlib>
#include <cstring>

#include "fbuf_internal.h"

using namespace streamkit;

namespace streamkit {

// Splits `data` into lines and passes each complete one, without its line feed, to fb_record; a
// tail with no line feed is held in the heap string fb_pending and joined to the start of the next
// call's data. Example: "ab" then "c\nd" records nothing at first and holds "ab", then records
// "abc" with length 3 and holds "d".
void feed_record(fbuf *fb, const char *data, std::size_t length) {
    const char *end = data + length;
    while (data < end) {
        const char *lf = static_cast<const char *>(
            std::memchr(data, '\n', static_cast<std::size_t>(end - data)));
        const std::size_t part = static_cast<std::size_t>((lf != nullptr ? lf : end) - data);
        const std::size_t held = fb->fb_pending != nullptr ? std::strlen(fb->fb_pending) : 0;
        // A line that is complete within `data` and has nothing held goes to fb_record straight
        // from `data`, with no copy.
        if (lf == nullptr || held > 0) {
            // Join the held start of the line with this part.
            char *joined = static_cast<char *>(std::realloc(fb->fb_pending, held + part + 1));
            // On a failed realloc, fb_pending keeps the held start and the rest of this data is
            // not fed.
            if (joined == nullptr) return;  // out of memory: this line is not recorded
            std::memcpy(joined + held, data, part);
            joined[held + part] = '\0';
            fb->fb_pending = joined;
        }
        if (lf == nullptr) return;
        if (held > 0) {
            fb->fb_record(fb, fb->fb_pending, static_cast<int>(held + part));
            // The joined line has been recorded, so the next line starts with nothing held.
            std::free(fb->fb_pending);
            fb->fb_pending = nullptr;
        } else {
            fb->fb_record(fb, data, static_cast<int>(part));
        }
        data = lf + 1;
    }
}

}  // namespace streamkit

namespace {

// A null `data` tears the trace down, freeing its context; the reader keeps the function pointer,
// and later calls print nothing.
void tagged_trace(fbuf *fb, const char *data, int length) {
    auto *t = static_cast<TaggedTrace *>(fb->fb_trace_ctx);
    if (data == nullptr) {
        std::free(t);
        fb->fb_trace_ctx = nullptr;
        return;
    }
    if (t != nullptr) print_tagged(t->stream, t->tag, data, length);
}

}  // namespace

// Installing a function at once feeds what is buffered but not yet consumed; removing it drops any
// held partial line.
extern "C" CORVO_EXPORT void fbuf_record_data(fbuf *fb, fbuf_record_func_t func) noexcept {
    fb->fb_record = func;
    if (func != nullptr) {
        feed_record(fb, fb->fb_ptr, static_cast<std::size_t>(fb->fb_left));
    } else {
        std::free(fb->fb_pending);
        fb->fb_pending = nullptr;
    }
}

// Returns 1, leaving the current trace in place, when the context cannot be made, and 0 once it is
// installed.
extern "C" CORVO_EXPORT int fbuf_trace_tagged(fbuf *fb, FILE *stream, const char *tag) noexcept {
    TaggedTrace *t = make_tagged_trace(stream, tag);
    if (t == nullptr) return 1;
    fb->fb_trace_ctx = t;
    fb->fb_trace = tagged_trace;
    return 0;
}
