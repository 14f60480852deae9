/*
 * gathermib.h - flow-collector MIB plug-in of the SNMP agent daemon.
 */
#ifndef CORVO_GATHERMIB_H
#define CORVO_GATHERMIB_H

#include "version_stamp.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif /* CORVO_GATHERMIB_H */
