// Child processes of the readers: the pipes between them, their start, and the reaping.
#include "child_spawn_internal.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "corvo/errno_guard.h"
#include "corvo/spawn.h"

namespace streamkit {
namespace {

void close_if_open(int &fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// One command of the pipeline with its ends on 0, 1 and 2 (-1 keeps the
// caller's), in process group pgid (0: a new one, -1: the caller's). Every other
// descriptor is closed and every signal back to its default in the child. A
// command that cannot be executed still gives a child, which exits with 127 for
// fbuf_pclose to report, so the exec's errno is not used here.
pid_t start_command(const char *const *cmd, int in, int out, int err, pid_t pgid) {
    corvo::SpawnRequest r;
    r.path = cmd[0];
    r.argv = cmd + 1;
    r.stdio = {in, out, err};
    r.process_group = pgid;
    return corvo::spawn(r).pid;
}

}  // namespace

void abandon_pipeline(Pipeline *p) {
    close_if_open(p->out_fd);
    close_if_open(p->err_fd);
    if (p->pid != 0) {
        kill(p->pid, SIGKILL);
        reap_children(p->pid);
        p->pid = 0;
    }
}

int reap_children(int pid) {
    int last = 0, status = 0;
    for (;;) {
        const pid_t r = waitpid(pid, &status, 0);
        if (r > 0) {
            last = status;
            if (pid > 0) break;
            continue;
        }
        if (errno != EINTR) break;  // ECHILD: the group is gone
    }
    return last;
}

bool spawn_pipeline(const char *const *commands, bool side, bool group, Pipeline *out) {
    *out = Pipeline{-1, -1, 0};
    int err_pipe[2] = {-1, -1};
    int prev = -1;  // read end feeding the next command
    if (group && (prev = open("/dev/null", O_RDONLY | O_CLOEXEC)) < 0) return false;
    if (side && pipe2(err_pipe, O_CLOEXEC) != 0) {
        close_if_open(prev);
        return false;
    }
    out->err_fd = err_pipe[0];
    int first = 0;
    for (const char *const *cmd = commands; *cmd != nullptr;) {
        int p[2] = {-1, -1};
        pid_t child = -1;
        if (pipe2(p, O_CLOEXEC) != 0 ||
            (child = start_command(cmd, prev, p[1], err_pipe[1], group ? first : -1)) < 0) {
            const corvo::ErrnoGuard keep_errno;  // the cause, past the clean-up
            if (child < 0 && p[0] >= 0) {
                close(p[0]);
                close(p[1]);
            }
            close_if_open(prev);
            close_if_open(err_pipe[1]);
            out->pid = first == 0 ? 0 : (group ? -first : first);
            abandon_pipeline(out);
            return false;
        }
        // spawn returns once the child has exec'd, so it has joined its group
        // before the next one asks to join it.
        if (first == 0) first = child;
        close_if_open(prev);
        close(p[1]);
        prev = p[0];
        while (*cmd != nullptr) ++cmd;
        ++cmd;  // past the NULL that ends this command
        if (!group) break;
    }
    close_if_open(err_pipe[1]);
    out->out_fd = prev;
    out->pid = group ? -first : first;
    return true;
}

}  // namespace streamkit
