/*
 * tollgate.h - audit and accounting client.
 *
 * Daemons that accept logins or run commands hand accounting records to the
 * audit daemon. Each record goes two ways: into the shared TACACS+ ring that the
 * audit daemon creates (when it exists), and as one fixed-size message over the
 * local stream socket "/var/run/auditd_events", reconnecting after the audit
 * daemon has been restarted. The audit daemon itself creates and removes the ring
 * through the same library.
 *
 * Records are 19889 bytes in the machine's native byte order. Only the fields
 * below are the library's; the rest belongs to the caller and the audit daemon
 * and is passed unchanged. The record is a byte array so that its size is exact
 * on every platform: read and write its fields with memcpy at the offsets below.
 *
 * Nothing here is locked: accounting calls come from one thread of the process.
 * A write to an audit daemon that went away never raises SIGPIPE.
 */
#ifndef CORVO_TOLLGATE_H
#define CORVO_TOLLGATE_H

#include "version_stamp.h"

#ifdef __cplusplus
extern "C" {
#endif

#define AUDIT_MSG_SIZE 19889
#define AUDIT_MSG_MAGIC 0xabcdef01u
#define AUDIT_MSG_OFF_MAGIC 0    /* u32, set by the library */
#define AUDIT_MSG_OFF_TYPE 4     /* u32: 1 login, 2 logout; commands keep the caller's value */
#define AUDIT_MSG_OFF_NAME 28    /* 65 bytes, NUL-terminated, cut to 64 characters */
#define AUDIT_MSG_OFF_NAME2 1117 /* 65 bytes: second name of a logout record */
#define AUDIT_MSG_NAME_SIZE 65
#define AUDIT_MSG_TYPE_LOGIN 1
#define AUDIT_MSG_TYPE_LOGOUT 2

/* One accounting record. */
typedef struct audit_msg {
    unsigned char am_bytes[AUDIT_MSG_SIZE];
} audit_msg;

/* The shared ring: two u32 words (active, next slot), then slots of a record and a written byte. */
#define AUDITD_SHM_HEADER_SIZE 8
#define AUDITD_SHM_SLOT_SIZE (AUDIT_MSG_SIZE + 1)
#define AUDITD_SHM_MAX_SLOTS 1000

/* Slot count of the ring: 1000, or 100 fewer for each size the system refused. */
CORVO_EXPORT extern int no_of_tacplus_msgs;
/* System V id of the ring, -1 until known. */
CORVO_EXPORT extern int auditd_shm_id;
/* Address of the attached ring, or NULL. */
CORVO_EXPORT extern void *auditd_shm_block;
/* Address of slot 0 of the attached ring. */
CORVO_EXPORT extern void *auditd_shm_ptr;
/* 1 in the audit daemon once auditd_shm_create has run. */
CORVO_EXPORT extern int create_auditd_shm;

/* Sends a login record (type 1): 0 for an empty name, else the bytes written to the socket. */
CORVO_EXPORT int acct_login(audit_msg *record) CORVO_NOEXCEPT;
/* Sends a logout record (type 2, second name cut too). Result as acct_login. */
CORVO_EXPORT int acct_logout(audit_msg *record) CORVO_NOEXCEPT;
/* Sends a command record with the caller's type. Result as acct_login. */
CORVO_EXPORT int acct_cmd(audit_msg *record) CORVO_NOEXCEPT;
/* 1 when the process named in "/var/run/auditd.pid" is alive, else 0. */
CORVO_EXPORT int auditd_running(void) CORVO_NOEXCEPT;
/* Audit daemon: creates and attaches the ring; returns its address or NULL. */
CORVO_EXPORT void *auditd_shm_create(audit_msg *unused) CORVO_NOEXCEPT;
/* Finds (or, in the audit daemon, creates) and attaches the ring; returns its address or NULL. */
CORVO_EXPORT void *auditd_shm_init(audit_msg *unused) CORVO_NOEXCEPT;
/* Writes one record into the ring's next slot under the lock file's flock; 0 or -1. */
CORVO_EXPORT int auditd_shm_add_data(audit_msg *record) CORVO_NOEXCEPT;
/* Audit daemon: marks the ring inactive, detaches and removes it. */
CORVO_EXPORT void auditd_shm_cleanup(void) CORVO_NOEXCEPT;

/*
 * This library's tagged messages, one XX(name, tag, (structured-data parameter names))
 * each; message TOLLGATE_MSG_<name> is the n-th entry and its text starts with "<tag>: ".
 * errmsg_tollgate_tags holds the parameter names by message number, with an empty list
 * first and last.
 */
#define TOLLGATE_MESSAGE_MAP(XX)                                                                   \
    XX(AUDIT_ERROR, LIBVRX_AUDIT_ERROR, ("function-name", "error-message"))                        \
    XX(AUDIT_TACPLUS_ERROR, LIBVRX_AUDIT_TACPLUS_ERROR,                                            \
       ("function-name", "message", "error-message"))

/* clang-format off */
enum {
    TOLLGATE_MSG_NONE = 0,
#define TOLLGATE_MSG_NUMBER(name, tag, params) TOLLGATE_MSG_##name,
    TOLLGATE_MESSAGE_MAP(TOLLGATE_MSG_NUMBER)
#undef TOLLGATE_MSG_NUMBER
    TOLLGATE_MSG_LAST
};
/* clang-format on */
CORVO_EXPORT extern const char *const *const errmsg_tollgate_tags[];

#ifdef __cplusplus
}
#endif

#endif /* CORVO_TOLLGATE_H */
