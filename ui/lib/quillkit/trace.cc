// The trace call: flag test, formatting on the caller's stack, the locked write
// with its size check and rotation, logging of marked lines, the in-memory copy.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/statfs.h>
#include <unistd.h>

#include "corvo/errno_guard.h"
#include "assertion.h"
#include "trace_internal.h"

namespace quillkit {
namespace {

// Lines up to this size are formatted on the stack; larger configured sizes
// (up to 64 KiB) take a heap buffer rather than a deep stack frame.
constexpr std::size_t kStackLine = 2048;

// Multi-threaded tracing of one handle needs lock functions: without them two
// writers can meet here and abort.
void lock_traceptr(trace_file *traceptr) {
    if (traceptr->ctx.lock != nullptr) traceptr->ctx.lock(traceptr->ctx.user);
    if (traceptr->is_locked) {
        platform_assert_fail("!traceptr->is_locked", "ui/lib/quillkit/trace", __LINE__,
                             "lock_traceptr");
    }
    traceptr->is_locked = 1;
}

void unlock_traceptr(trace_file *traceptr) {
    if (traceptr->ctx.unlock != nullptr && !traceptr->is_locked) {
        platform_assert_fail("traceptr->is_locked", "ui/lib/quillkit/trace", __LINE__,
                             "unlock_traceptr");
    }
    traceptr->is_locked = 0;
    if (traceptr->ctx.unlock != nullptr) traceptr->ctx.unlock(traceptr->ctx.user);
}

// While the disk is full, a line is written only once statfs shows room for it.
bool room_for(trace_file *h, uint32_t len) {
    if (!h->disk_full) return true;
    struct statfs fs;
    if (h->path == nullptr || statfs(h->path, &fs) != 0) return false;
    const unsigned long long avail =
        static_cast<unsigned long long>(fs.f_bavail) * static_cast<unsigned long long>(fs.f_bsize);
    if (avail < len) return false;
    h->disk_full = 0;
    return true;
}

bool filtered_out(trace_file *h, const char *line) {
    if (h->match_mode == 0) return false;
    const bool match = regexec(&h->match_re, line, 0, nullptr, 0) == 0;
    return h->match_mode == 1 ? match : !match;
}

// One fputs, and after a failure one re-open and one more attempt. errno is
// cleared first so that only this write's failure can mark the disk full.
void put_line(trace_file *h, const char *line) {
    errno = 0;
    bool ok = h->fp != nullptr && fputs(line, h->fp) >= 0;
    if (!ok) {
        reopen(h, nullptr, h->max_size, h->nfiles, h->mode, h->buf, h->buf_size, false);
        if (h->fp != nullptr) {
            errno = 0;
            ok = fputs(line, h->fp) >= 0;
        }
    }
    if (!ok && errno == ENOSPC) h->disk_full = 1;
}

void write_line(trace_file *h, const char *line, uint32_t len, char *marker, uintptr_t key) {
    if (!room_for(h, len) || filtered_out(h, line)) return;
    lock_traceptr(h);
    // Compared in 64 bits: a 32-bit sum could wrap and skip the rotation.
    if (static_cast<uint64_t>(h->cur_size) + len > h->max_size) {
        rotate_handle(h);
        if (h->fp == nullptr) return unlock_traceptr(h);
    }
    if (marker != nullptr && key != 0) {
        if (marker[0] != '1') {
            // The first secure line after the marker was reset starts a fresh file.
            rotate_handle(h);
            marker[0] = '1';
            if (h->fp == nullptr) return unlock_traceptr(h);
        }
        write_trace_via_ssl(marker, key, line, h->path);
    } else {
        put_line(h, line);
    }
    const uint64_t size = static_cast<uint64_t>(h->cur_size) + len;
    h->cur_size = size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
    unlock_traceptr(h);
}

void trace_line(trace_file *h, uint32_t flag, const char *tag, const char *const *param_names,
                const char *fmt, va_list ap, char *marker, uintptr_t key) {
    const bool on = h != nullptr && trace_flag_is_set(h, flag & TRACE_ALL_FLAGS);
    const bool log = (flag & TRACE_LOG_FLAG) != 0;
    if (!(on && (h->enabled == 1 || h->memtrace != nullptr)) && !log) return;

    const std::size_t size = static_cast<std::size_t>(trace_line_size());
    char stack[kStackLine];
    char *line = size <= sizeof stack ? stack : static_cast<char *>(std::malloc(size));
    if (line == nullptr) return;
    const uint32_t len = format_line(h, line, size, fmt, ap);
    if (len != 0 && on && h->enabled == 1) write_line(h, line, len, marker, key);
    if (log) {
        va_list copy;
        va_copy(copy, ap);
        vlogging_event(static_cast<int>(flag & ~0xff00u), tag, nullptr, param_names, fmt, copy);
        va_end(copy);
    }
    if (len != 0 && h != nullptr && h->memtrace != nullptr) memtrace(h->memtrace, line);
    if (line != stack) std::free(line);
}

}  // namespace

void rotate_handle(trace_file *h) {
    if (h->fp != nullptr) {
        fputs("Rotating trace files\n", h->fp);
        fclose(h->fp);
        h->fp = nullptr;
    }
    if (h->nfiles < 2) {
        // No generation to move to: start the live file again, or it would never
        // get below its maximum size and every line would rotate again.
        int fd = open(h->path, O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd >= 0) close(fd);
    } else {
        const int flags =
            ROTATE_LOG_FORCE | ((h->aux_flags & TRACE_AUX_NOCOMPRESS) ? 0 : ROTATE_LOG_COMPRESS);
        rotate_log_internal(h->path, static_cast<int>(h->nfiles), flags, &h->ctx);
    }
    reopen(h, nullptr, h->max_size, h->nfiles, h->mode, h->buf, h->buf_size, false);
}

}  // namespace quillkit

using namespace quillkit;

extern "C" CORVO_EXPORT void tracev_event_secure(trace_file *h, uint32_t flag, const char *tag,
                                                 const char *const *param_names, const char *fmt,
                                                 va_list ap, char *marker, uintptr_t key) noexcept {
    const corvo::ErrnoGuard keep_errno;
    trace_line(h, flag, tag, param_names, fmt, ap, marker, key);
}

extern "C" CORVO_EXPORT void tracev_event(trace_file *h, uint32_t flag, const char *tag,
                                          const char *const *param_names, const char *fmt,
                                          va_list ap) noexcept {
    const corvo::ErrnoGuard keep_errno;
    trace_line(h, flag, tag, param_names, fmt, ap, nullptr, 0);
}

extern "C" CORVO_EXPORT void tracev_secure(trace_file *h, uint32_t flag, const char *fmt,
                                           va_list ap, char *marker, uintptr_t key) noexcept {
    tracev_event_secure(h, flag, nullptr, nullptr, fmt, ap, marker, key);
}

extern "C" CORVO_EXPORT void tracev(trace_file *h, uint32_t flag, const char *fmt,
                                    va_list ap) noexcept {
    tracev_event(h, flag, nullptr, nullptr, fmt, ap);
}

extern "C" CORVO_EXPORT void trace(trace_file *h, uint32_t flag, const char *fmt, ...) noexcept {
    // The common case, a flag that is off, costs one bit test before anything else.
    if (!(flag & TRACE_LOG_FLAG) &&
        (h == nullptr || !trace_flag_is_set(h, flag & TRACE_ALL_FLAGS))) {
        return;
    }
    va_list ap;
    va_start(ap, fmt);
    tracev_event(h, flag, nullptr, nullptr, fmt, ap);
    va_end(ap);
}

extern "C" CORVO_EXPORT void trace_event(trace_file *h, uint32_t flag, const char *tag,
                                         const char *const *param_names, const char *fmt,
                                         ...) noexcept {
    va_list ap;
    va_start(ap, fmt);
    tracev_event(h, flag, tag, param_names, fmt, ap);
    va_end(ap);
}

// The encrypted-trace hooks: empty unless a daemon links strong definitions.
extern "C" CORVO_EXPORT __attribute__((weak)) void
write_trace_via_ssl(char *, uintptr_t, const char *, const char *) noexcept {}
extern "C" CORVO_EXPORT __attribute__((weak)) void encrypt_data_via_ssl(void) noexcept {}
extern "C" CORVO_EXPORT __attribute__((weak)) void decrypt_data_via_ssl(void) noexcept {}
extern "C" CORVO_EXPORT __attribute__((weak)) void decrypt_data_via_ssl_new(void) noexcept {}
extern "C" CORVO_EXPORT __attribute__((weak)) void get_enc_key_cb(void) noexcept {}
extern "C" CORVO_EXPORT __attribute__((weak)) void trace_init_crypto(void) noexcept {}
