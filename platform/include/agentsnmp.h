/*
 * agentsnmp.h - serves the MIB plug-ins' registrations (agenthost_host.h) over SNMP
 * with net-snmp's agent library, either as an AgentX subagent of a master agent or as
 * an embedded master agent listening on its own address.
 *
 * The bridge registers one handler per registered object and runs every GET,
 * GETNEXT and GETBULK varbind through the host core; a request a plug-in holds back
 * is delegated and answered when the core completes it. It installs the core's
 * backend: notifications go out through the agent's trap sinks (an AgentX subagent
 * hands them to its master), timers become the agent's alarms, watched descriptors
 * its read watches, so that agentsnmp_process serves all of them. The core's up time
 * follows the monotonic clock from agentsnmp_init on.
 *
 * Order: agentsnmp_init, then the plug-ins' init functions (they register objects and
 * may arm timers), agentsnmp_register, agentsnmp_open, agentsnmp_process in a loop,
 * agentsnmp_shutdown. One thread, as the core. Host only: needs net-snmp.
 */
#ifndef CORVO_PLATFORM_AGENTSNMP_H
#define CORVO_PLATFORM_AGENTSNMP_H

#include "platform_export.h"

#ifdef __cplusplus
extern "C" {
#endif

#define AGENTSNMP_SUBAGENT 1 /* AgentX subagent: as_address is the master's socket */
#define AGENTSNMP_MASTER 2   /* embedded master: as_address is "udp:127.0.0.1:PORT" */

typedef struct agentsnmp_config {
    int as_role;            /* AGENTSNMP_SUBAGENT or AGENTSNMP_MASTER */
    const char *as_address; /* AgentX socket (path or "tcp:HOST:PORT"), or listening address */
    const char *as_name;    /* application name, for the agent library's logs and conf */
    const char *as_conf;    /* conf file read in place of the library's default ones, or NULL:
                             * trap2sink, trapsink, rocommunity (master), agentXPingInterval */
} agentsnmp_config;

/* Sets the role and address, initialises the agent library and installs the core's
 * backend. 0, or an errno value (EINVAL: bad configuration, EALREADY: already done). */
int agentsnmp_init(const agentsnmp_config *config) PLATFORM_NOEXCEPT;

/* Registers one handler per object the plug-ins registered (all of them since the
 * last call); how many were added, or -1 when the agent library refused one. */
int agentsnmp_register(void) PLATFORM_NOEXCEPT;

/* Reads the conf and opens the agent: connects to the master (subagent; a master
 * that is not there yet is tried again every second) or opens the listening address
 * (master). 0, or an errno value (EADDRINUSE: the address could not be opened). */
int agentsnmp_open(void) PLATFORM_NOEXCEPT;

/* Serves requests, alarms and read watches; with block, waits (at most one second)
 * for one. The number of descriptors served, or -1 on a failed select (EINTR). */
int agentsnmp_process(int block) PLATFORM_NOEXCEPT;

/* Sets the core's up time from the monotonic clock (done before every request and
 * alarm; a host loop calls it before driving the core itself). */
void agentsnmp_sync_clock(void) PLATFORM_NOEXCEPT;

/* Closes the agent and removes the registrations and the backend. */
void agentsnmp_shutdown(void) PLATFORM_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* CORVO_PLATFORM_AGENTSNMP_H */
