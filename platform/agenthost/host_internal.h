// host_internal.h - what the files of the agent host share: the failure and call
// counters every entry point consults, the clock, the reset of each file's state,
// and the message store that counts releases.
#pragma once

#include "agenthost_host.h"

#include <cstdint>
#include <string_view>

namespace agenthost {

// Counts a call of the named entry point; returns the injected error code of this
// call, or 0 when it is to succeed.
int enter(std::string_view function) noexcept;

// Up time in microseconds.
uint64_t now_us() noexcept;

// The backend in use (the default one unless a host installed its own).
const agenthost_backend &backend() noexcept;
// Whether the default backend is in use: nothing watches descriptors then, so the
// host side reads them itself.
bool default_backend() noexcept;
// Tells the routing-socket library that the backend changed from `old`: its read
// watch moves to the new one.
void rtslib_backend_changed(const agenthost_backend &old) noexcept;

// Per-file reset of the state agenthost_reset forgets.
void reset_faults() noexcept;
void reset_trace() noexcept;
void reset_clock() noexcept;
void reset_ifcache() noexcept;
void reset_intstats() noexcept;
void reset_registry() noexcept;
void reset_requests() noexcept;
void reset_traps() noexcept;
void reset_rtslib() noexcept;

// Routing-socket messages: every block handed to a plug-in as a message (or a
// converted message) is allocated here and counted until released.
// A block of length bytes (zeroed, then a copy of bytes when not NULL), or NULL.
void *block_new(const void *bytes, uint32_t length) noexcept;
// block_new for a message of at least a head; the head's rtsm_len is set to length.
rts_msg *msg_new(const uint8_t *bytes, uint32_t length) noexcept;
// Releases a live block; false (and nothing freed) for one that is not live.
bool msg_release(const void *msg) noexcept;

// Traps through the default backend.
int capture_trap(void *arg, const agenthost_trap *trap) noexcept;

}  // namespace agenthost

// --- Requests (request.cc, snmpentry.cc) -------------------------------------------

namespace agenthost {

// One registered object.
struct Registration {
    const objinfo *object;
    oidbase_subid root[OIDBASE_OBJ_OID_MAX];
    int root_len;
    ns_mib_handler get;
    ns_mib_handler getnext;
};

// The registration at position i in OID order, or NULL.
const Registration *registration(int i) noexcept;
int registration_count() noexcept;

// The callbacks a keyed request was run with, kept while it is held back.
struct KeyedCall {
    const uint32_t *kinds;
    snmpEntry_value_fn value;
    snmpEntry_encode_key_fn encode;
};

}  // namespace agenthost

// The host's varbind: the public head first, then where its answer goes.
struct HostVarbind {
    ns_varbind head;
    agenthost_result *result;
    const oidbase_subid *root;
    int root_len;
    bool answered;
    bool has_instance;
    oidbase_subid instance[AGENTD_INSTANCE_MAX];
    int instance_len;
};

// One request: also the context a held-back request keeps until it is continued.
struct ns_request {
    int op;
    int inclusive;
    uint32_t rtid;
    HostVarbind vb;
    agenthost_result result;
    oidbase_subid asked[OIDBASE_OBJ_OID_MAX + AGENTD_INSTANCE_MAX];  // the name asked for
    int asked_len;
    // Held back: the key handed to the plug-in (its address names the request).
    bool deferred;
    bool dropped;
    uint8_t key[AGENTD_KEY_MAX + 1];
    uint16_t key_len;
    agenthost::KeyedCall keyed;
};

namespace agenthost {
// Answers the varbind with its instance set; false for a getnext whose answer
// does not lie after the name asked for.
void finish_result(ns_request *req) noexcept;
}  // namespace agenthost

namespace agenthost {
// Held-back requests (request.cc): the request of a key, taken off the list.
ns_request *take_deferred(const void *key) noexcept;
// Finishes a continued request: the completion callback unless it was dropped; frees it.
void complete(ns_request *req) noexcept;
}  // namespace agenthost

namespace agenthost {
// Moves the up time forward without running timers: the time a synchronous
// request of a plug-in takes.
void clock_skip_us(uint64_t us) noexcept;
}  // namespace agenthost
