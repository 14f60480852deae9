// What the daemon-signalling tests share: recorded reports, a private prefix, and
// test daemons that lock their pid files like real ones.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "daemonctl.h"
#include "flagman.h"
#include "strutil.h"

namespace ssig_test {

// Every report, as "<kind>: <text>".
inline std::vector<std::string> &reports() {
    static std::vector<std::string> all;
    return all;
}

inline void add(const char *kind, const char *fmt, va_list ap) {
    char text[1024];
    std::vsnprintf(text, sizeof text, fmt, ap);
    reports().push_back(std::string(kind) + ": " + text);
}

#define SSIG_TEST_REPORTER(kind)                                                                   \
    inline void kind##_report(const char *fmt, ...) {                                              \
        va_list ap;                                                                                \
        va_start(ap, fmt);                                                                         \
        add(#kind, fmt, ap);                                                                       \
        va_end(ap);                                                                                \
    }
SSIG_TEST_REPORTER(progress)
SSIG_TEST_REPORTER(error)
SSIG_TEST_REPORTER(warning)
SSIG_TEST_REPORTER(trace)
#undef SSIG_TEST_REPORTER

inline void status_report(int level, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    add(("status" + std::to_string(level)).c_str(), fmt, ap);
    va_end(ap);
}

inline bool reported(const std::string &line) {
    for (const auto &r : reports())
        if (r == line) return true;
    return false;
}

inline std::string all_reports() {
    std::string s;
    for (const auto &r : reports()) s += r + "\n";
    return s;
}

// A private installation prefix, read by the libraries once: set before first use,
// removed when the process that made it exits.
class Prefix {
public:
    static const std::string &path() {
        static Prefix prefix;
        return prefix.path_;
    }
    ~Prefix() {
        if (getpid() == owner_) std::filesystem::remove_all(path_);
    }

private:
    Prefix() : owner_(getpid()) {
        std::string tmpl = std::filesystem::temp_directory_path() / "flagman-XXXXXX";
        if (mkdtemp(tmpl.data()) == nullptr) std::abort();
        path_ = tmpl;
        setenv(STRUTIL_PREFIX_ENV, path_.c_str(), 1);
        std::filesystem::create_directories(path_ + "/var/run");
        std::filesystem::create_directories(path_ + "/usr/lib/hooks/flagman");
    }
    std::string path_;
    pid_t owner_;
};

inline const std::string &prefix() { return Prefix::path(); }

inline std::string write_file(const std::string &name, const std::string &content) {
    const std::string path = prefix() + "/" + name;
    FILE *f = std::fopen(path.c_str(), "w");
    std::fputs(content.c_str(), f);
    std::fclose(f);
    return path;
}

// The daemon's body: default dispositions and an empty mask (the test process may
// have blocked signals), the pid file locked and written, then sleep forever.
[[noreturn]] inline void daemon_main(const std::string &pidfile, bool ignore_term, int delay_ms,
                                     int ready_fd) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig : {SIGTERM, SIGHUP, SIGUSR1, SIGUSR2}) signal(sig, SIG_DFL);
    if (ignore_term) signal(SIGTERM, SIG_IGN);
    if (delay_ms > 0) usleep(delay_ms * 1000);
    const int fd = open(pidfile.c_str(), O_RDWR | O_CREAT, 0644);
    if (fd < 0 || flock(fd, LOCK_EX) != 0 || ftruncate(fd, 0) != 0) _exit(2);
    dprintf(fd, "%d\n", getpid());
    const pid_t me = getpid();
    if (write(ready_fd, &me, sizeof me) != sizeof me) _exit(2);
    close(ready_fd);
    for (;;) pause();
}

// A test daemon. It runs under a small reaper process, so that it vanishes as
// soon as it dies (a zombie would still answer kill(pid, 0)).
class Daemon {
public:
    Daemon(const std::string &pidfile, bool ignore_term = false, int delay_ms = 0) {
        int p[2];
        if (pipe(p) != 0) std::abort();
        fflush(nullptr);
        reaper_ = fork();
        if (reaper_ == 0) {
            close(p[0]);
            const pid_t d = fork();
            if (d == 0) daemon_main(pidfile, ignore_term, delay_ms, p[1]);
            close(p[1]);
            waitpid(d, nullptr, 0);
            _exit(0);
        }
        close(p[1]);
        ready_fd_ = p[0];
        if (delay_ms == 0) pid();
    }
    ~Daemon() {
        // Only ever a process of ours: kill(-1) would reach every process.
        if (pid() > 0) kill(pid_, SIGKILL);
        if (reaper_ > 0) waitpid(reaper_, nullptr, 0);
    }
    Daemon(const Daemon &) = delete;
    Daemon &operator=(const Daemon &) = delete;

    // The daemon's pid, once it has written its pid file.
    pid_t pid() {
        if (pid_ == 0 && ready_fd_ >= 0) {
            if (read(ready_fd_, &pid_, sizeof pid_) != sizeof pid_) pid_ = -1;
            close(ready_fd_);
            ready_fd_ = -1;
        }
        return pid_;
    }
    bool alive() { return pid() > 0 && kill(pid(), 0) == 0; }

private:
    pid_t reaper_ = 0;
    pid_t pid_ = 0;
    int ready_fd_ = -1;
};

// Installs the recorders and an empty table.
class SsigTest : public ::testing::Test {
protected:
    void SetUp() override {
        prefix();
        ssig_init(status_report, progress_report, error_report, warning_report, trace_report);
        reports().clear();
        daemon_control_clear();
    }
    void TearDown() override { daemon_control_clear(); }

    static void add_record(const char *tag, const std::string &pidfile,
                           const char *binary = "/bin/sh", int foreign = 0, int optional = 0,
                           pid_t pid = 0) {
        dct_entry e = {tag,     tag,     pidfile.empty() ? nullptr : pidfile.c_str(),
                       binary,  "-a -b", optional,
                       foreign, pid};
        ASSERT_EQ(daemon_control_add(&e), 0);
    }
};

}  // namespace ssig_test
