// fbuf_gets on arbitrary bytes in arbitrary pieces: the lines read are exactly
// the input split at line feeds (a carriage return before one dropped), with
// the last unterminated line included; pushing a line back gives it again.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "chunked.h"
#include "streamkit.h"

namespace {

std::vector<std::string> expected_lines(const uint8_t *data, size_t size) {
    std::vector<std::string> out;
    std::string cur;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] != '\n') {
            cur.push_back(static_cast<char>(data[i]));
            continue;
        }
        if (!cur.empty() && cur.back() == '\r') cur.pop_back();
        out.push_back(cur);
        cur.clear();
    }
    if (!cur.empty()) out.push_back(cur);
    for (std::string &l : out) l = l.substr(0, l.find('\0'));  // as C strings
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2 || size > 8192) return 0;
    const uint8_t mode = data[0];
    const int fd = fuzz_streamkit::chunked_fd(data + 1, size - 1);
    if (fd < 0) return 0;
    const std::vector<std::string> want = expected_lines(data + 2, size - 2);
    fbuf *fb = fbuf_fdopen(fd, FBUF_OWN_FD | FBUF_COUNT_LINES);
    std::vector<std::string> got;
    size_t n = 0;
    while (char *line = fbuf_gets(fb)) {
        const char *before = fb->fb_ptr;
        got.emplace_back(line);
        if ((mode >> (n++ % 8)) & 1) {
            const uint32_t back = static_cast<uint32_t>(before - line);
            if (fbuf_ungets(fb, back) != static_cast<int>(back)) abort();
            char *again = fbuf_gets(fb);
            if (again == nullptr || got.back() != again) abort();
        }
    }
    if (got != want) abort();
    if (fb->fb_line_count < static_cast<int>(want.size())) abort();
    fbuf_close(fb);
    return 0;
}
