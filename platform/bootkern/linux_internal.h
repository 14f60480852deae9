// Shared by the files of the Linux backend: the pieces that turn the boot
// program's requests into Linux calls, visible to the backend's own tests.
#pragma once

#include <sys/types.h>
#include <sys/uio.h>

#include <string_view>

struct bootkern_md_ioctl;

namespace bootkern::linux_backend {

// Value of a name/value option list entry, or nullopt-like empty view with
// `found` false when the name is absent.
struct OptionValue {
    bool found = false;
    std::string_view value;  // without its terminating NUL
};

// Looks `name` up in a name/value option list.
OptionValue find_option(const struct iovec *iov, unsigned niov, std::string_view name);

// File-system type of an image from its first bytes: "squashfs", "iso9660" or
// nullptr. `head` holds at least the first 32774 bytes of the image where the
// image is that long, else the whole image.
const char *image_fs_type(const unsigned char *head, size_t len);

// The BOOT_IMAGE= value of a kernel command line, or an empty view.
std::string_view boot_image_of(std::string_view cmdline);

// The table's entries that do more than pass a call through.
int nmount(struct iovec *iov, unsigned niov, int flags);
int mdctl_open(const char *path);
int md_attach(int mdctl, struct bootkern_md_ioctl *req);

// True when this process may mount: process 1, or BOOTKERN_ALLOW_MOUNTS=1.
bool mounts_allowed();

// The loop device of the last attach stays open until its mount is made: with
// auto-clear the kernel detaches a loop device as soon as nobody holds it.
void hold_loop_device(int fd);
void release_loop_device();

}  // namespace bootkern::linux_backend
