// Sparse-aware file copy into a temporary sibling that replaces the destination
// only once the copy is complete.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "messages_internal.h"
#include "quillkit.h"
#include "streamkit.h"

namespace {

constexpr std::size_t kReadBlock = 8192;
constexpr std::size_t kWriteMax = 4096;
constexpr std::size_t kHoleMin = 512;
constexpr int kNameAttempts = 100;

bool all_zero(const char *p, std::size_t n) {
    return p[0] == 0 && std::memcmp(p, p + 1, n - 1) == 0;
}

// Length of the run of zero bytes at p (at most n).
std::size_t zero_run(const char *p, std::size_t n) {
    std::size_t i = 0;
    while (i < n && p[i] == 0) ++i;
    return i;
}

bool write_all(int fd, const char *p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// Writes a block, skipping runs of kHoleMin zero bytes or more with lseek so
// that they become holes.
bool write_sparse(int fd, const char *p, std::size_t n) {
    std::size_t i = 0;
    while (i < n) {
        const std::size_t z = zero_run(p + i, n - i);
        if (z >= kHoleMin) {
            if (lseek(fd, static_cast<off_t>(z), SEEK_CUR) < 0) return false;
            i += z;
            continue;
        }
        std::size_t len = n - i < kWriteMax ? n - i : kWriteMax;
        // Stop before an aligned all-zero stretch so that it can be skipped.
        for (std::size_t k = kHoleMin; k + kHoleMin <= len; k += kHoleMin) {
            if (all_zero(p + i + k, kHoleMin)) {
                len = k;
                break;
            }
        }
        if (!write_all(fd, p + i, len)) return false;
        i += len;
    }
    return true;
}

bool copy_data(int in, int out, off_t *total) {
    char block[kReadBlock];
    *total = 0;
    for (;;) {
        const ssize_t n = read(in, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        if (!write_sparse(out, block, static_cast<std::size_t>(n))) return false;
        *total += n;
    }
}

void report(const char *source, const char *destination, int err) {
    char text[1024];
    std::snprintf(text, sizeof text, "Failed to copy %s to %s -> %s", source, destination,
                  std::strerror(err));
    STREAMKIT_LOG(LOG_ERR, LIBVRX_FILE_GENERIC_ERROR, "System error: %s", text);
    errno = err;
}

// The copy into the open temporary file; 0 or an errno value.
int copy_into(int in, const struct stat &src, int tmp, const char *destination) {
    struct stat dst;
    if (stat(destination, &dst) == 0 && dst.st_dev == src.st_dev && dst.st_ino == src.st_ino) {
        return EINVAL;  // the destination is the source itself
    }
    off_t total = 0;
    if (!copy_data(in, tmp, &total) || ftruncate(tmp, total) != 0) return errno;
    return 0;
}

// Creates a fresh "<destination>.XXXXXX" with the caller's mode, leaving the
// umask to the kernel: the mask is the whole process's, and reading it with
// umask(2) means setting it, which another thread's new file would meet.
int create_sibling(const char *destination, int mode, char *path, std::size_t size) {
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        unsigned char pick[6] = {};
        if (getrandom(pick, sizeof pick, 0) != static_cast<ssize_t>(sizeof pick)) return -1;
        char suffix[sizeof pick + 1];
        for (std::size_t i = 0; i < sizeof pick; ++i) suffix[i] = kChars[pick[i] % 62];
        suffix[sizeof pick] = '\0';
        if (std::snprintf(path, size, "%s.%s", destination, suffix) >= static_cast<int>(size)) {
            errno = ENAMETOOLONG;
            return -1;
        }
        const int fd =
            open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode & 07777));
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;  // errno EEXIST
}

}  // namespace

extern "C" CORVO_EXPORT int file_copy(const char *destination, const char *source,
                                      int mode) noexcept {
    char tmp_path[PATH_MAX];
    const int in = open(source, O_RDONLY | O_CLOEXEC);
    struct stat src;
    int err = 0, tmp = -1;
    if (in < 0 || fstat(in, &src) != 0) {
        err = errno;
    } else if ((tmp = create_sibling(destination, mode, tmp_path, sizeof tmp_path)) < 0) {
        err = errno;
    } else {
        err = copy_into(in, src, tmp, destination);
        if (close(tmp) != 0 && err == 0) err = errno;
        // The new file takes the name only when complete: a failure leaves an
        // existing destination as it was, and a link planted there is replaced,
        // not followed.
        if (err == 0 && rename(tmp_path, destination) != 0) err = errno;
        if (err != 0) unlink(tmp_path);
    }
    if (in >= 0) close(in);
    if (err == 0) return 0;
    report(source, destination, err);
    return 1;
}
