/*
 * sysctl.h - kernel variables by name, as the target's sysctlbyname gives them.
 *
 * This machine has no such variables: the layer keeps them itself. Every
 * variable is a 32-bit integer. By default they live in a table of the process,
 * filled with sysctl_set_int; when the environment variable CORVO_SYSCTL_DIR is
 * set (read at each call), each variable is instead the decimal text of the file
 * "$CORVO_SYSCTL_DIR/<name>", read and written there, so that separate processes
 * share values. A missing variable (or file) fails with ENOENT.
 */
#ifndef CORVO_PLATFORM_SYSCTL_H
#define CORVO_PLATFORM_SYSCTL_H

#include <stddef.h>

#include "platform_export.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SYSCTL_DIR_ENV "CORVO_SYSCTL_DIR"

/*
 * Reads the variable into oldp (when oldp is not NULL: *oldlenp must be at
 * least 4; *oldlenp becomes 4) and then, when newp is not NULL, writes the new
 * value (newlen must be 4). 0, or -1 with errno: ENOENT for a missing variable,
 * ENOMEM for a short old buffer, EINVAL for a bad new value or a name that is
 * not a plain dotted name.
 */
PLATFORM_EXPORT int sysctlbyname(const char *name, void *oldp, size_t *oldlenp, const void *newp,
                                 size_t newlen) PLATFORM_NOEXCEPT;
/* Creates or sets a variable; 0, or -1 with errno. */
PLATFORM_EXPORT int sysctl_set_int(const char *name, int value) PLATFORM_NOEXCEPT;
/* Removes a variable (a missing one is not an error); 0, or -1 with errno. */
PLATFORM_EXPORT int sysctl_unset(const char *name) PLATFORM_NOEXCEPT;
/* Removes every variable of the process's own table (not the shared files). */
PLATFORM_EXPORT void sysctl_clear(void) PLATFORM_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* CORVO_PLATFORM_SYSCTL_H */
