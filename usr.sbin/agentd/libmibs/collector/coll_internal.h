// Internals of the collector plug-in shared by its files: the PIC and file records, the
// reading of message fields and the pieces the notifications share with the caches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "agenthost.h"
#include "gathermib.h"
#include "patricia.h"

struct vrxcpic {
    patnode cp_node;
    // The tree's key: the ifIndex most significant byte first, so that the tree's byte
    // order is the numeric order on every machine.
    uint8_t cp_key[4];
    uint32_t cp_ifindex;
    uint8_t cp_state;
    uint8_t cp_last_change;
    agentd_time cp_change_time;
    uint8_t cp_change_date[AGENTD_DATETIME_SIZE];
    int32_t cp_change_type;
    agentd_time cp_cache_time;
    uint8_t cp_stats[VRXCPIC_STATS_SIZE];
};

struct vrxcpicfile {
    patnode cf_node;
    uint8_t *cf_key;  // ifIndex (most significant byte first), name length, name bytes
    uint32_t cf_key_len;
    uint32_t cf_ifindex;
    uint8_t cf_stats[VRXCPICFILE_STATS_SIZE];
    int32_t cf_state;
};

namespace gathermib {

inline constexpr int kPool = VRXCOLL_POOL;

// Fixed-width fields of a message or block, read in native order.
inline uint32_t u32_at(const void *base, std::size_t off) noexcept {
    uint32_t v;
    std::memcpy(&v, static_cast<const uint8_t *>(base) + off, sizeof v);
    return v;
}
inline uint64_t u64_at(const void *base, std::size_t off) noexcept {
    uint64_t v;
    std::memcpy(&v, static_cast<const uint8_t *>(base) + off, sizeof v);
    return v;
}
inline uint16_t u16_at(const void *base, std::size_t off) noexcept {
    uint16_t v;
    std::memcpy(&v, static_cast<const uint8_t *>(base) + off, sizeof v);
    return v;
}
// The whole message's length as its head gives it.
inline std::size_t msg_length(const rts_msg *msg) noexcept { return msg->rtsm_len; }

// Message processors of the notifications, called by the asynchronous handler.
void notify_vrxcoll_unavail_dest(const rts_msg *msg) noexcept;
void notify_vrxcoll_unsuccessful_xfer(const rts_msg *msg) noexcept;
void vrxcoll_proc_flow_ovload(const rts_msg *msg) noexcept;
void vrxcoll_proc_mem_ovload(const rts_msg *msg) noexcept;
// The handler of asynchronous opaque messages (switchover).
void vrxcoll_async_opaque_handler(rtslib_handle *handle, void *arg, rts_msg *msg) noexcept;

// The interface handle of a known PIC; a failure ends the process (the agent's interface
// cache and the plug-in's records disagree).
if_handle pic_handle(const char *func, uint32_t ifindex) noexcept;
// The PIC record of an ifIndex in any routing instance.
vrxcpic *pic_find(uint32_t ifindex) noexcept;

}  // namespace gathermib
