// The tagged trace shared by readers and writers: one "<tag>: <line>" per line.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fbuf_internal.h"

namespace streamkit {

// Prints each line-feed-separated piece of data as its own "tag: piece" line. A final line feed
// adds no empty line, but an empty inner line prints as "tag: ". Zero length prints nothing and
// still flushes.
void print_tagged(FILE *stream, const char *tag, const char *data, int length) {
    const char *end = data + length;
    while (data < end) {
        const char *lf = static_cast<const char *>(
            std::memchr(data, '\n', static_cast<std::size_t>(end - data)));
        const char *stop = lf != nullptr ? lf : end;
        std::fprintf(stream, "%s: %.*s\n", tag, static_cast<int>(stop - data), data);
        data = lf != nullptr ? lf + 1 : end;
    }
    std::fflush(stream);
}

TaggedTrace *make_tagged_trace(FILE *stream, const char *tag) {
    const std::size_t n = std::strlen(tag);
    // Room for the struct plus the tag's length, so the tag and its NUL fit in the trailing tag
    // field; nullptr when malloc fails.
    auto *t = static_cast<TaggedTrace *>(std::malloc(sizeof(TaggedTrace) + n));
    if (t == nullptr) return nullptr;
    t->stream = stream;
    std::memcpy(t->tag, tag, n + 1);
    return t;
}

}  // namespace streamkit
