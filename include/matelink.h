/*
 * matelink.h - operations on the other routing engines.
 */
#ifndef CORVO_MATELINK_H
#define CORVO_MATELINK_H

#include "version_stamp.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif /* CORVO_MATELINK_H */
