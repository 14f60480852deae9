// Transfer names, the configuration file to read, free space, and copying a
// file into a transfer directory.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include "insist.h"
#include "messages_internal.h"
#include "quillkit.h"
#include "streamkit.h"

namespace {

// Tried in this order by get_config_file_name, and the first that exists and is non-empty wins.
const char *const kConfigFiles[] = {"/config/ostrand.conf.gz.cx", "/config/ostrand.conf.gz",
                                    "/config/ostrand.conf"};

}  // namespace

// Builds "host_stamp_name", or "host_name_stamp" when order is 1, with the stamp as
// YYYYmmdd_HHMMSS in UTC or local time. snprintf cuts the result to size, and the call always
// returns 0.
extern "C" CORVO_EXPORT int make_transfer_name_time(char *buffer, int size, const char *name,
                                                    const time_t *when, int utc,
                                                    int order) noexcept {
    char host[256];
    // A truncated host name may lack its NUL, so the last byte is forced to one.
    if (gethostname(host, sizeof host) != 0) std::strcpy(host, "unknown");
    host[sizeof host - 1] = '\0';
    // A time past the calendar's years has no stamp; the zeroed tm would read as
    // a name from 1900 and pass for a real one.
    struct tm tm {};
    if (utc) {
        if (gmtime_r(when, &tm) == nullptr) INSIST(!"Error in gmtime_r");
    } else {
        if (localtime_r(when, &tm) == nullptr) INSIST(!"Error in localtime_r");
    }
    char stamp[32];
    if (std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &tm) == 0) {
        INSIST(!"Error in strftime");
    }
    // A null buffer or a size of zero or less builds nothing.
    if (buffer != nullptr && size > 0) {
        std::snprintf(buffer, static_cast<std::size_t>(size), "%s_%s_%s", host,
                      order == 1 ? name : stamp, order == 1 ? stamp : name);
    }
    return 0;
}

extern "C" CORVO_EXPORT int make_transfer_name(char *buffer, int size, const char *name, int utc,
                                               int order) noexcept {
    const time_t now = time(nullptr);
    return make_transfer_name_time(buffer, size, name, &now, utc, order);
}

extern "C" CORVO_EXPORT const char *get_config_file_name(void) noexcept {
    for (const char *name : kConfigFiles) {
        struct stat st;
        if (stat(name, &st) == 0 && st.st_size > 0) return name;
    }
    // When every candidate is missing or empty, the plain name is still returned.
    return kConfigFiles[2];
}

extern "C" CORVO_EXPORT int check_fs_space_avail(const char *path) noexcept {
    struct statfs fs;
    if (statfs(path, &fs) != 0) return -1;
    // Counts only blocks free to unprivileged writers.
    const unsigned long long avail = fs.f_bavail;  // what a writer may use
    const unsigned long long total = fs.f_blocks;
    if (total == 0) {
        errno = EINVAL;
        return -1;
    }
    // Returns that share of all blocks as a whole percentage. Large counts divide the total first,
    // and small ones multiply first to keep precision: avail 50 of 200 gives 5000/200 = 25.
    if (avail > 16777216ULL) return static_cast<int>(avail / (total / 100));
    return static_cast<int>(avail * 100 / total);
}

extern "C" CORVO_EXPORT int copy_file_to_transfer_dir(const char *file,
                                                      const char *directory) noexcept {
    if (file == nullptr || directory == nullptr) return 1;
    const int pct = check_fs_space_avail(directory);
    if (pct < 0) {
        const int err = errno;
        STREAMKIT_LOG(LOG_ERR, LIBVRX_FILE_SYSTEM_FAIL, "%s: %s", directory, std::strerror(err));
        return 1;
    }
    // Nine percent free or less counts as full, and nothing is copied.
    if (pct <= 9) {
        STREAMKIT_LOG(LOG_WARNING, LIBVRX_FILE_SYSTEM_SPACE, "Not enough space left on device %s",
                      directory);
        return 1;
    }
    const char *slash = std::strrchr(file, '/');
    char name[PATH_MAX];
    // Only the last path component is named, with a UTC stamp first: host_stamp_base.
    make_transfer_name(name, sizeof name, slash != nullptr ? slash + 1 : file, 1, 0);
    char destination[1024];
    // A destination that does not fit in 1024 bytes fails like a copy error, without calling
    // file_copy. Every failure returns 1.
    const int n = std::snprintf(destination, sizeof destination, "%s/%s", directory, name);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof destination ||
        file_copy(destination, file, 0640) != 0) {
        STREAMKIT_LOG(LOG_ERR, LIBVRX_FILE_COPY_FAILED, "Failed to copy from %s to %s", file,
                      destination);
        return 1;
    }
    return 0;
}
