// The whole host state back to its start, file by file.
#include "host_internal.h"

extern "C" PLATFORM_EXPORT void agenthost_reset(void) noexcept {
    // Held-back requests first: their completion must not reach a host callback
    // that belongs to the state being forgotten.
    agenthost::reset_requests();
    agenthost::reset_registry();
    agenthost::reset_intstats();
    agenthost::reset_ifcache();
    agenthost::reset_traps();
    agenthost::reset_rtslib();
    agenthost::reset_clock();
    agenthost::reset_trace();
    agenthost::reset_faults();
}
