// peersim: the peer-engine simulator (see README.md).
#include <csignal>
#include <cstdio>

#include "peersim.h"

int main(int argc, char **argv) {
    peersim::Config config;
    bool help = false;
    const std::string error = peersim::parse_command_line(argc, argv, config, help);
    if (!error.empty()) {
        std::fprintf(stderr, "peersim: %s\n\n%s", error.c_str(), peersim::usage_text());
        return 2;
    }
    if (help) {
        std::fputs(peersim::usage_text(), stdout);
        return 0;
    }
    if (config.check_only) return 0;
    setvbuf(stdout, nullptr, _IOLBF, 0);
    std::signal(SIGPIPE, SIG_IGN);  // a log reader that went away must not end the engines
    return peersim::serve(config, -1, stdout);
}
