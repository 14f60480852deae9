// vlogging_stdout: one message as one line on standard error, with "%m" expanded.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include <string_view>

#include "corvo/errno_guard.h"
#include "quillkit.h"
#include "logging_internal.h"

// The XSI strerror_r: the GNU variant that _GNU_SOURCE selects never reports an
// unknown number, and the text must fall back to EINVAL's when there is none.
extern "C" int __xpg_strerror_r(int errnum, char *buf, size_t buflen);

namespace quillkit {

// Text of an error number, at most 63 characters; EINVAL's text for a number
// that has none.
void error_text(int err, char (&buf)[kErrorTextSize]) {
    if (__xpg_strerror_r(err, buf, sizeof buf) == EINVAL) {
        __xpg_strerror_r(EINVAL, buf, sizeof buf);
    }
}

namespace {

// Length of the longest prefix of `text` that does not end inside a "%..."
// conversion: a format cut at the buffer's end must not leave a lone '%' or a
// half conversion for vfprintf to read past.
size_t complete_prefix(std::string_view text) {
    size_t safe = 0;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '%') {
            safe = ++i;
            continue;
        }
        size_t j = i + 1;
        while (j < text.size() && std::strchr("#0- +'*.0123456789hlLqjzt$I", text[j]) != nullptr)
            ++j;
        if (j >= text.size()) return safe;
        i = j + 1;
        safe = i;
    }
    return safe;
}

}  // namespace

size_t expand_errno_format(const char *fmt, int err, char (&out)[kExpandedFormatSize]) {
    char text[kErrorTextSize];
    error_text(err, text);
    size_t used = 0;
    const size_t limit = sizeof out - 1;
    // Appends a literal piece, each '%' doubled so that it prints as itself.
    auto put_literal = [&](std::string_view piece) {
        for (char c : piece) {
            size_t need = (c == '%') ? 2 : 1;
            if (used + need > limit) return false;
            out[used++] = c;
            if (c == '%') out[used++] = '%';
        }
        return true;
    };
    for (const char *p = fmt; *p != '\0' && used < limit; ++p) {
        if (p[0] == '%' && p[1] == 'm') {
            if (!put_literal(text)) break;
            ++p;
        } else if (p[0] == '%' && p[1] == '%') {
            // "%%" is a literal percent sign, never the start of "%m".
            if (used + 2 > limit) break;
            out[used++] = '%';
            out[used++] = '%';
            ++p;
        } else {
            out[used++] = *p;
        }
    }
    used = complete_prefix(std::string_view(out, used));
    out[used] = '\0';
    return used;
}

namespace {

// Writes all of buf to fd, retrying after signals and short writes.
void write_all(int fd, const char *buf, size_t len) {
    while (len > 0) {
        ssize_t n = write(fd, buf, len);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        buf += n;
        len -= static_cast<size_t>(n);
    }
}

}  // namespace
}  // namespace quillkit

using namespace quillkit;

extern "C" CORVO_EXPORT void vlogging_stdout(const char *fmt, va_list ap) noexcept {
    const corvo::ErrnoGuard keep_errno;
    char expanded[kExpandedFormatSize];
    if (std::strstr(fmt, "%m") != nullptr) {
        expand_errno_format(fmt, keep_errno.saved(), expanded);
        fmt = expanded;
    }

    // Text and newline go out in one write so that lines of different threads
    // never interleave; most lines fit the stack buffer.
    char line[1024];
    va_list copy;
    va_copy(copy, ap);
    int n = vsnprintf(line, sizeof line - 1, fmt, copy);
    va_end(copy);
    if (n >= 0) {
        const int fd = fileno(stderr);
        if (static_cast<size_t>(n) < sizeof line - 1) {
            line[n] = '\n';
            write_all(fd, line, static_cast<size_t>(n) + 1);
        } else if (char *big = static_cast<char *>(std::malloc(static_cast<size_t>(n) + 2))) {
            va_copy(copy, ap);
            vsnprintf(big, static_cast<size_t>(n) + 1, fmt, copy);
            va_end(copy);
            big[n] = '\n';
            write_all(fd, big, static_cast<size_t>(n) + 1);
            std::free(big);
        } else {
            // No memory for a long line: stdio writes it in pieces instead.
            va_copy(copy, ap);
            vfprintf(stderr, fmt, copy);
            va_end(copy);
            fputc('\n', stderr);
        }
    }
}
