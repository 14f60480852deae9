/*
 * Defines four door states as static transition tables. Each row holds an event, a target state
 * (NULL to stay), an optional action and a zero, and a row with event -1 ends the list. The two
 * actions count their calls in the struct door that the tests give the machine as data.
 * door_walled holds only the end row.
 */
#include "fsm_tables.h"

static int open_action(int event, void *data, void *arg) {
    struct door *d = data;
    (void)event;
    d->opens++;
    d->last_arg = arg;
    /* The tests expect EV_OPEN to move the door only when this returns nonzero, so allow_open lets
       a test refuse a move that the row permits. */
    return d->allow_open;
}

static int knock_action(int event, void *data, void *arg) {
    struct door *d = data;
    (void)event;
    (void)arg;
    d->knocks++;
    return 1; /* ignored: knocking never moves */
}

const fsm_state door_closed = {1,
                               "closed",
                               {
                                   {EV_OPEN, &door_opened, open_action, 0},
                                   {EV_KNOCK, NULL, knock_action, 0},
                                   {EV_LOCK, &door_locked, NULL, 0},
                                   {-1, NULL, NULL, 0},
                               }};

const fsm_state door_opened = {2,
                               "opened",
                               {
                                   {EV_CLOSE, &door_closed, NULL, 0},
                                   {EV_KNOCK, NULL, NULL, 0},
                                   {-1, NULL, NULL, 0},
                               }};

const fsm_state door_locked = {3,
                               "locked",
                               {
                                   {EV_KNOCK, NULL, knock_action, 0},
                                   {EV_UNLOCK, &door_closed, NULL, 0},
                                   {-1, NULL, NULL, 0},
                               }};

/* The end row's target is never taken: the tests expect every event to be refused here, including
   -1. */
const fsm_state door_walled = {4,
                               "walled",
                               {
                                   {-1, &door_closed, NULL, 0},
                               }};
