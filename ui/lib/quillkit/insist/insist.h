// insist.h - precondition checks of the ui/ and lib/ libraries.
//
// INSIST(expr) logs "<path>:<function>:<line>: insist '<expr>' failed" at
// LOG_EMERG when expr is false; the logging front end delivers it to every output
// and aborts. <path> is the source file relative to the tree's root without its
// extension ("ui/lib/streamkit/dfd").
//
// INSIST_ERRNO(expr) is the form for a system call whose failure is fatal:
// "<path>:<line>: insist '<expr>' failed: <error text>", errno read at the failure.
//
// Both stay in release builds: NDEBUG does not touch them.
#pragma once

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "quillkit.h"

namespace quillkit_insist {

// Copies the source path without its extension into buf.
inline const char *path_without_extension(const char *file, char (&buf)[PATH_MAX]) {
    const char *slash = std::strrchr(file, '/');
    const char *dot = std::strrchr(slash != nullptr ? slash : file, '.');
    std::size_t len = dot != nullptr ? static_cast<std::size_t>(dot - file) : std::strlen(file);
    if (len >= sizeof buf) len = sizeof buf - 1;
    std::memcpy(buf, file, len);
    buf[len] = '\0';
    return buf;
}

[[noreturn]] inline void failed(const char *file, const char *func, int line, const char *expr) {
    char path[PATH_MAX];
    logging(LOG_EMERG, "%s:%s:%d: insist '%s' failed", path_without_extension(file, path), func,
            line, expr);
    std::abort();  // not reached: LOG_EMERG aborts after delivery
}

[[noreturn]] inline void failed_errno(const char *file, int line, const char *expr) {
    const int err = errno;
    char path[PATH_MAX];
    logging(LOG_EMERG, "%s:%d: insist '%s' failed: %s", path_without_extension(file, path), line,
            expr, std::strerror(err));
    std::abort();
}

}  // namespace quillkit_insist

#define INSIST(expr)                                                                               \
    (__builtin_expect(!!(expr), 1) ? (void)0                                                       \
                                   : quillkit_insist::failed(__FILE__, __func__, __LINE__, #expr))

#define INSIST_ERRNO(expr)                                                                         \
    (__builtin_expect(!!(expr), 1) ? (void)0                                                       \
                                   : quillkit_insist::failed_errno(__FILE__, __LINE__, #expr))
