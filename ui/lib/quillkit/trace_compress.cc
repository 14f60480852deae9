// Detached compression of a rotated generation.
//
// The daemon forks once; that child forks the compressor and leaves at once, so
// the daemon reaps it without waiting for gzip. The compressor feeds the
// generation to gzip on its standard input and collects the result in a private
// file next to it. Only when gzip has finished does it, under the directory's
// rotation lock, look up where the generation is now (a later rotation may have
// moved it to ".1" or dropped it), put the compressed file in that place and
// remove the plain one. A compression still running therefore never removes or
// overwrites a newer generation, and two compressions never share an output.
//
// After fork only async-signal-safe calls are made: the daemon may be threaded.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "logging_internal.h"
#include "messages_internal.h"
#include "progpath.h"
#include "trace_internal.h"

namespace quillkit {
namespace {

// gzip, found through the program-path seam; a walk of a plain table, safe after fork.
const char *gzip_path() noexcept { return progpath(PROGPATH_GZIP); }

// The compressor inherits the daemon's blocked signals and handlers; gzip must
// be stoppable and must not see the daemon's descriptors (a pid-file lock kept
// alive in gzip would make the daemon look alive). Only `keep`, the generation
// opened before fork, survives, as descriptor 0.
void reset_inherited_state(int keep) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dfl, nullptr);
    if (keep != 0) {
        dup2(keep, 0);
        close(keep);
    }
    close(1);
    close(2);
#ifdef SYS_close_range
    if (syscall(SYS_close_range, 3u, ~0u, 0u) == 0) return;
#endif
    const long max = sysconf(_SC_OPEN_MAX);
    for (long fd = 3; fd < (max > 0 ? max : 1024); ++fd) close(static_cast<int>(fd));
}

int wait_for(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

// Puts the finished output in place of the plain generation that still holds the
// compressed inode, wherever rotation has moved it; drops it when it is gone.
void put_in_place(const char *base, int n, const char *tmp, const struct stat &source) {
    DirLock lock(base);
    char name[kNameSize], gz[kNameSize];
    for (int gen = 0; gen <= n - 2 || gen == 0; ++gen) {
        struct stat st;
        if (!generation_name(name, base, gen, false) || stat(name, &st) != 0) continue;
        if (st.st_dev != source.st_dev || st.st_ino != source.st_ino) continue;
        if (generation_name(gz, base, gen, true) && rename(tmp, gz) == 0) unlink(name);
        break;
    }
    unlink(tmp);  // a no-op once renamed
}

struct Job {
    const char *base;
    int n;
    char gen0[kNameSize];
    char tmp[kNameSize];
};

[[noreturn]] void exec_gzip(const Job &job, int in, int out) {
    int null_fd = open("/dev/null", O_RDWR);
    dup2(in, 0);
    dup2(out, 1);
    dup2(null_fd, 2);
    if (null_fd > 2) close(null_fd);
    char *const argv[] = {const_cast<char *>("gzip"), const_cast<char *>("-f"),
                          const_cast<char *>("-q"), const_cast<char *>("-c"), nullptr};
    execv(gzip_path(), argv);
    char text[kErrorTextSize];
    error_text(errno, text);
    QUILLKIT_LOG(LOG_INFO, LIBVRX_COMPRESS_EXEC_FAILED, "Unable to compress file '%s' using %s: %s",
                 job.gen0, gzip_path(), text);
    _exit(127);
}

// "<gen0>.gz.<pid>.tmp" of the compressor's own pid, without stdio (after fork).
void name_private_output(Job &job) {
    char digits[24];
    std::size_t len = 0;
    for (unsigned long pid = static_cast<unsigned long>(getpid()); len == 0 || pid != 0;
         pid /= 10) {
        digits[len++] = static_cast<char>('0' + pid % 10);
    }
    std::size_t used = std::strlen(job.gen0);
    std::memcpy(job.tmp, job.gen0, used);
    std::memcpy(job.tmp + used, ".gz.", 4);
    used += 4;
    while (len > 0) job.tmp[used++] = digits[--len];
    std::memcpy(job.tmp + used, ".tmp", 5);
}

// `in` is generation 0 as it was at the rotation: opened before fork, because a
// later rotation may already have put a newer file under that name.
[[noreturn]] void run_compressor(Job &job, int in) {
    reset_inherited_state(in);
    in = 0;
    name_private_output(job);
    struct stat source;
    if (fstat(in, &source) != 0) _exit(0);
    int out = open(job.tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY, source.st_mode & 0777);
    if (out < 0) _exit(0);
    pid_t gzip = fork();
    if (gzip == 0) exec_gzip(job, in, out);
    // `in` stays open until the result is in place: while it is open the
    // generation's inode cannot be freed, so its number cannot be handed to a
    // newer file that the search below would then take for it.
    close(out);
    int status = gzip > 0 ? wait_for(gzip) : -1;
    if (status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        put_in_place(job.base, job.n, job.tmp, source);
    } else {
        unlink(job.tmp);
    }
    _exit(0);
}

}  // namespace

int compress_detached(const char *base, int n) {
    Job job{};
    job.base = base;
    job.n = n;
    generation_name(job.gen0, base, 0, false);

    const int in = open(job.gen0, O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (in < 0) return 0;  // gone already: nothing to compress
    pid_t child = fork();
    if (child < 0) {
        const int err = errno;
        close(in);
        errno = err;
        return -1;
    }
    if (child == 0) {
        // _exit, never exit: the daemon's stdio buffers and atexit handlers stay its own.
        signal(SIGCHLD, SIG_IGN);
        pid_t compressor = fork();
        if (compressor == 0) {
            signal(SIGCHLD, SIG_DFL);  // the compressor waits for gzip itself
            run_compressor(job, in);
        }
        _exit(0);
    }
    close(in);
    struct sigaction current {};
    sigaction(SIGCHLD, nullptr, &current);
    if (current.sa_handler == SIG_IGN && (current.sa_flags & SA_NOCLDWAIT)) return 0;
    wait_for(child);
    return 0;
}

}  // namespace quillkit
