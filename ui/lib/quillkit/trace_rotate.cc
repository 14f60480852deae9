// Rotation of trace and log files: shifting generations, removing them, and the
// synchronous gzip run handed to a daemon's own compress function.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "corvo/shell_quote.h"
#include "corvo/text_builder.h"
#include "logging_internal.h"
#include "messages_internal.h"
#include "progpath.h"
#include "trace_internal.h"

namespace quillkit {

bool generation_name(char (&out)[kNameSize], const char *base, int gen, bool gz) {
    int n = gen < 0 ? std::snprintf(out, sizeof out, "%s%s", base, gz ? ".gz" : "")
                    : std::snprintf(out, sizeof out, "%s.%d%s", base, gen, gz ? ".gz" : "");
    return n >= 0 && static_cast<std::size_t>(n) < sizeof out;
}

DirLock::DirLock(const char *path) {
    char dir[kNameSize];
    const char *slash = std::strrchr(path, '/');
    if (slash == nullptr) {
        std::strcpy(dir, ".");
    } else if (slash == path) {
        std::strcpy(dir, "/");
    } else {
        const std::size_t len = static_cast<std::size_t>(slash - path);
        if (len >= sizeof dir) return;
        std::memcpy(dir, path, len);
        dir[len] = '\0';
    }
    fd_.reset(open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Without a readable directory the moves go on unserialised, as before.
    if (fd_) {
        while (flock(fd_.get(), LOCK_EX) != 0 && errno == EINTR) {
        }
    }
}

namespace {

bool exists(const char *name) {
    struct stat st;
    return stat(name, &st) == 0;
}

// Moves generation gen-1 (the base for gen 0) to gen: the plain file when it
// exists, else its compressed form.
void shift_one(const char *base, int gen) {
    char from[kNameSize], to[kNameSize];
    generation_name(from, base, gen - 1, false);
    generation_name(to, base, gen, false);
    if (exists(from)) {
        rename(from, to);
        return;
    }
    generation_name(from, base, gen - 1, true);
    generation_name(to, base, gen, true);
    if (exists(from)) rename(from, to);
}

void shift_generations(const char *base, int n) {
    DirLock lock(base);
    char oldest[kNameSize];
    generation_name(oldest, base, n - 2, false);
    unlink(oldest);
    generation_name(oldest, base, n - 2, true);
    unlink(oldest);
    for (int gen = n - 2; gen >= 0; --gen) shift_one(base, gen);
}

// This library's compress function for a daemon's context: gzip through the
// shell, waited for. The name is single-quoted with every quote escaped, and a
// command that does not fit is refused rather than cut (a cut breaks the quoting).
int gzip_file(const char *file) noexcept {
    char area[1044];
    corvo::TextBuilder command(area);
    command.append(progpath(PROGPATH_GZIP)).append(" -f -q ");
    const bool fits = corvo::shell_quote(command, file);
    const char *failed_step = nullptr;
    int err = 0;
    if (!fits) {
        failed_step = "popen";
        err = ENAMETOOLONG;
    } else {
        FILE *pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) {
            failed_step = "popen";
            err = errno;
        } else if (pclose(pipe) == -1) {
            failed_step = "pclose";
            err = errno;
        }
    }
    if (failed_step != nullptr) {
        char text[kErrorTextSize];
        error_text(err, text);
        QUILLKIT_LOG(LOG_ERR, LIBVRX_COMPRESS_FILE_FAILED, "%s failed: command: %s; error: %s",
                     failed_step, command.c_str(), text);
    }
    return 0;
}

}  // namespace
}  // namespace quillkit

using namespace quillkit;

extern "C" CORVO_EXPORT int rotate_log_internal(char *path, int n, int flags,
                                                const trace_ctx *ctx) noexcept {
    if (path == nullptr) {
        errno = EINVAL;
        return -1;
    }
    if (!(flags & ROTATE_LOG_FORCE)) {
        struct stat st;
        if (stat(path, &st) == 0) {
            if (st.st_size == 0) return 0;
        } else if (errno == ENOENT) {
            return -1;
        }
    }
    // Every name the rotation or the compressor may build must fit whole.
    char name[kNameSize];
    if (!generation_name(name, path, n < 2 ? 0 : n - 2, true) ||
        !generation_name(name, path, 0, true) || std::strlen(name) + 16 >= kNameSize) {
        errno = ENAMETOOLONG;
        return -1;
    }
    if (n >= 2) shift_generations(path, n);
    if (!(flags & ROTATE_LOG_COMPRESS)) return 0;

    char gen0[kNameSize];
    generation_name(gen0, path, 0, false);
    if (!exists(gen0)) return 0;
    if (ctx != nullptr && ctx->compress != nullptr) {
        return ctx->compress(ctx->user, gzip_file, gen0);
    }
    return compress_detached(path, n);
}

extern "C" CORVO_EXPORT int rotate_log(char *path, int n, int flags) noexcept {
    return rotate_log_internal(path, n, flags, nullptr);
}

extern "C" CORVO_EXPORT int trace_file_remove_all(trace_file *h, const char *path) noexcept {
    if (h == nullptr || path == nullptr) return 0;
    DirLock lock(path);
    int status = unlink(path);
    char name[kNameSize];
    for (int gen = static_cast<int>(h->nfiles) - 1; gen >= 0; --gen) {
        if (generation_name(name, path, gen, false) && exists(name)) {
            status = unlink(name);
        } else if (generation_name(name, path, gen, true) && exists(name)) {
            status = unlink(name);
        }
    }
    return status;
}
