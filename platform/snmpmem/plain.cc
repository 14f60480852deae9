// Heap copies where the build has no SNMP library.
#include "snmpmem.h"

#include <cstdlib>
#include <cstring>

extern "C" void *snmpmem_dup(const void *from, size_t size) noexcept {
    void *copy = std::malloc(size == 0 ? 1 : size);
    if (copy != nullptr && size != 0) std::memcpy(copy, from, size);
    return copy;
}
