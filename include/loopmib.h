/*
 * loopmib.h - ADSL line MIB plug-in of the SNMP agent daemon.
 *
 * The plug-in serves the ADSL line tables (line, physical, channel, performance, interval
 * and alarm-profile tables) for the router's ADSL interfaces. The agent starts it with
 * mib_adsl_init; from then on the agent calls the interface handlers (add, delete, clear,
 * alarm), the interval updater once per 15 minutes of each line, and the object handlers
 * of the three registration tables below on SNMP requests.
 *
 * One record per ADSL interface (port type 63) is kept in a tree keyed by the interface's
 * SNMP ifIndex; records come from the agent's pool 2 and are released when the interface
 * goes away. Line data is read from the agent's interface cache on demand, at most as often
 * as the cache's freshness allows. The record itself is private to the plug-in: callers
 * hold it by pointer and pass it back.
 *
 * Every 15 minutes the interval updater closes an interval: the increase of each counter
 * since the interval began goes into a ring of 96 closed intervals (seconds counters at
 * most 900, the length of an interval); every 96th interval also closes the day.
 *
 * Nothing here is locked: the agent calls the plug-in from one thread.
 */
#ifndef CORVO_LOOPMIB_H
#define CORVO_LOOPMIB_H

#include <stdint.h>

#include "version_stamp.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Counter set: the current cumulative counters, an interval's base, a closed interval and
 * the day totals all have this form. */
enum {
    ADSL_CTR_VALID = 0,             /* closed intervals only: 1 when the interval holds data */
    ADSL_CTR_ATUC_INITS = 1,        /* ATU-C initializations */
    ADSL_CTR_ATUR_LOFS = 2,         /* ATU-R loss-of-frame seconds */
    ADSL_CTR_ATUR_LOSS = 3,         /* ATU-R loss-of-signal seconds */
    ADSL_CTR_ATUR_LPRS = 4,         /* ATU-R loss-of-power seconds */
    ADSL_CTR_ATUR_ESS = 5,          /* ATU-R errored seconds */
    ADSL_CTR_ATUC_LOFS = 6,         /* ATU-C loss-of-frame seconds */
    ADSL_CTR_ATUC_LOSS = 7,         /* ATU-C loss-of-signal seconds */
    ADSL_CTR_ATUC_ESS = 8,          /* ATU-C errored seconds */
    ADSL_CTR_UNUSED = 9,            /* not used */
    ADSL_CTR_ATUR_RX_BLKS = 10,     /* ATU-R channel blocks: received */
    ADSL_CTR_ATUR_TX_BLKS = 11,     /* transmitted */
    ADSL_CTR_ATUR_CORR_BLKS = 12,   /* corrected */
    ADSL_CTR_ATUR_UNCORR_BLKS = 13, /* uncorrected */
    ADSL_CTR_ATUC_RX_BLKS = 14,     /* ATU-C channel blocks: received */
    ADSL_CTR_ATUC_TX_BLKS = 15,     /* transmitted */
    ADSL_CTR_ATUC_CORR_BLKS = 16,   /* corrected */
    ADSL_CTR_ATUC_UNCORR_BLKS = 17, /* uncorrected */
    ADSL_CTR_WORDS = 18
};

typedef struct adsl_counters {
    uint32_t ac_word[ADSL_CTR_WORDS];
} adsl_counters;

/* Closed intervals kept per line (one day of 15-minute intervals) and an interval's length. */
#define ADSL_INTERVALS 96
#define ADSL_INTERVAL_SECS 900

/* Port type of ADSL interfaces in the agent's interface cache. */
#define ADSL_PORT_TYPE 63

/* Interface alarm bits (alarm messages of type 7) and the notification types built on them. */
#define ADSL_ALARM_ATUR_LOF 0x40u
#define ADSL_ALARM_ATUR_LOS 0x80u
#define ADSL_ALARM_ATUR_LPR 0x20u
#define ADSL_ALARM_ATUC_LOF 0x4000u
#define ADSL_ALARM_ATUC_LOS 0x8000u
#define ADSL_TRAP_ATUR_ESS 2u
#define ADSL_TRAP_ATUC_ESS 256u

/* The 15-minute thresholds of a line, in the order of its threshold array. */
enum {
    ADSL_THRESH_ATUR_LOFS = 0,
    ADSL_THRESH_ATUR_LOSS = 1,
    ADSL_THRESH_ATUR_LPRS = 2,
    ADSL_THRESH_ATUR_ESS = 3,
    ADSL_THRESH_ATUC_LOFS = 4,
    ADSL_THRESH_ATUC_LOSS = 5,
    ADSL_THRESH_ATUC_ESS = 6,
    ADSL_THRESHOLDS = 7
};

/* One ADSL line; private to the plug-in. */
typedef struct adsl_entry adsl_entry;

/* The agent's records that the handlers receive (the agent host's interface). */
struct if_handle;
struct rts_msg;
struct intstats_rec;

/* 1 once an interface has been added; the lookup mask of every record. */
CORVO_EXPORT extern int adsl_flags;
/* The agent's trace handle, for every trace of the plug-in. */
CORVO_EXPORT extern int adsl_dtf_options;
/* Registration id of the interval updater with the agent's interval-statistics service. */
CORVO_EXPORT extern int idi_adsl;

/* Makes the table of lines empty (records already in it are forgotten, not freed). */
CORVO_EXPORT void if_adsl_init(void) CORVO_NOEXCEPT;
/* Interface add handler: a record for an ADSL device interface that has none yet. */
CORVO_EXPORT void if_adsl_add(const struct if_handle *intf) CORVO_NOEXCEPT;
/* Interface delete handler: removes the record of an ADSL device interface. */
CORVO_EXPORT void if_adsl_delete(const struct if_handle *intf) CORVO_NOEXCEPT;
/* Removes every record; returns NULL. */
CORVO_EXPORT void *if_adsl_clear(void) CORVO_NOEXCEPT;
/* Removes one record from the table and the interval service and frees it. */
CORVO_EXPORT void if_adsl_delete_entry(adsl_entry *entry) CORVO_NOEXCEPT;
/* Records in the table. */
CORVO_EXPORT uint32_t if_adsl_count(void) CORVO_NOEXCEPT;

/* The record of ifIndex; with a non-zero mask only when it shares a bit with the record's. */
CORVO_EXPORT adsl_entry *if_adsl_lookup(uint32_t ifindex, uint32_t mask) CORVO_NOEXCEPT;
/* The record with the smallest ifIndex above ifindex (or equal to it when inclusive). */
CORVO_EXPORT adsl_entry *if_adsl_next(uint32_t ifindex, int inclusive) CORVO_NOEXCEPT;
/* The first record at or above ifindex; with a non-zero mask the first that shares a bit. */
CORVO_EXPORT adsl_entry *if_adsl_next_geq(uint32_t ifindex, uint32_t mask) CORVO_NOEXCEPT;
/* if_adsl_next_geq(0, mask). */
CORVO_EXPORT adsl_entry *if_adsl_first(uint32_t mask) CORVO_NOEXCEPT;
/* The SNMP ifIndex of a record. */
CORVO_EXPORT uint32_t if_adsl_ifindex(const adsl_entry *entry) CORVO_NOEXCEPT;

/* Refreshes the line data of a record from the interface cache: 0 on success or while the
 * cached data is fresh, else the interface cache's error code. */
CORVO_EXPORT int get_adsl_data(adsl_entry *entry) CORVO_NOEXCEPT;
/* Interval updater registered with the agent: called with the record's interval record
 * once per 15-minute interval. */
CORVO_EXPORT void update_adsl_entry(struct intstats_rec *interval_rec) CORVO_NOEXCEPT;
/* Closes the current interval into slot (0 to 95); the first update only takes the base. */
CORVO_EXPORT void update_adsl_table_stats(adsl_entry *entry, uint32_t slot,
                                          int first) CORVO_NOEXCEPT;
/* Day rollover: the valid closed intervals become the previous day's totals. */
CORVO_EXPORT void update_prev_1d_stats(adsl_entry *entry) CORVO_NOEXCEPT;
/* Recomputes the current day's totals. */
CORVO_EXPORT void get_adsl_curr_1d_counters(adsl_entry *entry) CORVO_NOEXCEPT;
/* Seconds of the current interval so far, at most 899. */
CORVO_EXPORT uint32_t get_adsl_curr_15min_time_elapsed(const adsl_entry *entry) CORVO_NOEXCEPT;
/* Seconds of the current day so far: valid closed intervals × 900 plus the above. */
CORVO_EXPORT uint32_t get_adsl_curr_1d_time_elapsed(const adsl_entry *entry) CORVO_NOEXCEPT;
/* Sets every 15-minute threshold of the record to 1; returns 1. */
CORVO_EXPORT int set_adsl_errsec_thresh(adsl_entry *entry) CORVO_NOEXCEPT;
/* Writes value in decimal, right-aligned in length characters with leading zeros, without a
 * terminator (5 in 10 characters: "0000000005"); digits beyond length are dropped from the
 * left. Nothing is written for a length below 1. */
CORVO_EXPORT void ifIndex2snmpAdminString(uint32_t value, char *buffer, int length) CORVO_NOEXCEPT;

/* --- The agent's side ------------------------------------------------------------- */

/* Starts the plug-in: the agent's configuration check (its non-zero result is returned at
 * once), interface handlers for port type 63, the three registration tables and the
 * interval updater, whose registration id is returned. */
CORVO_EXPORT int mib_adsl_init(int argc, char **argv) CORVO_NOEXCEPT;
/* Alarm handler: line alarms (type 7) of a known line run the threshold check and become the
 * line's standing alarms. 0, or the conversion's error code. */
CORVO_EXPORT int record_adsl_alarms(const struct rts_msg *msg, void *arg) CORVO_NOEXCEPT;
/* Sends one threshold notification of the line: an alarm bit, ADSL_TRAP_ATUR_ESS or
 * ADSL_TRAP_ATUC_ESS. */
CORVO_EXPORT void notify_adsl_errsec_thresh(adsl_entry *entry, uint32_t type) CORVO_NOEXCEPT;

/* Constant answers: line coding dmt (2), line type fastOnly (2), initialization-failure
 * notification disabled (2), alarm profile row active (1). */
CORVO_EXPORT int get_adsl_line_coding(void) CORVO_NOEXCEPT;
CORVO_EXPORT int get_adsl_line_type(void) CORVO_NOEXCEPT;
CORVO_EXPORT int get_adsl_init_fail_trap(const adsl_entry *entry) CORVO_NOEXCEPT;
CORVO_EXPORT int get_alarm_conf_row_status(const adsl_entry *entry) CORVO_NOEXCEPT;

/*
 * The registration tables (rows: object name, get handler, getnext handler, three null
 * words): the line, physical and channel objects; the performance and interval objects;
 * the alarm-profile objects. Declared where the agent host's agenthost.h is included first.
 */
#ifdef CORVO_PLATFORM_AGENTHOST_H
CORVO_EXPORT extern const ns_mib_reg adsl_if_reg_table[];
CORVO_EXPORT extern const ns_mib_reg adsl_PerfData_Interval_reg_table[];
CORVO_EXPORT extern const ns_mib_reg adsl_ConfProfileEntry_reg_table[];
#endif
CORVO_EXPORT extern const int adsl_if_reg_table_rows;                /* 17 */
CORVO_EXPORT extern const int adsl_PerfData_Interval_reg_table_rows; /* 104 */
CORVO_EXPORT extern const int adsl_ConfProfileEntry_reg_table_rows;  /* 9 */

/*
 * This library's tagged messages, one XX(name, tag, (structured-data parameter names))
 * each; message LOOPMIB_MSG_<name> is the n-th entry and its text starts with "<tag>: ".
 * errmsg_loopmib_tags holds the parameter names by message number, with an empty list
 * first and last.
 */
#define LOOPMIB_MESSAGE_MAP(XX)                                                                    \
    XX(SNMP_PATRICIA_ERROR, SNMP_PATRICIA_ERROR, ("function-name", "operation"))                   \
    XX(AGENTD_TRAP_SEND_FAILURE, AGENTD_TRAP_SEND_FAILURE, ("function-name", "error-message"))

/* clang-format off */
enum {
    LOOPMIB_MSG_NONE = 0,
#define LOOPMIB_MSG_NUMBER(name, tag, params) LOOPMIB_MSG_##name,
    LOOPMIB_MESSAGE_MAP(LOOPMIB_MSG_NUMBER)
#undef LOOPMIB_MSG_NUMBER
    LOOPMIB_MSG_LAST
};
/* clang-format on */
CORVO_EXPORT extern const char *const *const errmsg_loopmib_tags[];

#ifdef __cplusplus
}
#endif

#endif /* CORVO_LOOPMIB_H */
