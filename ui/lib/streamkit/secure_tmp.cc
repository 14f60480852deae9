// Fresh temporary files under /tmp (/tmp/root for the superuser), made so that
// no link or file planted by another user is ever followed or handed back.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include "streamkit.h"

namespace {

constexpr char kFunction[] = "get_secure_tmp_file_path";

// A name is one path component of our own choosing, never a way out of the directory.
bool safe_name(const char *name) {
    return name[0] != '\0' && std::strchr(name, '/') == nullptr && std::strcmp(name, ".") != 0 &&
           std::strcmp(name, "..") != 0;
}

// The superuser's directory must be a real directory of uid 0 that nobody else
// may write; it is made when missing.
bool root_directory_ok(const char *dir) {
    struct stat st;
    if (lstat(dir, &st) != 0) {
        if (errno != ENOENT || mkdir(dir, 0700) != 0 || lstat(dir, &st) != 0) return false;
    }
    return S_ISDIR(st.st_mode) && st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool create_exclusive(const char *path) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    close(fd);
    return true;
}

}  // namespace

extern "C" CORVO_EXPORT int get_secure_tmp_file_path(char *path, int size,
                                                     const char *name) noexcept {
    if (path == nullptr || name == nullptr || size <= 0) return 1;
    if (!safe_name(name)) {
        syslog(LOG_ERR, "%s: File name %s is not a plain name", kFunction, name);
        return 1;
    }
    const bool root = geteuid() == 0;
    const char *dir = root ? "/tmp/root" : "/tmp";
    if (root && !root_directory_ok(dir)) {
        syslog(LOG_ERR, "%s: %s is not a private directory", kFunction, dir);
        return 1;
    }
    // Room for the name and for the six characters of a unique suffix.
    const int n = std::snprintf(path, static_cast<std::size_t>(size), "%s/%s", dir, name);
    if (n < 0 || n + 6 >= size) {
        syslog(LOG_ERR, "%s: Full file path of %s is too big to fit into the passed buffer",
               kFunction, name);
        if (size > 0) path[0] = '\0';
        return 1;
    }
    if (unlink(path) == 0 || errno == ENOENT) {
        if (create_exclusive(path)) return 0;
    } else {
        syslog(LOG_ERR, "%s: File %s unlink failed - %s", kFunction, path, std::strerror(errno));
    }
    std::strcat(path, "XXXXXX");
    const int fd = mkostemp(path, O_CLOEXEC);
    if (fd < 0) {
        syslog(LOG_ERR, "%s: mkstemp failed - %s", kFunction, std::strerror(errno));
        return 1;
    }
    close(fd);
    return 0;
}
