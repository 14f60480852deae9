// Making and closing readers: on a descriptor, a file, a child's output or a
// pipeline of children in one process group.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fbuf_internal.h"
#include "child_spawn_internal.h"

using namespace streamkit;

namespace {

// Collects the NULL-separated commands of a variadic call, up to the final NULL
// (or one command only). The array is malloc'd; NULL when out of memory.
const char **collect_commands(const char *first, va_list ap, bool one) {
    // A NULL after an argument ends one command. A NULL right after another NULL, or any NULL when
    // `one`, is the final one. For example, "ls","ls","-l",NULL,"wc","wc",NULL,NULL stores 8
    // entries. A NULL first argument returns {NULL}, which open_pipeline rejects with EINVAL.
    std::size_t count = 0, cap = 16;
    const char **argv = static_cast<const char **>(std::malloc(cap * sizeof *argv));
    const char *arg = first;
    bool in_command = false;
    while (argv != nullptr) {
        // Two free slots are kept ahead; on a failed realloc the loop leaves and the old array is
        // freed.
        if (count + 2 > cap) {
            cap *= 2;
            auto *bigger = static_cast<const char **>(std::realloc(argv, cap * sizeof *argv));
            if (bigger == nullptr) break;
            argv = bigger;
        }
        argv[count++] = arg;
        if (arg == nullptr && (!in_command || one)) return argv;  // the final NULL
        in_command = arg != nullptr;
        arg = va_arg(ap, const char *);
    }
    std::free(argv);
    return nullptr;
}

fbuf *open_pipeline(fbuf_side_handler_t handler, bool side, const char **commands, bool group) {
    // Takes ownership of the commands array and frees it on every path. A NULL array, from a
    // failed collect_commands, returns NULL at once.
    if (commands == nullptr) return nullptr;
    if (commands[0] == nullptr) {
        std::free(commands);
        errno = EINVAL;
        return nullptr;
    }
    Pipeline p{};
    const bool ok = spawn_pipeline(commands, side, group, &p);
    std::free(commands);
    if (!ok) return nullptr;
    fbuf *fb = fbuf_fdopen(p.out_fd, FBUF_OWN_FD);
    if (fb == nullptr) {
        // The children are already running, so they are killed and reaped rather than left behind.
        abandon_pipeline(&p);
        errno = ENOMEM;
        return nullptr;
    }
    fb->fb_pid = p.pid;
    if (p.err_fd >= 0) {
        // Non-blocking, so a read of standard error returns at once instead of waiting when the
        // child has written nothing more.
        fcntl(p.err_fd, F_SETFL, fcntl(p.err_fd, F_GETFL) | O_NONBLOCK);
        fb->fb_side_fd = p.err_fd;
        fb->fb_side_handler = handler;
    }
    return fb;
}

// Reads the child's standard error to its end before the wait, so that a child
// still writing there cannot block forever while we wait for it.
void drain_side_channel(fbuf *fb) {
    char scratch[1024];
    pollfd p = {fb->fb_side_fd, POLLIN, 0};
    // The loop ends on side_eof, on a poll result without POLLIN (hang-up or error), or, without a
    // handler, on end of file or a read error other than EINTR. With a handler, consuming the data
    // is the handler's job.
    while (!ext(fb)->side_eof && poll(&p, 1, -1) >= 0) {
        if (!(p.revents & POLLIN)) break;
        if (fb->fb_side_handler != nullptr) {
            fb->fb_side_handler(fb->fb_side_fd, scratch);
        } else if (read(fb->fb_side_fd, scratch, sizeof scratch) <= 0 && errno != EINTR) {
            break;
        }
    }
}

}  // namespace

extern "C" CORVO_EXPORT fbuf *fbuf_fdopen(int fd, uint32_t flags) noexcept {
    // calloc zeroes the public fields, so fb_pid and fb_side_fd start at 0, meaning no child and
    // no side channel.
    auto *x = static_cast<FbufExt *>(std::calloc(1, sizeof(FbufExt)));
    if (x == nullptr) return nullptr;
    x->cut_lf = x->cut_cr = -1;
    fbuf *fb = &x->pub;
    // One byte more than the capacity holds the NUL that keeps the data a string.
    fb->fb_buffer = static_cast<char *>(std::malloc(kInitialCapacity + 1));
    if (fb->fb_buffer == nullptr) {
        std::free(x);
        return nullptr;
    }
    fb->fb_buffer[0] = '\0';
    fb->fb_fd = fd;
    fb->fb_flags = flags;
    const int fl = fcntl(fd, F_GETFL);
    // A descriptor already in non-blocking mode makes the reader treat would-block reads as such.
    if (fl != -1 && (fl & O_NONBLOCK)) fb->fb_flags |= FBUF_NONBLOCK;
    fb->fb_ptr = fb->fb_buffer;
    fb->fb_size = kInitialCapacity;
    return fb;
}

extern "C" CORVO_EXPORT fbuf *fbuf_open(const char *path) noexcept {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    fbuf *fb = fbuf_fdopen(fd, FBUF_OWN_FD);
    if (fb == nullptr) {
        // The reader never took ownership, so the descriptor is closed here.
        close(fd);
        errno = ENOMEM;
    }
    return fb;
}

extern "C" CORVO_EXPORT fbuf *fbuf_popen(const char *path, ...) noexcept {
    va_list ap;
    va_start(ap, path);
    // A single command, path then its argv ended by NULL. There is no side channel, and the child
    // keeps the caller's standard input.
    const char **commands = collect_commands(path, ap, true);
    va_end(ap);
    return open_pipeline(nullptr, false, commands, false);
}

extern "C" CORVO_EXPORT fbuf *fbuf_popen2(fbuf_side_handler_t handler, const char *path,
                                          ...) noexcept {
    if (handler == nullptr) return nullptr;
    va_list ap;
    va_start(ap, path);
    const char **commands = collect_commands(path, ap, true);
    va_end(ap);
    return open_pipeline(handler, true, commands, false);
}

extern "C" CORVO_EXPORT fbuf *fbuf_pipe_popen(fbuf_side_handler_t handler, ...) noexcept {
    va_list ap;
    va_start(ap, handler);
    const char *first = va_arg(ap, const char *);
    // Several commands follow the handler, ended by an extra NULL. They form one process group,
    // and standard error is watched only when a handler is given.
    const char **commands = collect_commands(first, ap, false);
    va_end(ap);
    return open_pipeline(handler, handler != nullptr, commands, true);
}

extern "C" CORVO_EXPORT void fbuf_pclose(fbuf *fb, int *status) noexcept {
    if (fb == nullptr) return;
    // The trace function is told of the end with NULL data and zero length.
    if (fb->fb_trace != nullptr) fb->fb_trace(fb, nullptr, 0);
    // The output's read end closes before the wait, so children still writing to it hit a broken
    // pipe instead of blocking the reap.
    if (fb->fb_flags & FBUF_OWN_FD) close(fb->fb_fd);
    if (fb->fb_pid != 0) {
        if (fb->fb_side_fd > 0) drain_side_channel(fb);
        // Standard error is drained first, and the side descriptor is closed only after the
        // children are reaped. status is written only for a reader with children.
        const int last = reap_children(fb->fb_pid);
        if (status != nullptr) *status = last;
        if (fb->fb_side_fd > 0) close(fb->fb_side_fd);
    }
    std::free(fb->fb_pending);
    std::free(fb->fb_buffer);
    // ext(fb) is the start of the whole FbufExt allocation, freed after the buffers it points to.
    std::free(ext(fb));
}

extern "C" CORVO_EXPORT void fbuf_close(fbuf *fb) noexcept { fbuf_pclose(fb, nullptr); }
