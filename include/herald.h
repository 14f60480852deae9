/*
 * herald.h - event daemon client and syslog events.
 */
#ifndef CORVO_HERALD_H
#define CORVO_HERALD_H

#include "version_stamp.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif /* CORVO_HERALD_H */
