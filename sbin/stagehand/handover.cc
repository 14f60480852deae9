// Handing over to init: its argument vector and the candidates tried in turn.
#include "stagehand.h"

#include <cerrno>
#include <cstdlib>

namespace stagehand {

namespace {

const char *const kInitCandidates[] = {"/corvo/sbin/init", "/packages/mnt/rootpak/sbin/init",
                                       "/sbin/init", "/sbin/init.bak"};

}  // namespace

// A fresh vector rather than the received one: with argc 0 the received
// vector has no slot for argument zero that could be overwritten.
char **init_args(int argc, char *const *argv, bool corvo_option, void *(*alloc)(size_t)) {
    size_t received = argc > 1 ? static_cast<size_t>(argc) - 1 : 0;
    size_t slots = 1 + (corvo_option ? 1 : 0) + received + 1;
    char **args = static_cast<char **>(alloc(slots * sizeof *args));
    if (args == nullptr) return nullptr;
    size_t n = 0;
    args[n++] = nullptr;  // argument zero: the candidate, set before each exec
    if (corvo_option) args[n++] = const_cast<char *>("-D/corvo");
    for (size_t i = 0; i < received; ++i) args[n++] = argv[i + 1];
    args[n] = nullptr;
    return args;
}

char **corvo_init_args(int argc, char *const *argv, void *(*alloc)(size_t)) {
    char **args = init_args(argc, argv, true, alloc);
    if (args == nullptr) warn_errno("cannot allocate extra args for -D /corvo");
    return args;
}

void exec_init(char **args, int argc, char **argv, char **envp) {
    static char *bare[2];
    if (args == nullptr) args = g.init_args = init_args(argc, argv, false, std::malloc);
    // Out of memory as process 1: the received vector still has its slot zero.
    if (args == nullptr) args = argc >= 1 ? argv : bare;
    int error = ENOENT;
    for (const char *candidate : kInitCandidates) {
        args[0] = const_cast<char *>(candidate);
        std::fflush(nullptr);  // buffered output would be lost with the process image
        g.kernel->execve(candidate, args, envp);
        error = errno;
    }
    errno = error;
}

}  // namespace stagehand
