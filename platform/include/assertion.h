/*
 * assertion.h - the platform's assertion routine.
 *
 * Reports a failed check the way the C library's assert() does (program name,
 * file, line, function, expression on standard error) and aborts the process.
 * Unlike assert(), nothing here depends on NDEBUG.
 */
#ifndef CORVO_PLATFORM_ASSERTION_H
#define CORVO_PLATFORM_ASSERTION_H

#include <assert.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GLIBC__)
/* The C library's routine behind assert(); <assert.h> declares it only without
 * NDEBUG, so it is reached here under a name of our own. */
extern void platform_libc_assert_fail(const char *expr, const char *file, unsigned line,
                                      const char *func) __asm__("__assert_fail")
    __attribute__((noreturn));

static inline __attribute__((noreturn)) void
platform_assert_fail(const char *expr, const char *file, unsigned line, const char *func) {
    platform_libc_assert_fail(expr, file, line, func);
}
#else
#include <stdio.h>
#include <stdlib.h>
static inline __attribute__((noreturn)) void
platform_assert_fail(const char *expr, const char *file, unsigned line, const char *func) {
    fprintf(stderr, "Assertion failed: (%s), function %s, file %s, line %u.\n", expr, func, file,
            line);
    abort();
}
#endif

#ifdef __cplusplus
}
#endif

#endif /* CORVO_PLATFORM_ASSERTION_H */
