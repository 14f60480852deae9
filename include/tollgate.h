/*
 * tollgate.h - audit and accounting client.
 */
#ifndef CORVO_TOLLGATE_H
#define CORVO_TOLLGATE_H

#include "version_stamp.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif /* CORVO_TOLLGATE_H */
