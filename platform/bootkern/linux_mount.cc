// The name/value mount call on Linux. Each file-system type the boot program
// asks for maps to what Linux has:
//   ufs with update   a bind remount of the path: only this mount's flags
//                     change, never the superblock that the host may share;
//   cd9660            a read-only mount of the device with the type that the
//                     image itself carries (ISO 9660 or squashfs);
//   nullfs            a bind mount, then a bind remount for its flags;
//   devfs             devtmpfs, or a bind of /dev where devtmpfs is refused.
#include "linux_internal.h"

#include <bootkern.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace bootkern::linux_backend {

OptionValue find_option(const struct iovec *iov, unsigned niov, std::string_view name) {
    for (unsigned i = 0; i + 1 < niov; i += 2) {
        const char *key = static_cast<const char *>(iov[i].iov_base);
        if (key == nullptr || iov[i].iov_len == 0) continue;
        if (std::string_view(key, strnlen(key, iov[i].iov_len)) != name) continue;
        const char *value = static_cast<const char *>(iov[i + 1].iov_base);
        if (value == nullptr) return {true, {}};
        return {true, std::string_view(value, strnlen(value, iov[i + 1].iov_len))};
    }
    return {};
}

const char *image_fs_type(const unsigned char *head, size_t len) {
    static constexpr size_t kIsoSignature = 32769;  // "CD001" in the first volume descriptor
    if (len >= 4 && std::memcmp(head, "hsqs", 4) == 0) return "squashfs";
    if (len >= kIsoSignature + 5 && std::memcmp(head + kIsoSignature, "CD001", 5) == 0) {
        return "iso9660";
    }
    return nullptr;
}

namespace {

unsigned long linux_flags(int flags) {
    unsigned long out = 0;
    if (flags & BOOTKERN_MNT_RDONLY) out |= MS_RDONLY;
    if (flags & BOOTKERN_MNT_NOEXEC) out |= MS_NOEXEC;
    if (flags & BOOTKERN_MNT_NOATIME) out |= MS_NOATIME;
    return out;
}

// Per-mount flags that a bind remount would drop unless given again; the
// kernel refuses to clear the locked ones.
unsigned long kept_flags(const std::string &path) {
    struct statvfs st;
    if (statvfs(path.c_str(), &st) != 0) return 0;
    unsigned long out = 0;
    if (st.f_flag & ST_NOSUID) out |= MS_NOSUID;
    if (st.f_flag & ST_NODEV) out |= MS_NODEV;
    if (st.f_flag & ST_NOEXEC) out |= MS_NOEXEC;
    if (st.f_flag & ST_NOATIME) out |= MS_NOATIME;
    if (st.f_flag & ST_NODIRATIME) out |= MS_NODIRATIME;
    if (st.f_flag & ST_RELATIME) out |= MS_RELATIME;
    return out;
}

int bind_remount(const std::string &path, unsigned long flags) {
    return mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | flags, nullptr);
}

int remount_root(const std::string &path, int flags) {
    if (!(flags & BOOTKERN_MNT_UPDATE)) {
        errno = EINVAL;
        return -1;
    }
    unsigned long keep = kept_flags(path) & ~MS_RDONLY;
    return bind_remount(path, keep | (flags & BOOTKERN_MNT_RDONLY ? MS_RDONLY : 0));
}

int mount_image(const std::string &device, const std::string &path, int flags) {
    static unsigned char head[32774];
    int fd = open(device.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    ssize_t got = pread(fd, head, sizeof head, 0);
    int saved = errno;
    close(fd);
    if (got < 0) {
        errno = saved;
        return -1;
    }
    const char *type = image_fs_type(head, static_cast<size_t>(got));
    if (type == nullptr) {
        errno = EINVAL;
        return -1;
    }
    return mount(device.c_str(), path.c_str(), type, linux_flags(flags) | MS_RDONLY, nullptr);
}

int mount_null(const std::string &target, const std::string &path, int flags) {
    if (mount(target.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0) return -1;
    return bind_remount(path, kept_flags(path) | linux_flags(flags));
}

int mount_dev(const std::string &path, int flags) {
    if (mount("devtmpfs", path.c_str(), "devtmpfs", linux_flags(flags), nullptr) == 0) return 0;
    // devtmpfs needs the initial user namespace; a bind of /dev gives the same nodes.
    if (mount("/dev", path.c_str(), nullptr, MS_BIND, nullptr) != 0) return -1;
    return bind_remount(path, kept_flags(path) | linux_flags(flags));
}

int dispatch(std::string_view fstype, const struct iovec *iov, unsigned niov, int flags) {
    OptionValue fspath = find_option(iov, niov, "fspath");
    if (!fspath.found || fspath.value.empty()) {
        errno = EINVAL;
        return -1;
    }
    std::string path(fspath.value);
    if (fstype == "ufs") return remount_root(path, flags);
    if (fstype == "cd9660") {
        OptionValue from = find_option(iov, niov, "from");
        if (!from.found || from.value.empty()) {
            errno = EINVAL;
            return -1;
        }
        int rc = mount_image(std::string(from.value), path, flags);
        int saved = errno;
        release_loop_device();
        errno = saved;
        return rc;
    }
    if (fstype == "nullfs") {
        OptionValue target = find_option(iov, niov, "target");
        if (!target.found || target.value.empty()) {
            errno = EINVAL;
            return -1;
        }
        return mount_null(std::string(target.value), path, flags);
    }
    if (fstype == "devfs") return mount_dev(path, flags);
    errno = ENODEV;
    return -1;
}

// Leaves the reason in the caller's "errmsg" buffer, as the kernel would.
void report(const struct iovec *iov, unsigned niov, int error) {
    for (unsigned i = 0; i + 1 < niov; i += 2) {
        const char *key = static_cast<const char *>(iov[i].iov_base);
        if (key == nullptr || std::string_view(key, strnlen(key, iov[i].iov_len)) != "errmsg")
            continue;
        if (iov[i + 1].iov_base != nullptr && iov[i + 1].iov_len > 0) {
            std::snprintf(static_cast<char *>(iov[i + 1].iov_base), iov[i + 1].iov_len, "%s",
                          std::strerror(error));
        }
        return;
    }
}

}  // namespace

int nmount(struct iovec *iov, unsigned niov, int flags) {
    if (!mounts_allowed()) {
        errno = EPERM;
        return -1;
    }
    OptionValue fstype = find_option(iov, niov, "fstype");
    if (!fstype.found) {
        errno = EINVAL;
        return -1;
    }
    int rc = dispatch(fstype.value, iov, niov, flags);
    if (rc != 0) {
        int saved = errno;
        report(iov, niov, saved);
        errno = saved;
    }
    return rc;
}

}  // namespace bootkern::linux_backend
