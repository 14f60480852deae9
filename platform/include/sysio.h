/*
 * sysio.h - the descriptor writes of the stream libraries, as a table a test
 * may replace (for example with a write that takes only part of the data).
 */
#ifndef CORVO_PLATFORM_SYSIO_H
#define CORVO_PLATFORM_SYSIO_H

#include <sys/types.h>

#include "platform_export.h"

#ifdef __cplusplus
extern "C" {
#endif

struct sysio_ops {
    /* write(2) to a descriptor that is not a socket. */
    ssize_t (*write)(int fd, const void *buf, size_t length);
    /* send(2) to a socket. */
    ssize_t (*send)(int fd, const void *buf, size_t length, int flags);
};

/* The operations in use; the C library's calls at start. */
PLATFORM_EXPORT extern struct sysio_ops sysio_ops;

#ifdef __cplusplus
}
#endif

#endif /* CORVO_PLATFORM_SYSIO_H */
