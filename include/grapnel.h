/*
 * grapnel.h - platform hooks: functions that platform-specific hook libraries
 * register by name, and that common code calls with typed, named arguments.
 *
 * A caller learns both the hook's result and whether a hook existed (`found`);
 * without a hook it follows its built-in default.
 */
#ifndef CORVO_GRAPNEL_H
#define CORVO_GRAPNEL_H

#include <stdint.h>

#include "version_stamp.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Type codes of hook arguments; 0 ends an argument array. */
enum {
    PLATFORM_HOOK_TYPE_END = 0,
    PLATFORM_HOOK_TYPE_INT8 = 1, /* 1, 2: int, low 8 bits */
    PLATFORM_HOOK_TYPE_UINT8 = 2,
    PLATFORM_HOOK_TYPE_INT16 = 3, /* 3, 4: int, low 16 bits */
    PLATFORM_HOOK_TYPE_UINT16 = 4,
    PLATFORM_HOOK_TYPE_INT32 = 5, /* 5, 6: 32-bit value */
    PLATFORM_HOOK_TYPE_UINT32 = 6,
    PLATFORM_HOOK_TYPE_INT64 = 7, /* 7, 8, 10: 64-bit value */
    PLATFORM_HOOK_TYPE_UINT64 = 8,
    PLATFORM_HOOK_TYPE_FLOAT = 9, /* double argument, stored as a float */
    PLATFORM_HOOK_TYPE_TIME64 = 10,
    PLATFORM_HOOK_TYPE_PTR = 11, /* 11 to 14: pointers (full pointer width) */
    PLATFORM_HOOK_TYPE_OPAQUE = 12,
    PLATFORM_HOOK_TYPE_DATA = 13,
    PLATFORM_HOOK_TYPE_STRING = 14,
    PLATFORM_HOOK_TYPE_LAST = 14
};

/*
 * One typed, named hook argument. The value is stored from the first byte of
 * tlv_value with the width its type gives; pointers keep their full width (the
 * field is 8 bytes, enough for a pointer on every platform). A hook reads the
 * value with the member of its type's width: on a big-endian machine a one-byte
 * flag read as a wider integer is the flag shifted left.
 * 16 bytes on the 32-bit target (value at offset 8), 24 on LP64.
 */
typedef struct platform_hook_tlv {
    uint32_t tlv_type;
    const char *tlv_name;
    union {
        uint8_t tlv_bytes[8];
        uint64_t tlv_align; /* 8-byte alignment of the value */
        uint8_t tlv_u8;     /* types 1, 2 */
        uint16_t tlv_u16;   /* types 3, 4 */
        uint32_t tlv_u32;   /* types 5, 6 */
        uint64_t tlv_u64;   /* types 7, 8, 10 */
        float tlv_float;    /* type 9 */
        void *tlv_ptr;      /* types 11 to 14 */
    } tlv_value;
} platform_hook_tlv;

/* The most (type, name, value) triples platform_hook_vcall passes on; more are refused. */
#define PLATFORM_HOOK_VCALL_MAX 64

typedef int (*platform_hook_func_t)(platform_hook_tlv *args);

/*
 * Loads the hook libraries of `subdir` under the hooks directory
 * "<prefix>/usr/lib/hooks" (the prefix from the environment variable CORVO_PREFIX,
 * read once; empty by default). Returns 1 when the subdirectory was already
 * initialised or now is, 0 when its directory cannot be opened (a later call
 * tries again) or the registry cannot be allocated. Problems with single
 * libraries are written to standard error and do not stop the others.
 */
CORVO_EXPORT int platform_hooks_init(const char *subdir) CORVO_NOEXCEPT;
/* 1 when the registry exists, else 0. */
CORVO_EXPORT int platform_hooks_initialized(void) CORVO_NOEXCEPT;
/* While `only` is non-zero, initialisation loads only the common hook library. */
CORVO_EXPORT void platform_hook_set_need_only_common_hooks(int only) CORVO_NOEXCEPT;
/* Registers or replaces the function for `name`; 0 on success, 1 on failure. */
CORVO_EXPORT int platform_hook_register(const char *name, platform_hook_func_t func) CORVO_NOEXCEPT;
/* Calls the hook `name` with args; *found (if not NULL) tells whether it exists. Returns its
 * result, or 0. */
CORVO_EXPORT int platform_hook_call(const char *name, platform_hook_tlv *args,
                                    int *found) CORVO_NOEXCEPT;
/*
 * As platform_hook_call, with `count` (type, name, value) triples and then
 * `int *found` (may be NULL). Values by type: 1 to 4 int, 5 and 6 a 32-bit
 * integer, 7, 8 and 10 a 64-bit integer (pass int64_t/uint64_t), 9 double
 * (stored as float), 11 to 14 a pointer; other types take no value and get a
 * zero one. A count below 0 returns 0 without reading further arguments; a
 * count above PLATFORM_HOOK_VCALL_MAX returns 0 with *found cleared.
 */
CORVO_EXPORT int platform_hook_vcall(const char *name, int count, ...) CORVO_NOEXCEPT;
/* Address of the value of the first entry (before the end entry) with this name and type 1 to 14,
 * or NULL. */
CORVO_EXPORT void *platform_hook_data_tlv_get(platform_hook_tlv *args, const char *name,
                                              unsigned type) CORVO_NOEXCEPT;
/* Calls cb with each registered hook name in key order until it returns non-zero. */
CORVO_EXPORT void platform_hook_list_get(int (*cb)(const char *name, void *arg),
                                         void *arg) CORVO_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* CORVO_GRAPNEL_H */
