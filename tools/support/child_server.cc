// A server in a child process; its printout goes to a temporary file the parent reads.
#include "tool_support/child_server.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace tool_support {

// The child is stopped and reaped before its printout file is unlinked; path_ stays empty when
// mkstemp failed, so nothing is removed then.
ChildServer::~ChildServer() {
    stop();
    if (!path_.empty()) unlink(path_.c_str());
}

bool ChildServer::start(const std::function<int(std::FILE *)> &serve, const std::string &ready) {
    char path[] = "/tmp/corvo-sink-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return false;
    path_ = path;
    // Both processes would otherwise flush the same pending stdio data once each.
    std::fflush(nullptr);  // buffered output must not be written twice
    pid_ = fork();
    // Only the child sees a pid of 0; _exit skips the copied atexit handlers and stdio buffers, so
    // the parent's state is never flushed or torn down twice.
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlive a test that crashed
        std::FILE *out = fdopen(fd, "w");
        _exit(out != nullptr ? serve(out) : 1);
    }
    // The parent keeps no descriptor to the file; output() reopens it by path on each read.
    close(fd);
    // A failed fork leaves pid_ at -1, so start returns false and stop later returns -1.
    return pid_ > 0 && wait_for(ready);
}

int ChildServer::stop() {
    if (pid_ <= 0) return -1;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    // A child ended by a signal rather than by returning from serve also gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ChildServer::signal(int sig) const {
    if (pid_ > 0) kill(pid_, sig);
}

std::string ChildServer::output() const {
    std::ifstream in(path_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int ChildServer::count(const std::string &text) const {
    std::istringstream in(output());
    int n = 0;
    // Each line counts at most once, so "ready ready" adds 1; a last line without a newline still
    // counts.
    for (std::string line; std::getline(in, line);) n += line.find(text) != std::string::npos;
    return n;
}

bool ChildServer::wait_for(const std::string &text, int times) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The whole file is reread every 5 ms until enough lines match or 10 s pass.
    while (count(text) < times) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace tool_support
