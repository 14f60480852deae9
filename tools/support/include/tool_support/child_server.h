// child_server.h - a server run in a child process, whose printout a test reads.
//
// A test starts a stand-in daemon (an event or audit daemon sink, a peer engine)
// with start(): the child runs the serve function with a file for its printout,
// and start() returns once a line of the printout contains the ready text. The test
// then talks to it and checks what it printed with count() or wait_for(). stop()
// (or the destructor) sends SIGTERM and reaps the child; the child also gets
// SIGTERM when the test process dies, so no server outlives its test.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <functional>
#include <string>

namespace tool_support {

class ChildServer {
public:
    ChildServer() = default;
    ChildServer(const ChildServer &) = delete;
    ChildServer &operator=(const ChildServer &) = delete;
    ~ChildServer();  // stops the child and removes its printout file

    // Forks a child that runs serve(out) and exits with its result; true once a
    // line of the printout contains `ready` (within 10 s).
    bool start(const std::function<int(std::FILE *)> &serve, const std::string &ready);

    // Sends SIGTERM, reaps the child and returns its exit status (-1 if none).
    int stop();

    // Sends `sig` to the child while it runs.
    void signal(int sig) const;
    pid_t pid() const { return pid_; }

    // The printout so far.
    std::string output() const;

    // Number of lines of the printout that contain `text`.
    int count(const std::string &text) const;

    // Waits (up to 10 s) until `times` lines contain `text`; false on time-out.
    bool wait_for(const std::string &text, int times = 1) const;

private:
    pid_t pid_ = -1;
    std::string path_;
};

}  // namespace tool_support
