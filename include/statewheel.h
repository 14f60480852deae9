/*
 * statewheel.h - finite state machines.
 */
#ifndef CORVO_STATEWHEEL_H
#define CORVO_STATEWHEEL_H

#include "version_stamp.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif /* CORVO_STATEWHEEL_H */
