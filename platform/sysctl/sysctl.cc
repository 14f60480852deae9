// Kernel variables kept by the process, or shared through one file per variable.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "sysctl.h"

namespace {

// The process-local store is built on first use. It is consulted only when no shared directory is
// set.
std::map<std::string, int32_t> &table() {
    static std::map<std::string, int32_t> t;
    return t;
}

// Names become file names: letters, digits, '.', '_' and '-' only, no leading dot.
bool plain_name(const char *name) {
    // These rules keep the name a single path component: there is no '/', and no leading dot rules
    // out "..". So file_of never leaves dir, and "../etc/passwd" fails here.
    if (name == nullptr || name[0] == '\0' || name[0] == '.') return false;
    for (const char *p = name; *p != '\0'; ++p) {
        const char c = *p;
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '_' || c == '-'))
            return false;
    }
    return true;
}

// An empty variable counts as unset, so the table is used.
const char *shared_dir() {
    const char *dir = std::getenv(SYSCTL_DIR_ENV);
    return dir != nullptr && dir[0] != '\0' ? dir : nullptr;
}

std::string file_of(const char *dir, const char *name) { return std::string(dir) + "/" + name; }

int read_file(const char *dir, const char *name, int32_t *value) {
    // O_NOFOLLOW makes open fail when the variable's file is a symbolic link.
    const int fd = open(file_of(dir, name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return -1;  // errno ENOENT for a missing variable
    char text[32];
    ssize_t n;
    do {
        n = read(fd, text, sizeof text - 1);
    } while (n < 0 && errno == EINTR);
    // errno is saved before close, which may change it.
    const int err = errno;
    close(fd);
    if (n < 0) {
        errno = err;
        return -1;
    }
    text[n] = '\0';
    char *end = nullptr;
    // errno is cleared so a range error from strtoll can be seen.
    errno = 0;
    // Base 0 also accepts 0x hex and leading-zero octal. Trailing spaces, tabs and line ends are
    // skipped next.
    const long long v = std::strtoll(text, &end, 0);
    while (end != nullptr && (*end == '\n' || *end == ' ' || *end == '\t')) ++end;
    // The range covers both int32 and uint32 text. For example, 4294967295 is stored by its bit
    // pattern and reads back as -1.
    if (errno != 0 || end == text || *end != '\0' || v < INT32_MIN || v > UINT32_MAX) {
        errno = EINVAL;
        return -1;
    }
    *value = static_cast<int32_t>(static_cast<uint32_t>(v));
    return 0;
}

// Written to a temporary file and renamed, so a reader never sees half a value.
int write_file(const char *dir, const char *name, int32_t value) {
    const std::string path = file_of(dir, name);
    // The pid in the temporary name keeps writers in different processes from sharing one
    // temporary file.
    const std::string tmp = path + ".tmp." + std::to_string(getpid());
    const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return -1;
    const std::string text = std::to_string(value) + "\n";
    // One write call; a short write counts as failure.
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    const int err = errno;
    close(fd);
    if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
        // If write failed, its errno is kept; otherwise rename's errno is. The temporary file is
        // removed either way.
        const int e = ok ? errno : err;
        unlink(tmp.c_str());
        errno = e;
        return -1;
    }
    return 0;
}

int get_value(const char *name, int32_t *value) {
    // When set, the shared directory replaces the table entirely. It is checked on every call.
    if (const char *dir = shared_dir()) return read_file(dir, name, value);
    auto it = table().find(name);
    if (it == table().end()) {
        errno = ENOENT;
        return -1;
    }
    *value = it->second;
    return 0;
}

int set_value(const char *name, int32_t value) {
    if (const char *dir = shared_dir()) return write_file(dir, name, value);
    // Inserts the name or overwrites its value.
    table()[name] = value;
    return 0;
}

}  // namespace

// Reads the current value first, so a name that does not exist yet cannot be set here. New names
// go through sysctl_set_int.
extern "C" PLATFORM_EXPORT int sysctlbyname(const char *name, void *oldp, size_t *oldlenp,
                                            const void *newp, size_t newlen) noexcept {
    if (!plain_name(name)) {
        errno = EINVAL;
        return -1;
    }
    int32_t value = 0;
    if (get_value(name, &value) != 0) return -1;
    if (oldp != nullptr) {
        // A buffer under 4 bytes fails with ENOMEM before anything is written.
        if (oldlenp == nullptr || *oldlenp < sizeof value) {
            errno = ENOMEM;
            return -1;
        }
        std::memcpy(oldp, &value, sizeof value);
        *oldlenp = sizeof value;
    } else if (oldlenp != nullptr) {
        *oldlenp = sizeof value;
    }
    // The old value was already copied out, so a single call returns the old value and stores the
    // new one.
    if (newp != nullptr) {
        // The new value must be exactly 4 bytes.
        if (newlen != sizeof value) {
            errno = EINVAL;
            return -1;
        }
        int32_t next;
        std::memcpy(&next, newp, sizeof next);
        return set_value(name, next);
    }
    return 0;
}

// Creates the variable when it is missing.
extern "C" PLATFORM_EXPORT int sysctl_set_int(const char *name, int value) noexcept {
    if (!plain_name(name)) {
        errno = EINVAL;
        return -1;
    }
    return set_value(name, value);
}

extern "C" PLATFORM_EXPORT int sysctl_unset(const char *name) noexcept {
    if (!plain_name(name)) {
        errno = EINVAL;
        return -1;
    }
    if (const char *dir = shared_dir()) {
        // A file that is already gone counts as success.
        if (unlink(file_of(dir, name).c_str()) != 0 && errno != ENOENT) return -1;
        return 0;
    }
    table().erase(name);
    return 0;
}

// Clears only the table; files in a shared directory stay.
extern "C" PLATFORM_EXPORT void sysctl_clear(void) noexcept { table().clear(); }
