/*
 * agenthost_host.h - the agent's side of agenthost.h, for whatever hosts the MIB
 * plug-ins: the SNMP bridge and corvo-agentd, and unit tests.
 *
 * The host walks the registrations, runs one GET or GETNEXT at a time through a
 * plug-in's handlers and gets a result back (a value, noSuchInstance,
 * noSuchObject, no next, or held back under a key that a completion callback
 * later resolves). It feeds the interface cache and calls the plug-ins'
 * interface handlers, drives interval statistics, owns the clock, and reads what
 * the plug-ins left behind: traces, notifications, pool counters, routing-socket
 * message counts.
 *
 * Traps, timers and descriptors go through a backend (a table of functions).
 * The default backend keeps notifications in memory, runs timers on a fake clock
 * that only agenthost_clock_advance moves, and notes watched descriptors; a
 * bridge installs its own (the SNMP library's trap sender, alarms and read
 * watches) with agenthost_set_backend.
 *
 * One thread, as agenthost.h. Every failure injection and every setting is
 * undone by agenthost_reset.
 */
#ifndef CORVO_PLATFORM_AGENTHOST_HOST_H
#define CORVO_PLATFORM_AGENTHOST_HOST_H

#include "agenthost.h"

#ifdef __cplusplus
extern "C" {
#endif

/* --- Whole state ---------------------------------------------------------------- */

/* Forgets registrations, interfaces, interval records, held-back requests, traces,
 * notifications, timers, routing-socket handles and scripts, failure injections and
 * settings, and sets the clock to up time 1 s; pool counters are kept (leaks stay visible). */
PLATFORM_EXPORT void agenthost_reset(void) PLATFORM_NOEXCEPT;

/* --- Backend -------------------------------------------------------------------- */

/* A notification as sent: header and varbinds. */
typedef struct agenthost_trap_varbind {
    oidbase_subid tv_oid[AGENTD_INSTANCE_MAX + OIDBASE_OBJ_OID_MAX]; /* object OID + instance */
    int tv_oid_len;
    int tv_type;              /* NS_MIB_TYPE_* */
    int64_t tv_int;           /* INTEGER */
    uint64_t tv_uint;         /* Counter32, Gauge32, TimeTicks, Counter64 */
    const uint8_t *tv_octets; /* octet strings */
    uint32_t tv_length;
} agenthost_trap_varbind;

typedef struct agenthost_trap {
    oidbase_subid at_enterprise[OIDBASE_OBJ_OID_MAX];
    int at_enterprise_len;
    int32_t at_generic;
    int32_t at_specific;
    oidbase_subid at_trap_oid[OIDBASE_OBJ_OID_MAX];
    int at_trap_oid_len;
    uint32_t at_rtid;
    int at_nvarbinds; /* added */
    const agenthost_trap_varbind *at_varbinds;
} agenthost_trap;

/* Called when a timer is due, with the token given to tb_timer_arm. */
typedef void (*agenthost_fire_fn)(void *token);
/* Called when a watched descriptor is readable. */
typedef void (*agenthost_ready_fn)(int fd, void *token);

typedef struct agenthost_backend {
    void *ab_arg;
    /* Sends a notification; 0, or an errno value. */
    int (*ab_trap_send)(void *arg, const agenthost_trap *trap);
    /* Calls fire(token) after delay, then every `interval` when it is not zero; an id above 0,
     * or 0 on failure. */
    unsigned (*ab_timer_arm)(void *arg, struct timespec delay, struct timespec interval,
                             agenthost_fire_fn fire, void *token);
    /* Disarms a timer; 0, or an errno value. */
    int (*ab_timer_disarm)(void *arg, unsigned id);
    /* Calls ready(fd, token) whenever fd is readable; 0, or an errno value. */
    int (*ab_fd_watch)(void *arg, int fd, agenthost_ready_fn ready, void *token);
    /* Stops watching fd. */
    void (*ab_fd_unwatch)(void *arg, int fd);
} agenthost_backend;

/* Installs a backend (NULL: the default one); the table is copied. */
PLATFORM_EXPORT void agenthost_set_backend(const agenthost_backend *backend) PLATFORM_NOEXCEPT;

/* --- Registrations -------------------------------------------------------------- */

typedef struct agenthost_reg {
    const char *hr_name;
    const objinfo *hr_object;
    oidbase_subid hr_root[OIDBASE_OBJ_OID_MAX];
    int hr_root_len;
    ns_mib_handler hr_get;
    ns_mib_handler hr_getnext;
} agenthost_reg;

/* Registered objects, in OID order. */
PLATFORM_EXPORT int agenthost_reg_count(void) PLATFORM_NOEXCEPT;
/* The i-th registration in OID order; 0, or ERANGE. */
PLATFORM_EXPORT int agenthost_reg_get(int i, agenthost_reg *out) PLATFORM_NOEXCEPT;

/* --- Requests ------------------------------------------------------------------- */

typedef enum agenthost_status {
    AGENTHOST_VALUE = 0, /* ar_name and the value are set */
    AGENTHOST_NO_SUCH_INSTANCE,
    AGENTHOST_NO_SUCH_OBJECT, /* not registered, or the plug-in answered error 5 */
    AGENTHOST_NO_NEXT,        /* getnext: nothing after the name (from this registration) */
    AGENTHOST_DEFERRED,       /* held back under ar_key; the completion callback gets the rest */
    AGENTHOST_ERROR           /* ar_error: the plug-in's error code or an errno value */
} agenthost_status;

typedef struct agenthost_query {
    const oidbase_subid *aq_name; /* the requested name */
    int aq_name_len;
    int aq_op;        /* NS_MIB_OP_GET or NS_MIB_OP_GETNEXT */
    int aq_inclusive; /* getnext may answer the name itself */
    uint32_t aq_rtid; /* routing instance of the request */
} agenthost_query;

typedef struct agenthost_result {
    int ar_status; /* agenthost_status */
    int ar_error;
    oidbase_subid ar_name[OIDBASE_OBJ_OID_MAX + AGENTD_INSTANCE_MAX]; /* the name answered */
    int ar_name_len;
    int ar_type; /* NS_MIB_TYPE_* */
    int64_t ar_int;
    uint64_t ar_uint;
    uint8_t ar_octets[AGENTD_VALUE_MAX];
    uint32_t ar_length;
    const void *ar_key; /* AGENTHOST_DEFERRED: the request's key */
} agenthost_result;

/*
 * Runs one request through registration `reg` (agenthost_reg_get order). GET: the
 * name must lie below the root. GETNEXT: a name before the root asks for the first
 * instance, a name below it for the instance after its suffix, a name past the
 * subtree gets AGENTHOST_NO_NEXT. Instances longer than AGENTD_INSTANCE_MAX
 * sub-identifiers are cut (GET: noSuchInstance). 0, or an errno value with *result unset.
 */
PLATFORM_EXPORT int agenthost_request_reg(int reg, const agenthost_query *query,
                                          agenthost_result *result) PLATFORM_NOEXCEPT;
/* Runs one request across the registrations, as an agent does: GET by the longest
 * registered prefix, GETNEXT moving on to the following registrations until one answers. */
PLATFORM_EXPORT int agenthost_request(const agenthost_query *query,
                                      agenthost_result *result) PLATFORM_NOEXCEPT;

/* Receives the result of a held-back request (ar_key as returned with AGENTHOST_DEFERRED). */
typedef void (*agenthost_completion_fn)(void *arg, const agenthost_result *result);
/* Sets the completion callback (NULL: results are dropped). */
PLATFORM_EXPORT void agenthost_set_completion(agenthost_completion_fn fn,
                                              void *arg) PLATFORM_NOEXCEPT;
/* Gives up a held-back request: its later completion is ignored. 0, or ENOENT. */
PLATFORM_EXPORT int agenthost_drop_deferred(const void *key) PLATFORM_NOEXCEPT;
/* Held-back requests not yet completed (dropped ones included until completed). */
PLATFORM_EXPORT int agenthost_deferred_count(void) PLATFORM_NOEXCEPT;

/* --- Interface cache ------------------------------------------------------------ */

/* One interface as the host describes it. */
typedef struct agenthost_ifd {
    uint32_t hi_ifindex; /* SNMP ifIndex, above 0 */
    const char *hi_name;
    uint32_t hi_port_type;
    uint32_t hi_link;         /* link flag */
    uint32_t hi_type;         /* type flag */
    uint32_t hi_ifd_index;    /* device index */
    uint32_t hi_rtid;         /* routing instance */
    const uint8_t *hi_ext[2]; /* extension areas: TLV bytes (agenthost_tlv_append), or NULL */
    uint32_t hi_ext_length[2];
} agenthost_ifd;

/* Appends one TLV (u16 type, u16 length, value, native order) to buf at *used; 0, or ENOSPC. */
PLATFORM_EXPORT int agenthost_tlv_append(uint8_t *buf, size_t size, size_t *used, uint16_t type,
                                         const void *value, uint16_t length) PLATFORM_NOEXCEPT;
/* Adds an interface or replaces the one with its ifIndex (entry pointers stay valid);
 * handlers are not called. 0, or an errno value. */
PLATFORM_EXPORT int agenthost_if_set(const agenthost_ifd *ifd) PLATFORM_NOEXCEPT;
/* Removes an interface from the cache; handlers are not called. 0, or ENOENT. */
PLATFORM_EXPORT int agenthost_if_remove(uint32_t ifindex) PLATFORM_NOEXCEPT;

#define AGENTHOST_IF_ADD 1    /* add or change */
#define AGENTHOST_IF_DELETE 2 /* delete (before agenthost_if_remove) */

/* Calls the add or delete handler of every plug-in whose port types hold the interface's;
 * how many were called, or -1 (ENOENT: unknown ifIndex). */
PLATFORM_EXPORT int agenthost_if_notify(uint32_t ifindex, int event) PLATFORM_NOEXCEPT;
/* Calls the add or delete handler of the plug-in of `kind` with any handle (no filtering);
 * 0, or ENOENT. */
PLATFORM_EXPORT int agenthost_if_call(uint32_t kind, int event,
                                      const if_handle *intf) PLATFORM_NOEXCEPT;
/* Calls every plug-in's clear handler; how many were called. */
PLATFORM_EXPORT int agenthost_if_clear_all(void) PLATFORM_NOEXCEPT;
/* Builds an alarm message (type, bits) for the interface and gives it to every alarm
 * handler; the last handler's result, or -1 when none was called. */
PLATFORM_EXPORT int agenthost_if_alarm(uint32_t ifindex, uint16_t type,
                                       uint32_t bits) PLATFORM_NOEXCEPT;

/* --- Interval statistics ---------------------------------------------------------- */

/* Sets the interval length in seconds (default 900). */
PLATFORM_EXPORT void agenthost_intstats_set_length(uint32_t seconds) PLATFORM_NOEXCEPT;
/* Records on the due list. */
PLATFORM_EXPORT int agenthost_intstats_due_count(void) PLATFORM_NOEXCEPT;
/* Calls the updater of every record whose interval is due at the current up time, once
 * each, and sets its next due time; how many were called. */
PLATFORM_EXPORT int agenthost_intstats_run_due(void) PLATFORM_NOEXCEPT;
/* Closes the current interval now: calls the updater of the record of ifindex (0: every
 * record); how many were called. */
PLATFORM_EXPORT int agenthost_intstats_close_now(uint32_t ifindex) PLATFORM_NOEXCEPT;
/* Calls to if_intstats_check_time so far. */
PLATFORM_EXPORT int agenthost_intstats_check_count(void) PLATFORM_NOEXCEPT;

/* --- Clock and settings ------------------------------------------------------------ */

/* Sets the up time. */
PLATFORM_EXPORT void agenthost_clock_set(uint32_t sec, uint32_t usec) PLATFORM_NOEXCEPT;
/* Moves the up time (and the timers' clock) forward and runs the default backend's timers
 * that fall due, in due order; how many ran. */
PLATFORM_EXPORT int agenthost_clock_advance(uint32_t ms) PLATFORM_NOEXCEPT;
/* Data stays fresh for this long after its stamp (default 5 s; 0: never fresh). */
PLATFORM_EXPORT void agenthost_set_cache_window(uint32_t sec, uint32_t usec) PLATFORM_NOEXCEPT;
/* The 11 octets get_datetime_binary gives. */
PLATFORM_EXPORT void agenthost_set_datetime(const uint8_t *octets) PLATFORM_NOEXCEPT;
/* get_notify_traps_enabled's answer (default 1). */
PLATFORM_EXPORT void agenthost_set_traps_enabled(int enabled) PLATFORM_NOEXCEPT;
/* agentd_config_check's answer (default 0). */
PLATFORM_EXPORT void agenthost_set_config_check(int result) PLATFORM_NOEXCEPT;
/* agentd_get_trace_handle's answer (default 1). */
PLATFORM_EXPORT void agenthost_set_trace_handle(int handle) PLATFORM_NOEXCEPT;
/* Timers armed on the default backend and not yet run or disarmed. */
PLATFORM_EXPORT int agenthost_timer_count(void) PLATFORM_NOEXCEPT;

/* --- Pools -------------------------------------------------------------------------- */

/* Blocks of the pool allocated and not freed (0 for a bad pool). */
PLATFORM_EXPORT long agenthost_pool_live(int pool) PLATFORM_NOEXCEPT;
/* agentd_free calls with a block that was not live in that pool (not freed). */
PLATFORM_EXPORT long agenthost_pool_bad_frees(void) PLATFORM_NOEXCEPT;

/* --- Traces ------------------------------------------------------------------------- */

/* Traces captured since the last reset or clear. */
PLATFORM_EXPORT int agenthost_trace_count(void) PLATFORM_NOEXCEPT;
/* The text of trace i (NULL when out of range); *handle and *level when not NULL. */
PLATFORM_EXPORT const char *agenthost_trace_get(int i, int *handle, int *level) PLATFORM_NOEXCEPT;
/* The index of the first trace from i on that contains text, or -1. */
PLATFORM_EXPORT int agenthost_trace_find(int from, const char *text) PLATFORM_NOEXCEPT;
/* Forgets the captured traces. */
PLATFORM_EXPORT void agenthost_trace_clear(void) PLATFORM_NOEXCEPT;
/* Also writes each trace to stderr (default off). */
PLATFORM_EXPORT void agenthost_trace_echo(int on) PLATFORM_NOEXCEPT;

/* --- Notifications (default backend) ------------------------------------------------- */

/* Notifications sent through the default backend. */
PLATFORM_EXPORT int agenthost_trap_count(void) PLATFORM_NOEXCEPT;
/* Notification i, valid until the next reset or clear; NULL when out of range. */
PLATFORM_EXPORT const agenthost_trap *agenthost_trap_get(int i) PLATFORM_NOEXCEPT;
/* Forgets the captured notifications. */
PLATFORM_EXPORT void agenthost_trap_clear(void) PLATFORM_NOEXCEPT;
/* Notification requests made and not released. */
PLATFORM_EXPORT int agenthost_trap_live(void) PLATFORM_NOEXCEPT;

/* --- Failure injection and call counts ------------------------------------------------ */

/*
 * Makes the next `times` calls (-1: every call) of the named function fail with code
 * (the function's error result; for trap_request_send and rtslib calls also errno).
 * Names: the getters of the interface cache, agentd_convert_ifdalm_msg,
 * trap_request_new_header, trap_request_varbind, trap_request_send, agentd_calloc,
 * agentd_malloc, register_intstats, ifis_due_add, evSetTimer, evClearTimer, and the
 * rtslib_* calls. get_ifds_ptr_x still hands out its device message when it fails.
 * 0, or EINVAL (no name, code 0) or ENOSPC (too many names).
 */
PLATFORM_EXPORT int agenthost_fail(const char *function, int code, int times) PLATFORM_NOEXCEPT;
/* Calls of the named function since the last reset. */
PLATFORM_EXPORT long agenthost_call_count(const char *function) PLATFORM_NOEXCEPT;

/* --- Routing-socket library ------------------------------------------------------------ */

/*
 * The statistics reply of the PIC with this device index: `length` bytes copied
 * (the head's rtsm_len is set to length), or an error code (reply NULL) that
 * rtslib_cp_stats_get_by_index returns; the request takes delay_ms of the fake
 * clock. Without a reply set, the request fails with ETIMEDOUT after 5 s.
 */
PLATFORM_EXPORT int agenthost_rts_set_stats_reply(uint32_t ifd_index, const uint8_t *reply,
                                                  uint32_t length, int error,
                                                  uint32_t delay_ms) PLATFORM_NOEXCEPT;
/* rtslib_cp_file_stats_get_by_name's result for this interface name (default 0). */
PLATFORM_EXPORT int agenthost_rts_set_file_stats_result(const char *ifname,
                                                        int error) PLATFORM_NOEXCEPT;
/*
 * Queues one answer to the next file statistics request for this interface name:
 * `length` bytes delivered as by agenthost_rts_deliver, delay_ms after the request
 * goes out (answers of one request keep their order). A name with nothing queued
 * never answers.
 */
PLATFORM_EXPORT int agenthost_rts_add_file_answer(const char *ifname, const uint8_t *msg,
                                                  uint32_t length,
                                                  uint32_t delay_ms) PLATFORM_NOEXCEPT;
/* Interface names of the file statistics requests so far, in order; NULL past the end. */
PLATFORM_EXPORT const char *agenthost_rts_file_stats_request(int i) PLATFORM_NOEXCEPT;
/*
 * Delivers an asynchronous message (length bytes, copied; the head's rtsm_len is set)
 * on the agent's asynchronous handle: opaque messages (type 'O') to the opaque handlers
 * whose filter matches, others to the collector-PIC handler, after delay_ms of the fake
 * clock (0: now). How many handlers got it now, or -1 with errno.
 */
PLATFORM_EXPORT int agenthost_rts_deliver(const uint8_t *msg, uint32_t length,
                                          uint32_t delay_ms) PLATFORM_NOEXCEPT;
/* Calls the sequence-error handlers registered on any handle with (expected, received). */
PLATFORM_EXPORT int agenthost_rts_seq_mismatch(int expected, int received) PLATFORM_NOEXCEPT;
/* Messages handed out and not yet released (rtslib_msg_free, rtslib_msg_idl_release). */
PLATFORM_EXPORT long agenthost_rts_live(void) PLATFORM_NOEXCEPT;
/* Releases of messages that were not live (double or foreign releases; not freed). */
PLATFORM_EXPORT long agenthost_rts_bad_releases(void) PLATFORM_NOEXCEPT;
/* check_rtsock_rc reports so far. */
PLATFORM_EXPORT int agenthost_rts_reports(void) PLATFORM_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* CORVO_PLATFORM_AGENTHOST_HOST_H */
