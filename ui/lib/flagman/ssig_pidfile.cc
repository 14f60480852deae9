// Pid files: finding a daemon's process id and checking that it is alive.
//
// A running daemon holds an exclusive flock on its pid file; a file nobody holds
// locked belongs to a daemon that is gone, whatever pid it still holds.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "corvo/unique_fd.h"
#include "daemonctl.h"
#include "ssig_internal.h"
#include "strutil.h"

namespace flagman {
namespace {

constexpr std::size_t kPidfileRead = 49;

// Decimal digits between optional white space; what follows the white space
// after the digits is ignored. -1 for anything else or a value above INT_MAX.
// Accumulated in 64 bits: checked after every digit, it never passes 10 * INT_MAX + 9.
int64_t parse_pid(const char *text) {
    const char *p = text;
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    int64_t value = 0;
    for (; *p != '\0' && !std::isspace(static_cast<unsigned char>(*p)); ++p) {
        if (!std::isdigit(static_cast<unsigned char>(*p))) return -1;
        value = value * 10 + (*p - '0');
        if (value > INT_MAX) return -1;
    }
    return value;
}

// Opened without blocking on a FIFO or taking a terminal, then checked to be a
// regular file: the path may be a symbolic link to anything.
int open_pidfile(const char *path) {
    corvo::UniqueFd fd(open(path, O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) {
        report().error("open(%s) failed: %s", path, std::strerror(errno));
        return -1;
    }
    struct stat st;
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        report().error("%s is not a regular file", path);
        return -1;
    }
    return fd.release();
}

// True when some process holds the file locked; the trial lock is dropped again.
bool held_by_someone(int fd, const char *name, const char *path) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        flock(fd, LOCK_UN);
        report().trace("%s does not have a lock on the pid file", name);
        return false;
    }
    if (errno == EWOULDBLOCK) return true;
    report().error("flock(%s) failed: %s", path, std::strerror(errno));
    return false;
}

}  // namespace

bool lr_pidfile(char (&buf)[kPidfilePathSize], const char *daemon, const char *lrname) {
    // The name becomes part of a path: it must not lead out of the directory.
    if (lrname[0] == '\0' || std::strchr(lrname, '/') != nullptr) return false;
    const int n = std::snprintf(buf, sizeof buf, "%s/var/run/%s_%s.pid", path_ostrand_prefix(),
                                daemon, lrname);
    return n >= 0 && static_cast<std::size_t>(n) < sizeof buf;
}

}  // namespace flagman

using namespace flagman;

extern "C" CORVO_EXPORT int ssig_getmodesize(const char *path, bool use_lstat, uint64_t *size,
                                             int *kind) noexcept {
    struct stat st;
    if (path == nullptr || (use_lstat ? lstat(path, &st) : stat(path, &st)) != 0) return 0;
    const int k = S_ISREG(st.st_mode)                ? SSIG_KIND_REGULAR
                  : use_lstat && S_ISLNK(st.st_mode) ? SSIG_KIND_SYMLINK
                                                     : SSIG_KIND_OTHER;
    if (kind != nullptr) *kind = k;
    if (size != nullptr) *size = k == SSIG_KIND_SYMLINK ? 0 : static_cast<uint64_t>(st.st_size);
    return 1;
}

extern "C" CORVO_EXPORT pid_t ssig_read_pidfile(const char *name, const char *path, bool quiet,
                                                bool check_lock) noexcept {
    name = shown(name);
    if (path == nullptr) {
        report().trace("%s does not have a pidfile", name);
        return 0;
    }
    int kind = SSIG_KIND_OTHER;
    if (!ssig_getmodesize(path, true, nullptr, &kind)) {
        report().trace("%s pid file does not exist", name);
        return 0;
    }
    if (kind == SSIG_KIND_OTHER) {
        report().error("%s is not a regular file", path);
        return 0;
    }
    corvo::UniqueFd fd(open_pidfile(path));
    if (fd.get() < 0) return 0;
    if (check_lock && !held_by_someone(fd.get(), name, path)) return 0;
    char text[kPidfileRead + 1];
    const ssize_t n = read(fd.get(), text, kPidfileRead);
    if (n < 0) {
        report().error("read(%s) failed: %s", path, std::strerror(errno));
        return 0;
    }
    text[n] = '\0';
    const int64_t pid = parse_pid(text);
    if (pid < 0) {
        if (!quiet) report().error("pid file %s mangled", path);
        return 0;
    }
    if (pid < 3) {
        if (!quiet)
            report().error("pid in file %s unreasonably small (%d)", path, static_cast<int>(pid));
        return 0;
    }
    return static_cast<pid_t>(pid);
}

extern "C" CORVO_EXPORT pid_t ssig_request_pid(const struct dct_record *dct,
                                               const char *lrname) noexcept {
    if (dct == nullptr) return 0;
    char navd_pidfile[kPidfilePathSize];
    const char *path, *name;
    bool check_lock;
    if (std::strcmp(dct_tag(dct), "navd") == 0 && lrname != nullptr) {
        if (!lr_pidfile(navd_pidfile, "navd", lrname)) return 0;
        path = navd_pidfile;
        name = lrname;
        check_lock = true;
    } else if (dct_pid(dct) > 0) {
        return dct_pid(dct);
    } else {
        path = dct_pidfile(dct);
        name = dct_name(dct);
        check_lock = !dct_is_foreign(dct);
    }
    report().trace("'%s' pid file is %s", shown(name), path != nullptr ? path : "(none)");
    return ssig_read_pidfile(name, path, true, check_lock);
}
