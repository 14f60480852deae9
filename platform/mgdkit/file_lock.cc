// Lock files: an exclusive flock on a descriptor that holds it until unlocked.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "corvo/unique_fd.h"
#include "mgdkit.h"

extern "C" PLATFORM_EXPORT int file_lock(const char *path) noexcept {
    if (path == nullptr) {
        errno = EINVAL;
        return -1;
    }
    // O_NOFOLLOW: the lock files sit in directories that other accounts may
    // write, and a planted link must not make root create or lock another file.
    corvo::UniqueFd fd(::open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0640));
    if (!fd) return -1;
    int rc;
    do {
        rc = ::flock(fd.get(), LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return -1;
    return fd.release();
}

extern "C" PLATFORM_EXPORT int file_unlock(int fd) noexcept {
    if (fd < 0) {
        errno = EBADF;
        return -1;
    }
    // Closing releases the lock; the explicit unlock also frees it when a
    // forked child still holds a copy of the descriptor.
    int rc = ::flock(fd, LOCK_UN);
    if (::close(fd) != 0) rc = -1;
    return rc;
}
