/*
 * flagman.h - signal registration, deferred dispatch and daemon signalling.
 */
#ifndef CORVO_FLAGMAN_H
#define CORVO_FLAGMAN_H

#include "version_stamp.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif /* CORVO_FLAGMAN_H */
