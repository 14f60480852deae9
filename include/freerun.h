/*
 * freerun.h - bounded lock-free queue.
 */
#ifndef CORVO_FREERUN_H
#define CORVO_FREERUN_H

#include "version_stamp.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif /* CORVO_FREERUN_H */
