// The system object identifier, read from the SNMP engine's database file; its
// enterprise part names the structured data of every event.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "herald_internal.h"
#include "insist.h"

extern "C" {
CORVO_EXPORT const char *sys_oid_format = "sysObjectId=%s\n";
}

namespace herald {
namespace {

constexpr char kEngineDbPath[] = "/var/db/snmp_engine.db";
// sys_oid_format with the field bounded by the 1024-byte buffer.
constexpr char kBoundedOidFormat[] = "sysObjectId=%1023s";

void log_failure(const char *operation) {
    syslog(LOG_CRIT, "%s: operation: %s %s: %s", "snmp_sys_oid_read", operation, kEngineDbPath,
           std::strerror(errno));
}

}  // namespace
}  // namespace herald

using namespace herald;

extern "C" CORVO_EXPORT void snmp_sys_oid_read(char *sys_oid) noexcept {
    if (sys_oid == nullptr) {
        // Reported under the name of the SNMP utility this routine belongs to.
        quillkit_insist::failed("lib/libcorvo-snmp-util/snmpfunc.c", __func__, __LINE__,
                                "sys_oid != NULL");
    }
    errno = 0;
    std::FILE *db = std::fopen(kEngineDbPath, "re");
    if (db == nullptr) {
        if (errno != ENOENT) log_failure("fopen");
        return;
    }
    char line[1024];
    while (std::fgets(line, sizeof line, db) != nullptr) {
        if (std::strncmp(line, "sysObjectId", 11) != 0) continue;
        if (std::sscanf(line, kBoundedOidFormat, sys_oid) != 1) {
            sys_oid[0] = '\0';
            log_failure("sscanf");
        }
        break;
    }
    if (std::fclose(db) != 0) log_failure("fclose");
}
