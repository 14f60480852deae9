// The XML token reader on arbitrary bytes in arbitrary pieces: no crash, no
// read outside the buffer, and progress on every call.
#include <cstdlib>
#include <cstring>

#include "chunked.h"
#include "quillkit.h"
#include "streamkit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2 || size > 8192) return 0;
    logging_set_mode(0);  // the invalid-data message would flood the output
    const int flags = data[0] & 7;
    const uint32_t fb_flags = (data[0] & 8 ? FBUF_COUNT_LINES : 0) | (data[0] & 16 ? FBUF_XML_NOOP_LF : 0);
    const int fd = fuzz_streamkit::chunked_fd(data + 1, size - 1);
    if (fd < 0) return 0;
    fbuf *fb = fbuf_fdopen(fd, FBUF_OWN_FD | fb_flags);
    if (data[0] & 32) fb->fb_max = 16384;
    // Every token consumes input, a lone skipped line end at most adds one no-op.
    const size_t limit = 2 * size + 16;
    size_t calls = 0;
    for (;; ++calls) {
        if (calls > limit) abort();  // no progress: a hang
        int type = -1;
        char *ns = nullptr, *attrs = nullptr;
        char *t = fbuf_get_xml_namespace(fb, &type, &ns, &attrs, flags);
        if (type < FBUF_XML_ERROR || type > FBUF_XML_END_OF_MESSAGE) abort();
        if (type == FBUF_XML_EOF) {
            if (t != nullptr) abort();
            break;
        }
        if (t == nullptr) abort();
        // Touch every byte of the outputs: the sanitizer checks they are in bounds.
        volatile size_t sum = strlen(t) + (ns ? strlen(ns) : 0) + (attrs ? strlen(attrs) : 0);
        (void)sum;
        if (fb->fb_left < 0 || fb->fb_ptr < fb->fb_buffer ||
            fb->fb_ptr + fb->fb_left > fb->fb_buffer + fb->fb_size) {
            abort();
        }
    }
    fbuf_close(fb);
    return 0;
}
