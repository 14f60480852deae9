/*
 * matelink.h - operations on the other routing engines.
 *
 * The management daemon opens management sessions to the other engines of its
 * system by engine name, runs management RPCs on them and relays their replies
 * to its own client. Sessions are the management session library's
 * (struct mgmt_peer); the caller owns every session it opened and closes it
 * with re_close.
 *
 * Engine names are NUL-terminated texts of at most 84 characters; lists of
 * names are arrays of 85-byte slots. A name that begins with "iri5:" is reached
 * over the internal IP network on port 33190; the prefix is removed before the
 * name is used for the session and in messages.
 *
 * Failures are told to the client (cs_error or cs_warning of the session
 * library) after the library has stopped talking to the peer, so that the text
 * always reaches the client.
 */
#ifndef CORVO_MATELINK_H
#define CORVO_MATELINK_H

#include "version_stamp.h"

#ifdef __cplusplus
extern "C" {
#endif

struct mgmt_peer;

#define RE_NAME_SIZE 85        /* one engine-name slot */
#define RE_IRI5_PREFIX "iri5:" /* engines on the internal IP network, port 33190 */
#define RE_MGMT_PORT 38        /* management port of the internal networks */
#define RE_IRI5_PORT 33190     /* management port of "iri5:" engines */

/* Results of re_connect_af. */
enum {
    RE_CONNECT_OK = 0,
    RE_CONNECT_BAD_NAME = 1,
    RE_CONNECT_NO_CONNECTION = 2,
    RE_CONNECT_NO_SESSION = 3,
    RE_CONNECT_REFUSED = 4
};

/*
 * One engine of a multi-engine operation. Arrays of records are the caller's;
 * an array ends at the first record whose session is NULL.
 */
typedef struct re_conn {
    struct mgmt_peer *rc_session; /* session to the engine, NULL when none */
    int rc_connected;             /* 1 when the engine was connected or selected */
    int rc_locked;                /* 1 while this side holds the engine's configuration lock */
    int rc_failed;                /* 1 when an operation on the engine failed */
    int rc_spare[6];              /* cleared with the record; not used */
} re_conn;

/*
 * Opens a session to the engine `name`: chooses a transport (internal network,
 * internal bus or remote command, retried up to five attempts), opens the
 * session and exchanges credentials (once more with "xml-mode pass-thru" when
 * they are refused). af is the address family of remote-command connections.
 * report: 0 tells nothing, 1 tells failures as warnings, other values as errors.
 * Returns RE_CONNECT_*: 0 with *other_re the session. other_re and re_name must
 * not be NULL (the process ends otherwise).
 */
CORVO_EXPORT int re_connect_af(struct mgmt_peer **other_re, char *re_name, int af,
                               int report) CORVO_NOEXCEPT;
/* re_connect_af(other_re, re_name, 41, 2). */
CORVO_EXPORT int re_connect(struct mgmt_peer **other_re, char *re_name) CORVO_NOEXCEPT;
/* re_connect_af(other_re, re_name, 41, quiet == 0 ? 1 : 0). */
CORVO_EXPORT int re_connect_attempt(struct mgmt_peer **other_re, char *re_name,
                                    char quiet) CORVO_NOEXCEPT;
/*
 * Connects each of the count names (85-byte slots) into the records after those
 * that already have a session; a name that cannot be connected is told and uses
 * no record, so the array stays without gaps. Returns 0.
 */
CORVO_EXPORT int connect_all_re(re_conn *array, char *names, int count) CORVO_NOEXCEPT;
/* Connects array[0] to the other engine, then lets the "get_re" hook add engines; its result. */
CORVO_EXPORT int get_all_re(re_conn *array) CORVO_NOEXCEPT;
/*
 * Ends the session to peer (NULL: nothing) with a goodbye, or with <abort/> when
 * the client aborted or the session was abandoned, and closes it. 0, or 1 when
 * the goodbye could not be sent.
 */
CORVO_EXPORT int re_close(struct mgmt_peer *client, struct mgmt_peer *peer) CORVO_NOEXCEPT;
/* Installs the session library's per-record method choosers for client and peer records. */
CORVO_EXPORT void register_rtti_xml_methods(void) CORVO_NOEXCEPT;
/* 1 when *name begins with "iri5:" (with strip set, *name is advanced past it); else 0. */
CORVO_EXPORT int is_iri5_target(char **name, int strip) CORVO_NOEXCEPT;
/* This engine's name, "localhost" inside a container or "unknown". */
CORVO_EXPORT const char *re_get_my_full_name(void) CORVO_NOEXCEPT;
/* The other engine's name, or NULL when no naming has succeeded. The argument is ignored. */
CORVO_EXPORT const char *re_get_other_full_name(void *ignored) CORVO_NOEXCEPT;
/* The other engine's URL stored from a reply, or NULL. */
CORVO_EXPORT const char *get_other_re_url(void) CORVO_NOEXCEPT;
/* Frees the stored URL. */
CORVO_EXPORT void clear_other_re_url(void) CORVO_NOEXCEPT;
/* The user named in the credentials exchange instead of the process's user, or NULL. */
CORVO_EXPORT char *get_cmd_privilege_user(void) CORVO_NOEXCEPT;
/* Stores a copy of user; returns the previous value, which the caller now owns. */
CORVO_EXPORT char *set_cmd_privilege_user(const char *user) CORVO_NOEXCEPT;
/* Frees the current value and stores value (NULL, or what set_cmd_privilege_user returned). */
CORVO_EXPORT void clear_cmd_privilege_user(char *value) CORVO_NOEXCEPT;
/* The ready-made environment text sent instead of a built one, or NULL. */
CORVO_EXPORT const char *get_auth_env(void) CORVO_NOEXCEPT;
/* Stores a copy of text (it should begin with a blank) and returns the copy; NULL on no memory. */
CORVO_EXPORT const char *set_auth_env(const char *text) CORVO_NOEXCEPT;
/* Frees the stored environment text. */
CORVO_EXPORT void clear_auth_env(void) CORVO_NOEXCEPT;

/* ------------------------------------------------------------------------ */
/* Command forwarding and the replies of other engines                      */
/* ------------------------------------------------------------------------ */

/* Results of the remote operations. */
enum {
    RE_DONE = 0,      /* done */
    RE_FAILED = 1,    /* failed or interrupted */
    RE_TIMED_OUT = 60 /* no reply within the time limit (ETIMEDOUT) */
};

/* How a reply is read and relayed to the client (a bit set). */
#define RE_READ_ERRORS_ONLY 0x1 /* relay only error and warning content, once one was seen */
#define RE_READ_SILENT 0x2      /* relay nothing; only waiting and reading can fail */
#define RE_READ_COMMIT_RESULTS                                                                     \
    0x4 /* errors and results open the engine's commit-results section                             \
         */
#define RE_READ_TRANSLATE                                                                          \
    0x8 /* errors relayed as warnings; "syntax error" as "unsupported command" */

/* Operations on the client-side multi-engine results wrapper. */
enum { RE_MULTI_RESET = 0, RE_MULTI_OPEN = 1, RE_MULTI_CLOSE = 2 };

/* The unattended-commit bit of the commit flags: the peer's effective user is "root". */
#define RE_COMMIT_UNATTENDED 0x100000ULL

/*
 * Sends the RPC text rpc (as it stands, not a format) to peer and, with
 * read_reply set, reads the reply (up to 300 seconds) in the read mode mode.
 * 0 for a NULL peer or rpc; otherwise RE_FAILED when the send failed or the
 * client aborted, else the reply's result.
 */
CORVO_EXPORT int re_send_rpc(struct mgmt_peer *client, struct mgmt_peer *peer, const char *rpc,
                             int read_reply, int mode) CORVO_NOEXCEPT;
/*
 * Tells peer the client's login name and effective login name ("root" for an
 * unattended commit) and whether the client speaks NETCONF; reads the reply
 * silently. 0, or the failure of the send or of the reply.
 */
CORVO_EXPORT int set_login_name_other_re(struct mgmt_peer *client, struct mgmt_peer *peer,
                                         unsigned long long flags) CORVO_NOEXCEPT;
/*
 * The client-side wrapper around the results of several engines:
 * RE_MULTI_RESET forgets it, RE_MULTI_OPEN opens it once, RE_MULTI_CLOSE closes
 * it when open (it then stays done until the next reset).
 */
CORVO_EXPORT void re_multi_chassis_result_emit(struct mgmt_peer *client, int op) CORVO_NOEXCEPT;
struct ddl_request; /* the management daemon's parsed command: its client, words, arguments */

/* Member arguments of a command on a virtual chassis (re_get_mchassis_args). */
typedef struct re_member_args {
    char rm_all_members;  /* "all-members" given */
    char rm_member;       /* "member" given */
    int rm_member_number; /* its number */
} re_member_args;

/*
 * Connects to the engine `name`, sends it the operational command (escaped) and
 * relays the reply to the request's client as it arrives, within timeout
 * seconds (negative: 60). With wrap set the reply is bracketed in a
 * multi-engine item named after the engine. 1 when no connection; else
 * RE_DONE, RE_FAILED or RE_TIMED_OUT, after which the session is aborted.
 */
CORVO_EXPORT int re_forward_command(struct ddl_request *request, char *name, const char *command,
                                    int wrap, int timeout) CORVO_NOEXCEPT;
/* As re_forward_command, relaying nothing; the session ends with a goodbye. */
CORVO_EXPORT int re_forward_command_silent(struct ddl_request *request, char *name,
                                           const char *command, int wrap,
                                           int timeout) CORVO_NOEXCEPT;
/*
 * Forwards the command rebuilt from the request, followed by extra (may be
 * NULL), to the engine `name`. 0, or the rebuild's non-zero result; the
 * forward's own outcome has been told to the client.
 */
CORVO_EXPORT int re_build_fwd_cmd(struct ddl_request *request, char *name, int wrap,
                                  const char *extra, int timeout) CORVO_NOEXCEPT;
/*
 * Forwards the rebuilt command to count engines (85-byte slots of names, at
 * most 32): all are connected and sent their command before any reply is read.
 * The first engine (every engine with extra_to_all) gets the command followed by
 * extra. 0, the rebuild's non-zero result, or the result of the first failed
 * connection (all sessions then closed).
 */
CORVO_EXPORT int re_build_fwd_cmd_async(struct ddl_request *request, char *names, int count,
                                        int wrap, const char *extra, int extra_to_all,
                                        int timeout) CORVO_NOEXCEPT;
/*
 * On a switch chassis or a virtual-chassis master, forwards the command to the
 * engines its selection arguments ("chassis", "lcc", "all-chassis", "all-lcc",
 * "all-members", "member"; none: all with default_all) name, inside one
 * multi-engine results wrapper. async sends to all before reading; local_last
 * forwards to this engine last. 0: run the command locally; 1: forwarded.
 */
CORVO_EXPORT int re_run_command(struct ddl_request *request, int wrap, int default_all, char async,
                                char local_last, int timeout) CORVO_NOEXCEPT;
/*
 * Reads the chassis-selection arguments of the request; each pointer may be
 * NULL. chassis is "sfc" on a switch-fabric chassis (its number in sfc_number),
 * else "scc" (sfc_number -1).
 */
CORVO_EXPORT void re_get_mchassis_args(struct ddl_request *request, int *all_chassis, int *all_lcc,
                                       int *lcc, int *lcc_number, int *both_re, int *chassis,
                                       int *sfc_number, int *no_forwarding,
                                       re_member_args *members) CORVO_NOEXCEPT;
/*
 * Connects to the engine `name`, asks it for the tagged reply of rpc_body and
 * writes the content of its element `tag` into the file path (created 0600,
 * never through a symbolic link; one token a line, attributes after the text).
 * A negative timeout means 60 seconds. 0 done (also when the reply holds no such
 * element), 1 failure, 60 time-out.
 */
CORVO_EXPORT int re_store_tag_output_to_file(char *name, const char *rpc_body, const char *tag,
                                             const char *path, int timeout) CORVO_NOEXCEPT;

/* ------------------------------------------------------------------------ */
/* Commit synchronization                                                   */
/* ------------------------------------------------------------------------ */

struct db_handle; /* an open configuration database */

/* The kernel variable that carries the synchronization error state. */
#define RE_CONFIG_SYNC_ERROR_SYSCTL "hw.re.config_sync_error"

/*
 * 1 when "system commit synchronize" is configured in database (NULL: the
 * committed database file, opened and closed here), else 0.
 */
CORVO_EXPORT int get_system_commit_synchronize(struct db_handle *database) CORVO_NOEXCEPT;
/*
 * The software version of the engine `name`, asked over a session to it, into
 * buffer (size bytes, cut at the first line end). 0, or 1 when it could not be
 * had.
 */
CORVO_EXPORT int get_corvo_release_re(char *name, char *buffer, int size) CORVO_NOEXCEPT;
/*
 * 1 when the other engine runs the same software version as this one; else 0
 * with the reason in message (size bytes).
 */
CORVO_EXPORT int check_corvo_version_other_re(char *other_name, char *message,
                                              int size) CORVO_NOEXCEPT;
/*
 * Marks a synchronization as owed to the other engine: creates the pending-sync
 * marker (owed from now), or renews an owed one; force makes it owed in any case.
 */
CORVO_EXPORT void set_pending_sync_other_re(int force) CORVO_NOEXCEPT;
/* 1 when a synchronization was owed (the mark is consumed), else 0. */
CORVO_EXPORT int check_for_pending_sync_other_re(void) CORVO_NOEXCEPT;
/* Publishes the synchronization error state in the kernel, where the platform has it. */
CORVO_EXPORT void re_update_commit_status(int value) CORVO_NOEXCEPT;
/*
 * On the primary chassis of a multi-slice system, tells the secondary chassis of
 * the slices that a new configuration is to be propagated. 0 when there is
 * nothing to do, else 1 (unreachable chassis are skipped).
 */
CORVO_EXPORT int re_notify_all_secondary_chassis(void) CORVO_NOEXCEPT;

/* ------------------------------------------------------------------------ */
/* Remote configuration operations                                          */
/* ------------------------------------------------------------------------ */

/*
 * Each operation sends one RPC on the peer session and reads its reply. Results:
 * 0 done; 1 failed or interrupted; 60 no reply within the time limit. A failure
 * is told to the client after the commit-results section for the peer.
 * "client" is the daemon's client session, "peer" a session of re_connect.
 */

/* Commit-flag bits read by the operations below (the local commit's flags). */
#define RE_COMMIT_CHECK 0x10ULL
#define RE_COMMIT_CONFIRMED 0x20ULL /* with the time in seconds */
#define RE_COMMIT_SYNCHRONIZE 0x200ULL
#define RE_COMMIT_FULL 0x400ULL
#define RE_COMMIT_AT_TIME 0x1000ULL /* with the time; 0 means "reboot" */
#define RE_COMMIT_DETAIL 0x2000ULL
#define RE_COMMIT_NO_LCC 0x20000ULL
#define RE_COMMIT_FORCE 0x400000ULL /* lock with <force/> */
#define RE_COMMIT_NO_CHECK 0x2000000ULL
#define RE_COMMIT_SCRIPTS 0x80000000ULL
#define RE_COMMIT_SYNC_REVISION (1ULL << 32)
#define RE_COMMIT_NO_DELTA_SYNC (1ULL << 33)
#define RE_COMMIT_MEMBER_FAST_SYNC (1ULL << 35)
#define RE_COMMIT_NOTIFY_NAVD (1ULL << 37)
#define RE_COMMIT_NO_ROLLBACK_TRANSLATION (1ULL << 38)
#define RE_COMMIT_SYNCED_VIA_PATCH (1ULL << 39)
#define RE_COMMIT_PREPARE (1ULL << 43)
#define RE_COMMIT_ACTIVATE (1ULL << 44)
#define RE_COMMIT_EPHEMERAL_SYNC (1ULL << 46)
#define RE_COMMIT_EPHEMERAL_SYNCHRONIZE (1ULL << 50)
#define RE_COMMIT_NETCONF_RPC (1ULL << 53)

/* Database types of re_send_open_config_rpc. */
enum { RE_DB_NONE = 0, RE_DB_PRIVATE = 1, RE_DB_DYNAMIC = 2, RE_DB_EPHEMERAL = 3, RE_DB_BATCH = 4 };
/* Load action of re_send_load_rpc: this value loads as an update, every other as an override. */
#define RE_LOAD_ACTION_UPDATE 6

/* Locks the peer's configuration (reason "commit-sync"; <force/> with RE_COMMIT_FORCE). */
CORVO_EXPORT int re_db_lock(struct mgmt_peer *client, struct mgmt_peer *peer,
                            unsigned long long flags) CORVO_NOEXCEPT;
CORVO_EXPORT int re_db_unlock(struct mgmt_peer *client, struct mgmt_peer *peer) CORVO_NOEXCEPT;
/* Loads rollback `number` into the peer's candidate configuration. */
CORVO_EXPORT int re_db_rollback(struct mgmt_peer *client, struct mgmt_peer *peer,
                                unsigned number) CORVO_NOEXCEPT;
/*
 * Asks the peer for its committed revision: *revision becomes a heap copy (the
 * caller frees it; unchanged when the reply has none), *marker 1 when the reply
 * carries the revision marker. 0, 1 or 60.
 */
CORVO_EXPORT int re_db_revision_other_re(struct mgmt_peer *client, struct mgmt_peer *peer,
                                         char **revision, int *marker) CORVO_NOEXCEPT;
/* Stores revision as the local database's revision and sets bit 0x1 in *flags. */
CORVO_EXPORT void re_set_db_revision(const char *revision, int *flags, int a, int b) CORVO_NOEXCEPT;
/*
 * Sends a load by URL (read_reply: and reads the reply, errors only with
 * errors_only). The log's copy of the request shows the URL's password as "****".
 * 0 for a NULL peer or URL.
 */
CORVO_EXPORT int re_send_load_rpc(struct mgmt_peer *client, struct mgmt_peer *peer, const char *url,
                                  int read_reply, int errors_only, int action) CORVO_NOEXCEPT;
/* Sends a merge of the XML difference at url; mode is the reply's read mode. */
CORVO_EXPORT int re_send_load_xml_diff_rpc(struct mgmt_peer *client, struct mgmt_peer *peer,
                                           const char *url, int read_reply,
                                           int mode) CORVO_NOEXCEPT;
/* Opens a configuration database of type RE_DB_* (instance: an ephemeral instance or NULL). */
CORVO_EXPORT int re_send_open_config_rpc(struct mgmt_peer *client, struct mgmt_peer *peer,
                                         unsigned type, const char *instance,
                                         int mode) CORVO_NOEXCEPT;
/* Sends the commit with the options of flags (time: seconds, see the flags); 0 sent, 1 not. */
CORVO_EXPORT int re_commit_send(struct mgmt_peer *client, struct mgmt_peer *peer,
                                unsigned long long flags, int time, const char *log,
                                const char *notify_list) CORVO_NOEXCEPT;
/* Reads the commit's reply, relaying it (quiet: relaying nothing). */
CORVO_EXPORT int re_commit_read_reply(struct mgmt_peer *client, struct mgmt_peer *peer,
                                      int quiet) CORVO_NOEXCEPT;
/* re_commit_send, then re_commit_read_reply when the commit was sent. */
CORVO_EXPORT int re_commit(struct mgmt_peer *client, struct mgmt_peer *peer,
                           unsigned long long flags, int time, const char *log, int quiet,
                           const char *notify_list) CORVO_NOEXCEPT;
/* Reads a load's reply; 0, or 1 after telling the failure. */
CORVO_EXPORT int re_load_config_read_reply(struct mgmt_peer *client,
                                           struct mgmt_peer *peer) CORVO_NOEXCEPT;
/* Connects to engine name and clears its pending commit; 0, or 1 when no connection. */
CORVO_EXPORT int re_clear_commit(struct mgmt_peer *client, char *name) CORVO_NOEXCEPT;
/* As re_clear_commit for a prepared commit, then discards the candidate changes. */
CORVO_EXPORT int re_clear_commit_prepared(struct mgmt_peer *client, char *name) CORVO_NOEXCEPT;
/* Clears the prepared commit on every remote virtual-chassis member, without reading replies. */
CORVO_EXPORT void re_vchassis_clear_commit_prepared(struct mgmt_peer *client) CORVO_NOEXCEPT;
/* Unlocks the record's engine when locked, closes its session and clears the record. */
CORVO_EXPORT void re_close_unlock(struct mgmt_peer *client, re_conn *record) CORVO_NOEXCEPT;
/* re_close_unlock for each record not failed (only_connected: and connected); NULL. */
CORVO_EXPORT void *re_close_unlock_all(struct mgmt_peer *client, re_conn *array,
                                       int only_connected) CORVO_NOEXCEPT;

/* ------------------------------------------------------------------------ */
/* Configuration transfer                                                   */
/* ------------------------------------------------------------------------ */

struct db_handle;

/*
 * Gets this engine's configuration file (path; with ".gz.cx" or ".gz" added as
 * the configuration-file settings say) into the peer's candidate configuration:
 * the peer pulls it (patch_path, when given, first, loaded as a patch) and loads
 * it as an update; when pulling fails the file is pushed inside a load request.
 * no_wait: the load's reply is not read. On a satellite controller, each
 * satellite changed in this commit (database) is then exported through the peer
 * by a child process, at most two at a time, all reaped before the return.
 * Progress lines go to commit_progress(progress, ...). *pulled (when given) is
 * set to 1 when the first pull was loaded. 0 loaded, else failure.
 */
CORVO_EXPORT int re_load_config(struct mgmt_peer *client, struct mgmt_peer *peer, const char *path,
                                const char *patch_path, void *progress, int no_wait,
                                struct db_handle *database, int *pulled) CORVO_NOEXCEPT;
/*
 * Asks the peer to pull the file at path (for satellite, when not NULL, under
 * "/var/db/satellite-sync.lock"); the URL of the peer's copy is then
 * get_other_re_url(). 0 or failure.
 */
CORVO_EXPORT int send_pull_config_rpc_to_other_re(struct mgmt_peer *client, struct mgmt_peer *peer,
                                                  const char *path, void *progress,
                                                  const char *satellite) CORVO_NOEXCEPT;
/* Asks the peer to delete its file at path; 1 for a NULL path, else 0 or failure. */
CORVO_EXPORT int send_delete_file_rpc_to_other_re(struct mgmt_peer *client, struct mgmt_peer *peer,
                                                  const char *path, void *progress) CORVO_NOEXCEPT;

/* ------------------------------------------------------------------------ */
/* Packages, scripts and reboots on other engines                           */
/* ------------------------------------------------------------------------ */

/*
 * The package requests below send one RPC on the caller's session and leave the
 * reply unread; re_package_read_reply relays it to the client and gives the
 * package result. Each gives 0 when the request went out, non-zero otherwise.
 * Package names are sent as element text (escaped).
 */
CORVO_EXPORT int re_package_send(struct mgmt_peer *peer, const char *rpc_body) CORVO_NOEXCEPT;
CORVO_EXPORT int re_package_rollback_send(struct mgmt_peer *peer) CORVO_NOEXCEPT;
CORVO_EXPORT int re_package_storage_cleanup_send(struct mgmt_peer *peer) CORVO_NOEXCEPT;
CORVO_EXPORT int re_package_check_pending_install_send(struct mgmt_peer *peer) CORVO_NOEXCEPT;
/* Adds package on the engine; an engine that is this one gets the local placement option. */
CORVO_EXPORT int re_package_add_send(struct mgmt_peer *peer, const char *package, int delay_restart,
                                     int no_validate) CORVO_NOEXCEPT;
CORVO_EXPORT int re_package_verify_send(struct mgmt_peer *peer, const char *package) CORVO_NOEXCEPT;
/* Relays the reply of a package request (up to 30 minutes); the relay's failure, else the
 * number the engine gave as package result. */
CORVO_EXPORT int re_package_read_reply(struct mgmt_peer *client,
                                       struct mgmt_peer *peer) CORVO_NOEXCEPT;

/* The caller's log function of the screened command forwarders. */
typedef void (*re_cmd_log_fn)(int priority, const char *format, ...);

/*
 * Runs command (escaped) on engine name and relays its output; tokens that report
 * a failure ("ERROR:" for software add; "warning" or "error" for the master
 * switch) are counted and, with mode 1, shown to the client under the engine's
 * name. mode 2 wraps the whole relayed output per engine instead. The last text
 * token is copied into text (size bytes, cut to fit). timeout below 0 means 60
 * seconds. -1 when the engine could not be connected, else the screened count.
 */
CORVO_EXPORT int re_request_system_software_add_command(struct ddl_request *request, char *name,
                                                        const char *command, char *text, int size,
                                                        int timeout, unsigned mode,
                                                        re_cmd_log_fn log) CORVO_NOEXCEPT;
CORVO_EXPORT int re_request_chassis_master_switch_command(struct ddl_request *request, char *name,
                                                          const char *command, char *text, int size,
                                                          int timeout, unsigned mode,
                                                          re_cmd_log_fn log) CORVO_NOEXCEPT;

/*
 * Free space of the engine's file system mounted at path ("/var/" matches "/var")
 * into *size. 0 found, 1 not found or failure, 60 no reply within 60 seconds, 22
 * (EINVAL) the reply could not be read.
 */
CORVO_EXPORT int re_disk_usage(struct mgmt_peer *client, struct mgmt_peer *peer, const char *path,
                               long long *size) CORVO_NOEXCEPT;

/* Which records of the array a script push serves. */
enum {
    RE_PUSH_CONNECTED = 0,     /* records marked connected */
    RE_PUSH_NOT_CONNECTED = 1, /* records not marked connected */
    RE_PUSH_ALL = 2            /* every record (any other value too) */
};

/* Where and to whom a script push goes. */
typedef struct re_push_options {
    int rpo_mode;         /* RE_PUSH_* */
    void *rpo_progress;   /* commit-progress handle for the progress lines, or NULL */
    const char *rpo_base; /* the archive's root; the destination with rpo_base_is_dest */
    int rpo_base_is_dest; /* unpack into rpo_base instead of RE_SCRIPTS_DESTINATION */
} re_push_options;

#define RE_SCRIPTS_DESTINATION "/var/run/scripts"

/*
 * Copies the local archive to "/var/tmp/<archive_name>" on the engine of peer
 * (hook "ui_hook_rcp_wait_file") and asks the engine to unpack it into the
 * destination and delete it. The reply is left for the caller. 0 when the request
 * went out; otherwise the session is closed and the copy's or the send's failure
 * is given.
 */
CORVO_EXPORT int push_and_extract_files(struct mgmt_peer *client, struct mgmt_peer *peer,
                                        const char *archive_name, const char *local_path,
                                        re_push_options *options) CORVO_NOEXCEPT;
/*
 * Packs the scripts below directory (its subdirectories op, commit, event, snmp,
 * jet and lib when it is named "scripts") into one archive, pushes it to the
 * selected engines of array (NULL: this process connects to the other engines
 * and closes those sessions again) and reads every engine's extract result.
 * Stops at the first engine that fails and marks it failed; its session stays
 * open for the caller. 0 when every selected engine has its scripts (or there
 * were none); otherwise the first failure.
 */
CORVO_EXPORT int push_all_scripts_to_other_re(struct mgmt_peer *client, const char *directory,
                                              re_conn *array, int selection,
                                              re_push_options *options) CORVO_NOEXCEPT;

/* Host flags of the reboot requests. */
#define RE_REBOOT_HOST 0x1      /* act on the host: the host request, or <hypervisor/> */
#define RE_REBOOT_FAST_BOOT 0x2 /* <fast-boot/> where the host request is not used */

/*
 * Reboots, halts (halt) or powers off (power_off) engine name; at, in, message,
 * media and slice may be NULL; extra is markup added to the request as given.
 * 0 on success, else 1 or the failure of the request.
 */
CORVO_EXPORT int re_reboot_halt(struct mgmt_peer *client, char *name, int halt, int power_off,
                                const char *at, const char *in, const char *message, int force,
                                const char *media, const char *slice, int host_flags,
                                int no_forwarding, const char *extra) CORVO_NOEXCEPT;

/* The management daemon's parsed reboot command. */
typedef struct re_reboot_request {
    const char *rr_at;      /* time, or NULL */
    const char *rr_in;      /* delay, or NULL */
    const char *rr_message; /* message to the users, or NULL */
    const char *rr_media;   /* boot media, or NULL */
    const char *rr_slice;   /* boot slice, or NULL */
    int rr_sfc_number;      /* switch-fabric chassis number */
    int rr_halt;
    int rr_force;
    int rr_power_off;
    int rr_host_flags; /* RE_REBOOT_* */
} re_reboot_request;

/* The reboot command for the other engine of this chassis; 0 success, 1 failure. */
CORVO_EXPORT int opsd_reboot_other_command(struct mgmt_peer *client,
                                           const re_reboot_request *request) CORVO_NOEXCEPT;

/* ------------------------------------------------------------------------ */
/* Ephemeral configuration instances                                        */
/* ------------------------------------------------------------------------ */

struct db_ephemeral_handle; /* the configuration database's ephemeral-revision handle */

/*
 * Asks the engine of peer for the commit revision of the ephemeral instance
 * ("default" is the default instance) and, when version is given, its software
 * version. *revision and *version get heap copies the caller frees (NULL when
 * the reply had none; texts after an error in the reply are not taken). 0 on
 * success (also, without asking, for a NULL revision pointer or instance), 1 on
 * failure, 60 when no reply came within 60 seconds.
 */
CORVO_EXPORT int re_get_ephemeral_commit_revision(struct mgmt_peer *client, struct mgmt_peer *peer,
                                                  const char *instance, char **revision,
                                                  char **version) CORVO_NOEXCEPT;
/*
 * Has the engine export the ephemeral instance to remote_path on that engine,
 * or, with to_local and no path, to a local file of its own choice; the reply is
 * relayed. 1 for a NULL peer or instance, or without a path and to_local; else
 * the result of the request.
 */
CORVO_EXPORT int get_ephemeral_configuration_from_re(struct mgmt_peer *client,
                                                     struct mgmt_peer *peer, const char *instance,
                                                     int to_local,
                                                     const char *remote_path) CORVO_NOEXCEPT;
/*
 * 1 when the local ephemeral revision of handle equals peer_revision (the peer
 * is up to date: a patch can be used), else 0. *number_text, when given, gets a
 * heap copy of the local commit number in decimal (the caller frees it), or NULL.
 */
CORVO_EXPORT int re_can_use_ephemeral_patch_sync(const struct db_ephemeral_handle *handle,
                                                 const char *peer_revision,
                                                 char **number_text) CORVO_NOEXCEPT;

/*
 * This library's tagged messages, one XX(name, tag, (structured-data parameter names))
 * each; message MATELINK_MSG_<name> is the n-th entry and its text starts with "<tag>: ".
 * errmsg_matelink_tags holds the parameter names by message number, with an empty list
 * first and last; errmsg_matelink_tags_0 to errmsg_matelink_tags_4 are its rows.
 */
#define MATELINK_MESSAGE_MAP(XX)                                                                   \
    XX(COMMIT_LOAD_PATCH_FAILED, UI_COMMIT_LOAD_PATCH_FAILED, ())                                  \
    XX(SCRIPTS_COPY_FAILED, UI_SCRIPTS_COPY_FAILED, ("peer-name"))                                 \
    XX(SEND_LOAD_RPC, UI_SEND_LOAD_RPC, ("peer-name", "message"))

/* clang-format off */
enum {
    MATELINK_MSG_NONE = 0,
#define MATELINK_MSG_NUMBER(name, tag, params) MATELINK_MSG_##name,
    MATELINK_MESSAGE_MAP(MATELINK_MSG_NUMBER)
#undef MATELINK_MSG_NUMBER
    MATELINK_MSG_LAST
};
/* clang-format on */
CORVO_EXPORT extern const char *const *const errmsg_matelink_tags[];
CORVO_EXPORT extern const char *const errmsg_matelink_tags_0[];
CORVO_EXPORT extern const char *const errmsg_matelink_tags_1[];
CORVO_EXPORT extern const char *const errmsg_matelink_tags_2[];
CORVO_EXPORT extern const char *const errmsg_matelink_tags_3[];
CORVO_EXPORT extern const char *const errmsg_matelink_tags_4[];

#ifdef __cplusplus
}
#endif

#endif /* CORVO_MATELINK_H */
