/*
 * flagman.h - signal registration, deferred dispatch and daemon signalling.
 *
 * Signals (single-threaded daemons): handlers registered with reg_sig or
 * reg_sigact do not run in signal context. The library's catcher only notes that
 * a signal arrived; the signal stays blocked except in windows that the daemon
 * opens, and the handlers run as plain calls from handle_sigs or wait_sig, in
 * signal-number order. SIGTRAP, SIGABRT, SIGALRM and the synchronous faults
 * (SIGSEGV, SIGBUS, SIGILL, SIGFPE) are installed directly instead. Signal
 * numbers must be below the limit min(128, NSIG). Use the symbolic names: the
 * numbers differ between systems. The mask calls act on the calling thread;
 * other threads of the process should keep the deferred signals blocked.
 *
 * Daemon signalling (ssig_): finds daemons by their tag in the daemon-control
 * table or by their pid files (which running daemons hold locked with flock),
 * signals, stops and restarts them. Every message goes through the five report
 * callbacks of ssig_init; without them the calls are silent. Pids below 1 are
 * never signalled (a negative pid would reach a process group, -1 every process).
 */
#ifndef CORVO_FLAGMAN_H
#define CORVO_FLAGMAN_H

#include <signal.h>
#include <stdbool.h>
#include <stdint.h>
#include <sys/types.h>

#include "version_stamp.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The signal calls take POSIX signal types: declared in every POSIX compilation mode. */
#if defined(_POSIX_C_SOURCE) || defined(__cplusplus)

/*
 * Registers act's handler for sig (1 up to the limit) and installs the library's
 * catcher for it (or act unchanged for an immediate signal). A SIG_DFL handler
 * without a default handler returns sig to the system default, unblocked. For sig
 * 0, sets the default handler that runs for deferred signals without a handler of
 * their own, and defers or releases those signals accordingly; only oact's handler
 * is then set (to SIG_DFL). With act NULL, only reads the current action.
 * Returns 0, or -1 with errno (EINVAL for a bad number or a SIG_ERR handler).
 */
CORVO_EXPORT int reg_sigact(int sig, const struct sigaction *act,
                            struct sigaction *oact) CORVO_NOEXCEPT;
/* A signal handler, SIG_DFL or SIG_IGN. */
typedef void (*flagman_handler_t)(int);

/* reg_sigact with handler, no flags, empty mask; returns the kernel's previous handler, or SIG_ERR.
 */
CORVO_EXPORT flagman_handler_t reg_sig(int sig, flagman_handler_t handler) CORVO_NOEXCEPT;
/* Blocks the deferred signals; the result of sigprocmask. */
CORVO_EXPORT int block_sigs(void) CORVO_NOEXCEPT;
/* Unblocks the deferred signals, so that they are caught as they arrive; the result of sigprocmask.
 */
CORVO_EXPORT int enable_sigs(void) CORVO_NOEXCEPT;
/* Lets waiting deferred signals be caught, then blocks them again; the highest pending number, 0
 * when none. */
CORVO_EXPORT int pending_sigs(void) CORVO_NOEXCEPT;
/* 1 when the set is empty (or NULL), else 0. */
CORVO_EXPORT int sigisempty(const sigset_t *set) CORVO_NOEXCEPT;
/*
 * Runs the handlers of pending signals, in the order of `sigs` (its first `count`
 * entries) or, with sigs NULL, in ascending order. A pending signal with neither
 * its own nor a default handler ends the process with status 1, except SIGURG,
 * SIGCONT, SIGCHLD, SIGIO and SIGWINCH, which are dropped. With `unblock`, the
 * deferred signals are unblocked while each handler runs.
 */
CORVO_EXPORT void handle_nsigs(int count, const int *sigs, int unblock) CORVO_NOEXCEPT;
/* Runs the handlers of all pending signals in ascending order, signals kept blocked. */
CORVO_EXPORT void handle_sigs(void) CORVO_NOEXCEPT;
/*
 * When nothing is pending and secs > 0, sleeps up to secs seconds with the
 * deferred signals unblocked (unblocking and sleeping in one step, so a signal is
 * never missed); then handle_sigs().
 */
CORVO_EXPORT void wait_sig(int secs) CORVO_NOEXCEPT;
/* Installs handler directly (no flags, every signal blocked while it runs); the result of
 * sigaction. */
CORVO_EXPORT int setup_signal_handler(int sig, flagman_handler_t handler) CORVO_NOEXCEPT;
/* Fault handler: a marker line and the fault's name to the system log, then the system default for
 * sig. */
CORVO_EXPORT void signal_stktrc_handler(int sig) CORVO_NOEXCEPT;

#endif /* _POSIX_C_SOURCE */

/* Report callbacks of the ssig_ calls. */
typedef void (*ssig_status_func_t)(int level, const char *fmt, ...);
typedef void (*ssig_report_func_t)(const char *fmt, ...);

/* Installs the status, progress, error, warning and trace callbacks; NULL installs a no-op. */
CORVO_EXPORT void ssig_init(ssig_status_func_t status, ssig_report_func_t progress,
                            ssig_report_func_t error, ssig_report_func_t warning,
                            ssig_report_func_t trace) CORVO_NOEXCEPT;
/*
 * Sends sig to pid with reporting. Returns 1 for pid < 1; else 0, or 1 when
 * notify is set and kill failed other than with ESRCH (a process already gone).
 */
CORVO_EXPORT int ssig_send(pid_t pid, const char *name, int sig, int level, bool notify,
                           const char *tag) CORVO_NOEXCEPT;
/*
 * Sends sig up to `tries` times, waiting up to `secs` seconds after each, the last
 * SIGTERM turned into SIGKILL. Returns 0 when the process is gone, 1 when not (or pid < 1).
 */
CORVO_EXPORT int ssig_die_hard_pid(pid_t pid, int sig, int tries, int secs,
                                   bool quiet) CORVO_NOEXCEPT;
/* File kinds of ssig_getmodesize. */
enum {
    SSIG_KIND_OTHER = 0,   /* neither a regular file nor a symbolic link */
    SSIG_KIND_REGULAR = 1, /* a regular file */
    SSIG_KIND_SYMLINK = 2  /* a symbolic link (only with use_lstat) */
};
/*
 * 1 when stat (lstat with use_lstat) succeeds, else 0. *kind: SSIG_KIND_REGULAR,
 * SSIG_KIND_SYMLINK (only with use_lstat; *size then 0) or SSIG_KIND_OTHER; *size: the
 * size. Either output may be NULL.
 */
CORVO_EXPORT int ssig_getmodesize(const char *path, bool use_lstat, uint64_t *size,
                                  int *kind) CORVO_NOEXCEPT;
/*
 * The pid in the pid file at path: decimal digits, white space around them; 0
 * when there is none, it is mangled or below 3, or (check_lock) no process holds
 * the file locked. Problems are reported unless quiet; name (NULL: "UNNAMED")
 * appears in the messages.
 */
CORVO_EXPORT pid_t ssig_read_pidfile(const char *name, const char *path, bool quiet,
                                     bool check_lock) CORVO_NOEXCEPT;

struct dct_record;
/*
 * The process id of a daemon-control record's daemon, 0 when it cannot be found.
 * For "navd" with a logical-router name: from "<prefix>/var/run/navd_<lrname>.pid"
 * (a name holding '/' or empty is refused).
 */
CORVO_EXPORT pid_t ssig_request_pid(const struct dct_record *dct,
                                    const char *lrname) CORVO_NOEXCEPT;
/* Signals the daemon with this tag; 1 without a record, nopid_result without a pid, else as
 * ssig_send. */
CORVO_EXPORT int ssig_dae_send(const char *tag, int sig, int nopid_result, int level,
                               const char *lrname, bool notify) CORVO_NOEXCEPT;
/*
 * Stops the daemon with this tag and has it started again (through the hook
 * "hostmgr_restart_daemon", else the hook "hup_app_launcher", else a hang-up to
 * "init"), waiting up to 30 seconds for its new pid. 0 when restarted (or an
 * optional daemon is not installed), 1 when not. On the host-manager path a hook
 * result of 0 gives 1 ("is restarting") and a negative one gives 0.
 */
CORVO_EXPORT int ssig_dae_restart(const char *tag, bool quiet, const char *lrname) CORVO_NOEXCEPT;
/* Sends SIGHUP to the daemon "init" of the table, which restarts daemons; as ssig_dae_send. */
CORVO_EXPORT int ssig_hup_app_launcher(void) CORVO_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* CORVO_FLAGMAN_H */
