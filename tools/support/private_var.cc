// A private /var in private namespaces, and kernel settings under /proc/sys.
#include "tool_support/private_var.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tool_support {

std::string enter_private_var() {
    if (geteuid() != 0) return "needs root for a private mount namespace with a tmpfs on /var";
    if (unshare(CLONE_NEWNS | CLONE_NEWIPC | CLONE_NEWNET) != 0) {
        return std::string("unshare: ") + std::strerror(errno);
    }
    // Private propagation first: the tmpfs must not appear in the host's namespace.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", "/var", "tmpfs", 0, "mode=0755") != 0) {
        return std::string("mount: ") + std::strerror(errno);
    }
    for (const char *dir : {"/var/run", "/var/db", "/var/tmp"}) mkdir(dir, 0755);
    return "";
}

bool write_proc(const char *path, const std::string &value) {
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = write(fd, value.data(), value.size()) == static_cast<ssize_t>(value.size());
    close(fd);
    return ok;
}

}  // namespace tool_support
