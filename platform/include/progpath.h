/*
 * progpath.h - where the external programs the libraries run are found. Each
 * program is named by its path on the target ("/usr/bin/fetch"); a test may
 * point a name at a stand-in of its own, so that nothing is ever installed
 * into the system's directories.
 */
#ifndef CORVO_PLATFORM_PROGPATH_H
#define CORVO_PLATFORM_PROGPATH_H

#include "platform_export.h"

/* The programs the libraries run, by their path on the target: the names to
 * pass to progpath() and progpath_set(). */
#define PROGPATH_SH "/bin/sh"
#define PROGPATH_CAT "/bin/cat"
#define PROGPATH_GZIP "/usr/bin/gzip"
#define PROGPATH_GUNZIP "/usr/bin/gunzip"
#define PROGPATH_FETCH "/usr/bin/fetch"
#define PROGPATH_CIPHERX "/sbin/cipherx"
#define PROGPATH_TAR "/usr/bin/tar"

#ifdef __cplusplus
extern "C" {
#endif

/* The path to run for a program: its stand-in when one is set, else the name itself. */
PLATFORM_EXPORT const char *progpath(const char *program) PLATFORM_NOEXCEPT;
/* Points program at replacement (NULL: back to the program itself); 0, or -1 when the table is
 * full. */
PLATFORM_EXPORT int progpath_set(const char *program, const char *replacement) PLATFORM_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* CORVO_PLATFORM_PROGPATH_H */
