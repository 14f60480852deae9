// Child processes: an argument vector, a start through the toolkit's spawn (the
// full reset in the child, only async-signal-safe calls before exec) and a wait.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "corvo/spawn.h"
#include "corvo/unique_fd.h"
#include "mgdkit.h"

namespace {

constexpr size_t kMaxCapture = 64 * 1024;

}  // namespace

struct child_proc {
    std::string path;
    std::vector<std::string> args;  // argv[1..]
    bool xml_mode = false;
    pid_t pid = -1;           // running child, -1 when none
    int status = -1;          // child_status's answer
    corvo::UniqueFd capture;  // read end of the XML-mode output pipe
    std::string output;
};

namespace {

// Reads the capture pipe to its end, keeping the first kMaxCapture bytes; a
// child that writes more must still be drained, or it would block forever.
void drain_capture(child_proc *c) {
    if (!c->capture) return;
    char chunk[4096];
    for (;;) {
        ssize_t n = ::read(c->capture.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        size_t keep = std::min(static_cast<size_t>(n), kMaxCapture - c->output.size());
        try {
            c->output.append(chunk, keep);
        } catch (const std::bad_alloc &) {
            // Output is a courtesy; the status is what counts.
        }
    }
    c->capture.reset();
}

int reap(child_proc *c) {
    drain_capture(c);
    int wstatus = 0;
    pid_t got;
    do {
        got = ::waitpid(c->pid, &wstatus, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return -1;
    c->pid = -1;
    c->status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return 0;
}

}  // namespace

extern "C" PLATFORM_EXPORT child_proc *child_alloc(const char *path) noexcept {
    if (path == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    try {
        child_proc *c = new child_proc;
        c->path = path;
        return c;
    } catch (const std::bad_alloc &) {
        errno = ENOMEM;
        return nullptr;
    }
}

extern "C" PLATFORM_EXPORT int child_arg_add(child_proc *c, const char *arg) noexcept {
    if (c == nullptr || arg == nullptr) {
        errno = EINVAL;
        return -1;
    }
    try {
        c->args.emplace_back(arg);
        return 0;
    } catch (const std::bad_alloc &) {
        errno = ENOMEM;
        return -1;
    }
}

extern "C" PLATFORM_EXPORT void child_set_xml_mode(child_proc *c) noexcept {
    if (c != nullptr) c->xml_mode = true;
}

extern "C" PLATFORM_EXPORT pid_t child_fork(child_proc *c, const char *input_path,
                                            const char *output_path, int wait, int flags) noexcept {
    if (c == nullptr || flags != 0 || c->pid > 0) {
        errno = c != nullptr && c->pid > 0 ? EBUSY : EINVAL;
        return -1;
    }
    c->status = -1;
    c->output.clear();
    std::vector<const char *> argv;
    try {
        argv.reserve(c->args.size() + 2);
    } catch (const std::bad_alloc &) {
        errno = ENOMEM;
        return -1;
    }
    argv.push_back(c->path.c_str());
    for (const std::string &arg : c->args) argv.push_back(arg.c_str());
    argv.push_back(nullptr);

    corvo::UniqueFd in, out, pipe_write;
    if (input_path != nullptr || c->xml_mode) {
        in.reset(::open(input_path != nullptr ? input_path : "/dev/null", O_RDONLY | O_CLOEXEC));
        if (!in) return -1;
    }
    if (output_path != nullptr) {
        out.reset(::open(output_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        if (!out) return -1;
    } else if (c->xml_mode) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) return -1;
        c->capture.reset(ends[0]);
        pipe_write.reset(ends[1]);
    }
    const int out_fd = out ? out.get() : pipe_write.get();
    corvo::SpawnRequest request;
    request.path = c->path.c_str();
    request.argv = argv.data();
    request.stdio = {in.get(), out_fd, out_fd};
    corvo::SpawnResult started = corvo::spawn(request);
    pipe_write.reset();  // the child holds the only write end now: end of input when it ends
    if (started.pid < 0) {
        c->capture.reset();
        return -1;
    }
    c->pid = started.pid;
    if (started.exec_errno != 0) {
        reap(c);  // status 127
        errno = started.exec_errno;
        return -1;
    }
    if (!wait) return started.pid;
    return reap(c);
}

extern "C" PLATFORM_EXPORT int child_wait(child_proc *c) noexcept {
    if (c == nullptr || c->pid <= 0) {
        errno = ECHILD;
        return -1;
    }
    return reap(c);
}

extern "C" PLATFORM_EXPORT int child_status(const child_proc *c) noexcept {
    return c != nullptr ? c->status : -1;
}

extern "C" PLATFORM_EXPORT const char *child_output(const child_proc *c) noexcept {
    return c != nullptr ? c->output.c_str() : "";
}

extern "C" PLATFORM_EXPORT void child_free(child_proc *c) noexcept {
    if (c == nullptr) return;
    if (c->pid > 0) reap(c);
    delete c;
}
