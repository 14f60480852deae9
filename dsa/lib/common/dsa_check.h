/*
 * dsa_check.h - the always-on consistency check of the data-structure libraries.
 *
 * DSA_CHECK(expr) evaluates expr once; when it is false the failure goes to the
 * platform's assertion routine, which reports it and aborts. It stays in release
 * builds: a broken container must stop the process rather than corrupt memory,
 * whatever NDEBUG says.
 */
#pragma once

#include "assertion.h"

#define DSA_CHECK(expr)                                                                            \
    (__builtin_expect(!!(expr), 1) ? (void)0                                                       \
                                   : platform_assert_fail(#expr, __FILE__, __LINE__, __func__))
