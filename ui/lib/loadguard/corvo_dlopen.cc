// Guarded dynamic loading: dlopen with the termination and hang-up signals held.
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <cstring>

#include "corvo/errno_guard.h"
#include "insist.h"
#include "loadguard.h"

namespace loadguard {
namespace {

constexpr std::size_t kPathBufferSize = 1024;

// Where an installation keeps its libraries is the platform's business; here the
// adjusted path is the path itself. Returns the characters copied.
std::size_t get_lib_path(const char *path, char (&modified_lib_path)[kPathBufferSize]) {
    const std::size_t len = std::strlen(path);
    std::memcpy(modified_lib_path, path, len + 1);
    return len;
}

}  // namespace
}  // namespace loadguard

using namespace loadguard;

extern "C" CORVO_EXPORT void *dlopen_safe(const char *path, int flags) noexcept {
    char modified_lib_path[kPathBufferSize] = {};
    INSIST_ERRNO(path != NULL);
    if (strnlen(path, kPathBufferSize) == kPathBufferSize) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    INSIST_ERRNO(get_lib_path(path, modified_lib_path));

    // The thread's own mask: other threads keep taking their signals meanwhile.
    sigset_t held, previous;
    sigemptyset(&held);
    sigaddset(&held, SIGTERM);
    sigaddset(&held, SIGHUP);
    const bool blocked = pthread_sigmask(SIG_BLOCK, &held, &previous) == 0;
    void *handle = dlopen(modified_lib_path, flags);
    if (blocked) {
        const corvo::ErrnoGuard keep_errno;
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }
    return handle;
}

extern "C" CORVO_EXPORT void *dlopen_lazy(const char *path) noexcept {
    return dlopen_safe(path, RTLD_LAZY | RTLD_GLOBAL);
}

extern "C" CORVO_EXPORT void *dlopen_immediate_or_lazy(const char *path) noexcept {
    void *handle = dlopen_safe(path, RTLD_NOW);
    if (handle != nullptr) return handle;
    (void)dlerror();  // reading it clears it, so a later dlerror() speaks of the lazy attempt
    return dlopen_lazy(path);
}
