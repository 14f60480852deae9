/*
 * grapnel.h - platform hooks called by name.
 */
#ifndef CORVO_GRAPNEL_H
#define CORVO_GRAPNEL_H

#include "version_stamp.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif /* CORVO_GRAPNEL_H */
