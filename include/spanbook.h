/*
 * spanbook.h - AS range sets.
 *
 * A set of autonomous-system number ranges, each with a list of allowed repetition
 * counts (ranges of counts from 1 to 255). Members are appended in any order; before
 * searching, the set is finalised: members that overlap are split into disjoint
 * pieces, each carrying the union of the repetition ranges that apply to it, and
 * members that touch with the same lists are merged. Members live in an evenwood
 * tree, ordered by start, finish, number of ranges and the ranges themselves.
 *
 * Contract:
 * - as_range_set_initialize once per process before any other call; its memory
 *   operations are process-wide. Calls on one set are serialised by the caller.
 * - The set holds its own copies: members passed to as_range_set_append stay the
 *   caller's.
 * - Failures return 0 or NULL with errno: EINVAL for bad arguments, ENOENT for not
 *   found, ENOMEM for lack of memory, EEXIST for a duplicate member. Broken
 *   invariants end the process through the platform's assertion routine.
 * - After a successful finalisation every AS number lies in at most one member, and
 *   each member's repetition ranges are sorted, disjoint and not adjacent. When
 *   memory runs out during finalisation no member is lost: the set stays valid but
 *   not finalised.
 * - Costs: finalisation O(n log n); searches O(log n).
 */
#ifndef CORVO_SPANBOOK_H
#define CORVO_SPANBOOK_H

#include <stddef.h>
#include <stdint.h>

#include "evenwood.h"
#include "version_stamp.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The process-wide memory operations, in the form of free and calloc. */
typedef struct ars_memops {
    void (*free)(void *mem);
    void *(*calloc)(size_t count, size_t size);
} ars_memops;

/* One range of repetition counts, 1 <= start <= finish <= 255. */
typedef struct arsm_rep {
    uint8_t arsm_rep_start;
    uint8_t arsm_rep_finish;
} arsm_rep;

/* A member. as_range_set_member_alloc gives room for two repetition ranges; the
 * set's own copies have room for their ranges plus one. */
typedef struct arsm {
    hbt_node arsm_hnode;       /* the tree node, first in the record */
    uint32_t arsm_start;       /* first AS number, at least 1 */
    uint32_t arsm_finish;      /* last AS number, not below arsm_start */
    uint32_t arsm_range_count; /* repetition ranges that follow, at least 1 */
    arsm_rep arsm_ranges[2];   /* arsm_range_count ranges */
} arsm;

/* A set of members. */
typedef struct ars {
    uint8_t ars_finalized;     /* 1 when finalised */
    uint32_t ars_member_count; /* members in the tree */
    hbt_node *ars_hmembers;    /* the tree's root, NULL when empty */
} ars;

/* Stores the memory operations (free and calloc for NULL) on the first call; later
 * calls change nothing. Returns non-zero. */
CORVO_EXPORT int as_range_set_initialize(const ars_memops *ops) CORVO_NOEXCEPT;

/* A new empty set; NULL with errno ENOMEM. */
CORVO_EXPORT ars *as_range_set_alloc(void) CORVO_NOEXCEPT;

/* Releases every member and the set; NULL is ignored. */
CORVO_EXPORT void as_range_set_free(ars *set) CORVO_NOEXCEPT;

/* A zero-filled member with room for two repetition ranges; NULL with errno ENOMEM. */
CORVO_EXPORT arsm *as_range_set_member_alloc(void) CORVO_NOEXCEPT;

/* Releases a member. */
CORVO_EXPORT void as_range_set_member_free(arsm *m) CORVO_NOEXCEPT;

/* Sets the AS range and one repetition range and clears the node; 1, or 0 with
 * errno EINVAL for a NULL member, start 0, finish below start, rep_start 0 or
 * rep_finish below rep_start. */
CORVO_EXPORT int as_range_set_member_init(arsm *m, uint32_t start, uint32_t finish,
                                          uint8_t rep_start, uint8_t rep_finish) CORVO_NOEXCEPT;

/* Inserts a copy of `m` and marks the set not finalised; 1, or 0 with errno EINVAL
 * (NULL argument, no or more than 128 repetition ranges, a bad range), EEXIST (an
 * equal member is present) or ENOMEM. */
CORVO_EXPORT int as_range_set_append(ars *set, const arsm *m) CORVO_NOEXCEPT;

/* Splits and merges the members into disjoint pieces; 1 (also for NULL or an
 * already finalised set), or 0 with errno ENOMEM, the set then valid but not
 * finalised. */
CORVO_EXPORT int as_range_set_finalize(ars *set) CORVO_NOEXCEPT;

/* The member whose AS range contains the key's; NULL with errno EINVAL or ENOENT. */
CORVO_EXPORT arsm *as_range_set_find_in(ars *set, const arsm *key) CORVO_NOEXCEPT;

/* The first member not ordered before the key; NULL with errno EINVAL or ENOENT. */
CORVO_EXPORT arsm *as_range_set_find_ge(ars *set, const arsm *key) CORVO_NOEXCEPT;

/* The member equal to the key; NULL with errno EINVAL or ENOENT. */
CORVO_EXPORT arsm *as_range_set_find_exact(ars *set, const arsm *key) CORVO_NOEXCEPT;

/* 1 when `asn` lies in the member's range and `rep` in one of its repetition
 * ranges; else 0 with errno ENOENT (EINVAL for a NULL member, asn 0 or rep 0). */
CORVO_EXPORT int as_range_set_member_is_in(const arsm *m, uint32_t asn, uint8_t rep) CORVO_NOEXCEPT;

/* Finalises the set if needed; 1 when a member contains `asn` and `rep` is at
 * least its smallest repetition count; else 0 with errno ENOENT (EINVAL for a NULL
 * set or rep 0, ENOMEM when finalisation ran out of memory). */
CORVO_EXPORT int as_range_set_search_min_reps(ars *set, uint32_t asn, uint8_t rep) CORVO_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* CORVO_SPANBOOK_H */
