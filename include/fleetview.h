/*
 * fleetview.h - multi-chassis helpers: the shape of the system this engine runs
 * in (switch chassis with line-card chassis, virtual chassis, cluster,
 * node-virtualized or sliced systems), in the terms the management UI needs.
 *
 * Loading the library initialises the platform hooks of the group "sys-util".
 */
#ifndef CORVO_FLEETVIEW_H
#define CORVO_FLEETVIEW_H

#include "version_stamp.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Configuration files of a line-card chassis, under the installation prefix. */
#define MCHASSIS_LCC_CONF "/config/ostrand.conf.lcc"
#define MCHASSIS_LCC_CONF_GZ "/config/ostrand.conf.lcc.gz"

/* Path of the new configuration file a commit writes. */
CORVO_EXPORT const char *mchassis_lcc_re_conf(void) CORVO_NOEXCEPT;
/* On a switch chassis that is not a protected system domain, removes both line-card-chassis
 * configuration files and gives 1; else 0. */
CORVO_EXPORT int mchassis_commit_remove_stale_files(void) CORVO_NOEXCEPT;
/* 1 on a switch chassis or a single chassis by chassis id; else 0. */
CORVO_EXPORT int mchassis_commit_is_head(void) CORVO_NOEXCEPT;
/*
 * Whether a commit may synchronize the multi-chassis configuration, with the
 * engines to synchronize into names (85-byte slots) and *count: 0 on a protected
 * system domain or (no_cluster set) a cluster; else 1.
 */
CORVO_EXPORT int mchassis_can_sync_mchassis_config(char *names, int *count,
                                                   char no_cluster) CORVO_NOEXCEPT;
/* 1 when this is neither a switch chassis nor a line-card chassis. */
CORVO_EXPORT int mchassis_test_invalid_lcc_groups(void) CORVO_NOEXCEPT;
/* 1 on a switch chassis, a line-card chassis or an enabled cluster; else 0. */
CORVO_EXPORT int mchassis_xml_emit_commit_results_style(void) CORVO_NOEXCEPT;
/* Writes this engine's context word ("lcc", "scc", "bsys", "gnf", "sce" or "others");
 * returns snprintf's result, which may exceed size. */
CORVO_EXPORT int mchassis_append_corvo_context(char *buffer, int size) CORVO_NOEXCEPT;
/* 1 when a commit may synchronize this engine only. */
CORVO_EXPORT int mchassis_sync_only_one_re(void) CORVO_NOEXCEPT;
/* Whether the engine name is reached over the internal bus; its bus name into result. */
CORVO_EXPORT int mchassis_url_is_ibus_address(const char *name, char *result, int size,
                                              char *is_virtual_chassis) CORVO_NOEXCEPT;
/* Forms the connection name of name into connected (85 bytes): 1 when formed, else 0. */
CORVO_EXPORT int mchassis_re_set_connected_name(const char *name, char *connected) CORVO_NOEXCEPT;
/* The chassis id of the UI into *id (length bytes); see the multi-chassis rules. */
CORVO_EXPORT int mchassis_set_ui_chassis_id(int *id, int length) CORVO_NOEXCEPT;
/* 1 for an empty model text or this product's model name. */
CORVO_EXPORT int mchassis_is_model(const char *model) CORVO_NOEXCEPT;
/* 1 for an empty name or this cluster node's name (formed in buffer). */
CORVO_EXPORT int mchassis_is_cluster(const char *name, char *buffer, int size) CORVO_NOEXCEPT;
/* Whether a member group name applies to this member. */
CORVO_EXPORT int mchassis_is_member(const char *name, unsigned chassis_id,
                                    int member) CORVO_NOEXCEPT;
/* Whether a chassis name applies to this chassis; the engine's full name into buffer. */
CORVO_EXPORT int mchassis_is_chassis(const char *name, const char *engine, int slot, char *buffer,
                                     int size) CORVO_NOEXCEPT;
/* Whether a configuration group named name applies to this engine. */
CORVO_EXPORT int mchassis_match_chassis(const char *name, int chassis_id,
                                        int member) CORVO_NOEXCEPT;
/* 1 when the virtual chassis runs in mixed mode. */
CORVO_EXPORT int opsd_is_mixed_mode(void) CORVO_NOEXCEPT;
/* 1 when the virtual chassis is configured as a fabric. */
CORVO_EXPORT int opsd_is_fabric_configured(void) CORVO_NOEXCEPT;
/* Number of virtual-chassis members present. */
CORVO_EXPORT int opsd_virtual_chassis_member_count(void) CORVO_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* CORVO_FLEETVIEW_H */
