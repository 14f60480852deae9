/*
 * slotmap.h - index tables.
 *
 * Sparse maps from a small integer index to a caller's object pointer: constant-time
 * lookup, allocation of a free index, ordered iteration, and release of the memory
 * that emptied slots leave behind. `itable16` covers indices 0 to 65535 in three
 * levels (16 blocks of 64 groups of 64 slots); `itable32` covers 32-bit indices with
 * an `itable16` of chunks, each an `itable16` of 65536 indices.
 *
 * Contract:
 * - The tables store pointers only; they never own, copy or free the objects.
 * - All table memory comes from the creator's callbacks, so a table can live in a
 *   shared-memory arena (it then holds absolute pointers). Blocks and groups are
 *   64 pointers each, allocated on first use and cleared.
 * - Limits: `it_maxindex` is a count (an index must be below it); `it32_maxindex` is
 *   the last usable index (inclusive), 0xFFFFFFFF for none.
 * - Results of the operations that return one: 0 for success, 22 (EINVAL) for an
 *   index outside the limit, 12 (ENOMEM) when memory or a free index is lacking.
 *   They are returned, never stored in errno.
 * - Costs: lookup is three array steps (six for itable32). Emptied blocks come back
 *   through a cleanup every 1025th removal (10001st for itable32), through release
 *   on removal, or through itable16_cleanup; packed tables keep theirs until destroyed.
 * - Calls on one table are serialised by the caller.
 */
#ifndef CORVO_SLOTMAP_H
#define CORVO_SLOTMAP_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "version_stamp.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Table memory: `alloc(arg, size)` and `release(arg, mem)`. */
typedef void *(*itable_alloc_fn)(void *arg, size_t size);
typedef void (*itable_release_fn)(void *arg, void *mem);

/* A 16-bit index table; field order is part of the interface. */
typedef struct itable16 {
    uint32_t it_end;      /* one past the highest index stored; 0 when empty */
    uint32_t it_maxindex; /* number of usable indices, default 65536 */
    uint32_t it_removes;  /* removals since the last periodic cleanup */
    itable_alloc_fn it_alloc;
    itable_release_fn it_release;
    void *it_arg;               /* argument of both callbacks */
    uint8_t it_packed;          /* reuse the lowest free index before growing */
    uint8_t it_cleanup;         /* release emptied blocks at every removal */
    uint16_t it_blockcount[16]; /* objects stored per block */
    void **it_blocks[16];       /* 64 group pointers each; a group is 64 objects */
} itable16;

/* A 32-bit index table; field order is part of the interface. */
typedef struct itable32 {
    uint32_t it32_end;      /* one past the highest index stored (modulo 2^32) */
    uint32_t it32_maxindex; /* last usable index; 0xFFFFFFFF: no limit */
    uint32_t it32_removes;  /* removals since the last sweep */
    itable_alloc_fn it32_alloc;
    itable_release_fn it32_release;
    void *it32_arg;
    uint8_t it32_shm;      /* set by itable32_create_shm; not read by the library */
    uint8_t it32_packed;   /* copied into every chunk */
    uint8_t it32_cleanup;  /* copied into every chunk */
    itable16 *it32_chunks; /* chunk tables by the high 16 bits of an index */
} itable32;

/* A table on malloc and free; NULL without memory. */
CORVO_EXPORT itable16 *itable16_create(void) CORVO_NOEXCEPT;

/* A table whose record and parts come from `alloc`; with `zero` false the memory
 * `alloc` returns must already be zeroed. NULL when `alloc` fails. */
CORVO_EXPORT itable16 *itable16_create_ext2(itable_alloc_fn alloc, itable_release_fn release,
                                            void *arg, bool zero) CORVO_NOEXCEPT;

/* Sets up a zeroed record of the caller's on malloc and free; NULL is ignored. */
CORVO_EXPORT void itable16_init(itable16 *t) CORVO_NOEXCEPT;

/* Limits the table to indices below `max` (1 to 65536); 0, else 1 without change. */
CORVO_EXPORT int itable16_set_maxindex(itable16 *t, unsigned max) CORVO_NOEXCEPT;

/* Packed mode: freed indices are reused before the table grows. NULL ignored. */
CORVO_EXPORT void itable16_set_packed(itable16 *t, bool on) CORVO_NOEXCEPT;

/* Releases an emptied block at every removal. NULL ignored. */
CORVO_EXPORT void itable16_set_cleanup_on_remove(itable16 *t, bool on) CORVO_NOEXCEPT;

/* Stores `obj` (NULL allowed) at the index; 0, 22 beyond the limit, 12 without memory. */
CORVO_EXPORT int itable16_insert(itable16 *t, void *obj, const uint16_t *index) CORVO_NOEXCEPT;

/* As itable16_insert, but a NULL object at index 0 is refused with 22. */
CORVO_EXPORT int itable16_bound(itable16 *t, void *obj, const uint16_t *index) CORVO_NOEXCEPT;

/* The object at the index, or NULL. */
CORVO_EXPORT void *itable16_lookup(itable16 *t, const uint16_t *index) CORVO_NOEXCEPT;

/* Stores `obj` and returns the previous object; NULL and no change when the index is
 * not below it_end or its group does not exist. */
CORVO_EXPORT void *itable16_replace(itable16 *t, const uint16_t *index, void *obj) CORVO_NOEXCEPT;

/* Empties the slot at the index. */
CORVO_EXPORT void itable16_remove(itable16 *t, const uint16_t *index) CORVO_NOEXCEPT;

/* The first object after index `*prev` (from 0 when `prev` is NULL), its index in
 * `*out` when `out` is not NULL; NULL at the end or for a NULL table. */
CORVO_EXPORT void *itable16_getnext(itable16 *t, const uint16_t *prev,
                                    uint16_t *out) CORVO_NOEXCEPT;

/* Stores `obj` at a free index, given in `*out`; 0, or 12 when none or no memory. */
CORVO_EXPORT int itable16_alloc(itable16 *t, void *obj, uint16_t *out) CORVO_NOEXCEPT;

/* Releases the groups and blocks of every block that holds no object. */
CORVO_EXPORT void itable16_cleanup(itable16 *t) CORVO_NOEXCEPT;

/* Releases the table; the number of objects that were still stored. */
CORVO_EXPORT int itable16_destroy(itable16 *t) CORVO_NOEXCEPT;

/* A table on calloc and free; NULL without memory. */
CORVO_EXPORT itable32 *itable32_create(void) CORVO_NOEXCEPT;

/* A table whose record, chunk table and chunks come from `alloc`; NULL on failure. */
CORVO_EXPORT itable32 *itable32_create_ext(itable_alloc_fn alloc, itable_release_fn release,
                                           void *arg) CORVO_NOEXCEPT;

/* As itable32_create_ext, marked as living in shared memory (it32_shm). */
CORVO_EXPORT itable32 *itable32_create_shm(itable_alloc_fn alloc, itable_release_fn release,
                                           void *arg) CORVO_NOEXCEPT;

/* Makes `max` the last usable index; NULL or 0 is ignored. */
CORVO_EXPORT void itable32_set_maxindex(itable32 *t, uint32_t max) CORVO_NOEXCEPT;

/* Packed mode for the table and every chunk. NULL ignored. */
CORVO_EXPORT void itable32_set_packed(itable32 *t, bool on) CORVO_NOEXCEPT;

/* Release on removal for the table and every chunk. NULL ignored. */
CORVO_EXPORT void itable32_set_cleanup_on_remove(itable32 *t, bool on) CORVO_NOEXCEPT;

/* Stores `obj` at the index; 0, 22 beyond the limit, 12 without memory. */
CORVO_EXPORT int itable32_insert(itable32 *t, void *obj, const uint32_t *index) CORVO_NOEXCEPT;

/* The object at the index, or NULL (also for a NULL table). */
CORVO_EXPORT void *itable32_lookup(itable32 *t, const uint32_t *index) CORVO_NOEXCEPT;

/* itable16_replace in the index's chunk, created first when missing; NULL when it
 * cannot be created. */
CORVO_EXPORT void *itable32_replace(itable32 *t, const uint32_t *index, void *obj) CORVO_NOEXCEPT;

/* Empties the slot at the index. */
CORVO_EXPORT void itable32_remove(itable32 *t, const uint32_t *index) CORVO_NOEXCEPT;

/* As itable16_getnext over the whole 32-bit range. */
CORVO_EXPORT void *itable32_getnext(itable32 *t, const uint32_t *prev,
                                    uint32_t *out) CORVO_NOEXCEPT;

/* Stores `obj` at a free index, given in `*out`; 0, or 12 when none or no memory. */
CORVO_EXPORT int itable32_alloc(itable32 *t, void *obj, uint32_t *out) CORVO_NOEXCEPT;

/* Releases every chunk, the chunk table and the record; the objects still stored. */
CORVO_EXPORT int itable32_destroy(itable32 *t) CORVO_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* CORVO_SLOTMAP_H */
