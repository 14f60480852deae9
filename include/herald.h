/*
 * herald.h - event daemon client and syslog events.
 *
 * A daemon reports events (a priority, an upper-case event tag, a printf-style
 * text and the names of the text's arguments) to the local event daemon, which
 * reads them as datagrams from "/var/run/eventd_events". The client shadows the
 * system logger: opening, closing and masking it does the same to syslog, and a
 * message that cannot be delivered goes to the system logger instead.
 *
 * Event message (one datagram; every integer big-endian on every host, so a
 * native-order event daemon on a little-endian host must swap):
 *   0 total length (40 + TLV length)   4 format word, 4   8 kind, 2 for syslog events
 *   12 reserved 0   16 seconds   20 microseconds   24 priority   28 process id
 *   32 flags (syslog options, or-ed with a leading "FLAG_<n>" attribute name)
 *   36 u16 TLV length   38 u16 reserved 0   40 TLVs in type order.
 * Each TLV: u16 type, u16 length (string length + 5), the string and its NUL, zero
 * fill to the next multiple of 4. Types: 0 event tag, 1 sender, 2 text,
 * 3 attribute-value list (when attribute names were given), 4 extra string.
 * The attribute-value list is "<name> <length> <value> " per converted argument;
 * the length tells where a value that holds blanks ends.
 *
 * Sends never block: while the event daemon's buffer is full, messages wait in a
 * queue of at most 20 (plus one) once the daemon enabled it with
 * event_msgq_init_queue, and the daemon's loop flushes it with
 * event_process_msg_queue.
 *
 * Nothing is locked: the client is used from one thread of the daemon.
 */
#ifndef CORVO_HERALD_H
#define CORVO_HERALD_H

#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>

#include "grapnel.h"
#include "version_stamp.h"

#ifdef __cplusplus
extern "C" {
#endif

#define EVENT_MSG_HEADER_SIZE 40
#define EVENT_MSG_FORMAT 4
#define EVENT_MSG_KIND_SYSLOG 2
#define EVENT_TLV_TAG 0
#define EVENT_TLV_SENDER 1
#define EVENT_TLV_TEXT 2
#define EVENT_TLV_AVLIST 3
#define EVENT_TLV_EXTRA 4
#define EVENT_TEXT_MAX 1023    /* characters of an event's text */
#define EVENT_AVLIST_SIZE 4096 /* bytes of the attribute-value list block, NUL included */
#define EVENT_MSGQ_MAX 20

/* --- Client state and connection ----------------------------------------- */

/* Sets sender (a private copy), options, facility; opens the system logger; LOG_NDELAY connects. */
CORVO_EXPORT void event_open(const char *ident, int options, int facility) CORVO_NOEXCEPT;
/* Closes the system logger and, when connected, the socket (the sender name is then forgotten). */
CORVO_EXPORT void event_close(void) CORVO_NOEXCEPT;
/* Closes the socket to the event daemon; sender and options stay. Returns 0. */
CORVO_EXPORT int disconnect_eventd(void) CORVO_NOEXCEPT;
/* Sets the priority mask (and the system logger's) unless mask is 0; returns the previous mask. */
CORVO_EXPORT int event_setmask(int mask) CORVO_NOEXCEPT;
/* Uses name as sender, not copied: the caller keeps it alive while the client sends. */
CORVO_EXPORT void event_sender_set(char *name) CORVO_NOEXCEPT;

/* --- Message queue -------------------------------------------------------- */

/* One queued message; opaque. */
typedef struct event_msgq_entry event_msgq_entry;

/* The client's queue head, to pass as the head arguments below. */
CORVO_EXPORT event_msgq_entry **event_msgq_head(void) CORVO_NOEXCEPT;
/* Enables queueing (at most 20 plus one) and empties the queue state without freeing. */
CORVO_EXPORT void event_msgq_init_queue(void) CORVO_NOEXCEPT;
/* Appends a message (heap block of len bytes, now owned by the queue); returns the new count. */
CORVO_EXPORT int event_msgq_insert_evt(void *evt, int len) CORVO_NOEXCEPT;
/* Unlinks and returns the first entry with its message; NULL for a NULL head or an empty queue. */
CORVO_EXPORT event_msgq_entry *event_msgq_remove_evt(event_msgq_entry **queue_head) CORVO_NOEXCEPT;
/* 1 when the queue has no entry, else 0. */
CORVO_EXPORT int event_is_msgq_empty(event_msgq_entry **queue_head) CORVO_NOEXCEPT;
/* The message of an entry. */
CORVO_EXPORT void *event_msgq_entry_data(const event_msgq_entry *qentry) CORVO_NOEXCEPT;
/* The length in bytes of an entry's message. */
CORVO_EXPORT int event_msgq_entry_len(const event_msgq_entry *qentry) CORVO_NOEXCEPT;
/* Frees an entry, not its message. */
CORVO_EXPORT void event_msgq_free_qentry(event_msgq_entry *qentry) CORVO_NOEXCEPT;
/* Frees a message. */
CORVO_EXPORT void event_msgq_free_event(void *evt) CORVO_NOEXCEPT;
/* Sends one message without freeing it; 0 on success, -1 on failure. */
CORVO_EXPORT int event_msgq_process_event(void *evt, int len) CORVO_NOEXCEPT;
/* Sends queued messages in order while the event daemon takes them; when the daemon
 * is gone (not busy), a message that the counted resends cannot deliver goes to the
 * system logger like any undeliverable event. */
CORVO_EXPORT void event_process_msg_queue(void) CORVO_NOEXCEPT;
/* Sets or clears "the event daemon's buffer is full". */
CORVO_EXPORT void event_set_eventd_buff_full(int full) CORVO_NOEXCEPT;
/* 1 once event_msgq_init_queue has run, else 0. */
CORVO_EXPORT int event_is_syslog_queue_used(void) CORVO_NOEXCEPT;
/* Number of queued messages. */
CORVO_EXPORT int event_get_num_msgs(void) CORVO_NOEXCEPT;
/* Queue maximum (20 once enabled, else 0). */
CORVO_EXPORT int event_get_max_msgs(void) CORVO_NOEXCEPT;

/* --- Platform hooks ------------------------------------------------------- */

/* Registers the four hooks below when platform hooks are initialized (also run at load). */
CORVO_EXPORT void event_hooks_register(void) CORVO_NOEXCEPT;
/* "ui_hook_event_open": event_open(daemon_name, log_pid, log_daemon); 0, or 1 without all three. */
CORVO_EXPORT int event_hook_open(platform_hook_tlv *args) CORVO_NOEXCEPT;
/* "ui_hook_event_close": event_close(); 0. */
CORVO_EXPORT int event_hook_close(platform_hook_tlv *args) CORVO_NOEXCEPT;
/* "ui_hook_get_event_send_vsyslog": stores event_send_vsyslog at *logger_func; 0, or 1. */
CORVO_EXPORT int event_hook_get_send_vsyslog(platform_hook_tlv *args) CORVO_NOEXCEPT;
/* "ui_hook_event_setmask": event_setmask(pmask), the previous mask; 1 without "pmask". */
CORVO_EXPORT int event_hook_setmask(platform_hook_tlv *args) CORVO_NOEXCEPT;

/* --- Syslog events ------------------------------------------------------- */

/* A structured-data pair; lists end with a pair whose name is NULL. */
typedef struct sd_pair {
    const char *sd_name;
    const char *sd_value;
} sd_pair;

#define EVENT_SD_PAIRS_MAX 64

typedef int (*libevent_snprintf_t)(char *buf, size_t size, const char *fmt, ...);
typedef int (*libevent_vsnprintf_t)(char *buf, size_t size, const char *fmt, va_list ap);
typedef int (*libevent_vfprintf_t)(FILE *stream, const char *fmt, va_list ap);

/* Formats every attribute value (snprintf at start). */
CORVO_EXPORT extern libevent_snprintf_t libevent_snprintf_func;
/* Formats the message text (vsnprintf at start). */
CORVO_EXPORT extern libevent_vsnprintf_t libevent_vsnprintf_func;
/* Held for callers (vfprintf at start); the client itself does not call it. */
CORVO_EXPORT extern libevent_vfprintf_t libevent_vfprintf_func;
/* Installs the attribute value formatter. */
CORVO_EXPORT void libevent_set_snprintf_func(libevent_snprintf_t func) CORVO_NOEXCEPT;
/* Installs the message text formatter. */
CORVO_EXPORT void libevent_set_vsnprintf_func(libevent_vsnprintf_t func) CORVO_NOEXCEPT;
/* Stores the vfprintf hook. */
CORVO_EXPORT void libevent_set_vfprintf_func(libevent_vfprintf_t func) CORVO_NOEXCEPT;

/* "sysObjectId=%s\n": the line of "/var/db/snmp_engine.db" that names the system object. */
CORVO_EXPORT extern const char *sys_oid_format;

/* Sends one event (event_send_vsyslog with no extra string). */
CORVO_EXPORT void event_send_syslog(int priority, const char *tag, const char *const *names,
                                    const char *format, ...) CORVO_NOEXCEPT;
/*
 * Builds and sends one event: text, attribute-value list and header; copies to
 * standard error (LOG_PERROR) and the console (LOG_CONS). "%m" is the text of
 * errno at the call. The shape of the logging front end's log function.
 */
CORVO_EXPORT void _event_send_vsyslog(int priority, const char *tag, const char *extra,
                                      const char *const *names, const char *format,
                                      va_list ap) CORVO_NOEXCEPT;
/* The same function under its replaceable (weak) name. */
CORVO_EXPORT void event_send_vsyslog(int priority, const char *tag, const char *extra,
                                     const char *const *names, const char *format,
                                     va_list ap) CORVO_NOEXCEPT;
/*
 * The attribute-value list of names and the format's arguments in a new 4096-byte
 * block (caller frees); NULL without names or memory. May or bits into *flags.
 */
CORVO_EXPORT char *event_create_avlist(const char *const *names, const char *format, va_list ap,
                                       int *flags) CORVO_NOEXCEPT;
/* Writes the event's structured syslog line, NUL-terminated, into buffer (size bytes). */
CORVO_EXPORT void event_construct_syslog(int priority, const char *tag, const char *const *names,
                                         const long time[2], const char *format, va_list ap,
                                         const char *text, char *buffer, int size) CORVO_NOEXCEPT;
/* "sender pid tag [sd] text" in a new heap string (caller frees); NULL on allocation failure. */
CORVO_EXPORT char *sd_syslog_create(const char *sender, int pid, const char *tag,
                                    const sd_pair *pairs, const char *text) CORVO_NOEXCEPT;
/* Copies the sysObjectId value of "/var/db/snmp_engine.db" into buffer (1024 bytes or more). */
CORVO_EXPORT void snmp_sys_oid_read(char *buffer) CORVO_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* CORVO_HERALD_H */
