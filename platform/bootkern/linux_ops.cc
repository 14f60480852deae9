// The Linux backend's table: file-system calls pass straight through; the
// boot file comes from the kernel command line.
#include "linux_internal.h"

#include <bootkern.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

// The records' layout on the 32-bit target, where the kernel reads them.
#if UINTPTR_MAX == 0xFFFFFFFF
static_assert(sizeof(bootkern_md_ioctl) == 440);
// On a 32-bit build these checks pin each record's size and field offsets, so any change to the
// records' fields fails to compile instead of moving a field.
static_assert(offsetof(bootkern_md_ioctl, md_file) == 12);
static_assert(offsetof(bootkern_md_ioctl, md_options) == 28);
static_assert(offsetof(bootkern_md_ioctl, md_image_offset) == 48);
static_assert(sizeof(bootkern_export_args) == 108);
#endif

namespace bootkern::linux_backend {

// Returns the text after "BOOT_IMAGE=" in the first blank-separated word that starts with that
// key, or an empty view if no word does. The result points into cmdline, so it lives only as long
// as the caller's buffer. For "quiet BOOT_IMAGE=/boot/k", the word "quiet" is skipped and
// "/boot/k" is returned. "NOBOOT_IMAGE=x" never matches, because the key must start the word.
std::string_view boot_image_of(std::string_view cmdline) {
    static constexpr std::string_view kKey = "BOOT_IMAGE=";
    size_t at = 0;
    while (at < cmdline.size()) {
        size_t end = cmdline.find_first_of(" \t\n", at);
        if (end == std::string_view::npos) end = cmdline.size();
        std::string_view word = cmdline.substr(at, end - at);
        if (word.starts_with(kKey)) return word.substr(kKey.size());
        // When the last word ends the text, end equals the size, so at becomes size + 1 and the
        // loop stops. Runs of blanks only produce empty words, which are skipped.
        at = end + 1;
    }
    return {};
}

// Mounting is allowed for process 1, or when the environment variable holds exactly "1". Any other
// value, including "true", refuses.
bool mounts_allowed() {
    if (getpid() == 1) return true;
    const char *opt_in = std::getenv("BOOTKERN_ALLOW_MOUNTS");
    return opt_in != nullptr && std::strcmp(opt_in, "1") == 0;
}

namespace {

// Reads at most 4096 bytes of the command line in one read, so any longer tail is not searched.
// The buffer is not terminated; the view is bounded by the byte count instead.
int bootfile(char *buf, size_t len) {
    char cmdline[4096];
    int fd = open("/proc/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    ssize_t got = read(fd, cmdline, sizeof cmdline);
    close(fd);
    if (got <= 0) return -1;
    std::string_view image = boot_image_of(std::string_view(cmdline, static_cast<size_t>(got)));
    // The image must fit with its terminator. With len 16, a 16-character image returns -1, and a
    // zero len always fails.
    if (image.empty() || image.size() >= len) return -1;
    std::memcpy(buf, image.data(), image.size());
    buf[image.size()] = '\0';
    return 0;
}

// Returns only on failure, with execve's -1 and errno.
int do_execve(const char *path, char *const argv[], char *const envp[]) {
    return execve(path, argv, envp);
}

pid_t do_getpid() { return getpid(); }

void do_exit(int status) { std::exit(status); }

// Closes every descriptor from first upward and returns 0 on both paths. close_range is given the
// largest unsigned value as its upper bound, so no table size is needed.
int close_from(unsigned first) {
    if (close_range(first, ~0U, 0) == 0) return 0;
    // Kernels before 5.9: walk the table, whatever its size.
    long max = sysconf(_SC_OPEN_MAX);
    // With _SC_OPEN_MAX at 1024 and first at 3, descriptors 1023 down to 3 are closed. 1023 is
    // used when the limit is unknown, and the errors from close are ignored.
    for (long fd = max > 0 ? max - 1 : 1023; fd >= static_cast<long>(first); --fd) {
        close(static_cast<int>(fd));
    }
    return 0;
}

// Each of these wrappers passes its arguments straight to the libc call and returns its result and
// errno unchanged.
int do_stat(const char *path, struct stat *st) { return stat(path, st); }
int do_mkdir(const char *path, mode_t mode) { return mkdir(path, mode); }
int do_access(const char *path, int mode) { return access(path, mode); }
int do_open(const char *path, int flags, mode_t mode) { return open(path, flags, mode); }
ssize_t do_read(int fd, void *buf, size_t len) { return read(fd, buf, len); }
int do_close(int fd) { return close(fd); }
DIR *do_opendir(const char *path) { return opendir(path); }
struct dirent *do_readdir(DIR *dir) {
    return readdir(dir);
}
int do_closedir(DIR *dir) { return closedir(dir); }

// A single constant table. The mount slots and the "/dev/loop" device prefix sit beside the
// file-system wrappers above.
constexpr bootkern_ops kLinuxOps = {
    .nmount = nmount,
    .mdctl_open = mdctl_open,
    .md_attach = md_attach,
    .md_device_prefix = "/dev/loop",
    .bootfile = bootfile,
    .execve = do_execve,
    .getpid = do_getpid,
    .exit = do_exit,
    .close_from = close_from,
    .stat = do_stat,
    .mkdir = do_mkdir,
    .access = do_access,
    .open = do_open,
    .read = do_read,
    .close = do_close,
    .opendir = do_opendir,
    .readdir = do_readdir,
    .closedir = do_closedir,
};

}  // namespace

}  // namespace bootkern::linux_backend

// Every call returns the address of the same constant table, so callers share it and cannot change
// it.
const struct bootkern_ops *bootkern_linux(void) { return &bootkern::linux_backend::kLinuxOps; }
