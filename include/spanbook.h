/*
 * spanbook.h - AS range sets.
 */
#ifndef CORVO_SPANBOOK_H
#define CORVO_SPANBOOK_H

#include "version_stamp.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif /* CORVO_SPANBOOK_H */
