/*
 * freerun.h - bounded lock-free queue.
 *
 * A bounded first-in first-out queue of 32-bit values that any number of threads
 * may enqueue to and dequeue from at the same time without locks.
 *
 * Contract:
 * - Values are opaque 32-bit words (uint32_t on every target: on 64-bit hosts they
 *   are handles or indices, not pointers). 0 and 1 are reserved; enqueueing them
 *   ends the process through the platform's assertion routine.
 * - The queue holds exactly `capacity` values; values come out in the order their
 *   enqueues took effect, so each thread's values keep their order; no value is
 *   lost or delivered twice under any contention.
 * - Every slot carries a sequence word beside its value: a producer claims a slot
 *   by one 32-bit compare-and-swap on `tail` and publishes it by storing the word;
 *   consumers do the same on `head`. A thread stalled between claim and publish
 *   never makes another wait: the others see that slot as not yet filled (or not
 *   yet emptied) and report empty (or full). No 64-bit atomics are used, so the
 *   queue stays lock-free on 32-bit targets.
 * - Creation, deletion and lfq_stats are not synchronised with concurrent use: a
 *   queue is created before it is shared and deleted after all users are done.
 * - No allocation and no locks after creation.
 */
#ifndef CORVO_FREERUN_H
#define CORVO_FREERUN_H

#include <stdint.h>

#include "version_stamp.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The queue record. Fields other than the counters are the queue's own; read the
 * counters with lfq_stats. */
typedef struct lfq {
    uint32_t *nodes;   /* `len` slots of two words: sequence, value */
    uint32_t len;      /* number of slots: the capacity */
    uint32_t head;     /* position of the next dequeue */
    uint32_t tail;     /* position of the next enqueue */
    uint32_t vnull;    /* unused, 0 */
    uint32_t enqueues; /* successful enqueues */
    uint32_t dequeues; /* successful dequeues */
} lfq;

/* A queue for `capacity` values (at least 1); NULL for a smaller or too large
 * capacity or without memory. */
CORVO_EXPORT lfq *lfq_new(int capacity) CORVO_NOEXCEPT;

/* Frees the queue; returns 1. */
CORVO_EXPORT int lfq_delete(lfq *q) CORVO_NOEXCEPT;

/* Appends `value` (neither 0 nor 1); 1, or 0 when the queue is full. */
CORVO_EXPORT int lfq_enqueue(lfq *q, uint32_t value) CORVO_NOEXCEPT;

/* Takes the oldest value into `*out`; 1, or 0 with `*out` 0 when the queue is empty. */
CORVO_EXPORT int lfq_dequeue(lfq *q, uint32_t *out) CORVO_NOEXCEPT;

/* Copies the two counters; a NULL queue leaves them untouched. */
CORVO_EXPORT void lfq_stats(lfq *q, uint32_t *enqueues, uint32_t *dequeues) CORVO_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* CORVO_FREERUN_H */
