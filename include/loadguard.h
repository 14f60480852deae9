/*
 * loadguard.h - guarded dynamic loading.
 */
#ifndef CORVO_LOADGUARD_H
#define CORVO_LOADGUARD_H

#include "version_stamp.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif /* CORVO_LOADGUARD_H */
