/*
 * streamkit.h - descriptor tracking, buffered and non-blocking stream I/O.
 */
#ifndef CORVO_STREAMKIT_H
#define CORVO_STREAMKIT_H

#include "version_stamp.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif /* CORVO_STREAMKIT_H */
