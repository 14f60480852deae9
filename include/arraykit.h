/*
 * arraykit.h - growable vectors.
 *
 * A growable array of fixed-size items copied by value, with an optional bound on
 * its length, memory callbacks chosen by the caller, sorting and binary search
 * through a comparison callback, and a comparison of two arrays.
 *
 * Contract:
 * - The header `vector_t` is the caller's record (stack, another record, or memory
 *   of `vector_size()` bytes); the item storage is the array's, obtained and
 *   released through the callbacks. Calls on one array are serialised by the caller.
 * - Items lie contiguously in index order; item i is at data + i * item_size.
 * - Storage doubles when full (up to `max_count`) and halves when at most half used:
 *   append and delete at the end are O(1) amortised, insert and delete elsewhere
 *   move the later items with one memmove.
 * - Results: 1 for success, 0 for failure with the array unchanged. A zero item
 *   size, a missing comparison in vector_cmp or arrays of different kinds end the
 *   process through the platform's assertion routine.
 */
#ifndef CORVO_ARRAYKIT_H
#define CORVO_ARRAYKIT_H

#include <stddef.h>
#include <stdint.h>

#include "version_stamp.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The memory and comparison callbacks of an array. */
typedef struct vector_cb {
    void *(*malloc_cb)(size_t size);             /* stored, never called */
    void (*free_cb)(void *mem, size_t size);     /* size: capacity * item_size */
    void *(*realloc_cb)(void *mem, size_t size); /* mem is NULL for the first storage */
    int (*cmp_cb)(const void *a, const void *b); /* item order; may be NULL */
} vector_cb;

/* The array header; its field order is part of the interface. */
typedef struct vector_t {
    uint32_t max_count;         /* most items the array may hold */
    uint32_t capacity;          /* items the storage holds now */
    uint32_t cur_count;         /* items stored */
    uint32_t item_size;         /* bytes per item, above 0 */
    struct vector_cb vector_cb; /* copied at creation */
    void *data;                 /* item storage; NULL while the capacity is 0 */
} vector_t;

/* malloc, free (size ignored), realloc and no comparison. */
CORVO_EXPORT extern const vector_cb vector_default_mem_handler;

/* Sets up an empty array; `cbs` NULL takes the default set. */
CORVO_EXPORT void vector_create(vector_t *vec, size_t item_size, unsigned max_count,
                                const vector_cb *cbs) CORVO_NOEXCEPT;

/* Releases the storage and zeroes the header, which may be created again. */
CORVO_EXPORT void vector_destroy(vector_t *vec) CORVO_NOEXCEPT;

/* The size of the header in bytes. */
CORVO_EXPORT int vector_size(void) CORVO_NOEXCEPT;

/* The storage pointer (NULL while empty). */
CORVO_EXPORT void *vector_data(vector_t *vec) CORVO_NOEXCEPT;

/* The number of items. */
CORVO_EXPORT unsigned vector_count(vector_t *vec) CORVO_NOEXCEPT;

/* The address of vector_default_mem_handler. */
CORVO_EXPORT const vector_cb *vector_default_cbs(void) CORVO_NOEXCEPT;

/* Copies `item` to the end; 1, or 0 when the array cannot grow. `item` may point
 * into the array itself. */
CORVO_EXPORT int vector_append(vector_t *vec, const void *item) CORVO_NOEXCEPT;

/* Copies `item` to position `idx` (below the count), moving later items up; 1, or 0
 * for a bad index or when the array cannot grow. */
CORVO_EXPORT int vector_insert(vector_t *vec, unsigned idx, const void *item) CORVO_NOEXCEPT;

/* Copies item `idx` to `out`; 1, or 0 when `idx` is not below the count. */
CORVO_EXPORT int vector_get(vector_t *vec, unsigned idx, void *out) CORVO_NOEXCEPT;

/* Removes item `idx`, moving later items down, then shrinks; 1, or 0 for a bad index. */
CORVO_EXPORT int vector_del(vector_t *vec, unsigned idx) CORVO_NOEXCEPT;

/* Sorts with qsort and cmp_cb; 1, or 0 without a comparison or for an empty array. */
CORVO_EXPORT int vector_sort(vector_t *vec) CORVO_NOEXCEPT;

/* Binary search of a sorted array; 1 and a matching index in `*idx`, or 0 when there
 * is no comparison, no item or no match. */
CORVO_EXPORT int vector_bsearch(vector_t *vec, const void *key, unsigned *idx) CORVO_NOEXCEPT;

/* Orders two arrays of one kind: by count first (-1 or 1), then item by item with
 * cmp_cb (its first non-zero result); NULL orders first; 0 when equal. */
CORVO_EXPORT int vector_cmp(const vector_t *left, const vector_t *right) CORVO_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* CORVO_ARRAYKIT_H */
