/* A door's state tables for the machine tests, defined in C: static tables of
 * states with their transitions inline are plain C. */
#ifndef STATEWHEEL_TESTS_FSM_TABLES_H
#define STATEWHEEL_TESTS_FSM_TABLES_H

#include "statewheel.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { EV_OPEN = 1, EV_KNOCK = 2, EV_LOCK = 3, EV_CLOSE = 4, EV_UNLOCK = 5 };

/* The data pointer of every door machine. */
struct door {
    int allow_open; /* what the opening action answers */
    int knocks;     /* calls of the knock action */
    int opens;      /* calls of the opening action */
    void *last_arg;
};

extern const fsm_state door_closed, door_opened, door_locked, door_walled;

#ifdef __cplusplus
}
#endif

#endif
