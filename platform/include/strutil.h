/*
 * strutil.h - installation paths, string lists and bounded string building.
 *
 * Paths: every path is the installation prefix followed by a fixed path. The
 * prefix is read once from the environment variable CORVO_PREFIX (empty when it
 * is unset), so it is the same in load-time constructors and for the whole
 * process; tests point it at a private tree.
 */
#ifndef CORVO_PLATFORM_STRUTIL_H
#define CORVO_PLATFORM_STRUTIL_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define STRUTIL_PREFIX_ENV "CORVO_PREFIX"

/* The installation prefix ("" by default); valid for the life of the process. */
const char *path_ostrand_prefix(void);
/* The configuration database: prefix + "/var/db/ostrand.data". */
const char *path_ostrand_data(void);
/* The marker of a synchronization owed to the other engine: prefix + "/var/db/sync_other_re". */
const char *path_ostrand_sync_other_re(void);
/* The new configuration file: prefix + "/config/ostrand.conf.new". */
const char *path_ostrand_conf_new(void);
/* The new configuration file of a line-card chassis: prefix + "/config/ostrand.conf.lcc.new". */
const char *path_ostrand_conf_lcc_new(void);

/* A list of strings; the link is the first word of each record. */
typedef struct str_list {
    struct str_list *sl_next;
    char *sl_str;
} str_list;

/* A new record holding a copy of s, not linked; NULL on no memory (or a NULL s). */
str_list *str_list_new(const char *s);
/* The first record of the list holding a string equal to s, or NULL. */
str_list *str_list_find(str_list *list, const char *s);
/* Frees every record of the list and its strings. */
void str_list_free(str_list *list);

/*
 * Replaces every character `from` with `to`. With dst NULL the edit is made in
 * place in src; otherwise src is copied into dst (size bytes, always terminated)
 * with the replacement. A `from` of 0 replaces nothing. Returns the edited string,
 * or NULL when src is NULL or the copy does not fit.
 */
char *strcreplace(char *dst, size_t size, char *src, int from, int to);
/* Copies src into dst (size bytes, terminated when size > 0); returns strlen(src): >= size means
 * cut. */
size_t strlcpy(char *dst, const char *src, size_t size);
/*
 * Appends printf-style text at pos, never writing at or past end (one past the
 * buffer). Returns the new end (the terminating NUL), or NULL when the text did
 * not fit; the buffer then holds the cut text, terminated.
 */
char *snprintf_safe(char *pos, const char *end, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));
/*
 * Appends ` name "value"` at pos within `room` bytes, with '"' and '\' in the value
 * escaped by a backslash. Returns the new end, or NULL when it did not fit.
 */
char *straddquoted(char *pos, size_t room, const char *name, const char *value);

#ifdef __cplusplus
}
#endif

#endif /* CORVO_PLATFORM_STRUTIL_H */
