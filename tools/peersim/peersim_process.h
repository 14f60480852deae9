// peersim_process.h - the simulator in a child process, for tests.
//
// start() forks (tool_support::ChildServer); the child enters the given network
// namespace (when one is given) and serves until stop() sends SIGTERM. The child
// never outlives the test process. The log (connections, errors) is the child's
// printout, which log() reads.
#pragma once

#include <sched.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "peersim.h"
#include "tool_support/child_server.h"

namespace peersim {

class Process {
public:
    // Starts serving config; netns_fd >= 0 names the network namespace to serve in.
    // Returns "" once every engine listens, else why it did not start.
    std::string start(const Config &config, int netns_fd = -1) {
        const bool up = server_.start(
            [&config, netns_fd](std::FILE *log) {
                if (netns_fd >= 0 && setns(netns_fd, CLONE_NEWNET) != 0) {
                    std::fprintf(log, "peersim: setns: %s\n", std::strerror(errno));
                    return 1;
                }
                return serve(config, -1, log);
            },
            "peersim: ready");
        if (up) return {};
        std::string why = "the simulator did not start: " + server_.output();
        server_.stop();
        return why;
    }

    // Sends SIGTERM, reaps the child and returns its exit status (-1 when none).
    int stop() { return server_.stop(); }

    pid_t pid() const { return server_.pid(); }

    std::string log() const { return server_.output(); }

private:
    tool_support::ChildServer server_;
};

// The transcript of an engine as written so far.
inline std::string read_transcript(const std::string &dir, const std::string &engine) {
    std::ifstream in(dir + "/" + engine + ".rpcs", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace peersim
