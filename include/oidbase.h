/*
 * oidbase.h - OID conversions, MIB object lookup and generated MIB tables.
 */
#ifndef CORVO_OIDBASE_H
#define CORVO_OIDBASE_H

#include "version_stamp.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif /* CORVO_OIDBASE_H */
