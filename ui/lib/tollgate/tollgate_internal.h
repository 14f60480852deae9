// Internals of the audit client shared by its files: fixed paths, the socket
// connection and the shared ring.
#pragma once

#include <syslog.h>

#include "quillkit.h"
#include "tollgate.h"

namespace tollgate {

inline constexpr const char kSocketPath[] = "/var/run/auditd_events";
inline constexpr const char kPidPath[] = "/var/run/auditd.pid";
inline constexpr const char kLockPath[] = "/var/run/auditd_shm_lock";

// "LIBVRX_AUDIT_ERROR: <function>: <what>".
void log_audit_error(const char *function, const char *what) noexcept;
// "LIBVRX_AUDIT_TACPLUS_ERROR: <function>: <what> <error text>".
void log_tacplus_error(const char *function, const char *what, const char *error_text) noexcept;

// Sends the record over the socket, connecting or reconnecting as needed; the bytes
// written, or -1.
int socket_deliver(const audit_msg *record) noexcept;
// Writes the record into the shared ring when the audit daemon keeps one.
void ring_deliver(audit_msg *record) noexcept;

}  // namespace tollgate
