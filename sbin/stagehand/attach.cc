// Attaching a package file as a read-only memory disk and mounting it.
#include "mount_options.h"
#include "stagehand.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace stagehand {

namespace {

// Opened only when the caller passes no descriptor.
constexpr const char *kMdctl = "/dev/mdctl";

// Mounts the disk's file system read-only at `mount_point`.
void mount_package(const char *device, const char *mount_point) {
    bootkern_export_args export_record;
    // The options hold the address of export_record, which lives in this same scope until after
    // nmount.
    MountOptions options;
    options.add("fstype", "cd9660");
    options.add("fspath", mount_point);
    options.add("from", device);
    options.add("flags", "0");
    options.add("ssector", "0");
    options.add_export(&export_record);
    if (g.kernel->nmount(options.entries(), options.count(), BOOTKERN_MNT_RDONLY) != 0) {
        fatal_errno(ExitStatus::kMount, "mount of %s on %s failed ", device, mount_point);
    }
}

// After a failed attach of `file`: tries `file`.old when it is readable, else
// ends the run. A name too long for the buffer counts as not readable.
void attach_old(int mdctl, const char *file, const pkg_desc *desc) {
    // errno is saved because snprintf and access may change it, so the messages report the attach
    // failure.
    int error = errno;
    char old[1024];
    int len = std::snprintf(old, sizeof old, "%s.old", file);
    // snprintf returns the length it needed, so a result of 1024 or more means the name was cut.
    bool fits = len > 0 && static_cast<size_t>(len) < sizeof old;
    bool readable = fits && g.kernel->access(old, R_OK) == 0;
    errno = error;
    if (!readable) fatal_errno(ExitStatus::kAttach, "ioctl (MDIOCATTACH) failed, file = %s", file);
    warn_errno("ioctl (MDIOCATTACH) failed, file = %s, trying %s", file, old);
    // Retries through attach_package, so a failed ".old" is handled the same way and ".old.old" is
    // tried next, for as long as each file is readable.
    attach_package(mdctl, old, desc);
}

}  // namespace

void attach_package(int mdctl, const char *file, const pkg_desc *desc) {
    // The alternate mount point is used only when it already is a directory.
    const char *mount_point =
        is_directory(desc->pd_alt_mount) ? desc->pd_alt_mount : desc->pd_mount;
    if (mdctl < 0) {
        mdctl = g.kernel->mdctl_open(kMdctl);
        if (mdctl < 0) fatal_errno(ExitStatus::kMdctlOpen, "Open of %s failed", kMdctl);
    }
    bootkern_md_ioctl request;
    // Zeroing leaves every field not set below at 0.
    std::memset(&request, 0, sizeof request);
    request.md_file = file;
    off_t offset = image_offset(file);
    // Only a positive offset is stored; otherwise the image offset stays 0.
    if (offset > 0) request.md_image_offset = offset;
    request.md_type = BOOTKERN_MD_VNODE;
    // With AUTOUNIT the kernel picks the unit and reports it in md_unit, which names the device
    // below.
    request.md_options = BOOTKERN_MD_AUTOUNIT | BOOTKERN_MD_READONLY | BOOTKERN_MD_OPTION_80;
    request.md_version = 0;
    progress("Attaching %s via %s...\n", file, kMdctl);
    if (g.kernel->md_attach(mdctl, &request) != 0) {
        attach_old(mdctl, file, desc);
        return;
    }
    // The descriptor is closed after a successful attach even when the caller passed it in. The
    // failure path hands it on instead.
    g.kernel->close(mdctl);
    char device[1024];
    // The device name is the prefix followed by the unit number; unit 3 gives the prefix plus "3".
    std::snprintf(device, sizeof device, "%s%u", g.kernel->md_device_prefix,
                  static_cast<unsigned>(request.md_unit));
    // A missing mount point is created before mounting.
    if (!is_directory(mount_point)) make_path(mount_point);
    mount_package(device, mount_point);
    progress("Mounted %s package on %s...\n", desc->pd_name, device);
}

}  // namespace stagehand
