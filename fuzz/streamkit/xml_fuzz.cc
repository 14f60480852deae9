// The XML token reader on arbitrary bytes in arbitrary pieces: no crash, no
// read outside the buffer, progress on every call, and the same tokens as when
// the same bytes come in one read.
#include <cstdlib>
#include <cstring>
#include <string>

#include "chunked.h"
#include "quillkit.h"
#include "streamkit.h"

namespace {

// Reads every token from `fd`, checking each, and returns them as text: type,
// token line, text, namespace and attributes, and the line count at the end.
// No-op tokens are left out: they tell only that a read brought nothing new.
std::string read_tokens(int fd, int flags, uint32_t fb_flags, bool small_max, size_t size) {
    fbuf *fb = fbuf_fdopen(fd, FBUF_OWN_FD | fb_flags);
    if (small_max) fb->fb_max = 16384;
    std::string out;
    // Every token consumes input, a lone skipped line end at most adds one no-op.
    const size_t limit = 2 * size + 16;
    for (size_t calls = 0;; ++calls) {
        if (calls > limit) abort();  // no progress: a hang
        int type = -1;
        char *ns = nullptr, *attrs = nullptr;
        char *t = fbuf_get_xml_namespace(fb, &type, &ns, &attrs, flags);
        if (type < FBUF_XML_ERROR || type > FBUF_XML_END_OF_MESSAGE) abort();
        if (fb->fb_left < 0 || fb->fb_ptr < fb->fb_buffer ||
            fb->fb_ptr + fb->fb_left > fb->fb_buffer + fb->fb_size) {
            abort();
        }
        if (type == FBUF_XML_EOF) {
            if (t != nullptr) abort();
            out += "eof " + std::to_string(fb->fb_token_line) + " " +
                   std::to_string(fb->fb_line_count);
            break;
        }
        if (t == nullptr) abort();
        if (type == FBUF_XML_NOOP) continue;
        // Copying every byte of the outputs lets the sanitizer check they are in bounds.
        out += std::to_string(type) + " " + std::to_string(fb->fb_token_line) + " '" + t + "'";
        if (ns != nullptr && type != FBUF_XML_COMMENT && type != FBUF_XML_ERROR)
            out += std::string(" ns ") + ns;
        if (attrs != nullptr) out += std::string(" attrs ") + attrs;
        out += '\n';
    }
    fbuf_close(fb);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2 || size > 8192) return 0;
    logging_set_mode(0);  // the invalid-data message would flood the output
    const int flags = data[0] & 7;
    const uint32_t fb_flags =
        (data[0] & 8 ? FBUF_COUNT_LINES : 0) | (data[0] & 16 ? FBUF_XML_NOOP_LF : 0);
    const bool small_max = (data[0] & 32) != 0;
    const int fd = fuzz_streamkit::chunked_fd(data + 1, size - 1);
    if (fd < 0) return 0;
    const std::string chunked = read_tokens(fd, flags, fb_flags, small_max, size);
    const int whole_fd = fuzz_streamkit::whole_fd(data + 1, size - 1);
    if (whole_fd < 0) return 0;
    // How the input was cut into reads must not change the tokens.
    if (read_tokens(whole_fd, flags, fb_flags, small_max, size) != chunked) abort();
    return 0;
}
