/*
 * cfgdb.h - the management daemon's configuration database and its parsed
 * request record, as the peer-engine operations use them.
 *
 * The database is an in-memory tree of objects loaded from a small text file
 * (db_open) or from text (cfgdb_load_text). Each object has a name, an optional
 * value and children in file order; an object may be marked inactive (the
 * lookups below never see it) and may carry flag bits, of which
 * DOP_FLAG_CHANGED marks "changed in the commit being made".
 *
 * Tree text: one statement per line; blank lines and lines starting with '#'
 * are skipped; leading blanks do not matter.
 *   name [value] {      opens a container (its children follow)
 *   name [value];       a leaf (a value-less leaf is a presence statement)
 *   }                   closes the innermost container
 * A value is one word without blanks, ';', '{', '}' or '"', or a double-quoted
 * text in which \" and \\ stand for " and \. A statement may begin with the
 * markers "inactive:" (the object is inactive) and "+" (DOP_FLAG_CHANGED), in
 * that order, e.g.
 *   system {
 *       commit {
 *           synchronize;
 *       }
 *   }
 *   chassis {
 *       satellite {
 *           + entry {
 *               satellite-name sat-a;
 *           }
 *       }
 *   }
 * A malformed line, an unclosed container or more than 64 nested containers
 * fails the load (errno EINVAL).
 *
 * References: db_find_by_name, db_get_child_by_name_active and
 * ddl_groups_create take a reference on what they return, released by
 * db_clear_ref / ddl_clear_ref / ddl_groups_destroy; cfgdb_refs_held counts
 * what is still held, so that tests catch a leaked reference. db_root_get and
 * db_traverse_container lend their objects without a reference. Objects live
 * until db_close.
 *
 * The parsed request record holds the client session, the command words and an
 * ordered list of arguments (name → value). A flag argument's value is its own
 * name, so "has a value" (ddl_get_value_length > 0) holds for every given
 * argument. The command text rebuilt from a request is the words, then each
 * remaining argument as "name" (flags) or "name value", joined by single blanks;
 * a value with blanks or quotes is written double-quoted with \" and \\.
 *
 * Nothing here locks; callers serialise access, as the daemon's one thread does.
 */
#ifndef CORVO_PLATFORM_CFGDB_H
#define CORVO_PLATFORM_CFGDB_H

#include <stddef.h>

#include "platform_export.h"

#ifdef __cplusplus
extern "C" {
#endif

struct mgmt_peer;

typedef struct db_handle db_handle; /* an open database */
typedef struct db_obj db_obj;       /* one object of its tree */
typedef struct ddl_request ddl_request;

/* Flag bits of an object, as dop_test_flags_version tests them. */
#define DOP_FLAG_CHANGED 0x4 /* changed in the commit being made */

/* ------------------------------------------------------------------------ */
/* The database                                                             */
/* ------------------------------------------------------------------------ */

/* Opens the database file (tree text above); the four further arguments must be 0. NULL with
 * errno on failure (the file's open error, EINVAL for bad text, ENOMEM). */
PLATFORM_EXPORT db_handle *db_open(const char *path, int flags, int mode, void *reserved1,
                                   void *reserved2) PLATFORM_NOEXCEPT;
/* Closes the database and frees every object, held references included; NULL is ignored. */
PLATFORM_EXPORT void db_close(db_handle *db) PLATFORM_NOEXCEPT;
/* The root object (lent, no reference); NULL for a NULL database. */
PLATFORM_EXPORT db_obj *db_root_get(db_handle *db) PLATFORM_NOEXCEPT;
/*
 * Walks path, a NULL-terminated array of object names, down from `from`
 * (inactive objects are not seen); the three further arguments must be 0.
 * The object found, with a reference; NULL when any step is missing.
 */
PLATFORM_EXPORT db_obj *db_find_by_name(db_handle *db, db_obj *from, const char *const *path,
                                        int flags, void *reserved1,
                                        void *reserved2) PLATFORM_NOEXCEPT;
/* The first active child of obj named name, with a reference; NULL when none. */
PLATFORM_EXPORT db_obj *db_get_child_by_name_active(db_handle *db, db_obj *obj,
                                                    const char *name) PLATFORM_NOEXCEPT;
/* Drops count references on obj (at most those held); NULL is ignored. */
PLATFORM_EXPORT void db_clear_ref(db_handle *db, db_obj *obj, int count) PLATFORM_NOEXCEPT;
/* The active child after prev in container (the first for prev NULL), lent; NULL at the end. */
PLATFORM_EXPORT db_obj *db_traverse_container(db_handle *db, db_obj *container,
                                              db_obj *prev) PLATFORM_NOEXCEPT;
/* The object's name, or NULL for NULL. */
PLATFORM_EXPORT const char *db_obj_name(const db_obj *obj) PLATFORM_NOEXCEPT;
/* The object's value text, or NULL when it has none (or obj is NULL). */
PLATFORM_EXPORT const char *db_obj_value(const db_obj *obj) PLATFORM_NOEXCEPT;
/* The value text of obj's first active child named name; NULL when no such child or value. */
PLATFORM_EXPORT const char *db_get_child_value_string(db_handle *db, db_obj *obj,
                                                      const char *name) PLATFORM_NOEXCEPT;
/*
 * The object's value as a one-byte boolean: 1 for a present value-less
 * statement and for "true", "yes", "on", "enable" or "1"; 0 for any other value
 * and for NULL.
 */
PLATFORM_EXPORT unsigned char db_obj_value_bool(const db_obj *obj) PLATFORM_NOEXCEPT;

/* The configuration groups applied below root: a view (with a reference) that the lookups
 * take like an object. The tree text has no groups, so the view is root itself. */
PLATFORM_EXPORT db_obj *ddl_groups_create(db_handle *db, db_obj *root, int flags) PLATFORM_NOEXCEPT;
/* Releases a view of ddl_groups_create; NULL is ignored. */
PLATFORM_EXPORT void ddl_groups_destroy(db_handle *db, db_obj *groups) PLATFORM_NOEXCEPT;
/* Drops one reference on obj; NULL is ignored. */
PLATFORM_EXPORT void ddl_clear_ref(db_handle *db, db_obj *obj) PLATFORM_NOEXCEPT;
/* Non-zero when obj carries any of flags in version (0: the commit being made; any other
 * version gives 0). */
PLATFORM_EXPORT int dop_test_flags_version(const db_obj *obj, int version,
                                           unsigned flags) PLATFORM_NOEXCEPT;

/* ------------------------------------------------------------------------ */
/* Commit revision                                                          */
/* ------------------------------------------------------------------------ */

#define DB_REVISION_SIZE 128       /* the revision text and its terminator */
#define DB_COMMIT_REVISION_SET 0x1 /* bit of the caller's flags: a revision was stored */

/* The commit revision record: the revision text, then the two values of the commit. */
typedef struct db_commit_revision {
    char dcr_revision[DB_REVISION_SIZE];
    int dcr_value_a;
    int dcr_value_b;
    char dcr_reserved[120];
} db_commit_revision; /* 256 bytes */

/* The revision of the current configuration (process-wide); "" when none, never NULL. */
PLATFORM_EXPORT const char *db_get_revision(void) PLATFORM_NOEXCEPT;
/* Stores the record's revision text as the current revision; 0, or -1 (EINVAL) for NULL. */
PLATFORM_EXPORT int db_set_revision(const db_commit_revision *record) PLATFORM_NOEXCEPT;
/* Zeroes the record, keeps a and b in it and clears DB_COMMIT_REVISION_SET in *flags (when
 * flags is not NULL); NULL record is ignored. */
PLATFORM_EXPORT void db_clear_commit_revision_data(db_commit_revision *record, int *flags, int a,
                                                   int b) PLATFORM_NOEXCEPT;

/* The ephemeral-revision parse handle: the revision text of an ephemeral instance and its
 * commit number. */
typedef struct db_ephemeral_handle {
    const char *deh_revision; /* NULL when the instance has none */
    int deh_number;
} db_ephemeral_handle;

/*
 * The handle's revision: *revision gets a heap copy (the caller frees it) or
 * NULL when the handle has none, *number the commit number (either pointer may
 * be NULL); flags must be 0. 0 on success; -1 (EINVAL) for a NULL handle,
 * -1 (ENOMEM) when the copy fails.
 */
PLATFORM_EXPORT int db_ephemeral_commit_revision_parse(const db_ephemeral_handle *handle, int flags,
                                                       char **revision,
                                                       int *number) PLATFORM_NOEXCEPT;

/* ------------------------------------------------------------------------ */
/* The parsed request                                                       */
/* ------------------------------------------------------------------------ */

/* The client session of the request (may be NULL). */
PLATFORM_EXPORT struct mgmt_peer *ddl_request_client(const ddl_request *req) PLATFORM_NOEXCEPT;
/* Length of the argument's value; 0 when the request has no such argument (or req is NULL). */
PLATFORM_EXPORT int ddl_get_value_length(const ddl_request *req,
                                         const char *name) PLATFORM_NOEXCEPT;
/* The argument's value, valid until it is removed or the request freed; NULL when absent. */
PLATFORM_EXPORT const char *ddl_get_value_string(const ddl_request *req,
                                                 const char *name) PLATFORM_NOEXCEPT;
/* Removes the argument from the request; 0, or 1 when it had no such argument. */
PLATFORM_EXPORT int ddl_build_remove_arg(ddl_request *req, const char *name) PLATFORM_NOEXCEPT;
/*
 * Writes the command text rebuilt from the request (see above) into buf; 0, or
 * non-zero (buf then holds "" when size > 0) when it does not fit size bytes
 * with the terminator or req or buf is NULL.
 */
PLATFORM_EXPORT int ddl_build_original_command(const ddl_request *req, char *buf,
                                               size_t size) PLATFORM_NOEXCEPT;

/* ------------------------------------------------------------------------ */
/* Controls for tests and tools                                             */
/* ------------------------------------------------------------------------ */

/* A database from tree text (the format above), as db_open makes it from a file; NULL with
 * errno (EINVAL, ENOMEM). */
PLATFORM_EXPORT db_handle *cfgdb_load_text(const char *text) PLATFORM_NOEXCEPT;
/* References still held on objects of db (0 once every caller released what it took). */
PLATFORM_EXPORT int cfgdb_refs_held(const db_handle *db) PLATFORM_NOEXCEPT;
/* Sets the object's flag bits (DOP_FLAG_*); NULL is ignored. */
PLATFORM_EXPORT void cfgdb_set_flags(db_obj *obj, unsigned flags) PLATFORM_NOEXCEPT;
/* Sets the current revision text directly (NULL: none). */
PLATFORM_EXPORT void cfgdb_set_revision(const char *revision) PLATFORM_NOEXCEPT;

/* A request of the client with the command words of `command` (split at blanks); NULL on no
 * memory. */
PLATFORM_EXPORT ddl_request *cfgdb_request_new(struct mgmt_peer *client,
                                               const char *command) PLATFORM_NOEXCEPT;
/* Appends an argument; value NULL makes a flag argument (its value is its name). 0, or -1
 * (EINVAL for a NULL name or an argument already given, ENOMEM). */
PLATFORM_EXPORT int cfgdb_request_add_arg(ddl_request *req, const char *name,
                                          const char *value) PLATFORM_NOEXCEPT;
/* Frees the request; NULL is ignored. */
PLATFORM_EXPORT void cfgdb_request_free(ddl_request *req) PLATFORM_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* CORVO_PLATFORM_CFGDB_H */
