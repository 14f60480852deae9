/*
 * statewheel.h - finite state machines.
 *
 * Table-driven state machines: the caller defines its states as constant records,
 * each followed by its transitions keyed by event number; a caller-owned context
 * holds the current and previous state. Each event looks up the current state's
 * transition (the last match is remembered, so a repeated event is found at once),
 * runs its action and moves to the next state when the transition says so.
 *
 * Contract:
 * - State tables are read-only and may be shared by any number of contexts; a
 *   context belongs to one thread or is serialised by its owner.
 * - An action must not call fsm_transition or fsm_init on its own context.
 * - A NULL context or start state ends the process through the platform's assertion
 *   routine. An event without a transition is no error: it returns 0.
 * - Costs: O(transitions of the state) per event, O(1) when the event repeats.
 */
#ifndef CORVO_STATEWHEEL_H
#define CORVO_STATEWHEEL_H

#include <stdint.h>

#include "version_stamp.h"

#ifdef __cplusplus
extern "C" {
#endif

struct fsm_state;

/* A transition's action: non-zero lets a moving transition move. */
typedef int (*fsm_action_fn)(int event, void *data, void *arg);

/* One transition; a list ends with an entry whose event is -1. */
typedef struct fsm_trans {
    int ft_event;                    /* event number; -1 ends the list */
    const struct fsm_state *ft_next; /* state entered; NULL: never moves */
    fsm_action_fn ft_action;         /* may be NULL */
    uint32_t ft_reserved;            /* not read by the library */
} fsm_trans;

/* A state with its transitions inline. */
typedef struct fsm_state {
    int fs_value; /* the caller's state number */
    const char *fs_name;
    fsm_trans fs_trans[]; /* ended by an event of -1 */
} fsm_state;

/* The caller's context of one machine. */
typedef struct fsm_ctx {
    const fsm_state *fc_state; /* current state, or NULL */
    const fsm_state *fc_prev;  /* the state when the last event arrived */
    void *fc_data;             /* passed to every action */
    int fc_cache;              /* index of the last match in the current state, or -1 */
} fsm_ctx;

/* Starts a machine in `init_state` with the caller's data pointer. */
CORVO_EXPORT void fsm_init(fsm_ctx *fc, const fsm_state *init_state, void *data) CORVO_NOEXCEPT;

/* Processes one event; 1 when a transition changed the state, else 0. */
CORVO_EXPORT int fsm_transition(fsm_ctx *fc, int event, void *arg) CORVO_NOEXCEPT;

/* The current state. */
CORVO_EXPORT const fsm_state *fsm_get_state(fsm_ctx *fc) CORVO_NOEXCEPT;

/* The current state's value, or 0 without a current state. */
CORVO_EXPORT int fsm_get_state_value(fsm_ctx *fc) CORVO_NOEXCEPT;

/* The current state's name, or NULL without a current state. */
CORVO_EXPORT const char *fsm_get_state_name(fsm_ctx *fc) CORVO_NOEXCEPT;

/* The previous state. */
CORVO_EXPORT const fsm_state *fsm_get_prev_state(fsm_ctx *fc) CORVO_NOEXCEPT;

/* The previous state's name, or NULL without a previous state. */
CORVO_EXPORT const char *fsm_get_prev_state_name(fsm_ctx *fc) CORVO_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* CORVO_STATEWHEEL_H */
