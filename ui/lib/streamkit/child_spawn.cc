// Child processes of the readers: fork, wire the pipes, exec; and the reaping.
#include "child_spawn.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace streamkit {
namespace {

void close_if_open(int &fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// In the child: puts `from` on `to`. dup2 clears close-on-exec; a descriptor
// that already sits on its place needs it cleared by hand.
void place(int from, int to) {
    if (from == to) {
        fcntl(to, F_SETFD, 0);
    } else {
        dup2(from, to);
    }
}

[[noreturn]] void run_child(const char *const *argv, int in, int out, int err, int pgid) {
    if (pgid >= 0) setpgid(0, pgid);
    // Put the three in place from the highest target down would not help when a
    // source sits on a lower target; move sources off 0..2 first.
    if (in >= 0 && in <= 2) in = fcntl(in, F_DUPFD_CLOEXEC, 3);
    if (out <= 2) out = fcntl(out, F_DUPFD_CLOEXEC, 3);
    if (err >= 0 && err <= 2) err = fcntl(err, F_DUPFD_CLOEXEC, 3);
    if (in >= 0) place(in, 0);
    place(out, 1);
    if (err >= 0) place(err, 2);
    signal(SIGPIPE, SIG_DFL);  // a filter must die on a closed reader, as usual
    execv(argv[0], const_cast<char *const *>(argv + 1));
    _exit(127);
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
        if (pipe2(p, O_CLOEXEC) != 0 || (child = fork()) < 0) {
            const int e = errno;
            if (child < 0 && p[0] >= 0) {
                close(p[0]);
                close(p[1]);
            }
            close_if_open(prev);
            close_if_open(err_pipe[1]);
            out->pid = first == 0 ? 0 : (group ? -first : first);
            abandon_pipeline(out);
            errno = e;
            return false;
        }
        if (child == 0) run_child(cmd, prev, p[1], err_pipe[1], group ? first : -1);
        if (first == 0) first = child;
        // Set the group from this side too: the child may not have run yet when
        // the next one asks to join it.
        if (group) setpgid(child, first);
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
