// One way to start a child: fork with every signal blocked, reset in the child,
// exec, and the exec's errno back through a close-on-exec pipe.
//
// Signals stay blocked across fork so that none of the caller's handlers can run
// in the child before the child has put the defaults back.
#include "corvo/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "corvo/errno_guard.h"
#include "corvo/unique_fd.h"

namespace corvo {
namespace {

// In the child: the descriptor at the status pipe moves to 3, close-on-exec,
// the caller's choices go on 0..2, and everything above 3 is closed.
void arrange_descriptors(const SpawnRequest &r, int status_fd, long open_max) noexcept {
    // The pipe end may sit on 0..2 when the caller had one of them closed.
    if (status_fd <= 2) status_fd = fcntl(status_fd, F_DUPFD_CLOEXEC, 3);
    // A source on 0..2 could be overwritten by an earlier dup2 (stdout meant for
    // stdin): move every such source above 2 first.
    std::array<int, 3> from = r.stdio;
    for (int &fd : from) {
        if (fd >= 0 && fd <= 2) fd = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    }
    for (int target = 0; target < 3; ++target) {
        if (from[target] >= 0) dup2(from[target], target);  // clears close-on-exec
    }
    if (status_fd != 3) {
        dup3(status_fd, 3, O_CLOEXEC);
    }
    close_descriptors_from(4, open_max);
}

[[noreturn]] void run_child(const SpawnRequest &r, int status_fd, long open_max) noexcept {
    if (r.new_session) {
        setsid();
    } else if (r.process_group >= 0) {
        setpgid(0, r.process_group);
    }
    arrange_descriptors(r, status_fd, open_max);
    reset_signals();
    execv(r.path, const_cast<char *const *>(r.argv));
    const int err = errno;
    // Nothing but the errno crosses; a short write leaves the parent at
    // end-of-file, which it can only take for success if the exec had worked.
    while (write(3, &err, sizeof err) < 0 && errno == EINTR) {
    }
    _exit(127);
}

// The exec's errno, 0 at end-of-file (the exec closed the pipe).
int read_exec_errno(int fd) noexcept {
    int err = 0;
    ssize_t n;
    while ((n = read(fd, &err, sizeof err)) < 0 && errno == EINTR) {
    }
    return n == static_cast<ssize_t>(sizeof err) ? err : 0;
}

// The C library keeps a few real-time signals for itself and refuses them
// through sigaction, yet an ignored one is inherited across exec like any other.
// The kernel takes a zeroed record as "default, no flags, empty mask" whatever
// the order of the record's fields on the machine, so the call is portable.
void default_reserved_signal(int sig) noexcept {
    unsigned long record[8] = {};
    static_assert(sizeof record >= 32, "room for the largest kernel record");
    constexpr unsigned long kKernelSigsetSize = (NSIG - 1 + 7) / 8;
    syscall(SYS_rt_sigaction, sig, record, nullptr, kKernelSigsetSize);
}

}  // namespace

void reset_signals() noexcept {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sigaction(sig, &dfl, nullptr) == 0 || sig == SIGKILL || sig == SIGSTOP) continue;
        default_reserved_signal(sig);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

void close_descriptors_from(int first, long open_max) noexcept {
#ifdef SYS_close_range
    if (syscall(SYS_close_range, static_cast<unsigned>(first), ~0u, 0u) == 0) return;
#endif
    const long end = open_max > 0 ? open_max : 1024;
    for (long fd = first; fd < end; ++fd) close(static_cast<int>(fd));
}

SpawnResult spawn(const SpawnRequest &request) noexcept {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return {-1, 0};
    UniqueFd read_end(ends[0]);
    UniqueFd write_end(ends[1]);
    const long open_max = sysconf(_SC_OPEN_MAX);

    sigset_t all, caller;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &caller);
    const pid_t pid = fork();
    if (pid == 0) run_child(request, write_end.get(), open_max);
    {
        ErrnoGuard keep;  // fork's errno survives the mask's restoring
        pthread_sigmask(SIG_SETMASK, &caller, nullptr);
    }
    if (pid < 0) return {-1, 0};
    write_end.reset();
    return {pid, read_exec_errno(read_end.get())};
}

}  // namespace corvo
