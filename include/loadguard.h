/*
 * loadguard.h - guarded dynamic loading.
 *
 * Loads shared objects with SIGTERM and SIGHUP blocked in the calling thread, so
 * that a daemon's handlers for them never run while the loader is mapping and
 * initialising a library; signals that arrive meanwhile are delivered once the
 * previous mask is back. After a NULL result the caller reads the loader's error
 * text with dlerror(), as with dlopen().
 *
 * A NULL or empty path is a broken precondition: it is logged at LOG_EMERG and the
 * process ends. A path of 1024 characters or more is refused: NULL with errno set to
 * ENAMETOOLONG (it is never cut, which could load another library).
 */
#ifndef CORVO_LOADGUARD_H
#define CORVO_LOADGUARD_H

#include "version_stamp.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Loads `path` with dlopen(path, flags) while SIGTERM and SIGHUP are blocked; the handle, or NULL.
 */
CORVO_EXPORT void *dlopen_safe(const char *path, int flags) CORVO_NOEXCEPT;
/* dlopen_safe(path, RTLD_LAZY | RTLD_GLOBAL); the handle, or NULL. */
CORVO_EXPORT void *dlopen_lazy(const char *path) CORVO_NOEXCEPT;
/* dlopen_safe(path, RTLD_NOW), else (its error discarded) dlopen_lazy(path); the handle, or NULL.
 */
CORVO_EXPORT void *dlopen_immediate_or_lazy(const char *path) CORVO_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* CORVO_LOADGUARD_H */
