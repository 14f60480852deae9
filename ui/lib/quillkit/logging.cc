// The logging front end: level filter, outputs chosen by mode, abort on LOG_EMERG.
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <syslog.h>

#include <atomic>

#include "corvo/errno_guard.h"
#include "quillkit.h"

namespace quillkit {
namespace {

// Process-wide settings; plain relaxed atomics so that a setter racing a logging
// call on another thread is not undefined behaviour.
std::atomic<int> g_level{LOG_INFO};
std::atomic<int> g_mode{LOGGING_MODE_STDERR};
std::atomic<logging_logfunc_t> g_logfunc{nullptr};

// Only severities 6 and 7 are filtered here; 0..5 always reach the outputs and
// the system log applies its own mask.
bool filtered_out(int severity) {
    int level = g_level.load(std::memory_order_relaxed);
    return (severity == LOG_DEBUG && level < LOG_DEBUG) ||
           (severity == LOG_INFO && level < LOG_INFO);
}

// setlogmask(0) means "leave unchanged", and a shift past the int's width is
// undefined: clamp the level to the severities that exist.
int mask_for_level(int level) {
    if (level < LOG_EMERG) level = LOG_EMERG;
    if (level > LOG_DEBUG) level = LOG_DEBUG;
    return (1 << (level + 1)) - 1;
}

}  // namespace
}  // namespace quillkit

using namespace quillkit;

extern "C" CORVO_EXPORT void vlogging_event(int priority, const char *tag, const char *extra,
                                            const char *const *param_names, const char *fmt,
                                            va_list ap) noexcept {
    const corvo::ErrnoGuard keep_errno;
    const int severity = priority & 7;
    if (filtered_out(severity)) return;
    const int mode = g_mode.load(std::memory_order_relaxed);

    // Each output formats its own copy of the arguments: a va_list consumed once
    // cannot be read again. errno is put back before each so "%m" sees the caller's.
    if (mode & LOGGING_MODE_SYSLOG) {
        va_list copy;
        va_copy(copy, ap);
        logging_logfunc_t func = g_logfunc.load(std::memory_order_relaxed);
        if (tag != nullptr && func != nullptr) {
            func(priority, tag, extra, param_names, fmt, copy);
        } else {
            vsyslog(priority, fmt, copy);
        }
        va_end(copy);
        errno = keep_errno.saved();
    }
    if (mode & LOGGING_MODE_STDERR) {
        va_list copy;
        va_copy(copy, ap);
        vlogging_stdout(fmt, copy);
        va_end(copy);
    }
    // Every severity-0 priority ends the process once the message is out, whatever
    // facility bits it carries: this is what makes a failed insist fatal.
    if (severity == LOG_EMERG) abort();
}

extern "C" CORVO_EXPORT void logging(int priority, const char *fmt, ...) noexcept {
    va_list ap;
    va_start(ap, fmt);
    vlogging_event(priority, nullptr, nullptr, nullptr, fmt, ap);
    va_end(ap);
}

extern "C" CORVO_EXPORT void vlogging(int priority, const char *fmt, va_list ap) noexcept {
    vlogging_event(priority, nullptr, nullptr, nullptr, fmt, ap);
}

extern "C" CORVO_EXPORT void logging_event(int priority, const char *tag,
                                           const char *const *param_names, const char *fmt,
                                           ...) noexcept {
    va_list ap;
    va_start(ap, fmt);
    vlogging_event(priority, tag, nullptr, param_names, fmt, ap);
    va_end(ap);
}

extern "C" CORVO_EXPORT void logging_event_ls(int priority, const char *tag, const char *extra,
                                              const char *const *param_names, const char *fmt,
                                              ...) noexcept {
    va_list ap;
    va_start(ap, fmt);
    vlogging_event(priority, tag, extra, param_names, fmt, ap);
    va_end(ap);
}

extern "C" CORVO_EXPORT int logging_set_level(int level) noexcept {
    int previous = g_level.exchange(level, std::memory_order_relaxed);
    setlogmask(mask_for_level(level));
    return previous;
}

extern "C" CORVO_EXPORT int logging_get_level(void) noexcept {
    return g_level.load(std::memory_order_relaxed);
}

extern "C" CORVO_EXPORT int logging_set_mode(int mode) noexcept {
    return g_mode.exchange(mode, std::memory_order_relaxed);
}

extern "C" CORVO_EXPORT int logging_get_mode(void) noexcept {
    return g_mode.load(std::memory_order_relaxed);
}

extern "C" CORVO_EXPORT void logging_register_logfunc(logging_logfunc_t func) noexcept {
    g_logfunc.store(func, std::memory_order_relaxed);
}

extern "C" CORVO_EXPORT logging_logfunc_t logging_get_registered_logfunc(void) noexcept {
    return g_logfunc.load(std::memory_order_relaxed);
}
