/*
 * slotmap.h - index tables.
 */
#ifndef CORVO_SLOTMAP_H
#define CORVO_SLOTMAP_H

#include "version_stamp.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif /* CORVO_SLOTMAP_H */
