// auditd-sink [--ring]: the audit daemon stand-in of the tests and the demo.
#include <cstdio>
#include <cstring>

#include "auditd_sink.h"

int main(int argc, char **argv) {
    auditd_sink::Options options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--ring") == 0) {
            options.ring = true;
        } else {
            std::fprintf(stderr, "usage: %s [--ring]\n", argv[0]);
            return 2;
        }
    }
    return auditd_sink::run(options, stdout);
}
