// Heap copies by net-snmp's own allocator.
#include "snmpmem.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

extern "C" void *snmpmem_dup(const void *from, size_t size) noexcept {
    return netsnmp_memdup(from, size);
}
