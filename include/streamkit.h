/*
 * streamkit.h - file and stream I/O: descriptor tracking, the buffered reader
 * (fbuf) and writer (fwbuf), non-blocking stdio streams, command pipes chosen by
 * file extension, transfer names and file utilities, Base64, and the XML token
 * reader of management connections.
 *
 * Nothing here is locked: a reader, a writer or a stream belongs to one thread at
 * a time, and the process-wide tables (descriptor tracking, the pending writers,
 * the fbuf hooks) are meant for the daemon's main thread.
 *
 * Daemons read and set the fields of `fbuf` and `fwbuf` directly; their order is
 * part of the interface.
 */
#ifndef CORVO_STREAMKIT_H
#define CORVO_STREAMKIT_H

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <time.h>

#include "version_stamp.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* Descriptor tracking                                                      */
/* ------------------------------------------------------------------------ */

/* One open or close of a descriptor. */
typedef struct dfd_record {
    const char *dr_file;      /* source file of the call site */
    const char *dr_function;  /* function of the call site */
    int dr_line;              /* line of the call site */
    const char *dr_operation; /* "open", "close", "dup2", "init_stdin", ... */
    const char *dr_label;     /* the caller's label, may be NULL */
    time_t dr_time;           /* when it was recorded */
} dfd_record;

/* The table entry of one descriptor number. */
typedef struct dfd_entry {
    int de_fd;           /* -1 while the descriptor is not open */
    dfd_record de_open;  /* last open */
    dfd_record de_close; /* last close; zero while open after its last open */
} dfd_entry;

typedef void (*dfd_trace_open_func)(int fd, const dfd_record *open, void *data);
typedef void (*dfd_already_open_func)(int fd, const dfd_record *previous_open,
                                      const dfd_record *open, void *data);
typedef void (*dfd_trace_close_func)(int fd, const dfd_record *open, const dfd_record *close,
                                     void *data);
typedef void (*dfd_already_close_func)(int fd, const dfd_record *open,
                                       const dfd_record *previous_close, const dfd_record *close,
                                       void *data);
typedef void (*dfd_never_open_func)(int fd, const dfd_record *close, void *data);
typedef void (*dfd_iterate_func)(int fd, const dfd_record *open, const dfd_record *close,
                                 void *data);

/*
 * Hook setters: install a report function (NULL restores the default report,
 * which prints one line to `data` as a stdio stream, standard output when NULL);
 * store the previous user data through `previous_data` and return the previous hook.
 */
CORVO_EXPORT dfd_trace_open_func dfd_set_trace_open(dfd_trace_open_func func, void *data,
                                                    void **previous_data) CORVO_NOEXCEPT;
CORVO_EXPORT dfd_already_open_func dfd_set_already_open(dfd_already_open_func func, void *data,
                                                        void **previous_data) CORVO_NOEXCEPT;
CORVO_EXPORT dfd_trace_close_func dfd_set_trace_close(dfd_trace_close_func func, void *data,
                                                      void **previous_data) CORVO_NOEXCEPT;
CORVO_EXPORT dfd_already_close_func dfd_set_already_close(dfd_already_close_func func, void *data,
                                                          void **previous_data) CORVO_NOEXCEPT;
CORVO_EXPORT dfd_never_open_func dfd_set_never_open(dfd_never_open_func func, void *data,
                                                    void **previous_data) CORVO_NOEXCEPT;

/*
 * Creates the table (once per process) for getdtablesize() descriptors and records
 * 0, 1 and 2 as open; its memory grows with the descriptor numbers recorded.
 */
CORVO_EXPORT void dfd_init(void) CORVO_NOEXCEPT;
/* Calls func for every open descriptor (every entry when all != 0); returns the number of calls. */
CORVO_EXPORT int dfd_iterate(int all, dfd_iterate_func func, void *data) CORVO_NOEXCEPT;
/* Records that fd was opened elsewhere. */
CORVO_EXPORT void dfd_add(const char *label, int line, const char *function, const char *file,
                          int fd) CORVO_NOEXCEPT;
/* Records a close of fd and closes it; returns close's result. */
CORVO_EXPORT int dfd_close(const char *label, int line, const char *function, const char *file,
                           int fd) CORVO_NOEXCEPT;
/* Wrappers: each returns what the system call returns and records every descriptor it made. */
CORVO_EXPORT int dfd_open(const char *label, int line, const char *function, const char *file,
                          const char *path, int flags, int mode) CORVO_NOEXCEPT;
CORVO_EXPORT int dfd_socket(const char *label, int line, const char *function, const char *file,
                            int domain, int type, int protocol) CORVO_NOEXCEPT;
CORVO_EXPORT int dfd_accept(const char *label, int line, const char *function, const char *file,
                            int socket, struct sockaddr *address, socklen_t *length) CORVO_NOEXCEPT;
CORVO_EXPORT int dfd_mkstemp(const char *label, int line, const char *function, const char *file,
                             char *tplate) CORVO_NOEXCEPT;
CORVO_EXPORT int dfd_mkstemps(const char *label, int line, const char *function, const char *file,
                              char *tplate, int suffixlen) CORVO_NOEXCEPT;
CORVO_EXPORT int dfd_dup(const char *label, int line, const char *function, const char *file,
                         int oldd) CORVO_NOEXCEPT;
/* dup2: when newd was open it is recorded as closed, then as opened; oldd stays open. */
CORVO_EXPORT int dfd_dup2(const char *label, int line, const char *function, const char *file,
                          int oldd, int newd) CORVO_NOEXCEPT;
CORVO_EXPORT int dfd_pipe(const char *label, int line, const char *function, const char *file,
                          int filedes[2]) CORVO_NOEXCEPT;
CORVO_EXPORT int dfd_socketpair(const char *label, int line, const char *function, const char *file,
                                int domain, int type, int protocol, int sv[2]) CORVO_NOEXCEPT;

/* Call-site helpers for daemons. */
#define DFD_OPEN(label, path, flags, mode)                                                         \
    dfd_open((label), __LINE__, __func__, __FILE__, (path), (flags), (mode))
#define DFD_CLOSE(label, fd) dfd_close((label), __LINE__, __func__, __FILE__, (fd))
#define DFD_ADD(label, fd) dfd_add((label), __LINE__, __func__, __FILE__, (fd))

/* Sets the status flags to exactly `flags`; returns the flags before, or -1. */
CORVO_EXPORT int fdf_set(int fd, int flags) CORVO_NOEXCEPT;
/* Sets `bits` in the status flags; returns the flags before, or -1. */
CORVO_EXPORT int fdf_set_flags(int fd, int bits) CORVO_NOEXCEPT;
/* Clears `bits` in the status flags; returns the flags before, or -1. */
CORVO_EXPORT int fdf_clear_flags(int fd, int bits) CORVO_NOEXCEPT;

/* Sends fd over a local socket with one data byte; returns 0 or -1. */
CORVO_EXPORT int fdpass_send_fd(int socket, int fd) CORVO_NOEXCEPT;
/* Receives one descriptor (close-on-exec) from a local socket; returns it or -1. */
CORVO_EXPORT int fdpass_read_fd(int socket) CORVO_NOEXCEPT;

/* ------------------------------------------------------------------------ */
/* Buffered reader                                                          */
/* ------------------------------------------------------------------------ */

#define FBUF_EOF 0x1           /* end of input */
#define FBUF_XML_IN_TAG 0x2    /* XML: the next token starts inside a tag */
#define FBUF_XML_SKIP_CR 0x4   /* XML: skip a CR at the start of the next data */
#define FBUF_XML_SKIP_LF 0x8   /* XML: skip a LF at the start of the next data */
#define FBUF_COUNT_LINES 0x10  /* count lines into fb_line_count */
#define FBUF_OWN_FD 0x20       /* the descriptor is closed with the fbuf */
#define FBUF_EOF_PROBED 0x80   /* end of input met by a probing read */
#define FBUF_LEADING 0x100     /* leading-data mode */
#define FBUF_UNGOT 0x200       /* data was pushed back */
#define FBUF_NONBLOCK 0x400    /* the descriptor was non-blocking at open */
#define FBUF_XML_NOOP_LF 0x800 /* XML: no-op token after a lone skipped line end */

struct fbuf;
typedef void (*fbuf_trace_func_t)(struct fbuf *fb, const char *data, int length);
typedef void (*fbuf_record_func_t)(struct fbuf *fb, const char *line, int length);
/* Side-channel handler: the readable descriptor and a 1024-byte scratch buffer. */
typedef void (*fbuf_side_handler_t)(int fd, char *scratch);

/*
 * A growable read buffer over a descriptor, pipe or socket. The data read so far
 * is always NUL-terminated (the buffer has one spare byte). fb_max 0 lets the
 * buffer grow without bound: readers of network peers set a maximum.
 */
typedef struct fbuf {
    int fb_fd;                  /* input descriptor */
    uint32_t fb_flags;          /* FBUF_* */
    char *fb_buffer;            /* capacity + 1 bytes */
    char *fb_ptr;               /* first unconsumed byte */
    uint32_t fb_size;           /* capacity without the spare byte */
    uint32_t fb_max;            /* upper bound of the capacity; 0 none */
    int fb_left;                /* unconsumed bytes from fb_ptr */
    int fb_token_line;          /* line of the last XML token */
    int fb_line_count;          /* lines consumed while FBUF_COUNT_LINES */
    int fb_timeout;             /* seconds to wait for input; <= 0 no limit */
    fbuf_trace_func_t fb_trace; /* every block read; NULL data at close */
    void *fb_trace_ctx;
    fbuf_record_func_t fb_record; /* every complete line read */
    char *fb_pending;             /* incomplete line kept for fb_record */
    int fb_pid;                   /* child to wait for; negative: process group */
    int fb_side_fd;               /* second descriptor watched; 0 none */
    fbuf_side_handler_t fb_side_handler;
} fbuf;

/* New fbuf on fd with the given flags (plus FBUF_NONBLOCK when fd is); NULL on no memory. */
CORVO_EXPORT fbuf *fbuf_fdopen(int fd, uint32_t flags) CORVO_NOEXCEPT;
/*
 * Opens a file for reading; NULL with errno on failure. A regular file is read
 * in one piece: the buffer grows to the file's size unless fb_max is set.
 */
CORVO_EXPORT fbuf *fbuf_open(const char *path) CORVO_NOEXCEPT;
/* Runs path with the NULL-terminated argument strings as argv, reading its standard output. */
CORVO_EXPORT fbuf *fbuf_popen(const char *path, ...) CORVO_NOEXCEPT;
/* As fbuf_popen, with the child's standard error on a side channel given to handler. */
CORVO_EXPORT fbuf *fbuf_popen2(fbuf_side_handler_t handler, const char *path, ...) CORVO_NOEXCEPT;
/*
 * Runs a pipeline in one process group: commands as path, arguments, NULL, and a
 * final NULL; reads the last command's output. handler (may be NULL) gets stderr.
 */
CORVO_EXPORT fbuf *fbuf_pipe_popen(fbuf_side_handler_t handler, ...) CORVO_NOEXCEPT;
/* Closes, waits for the children and stores the last status through status; NULL is ignored. */
CORVO_EXPORT void fbuf_pclose(fbuf *fb, int *status) CORVO_NOEXCEPT;
/* fbuf_pclose(fb, NULL). */
CORVO_EXPORT void fbuf_close(fbuf *fb) CORVO_NOEXCEPT;
/*
 * Next line without its line end (valid until the next read), the last
 * unterminated line at end of input, or NULL. retries > 0 limits would-block
 * reads; NULL with errno EAGAIN once they are used up. A line longer than fb_max
 * allows gives NULL with errno EMSGSIZE (logged once per fbuf), without end of
 * input, on every call; otherwise NULL leaves errno 0 or the failed call's.
 */
CORVO_EXPORT char *fbuf_gets_ex(fbuf *fb, int retries) CORVO_NOEXCEPT;
/* fbuf_gets_ex(fb, 0) with the descriptor made blocking for the call. */
CORVO_EXPORT char *fbuf_gets(fbuf *fb) CORVO_NOEXCEPT;
/* Pushes back count bytes before the cursor; returns count, or -1. */
CORVO_EXPORT int fbuf_ungets(fbuf *fb, uint32_t count) CORVO_NOEXCEPT;
/* 1 when the unconsumed data (read first if none) starts with prefix, else 0. */
CORVO_EXPORT int fbuf_is_leading(fbuf *fb, const char *prefix) CORVO_NOEXCEPT;
/* Leading-data mode: the next text before "<" and its length; otherwise the cursor, length 0. */
CORVO_EXPORT char *fbuf_get_data_line(fbuf *fb, int *length) CORVO_NOEXCEPT;
/* 1 when data is buffered or input is ready without waiting, else 0. */
CORVO_EXPORT int fbuf_has_pending(fbuf *fb) CORVO_NOEXCEPT;
/* Bytes readable now (FIONREAD), or -1. */
CORVO_EXPORT int fbuf_get_bytes_outstanding(fbuf *fb) CORVO_NOEXCEPT;
/* 1 when an abort request is waiting in the input, else 0. */
CORVO_EXPORT int fbuf_is_aborting(fbuf *fb) CORVO_NOEXCEPT;
/* Sets the record function and feeds it the unconsumed data; NULL drops a pending line. */
CORVO_EXPORT void fbuf_record_data(fbuf *fb, fbuf_record_func_t func) CORVO_NOEXCEPT;
/* Prints each line read as "<tag>: <line>" to stream; 0, or 1 when out of memory. */
CORVO_EXPORT int fbuf_trace_tagged(fbuf *fb, FILE *stream, const char *tag) CORVO_NOEXCEPT;
/* Process-wide hooks of the wait for input. */
CORVO_EXPORT void set_fbuf_process_interleave_func(void (*func)(void)) CORVO_NOEXCEPT;
CORVO_EXPORT void set_fbuf_interleave_poll_timeout_func(int (*func)(void)) CORVO_NOEXCEPT;
CORVO_EXPORT void set_fbuf_update_netconf_term_reason(void (*func)(int reason)) CORVO_NOEXCEPT;

/* ------------------------------------------------------------------------ */
/* XML token reader                                                         */
/* ------------------------------------------------------------------------ */

enum fbuf_xml_type {
    FBUF_XML_UNKNOWN = 0,
    FBUF_XML_ERROR = 1,
    FBUF_XML_PROC_INSN = 2,
    FBUF_XML_OPEN = 3,
    FBUF_XML_DATA = 4,
    FBUF_XML_CLOSE = 5,
    FBUF_XML_COMMENT = 6,
    FBUF_XML_EOF = 7,
    FBUF_XML_EMPTY_TAG = 8,
    FBUF_XML_ABORT = 9,
    FBUF_XML_NOOP = 10,
    FBUF_XML_END_OF_MESSAGE = 11
};

#define FBUF_XML_MULTILINE 0x1    /* character data ends only at "<" */
#define FBUF_XML_WHITESPACE 0x2   /* white space before a tag is returned as data */
#define FBUF_XML_NO_NAMESPACE 0x4 /* keep "prefix:" in element names */

/* Names of the token types, the last entry NULL. */
CORVO_EXPORT extern const char *const fbuf_xml_type_names[13];
/*
 * Next token, cut in place: the result and the outputs point into the fbuf's
 * buffer and are valid until the next read from it. A wait that times out ends
 * the XML input for good. A token longer than fb_max allows also ends it (type
 * FBUF_XML_EOF, NULL) and sets errno to EMSGSIZE, logged; a clean end of input
 * leaves errno as it was, so set it to 0 before the call to tell the two apart.
 * Each output argument may be NULL.
 */
CORVO_EXPORT char *fbuf_get_xml_namespace(fbuf *fb, int *type, char **ns, char **attributes,
                                          int flags) CORVO_NOEXCEPT;
/* fbuf_get_xml_namespace without the namespace output. */
CORVO_EXPORT char *fbuf_get_xml(fbuf *fb, int *type, char **attributes, int flags) CORVO_NOEXCEPT;
/* The name of a token type; "strange" for 12 and above. */
CORVO_EXPORT const char *fbuf_xml_type(uint32_t type) CORVO_NOEXCEPT;

/* ------------------------------------------------------------------------ */
/* Buffered writer                                                          */
/* ------------------------------------------------------------------------ */

#define FWBUF_NOFLUSH 0x1   /* flushing refused (set by the caller) */
#define FWBUF_FAILED 0x2    /* a write failed hard */
#define FWBUF_PENDING 0x4   /* on the pending list */
#define FWBUF_WRITETHRU 0x8 /* write at once; flush until empty or blocked */
#define FWBUF_CLOSING 0x10  /* close and free once the queue is empty */
#define FWBUF_CLOSED 0x20   /* descriptor closed */
#define FWBUF_NOFORCE 0x40  /* close: no forced write-through; writer: free with data left */
#define FWBUF_LINE 0x80     /* every write ends with LF */
#define FWBUF_CRLF 0x100    /* every write ends with CR LF */
#define FWBUF_RAW 0x200     /* no line-end fixing */
#define FWBUF_DEFER 0x400   /* call: queue only; writer: at most 1024 bytes per write */
#define FWBUF_DISCARD 0x800 /* a flush drops the queued data */

/* One output buffer of a writer's queue. */
typedef struct fwbuf_buffer {
    struct fwbuf_buffer *fbb_next;
    struct fwbuf_buffer **fbb_prev;
    char *fbb_start;     /* buffer start */
    char *fbb_end;       /* end of data */
    char *fbb_unwritten; /* first unwritten byte */
    size_t fbb_size;
} fwbuf_buffer;

/* Head of a writer's queue. */
typedef struct fwbuf_queue {
    fwbuf_buffer *fbq_first;
    fwbuf_buffer **fbq_last;
} fwbuf_queue;

struct fwbuf;
typedef void (*fwbuf_close_func_t)(struct fwbuf *fw, void *data);
typedef void (*fwbuf_trace_func_t)(struct fwbuf *fw, const char *data, int length);

typedef struct fwbuf {
    int fwb_fd;             /* -1 once closed */
    uint32_t fwb_flags;     /* FWBUF_* */
    fwbuf_queue *fwb_queue; /* NULL once freed */
    int fwb_queued;         /* bytes queued and not yet written */
    void *fwb_close_data;
    fwbuf_close_func_t fwb_close_func;
    fwbuf_trace_func_t fwb_trace; /* every block written; NULL data when freed */
    void *fwb_trace_ctx;
} fwbuf;

/* New writer on fd; NULL on no memory. */
CORVO_EXPORT fwbuf *fwbuf_fdopen(int fd, uint32_t flags) CORVO_NOEXCEPT;
/* Sets the buffer granularity (0: 1024; rounded up to a power of two); returns the previous one. */
CORVO_EXPORT int fwbuf_set_bufsiz(int size) CORVO_NOEXCEPT;
/* Queues (and in write-through writes) data; returns the bytes accepted or -1 (errno). */
CORVO_EXPORT int fwbuf_write(fwbuf *fw, const char *data, uint32_t length,
                             uint32_t flags) CORVO_NOEXCEPT;
/* Writes text in line mode; "" writes a line end; NULL returns 0. */
CORVO_EXPORT int fwbuf_puts(fwbuf *fw, const char *text, uint32_t flags) CORVO_NOEXCEPT;
/* Formats and writes. */
CORVO_EXPORT int fwbuf_printf(fwbuf *fw, uint32_t flags, const char *fmt, ...) CORVO_NOEXCEPT
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;
CORVO_EXPORT int fwbuf_vprintf(fwbuf *fw, uint32_t flags, const char *fmt,
                               va_list ap) CORVO_NOEXCEPT;
/* Writes every element; returns the total accepted, or -1. */
CORVO_EXPORT int fwbuf_writev(fwbuf *fw, const struct iovec *vector, int count,
                              uint32_t flags) CORVO_NOEXCEPT;
/* Flushes; returns bytes written or -1. NULL: flushes the pending list, returns how many remain. */
CORVO_EXPORT int fwbuf_flush(fwbuf *fw, uint32_t flags) CORVO_NOEXCEPT;
/* Drops the queued data from the first occurrence of marker on; 1 if found, else 0. */
CORVO_EXPORT int fwbuf_discard(fwbuf *fw, const char *marker) CORVO_NOEXCEPT;
/* Closes; returns the bytes still queued (the writer lives on the pending list), or -1. */
CORVO_EXPORT int fwbuf_close(fwbuf *fw, uint32_t flags) CORVO_NOEXCEPT;
/* Prints each line written as "<tag>: <line>" to stream; 0, or 1 when out of memory. */
CORVO_EXPORT int fwbuf_trace_tagged(fwbuf *fw, FILE *stream, const char *tag) CORVO_NOEXCEPT;

/* ------------------------------------------------------------------------ */
/* Non-blocking streams                                                     */
/* ------------------------------------------------------------------------ */

struct ev_context; /* the daemon's event context (platform event library) */

/* Generator and its release function: the descriptor and the word argument. */
typedef void (*noblock_generator_t)(int fd, uintptr_t arg);

/*
 * A stdio stream over a non-blocking descriptor whose writes never block: what
 * the descriptor does not take is queued and written when it becomes writable.
 * NULL with errno ENOMEM when out of memory.
 */
CORVO_EXPORT FILE *noblock_fdopen(int fd, const char *name, struct ev_context *ctx) CORVO_NOEXCEPT;
/* fgets: 0 with a line or no data yet, -1 at end of file or on error. */
CORVO_EXPORT int noblock_fgets(char *buffer, int size, FILE *stream) CORVO_NOEXCEPT;
/* Bytes queued behind the stream (not counting the stdio buffer). */
CORVO_EXPORT int noblock_outstanding(FILE *stream) CORVO_NOEXCEPT;
/* Drops all queued output; returns 0. */
CORVO_EXPORT int noblock_fpurge(FILE *stream) CORVO_NOEXCEPT;
/* Drops queued output and closes the stream; -1 with errno ECONNABORTED (the normal outcome). */
CORVO_EXPORT int noblock_abort(FILE *stream) CORVO_NOEXCEPT;
/* Attaches a generator called on write readiness while output is queued; 0 or -1. */
CORVO_EXPORT int noblock_assign_generator(FILE *stream, noblock_generator_t generator,
                                          noblock_generator_t release,
                                          uintptr_t arg) CORVO_NOEXCEPT;
/* Removes the generator, calling its release function. */
CORVO_EXPORT void noblock_clear_generator(FILE *stream) CORVO_NOEXCEPT;
/* 1 when a generator is attached, else 0. */
CORVO_EXPORT int noblock_generator_registered(FILE *stream) CORVO_NOEXCEPT;

/* ------------------------------------------------------------------------ */
/* Command pipes and openers by extension                                   */
/* ------------------------------------------------------------------------ */

#define POPEN_SOURCE_FILE 0   /* the path names the file */
#define POPEN_SOURCE_SEARCH 1 /* the path is a base name; known extensions may follow */
#define POPEN_SOURCE_URL 2    /* the path is a URL */

/*
 * Opens a file through the decoders (direction 0) or encoders (direction 1) of
 * its extensions (".gz", ".cx") as a shell pipeline. The prefix is raw shell text
 * run first: never pass untrusted text in it. File names and the extra arguments
 * are quoted. extra1 and extra2 (the cipher tool's -c and -k values) appear on
 * the command line, visible to other local users. Writing truncates the file in
 * place; a reading command that produced output and then failed still returns a
 * stream: check pclose's status. Not reentrant.
 */
CORVO_EXPORT FILE *popen_by_ext_crypt(const char *path, int direction, const char *prefix,
                                      int source, const char *extra1,
                                      const char *extra2) CORVO_NOEXCEPT;
CORVO_EXPORT FILE *popen_by_ext(const char *path, int direction, const char *prefix,
                                int source) CORVO_NOEXCEPT;
/* The reading pipeline as an fbuf; its standard error goes to handler (NULL gives NULL). */
CORVO_EXPORT fbuf *fbuf_open_by_ext_crypt(fbuf_side_handler_t handler, const char *path,
                                          const char *prefix, int source, const char *extra1,
                                          const char *extra2) CORVO_NOEXCEPT;
CORVO_EXPORT fbuf *fbuf_open_by_ext(fbuf_side_handler_t handler, const char *path,
                                    const char *prefix, int source) CORVO_NOEXCEPT;

/* ------------------------------------------------------------------------ */
/* Transfer names and file utilities                                        */
/* ------------------------------------------------------------------------ */

/*
 * "<host>_<YYYYmmdd_HHMMSS>_<name>" (order 1: host, name, time) of *when into buffer; 0.
 * A time that cannot be converted to a calendar date or formatted ends the process (insist).
 */
CORVO_EXPORT int make_transfer_name_time(char *buffer, int size, const char *name,
                                         const time_t *when, int utc, int order) CORVO_NOEXCEPT;
/* make_transfer_name_time with the current time; 0. */
CORVO_EXPORT int make_transfer_name(char *buffer, int size, const char *name, int utc,
                                    int order) CORVO_NOEXCEPT;
/* The preferred configuration file that exists and is not empty; the plain name otherwise. */
CORVO_EXPORT const char *get_config_file_name(void) CORVO_NOEXCEPT;
/* Percentage of blocks available to writers on path's file system; -1 (errno) on failure. */
CORVO_EXPORT int check_fs_space_avail(const char *path) CORVO_NOEXCEPT;
/* Copies file into directory under its transfer name; 0, or 1 on failure (logged). */
CORVO_EXPORT int copy_file_to_transfer_dir(const char *file, const char *directory) CORVO_NOEXCEPT;
/*
 * Sparse-aware copy through a temporary file renamed over destination: an
 * existing destination is untouched on failure and copying a file onto itself
 * leaves it intact. 0, or 1 on failure (logged).
 */
CORVO_EXPORT int file_copy(const char *destination, const char *source, int mode) CORVO_NOEXCEPT;
/*
 * A fresh temporary file for name ("/" and "..": refused) under /tmp/root/ for
 * the superuser, /tmp/ otherwise: the file is created (mode 0600, never through a
 * link) and its path stored in path. The buffer needs room for six more
 * characters. 0, or 1 on failure.
 */
CORVO_EXPORT int get_secure_tmp_file_path(char *path, int size, const char *name) CORVO_NOEXCEPT;
/* Creates every missing directory of path; 0, or -1 with errno (ENOTDIR on a file in the way). */
CORVO_EXPORT int mkdir_p(const char *path, int mode) CORVO_NOEXCEPT;
/* Makes link a symbolic link to target, replacing what is there; 0 or -1. */
CORVO_EXPORT int make_symlink(const char *target, const char *link) CORVO_NOEXCEPT;
/* Unlinks every entry of the directory (failures on entries ignored); 0, or -1 with errno. */
CORVO_EXPORT int empty_directory(const char *path) CORVO_NOEXCEPT;
/* Copies between scatter-gather vectors at the given offsets until either ends; bytes copied. */
CORVO_EXPORT int iovcpy(const struct iovec *destination, int destination_count,
                        size_t destination_offset, const struct iovec *source, int source_count,
                        size_t source_offset) CORVO_NOEXCEPT;

/* Streaming Base64 (RFC 4648) state. */
typedef struct base64_state {
    int b64_column;             /* characters on the current output line */
    unsigned char b64_carry[3]; /* input kept for the next call */
    int b64_count;              /* bytes (encoding) or characters (decoding) carried */
    int b64_line_length;        /* 0: no line breaks */
} base64_state;

/* The Base64 alphabet, 64 characters and a NUL. */
CORVO_EXPORT extern const char base64vector[65];
/* New state with the given line length; NULL on no memory. */
CORVO_EXPORT base64_state *base64_start_len(int line_length) CORVO_NOEXCEPT;
/* base64_start_len(76). */
CORVO_EXPORT base64_state *base64_start(void) CORVO_NOEXCEPT;
/*
 * Encodes a chunk, NUL-terminated. out needs 4 * ((length + 2) / 3 + 1) bytes,
 * plus 2 per line break, plus 1.
 */
CORVO_EXPORT void base64_encode_chunk(char *out, const unsigned char *in, int length,
                                      base64_state *state) CORVO_NOEXCEPT;
/* Writes the final group and CR LF (7 bytes at most with the NUL) and frees the state. */
CORVO_EXPORT void base64_encode_end(char *out, base64_state *state) CORVO_NOEXCEPT;
/*
 * Decodes a chunk (one encoded line per call; a trailing line end is dropped).
 * out needs 3 * ((length + 3) / 4 + 1) + 1 bytes. Returns the bytes decoded, or -1
 * on a character outside the alphabet or a misplaced "=".
 */
CORVO_EXPORT int base64_decode_chunk(char *out, const char *in, int length,
                                     base64_state *state) CORVO_NOEXCEPT;
/* Frees the state; NULL is ignored. */
CORVO_EXPORT void base64_decode_end(base64_state *state) CORVO_NOEXCEPT;

/*
 * This library's tagged messages, one XX(name, tag, (structured-data parameter names))
 * each; message STREAMKIT_MSG_<name> is the n-th entry and its text starts with "<tag>: ".
 * errmsg_streamkit_tags holds the parameter names by message number, with an empty list
 * first and last.
 */
#define STREAMKIT_MESSAGE_MAP(XX)                                                                  \
    XX(FBUF_POLL, LIBVRX_FBUF_POLL, ("command", "error-message"))                                  \
    XX(FBUF_SELECT, LIBVRX_FBUF_SELECT, ("command", "error-message"))                              \
    XX(FILE_COPY_FAILED, LIBVRX_FILE_COPY_FAILED, ("source-filename", "destination-filename"))     \
    XX(FILE_GENERIC_ERROR, LIBVRX_FILE_GENERIC_ERROR, ("error-message"))                           \
    XX(FILE_SYSTEM_FAIL, LIBVRX_FILE_SYSTEM_FAIL, ("pathname", "error-message"))                   \
    XX(FILE_SYSTEM_SPACE, LIBVRX_FILE_SYSTEM_SPACE, ("pathname"))                                  \
    XX(INVALID_XML_DATA, LIBVRX_INVALID_XML_DATA, ("data"))

/* clang-format off */
enum {
    STREAMKIT_MSG_NONE = 0,
#define STREAMKIT_MSG_NUMBER(name, tag, params) STREAMKIT_MSG_##name,
    STREAMKIT_MESSAGE_MAP(STREAMKIT_MSG_NUMBER)
#undef STREAMKIT_MSG_NUMBER
    STREAMKIT_MSG_LAST
};
/* clang-format on */
CORVO_EXPORT extern const char *const *const errmsg_streamkit_tags[];

#ifdef __cplusplus
}
#endif

#endif /* CORVO_STREAMKIT_H */
