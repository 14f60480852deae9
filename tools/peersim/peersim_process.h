// peersim_process.h - the simulator in a child process, for tests.
//
// start() forks; the child enters the given network namespace (when one is given)
// and serves until stop() sends SIGTERM. The child never outlives the test process.
// The log (connections, errors) is kept in a temporary file that log() reads.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "peersim.h"

namespace peersim {

class Process {
public:
    Process() = default;
    Process(const Process &) = delete;
    Process &operator=(const Process &) = delete;
    ~Process() {
        stop();
        if (!log_path_.empty()) unlink(log_path_.c_str());
    }

    // Starts serving config; netns_fd >= 0 names the network namespace to serve in.
    // Returns "" once every engine listens, else why it did not start.
    std::string start(const Config &config, int netns_fd = -1) {
        char path[] = "/tmp/peersim-log-XXXXXX";
        const int log_fd = mkstemp(path);
        if (log_fd < 0) return std::string("mkstemp: ") + std::strerror(errno);
        log_path_ = path;
        int ready[2];
        if (pipe2(ready, O_CLOEXEC) != 0) {
            close(log_fd);
            return std::string("pipe: ") + std::strerror(errno);
        }
        std::fflush(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            close(ready[0]);
            std::FILE *log = fdopen(log_fd, "w");
            if (netns_fd >= 0 && setns(netns_fd, CLONE_NEWNET) != 0) {
                std::fprintf(log, "peersim: setns: %s\n", std::strerror(errno));
                std::fflush(log);
                _exit(1);
            }
            _exit(serve(config, ready[1], log));
        }
        close(ready[1]);
        close(log_fd);
        if (pid_ < 0) {
            close(ready[0]);
            return std::string("fork: ") + std::strerror(errno);
        }
        pollfd p{ready[0], POLLIN, 0};
        char byte = 0;
        const bool up = poll(&p, 1, 20000) == 1 && read(ready[0], &byte, 1) == 1;
        close(ready[0]);
        if (!up) {
            stop();
            return "the simulator did not start: " + log();
        }
        return {};
    }

    // Sends SIGTERM, reaps the child and returns its exit status (-1 when none).
    int stop() {
        if (pid_ <= 0) return -1;
        kill(pid_, SIGTERM);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    pid_t pid() const { return pid_; }

    std::string log() const {
        std::ifstream in(log_path_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    pid_t pid_ = -1;
    std::string log_path_;
};

// The transcript of an engine as written so far.
inline std::string read_transcript(const std::string &dir, const std::string &engine) {
    std::ifstream in(dir + "/" + engine + ".rpcs", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace peersim
