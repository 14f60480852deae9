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
 *
 * The same library keeps trace files (flags, size rotation, gzip'd generations),
 * the in-memory trace ring, debug print and the shared-memory trace logs; their
 * declarations follow the front end's.
 */
#ifndef CORVO_QUILLKIT_H
#define CORVO_QUILLKIT_H

#include <regex.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/sem.h>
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
#define LOGGING_MODE_SYSLOG 0x2 /* tagged messages to the logging function, others to vsyslog */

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
CORVO_EXPORT void vlogging(int priority, const char *fmt, va_list ap) CORVO_NOEXCEPT
    QUILLKIT_PRINTF(2, 0);
/* Logs a tagged message with the names of its structured-data parameters. */
CORVO_EXPORT void logging_event(int priority, const char *tag, const char *const *param_names,
                                const char *fmt, ...) CORVO_NOEXCEPT QUILLKIT_PRINTF(4, 5);
/* As logging_event, with an extra string passed unchanged to the registered function. */
CORVO_EXPORT void logging_event_ls(int priority, const char *tag, const char *extra,
                                   const char *const *param_names, const char *fmt,
                                   ...) CORVO_NOEXCEPT QUILLKIT_PRINTF(5, 6);
/* The dispatcher behind every logging call: filter, deliver to each output, abort on LOG_EMERG. */
CORVO_EXPORT void vlogging_event(int priority, const char *tag, const char *extra,
                                 const char *const *param_names, const char *fmt,
                                 va_list ap) CORVO_NOEXCEPT QUILLKIT_PRINTF(5, 0);
/*
 * Writes one line to standard error: the formatted message and a newline, in one
 * write. "%m" stands for the text of errno as it was at the call.
 */
CORVO_EXPORT void vlogging_stdout(const char *fmt, va_list ap) CORVO_NOEXCEPT QUILLKIT_PRINTF(1, 0);

/* Sets the level (6 at start) and the system log mask to priorities 0..level; returns the previous
 * level. */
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
 * This library's tagged messages, one XX(name, tag, (structured-data parameter names))
 * each; message QUILLKIT_MSG_<name> is the n-th entry and its text starts with "<tag>: ".
 * errmsg_quillkit_tags holds the parameter names by message number, with an empty list
 * first and last.
 */
#define QUILLKIT_MESSAGE_MAP(XX)                                                                   \
    XX(COMPRESS_EXEC_FAILED, LIBVRX_COMPRESS_EXEC_FAILED,                                          \
       ("filename", "program-name", "error-message"))                                              \
    XX(COMPRESS_FILE_FAILED, LIBVRX_COMPRESS_FILE_FAILED,                                          \
       ("program-name", "command", "error-message"))

/* clang-format off */
enum {
    QUILLKIT_MSG_NONE = 0,
#define QUILLKIT_MSG_NUMBER(name, tag, params) QUILLKIT_MSG_##name,
    QUILLKIT_MESSAGE_MAP(QUILLKIT_MSG_NUMBER)
#undef QUILLKIT_MSG_NUMBER
    QUILLKIT_MSG_LAST
};
/* clang-format on */
CORVO_EXPORT extern const char *const *const errmsg_quillkit_tags[];

/* ------------------------------------------------------------------------------
 * In-memory trace: one heap buffer of NUL-terminated lines, newest after oldest,
 * restarting at the start when the next line does not fit. Lines older than the
 * last restart stay beyond the cursor until overwritten. A line longer than the
 * whole buffer is cut to size - 1 characters after a restart, keeping its start.
 * Not locked: a handle traced from several threads needs the callers' own
 * serialisation.
 */
typedef struct memtrace_buf {
    char *start;               /* buffer, NULL when none is allocated */
    uint32_t size;             /* buffer size in bytes */
    uint32_t prev_size;        /* size before the last set_mem_trace */
    char *cursor;              /* where the next line is copied */
    uint8_t wrap_count;        /* restarts at the start, modulo 256 */
    uint32_t lines_since_wrap; /* lines copied since the last restart */
    uint32_t time;             /* daemon's time value, prefixed with trace aux flag 0x8 */
} memtrace_buf;

/*
 * Creates (NULL) or resizes the in-memory trace to size_kib KiB (0: 5 MiB; refused
 * above 1 GiB or below 0). Returns the structure, or NULL after freeing it (also
 * the one passed in) when there is no memory: always write `mt = set_mem_trace(mt, n)`.
 */
CORVO_EXPORT memtrace_buf *set_mem_trace(memtrace_buf *mt, int size_kib) CORVO_NOEXCEPT;
/* Brings the buffer to the current size, keeping the contents that fit; returns it or NULL. */
CORVO_EXPORT char *in_memtrace_init(memtrace_buf *mt) CORVO_NOEXCEPT;
/* Copies one line and its NUL; returns the lines since the last restart, 0 without a buffer. */
CORVO_EXPORT uint32_t memtrace(memtrace_buf *mt, const char *line) CORVO_NOEXCEPT;
/* Restarts writing at the start; returns the new wrap count. */
CORVO_EXPORT uint8_t memtrace_wrap(memtrace_buf *mt) CORVO_NOEXCEPT;
/* Frees the buffer (the structure and its sizes stay); NULL is ignored. */
CORVO_EXPORT void clear_mem_trace(memtrace_buf *mt) CORVO_NOEXCEPT;
/* Stores the time value that prefixes trace lines of handles with aux flag 0x8. */
CORVO_EXPORT void set_memtrace_time(uint32_t value, memtrace_buf *mt) CORVO_NOEXCEPT;

/* ------------------------------------------------------------------------------
 * Trace files. A handle is allocated by the library; its fields are read by
 * daemons in this order. Flag values carry the flag number in bits 8-12; 0x7f00
 * stands for every flag and is always on; bit 0x8000 also logs the message
 * through the front end at the priority in the other bits.
 */
#define TRACE_ALL_FLAGS 0x7f00u
#define TRACE_LOG_FLAG 0x8000u
#define TRACE_FLAG(n) ((uint32_t)(n) << 8)

/* Auxiliary flags. */
#define TRACE_AUX_USEC 0x1u       /* microsecond timestamps */
#define TRACE_AUX_NOCOMPRESS 0x2u /* rotated generations stay uncompressed */
#define TRACE_AUX_NOTIME 0x4u     /* no timestamp */
#define TRACE_AUX_MEMTIME 0x8u    /* prefix the in-memory trace's time value */
#define TRACE_AUX_MSEC 0x10u      /* millisecond timestamps (when 0x1 is clear) */

/*
 * The daemon's context of a handle. lock/unlock bracket the size check, rotation
 * and write of each line (needed when several threads trace one handle); compress,
 * when set, compresses rotated generation 0 itself, given this library's gzip
 * function; release is called when the handle is freed.
 */
typedef struct trace_ctx {
    void *user;
    void (*lock)(void *user);
    void (*unlock)(void *user);
    int (*compress)(void *user, int (*gzip_fn)(const char *path), const char *path);
    void (*release)(void *user);
} trace_ctx;

typedef struct trace_file {
    uint32_t trace_flags; /* bit n: trace flag n is on */
    uint32_t aux_flags;   /* TRACE_AUX_* */
    FILE *fp;             /* open stream, or NULL */
    char *path;           /* owned copy of the file name */
    int fd;               /* descriptor of the last open, -1 when it failed */
    uint32_t cur_size;    /* bytes since the last open (from the file's size) */
    uint32_t max_size;    /* rotation threshold */
    uint32_t nfiles;      /* files kept by rotation, the live one included */
    uint16_t mode;        /* permission bits of the file */
    uint32_t match_mode;  /* 0 no filter, 1 drop matching lines, 2 keep only them */
    regex_t match_re;     /* valid when match_mode is not 0 */
    void *buf;            /* caller's stdio buffer, or NULL */
    uint32_t buf_size;
    uint8_t enabled;        /* 1 after every (re)open; 0: nothing is written */
    uint8_t disk_full;      /* a write failed with ENOSPC */
    memtrace_buf *memtrace; /* optional in-memory trace, owned by the handle */
    trace_ctx ctx;
    uint8_t is_locked; /* inside the lock bracket of a write */
} trace_file;

/*
 * Opens (creating) a trace file, or re-opens the handle under a new path and
 * sizes. Returns the handle, NULL when the path cannot be examined or is not a
 * regular file (the handle passed in is then freed). A file that cannot be opened
 * leaves a handle without stream; each write retries.
 */
CORVO_EXPORT trace_file *trace_file_open(trace_file *h, const char *path, uint32_t max_size,
                                         uint32_t nfiles) CORVO_NOEXCEPT;
/* As trace_file_open, with the stream fully buffered in the caller's buffer. */
CORVO_EXPORT trace_file *trace_file_open_buffered(trace_file *h, const char *path,
                                                  uint32_t max_size, uint32_t nfiles, void *buf,
                                                  uint32_t buf_size) CORVO_NOEXCEPT;
/* Returns h, or a new zeroed handle without file (NULL on no memory). */
CORVO_EXPORT trace_file *trace_memory_open(trace_file *h) CORVO_NOEXCEPT;
/* Closes the stream, frees in-memory trace, pattern and handle, calls unlock/release. */
CORVO_EXPORT void trace_file_close(trace_file *h) CORVO_NOEXCEPT;
/* Flushes the stream, if any. */
CORVO_EXPORT void trace_file_flush(trace_file *h) CORVO_NOEXCEPT;
/* Returns the stream's descriptor, or -1. */
CORVO_EXPORT int trace_fileno(trace_file *h) CORVO_NOEXCEPT;
/* Returns the stream, or NULL. */
CORVO_EXPORT FILE *trace_fileptr(trace_file *h) CORVO_NOEXCEPT;
/* Changes the file's permission bits; returns 0, or -1 (errno set by chmod). */
CORVO_EXPORT int trace_set_file_perms(trace_file *h, uint32_t mode) CORVO_NOEXCEPT;
/* Filters lines: "!re" drops matching lines, "re" keeps only them; a bad pattern turns filtering
 * off. Returns 0. */
CORVO_EXPORT int trace_set_file_match(trace_file *h, const char *pattern) CORVO_NOEXCEPT;
/* Copies the context into the handle. */
CORVO_EXPORT void set_trace_ctx(trace_file *h, const trace_ctx *ctx) CORVO_NOEXCEPT;
/* Sets a flag's bit (0x7f00: all); returns the new word. */
CORVO_EXPORT uint32_t trace_flag_set(uint32_t *flags, uint32_t flag) CORVO_NOEXCEPT;
/* Clears a flag's bit (0x7f00: all); returns the new word. */
CORVO_EXPORT uint32_t trace_flag_clear(uint32_t *flags, uint32_t flag) CORVO_NOEXCEPT;
/* Returns 1 when the flag is on (0x7f00 always is), else 0. */
CORVO_EXPORT int trace_flag_is_set(trace_file *h, uint32_t flag) CORVO_NOEXCEPT;
/* Returns 1 when any flag of the word is on. */
CORVO_EXPORT int trace_flags_are_set(uint32_t *flags) CORVO_NOEXCEPT;
/* Replaces the auxiliary flags. */
CORVO_EXPORT void trace_aux_flags_set(trace_file *h, uint32_t value) CORVO_NOEXCEPT;
/* Clears auxiliary bits; NULL is ignored. */
CORVO_EXPORT void trace_aux_flags_clear(trace_file *h, uint32_t bits) CORVO_NOEXCEPT;
/* Sets the process-wide trace line size (512 at start; refused outside 64..65536); returns the
 * previous size. */
CORVO_EXPORT int trace_buf_resize(int size) CORVO_NOEXCEPT;

/* Traces one line under a flag value. Never changes errno. */
CORVO_EXPORT void trace(trace_file *h, uint32_t flag, const char *fmt, ...) CORVO_NOEXCEPT
    QUILLKIT_PRINTF(3, 4);
/* As trace, from an argument list. */
CORVO_EXPORT void tracev(trace_file *h, uint32_t flag, const char *fmt, va_list ap) CORVO_NOEXCEPT
    QUILLKIT_PRINTF(3, 0);
/* As trace, with a tag and parameter names for a message that is also logged. */
CORVO_EXPORT void trace_event(trace_file *h, uint32_t flag, const char *tag,
                              const char *const *param_names, const char *fmt, ...) CORVO_NOEXCEPT
    QUILLKIT_PRINTF(5, 6);
/* The trace call: filter, format, write (rotating by size), log, copy to the in-memory trace. */
CORVO_EXPORT void tracev_event(trace_file *h, uint32_t flag, const char *tag,
                               const char *const *param_names, const char *fmt,
                               va_list ap) CORVO_NOEXCEPT QUILLKIT_PRINTF(5, 0);
/* As tracev; with marker and key the line goes to write_trace_via_ssl. */
CORVO_EXPORT void tracev_secure(trace_file *h, uint32_t flag, const char *fmt, va_list ap,
                                char *marker, uintptr_t key) CORVO_NOEXCEPT QUILLKIT_PRINTF(3, 0);
/* As tracev_event; with marker and key the line goes to write_trace_via_ssl. */
CORVO_EXPORT void tracev_event_secure(trace_file *h, uint32_t flag, const char *tag,
                                      const char *const *param_names, const char *fmt, va_list ap,
                                      char *marker, uintptr_t key) CORVO_NOEXCEPT
    QUILLKIT_PRINTF(5, 0);
/*
 * Formats one line into buf, which must hold the current trace line size; *len
 * gets its length with newline and NUL. Returns buf, or NULL when the clock
 * cannot be rendered.
 */
CORVO_EXPORT char *trace_format_msg_r(trace_file *h, char *buf, uint32_t *len, const char *fmt,
                                      va_list ap) CORVO_NOEXCEPT QUILLKIT_PRINTF(4, 0);
/* As trace_format_msg_r into a new buffer the caller frees; aborts when out of memory. */
CORVO_EXPORT char *trace_format_msg(trace_file *h, uint32_t *len, const char *fmt,
                                    va_list ap) CORVO_NOEXCEPT QUILLKIT_PRINTF(3, 0);

/*
 * Inline form of trace in the manner of a disabled-call fast path: costs one bit
 * test when the flag is off and the message is not marked for logging.
 */
#define TRACE(h, flag, ...)                                                                        \
    do {                                                                                           \
        trace_file *trace_h_ = (h);                                                                \
        uint32_t trace_f_ = (flag);                                                                \
        if ((trace_f_ & TRACE_LOG_FLAG) || (trace_f_ & TRACE_ALL_FLAGS) == TRACE_ALL_FLAGS ||      \
            (trace_h_ != NULL && (trace_h_->trace_flags >> ((trace_f_ >> 8) & 31) & 1u)))          \
            trace(trace_h_, trace_f_, __VA_ARGS__);                                                \
    } while (0)

/*
 * Encrypted-trace hooks: weak, empty definitions that a daemon's module may
 * replace with strong ones. Only write_trace_via_ssl is called here.
 */
CORVO_EXPORT void write_trace_via_ssl(char *marker, uintptr_t key, const char *line,
                                      const char *path) CORVO_NOEXCEPT;
CORVO_EXPORT void encrypt_data_via_ssl(void) CORVO_NOEXCEPT;
CORVO_EXPORT void decrypt_data_via_ssl(void) CORVO_NOEXCEPT;
CORVO_EXPORT void decrypt_data_via_ssl_new(void) CORVO_NOEXCEPT;
CORVO_EXPORT void get_enc_key_cb(void) CORVO_NOEXCEPT;
CORVO_EXPORT void trace_init_crypto(void) CORVO_NOEXCEPT;

/* ------------------------------------------------------------------------------
 * Rotation: the live file, then "<path>.0", "<path>.1", ... (".gz" when
 * compressed); n counts the files kept, the live one included.
 */
#define ROTATE_LOG_FORCE 0x1    /* rotate even an empty or missing file */
#define ROTATE_LOG_COMPRESS 0x2 /* compress generation 0 after the shift */

/* rotate_log_internal without context. */
CORVO_EXPORT int rotate_log(char *path, int n, int flags) CORVO_NOEXCEPT;
/*
 * Shifts the generations and starts compressing generation 0 in a detached
 * process, or through ctx->compress. Returns 0, or -1 with errno (missing file
 * without force, a generation name over 1023 characters, fork failure).
 */
CORVO_EXPORT int rotate_log_internal(char *path, int n, int flags,
                                     const trace_ctx *ctx) CORVO_NOEXCEPT;
/* Removes path and its generations up to the handle's count; returns the last removal's status. */
CORVO_EXPORT int trace_file_remove_all(trace_file *h, const char *path) CORVO_NOEXCEPT;

/* ------------------------------------------------------------------------------
 * Debug print: free-form lines to the debug stream and to an optional trace file.
 */
typedef struct ddl_debug_t {
    uint32_t flags;
    uint32_t categories; /* debug category bits tested by other libraries */
} ddl_debug_t;

CORVO_EXPORT extern FILE *debug_log;
CORVO_EXPORT extern ddl_debug_t ddl_debug;

/* "-": standard output, "--": standard error, else a file created or truncated (NULL stream on
 * failure). */
CORVO_EXPORT void debug_init(const char *path) CORVO_NOEXCEPT;
/* Sets the debug stream (NULL: off). */
CORVO_EXPORT void debug_init_fp(FILE *fp) CORVO_NOEXCEPT;
/* Sets the trace file that dbgpr also writes to (NULL: off). */
CORVO_EXPORT void dbgpr_set_trace_file(trace_file *h) CORVO_NOEXCEPT;
/* Prints a debug line (newline added when the format has none) and flushes. */
CORVO_EXPORT void dbgpr(const char *fmt, ...) CORVO_NOEXCEPT QUILLKIT_PRINTF(1, 2);
/* As dbgpr without the flush. */
CORVO_EXPORT void dbgprv(const char *fmt, va_list ap) CORVO_NOEXCEPT QUILLKIT_PRINTF(1, 0);
/* Prints "debug-<name> <message>" as one line on the debug stream and flushes. */
CORVO_EXPORT void dbgpr_debug_log(const char *name, const char *fmt, ...) CORVO_NOEXCEPT
    QUILLKIT_PRINTF(2, 3);

/* ------------------------------------------------------------------------------
 * Shared-memory trace logs: named rings of fixed records in System V shared
 * memory, listed in one shared directory guarded by one semaphore. Layouts are
 * shared between processes, native byte order. Key files live in
 * "/mfs/var/tmp" (environment QUILLKIT_TRACELOG_DIR overrides it, read once).
 * Every count and offset read from a segment is bounds-checked before use.
 */
#define TRACE_LOG_MAGIC 0x12344321u
#define TRACE_LOG_MAX_LOGS 200
#define TRACE_LOG_NAME_AREA 12800
#define TRACE_LOG_NAME_SIZE 64
#define TRACE_LOG_LABEL_SIZE 20
#define TRACE_LOG_FMT_SIZE 80
#define TRACE_LOG_MAX_ARGS 8

typedef struct trace_log_directory {
    uint32_t count;                       /* listed names, 0..200 */
    uint32_t offsets[TRACE_LOG_MAX_LOGS]; /* relative to names */
    uint32_t used;                        /* bytes of names handed out */
    char names[TRACE_LOG_NAME_AREA];
} trace_log_directory;

typedef struct trace_log_header {
    uint32_t magic;
    char name[TRACE_LOG_NAME_SIZE];
    char label[TRACE_LOG_LABEL_SIZE];
    uint32_t entries; /* capacity */
    uint8_t frozen;
    uint8_t reserved[3];
    uint32_t wrap;
    uint32_t perf; /* records carry CPU usage */
    uint32_t next; /* entry the next record takes */
    uint32_t max_args;
    uint32_t wrap_count;
} trace_log_header;

typedef struct trace_log_entry {
    char fmt[TRACE_LOG_FMT_SIZE];
    uint32_t pid;
    uint32_t tid; /* the writer's kernel thread id */
    uint32_t argc;
    uint32_t args[TRACE_LOG_MAX_ARGS];
    uint32_t tv_sec, tv_usec;
    uint32_t utime_sec, utime_usec;
    uint32_t stime_sec, stime_usec;
    uint32_t nvcsw;
    uint32_t nivcsw;
    uint32_t valid;
} trace_log_entry;

typedef struct trace_log_info {
    char name[TRACE_LOG_NAME_SIZE];
    char label[TRACE_LOG_LABEL_SIZE];
    uint32_t next;
    uint32_t entries;
    uint32_t max_args;
    uint8_t wrap_count;
    uint8_t wrap;
    uint8_t frozen;
    uint8_t perf;
} trace_log_info;

typedef struct trace_log_diag {
    uint32_t code;
    uint32_t value; /* errno, or the offending number */
    uint32_t tv_sec, tv_usec;
    uint32_t pid;
} trace_log_diag;

/* Codes of trace_log_system_error records (value: errno): the step that failed. */
enum {
    TRACE_LOG_DIAG_SEM_KEY_OPEN = 170,     /* opening the semaphore key file */
    TRACE_LOG_DIAG_SEM_KEY_LOCK = 178,     /* exclusive flock of the semaphore key file */
    TRACE_LOG_DIAG_SEM_KEY_UNLOCK = 204,   /* releasing that flock after set-up */
    TRACE_LOG_DIAG_SEM_TAKE = 220,         /* taking the semaphore */
    TRACE_LOG_DIAG_SEM_SETUP = 227,        /* ftok, semget or the semaphore's first value */
    TRACE_LOG_DIAG_SEM_SETUP_UNLOCK = 230, /* releasing the flock after SEM_SETUP */
    TRACE_LOG_DIAG_SEM_RELEASE = 256,      /* releasing the semaphore */
    TRACE_LOG_DIAG_DIR_KEY_OPEN = 343,     /* opening the directory key file */
    TRACE_LOG_DIAG_DIR_FTOK = 351,         /* ftok of the directory */
    TRACE_LOG_DIAG_DIR_CREATE = 362,       /* creating the directory segment */
    TRACE_LOG_DIAG_DIR_ATTACH = 371,       /* attaching the directory segment */
    TRACE_LOG_DIAG_LOG_KEY_OPEN = 769,     /* opening a log's key file */
    TRACE_LOG_DIAG_LOG_FTOK = 779,         /* ftok of a log */
    TRACE_LOG_DIAG_LOG_CREATE = 791,       /* creating a log segment */
    TRACE_LOG_DIAG_LOG_ATTACH = 804        /* attaching a log segment */
};
/* Codes of trace_log_invalid_condition records (value: the offending number, or 0). */
enum {
    TRACE_LOG_DIAG_PROCESS_FULL = 334,        /* process table above 200 logs, directory attached */
    TRACE_LOG_DIAG_DIR_COUNT = 385,           /* directory count above 200 (or segment too small) */
    TRACE_LOG_DIAG_NO_DIR_COUNTING = 437,     /* directory unavailable while counting names */
    TRACE_LOG_DIAG_NO_DIR_GET_COUNT = 458,    /* directory unavailable in trace_logs_get_count */
    TRACE_LOG_DIAG_NO_DIR_LISTING = 487,      /* directory unavailable while listing names */
    TRACE_LOG_DIAG_PROCESS_FULL_GET = 746,    /* process table above 200 logs, handle asked for */
    TRACE_LOG_DIAG_NO_LOG = 796,              /* a log asked for without a size does not exist */
    TRACE_LOG_DIAG_PROCESS_FULL_REMOVE = 1643 /* process table above 200 logs, log removed */
};

typedef struct trace_logs_process_t {
    int dir_key;
    int dir_id;
    trace_log_directory *dir; /* NULL when not attached */
    int count;                /* attached logs, 0..200 */
    char names[TRACE_LOG_MAX_LOGS][TRACE_LOG_NAME_SIZE];
    int keys[TRACE_LOG_MAX_LOGS];
    int ids[TRACE_LOG_MAX_LOGS];
    trace_log_header *addrs[TRACE_LOG_MAX_LOGS];
} trace_logs_process_t;

CORVO_EXPORT extern int trace_log_sem_id;
CORVO_EXPORT extern struct sembuf trace_log_sem;
CORVO_EXPORT extern trace_logs_process_t trace_logs_process;
CORVO_EXPORT extern trace_log_diag trace_log_system_error[10];
CORVO_EXPORT extern trace_log_diag trace_log_invalid_condition[10];
CORVO_EXPORT extern int trace_log_system_error_cnt;
CORVO_EXPORT extern int trace_log_invalid_condition_cnt;

/*
 * Finds or creates and attaches the log NAME (no '/', not empty). entries <= 0
 * only attaches an existing log; label, frozen and wrap apply at creation.
 * Returns the log's address in this process, or NULL.
 */
CORVO_EXPORT trace_log_header *trace_log_get_handle(const char *name, int entries,
                                                    const char *label, int frozen,
                                                    int wrap) CORVO_NOEXCEPT;
/* Record one entry with 0..8 arguments; return 1 if recorded, 0 if not. */
CORVO_EXPORT int trace_log_trace0(trace_log_header *h, const char *fmt) CORVO_NOEXCEPT;
CORVO_EXPORT int trace_log_trace1(trace_log_header *h, const char *fmt, int a1) CORVO_NOEXCEPT;
CORVO_EXPORT int trace_log_trace2(trace_log_header *h, const char *fmt, int a1,
                                  int a2) CORVO_NOEXCEPT;
CORVO_EXPORT int trace_log_trace3(trace_log_header *h, const char *fmt, int a1, int a2,
                                  int a3) CORVO_NOEXCEPT;
CORVO_EXPORT int trace_log_trace4(trace_log_header *h, const char *fmt, int a1, int a2, int a3,
                                  int a4) CORVO_NOEXCEPT;
CORVO_EXPORT int trace_log_trace5(trace_log_header *h, const char *fmt, int a1, int a2, int a3,
                                  int a4, int a5) CORVO_NOEXCEPT;
CORVO_EXPORT int trace_log_trace6(trace_log_header *h, const char *fmt, int a1, int a2, int a3,
                                  int a4, int a5, int a6) CORVO_NOEXCEPT;
CORVO_EXPORT int trace_log_trace7(trace_log_header *h, const char *fmt, int a1, int a2, int a3,
                                  int a4, int a5, int a6, int a7) CORVO_NOEXCEPT;
CORVO_EXPORT int trace_log_trace8(trace_log_header *h, const char *fmt, int a1, int a2, int a3,
                                  int a4, int a5, int a6, int a7, int a8) CORVO_NOEXCEPT;
/* Switches of one log; each returns non-zero for a valid handle, else 0. */
CORVO_EXPORT int trace_log_freeze(trace_log_header *h) CORVO_NOEXCEPT;
CORVO_EXPORT int trace_log_unfreeze(trace_log_header *h) CORVO_NOEXCEPT;
CORVO_EXPORT int trace_log_set_wrap(trace_log_header *h, int wrap) CORVO_NOEXCEPT;
CORVO_EXPORT int trace_log_enable_performance_data_collection(trace_log_header *h) CORVO_NOEXCEPT;
CORVO_EXPORT int trace_log_disable_performance_data_collection(trace_log_header *h) CORVO_NOEXCEPT;
/* Copies entry index into out; returns out, or NULL when absent, out of range or not yet valid. */
CORVO_EXPORT trace_log_entry *trace_log_get_entry(trace_log_header *h, int index,
                                                  trace_log_entry *out) CORVO_NOEXCEPT;
/* Fills info from the log's header (zeroes for an invalid handle); returns 0, or -1 if invalid. */
CORVO_EXPORT int trace_log_get_info(trace_log_header *h, trace_log_info *info) CORVO_NOEXCEPT;
/* Returns the number of listed logs (0 without directory). */
CORVO_EXPORT int trace_logs_get_count(void) CORVO_NOEXCEPT;
/* Stores up to max pointers to the listed names (into the attached directory); returns how many. */
CORVO_EXPORT int trace_logs_get_names(const char **names, int max) CORVO_NOEXCEPT;
/* Empties a log; returns 0, or -1 when it does not exist. */
CORVO_EXPORT int trace_log_clear(const char *name) CORVO_NOEXCEPT;
/* Empties every listed log; returns 0. */
CORVO_EXPORT int trace_log_clear_all(void) CORVO_NOEXCEPT;
/* Removes a log (its segment and its directory entry); returns 0, or -1 without directory. */
CORVO_EXPORT int trace_log_remove(const char *name) CORVO_NOEXCEPT;
/* Removes every log, then the directory segment; returns 0. */
CORVO_EXPORT int trace_log_remove_all(void) CORVO_NOEXCEPT;
/* The switches for every listed log this process can attach; return 0. */
CORVO_EXPORT int trace_log_set_wrap_all(int wrap) CORVO_NOEXCEPT;
CORVO_EXPORT int trace_log_freeze_all(void) CORVO_NOEXCEPT;
CORVO_EXPORT int trace_log_unfreeze_all(void) CORVO_NOEXCEPT;
CORVO_EXPORT int trace_log_enable_performance_data_collection_all(void) CORVO_NOEXCEPT;
CORVO_EXPORT int trace_log_disable_performance_data_collection_all(void) CORVO_NOEXCEPT;
/* Test writer: count records into an existing log, record i with i mod 9 arguments i, i+1, ... */
CORVO_EXPORT int trace_log_logto(const char *name, int count) CORVO_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* CORVO_QUILLKIT_H */
