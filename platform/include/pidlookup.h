/*
 * pidlookup.h - process lookup by pid file.
 *
 * A daemon writes its process id, in decimal, into its pid file. Callers ask
 * whether the process it names is still running.
 */
#ifndef CORVO_PLATFORM_PIDLOOKUP_H
#define CORVO_PLATFORM_PIDLOOKUP_H

#include <sys/types.h>

#include "platform_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The live process id recorded in the pid file at `path`, or -1 when the file is
 * missing or unreadable, holds no process id, or names a process that is gone.
 */
pid_t pid_get_process(const char *path) PLATFORM_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* CORVO_PLATFORM_PIDLOOKUP_H */
