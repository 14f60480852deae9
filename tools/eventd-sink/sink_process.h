// sink_process.h - test support: a private /var for the daemons' fixed paths, and
// a daemon sink run in a child process whose printout the test reads.
//
// The sinks and the clients use the system's fixed paths under /var/run. Tests run
// them as root in a private mount namespace with a tmpfs on /var, so nothing of the
// host is touched; the namespace is left with the process.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

namespace sink_process {

// Writes a value under /proc/sys; false when the kernel refuses it.
inline bool write_proc(const char *path, const std::string &value) {
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = write(fd, value.data(), value.size()) == static_cast<ssize_t>(value.size());
    close(fd);
    return ok;
}

// Enters private mount, IPC and network namespaces with a fresh tmpfs on /var
// (holding run/, db/ and tmp/). Must run before any thread exists. Returns why it
// could not, or "" when the process now has its private /var.
inline std::string enter_private_var() {
    if (geteuid() != 0) return "needs root for a private mount namespace with a tmpfs on /var";
    if (unshare(CLONE_NEWNS | CLONE_NEWIPC | CLONE_NEWNET) != 0) {
        return std::string("unshare: ") + std::strerror(errno);
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", "/var", "tmpfs", 0, "mode=0755") != 0) {
        return std::string("mount: ") + std::strerror(errno);
    }
    for (const char *dir : {"/var/run", "/var/db", "/var/tmp"}) mkdir(dir, 0755);
    return "";
}

// Why the private /var is missing ("" when present); set by the test program's main.
inline std::string &skip_reason() {
    static std::string reason = "the test program did not set up its private /var";
    return reason;
}

// Failures are also written to standard error: a test body run in a child process
// (SINK_IN_CHILD) shows only what the child wrote there.
class StderrFailures : public ::testing::EmptyTestEventListener {
    void OnTestPartResult(const ::testing::TestPartResult &r) override {
        if (r.failed()) {
            std::fprintf(stderr, "%s:%d: %s\n", r.file_name() ? r.file_name() : "?",
                         r.line_number(), r.message());
        }
    }
};

inline void report_failures_on_stderr() {
    ::testing::UnitTest::GetInstance()->listeners().Append(new StderrFailures);
}

// A sink serving in a child process until stopped; its printout goes to a file.
class Sink {
public:
    Sink() = default;
    Sink(const Sink &) = delete;
    Sink &operator=(const Sink &) = delete;
    ~Sink() {
        stop();
        if (!path_.empty()) unlink(path_.c_str());
    }

    // Forks a child that runs serve(out) and exits with its result; waits until the
    // child printed `ready`.
    bool start(const std::function<int(std::FILE *)> &serve, const std::string &ready) {
        char path[] = "/tmp/corvo-sink-XXXXXX";
        const int fd = mkstemp(path);
        if (fd < 0) return false;
        path_ = path;
        std::fflush(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlive a test that crashed
            std::FILE *out = fdopen(fd, "w");
            _exit(serve(out));
        }
        close(fd);
        return pid_ > 0 && wait_for(ready);
    }

    // Stops the child with SIGTERM, reaps it and returns its exit status (-1 if none).
    int stop() {
        if (pid_ <= 0) return -1;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    void signal(int sig) const {
        if (pid_ > 0) kill(pid_, sig);
    }
    pid_t pid() const { return pid_; }

    std::string output() const {
        std::ifstream in(path_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Number of lines of the printout that contain `text`.
    int count(const std::string &text) const {
        std::istringstream in(output());
        int n = 0;
        for (std::string line; std::getline(in, line);) n += line.find(text) != std::string::npos;
        return n;
    }

    // Waits (up to 10 s) until `times` lines contain `text`.
    bool wait_for(const std::string &text, int times = 1) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (count(text) < times) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

private:
    pid_t pid_ = -1;
    std::string path_;
};

}  // namespace sink_process

// Runs `body` in a child process so that the library's process-wide state (open
// connections, an attached ring) starts fresh in every test and dies with it.
#define SINK_IN_CHILD(body)                                                                        \
    EXPECT_EXIT(                                                                                   \
        {                                                                                          \
            body;                                                                                  \
            std::fflush(nullptr);                                                                  \
            _exit(::testing::Test::HasFailure() ? 1 : 0);                                          \
        },                                                                                         \
        ::testing::ExitedWithCode(0), "")
