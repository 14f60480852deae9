// Directory operations: creating a path, replacing a symbolic link, emptying a
// directory, and copying between scatter-gather vectors.
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "streamkit.h"

namespace {

// Makes one directory; an existing directory is fine, anything else in the way is ENOTDIR.
int make_one(const char *path, mode_t mode) {
    // The errno of mkdir is kept because stat overwrites it. When stat also fails, the caller gets
    // mkdir's error, such as EACCES rather than ENOENT. An existing directory counts as success.
    if (mkdir(path, mode) == 0) return 0;
    const int err = errno;
    struct stat st;
    if (stat(path, &st) != 0) {
        errno = err;
        return -1;
    }
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return -1;
    }
    return 0;
}

}  // namespace

extern "C" CORVO_EXPORT int mkdir_p(const char *path, int mode) noexcept {
    // NULL or empty path gives EINVAL; one that does not fit PATH_MAX with its NUL gives
    // ENAMETOOLONG.
    if (path == nullptr || path[0] == '\0') {
        errno = EINVAL;
        return -1;
    }
    char buf[PATH_MAX];
    const std::size_t len = std::strlen(path);
    if (len >= sizeof buf) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(buf, path, len + 1);
    const mode_t m = static_cast<mode_t>(mode & 0xffff);
    // Each '/' not right after another '/' is cut in place to make one prefix. Starting at buf + 1
    // skips a leading root slash. For example, "a//b/c" makes "a", then "a//b", then the whole
    // path. A trailing slash makes the last step re-check the same directory.
    for (char *p = buf + 1; *p != '\0'; ++p) {
        if (*p != '/' || p[-1] == '/') continue;
        *p = '\0';
        const int r = make_one(buf, m);
        *p = '/';
        if (r != 0) return -1;
    }
    return make_one(buf, m);
}

extern "C" CORVO_EXPORT int make_symlink(const char *target, const char *link) noexcept {
    struct stat st;
    // The link is left alone when it already names target. Otherwise an old link, a file or an
    // empty directory in its place is removed first. When nothing exists there, parent directories
    // are made with mode 0755.
    if (lstat(link, &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            char current[1024];
            const ssize_t n = readlink(link, current, sizeof current - 1);
            // A result filling 1023 bytes may be cut short, so it is not compared and the link is
            // replaced.
            if (n >= 0 && n < static_cast<ssize_t>(sizeof current - 1)) {
                current[n] = '\0';
                if (std::strcmp(current, target) == 0) return 0;
            }
            if (unlink(link) != 0) return -1;
        } else if ((S_ISDIR(st.st_mode) ? rmdir(link) : unlink(link)) != 0) {
            return -1;
        }
    } else if (errno != ENOENT) {
        return -1;
    } else {
        const char *slash = std::strrchr(link, '/');
        // A slash at the very start means the parent is the root, so nothing is made.
        if (slash != nullptr && slash != link) {
            char parent[PATH_MAX];
            const std::size_t n = static_cast<std::size_t>(slash - link);
            if (n >= sizeof parent) {
                errno = ENAMETOOLONG;
                return -1;
            }
            std::memcpy(parent, link, n);
            parent[n] = '\0';
            if (mkdir_p(parent, 0755) != 0) return -1;
        }
    }
    return symlink(target, link);
}

extern "C" CORVO_EXPORT int empty_directory(const char *path) noexcept {
    if (path == nullptr) {
        errno = EINVAL;
        return -1;
    }
    DIR *d = opendir(path);
    if (d == nullptr) return -1;
    const int fd = dirfd(d);
    while (const dirent *e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        // Flags 0 remove only non-directory entries. Failures are ignored, so the call returns 0
        // once the directory opens, even if entries remain.
        unlinkat(fd, e->d_name, 0);  // subdirectories and the like stay
    }
    closedir(d);
    return 0;
}

extern "C" CORVO_EXPORT int iovcpy(const struct iovec *dst, int dst_count, size_t dst_offset,
                                   const struct iovec *src, int src_count,
                                   size_t src_offset) noexcept {
    // Whole vectors covered by each offset are skipped first. Each step then copies the smaller
    // remaining room of the two current vectors and advances. For example, dst lengths {4, 4} at
    // offset 6 start in vector 1 at 2; with src {3} at 0, that copies 2 bytes. A NULL array copies
    // nothing.
    if (dst == nullptr || src == nullptr) return 0;
    int di = 0, si = 0;
    while (di < dst_count && dst_offset >= dst[di].iov_len) dst_offset -= dst[di++].iov_len;
    while (si < src_count && src_offset >= src[si].iov_len) src_offset -= src[si++].iov_len;
    std::size_t copied = 0;
    while (di < dst_count && si < src_count) {
        const std::size_t d_room = dst[di].iov_len - dst_offset;
        const std::size_t s_room = src[si].iov_len - src_offset;
        const std::size_t n = d_room < s_room ? d_room : s_room;
        // memmove keeps overlapping source and destination bytes correct.
        std::memmove(static_cast<char *>(dst[di].iov_base) + dst_offset,
                     static_cast<const char *>(src[si].iov_base) + src_offset, n);
        copied += n;
        dst_offset += n;
        src_offset += n;
        if (dst_offset == dst[di].iov_len) {
            ++di;
            dst_offset = 0;
        }
        if (src_offset == src[si].iov_len) {
            ++si;
            src_offset = 0;
        }
    }
    return static_cast<int>(copied);
}
