/*
 * fleetview.h - multi-chassis helpers.
 */
#ifndef CORVO_FLEETVIEW_H
#define CORVO_FLEETVIEW_H

#include "version_stamp.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif /* CORVO_FLEETVIEW_H */
