// The root file system's mode, the directories the sequence tests or creates,
// and the mounts of the hand-over phase.
#include "mount_options.h"
#include "stagehand.h"

#include <cerrno>
#include <string>

namespace stagehand {

// g.root_rw caches the current mode, so a request for the mode already held makes no remount. A
// failed remount ends the run with 60 when going read-write and 61 when going read-only. The
// "from" entry goes as a null pointer of length 0.
void set_root_rw(int writable) {
    if (writable == g.root_rw) return;
    char errmsg[255] = {};  // the kernel's reason; never reported
    bootkern_export_args export_record;
    MountOptions options;
    options.add("fstype", "ufs");
    options.add("fspath", "/");
    options.add("from", nullptr);
    options.add_raw("errmsg", errmsg, sizeof errmsg);
    options.add_export(&export_record);
    // The read-only request differs only by BOOTKERN_MNT_RDONLY. The tests see the two sets as
    // 0x90000 and 0x90001.
    int flags = BOOTKERN_MNT_UPDATE | BOOTKERN_MNT_FORCE | (writable ? 0 : BOOTKERN_MNT_RDONLY);
    if (g.kernel->nmount(options.entries(), options.count(), flags) != 0) {
        if (writable) fatal_errno(ExitStatus::kRootReadWrite, "Can't make root r/w");
        fatal_errno(ExitStatus::kRootReadOnly, "Can't make root r/o");
    }
    g.root_rw = writable;
}

// The root is made writable first and left that way for the caller. Every prefix is created in
// turn: "/packages/mnt/rootpak" gives mkdir of "/packages", then "/packages/mnt", then the whole
// path. EEXIST lets existing parents pass, and the warning is printed even when every mkdir hit
// EEXIST.
void make_path(const char *path) {
    set_root_rw(1);
    std::string copy(path);
    // The search starts at 1 to skip the leading slash. When it finds no further slash, substr(0,
    // npos) yields the whole path, which is created last before the loop ends.
    for (size_t cut = copy.find('/', 1);; cut = copy.find('/', cut + 1)) {
        std::string part = copy.substr(0, cut);
        if (g.kernel->mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
            fatal_errno(ExitStatus::kMkdir, "Could not create %s", part.c_str());
        }
        if (cut == std::string::npos) break;
    }
    warn_plain("%s did not exist.  It has been created.", path);
}

// Returns 0 for null or a missing path and 1 for a directory; every other outcome ends the run.
int is_directory(const char *path) {
    if (path == nullptr) return 0;
    struct stat st;
    if (g.kernel->stat(path, &st) == 0) {
        if (S_ISDIR(st.st_mode)) return 1;
        fatal_plain(ExitStatus::kNotDirectory, "%s exists, but is not a directory", path);
    }
    if (errno == ENOENT) return 0;
    fatal_errno(ExitStatus::kStat, "stat of %s failed", path);
}

int mount_devfs(const char *path, int flags) {
    MountOptions options;
    options.add("fstype", "devfs");
    options.add("fspath", path);
    if (g.kernel->nmount(options.entries(), options.count(), flags) == 0) return 0;
    // The failure is returned as an errno value rather than reported, so the caller chooses the
    // wording.
    return errno;
}

void mount_cf_nullfs(const char *path) {
    MountOptions options;
    options.add("fstype", "nullfs");
    options.add("fspath", path);
    options.add("target", "/cf");
    if (g.kernel->nmount(options.entries(), options.count(), BOOTKERN_MNT_NOATIME) != 0) {
        // A failed nullfs mount is only a warning, and the hand-over goes on.
        warn_errno("mount of %s on %s failed ", "/cf", path);
    }
}

}  // namespace stagehand
