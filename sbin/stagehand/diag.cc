// The program's error reporting: the invocation name, the message and, for the
// errno forms, the error text, on whatever stream diagnostics go to now.
#include "stagehand.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace stagehand {

namespace {

void report(bool with_error, const char *fmt, va_list ap) {
    int error = errno;
    FILE *out = g.diag != nullptr ? g.diag : stderr;
    std::fprintf(out, "%s: ", g.progname);
    std::vfprintf(out, fmt, ap);
    if (with_error) std::fprintf(out, ": %s", std::strerror(error));
    std::fputc('\n', out);
    std::fflush(out);
    errno = error;
}

}  // namespace

void warn_errno(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    report(true, fmt, ap);
    va_end(ap);
}

void warn_plain(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    report(false, fmt, ap);
    va_end(ap);
}

void fatal_errno(ExitStatus status, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    report(true, fmt, ap);
    va_end(ap);
    terminate(status);
}

void fatal_plain(ExitStatus status, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    report(false, fmt, ap);
    va_end(ap);
    terminate(status);
}

void terminate(ExitStatus status) {
    std::fflush(nullptr);
    g.kernel->exit(static_cast<int>(status));
    std::abort();  // an exit that returns is a broken backend
}

void diag_set_file(FILE *stream) { g.diag = stream != nullptr ? stream : g.errstream; }

}  // namespace stagehand
