/*
 * loopmib.h - ADSL line MIB plug-in of the SNMP agent daemon.
 */
#ifndef CORVO_LOOPMIB_H
#define CORVO_LOOPMIB_H

#include "version_stamp.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif /* CORVO_LOOPMIB_H */
