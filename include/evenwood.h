/*
 * evenwood.h - threaded height-balanced tree.
 */
#ifndef CORVO_EVENWOOD_H
#define CORVO_EVENWOOD_H

#include "version_stamp.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif /* CORVO_EVENWOOD_H */
