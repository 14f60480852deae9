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
// After fork only async-signal-safe calls are made: the daemon may be threaded,
// and a lock another thread held at the fork (the logging front end's, stdio's,
// malloc's) stays held forever in the child. So the compressor logs nothing: it
// tells the daemon through a pipe whether gzip could be started, and the daemon
// logs a failure itself.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "corvo/errno_guard.h"
#include "corvo/spawn.h"
#include "corvo/text_builder.h"
#include "corvo/unique_fd.h"
#include "logging_internal.h"
#include "messages_internal.h"
#include "progpath.h"
#include "trace_internal.h"

namespace quillkit {
namespace {

// gzip, found through the program-path seam; a walk of a plain table, safe after fork.
const char *gzip_path() noexcept { return progpath(PROGPATH_GZIP); }
// Where the compressor keeps the write end of its report to the daemon.
constexpr int kReportFd = 3;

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
    long open_max;  // sysconf is not async-signal-safe: read before fork
    char gen0[kNameSize];
    char tmp[kNameSize];
};

// The compressor inherits the daemon's blocked signals and handlers; it must be
// stoppable and must not keep the daemon's descriptors (a pid-file lock kept
// alive in it would make the daemon look alive). Only `in`, the generation
// opened before fork, survives as descriptor 0, and `report` as kReportFd.
void reset_compressor(int in, int report, long open_max) {
    corvo::reset_signals();
    // Off 0..2 first, so that placing `in` on 0 cannot close it.
    if (report >= 0 && report <= 2) report = fcntl(report, F_DUPFD_CLOEXEC, kReportFd);
    if (in != 0) dup2(in, 0);
    close(1);
    close(2);
    if (report >= 0 && report != kReportFd) dup3(report, kReportFd, O_CLOEXEC);
    if (report < 0) close(kReportFd);
    corvo::close_descriptors_from(kReportFd + 1, open_max);
}

// Tells the daemon why gzip could not be started (0: it runs), then lets go of the pipe.
void report_start(int err) {
    while (write(kReportFd, &err, sizeof err) < 0 && errno == EINTR) {
    }
    close(kReportFd);
}

// `in` is generation 0 as it was at the rotation: opened before fork, because a
// later rotation may already have put a newer file under that name.
[[noreturn]] void run_compressor(Job &job, int in, int report) {
    reset_compressor(in, report, job.open_max);
    corvo::TextBuilder tmp(job.tmp);
    tmp.append(job.gen0).append(".gz.").append_decimal(static_cast<unsigned long>(getpid()));
    tmp.append(".tmp");
    struct stat source;
    if (fstat(0, &source) != 0) _exit(0);
    const int out =
        open(job.tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, source.st_mode & 0777);
    if (out < 0) _exit(0);
    const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    const char *const argv[] = {"gzip", "-f", "-q", "-c", nullptr};
    corvo::SpawnRequest gzip;
    gzip.path = gzip_path();
    gzip.argv = argv;
    gzip.stdio = {0, out, null_fd};
    const corvo::SpawnResult started = corvo::spawn(gzip);
    report_start(started.pid < 0 ? 0 : started.exec_errno);
    // `in` stays open until the result is in place: while it is open the
    // generation's inode cannot be freed, so its number cannot be handed to a
    // newer file that the search below would then take for it.
    close(out);
    if (null_fd >= 0) close(null_fd);
    const int status = started.pid > 0 ? wait_for(started.pid) : -1;
    if (status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        put_in_place(job.base, job.n, job.tmp, source);
    } else {
        unlink(job.tmp);
    }
    _exit(0);
}

// The compressor's report: why gzip could not be started, or 0 (it runs, or the
// compressor ended before trying: nothing to say).
int read_report(int fd) {
    int err = 0;
    ssize_t n;
    while ((n = read(fd, &err, sizeof err)) < 0 && errno == EINTR) {
    }
    return n == static_cast<ssize_t>(sizeof err) ? err : 0;
}

void log_exec_failure(const char *gen0, int err) {
    char text[kErrorTextSize];
    error_text(err, text);
    QUILLKIT_LOG(LOG_INFO, LIBVRX_COMPRESS_EXEC_FAILED, "Unable to compress file '%s' using %s: %s",
                 gen0, gzip_path(), text);
}

}  // namespace

int compress_detached(const char *base, int n) {
    Job job{};
    job.base = base;
    job.n = n;
    job.open_max = sysconf(_SC_OPEN_MAX);
    generation_name(job.gen0, base, 0, false);

    corvo::UniqueFd in(open(job.gen0, O_RDONLY | O_NOCTTY | O_CLOEXEC));
    if (!in) return 0;  // gone already: nothing to compress
    // Without the pipe the compression still runs; only its start goes unreported.
    int ends[2] = {-1, -1};
    if (pipe2(ends, O_CLOEXEC) != 0) ends[0] = ends[1] = -1;
    corvo::UniqueFd report_read(ends[0]), report_write(ends[1]);
    pid_t child = fork();
    if (child < 0) return -1;  // the descriptors close with errno kept
    if (child == 0) {
        // _exit, never exit: the daemon's stdio buffers and atexit handlers stay its own.
        signal(SIGCHLD, SIG_IGN);
        pid_t compressor = fork();
        if (compressor == 0) {
            signal(SIGCHLD, SIG_DFL);  // the compressor waits for gzip itself
            if (report_read) close(report_read.get());
            run_compressor(job, in.get(), report_write.get());
        }
        _exit(0);
    }
    in.reset();
    report_write.reset();
    struct sigaction current {};
    sigaction(SIGCHLD, nullptr, &current);
    if (!(current.sa_handler == SIG_IGN && (current.sa_flags & SA_NOCLDWAIT))) wait_for(child);
    // The compressor answers as soon as gzip has started or failed to; it does
    // not wait for gzip first.
    if (report_read) {
        const int err = read_report(report_read.get());
        if (err != 0) log_exec_failure(job.gen0, err);
    }
    return 0;
}

}  // namespace quillkit
