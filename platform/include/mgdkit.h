/*
 * mgdkit.h - the management daemon's smaller components that the peer-engine
 * operations call: growable text buffers, child processes, the commit-progress
 * reporter, file locks, the script lister, the configuration-file settings, the
 * satellite-controller test and ISO time text.
 *
 * Everything works for real on Linux (fork/execv/waitpid, flock, the directory
 * walk); what reports to the commit-progress reporter is also kept in an
 * in-memory record, so that tests compare exact lines.
 *
 * Nothing here locks; callers serialise access, as the daemon's one thread does.
 */
#ifndef CORVO_PLATFORM_MGDKIT_H
#define CORVO_PLATFORM_MGDKIT_H

#include <stddef.h>
#include <stdio.h>
#include <sys/types.h>
#include <time.h>

#include "platform_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* Growable text buffers                                                    */
/* ------------------------------------------------------------------------ */

#define SBUF_START_SIZE 256 /* the caller's start area the daemon's callers give */

/*
 * A NUL-terminated text that starts in the caller's area and moves to the heap
 * when it outgrows it, doubling its capacity each time. buf always holds a
 * terminated text of len bytes; cap counts the terminator's byte. A failed
 * growth keeps the text as it was.
 */
typedef struct sbuf {
    char *buf;  /* the text */
    size_t len; /* its length */
    size_t cap; /* bytes at buf */
    int heap;   /* non-zero once buf is the buffer's own heap block */
} sbuf;

/* Starts an empty text in the caller's area of size bytes (at least 1). */
PLATFORM_EXPORT void sbuf_init_buf(sbuf *sb, char *area, size_t size) PLATFORM_NOEXCEPT;
/* Appends the formatted text; 0, or -1 (ENOMEM, or EINVAL for a format error) with the text
 * unchanged. */
PLATFORM_EXPORT int sbuf_printf(sbuf *sb, const char *fmt, ...) PLATFORM_NOEXCEPT
    __attribute__((format(printf, 2, 3)));
/* Appends text (NULL appends nothing); 0, or -1 (ENOMEM) with the text unchanged. */
PLATFORM_EXPORT int sbuf_append(sbuf *sb, const char *text) PLATFORM_NOEXCEPT;
/* Empties the text, keeping the storage. */
PLATFORM_EXPORT void sbuf_reset(sbuf *sb) PLATFORM_NOEXCEPT;
/* The text (valid until the next change). */
PLATFORM_EXPORT const char *sbuf_str(const sbuf *sb) PLATFORM_NOEXCEPT;
/* Frees the heap block, if any; the buffer must be started again before further use. */
PLATFORM_EXPORT void sbuf_cleanup(sbuf *sb) PLATFORM_NOEXCEPT;

/* ------------------------------------------------------------------------ */
/* Child processes                                                          */
/* ------------------------------------------------------------------------ */

typedef struct child_proc child_proc; /* a program, its arguments and, once started, its process */

/* A child description for the program at path (argv[0] is path); NULL on no memory. */
PLATFORM_EXPORT child_proc *child_alloc(const char *path) PLATFORM_NOEXCEPT;
/* Appends an argument (copied); 0, or -1 (ENOMEM; EINVAL for NULL). */
PLATFORM_EXPORT int child_arg_add(child_proc *c, const char *arg) PLATFORM_NOEXCEPT;
/* XML mode: the child reads /dev/null and its standard output and error are captured (at most
 * 64 KiB kept) instead of reaching the daemon's client; child_output gives them. */
PLATFORM_EXPORT void child_set_xml_mode(child_proc *c) PLATFORM_NOEXCEPT;
/*
 * Starts the program with execv. input_path, when not NULL, is opened on its
 * standard input, output_path (created 0600, truncated) on its standard
 * output and error; flags must be 0. With wait non-zero waits for the child and
 * gives 0 (its status then from child_status); otherwise gives its pid (wait
 * with child_wait). -1 with errno when no child ran: fork or a redirection
 * failed, or execv failed (errno is then execv's; child_status gives 127).
 * The child gets default signal handling, an empty mask and only descriptors
 * 0-2; only async-signal-safe calls run between fork and exec.
 */
PLATFORM_EXPORT pid_t child_fork(child_proc *c, const char *input_path, const char *output_path,
                                 int wait, int flags) PLATFORM_NOEXCEPT;
/* Waits for a child started without wait; 0, or -1 with errno (ECHILD when none runs). */
PLATFORM_EXPORT int child_wait(child_proc *c) PLATFORM_NOEXCEPT;
/* The reaped child's exit status (0-255), 128 + the signal that ended it, or -1 when no child
 * was reaped. */
PLATFORM_EXPORT int child_status(const child_proc *c) PLATFORM_NOEXCEPT;
/* The captured output of an XML-mode child ("" when none). */
PLATFORM_EXPORT const char *child_output(const child_proc *c) PLATFORM_NOEXCEPT;
/* Waits for a child still running, then frees the description; NULL is ignored. */
PLATFORM_EXPORT void child_free(child_proc *c) PLATFORM_NOEXCEPT;

/* ------------------------------------------------------------------------ */
/* Commit progress                                                          */
/* ------------------------------------------------------------------------ */

/*
 * Reports one progress line of the commit that progress stands for (an opaque
 * handle of the daemon's; NULL: no reporting, nothing happens). The formatted
 * line is kept in the progress record and, when the handle was made by
 * commit_progress_stream, written to that stream with a line feed.
 */
PLATFORM_EXPORT void commit_progress(void *progress, const char *fmt, ...) PLATFORM_NOEXCEPT
    __attribute__((format(printf, 2, 3)));
/* A handle that also writes each line to stream (not owned); NULL on no memory. */
PLATFORM_EXPORT void *commit_progress_stream(FILE *stream) PLATFORM_NOEXCEPT;
/* Frees a handle of commit_progress_stream; NULL is ignored. */
PLATFORM_EXPORT void commit_progress_stream_free(void *progress) PLATFORM_NOEXCEPT;
/* Number of lines kept in the progress record (the oldest go beyond 256). */
PLATFORM_EXPORT int mgdkit_progress_count(void) PLATFORM_NOEXCEPT;
/* Line i of the record (0 the oldest kept), or NULL out of range. */
PLATFORM_EXPORT const char *mgdkit_progress_text(int i) PLATFORM_NOEXCEPT;
/* Forgets every kept line. */
PLATFORM_EXPORT void mgdkit_progress_clear(void) PLATFORM_NOEXCEPT;

/* ------------------------------------------------------------------------ */
/* File locks                                                               */
/* ------------------------------------------------------------------------ */

/*
 * Opens (creating, mode 0640) the lock file at path without following a final
 * symbolic link, close-on-exec, and waits for an exclusive flock on it. The
 * descriptor holding the lock, or -1 with errno.
 */
PLATFORM_EXPORT int file_lock(const char *path) PLATFORM_NOEXCEPT;
/* Releases the lock and closes the descriptor; 0, or -1 with errno (EBADF for a bad one). */
PLATFORM_EXPORT int file_unlock(int fd) PLATFORM_NOEXCEPT;

/* ------------------------------------------------------------------------ */
/* Script lists                                                             */
/* ------------------------------------------------------------------------ */

#define ADD_SCRIPTS_ALL 0 /* selection: every regular file below the directory */
#define ADD_SCRIPTS_TOP 1 /* selection: only the directory's own regular files */

/*
 * Writes to list, one per line, the path of each regular file below directory
 * (symbolic links are not followed), relative to base when directory lies
 * under it (else as found), in name order per directory. The number written, or
 * -1 with errno when the directory cannot be read or a write fails.
 */
PLATFORM_EXPORT int add_scripts(FILE *list, const char *directory, int selection,
                                const char *base) PLATFORM_NOEXCEPT;

/* ------------------------------------------------------------------------ */
/* Settings and the satellite-controller test                              */
/* ------------------------------------------------------------------------ */

/* The daemon's configuration-file settings. */
typedef struct ui_conf_settings {
    int uc_enciphered; /* configuration files are enciphered (".gz.cx") */
    int uc_compressed; /* configuration files are compressed (".gz") */
} ui_conf_settings;

PLATFORM_EXPORT extern ui_conf_settings ui_conf;

/* Non-zero when this engine controls satellite devices (set by mgdkit_set_umbrella_controller;
 * 0 at start). */
PLATFORM_EXPORT int is_umbrella_controller(void) PLATFORM_NOEXCEPT;
PLATFORM_EXPORT void mgdkit_set_umbrella_controller(int on) PLATFORM_NOEXCEPT;

/* ------------------------------------------------------------------------ */
/* Time text                                                                */
/* ------------------------------------------------------------------------ */

/*
 * The time as ISO 8601 UTC text, "YYYY-MM-DDTHH:MM:SSZ", in a buffer of the
 * calling thread valid until its next call; "" for a time the calendar cannot
 * hold.
 */
PLATFORM_EXPORT const char *corvo_time_isostr_nolocal(time_t t) PLATFORM_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* CORVO_PLATFORM_MGDKIT_H */
