// Shared by the bridge's request side (bridge.cc) and its backend (backend.cc).
#pragma once

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>

#include <cstdint>
#include <vector>

#include "agenthost_host.h"
#include "agentsnmp.h"

namespace agentsnmp {

// net-snmp's sub-identifiers are unsigned long: 64 bits on LP64 hosts.
std::vector<oid> to_oid(const oidbase_subid *subids, int count);

// Stores a value of NS_MIB_TYPE_* into a varbind; false for an unknown type.
bool set_value(netsnmp_variable_list *vb, int type, int64_t i, uint64_t u, const uint8_t *octets,
               uint32_t length);

// Installs and removes the core's backend (traps, alarms, read watches).
void install_backend();
void remove_backend();

}  // namespace agentsnmp
