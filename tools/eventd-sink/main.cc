// eventd-sink: the event daemon stand-in of the tests and the demo.
#include <cstdio>

#include "eventd_sink.h"

int main(int argc, char **argv) {
    if (argc > 1) {
        std::fprintf(stderr, "usage: %s\n", argv[0]);
        return 2;
    }
    return eventd_sink::run(stdout);
}
