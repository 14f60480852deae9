/*
 * funopen.h - stdio streams over caller functions (a cookie and read, write,
 * seek and close functions), and dropping a stream's buffered data.
 */
#ifndef CORVO_PLATFORM_FUNOPEN_H
#define CORVO_PLATFORM_FUNOPEN_H

#include <stdio.h>
#include <sys/types.h>

#if defined(__GNUC__)
#define FUNOPEN_API __attribute__((visibility("default")))
#else
#define FUNOPEN_API
#endif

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
FUNOPEN_API FILE *funopen(const void *cookie, funopen_read_t readfn, funopen_write_t writefn,
                          funopen_seek_t seekfn, funopen_close_t closefn);
/* Drops the stream's buffered input and output; 0. */
FUNOPEN_API int fpurge(FILE *stream);

#ifdef __cplusplus
}
#endif

#endif /* CORVO_PLATFORM_FUNOPEN_H */
