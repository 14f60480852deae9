/*
 * gathermib.h - flow-collector MIB plug-in of the SNMP agent daemon.
 *
 * A collector PIC (a device interface of port type 56) turns flow records into files
 * and exports them by FTP. The plug-in serves the collector MIB: global totals, one
 * row per PIC with its statistics and overload state, one row per file open on a PIC;
 * and sends the collector notifications when a PIC reports a destination lost or back,
 * a failed transfer, a flow or memory overload set or cleared, or an FTP server
 * switchover.
 *
 * The agent starts it with mib_coll_init. PIC records are kept in a tree keyed by the
 * PIC's ifIndex and refreshed over the plug-in's routing-socket handle at most once per
 * freshness period of the agent's cache. File records are rebuilt by an asynchronous
 * exchange: a file-table read that finds the file cache stale asks the PICs one after
 * another for their file statistics and holds back every file-table request until the
 * last PIC has answered or 5 seconds have passed; the held-back requests are then
 * answered in arrival order through snmpEntry_continue_key.
 *
 * Records come from the agent's pool 25. They are private to the plug-in: callers hold
 * them by pointer and pass them back. Nothing is locked: the agent calls the plug-in
 * from one thread.
 */
#ifndef CORVO_GATHERMIB_H
#define CORVO_GATHERMIB_H

#include <stdint.h>

#include "version_stamp.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VRXCOLL_PORT_TYPE 56 /* port type of a collector PIC's device interface */
#define VRXCOLL_POOL 25      /* the agent's allocation pool of this plug-in */
#define VRXCPIC_STATS_SIZE 528
#define VRXCPICFILE_STATS_SIZE 192
#define VRXCPICFILE_KEY_MAX 120 /* ifIndex, name length, at most 115 name bytes */

/* Offsets in a PIC statistics block (numbers in native order). */
#define VRXCPIC_ST_USED_MEMORY 0
#define VRXCPIC_ST_FREE_MEMORY 8
#define VRXCPIC_ST_DESTROYED_FILES 64
#define VRXCPIC_ST_CREATED_FILES 72
#define VRXCPIC_ST_PROC_RECORDS 80
#define VRXCPIC_ST_EXPORTED_FILES 136
#define VRXCPIC_ST_FTP_BYTES 336
#define VRXCPIC_ST_FTP_FILES 352
#define VRXCPIC_ST_FTP_FAILURES 368
#define VRXCPIC_ST_PROC_RECORDS_RATE 388 /* u32, its peak at +4 */
#define VRXCPIC_ST_CREATED_FILE_RATE 420
#define VRXCPIC_ST_EXPORTED_FILE_RATE 428
#define VRXCPIC_ST_DESTROYED_FILE_RATE 436
#define VRXCPIC_ST_FTP_BYTE_RATE 456
#define VRXCPIC_ST_FTP_FILE_RATE 472
#define VRXCPIC_ST_IFD_INDEX 512
#define VRXCPIC_ST_STATE_ID 516
#define VRXCPIC_ST_SEQ_NUM 520

/* Overload state bits of a PIC. */
#define VRXCPIC_SOFT_FLOW_OVERLOAD 0x80
#define VRXCPIC_HARD_FLOW_OVERLOAD 0x40
#define VRXCPIC_MEMORY_OVERLOAD 0x20

/* Operations of a file-table request. */
#define VRXCOLL_OP_GET 160
#define VRXCOLL_OP_GETNEXT 161

typedef struct vrxcpic vrxcpic;
typedef struct vrxcpicfile vrxcpicfile;
struct if_handle;

/* The plug-in's trace handle, set by mib_coll_init. */
CORVO_EXPORT extern int coll_dtf_options;

/* Entry point: the agent's configuration check (non-zero: returned, nothing done), then
 * interface handlers, object registrations and the caches. */
CORVO_EXPORT int mib_coll_init(int argc, char **argv) CORVO_NOEXCEPT;
/* Empties the caches, opens the plug-in's routing-socket handle and registers the
 * handlers of the PICs' asynchronous messages; the sequence-error registration's result. */
CORVO_EXPORT int vrxcoll_init(void) CORVO_NOEXCEPT;

/* Interface handlers: add or change, delete, clear (removes every PIC record). */
CORVO_EXPORT void vrxcpic_update(const struct if_handle *intf) CORVO_NOEXCEPT;
CORVO_EXPORT void vrxcpic_delete(const struct if_handle *intf) CORVO_NOEXCEPT;
CORVO_EXPORT void *vrxcpic_clear(void) CORVO_NOEXCEPT;

/* The PIC record of an ifIndex whose interface is in routing instance rtid (0xffff: any). */
CORVO_EXPORT vrxcpic *vrxcpic_lookup(uint32_t ifindex, uint32_t rtid) CORVO_NOEXCEPT;
/* The first record after ifindex (or at it when inclusive) whose interface is in rtid. */
CORVO_EXPORT vrxcpic *vrxcpic_next(uint32_t ifindex, uint8_t inclusive,
                                   uint32_t rtid) CORVO_NOEXCEPT;
/* Refreshes the record's statistics block when the cached copy is stale. */
CORVO_EXPORT void vrxcpic_getstats(vrxcpic *pic) CORVO_NOEXCEPT;
/* Created, destroyed and FTP files summed over every PIC into a zeroed 528-byte block. 0. */
CORVO_EXPORT int vrxcpic_get_globalstats(uint8_t *out) CORVO_NOEXCEPT;

/* Read-only views of a PIC record. */
CORVO_EXPORT uint32_t vrxcpic_ifindex(const vrxcpic *pic) CORVO_NOEXCEPT;
CORVO_EXPORT uint8_t vrxcpic_state(const vrxcpic *pic) CORVO_NOEXCEPT;
CORVO_EXPORT uint8_t vrxcpic_last_change(const vrxcpic *pic) CORVO_NOEXCEPT;
CORVO_EXPORT int32_t vrxcpic_change_type(const vrxcpic *pic) CORVO_NOEXCEPT;
CORVO_EXPORT const uint8_t *vrxcpic_change_date(const vrxcpic *pic) CORVO_NOEXCEPT; /* 11 */
CORVO_EXPORT const uint8_t *vrxcpic_stats(const vrxcpic *pic) CORVO_NOEXCEPT;       /* 528 */
/* PIC records in the tree. */
CORVO_EXPORT uint32_t vrxcpic_count(void) CORVO_NOEXCEPT;

/* The file record with exactly this key whose PIC is in rtid, or NULL. */
CORVO_EXPORT vrxcpicfile *vrxcpicfile_lookup_key(const uint8_t *key, uint16_t key_len,
                                                 uint32_t rtid) CORVO_NOEXCEPT;
/* Key length 0: the first record; else the first after the key (at it when inclusive);
 * records whose PIC is not in rtid are skipped. */
CORVO_EXPORT vrxcpicfile *vrxcpicfile_next(const uint8_t *key, uint16_t key_len, uint8_t inclusive,
                                           uint32_t rtid) CORVO_NOEXCEPT;
/* The record of (ifIndex, name) in any routing instance, or NULL. */
CORVO_EXPORT vrxcpicfile *vrxcpicfile_lookup(uint32_t ifindex, const char *name) CORVO_NOEXCEPT;
/* The file's name (not terminated) and its length. */
CORVO_EXPORT const char *vrxcpicfile_get_fname(const vrxcpicfile *file,
                                               uint32_t *length) CORVO_NOEXCEPT;
/* Read-only views of a file record. */
CORVO_EXPORT uint32_t vrxcpicfile_ifindex(const vrxcpicfile *file) CORVO_NOEXCEPT;
CORVO_EXPORT int32_t vrxcpicfile_state(const vrxcpicfile *file) CORVO_NOEXCEPT;
CORVO_EXPORT const uint8_t *vrxcpicfile_stats(const vrxcpicfile *file) CORVO_NOEXCEPT; /* 192 */
/* File records in the tree. */
CORVO_EXPORT uint32_t vrxcpicfile_count(void) CORVO_NOEXCEPT;

/* Non-zero: answer the file-table request now; 0: it was held back until the file update
 * ends. */
CORVO_EXPORT int vrxcoll_check_filecache(const uint8_t *key, uint16_t key_len, uint32_t op,
                                         uint8_t inclusive, void *ctx) CORVO_NOEXCEPT;
/* Completes a held-back file-table request. */
CORVO_EXPORT void vrxCollFileEntry_continue(const uint8_t *key, uint16_t key_len, uint32_t op,
                                            uint8_t inclusive, void *ctx) CORVO_NOEXCEPT;
/* Ends the plug-in's work: a running file update is finished (held-back requests are
 * answered from the records at hand), then every file and PIC record is released. */
CORVO_EXPORT void vrxcoll_shutdown(void) CORVO_NOEXCEPT;
/* File-table requests held back now, and whether a file update is running. */
CORVO_EXPORT uint32_t vrxcoll_queued_requests(void) CORVO_NOEXCEPT;
CORVO_EXPORT int vrxcoll_file_update_running(void) CORVO_NOEXCEPT;

/*
 * The registration tables (rows: object name, get handler, getnext handler, three null
 * words) of the global scalars, the PIC table and the file table, and their row counts.
 * The tables are declared where the agent host's agenthost.h is included first.
 */
#ifdef CORVO_PLATFORM_AGENTHOST_H
CORVO_EXPORT extern const ns_mib_reg vrxCollGlobal_reg_table[];
CORVO_EXPORT extern const ns_mib_reg vrxCollPicIfTable_reg_table[];
CORVO_EXPORT extern const ns_mib_reg vrxCollFileTable_reg_table[];
#endif
CORVO_EXPORT extern const int vrxCollGlobal_reg_rows;     /* 2 */
CORVO_EXPORT extern const int vrxCollPicIfTable_reg_rows; /* 26 */
CORVO_EXPORT extern const int vrxCollFileTable_reg_rows;  /* 14 */

/*
 * This library's tagged messages, one XX(name, tag, (structured-data parameter names))
 * per message; message n is the n-th entry.
 */
#define GATHERMIB_MESSAGE_MAP(XX)                                                                  \
    XX(SNMP_PATRICIA_ERROR, SNMP_PATRICIA_ERROR, ("function-name", "operation"))                   \
    XX(SNMP_EVLIB_FAILURE, SNMP_EVLIB_FAILURE, ("function-name", "function", "error-message"))     \
    XX(SNMP_RTSLIB_FAILURE, SNMP_RTSLIB_FAILURE, ("function-name", "function", "error-message"))   \
    XX(AGENTD_RTSLIB_SEQ_MISMATCH, AGENTD_RTSLIB_SEQ_MISMATCH,                                     \
       ("function-name", "expected-sequence", "received-sequence"))                                \
    XX(AGENTD_DLL_UPDATE_MISMATCH, AGENTD_DLL_UPDATE_MISMATCH,                                     \
       ("function-name", "update-type", "link-flag", "type-flag", "port-type"))                    \
    XX(AGENTD_TRAP_HEADER_FAILURE, AGENTD_TRAP_HEADER_FAILURE, ("function-name"))                  \
    XX(AGENTD_TRAP_SEND_FAILURE, AGENTD_TRAP_SEND_FAILURE, ("function-name", "error-message"))

/* clang-format off */
enum {
    GATHERMIB_MSG_NONE = 0,
#define GATHERMIB_MSG_NUMBER(name, tag, params) GATHERMIB_MSG_##name,
    GATHERMIB_MESSAGE_MAP(GATHERMIB_MSG_NUMBER)
#undef GATHERMIB_MSG_NUMBER
    GATHERMIB_MSG_LAST
};
/* clang-format on */
CORVO_EXPORT extern const char *const *const errmsg_gathermib_tags[];

#ifdef __cplusplus
}
#endif

#endif /* CORVO_GATHERMIB_H */
