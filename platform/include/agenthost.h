/*
 * agenthost.h - what the SNMP agent daemon offers its MIB plug-ins: configuration
 * check and tracing, interface handlers and the interface cache, object
 * registration and the request model (ns_mib_*, snmpEntry_*), interval
 * statistics, up time and cache freshness, numbered allocation pools,
 * notifications, and the agent's routing-socket library (rtslib_*). The
 * event-library timers of evlib.h (evSetTimer, evClearTimer, evNowTime on
 * global_ctx) are served by this layer too: an agent process links it instead of
 * platform_evlib.
 *
 * Contract:
 * - One thread: the agent calls plug-ins from its event loop and plug-ins call
 *   back on that thread. Nothing is locked.
 * - Getters of the interface cache return 0 and fill their output, or a non-zero
 *   error code and leave the output alone (get_ifds_ptr_x may still hand out its
 *   device message on failure: the caller releases it).
 * - Messages handed to a plug-in (asynchronous messages, statistics replies, the
 *   device messages of get_ifds_ptr_x) belong to it until it releases them with
 *   rtslib_msg_free; converted alarm messages with rtslib_msg_idl_release.
 * - A registration row names a MIB object; requests for that object and the
 *   instances below it go to the row's handlers, one group of varbinds at a time
 *   (the varbinds of one request that name objects of the same table with the
 *   same instance).
 * - Instances handed to plug-ins are at most AGENTD_INSTANCE_MAX sub-identifiers,
 *   table keys at most AGENTD_KEY_MAX bytes.
 */
#ifndef CORVO_PLATFORM_AGENTHOST_H
#define CORVO_PLATFORM_AGENTHOST_H

#include <stddef.h>
#include <stdint.h>

#include "evlib.h"
#include "oidbase.h"
#include "platform_export.h"

#ifdef __cplusplus
extern "C" {
#endif

#define AGENTD_INSTANCE_MAX 128 /* sub-identifiers of an instance handed to a plug-in */
#define AGENTD_KEY_MAX 120      /* bytes of a table key handed to a plug-in */
#define AGENTD_POOLS 64         /* allocation pools 0 .. AGENTD_POOLS - 1 */
#define AGENTD_RTID_ANY 0xffff  /* routing instance that stands for every instance */
#define AGENTD_VALUE_MAX 1024   /* octets of a string value */

/* --- Configuration and tracing ------------------------------------------------ */

/* The agent's plug-in check, run by a plug-in's init with its own arguments; 0 to go on. */
PLATFORM_EXPORT int agentd_config_check(int argc, char **argv) PLATFORM_NOEXCEPT;
/* The trace handle a plug-in passes to every daemon_trace. */
PLATFORM_EXPORT int agentd_get_trace_handle(void) PLATFORM_NOEXCEPT;
/* Writes one trace line at `level` (flags 0) when tracing at that level is on. */
PLATFORM_EXPORT void daemon_trace(int handle, int level, int flags, const char *format,
                                  ...) PLATFORM_NOEXCEPT __attribute__((format(printf, 4, 5)));

/* --- Allocation pools ----------------------------------------------------------- */

/* Zeroed block of n * size bytes counted in pool `pool`, or NULL (overflow, no memory, bad pool).
 */
PLATFORM_EXPORT void *agentd_calloc(int pool, size_t n, size_t size) PLATFORM_NOEXCEPT;
/* Block of size bytes counted in pool `pool`, or NULL. */
PLATFORM_EXPORT void *agentd_malloc(int pool, size_t size) PLATFORM_NOEXCEPT;
/* Releases a block of pool `pool`; NULL is ignored. */
PLATFORM_EXPORT void agentd_free(int pool, void *block) PLATFORM_NOEXCEPT;

/* --- Routing-socket messages ---------------------------------------------------- */

/*
 * Head of every routing-socket message; the body follows, read at fixed offsets
 * from the start of the message (numbers in native order, read with memcpy).
 * rtsm_len is the whole message's length, head included.
 */
typedef struct rts_msg {
    uint16_t rtsm_len;
    uint16_t rtsm_spare;
    uint8_t rtsm_version; /* byte 4 */
    uint8_t rtsm_type;    /* byte 5 */
    uint8_t rtsm_op;      /* byte 6 */
    uint8_t rtsm_spare2;
} rts_msg;

/* A device interface's message in the interface cache: head, device index, then two
 * extension areas of TLVs (u16 type, u16 length, value; native order, unaligned). */
typedef struct ifd_msg {
    rts_msg ifdm_hdr;
    uint32_t ifdm_index;         /* device index */
    uint16_t ifdm_ext_offset[2]; /* extension areas: offsets from the start of the message */
    uint16_t ifdm_ext_length[2]; /* and lengths in bytes */
} ifd_msg;

/* One extension area of a device message. */
typedef struct ifd_ext_area {
    const uint8_t *ea_data;
    uint32_t ea_length;
} ifd_ext_area;

/* A converted interface alarm message. */
typedef struct ifd_alarm {
    uint32_t ia_ifindex; /* SNMP ifIndex of the interface */
    uint16_t ia_type;    /* alarm type (7: line alarms) */
    uint16_t ia_spare;
    uint32_t ia_bits; /* alarm bits, the word that follows the type */
} ifd_alarm;

/* --- Interface handles and handlers ----------------------------------------------- */

#define IFD 1 /* if_handle type of a device interface */
#define IFL 2 /* if_handle type of a logical interface */
#define IF_HANDLE_TYPE(h) ((h)->ih_type)

/* An interface as the agent names it to handlers. */
typedef struct if_handle {
    uint32_t ih_type; /* IFD or IFL */
    void *ih_data;    /* the agent's */
} if_handle;

/* An entry of the agent's interface cache (opaque). */
typedef struct if_entry if_entry;

typedef void (*agentd_if_fn)(const if_handle *intf);
typedef void *(*agentd_if_clear_fn)(void); /* result ignored */
typedef int (*agentd_if_alarm_fn)(const rts_msg *alarm, void *arg);

/* Interface handlers of one plug-in. */
typedef struct agentd_if_handlers {
    uint32_t ifh_kind;  /* the plug-in's kind (also its pool number) */
    uint32_t ifh_level; /* 1: device interfaces */
    agentd_if_fn ifh_add;
    agentd_if_fn ifh_delete;
    agentd_if_clear_fn ifh_clear;
    agentd_if_alarm_fn ifh_alarm; /* NULL: no alarms */
    void *ifh_arg;                /* passed to the alarm handler */
} agentd_if_handlers;

/* Which device interfaces a plug-in is given. */
typedef struct agentd_ifd_update_flags {
    uint32_t uf_count;             /* entries of uf_port_types */
    uint32_t uf_value;             /* update flags (2: add, change and delete) */
    const uint32_t *uf_port_types; /* port types served */
} agentd_ifd_update_flags;

/* Registers (or replaces, by kind) a plug-in's interface handlers; 0, or an errno value. */
PLATFORM_EXPORT int
agentd_register_if_handlers(const agentd_if_handlers *handlers) PLATFORM_NOEXCEPT;
/* Sets the port types the plug-in of `kind` is given; 0, or an errno value. */
PLATFORM_EXPORT int
agentd_set_ifd_update_flags(uint32_t kind, const agentd_ifd_update_flags *flags) PLATFORM_NOEXCEPT;

/* --- Interface cache ------------------------------------------------------------- */

/* The interface's cache entry. */
PLATFORM_EXPORT int get_if_track_entry(const if_handle *intf, if_entry **entry) PLATFORM_NOEXCEPT;
/* The interface's port type (63 ADSL, 56 collector PIC). */
PLATFORM_EXPORT int get_ifd_flag_port_type(const if_handle *intf,
                                           uint32_t *port_type) PLATFORM_NOEXCEPT;
/* The interface's link flag. */
PLATFORM_EXPORT int get_ifd_flag_link(const if_handle *intf, uint32_t *link) PLATFORM_NOEXCEPT;
/* The interface's type flag. */
PLATFORM_EXPORT int get_ifd_flag_type(const if_handle *intf, uint32_t *type) PLATFORM_NOEXCEPT;
/* The interface's SNMP ifIndex. */
PLATFORM_EXPORT int get_snmp_index(const if_handle *intf, uint32_t *ifindex) PLATFORM_NOEXCEPT;
/* The handle of the interface with this ifIndex. */
PLATFORM_EXPORT int get_if_handle_by_snmpid(uint32_t ifindex, if_handle *intf) PLATFORM_NOEXCEPT;
/* The interface's name into buffer (truncated, always terminated when size > 0). */
PLATFORM_EXPORT int get_if_name(const if_handle *intf, char *buffer, size_t size) PLATFORM_NOEXCEPT;
/* The interface's device message, owned by the cache (not released). */
PLATFORM_EXPORT int get_ifdm(const if_handle *intf, const ifd_msg **ifdm) PLATFORM_NOEXCEPT;
/*
 * A copy of the entry's device message and its two extension areas (pointing into
 * the copy). The copy is released with rtslib_msg_free(if_track_cookie, &msg->ifdm_hdr),
 * also when the call fails and *ifdm is not NULL.
 */
PLATFORM_EXPORT int get_ifds_ptr_x(const if_entry *entry, ifd_msg **ifdm, ifd_ext_area *ext1,
                                   ifd_ext_area *ext2) PLATFORM_NOEXCEPT;
/* The entry of the ifIndex, or NULL. */
PLATFORM_EXPORT if_entry *if_track_lookup(uint32_t ifindex) PLATFORM_NOEXCEPT;
/* The entry's interface name ("" for NULL). */
PLATFORM_EXPORT const char *if_track_get_name(const if_entry *entry) PLATFORM_NOEXCEPT;
/* The ifIndex of the device interface with this device index, or 0. */
PLATFORM_EXPORT uint32_t if_track_ifdindex_to_snmpindex(uint32_t ifd_index) PLATFORM_NOEXCEPT;
/* Non-zero when the interface is in routing instance rtid (AGENTD_RTID_ANY: any). */
PLATFORM_EXPORT int if_rt_lookup(uint32_t rtid, uint32_t ifindex) PLATFORM_NOEXCEPT;
/* The routing instance of the interface (0 for an unknown one). */
PLATFORM_EXPORT uint32_t if_rt_get_rtid(uint32_t ifindex) PLATFORM_NOEXCEPT;
/*
 * The value of the first TLV of `type` in the area, or NULL; *length gets the value's
 * length. A TLV that runs past the end of the area ends the search.
 */
PLATFORM_EXPORT const uint8_t *find_tlv_by_type(const ifd_ext_area *area, uint16_t type,
                                                uint16_t *length) PLATFORM_NOEXCEPT;
/*
 * Converts an interface alarm message; *alarm and *idl are released together with
 * rtslib_msg_idl_release(if_track_cookie, *alarm, *idl). 0, or an error code.
 */
PLATFORM_EXPORT int agentd_convert_ifdalm_msg(const rts_msg *msg, ifd_alarm **alarm,
                                              void **idl) PLATFORM_NOEXCEPT;

/* --- Interval statistics ----------------------------------------------------------- */

/* The interval service's record, embedded in the plug-in's record (8 words on 32 bits). */
typedef struct intstats_rec {
    struct intstats_rec *ir_next; /* the service's */
    struct intstats_rec *ir_prev; /* the service's */
    uint32_t ir_id;               /* registration id while on the due list */
    uint32_t ir_due;              /* up-time second of the next update */
    uint32_t ir_flags;            /* the service's */
    uint32_t ir_ifindex;          /* set by the plug-in */
    uint32_t ir_spare[2];
} intstats_rec;

/* Called once per due interval with the record handed to ifis_due_add. */
typedef void (*intstats_update_fn)(intstats_rec *rec);

/* A plug-in's interval-statistics registration. */
typedef struct intstats_desc {
    const char *isd_name;
    uint32_t isd_arg1, isd_arg2, isd_arg3; /* 0 */
    intstats_update_fn isd_update;
} intstats_desc;

/* Registers an updater; its id (above 0), or -1 with errno. */
PLATFORM_EXPORT int register_intstats(const intstats_desc *desc) PLATFORM_NOEXCEPT;
/* Puts the record on the due list of registration id; 0, or an errno value. */
PLATFORM_EXPORT int ifis_due_add(intstats_rec *rec, int id) PLATFORM_NOEXCEPT;
/* Takes the record off the due list; 0, or an errno value (ENOENT: not on it). */
PLATFORM_EXPORT int ifis_due_delete_entry(intstats_rec *rec, int id) PLATFORM_NOEXCEPT;
/* Notes that the interval of ifindex was closed at up-time second now (previous start prev). */
PLATFORM_EXPORT void if_intstats_check_time(uint32_t ifindex, uint32_t now,
                                            uint32_t prev) PLATFORM_NOEXCEPT;

/* --- Time ------------------------------------------------------------------------- */

/* Up time of the agent. */
typedef struct agentd_time {
    uint32_t at_sec;
    uint32_t at_usec;
} agentd_time;

#define AGENTD_DATETIME_SIZE 11 /* DateAndTime octets */

/* The agent's up time into *now; 0. */
PLATFORM_EXPORT int agentd_system_time_up(agentd_time *now) PLATFORM_NOEXCEPT;
/* Non-zero while data stamped at *stamp may be reused at *now; 0 for a zero stamp. */
PLATFORM_EXPORT int cache_valid(const agentd_time *now, const agentd_time *stamp) PLATFORM_NOEXCEPT;
/* The current date and time as an 11-octet DateAndTime into out; AGENTD_DATETIME_SIZE. */
PLATFORM_EXPORT int get_datetime_binary(uint8_t *out) PLATFORM_NOEXCEPT;
/* TimeTicks (hundredths of a second) from the up time *stamp to now; 0 for a future stamp. */
PLATFORM_EXPORT uint32_t convert_to_lastchange(const agentd_time *stamp) PLATFORM_NOEXCEPT;

/* --- Object registration and requests ---------------------------------------------- */

#define NS_MIB_OP_GET 160     /* exact lookup */
#define NS_MIB_OP_GETNEXT 161 /* next instance */

#define NS_MIB_TYPE_INTEGER 2
#define NS_MIB_TYPE_OCTET_STRING 4
#define NS_MIB_TYPE_COUNTER32 65
#define NS_MIB_TYPE_GAUGE32 66
#define NS_MIB_TYPE_TIMETICKS 67
#define NS_MIB_TYPE_COUNTER64 70

#define NS_MIB_ERR_NOSUCHOBJECT 5 /* value function or ns_mib_error: the column is not served */

/* One request of the agent, also the request context of the snmpEntry_* callbacks (opaque). */
typedef struct ns_request ns_request;

/* Head of one varbind of a group; the agent owns the rest. */
typedef struct ns_varbind {
    struct ns_varbind *vb_next; /* next varbind of the group, or NULL */
    uint32_t vb_column;         /* the registered object's last sub-identifier */
    const objinfo *vb_object;   /* the registered object's row */
} ns_varbind;

/* A get or getnext handler: the group's varbinds and their instance (inst_len may be 0). */
typedef int (*ns_mib_handler)(ns_request *req, ns_varbind *vbs, int inst_len,
                              const oidbase_subid *inst);

/* One registration row: object name, handlers, three null words. */
typedef struct ns_mib_reg {
    const char *nr_name;
    ns_mib_handler nr_get;
    ns_mib_handler nr_getnext;
    void *nr_spare[3];
} ns_mib_reg;

/* Registers rows objects (names resolved through the MIB tables); 0, or an errno value
 * (ENOENT: a name is unknown, EEXIST: an object is registered already); all or nothing. */
PLATFORM_EXPORT int ns_mib_table_add(const ns_mib_reg *table, int rows) PLATFORM_NOEXCEPT;

/* NS_MIB_OP_GET or NS_MIB_OP_GETNEXT. */
PLATFORM_EXPORT int ns_request_op(const ns_request *req) PLATFORM_NOEXCEPT;
/* Non-zero for a getnext that may answer its own instance. */
PLATFORM_EXPORT int ns_request_inclusive(const ns_request *req) PLATFORM_NOEXCEPT;
/* The routing instance the request was made in. */
PLATFORM_EXPORT uint32_t vrx_get_rtid(const ns_request *ctx) PLATFORM_NOEXCEPT;

/* Values (0, or an errno value: ENOMEM, EINVAL for a bad type or length). */
PLATFORM_EXPORT int ns_mib_getint32(ns_request *req, ns_varbind *vb,
                                    int32_t value) PLATFORM_NOEXCEPT;
/* type: NS_MIB_TYPE_COUNTER32, _GAUGE32 or _TIMETICKS. */
PLATFORM_EXPORT int ns_mib_getuint32(ns_request *req, ns_varbind *vb, uint32_t value,
                                     int type) PLATFORM_NOEXCEPT;
PLATFORM_EXPORT int ns_mib_getuint64_t(ns_request *req, ns_varbind *vb,
                                       uint64_t value) PLATFORM_NOEXCEPT;
/* An octet string of length bytes (copied; at most AGENTD_VALUE_MAX). */
PLATFORM_EXPORT int ns_mib_getstring(ns_request *req, ns_varbind *vb, const void *data,
                                     uint32_t length) PLATFORM_NOEXCEPT;
/* Marks the group as answered for this instance (the instance of every value that follows). */
PLATFORM_EXPORT int ns_mib_group(ns_request *req, ns_varbind *vbs, int inst_len,
                                 const oidbase_subid *inst) PLATFORM_NOEXCEPT;
/* Getnext: the instance the varbind's value belongs to. */
PLATFORM_EXPORT int ns_mib_next_instance(ns_request *req, ns_varbind *vb, int inst_len,
                                         const oidbase_subid *inst) PLATFORM_NOEXCEPT;
/* Getnext: this object has nothing after the instance (the agent moves on). */
PLATFORM_EXPORT int ns_mib_nonext(ns_request *req, ns_varbind *vb) PLATFORM_NOEXCEPT;
/* Get: the instance does not exist. */
PLATFORM_EXPORT int ns_mib_nosuchins(ns_request *req, ns_varbind *vb) PLATFORM_NOEXCEPT;
/* An error; NS_MIB_ERR_NOSUCHOBJECT answers "no such object". */
PLATFORM_EXPORT int ns_mib_error(ns_request *req, ns_varbind *vb, int code) PLATFORM_NOEXCEPT;

/* --- Table requests (snmpEntry_*) ---------------------------------------------------- */

#define SNMPENTRY_INDEX_MAX 8 /* index components of a table */

/* One decoded index component (kinds as MIB_INDEX_* of oidbase.h). */
typedef struct snmpEntry_component {
    uint32_t ec_kind;
    uint32_t ec_value;              /* MIB_INDEX_INTEGER: the value */
    uint32_t ec_len;                /* strings: octets; OIDs: sub-identifiers */
    const oidbase_subid *ec_subids; /* strings and OIDs: the value, without a length prefix */
} snmpEntry_component;

/*
 * A decoded instance, components from the left. A getnext instance may end early:
 * ei_count is then below the table's count, and the last component may be cut
 * short (ei_partial: its ec_len sub-identifiers are all there are). Sub-identifiers
 * of strings are handed over as received (a get with one above 255 finds nothing).
 */
typedef struct snmpEntry_index {
    uint32_t ei_count;   /* components decoded */
    uint32_t ei_partial; /* non-zero: the last one is cut short */
    snmpEntry_component ei_comp[SNMPENTRY_INDEX_MAX];
} snmpEntry_index;

/* The record of a complete index, or NULL. */
typedef void *(*snmpEntry_lookup_fn)(const snmpEntry_index *index, ns_request *ctx);
/* The first record after the index (or at it when inclusive), or NULL. */
typedef void *(*snmpEntry_next_fn)(const snmpEntry_index *index, int inclusive, ns_request *ctx);
/* Writes the record's instance into inst (room for max); its length, or -1. */
typedef int (*snmpEntry_encode_fn)(void *record, oidbase_subid *inst, int max);
/* Stores the column's value of the record into vb; 0, or NS_MIB_ERR_NOSUCHOBJECT. */
typedef int (*snmpEntry_value_fn)(ns_request *req, ns_varbind *vb, uint32_t column, void *record);
/*
 * Keyed tables: the instance as key bytes (integers 4 bytes most significant first,
 * strings and OIDs with a one-byte length unless fixed or implied, sub-identifiers of
 * OIDs 4 bytes each). Returning `key` itself holds the request back until
 * snmpEntry_continue_key(key, record).
 */
typedef void *(*snmpEntry_lookup_key_fn)(const uint8_t *key, uint16_t key_len, ns_request *ctx);
typedef void *(*snmpEntry_next_key_fn)(const uint8_t *key, uint16_t key_len, int inclusive,
                                       ns_request *ctx);
/* The record's key. */
typedef int (*snmpEntry_encode_key_fn)(void *record, const uint8_t **key, uint16_t *key_len);

/* Get through a lookup: values, or noSuchInstance. 0, or an errno value. */
PLATFORM_EXPORT int snmpEntry_get_oev(ns_request *req, ns_varbind *vbs, int inst_len,
                                      const oidbase_subid *inst, const uint32_t *kinds,
                                      snmpEntry_lookup_fn lookup,
                                      snmpEntry_value_fn value) PLATFORM_NOEXCEPT;
/* Getnext through a next function and an index encoder: instance and values, or no next. */
PLATFORM_EXPORT int snmpEntry_next_oev(ns_request *req, ns_varbind *vbs, int inst_len,
                                       const oidbase_subid *inst, const uint32_t *kinds,
                                       snmpEntry_next_fn next, snmpEntry_encode_fn encode,
                                       snmpEntry_value_fn value) PLATFORM_NOEXCEPT;
/* Get through a keyed lookup, which may hold the request back. */
PLATFORM_EXPORT int snmpEntry_get_key(ns_request *req, ns_varbind *vbs, int inst_len,
                                      const oidbase_subid *inst, const uint32_t *kinds,
                                      snmpEntry_lookup_key_fn lookup,
                                      snmpEntry_value_fn value) PLATFORM_NOEXCEPT;
/* Getnext through a keyed next function and key encoder, which may hold the request back. */
PLATFORM_EXPORT int snmpEntry_next_key(ns_request *req, ns_varbind *vbs, int inst_len,
                                       const oidbase_subid *inst, const uint32_t *kinds,
                                       snmpEntry_next_key_fn next, snmpEntry_encode_key_fn encode,
                                       snmpEntry_value_fn value) PLATFORM_NOEXCEPT;
/* Completes the held-back request of `key` with record (NULL: none); unknown keys are ignored. */
PLATFORM_EXPORT void snmpEntry_continue_key(const void *key, void *record) PLATFORM_NOEXCEPT;

/* --- Notifications ------------------------------------------------------------------- */

/* The fields of a notification's header. */
typedef struct trap_header {
    uint32_t th_nvarbinds;
    const oidbase_subid *th_enterprise;
    uint32_t th_enterprise_len;
    int32_t th_generic; /* 6: enterprise-specific */
    int32_t th_specific;
    const oidbase_subid *th_trap_oid; /* the notification's OID */
    uint32_t th_trap_oid_len;
    uint32_t th_rtid; /* routing instance */
} trap_header;

/* One notification being built (opaque). */
typedef struct trap_request trap_request;

/* Non-zero when notifications are to be sent. */
PLATFORM_EXPORT int get_notify_traps_enabled(void) PLATFORM_NOEXCEPT;
/* A new notification, or NULL (no memory, bad header). */
PLATFORM_EXPORT trap_request *trap_request_new_header(const trap_header *header) PLATFORM_NOEXCEPT;
/*
 * Appends a varbind: the named object with an instance, of `type` (NS_MIB_TYPE_*):
 * value points to an int32_t (INTEGER), a uint32_t (Counter32, Gauge32, TimeTicks),
 * a uint64_t (Counter64) or `length` octets. 0, or an errno value (ENOENT: unknown
 * object; E2BIG: more varbinds than the header said).
 */
PLATFORM_EXPORT int trap_request_varbind(trap_request *trap, const char *object,
                                         const oidbase_subid *inst, int inst_len, int type,
                                         const void *value, uint32_t length) PLATFORM_NOEXCEPT;
/* Sends the notification; 0, or non-zero with errno set. The request stays to be released. */
PLATFORM_EXPORT int trap_request_send(trap_request *trap) PLATFORM_NOEXCEPT;
/* Releases a notification; NULL is ignored. */
PLATFORM_EXPORT void trap_release_header(trap_request *trap) PLATFORM_NOEXCEPT;
/*
 * Writes the instance sub-identifiers of an octet-string index: a length prefix then one
 * sub-identifier per octet, or the octets alone when implied. Its length, or -1 when it
 * does not fit max.
 */
PLATFORM_EXPORT int varbind_octet_string_index(const void *octets, uint32_t length, int implied,
                                               oidbase_subid *out, int max) PLATFORM_NOEXCEPT;

/* --- Routing-socket library -------------------------------------------------------------- */

/* A routing-socket handle; its first word is the socket descriptor. */
typedef struct rtslib_handle {
    int rh_fd;
    /* the library's rest follows */
} rtslib_handle;

/* Filter of asynchronous opaque messages. */
typedef struct rtslib_opaque_filter {
    uint8_t of_spare0;
    uint8_t of_enable; /* 1 */
    uint16_t of_spare1;
    uint32_t of_spare2;
    uint32_t of_subtype;     /* byte 24 of the messages taken; 0: any */
    uint32_t of_max_pending; /* messages the library may queue for the handler (16) */
} rtslib_opaque_filter;

/* Receives an asynchronous message, which it owns (release with rtslib_msg_free). */
typedef void (*rtslib_async_fn)(rtslib_handle *handle, void *arg, rts_msg *msg);
/* Told of a sequence mismatch: (handle, arg, expected, received). */
typedef void (*rtslib_seq_error_fn)(rtslib_handle *handle, void *arg, int expected, int received);

/* The agent's handles: asynchronous messages, and interface tracking. */
PLATFORM_EXPORT extern rtslib_handle *conv_async_cookie;
PLATFORM_EXPORT extern rtslib_handle *if_track_cookie;

/* A new handle, or NULL with errno. */
PLATFORM_EXPORT rtslib_handle *rtslib_open(int flags) PLATFORM_NOEXCEPT;
/* Puts the handle into the agent's slave mode; 0, or -1 with errno. */
PLATFORM_EXPORT int set_rtsock_slave_mode(rtslib_handle *handle) PLATFORM_NOEXCEPT;
/* Sets the socket buffers; 0, or -1 with errno. */
PLATFORM_EXPORT int rtslib_set_buffers(rtslib_handle *handle, int receive,
                                       int send) PLATFORM_NOEXCEPT;
/* Registers the sequence-error handler; 0 or above, or negative with errno. */
PLATFORM_EXPORT int rtslib_seq_error_register(rtslib_handle *handle, void *arg,
                                              rtslib_seq_error_fn fn) PLATFORM_NOEXCEPT;
/* Registers the handler of collector-PIC asynchronous messages; 0, or an errno value. */
PLATFORM_EXPORT int rtslib_cp_pic_async_register(rtslib_handle *handle, void *arg,
                                                 rtslib_async_fn fn) PLATFORM_NOEXCEPT;
/* Registers the handler of asynchronous opaque messages matching the filter; 0 or an errno value.
 */
PLATFORM_EXPORT int
rtslib_async_opaque_register(rtslib_handle *handle, void *arg, rtslib_async_fn fn,
                             const rtslib_opaque_filter *filter) PLATFORM_NOEXCEPT;
/* Asks a PIC for its statistics; 0 with *reply (released by the caller), or an error code. */
PLATFORM_EXPORT int rtslib_cp_stats_get_by_index(rtslib_handle *handle, uint32_t ifd_index,
                                                 int flags, rts_msg **reply) PLATFORM_NOEXCEPT;
/* Asks a PIC for its file statistics (answered later as 'C' messages); 0, or an errno value. */
PLATFORM_EXPORT int rtslib_cp_file_stats_get_by_name(rtslib_handle *handle, const char *ifname,
                                                     int flags) PLATFORM_NOEXCEPT;
/* Reports a failed routing-socket request. */
PLATFORM_EXPORT void check_rtsock_rc(const char *what, int code,
                                     const char *ifname) PLATFORM_NOEXCEPT;
/* Releases a message received through the library; NULL is ignored. */
PLATFORM_EXPORT void rtslib_msg_free(rtslib_handle *handle, rts_msg *msg) PLATFORM_NOEXCEPT;
/* Releases a converted message and its conversion state. */
PLATFORM_EXPORT void rtslib_msg_idl_release(rtslib_handle *handle, void *msg,
                                            void *idl) PLATFORM_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* CORVO_PLATFORM_AGENTHOST_H */
