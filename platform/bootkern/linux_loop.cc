// The memory-disk attach on Linux: a read-only loop device over the package
// file, starting at the image offset. The control device is the loop
// controller; the unit is the loop device's number.
#include "linux_internal.h"

#include <bootkern.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace bootkern::linux_backend {

namespace {

int held_loop_fd = -1;

void pause_briefly() {
    struct timespec ten_ms = {0, 10 * 1000 * 1000};
    nanosleep(&ten_ms, nullptr);
}

// devtmpfs creates the node of a new loop device shortly after the kernel
// hands out its number: wait up to a second for it to appear.
int open_loop(int unit) {
    char path[64];
    std::snprintf(path, sizeof path, "/dev/loop%d", unit);
    for (int tries = 0; tries < 100; ++tries) {
        int fd = open(path, O_RDWR | O_CLOEXEC);
        if (fd < 0 && errno == EROFS) fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd >= 0 || errno != ENOENT) return fd;
        pause_briefly();
    }
    return -1;
}

struct loop_info64 loop_info(const struct bootkern_md_ioctl *req) {
    struct loop_info64 info;
    std::memset(&info, 0, sizeof info);
    info.lo_offset = static_cast<uint64_t>(req->md_image_offset);
    info.lo_flags = LO_FLAGS_READ_ONLY | LO_FLAGS_AUTOCLEAR;
    std::snprintf(reinterpret_cast<char *>(info.lo_file_name), LO_NAME_SIZE, "%s", req->md_file);
    return info;
}

int configure(int loop_fd, int file_fd, const struct bootkern_md_ioctl *req) {
    struct loop_config config;
    std::memset(&config, 0, sizeof config);
    config.fd = static_cast<unsigned>(file_fd);
    config.info = loop_info(req);
    if (ioctl(loop_fd, LOOP_CONFIGURE, &config) == 0) return 0;
    if (errno != EINVAL && errno != ENOTTY) return -1;
    // Kernels before 5.8: bind the file, then set offset and flags. The file
    // was opened read-only, which makes the device read-only.
    if (ioctl(loop_fd, LOOP_SET_FD, file_fd) != 0) return -1;
    struct loop_info64 info = loop_info(req);
    if (ioctl(loop_fd, LOOP_SET_STATUS64, &info) == 0) return 0;
    int saved = errno;
    ioctl(loop_fd, LOOP_CLR_FD, 0);
    errno = saved;
    return -1;
}

}  // namespace

int mdctl_open(const char *) { return open("/dev/loop-control", O_RDWR | O_CLOEXEC); }

int md_attach(int mdctl, struct bootkern_md_ioctl *req) {
    if (req->md_type != BOOTKERN_MD_VNODE || req->md_file == nullptr || req->md_image_offset < 0) {
        errno = EINVAL;
        return -1;
    }
    int file_fd = open(req->md_file, O_RDONLY | O_CLOEXEC);
    if (file_fd < 0) return -1;
    int rc = -1;
    // Another process may take the free device between the two calls: ask again.
    for (int tries = 0; tries < 16; ++tries) {
        int unit = ioctl(mdctl, LOOP_CTL_GET_FREE);
        if (unit < 0) break;
        int loop_fd = open_loop(unit);
        if (loop_fd < 0) break;
        if (configure(loop_fd, file_fd, req) == 0) {
            req->md_unit = static_cast<uint32_t>(unit);
            hold_loop_device(loop_fd);
            rc = 0;
            break;
        }
        int saved = errno;
        close(loop_fd);
        errno = saved;
        if (saved != EBUSY) break;
    }
    int saved = errno;
    close(file_fd);
    errno = saved;
    return rc;
}

void hold_loop_device(int fd) {
    release_loop_device();
    held_loop_fd = fd;
}

void release_loop_device() {
    if (held_loop_fd >= 0) {
        int saved = errno;
        close(held_loop_fd);
        errno = saved;
        held_loop_fd = -1;
    }
}

}  // namespace bootkern::linux_backend
