/*
 * daemonctl.h - the daemon-control table: one record per daemon of the system,
 * found by its tag.
 *
 * The table lives in this one shared library, so every library of a process sees
 * the same records. Records are added by whoever starts the system's daemons (and
 * by tests); strings are copied. No locking: callers serialise.
 */
#ifndef CORVO_PLATFORM_DAEMONCTL_H
#define CORVO_PLATFORM_DAEMONCTL_H

#include <sys/types.h>

#include "platform_export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct dct_record dct_record;

/* What a new record holds; any string may be NULL except the tag. */
typedef struct dct_entry {
    const char *tag;     /* "navd", "init", ... */
    const char *name;    /* display name */
    const char *pidfile; /* pid file path */
    const char *binary;  /* executable path */
    const char *args;    /* argument string */
    int optional;        /* the daemon need not be installed */
    int foreign;         /* the daemon does not lock its pid file */
    pid_t pid;           /* a process id the table knows, 0 when none */
} dct_entry;

/* Adds a record, replacing one with the same tag; 0 on success, -1 (errno) on bad input or no
 * memory. */
PLATFORM_EXPORT int daemon_control_add(const dct_entry *entry) PLATFORM_NOEXCEPT;
/* Removes every record. */
PLATFORM_EXPORT void daemon_control_clear(void) PLATFORM_NOEXCEPT;
/* The record of the daemon with this tag, or NULL. */
PLATFORM_EXPORT const dct_record *daemon_control_find(const char *tag) PLATFORM_NOEXCEPT;

PLATFORM_EXPORT const char *dct_tag(const dct_record *r) PLATFORM_NOEXCEPT;
PLATFORM_EXPORT const char *dct_name(const dct_record *r) PLATFORM_NOEXCEPT;
PLATFORM_EXPORT const char *dct_pidfile(const dct_record *r) PLATFORM_NOEXCEPT;
PLATFORM_EXPORT const char *dct_binary(const dct_record *r) PLATFORM_NOEXCEPT;
PLATFORM_EXPORT const char *dct_args(const dct_record *r) PLATFORM_NOEXCEPT;
PLATFORM_EXPORT int dct_is_optional(const dct_record *r) PLATFORM_NOEXCEPT;
PLATFORM_EXPORT int dct_is_foreign(const dct_record *r) PLATFORM_NOEXCEPT;
PLATFORM_EXPORT pid_t dct_pid(const dct_record *r) PLATFORM_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* CORVO_PLATFORM_DAEMONCTL_H */
