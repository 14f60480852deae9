/*
 * ibus.h - the internal bus between the routing engines of a system.
 *
 * On the target the bus is its own socket address family (41) with 8-byte
 * addresses: length, family, port (network order), address. This machine has
 * no such family, so the bus is emulated with local stream sockets in the
 * abstract name space: an endpoint (address, port) is the abstract name
 * "ibus:<a>.<b>.<c>.<d>:<port>", private to each network namespace. A listener
 * of the emulation (ibus_listen) is what a simulated engine on the bus binds.
 */
#ifndef CORVO_PLATFORM_IBUS_H
#define CORVO_PLATFORM_IBUS_H

#include <stddef.h>
#include <stdint.h>

#include "platform_export.h"

#ifdef __cplusplus
extern "C" {
#endif

#define IBUS_AF 41 /* the target's address family of the bus */

/* The target's bus address, 8 bytes. */
typedef struct sockaddr_ibus {
    uint8_t sib_len;    /* 8 */
    uint8_t sib_family; /* IBUS_AF */
    uint16_t sib_port;  /* network order */
    uint32_t sib_addr;  /* network order */
} sockaddr_ibus;

/* The abstract socket name of an endpoint (address and port in host order) into buf. */
PLATFORM_EXPORT int ibus_endpoint_name(char *buf, size_t size, uint32_t addr,
                                       uint16_t port) PLATFORM_NOEXCEPT;
/* A new, unbound bus socket (close-on-exec), or -1 with errno. */
PLATFORM_EXPORT int ibus_socket(void) PLATFORM_NOEXCEPT;
/* Binds to a bus address; port 0 takes a private name. 0, or -1 with errno. */
PLATFORM_EXPORT int ibus_bind(int fd, const sockaddr_ibus *local) PLATFORM_NOEXCEPT;
/* Connects (blocking) to a bus address. 0, or -1 with errno (ECONNREFUSED: nobody there). */
PLATFORM_EXPORT int ibus_connect(int fd, const sockaddr_ibus *remote) PLATFORM_NOEXCEPT;
/* A listening bus socket on (addr, port), host order; -1 with errno on failure. */
PLATFORM_EXPORT int ibus_listen(uint32_t addr, uint16_t port, int backlog) PLATFORM_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* CORVO_PLATFORM_IBUS_H */
