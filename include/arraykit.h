/*
 * arraykit.h - growable vectors.
 */
#ifndef CORVO_ARRAYKIT_H
#define CORVO_ARRAYKIT_H

#include "version_stamp.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif /* CORVO_ARRAYKIT_H */
