/*
 * quillkit.h - logging and tracing: the logging front end that every library and
 * daemon reports through.
 *
 * The front end filters by a process-wide level, sends each message to the outputs
 * of a process-wide mode (0x1 standard error, 0x2 the system log or a registered
 * function), never changes errno, and aborts the process after delivering a
 * message whose severity (priority & 7) is LOG_EMERG.
 *
 * No state is locked: configure mode, level and the log function at start-up or
 * from the daemon's main thread. The logging calls themselves may be made from
 * any thread.
 */
#ifndef CORVO_QUILLKIT_H
#define CORVO_QUILLKIT_H

#include <stdarg.h>
#include <syslog.h>

#include "version_stamp.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define QUILLKIT_PRINTF(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))
#else
#define QUILLKIT_PRINTF(fmt_index, first_arg)
#endif

/* Mode bits. */
#define LOGGING_MODE_STDERR 0x1 /* write each message as one line to standard error */
#define LOGGING_MODE_SYSLOG 0x2 /* tagged messages to the registered function, others to vsyslog */

/*
 * The daemon's function for tagged messages. `extra` is NULL except from
 * logging_event_ls; `param_names` is a NULL-terminated list of structured-data
 * parameter names in the order of the format's conversions. `ap` is the
 * function's own copy: it may consume it.
 */
typedef void (*logging_logfunc_t)(int priority, const char *tag, const char *extra,
                                  const char *const *param_names, const char *fmt, va_list ap);

/* Logs an untagged message. */
CORVO_EXPORT void logging(int priority, const char *fmt, ...) CORVO_NOEXCEPT QUILLKIT_PRINTF(2, 3);
/* Logs an untagged message from an argument list. */
CORVO_EXPORT void vlogging(int priority, const char *fmt, va_list ap) CORVO_NOEXCEPT QUILLKIT_PRINTF(2, 0);
/* Logs a tagged message with the names of its structured-data parameters. */
CORVO_EXPORT void logging_event(int priority, const char *tag, const char *const *param_names,
                                const char *fmt, ...) CORVO_NOEXCEPT QUILLKIT_PRINTF(4, 5);
/* As logging_event, with an extra string passed unchanged to the registered function. */
CORVO_EXPORT void logging_event_ls(int priority, const char *tag, const char *extra,
                                   const char *const *param_names, const char *fmt, ...)
    CORVO_NOEXCEPT QUILLKIT_PRINTF(5, 6);
/* The dispatcher behind every logging call: filter, deliver to each output, abort on LOG_EMERG. */
CORVO_EXPORT void vlogging_event(int priority, const char *tag, const char *extra,
                                 const char *const *param_names, const char *fmt, va_list ap)
    CORVO_NOEXCEPT QUILLKIT_PRINTF(5, 0);
/*
 * Writes one line to standard error: the formatted message and a newline, in one
 * write. "%m" stands for the text of errno as it was at the call.
 */
CORVO_EXPORT void vlogging_stdout(const char *fmt, va_list ap) CORVO_NOEXCEPT QUILLKIT_PRINTF(1, 0);

/* Sets the level (6 at start) and the system log mask to priorities 0..level; returns the previous level. */
CORVO_EXPORT int logging_set_level(int level) CORVO_NOEXCEPT;
/* Returns the current level. */
CORVO_EXPORT int logging_get_level(void) CORVO_NOEXCEPT;
/* Sets the mode bits (1 at start); returns the previous mode. */
CORVO_EXPORT int logging_set_mode(int mode) CORVO_NOEXCEPT;
/* Returns the current mode bits. */
CORVO_EXPORT int logging_get_mode(void) CORVO_NOEXCEPT;
/* Registers the function for tagged messages; NULL removes it. */
CORVO_EXPORT void logging_register_logfunc(logging_logfunc_t func) CORVO_NOEXCEPT;
/* Returns the registered function, or NULL. */
CORVO_EXPORT logging_logfunc_t logging_get_registered_logfunc(void) CORVO_NOEXCEPT;

/*
 * Structured-data parameter names of this library's tagged messages, indexed by
 * message number; the first and last lists are empty.
 */
enum {
    QUILLKIT_MSG_NONE = 0,
    QUILLKIT_MSG_COMPRESS_EXEC_FAILED = 1, /* "LIBVRX_COMPRESS_EXEC_FAILED" */
    QUILLKIT_MSG_COMPRESS_FILE_FAILED = 2, /* "LIBVRX_COMPRESS_FILE_FAILED" */
    QUILLKIT_MSG_LAST = 3
};
CORVO_EXPORT extern const char *const *const errmsg_quillkit_tags[];

#ifdef __cplusplus
}
#endif

#endif /* CORVO_QUILLKIT_H */
