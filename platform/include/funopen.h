/*
 * funopen.h - stdio streams over caller functions (a cookie and read, write,
 * seek and close functions), and dropping a stream's buffered data.
 */
#ifndef CORVO_PLATFORM_FUNOPEN_H
#define CORVO_PLATFORM_FUNOPEN_H

#include <stdio.h>
#include <sys/types.h>

#include "platform_export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int (*funopen_read_t)(void *cookie, char *buf, int size);
typedef int (*funopen_write_t)(void *cookie, const char *buf, int size);
typedef off_t (*funopen_seek_t)(void *cookie, off_t offset, int whence);
typedef int (*funopen_close_t)(void *cookie);

/*
 * A stream that calls the given functions (read or write may be NULL, not
 * both; seek and close may be NULL). The read and write functions return the
 * bytes moved or -1 with errno. NULL with errno on failure.
 */
PLATFORM_EXPORT FILE *funopen(const void *cookie, funopen_read_t readfn, funopen_write_t writefn,
                              funopen_seek_t seekfn, funopen_close_t closefn) PLATFORM_NOEXCEPT;
/* Drops the stream's buffered input and output; 0. */
PLATFORM_EXPORT int fpurge(FILE *stream) PLATFORM_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* CORVO_PLATFORM_FUNOPEN_H */
