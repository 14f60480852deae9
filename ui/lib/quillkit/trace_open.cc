// The trace handle's life: opening, re-opening, closing, and its settings.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "trace_internal.h"

namespace quillkit {
namespace {

void close_stream(trace_file *h) {
    if (h->fp != nullptr) {
        fclose(h->fp);
        h->fp = nullptr;
    }
}

// Opens the file for appending behind a stdio stream. The descriptor is
// close-on-exec so that gzip and popen children never inherit trace files.
void open_stream(trace_file *h, const char *name) {
    // h->mode only takes effect when O_CREAT makes the file. An existing file keeps its own bits,
    // which reopen has already read into mode.
    h->fd = open(name, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, h->mode);
    if (h->fd < 0) return;
    h->fp = fdopen(h->fd, "a");
    // If fdopen fails, the descriptor is closed and fd set to -1, so a failed open leaks nothing
    // and leaves fp null.
    if (h->fp == nullptr) {
        close(h->fd);
        h->fd = -1;
        return;
    }
    // A caller's buffer gives full buffering of buf_size bytes, and that buffer must outlive the
    // stream. Without one the stream is line buffered, so each line reaches the file at its
    // newline.
    if (h->buf != nullptr && h->buf_size != 0) {
        setvbuf(h->fp, static_cast<char *>(h->buf), _IOFBF, h->buf_size);
    } else {
        setvbuf(h->fp, nullptr, _IOLBF, 0);
    }
}

}  // namespace

// match_re is freed only when match_mode is nonzero, because trace_set_file_match sets a mode only
// after regcomp succeeds. release runs last, after any unlock, with the same user pointer.
void free_handle(trace_file *h) {
    close_stream(h);
    if (h->memtrace != nullptr) {
        clear_mem_trace(h->memtrace);
        std::free(h->memtrace);
    }
    if (h->match_mode != 0) regfree(&h->match_re);
    std::free(h->path);
    if (h->is_locked && h->ctx.unlock != nullptr) h->ctx.unlock(h->ctx.user);
    if (h->ctx.release != nullptr) h->ctx.release(h->ctx.user);
    std::free(h);
}

trace_file *reopen(trace_file *h, const char *path, uint32_t max_size, uint32_t nfiles,
                   uint16_t mode, void *buf, uint32_t buf_size, bool free_on_failure) {
    // An explicit path wins; otherwise the handle's stored path is used. So reopen(h, nullptr,
    // ...) re-opens the same file after a rotation.
    const char *name = path != nullptr ? path : (h != nullptr ? h->path : nullptr);
    if (name == nullptr) {
        if (h != nullptr && free_on_failure) free_handle(h);
        return nullptr;
    }
    struct stat st;
    uint32_t size = 0;
    const int rc = stat(name, &st);
    // A missing file will be created: its size counts as 0 and its mode defaults to 0666 unless
    // one is given.
    if (rc != 0 && errno == ENOENT) {
        if (mode == 0) mode = 0666;
    } else if (rc != 0 || !S_ISREG(st.st_mode)) {
        if (h == nullptr) return nullptr;
        close_stream(h);
        if (!free_on_failure) return h;
        free_handle(h);
        return nullptr;
    } else {
        // Mode 07777 keeps the setuid, setgid and sticky bits as well as the permissions.
        if (mode == 0) mode = static_cast<uint16_t>(st.st_mode & 07777);
        // Sizes are kept in 32 bits: a larger file counts as full, so it rotates.
        size = st.st_size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(st.st_size);
    }
    // calloc zero-fills the new handle, so memtrace, match_mode, ctx and path start empty and
    // free_handle finds nothing else to release.
    if (h == nullptr) {
        h = static_cast<trace_file *>(std::calloc(1, sizeof *h));
        if (h == nullptr) return nullptr;
    } else {
        close_stream(h);
    }
    // The copy is skipped when the caller passes h->path itself. If strdup fails, the previous
    // path stays in place.
    if (path != nullptr && path != h->path) {
        char *copy = strdup(path);
        if (copy != nullptr) {
            std::free(h->path);
            h->path = copy;
        }
    }
    // Only a handle that never had a path gets here, typically a new one whose strdup failed.
    if (h->path == nullptr) {
        free_handle(h);
        return nullptr;
    }
    // cur_size starts from the existing file size, so bytes already in the file count towards
    // max_size. enabled and disk_full are reset on every open.
    h->mode = mode;
    h->cur_size = size;
    h->max_size = max_size;
    h->nfiles = nfiles;
    h->buf = buf;
    h->buf_size = buf_size;
    h->enabled = 1;
    h->disk_full = 0;
    // If open_stream fails, fp stays null but the handle is still returned; trace_fileno then
    // gives -1.
    open_stream(h, h->path);
    return h;
}

}  // namespace quillkit

using namespace quillkit;

extern "C" CORVO_EXPORT trace_file *trace_file_open(trace_file *h, const char *path,
                                                    uint32_t max_size, uint32_t nfiles) noexcept {
    return reopen(h, path, max_size, nfiles, 0, nullptr, 0, true);
}

extern "C" CORVO_EXPORT trace_file *trace_file_open_buffered(trace_file *h, const char *path,
                                                             uint32_t max_size, uint32_t nfiles,
                                                             void *buf,
                                                             uint32_t buf_size) noexcept {
    return reopen(h, path, max_size, nfiles, 0, buf, buf_size, true);
}

// An existing handle is returned unchanged. A new one is zeroed, with no path and no stream.
extern "C" CORVO_EXPORT trace_file *trace_memory_open(trace_file *h) noexcept {
    if (h != nullptr) return h;
    return static_cast<trace_file *>(std::calloc(1, sizeof(trace_file)));
}

extern "C" CORVO_EXPORT void trace_file_close(trace_file *h) noexcept {
    if (h != nullptr) free_handle(h);
}

extern "C" CORVO_EXPORT void trace_file_flush(trace_file *h) noexcept {
    if (h != nullptr && h->fp != nullptr) fflush(h->fp);
}

extern "C" CORVO_EXPORT int trace_fileno(trace_file *h) noexcept {
    return h != nullptr && h->fp != nullptr ? fileno(h->fp) : -1;
}

extern "C" CORVO_EXPORT FILE *trace_fileptr(trace_file *h) noexcept {
    return h != nullptr ? h->fp : nullptr;
}

// Only the low 16 bits of mode are used. Matching bits return 0 without a chmod. h->mode changes
// only after chmod succeeds, so it keeps matching the file.
extern "C" CORVO_EXPORT int trace_set_file_perms(trace_file *h, uint32_t mode) noexcept {
    if (h == nullptr) return -1;
    const uint16_t bits = static_cast<uint16_t>(mode & 0xffff);
    if (bits == h->mode) return 0;
    if (h->path == nullptr || chmod(h->path, bits) != 0) return -1;
    h->mode = bits;
    return 0;
}

// A leading '!' is stripped and gives match_mode 1; any other pattern gives 2. For example,
// "!debug" compiles "debug" with mode 1. A null pattern or a failed compile leaves mode 0, and the
// result is 0 either way.
extern "C" CORVO_EXPORT int trace_set_file_match(trace_file *h, const char *pattern) noexcept {
    if (h == nullptr) return 0;
    if (h->match_mode != 0) regfree(&h->match_re);
    h->match_mode = 0;
    if (pattern == nullptr) return 0;
    const bool drop = pattern[0] == '!';
    if (regcomp(&h->match_re, drop ? pattern + 1 : pattern, REG_EXTENDED | REG_ICASE | REG_NOSUB) ==
        0) {
        h->match_mode = drop ? 1 : 2;
    }
    return 0;
}

extern "C" CORVO_EXPORT void set_trace_ctx(trace_file *h, const trace_ctx *ctx) noexcept {
    if (h != nullptr && ctx != nullptr) h->ctx = *ctx;
}

// The bit index is taken from bits 8 to 12 of flag. For example, flag 0x0300 sets bit 3, which is
// 0x8. A flag containing all of TRACE_ALL_FLAGS sets every bit.
extern "C" CORVO_EXPORT uint32_t trace_flag_set(uint32_t *flags, uint32_t flag) noexcept {
    if ((flag & TRACE_ALL_FLAGS) == TRACE_ALL_FLAGS) return *flags = ~0u;
    return *flags |= 1u << ((flag >> 8) & 31);
}

extern "C" CORVO_EXPORT uint32_t trace_flag_clear(uint32_t *flags, uint32_t flag) noexcept {
    if ((flag & TRACE_ALL_FLAGS) == TRACE_ALL_FLAGS) return *flags = 0;
    return *flags &= ~(1u << ((flag >> 8) & 31));
}

// An all-flags query reports 1 even for a null handle.
extern "C" CORVO_EXPORT int trace_flag_is_set(trace_file *h, uint32_t flag) noexcept {
    if ((flag & TRACE_ALL_FLAGS) == TRACE_ALL_FLAGS) return 1;
    return h != nullptr && (h->trace_flags >> ((flag >> 8) & 31) & 1u) ? 1 : 0;
}

extern "C" CORVO_EXPORT int trace_flags_are_set(uint32_t *flags) noexcept {
    return flags != nullptr && *flags != 0 ? 1 : 0;
}

extern "C" CORVO_EXPORT void trace_aux_flags_set(trace_file *h, uint32_t value) noexcept {
    if (h != nullptr) h->aux_flags = value;
}

extern "C" CORVO_EXPORT void trace_aux_flags_clear(trace_file *h, uint32_t bits) noexcept {
    if (h != nullptr) h->aux_flags &= ~bits;
}
