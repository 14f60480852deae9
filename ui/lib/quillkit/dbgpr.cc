// Debug print: developers' lines to the debug stream and an optional trace file.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "corvo/errno_guard.h"
#include "quillkit.h"

extern "C" {
// The stream every print goes to; null turns the debug stream off, and dbgprv and dbgpr_debug_log
// then write nothing there.
CORVO_EXPORT FILE *debug_log = nullptr;
CORVO_EXPORT ddl_debug_t ddl_debug = {0, 0};
}

namespace quillkit {
namespace {

// When set, dbgprv sends each line here too, with TRACE_ALL_FLAGS, whether or not debug_log is
// set.
trace_file *g_debug_trace = nullptr;
char g_debug_buffer[1024];
// The stream debug_init opened itself: the only one this library ever closes,
// so that a second debug_init neither leaks it nor lets two streams share the
// one line buffer.
FILE *g_opened = nullptr;

// "x\n" gives true; "x" and "" give false, so dbgprv adds the newline itself.
bool ends_in_newline(const char *fmt) {
    const std::size_t len = std::strlen(fmt);
    return len > 0 && fmt[len - 1] == '\n';
}

}  // namespace
}  // namespace quillkit

using namespace quillkit;

extern "C" CORVO_EXPORT void debug_init(const char *path) noexcept {
    if (path == nullptr) return;
    const corvo::ErrnoGuard keep_errno;
    // debug_log is cleared only when it is the stream being closed, so a stream handed in by
    // debug_init_fp stays in use.
    if (g_opened != nullptr) {
        if (debug_log == g_opened) debug_log = nullptr;
        fclose(g_opened);
        g_opened = nullptr;
    }
    if (std::strcmp(path, "-") == 0) {
        debug_log = stdout;
    } else if (std::strcmp(path, "--") == 0) {
        debug_log = stderr;
    } else {
        // Mode "we" opens for writing, truncating, with close-on-exec; the stream is line-buffered
        // in g_debug_buffer.
        debug_log = std::fopen(path, "we");
        if (debug_log != nullptr) {
            setvbuf(debug_log, g_debug_buffer, _IOLBF, sizeof g_debug_buffer);
            g_opened = debug_log;
        }
    }
}

// g_opened is left as it is, so the next debug_init still closes the stream it opened earlier.
extern "C" CORVO_EXPORT void debug_init_fp(FILE *fp) noexcept { debug_log = fp; }

extern "C" CORVO_EXPORT void dbgpr_set_trace_file(trace_file *h) noexcept { g_debug_trace = h; }

extern "C" CORVO_EXPORT void dbgprv(const char *fmt, va_list ap) noexcept {
    if (fmt == nullptr) return;
    const corvo::ErrnoGuard keep_errno;
    if (g_debug_trace != nullptr) {
        // A va_list can be used only once, so each consumer gets its own copy and ap stays intact
        // for the other.
        va_list copy;
        va_copy(copy, ap);
        tracev(g_debug_trace, TRACE_ALL_FLAGS, fmt, copy);
        va_end(copy);
    }
    if (debug_log != nullptr) {
        va_list copy;
        va_copy(copy, ap);
        vfprintf(debug_log, fmt, copy);
        va_end(copy);
        if (!ends_in_newline(fmt)) fputc('\n', debug_log);
    }
}

extern "C" CORVO_EXPORT void dbgpr(const char *fmt, ...) noexcept {
    va_list ap;
    va_start(ap, fmt);
    dbgprv(fmt, ap);
    va_end(ap);
    // dbgprv leaves flushing to its caller; dbgpr flushes after each line.
    if (debug_log != nullptr) {
        const corvo::ErrnoGuard keep_errno;
        fflush(debug_log);
    }
}

extern "C" CORVO_EXPORT void dbgpr_debug_log(const char *name, const char *fmt, ...) noexcept {
    if (debug_log == nullptr || fmt == nullptr) return;
    const corvo::ErrnoGuard keep_errno;
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    char line[1024];
    // Both steps cut at 1023 characters, by design.
    if (snprintf(line, sizeof line, "debug-%s %s", name != nullptr ? name : "", text) < 0) {
        // A failed format prints an empty line rather than an unterminated buffer.
        line[0] = '\0';
    }
    fprintf(debug_log, "%s\n", line);
    fflush(debug_log);
}
