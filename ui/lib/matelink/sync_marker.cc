// The pending-sync marker: a file whose modification time says whether a
// synchronization to the other engine is still owed (the epoch: nothing owed).
// It outlives the process, so that a synchronization missed before a restart
// is still made.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "peer_internal.h"
#include "strutil.h"

namespace {

// Sets the marker's times: now, or the epoch. Never through a link.
int set_times(const char *path, bool now) {
    const timespec epoch[2] = {{0, 0}, {0, 0}};
    return utimensat(AT_FDCWD, path, now ? nullptr : epoch, AT_SYMLINK_NOFOLLOW);
}

}  // namespace

extern "C" CORVO_EXPORT void set_pending_sync_other_re(int force) noexcept {
    const char *path = path_ostrand_sync_other_re();
    struct stat st;
    const bool existed = lstat(path, &st) == 0;
    if (!existed) {
        const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            cs_error("Could not open '%s'", path);
            return;
        }
        close(fd);
    }
    if ((existed && st.st_mtime != 0) || force != 0) set_times(path, true);
}

extern "C" CORVO_EXPORT int check_for_pending_sync_other_re(void) noexcept {
    const char *path = path_ostrand_sync_other_re();
    struct stat st;
    if (lstat(path, &st) != 0 || st.st_mtime == 0) return 0;
    set_times(path, false);
    return 1;
}
