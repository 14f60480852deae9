/*
 * mgmt_session.h - the management daemon's session library: sessions to the
 * daemon's client and to the management daemons of other routing engines, XML
 * output and token input on them, and the reports made to the client.
 *
 * A session is a pair of stdio streams on one connected stream socket: the
 * input stream is read through a read buffer (fbuf) as XML tokens, the output
 * stream is written and flushed line by line. The write stream should sit on its
 * own duplicate of the socket's descriptor, so that closing the session closes
 * each descriptor once.
 *
 * The XML calls write and read through three I/O methods (send, get, end of
 * input) that the caller may replace as a set: the session operations of the
 * peer-engine library install the peer methods while they talk to another
 * engine ("peer mode") and reinstall the previous ones afterwards. Reports to
 * the client (cs_error, cs_warning) made while the peer methods are installed
 * are counted: the text of a report belongs to the client, never to a peer.
 *
 * The opening exchange of a session: the client writes
 *   <?xml version="1.0" encoding="us-ascii"?>\n<session-hello host="H" version="1"/>\n
 * and the exchange succeeds when the peer's first element is session-hello.
 */
#ifndef CORVO_PLATFORM_MGMT_SESSION_H
#define CORVO_PLATFORM_MGMT_SESSION_H

#include <stddef.h>
#include <stdio.h>

#include "platform_export.h"

#ifdef __cplusplus
extern "C" {
#endif

struct fbuf;

/* Kinds of session records (the first word of each), as get_mgmt_interface_type tells them. */
#define MGMT_IF_CLIENT_SOCKET 0 /* struct mgmt_sock */
#define MGMT_IF_PEER 1          /* struct mgmt_peer */

/* The one session state with a meaning: abandoned after a time-out; closing sends <abort/>. */
#define MGMT_PEER_STATE_ABANDONED 5

/* A session on two stdio streams of one socket. */
typedef struct mgmt_peer {
    int mp_kind;                 /* MGMT_IF_PEER */
    int mp_state;                /* 0, or MGMT_PEER_STATE_ABANDONED */
    FILE *mp_in;                 /* input stream; read only through mp_fbuf */
    FILE *mp_out;                /* output stream */
    struct fbuf *mp_fbuf;        /* reader on the input stream's descriptor */
    char *mp_name;               /* copy of the name given at creation, or NULL */
    FILE *mp_in2;                /* client session: a second input stream, NULL when none */
    struct mgmt_peer *mp_second; /* client session: a second session, NULL when none */
} mgmt_peer;

/* A client socket record of the daemon: a reader and an output stream. */
typedef struct mgmt_sock {
    int ms_kind; /* MGMT_IF_CLIENT_SOCKET */
    struct fbuf *ms_fbp;
    FILE *ms_out;
} mgmt_sock;

/* ------------------------------------------------------------------------ */
/* Sessions                                                                 */
/* ------------------------------------------------------------------------ */

/* Session on the streams (owned from now on); name is copied (may be NULL); flags must be 0.
 * NULL on failure, the streams then still the caller's. */
PLATFORM_EXPORT mgmt_peer *mgmt_peer_create(FILE *in, FILE *out, const char *name,
                                            int flags) PLATFORM_NOEXCEPT;
/* Closes both streams and the reader, frees the session; NULL is ignored. */
PLATFORM_EXPORT void mgmt_peer_close(mgmt_peer *s) PLATFORM_NOEXCEPT;
/* The name given at creation, or NULL. */
PLATFORM_EXPORT const char *mgmt_peer_name(mgmt_peer *s) PLATFORM_NOEXCEPT;
/* The session's input reader; which is 0 for a peer session, 1 for a client session. */
PLATFORM_EXPORT struct fbuf *mgmt_peer_get_fbuf(mgmt_peer *s, int which) PLATFORM_NOEXCEPT;
/*
 * Handles what the client sent while an operation runs, without waiting: an
 * <abort/> sets the client record's abort flag. Non-zero when the client asked
 * to stop (abort, or its input ended); 0 when it sent nothing.
 */
PLATFORM_EXPORT int mgmt_peer_process_unsolicited(mgmt_peer *s, int flags) PLATFORM_NOEXCEPT;
/* Flushes the output; non-zero when the flush failed or the client asked to abort. */
PLATFORM_EXPORT int mgmt_peer_flush_output(mgmt_peer *s) PLATFORM_NOEXCEPT;
/* Makes the session's descriptors non-blocking (on) or blocking; returns the previous setting. */
PLATFORM_EXPORT int mgmt_peer_set_nonblocking(mgmt_peer *s, int on) PLATFORM_NOEXCEPT;
/* Input time limit in seconds; 0 or less waits without limit. */
PLATFORM_EXPORT int mgmt_peer_get_stream_in_timeout(mgmt_peer *s) PLATFORM_NOEXCEPT;
/* Sets the input time limit; returns the previous one. */
PLATFORM_EXPORT int mgmt_peer_set_stream_in_timeout(mgmt_peer *s, int seconds) PLATFORM_NOEXCEPT;
/* The kind word at the start of a session record (MGMT_IF_*), or -1 for NULL. */
PLATFORM_EXPORT int get_mgmt_interface_type(const void *record) PLATFORM_NOEXCEPT;

/* ------------------------------------------------------------------------ */
/* I/O methods                                                              */
/* ------------------------------------------------------------------------ */

/* Writes length bytes of text to the session and flushes; 0, or -1 with errno. */
typedef int (*xml_send_method_t)(void *s, const char *text, size_t length);
/* Next XML token of the session (fbuf_get_xml's contract); NULL at end of input. */
typedef char *(*xml_get_method_t)(void *s, int *type, char **attributes, int flags);
/* Non-zero when the session's input has ended. */
typedef int (*xml_eof_method_t)(void *s);
/* Per-record method choosers: a method for the record, or NULL for the installed one. */
typedef xml_send_method_t (*xml_rtti_send_chooser_t)(void *s);
typedef xml_get_method_t (*xml_rtti_get_chooser_t)(void *s);
typedef xml_eof_method_t (*xml_rtti_eof_chooser_t)(void *s);

/* Install a method for all following XML calls; return the previous one. */
PLATFORM_EXPORT xml_get_method_t xml_set_get_method(xml_get_method_t method) PLATFORM_NOEXCEPT;
PLATFORM_EXPORT xml_eof_method_t xml_set_eof_method(xml_eof_method_t method) PLATFORM_NOEXCEPT;
PLATFORM_EXPORT xml_send_method_t xml_set_send_method(xml_send_method_t method) PLATFORM_NOEXCEPT;
/* Install the choosers asked first by every XML call (NULL removes); return the previous one. */
PLATFORM_EXPORT xml_rtti_send_chooser_t xml_set_rtti_send_metod(xml_rtti_send_chooser_t chooser)
    PLATFORM_NOEXCEPT;
PLATFORM_EXPORT xml_rtti_get_chooser_t xml_set_rtti_get_method(xml_rtti_get_chooser_t chooser)
    PLATFORM_NOEXCEPT;
PLATFORM_EXPORT xml_rtti_eof_chooser_t xml_set_rtti_eof_method(xml_rtti_eof_chooser_t chooser)
    PLATFORM_NOEXCEPT;

/* The methods installed at start: client sessions of either kind. */
PLATFORM_EXPORT int mgmt_client_send_line(void *s, const char *text,
                                          size_t length) PLATFORM_NOEXCEPT;
PLATFORM_EXPORT char *mgmt_client_get_xml(void *s, int *type, char **attributes,
                                          int flags) PLATFORM_NOEXCEPT;
PLATFORM_EXPORT int mgmt_client_eof(void *s) PLATFORM_NOEXCEPT;
/* The methods of peer sessions (struct mgmt_peer). */
PLATFORM_EXPORT int mgmt_peer_send_line(void *s, const char *text, size_t length) PLATFORM_NOEXCEPT;
PLATFORM_EXPORT char *mgmt_peer_get_xml(void *s, int *type, char **attributes,
                                        int flags) PLATFORM_NOEXCEPT;
PLATFORM_EXPORT int mgmt_peer_eof(void *s) PLATFORM_NOEXCEPT;
/* The send and get methods of client socket records (struct mgmt_sock). */
PLATFORM_EXPORT int ms_peer_send_line(void *s, const char *text, size_t length) PLATFORM_NOEXCEPT;
PLATFORM_EXPORT char *mgmt_sock_get_xml(void *s, int *type, char **attributes,
                                        int flags) PLATFORM_NOEXCEPT;
/* 1 while the peer send method is the installed one ("peer mode"). */
PLATFORM_EXPORT int mgmt_peer_methods_installed(void) PLATFORM_NOEXCEPT;

/* ------------------------------------------------------------------------ */
/* XML output and input                                                     */
/* ------------------------------------------------------------------------ */

/* Option values of the output calls; recorded by the callers' contract, the text is written
 * as formatted. */
#define XML_OPT_DATA 1 /* element text */
#define XML_OPT_TAG 4  /* markup */

/* Formats and writes the text verbatim; 0 on success. */
PLATFORM_EXPORT int xml_send(void *s, int opts, const char *fmt, ...) PLATFORM_NOEXCEPT
    __attribute__((format(printf, 3, 4)));
/* "<tag" + (" " + attributes when attr_fmt is given) + ">"; 0 on success. */
PLATFORM_EXPORT int xml_send_open(void *s, const char *tag, int opts, const char *attr_fmt,
                                  ...) PLATFORM_NOEXCEPT __attribute__((format(printf, 4, 5)));
/* "</tag>"; 0 on success. */
PLATFORM_EXPORT int xml_send_close(void *s, const char *tag, int opts) PLATFORM_NOEXCEPT;
/*
 * "<tag>text</tag>" with the text escaped. The text is formatted from fmt, or,
 * when fmt is NULL, is the first variable argument (a const char *) as it stands.
 */
PLATFORM_EXPORT int xml_send_all(void *s, const char *tag, int opts, const char *fmt,
                                 ...) PLATFORM_NOEXCEPT;
/* Free text to the client, escaped; 0 on success. */
PLATFORM_EXPORT int xml_output(void *s, const char *fmt, ...) PLATFORM_NOEXCEPT
    __attribute__((format(printf, 2, 3)));
/* Element text, escaped, ended with a line feed; 0 on success. */
PLATFORM_EXPORT int xml_cxo_data(void *s, int opts, const char *fmt, ...) PLATFORM_NOEXCEPT
    __attribute__((format(printf, 3, 4)));
/* "<rpc><tag>" + escaped text + "</tag></rpc>\n"; attributes must be NULL; 0 on success. */
PLATFORM_EXPORT int xml_send_rpc(void *s, int opts, const char *tag, const char *attributes,
                                 const char *fmt, ...) PLATFORM_NOEXCEPT
    __attribute__((format(printf, 5, 6)));

/* Bits of *options of xml_input_match. */
#define XML_INPUT_MULTILINE 0x01  /* character data may span lines */
#define XML_INPUT_ATTRIBUTES 0x10 /* return the attributes of tags */
#define XML_INPUT_PREFIXED 0x20   /* element names keep their prefix (always so) */

/*
 * Next token of the session through the installed get method: *type gets the
 * token type (FBUF_XML_*), *name the token text, *attributes the attributes when
 * *options has XML_INPUT_ATTRIBUTES (else NULL). Processing instructions,
 * comments, no-op tokens, end-of-message markers and white-space-only text are
 * skipped. Non-zero with a token; 0 at end of input, on a time-out or a
 * malformed tag. expect must be 0.
 */
PLATFORM_EXPORT int xml_input_match(void *s, int expect, int *type, char **name, char **attributes,
                                    int *options) PLATFORM_NOEXCEPT;
/*
 * The opening exchange on a new session (host: this engine's name, escaped in
 * the hello). one must point at an int holding 1; size is the reply buffer size
 * of the caller (64). 0 when the peer's first element was its hello; non-zero
 * for an error element, end of input or a time-out.
 */
PLATFORM_EXPORT int xml_initial_handshake(void *s, const char *host, int *one,
                                          int size) PLATFORM_NOEXCEPT;
/* Length of text escaped for XML ('&', '<', '>', '"'), or 0 when nothing needs escaping. */
PLATFORM_EXPORT size_t xml_escaped_size(const char *text, int flags,
                                        int reserved) PLATFORM_NOEXCEPT;
/* Writes text escaped into dst (size bytes with the terminator); 0, or non-zero when it does not
 * fit. */
PLATFORM_EXPORT int xml_escape(char *dst, size_t size, const char *text, int flags,
                               int reserved) PLATFORM_NOEXCEPT;
/* " xmlns=\"uri\"" / " xmlns:prefix=\"uri\"", in a buffer valid until the next call of either. */
PLATFORM_EXPORT const char *xml_attr_xmlns(const char *uri) PLATFORM_NOEXCEPT;
PLATFORM_EXPORT const char *xml_attr_named_xmlns(const char *uri,
                                                 const char *prefix) PLATFORM_NOEXCEPT;
/* Commit-results section for engine name: recorded, and a results-section element written. */
PLATFORM_EXPORT int xml_emit_commit_results(void *s, int flags, int style,
                                            const char *name) PLATFORM_NOEXCEPT;
/* Non-zero for the error and warning element names and the elements inside them. */
PLATFORM_EXPORT int is_xml_error_tag(const char *name) PLATFORM_NOEXCEPT;

/* ------------------------------------------------------------------------ */
/* The client and reports to it                                             */
/* ------------------------------------------------------------------------ */

/* The management daemon's record of its current client. Strings are the caller's. */
typedef struct cs_client {
    const char *cc_rcmd_user;       /* user for remote commands over IPv4, or NULL */
    const char *cc_effective_login; /* effective login name, or NULL */
    const char *cc_login;           /* login name, or NULL */
    const char *cc_cwd;             /* current directory, or NULL */
    int cc_abort;                   /* set when the client aborted */
    int cc_netconf[3];              /* NETCONF client-mode indications */
    int cc_no_satellite_export;     /* suppresses satellite export */
} cs_client;

PLATFORM_EXPORT extern cs_client cs_client_data;

/* Sets the session that reports go to (NULL: none); returns the previous one. */
PLATFORM_EXPORT mgmt_peer *mgmt_client_set(mgmt_peer *client) PLATFORM_NOEXCEPT;

/* Reports to the client: "<xnm:error><message>T</message></xnm:error>\n" (or xnm:warning). */
PLATFORM_EXPORT void cs_error(const char *fmt, ...) PLATFORM_NOEXCEPT
    __attribute__((format(printf, 1, 2)));
PLATFORM_EXPORT void cs_warning(const char *fmt, ...) PLATFORM_NOEXCEPT
    __attribute__((format(printf, 1, 2)));
/* Trace text of a category; kept in the record below. */
PLATFORM_EXPORT void cs_traceout(const char *category, const char *text) PLATFORM_NOEXCEPT;

/* The record of reports, traces and commit-results sections, for tests. */
enum mgmt_report_kind {
    MGMT_REPORT_ERROR = 1,
    MGMT_REPORT_WARNING = 2,
    MGMT_REPORT_TRACE = 3,
    MGMT_REPORT_COMMIT_RESULTS = 4
};
/* Number of records kept (the oldest go beyond 256). */
PLATFORM_EXPORT int mgmt_report_count(void) PLATFORM_NOEXCEPT;
/* Kind and text of record i (0 the oldest kept); NULL out of range. For traces the text is
 * "category: text"; for sections "flags name". */
PLATFORM_EXPORT const char *mgmt_report_text(int i, int *kind) PLATFORM_NOEXCEPT;
/* Reports (errors and warnings) made while the peer methods were installed. */
PLATFORM_EXPORT int mgmt_report_in_peer_mode(void) PLATFORM_NOEXCEPT;
/* Forgets every record and the peer-mode count. */
PLATFORM_EXPORT void mgmt_report_clear(void) PLATFORM_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* CORVO_PLATFORM_MGMT_SESSION_H */
