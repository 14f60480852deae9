/*
 * snmpmem.h - heap copies made by the SNMP library's allocator. Where net-snmp is
 * present the copy is its netsnmp_memdup, so that the agent may free it with the
 * SNMP library; elsewhere (the target build without net-snmp) malloc and memcpy.
 */
#ifndef CORVO_PLATFORM_SNMPMEM_H
#define CORVO_PLATFORM_SNMPMEM_H

#include <stddef.h>

#include "platform_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A new heap copy of size bytes of from (free it with free), or NULL when out of memory. */
void *snmpmem_dup(const void *from, size_t size) PLATFORM_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* CORVO_PLATFORM_SNMPMEM_H */
