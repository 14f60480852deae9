// Process lookup by pid file: read the number, then ask the kernel whether it lives.
#include "pidlookup.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A pid file holds optional white space, the decimal number and a line end. Process
// ids 0, 1 and 2 never name a daemon of ours (and 0 would signal our own group).
pid_t parse_pid(const char *text) {
    while (*text == ' ' || *text == '\t' || *text == '\n') ++text;
    long value = 0;
    const char *digits = text;
    while (*text >= '0' && *text <= '9') {
        value = value * 10 + (*text - '0');
        if (value > 0x7fffffffL) return -1;
        ++text;
    }
    if (text == digits || value < 3) return -1;
    if (*text != '\0' && *text != '\n' && *text != ' ' && *text != '\t') return -1;
    return static_cast<pid_t>(value);
}

}  // namespace

extern "C" pid_t pid_get_process(const char *path) noexcept {
    const int saved_errno = errno;
    pid_t pid = -1;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char buf[50];
        ssize_t n;
        do {
            n = read(fd, buf, sizeof buf - 1);
        } while (n < 0 && errno == EINTR);
        close(fd);
        if (n > 0) {
            buf[n] = '\0';
            pid = parse_pid(buf);
        }
    }
    // EPERM: the process exists but belongs to someone else.
    if (pid > 0 && kill(pid, 0) != 0 && errno != EPERM) pid = -1;
    errno = saved_errno;
    return pid;
}
