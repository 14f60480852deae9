/* The layer's headers compile as plain C, as plug-ins written in C include them. */
#define _POSIX_C_SOURCE 200809L /* struct timespec of the event-library calls */
#include <agenthost_host.h>

int agenthost_headers_compile_as_c(void);

int agenthost_headers_compile_as_c(void) {
    ns_mib_reg row = {"sysDescr", NULL, NULL, {NULL, NULL, NULL}};
    return row.nr_get == NULL;
}
