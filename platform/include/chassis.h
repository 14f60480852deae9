/*
 * chassis.h - chassis topology, engine host names, configuration-group names
 * and product information of the system this engine runs in.
 *
 * On the target these answers come from the hardware; here they come from one
 * process-wide profile that a test or a tool sets (chassis_profile_set). The
 * default profile is a plain chassis: one chassis with engines re0 and re1, no
 * virtual chassis, cluster or system domains, this engine in slot 0.
 *
 * Engine names are formed into the callers' buffers:
 *   single chassis        "re<slot>"
 *   line-card chassis     "lcc<n>-re<slot>"
 *   switch chassis        "scc-re<slot>"
 *   switch-fabric chassis "sfc<id>-re<slot>"
 *   virtual chassis       "member<m>-re<slot>"
 *   cluster node          "node<n>"
 * The "other" engine of a chassis is the one in the other slot (1 - slot).
 * Names that do not fit the buffer are cut (the former then returns -1).
 */
#ifndef CORVO_PLATFORM_CHASSIS_H
#define CORVO_PLATFORM_CHASSIS_H

#include <stddef.h>
#include <stdint.h>

#include "platform_export.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CHASSIS_NAME_SIZE 85 /* one engine-name slot: 84 characters and the terminator */
#define CHASSIS_MAX_NAMES 32 /* entries of each name list of the profile */

/* The fixed sets of product model numbers (product data). */
enum chassis_model_set {
    CHASSIS_MODELS_MEMBER_NAMED = 1,  /* ten models whose engines are named by member number */
    CHASSIS_MODELS_SYSTEM_DOMAIN = 2, /* eight models: internal connection on a system domain */
    CHASSIS_MODELS_INTERNAL_BUS = 3,  /* four models: internal-bus connection */
    CHASSIS_MODELS_HOST_REBOOT = 4    /* 23 models: reboot, halt and power-off act on the host */
};

/* The product information record; the model number is its first field. */
typedef struct product_info {
    uint16_t pi_model;
    char pi_name[64];
} product_info;

/* The capability record; words 0 and 1 shape switch-fabric engine names. */
typedef struct nmchassis_cap {
    int nc_word0;
    int nc_word1;
} nmchassis_cap;

typedef struct chassis_profile {
    /* Shape: each a yes (non-zero) or no. */
    int cp_switch_chassis;       /* a switch-card chassis (SCC or SFC) */
    int cp_sfc;                  /* ... with a switch fabric */
    int cp_lcc;                  /* a line-card chassis of a multi-chassis system */
    int cp_psd;                  /* a protected system domain */
    int cp_rsd;                  /* a root system domain */
    int cp_system_domain;        /* part of a system with domains */
    int cp_sce;                  /* a satellite control engine */
    int cp_cluster;              /* a cluster is enabled */
    int cp_node_virt;            /* a node-virtualized platform */
    int cp_virtual_chassis;      /* a virtual chassis */
    int cp_vc_master;            /* this member is the virtual-chassis master */
    int cp_mc_alder_vc;          /* a multi-chassis virtual chassis, alder family */
    int cp_mc_birch_vc;          /* a multi-chassis virtual chassis, birch family */
    int cp_single_by_cid;        /* a single chassis by its chassis id */
    int cp_re_master;            /* this engine is the master engine */
    int cp_other_re_alive;       /* the other engine answers */
    int cp_other_lcc_re_offline; /* the other engine of this LCC is offline */
    int cp_nova;                 /* the operating system's nova variant */
    /* Numbers. */
    int cp_lcc_number;      /* this LCC's number */
    int cp_chassis_id;      /* this chassis's id */
    int cp_local_member_id; /* this virtual-chassis member's number */
    int cp_cluster_node_id; /* this cluster node's number */
    uint32_t cp_ibus_addr;  /* this engine's internal-bus address, host order */
    nmchassis_cap cp_cap;   /* the capability record */
    /* Product. */
    int cp_has_product;     /* product_info_data() gives a record */
    uint16_t cp_model;      /* model number */
    char cp_model_name[64]; /* get_product_model_name() */
    /* Names. */
    char cp_peer_re_name[CHASSIS_NAME_SIZE];   /* peer_re_name() */
    char cp_node_virt_name[CHASSIS_NAME_SIZE]; /* this node's name when node-virtualized */
    int cp_lcc_count;                          /* engines of the line-card chassis */
    char cp_lcc_res[CHASSIS_MAX_NAMES][CHASSIS_NAME_SIZE];
    uint32_t cp_lcc_present; /* bit n: LCC n is present */
    int cp_cluster_count;    /* engines of the cluster */
    char cp_cluster_names[CHASSIS_MAX_NAMES][CHASSIS_NAME_SIZE];
    int cp_vc_count; /* remote virtual-chassis members' engines */
    char cp_vc_members[CHASSIS_MAX_NAMES][CHASSIS_NAME_SIZE];
    uint32_t cp_vc_present; /* bit m: member m is present */
    /* Protocol roles of this engine in a multi-chassis virtual chassis. */
    int cp_re_protocol_master;
    int cp_re_protocol_backup;
} chassis_profile;

/* ------------------------------------------------------------------------ */
/* The profile                                                              */
/* ------------------------------------------------------------------------ */

/* Fills *p with the plain-chassis profile. */
PLATFORM_EXPORT void chassis_profile_default(chassis_profile *p) PLATFORM_NOEXCEPT;
/* Makes *p (copied) the process's profile; NULL restores the plain chassis. */
PLATFORM_EXPORT void chassis_profile_set(const chassis_profile *p) PLATFORM_NOEXCEPT;
/* The process's profile. */
PLATFORM_EXPORT const chassis_profile *chassis_profile_get(void) PLATFORM_NOEXCEPT;
/* One model number of a set (index 0 up), for tests and tools; 0 past the set's end. */
PLATFORM_EXPORT uint16_t chassis_model_of_set(int set, int index) PLATFORM_NOEXCEPT;
/* 1 when the product model (product_infop, else product_info_data(); none: no) is in the set. */
PLATFORM_EXPORT int product_model_in_set(int set) PLATFORM_NOEXCEPT;

/* ------------------------------------------------------------------------ */
/* Product information                                                      */
/* ------------------------------------------------------------------------ */

/* A record the daemon set up itself; NULL by default. */
PLATFORM_EXPORT extern product_info *product_infop;
/* The profile's record, or NULL when the profile has none. */
PLATFORM_EXPORT product_info *product_info_data(void) PLATFORM_NOEXCEPT;
/* The model's name ("" without a product). */
PLATFORM_EXPORT const char *get_product_model_name(void) PLATFORM_NOEXCEPT;
/* 1 on the nova variant of the operating system. */
PLATFORM_EXPORT int os_is_nova(void) PLATFORM_NOEXCEPT;

/* ------------------------------------------------------------------------ */
/* Topology predicates and numbers                                          */
/* ------------------------------------------------------------------------ */

PLATFORM_EXPORT extern nmchassis_cap *nmchassis_cap_p;

PLATFORM_EXPORT int mchassis_is_switch_chassis(void) PLATFORM_NOEXCEPT;
PLATFORM_EXPORT int mchassis_is_lcc(void) PLATFORM_NOEXCEPT;
PLATFORM_EXPORT int mchassis_is_sce(void) PLATFORM_NOEXCEPT;
PLATFORM_EXPORT int mchassis_is_single_by_cid(void) PLATFORM_NOEXCEPT;
PLATFORM_EXPORT int mchassis_is_virtual_chassis(void) PLATFORM_NOEXCEPT;
PLATFORM_EXPORT int mchassis_is_vc_master(void) PLATFORM_NOEXCEPT;
PLATFORM_EXPORT int mchassis_other_lcc_re_is_offline(void) PLATFORM_NOEXCEPT;
PLATFORM_EXPORT int mchassis_get_lcc_number(void) PLATFORM_NOEXCEPT;
PLATFORM_EXPORT int mchassis_get_chassis_id(void) PLATFORM_NOEXCEPT;
PLATFORM_EXPORT int mchassis_cluster_node_id(void) PLATFORM_NOEXCEPT;
PLATFORM_EXPORT int mcontrol_re_is_master(void) PLATFORM_NOEXCEPT;
PLATFORM_EXPORT int other_re_alive(void) PLATFORM_NOEXCEPT;
PLATFORM_EXPORT int nmchassis_is_sfc(void) PLATFORM_NOEXCEPT;
PLATFORM_EXPORT int nmchassis_is_lcc(void) PLATFORM_NOEXCEPT;
PLATFORM_EXPORT int nmchassis_is_psd(void) PLATFORM_NOEXCEPT;
PLATFORM_EXPORT int nmchassis_is_rsd(void) PLATFORM_NOEXCEPT;
PLATFORM_EXPORT int nmchassis_is_system_domain(void) PLATFORM_NOEXCEPT;
PLATFORM_EXPORT int nmchassis_is_node_virt_platform(void) PLATFORM_NOEXCEPT;
PLATFORM_EXPORT int nmchassis_is_virtual_chassis(void) PLATFORM_NOEXCEPT;
PLATFORM_EXPORT int nmchassis_is_vc_master(void) PLATFORM_NOEXCEPT;
PLATFORM_EXPORT int nmchassis_is_mc_alder_virtual_chassis(void) PLATFORM_NOEXCEPT;
PLATFORM_EXPORT int nmchassis_is_mc_birch_virtual_chassis(void) PLATFORM_NOEXCEPT;
PLATFORM_EXPORT int nmchassis_cluster_is_enabled(void) PLATFORM_NOEXCEPT;
PLATFORM_EXPORT int nmchassis_get_local_member_id(void) PLATFORM_NOEXCEPT;
/* The logical id of a chassis id (the same number here). */
PLATFORM_EXPORT int nmchassis_chassis_id_to_logical_id(int chassis_id) PLATFORM_NOEXCEPT;
/* This engine's internal-bus address, host order. */
PLATFORM_EXPORT uint32_t nmchassis_get_local_re_ibus_addr(void) PLATFORM_NOEXCEPT;
/* Reads the capabilities (nothing to do here). */
PLATFORM_EXPORT void nmchassis_setup_capabilities(void) PLATFORM_NOEXCEPT;
/* The node-virtualized platform's name of this node. */
PLATFORM_EXPORT const char *nmchassis_ui_get_local_node_virt_name(void) PLATFORM_NOEXCEPT;
/* A switch-chassis control engine: a switch-card chassis without a switch fabric. */
PLATFORM_EXPORT int mchassis_is_scc(void) PLATFORM_NOEXCEPT;
PLATFORM_EXPORT int nmchassis_is_re_protocol_master(void) PLATFORM_NOEXCEPT;
PLATFORM_EXPORT int nmchassis_is_re_protocol_backup(void) PLATFORM_NOEXCEPT;
/* The other engine's name as the peer tracking knows it ("" when unknown). */
PLATFORM_EXPORT const char *peer_re_name(void) PLATFORM_NOEXCEPT;

/* ------------------------------------------------------------------------ */
/* Name lists and lookups (names: arrays of 85-byte slots)                  */
/* ------------------------------------------------------------------------ */

/* The engines of the line-card chassis; returns the count. */
PLATFORM_EXPORT int mchassis_get_all_lcc_res(char *names, int master) PLATFORM_NOEXCEPT;
/* The cluster's engines, at most max; returns the count. */
PLATFORM_EXPORT int mchassis_cluster_re_names(char *names, int max, int flag) PLATFORM_NOEXCEPT;
/* The remote virtual-chassis members' engines; returns the count. */
PLATFORM_EXPORT int mchassis_get_all_remote_vc_members(char *names, int flag) PLATFORM_NOEXCEPT;
PLATFORM_EXPORT int nmchassis_ui_get_all_remote_vc_members(char *names, int flag) PLATFORM_NOEXCEPT;
/* This cluster node's name "node<n>" into one 85-byte slot. */
PLATFORM_EXPORT int mchassis_cluster_node_name(char *name) PLATFORM_NOEXCEPT;
/* 1 when LCC n is present. */
PLATFORM_EXPORT int mchassis_lcc_is_present(int n) PLATFORM_NOEXCEPT;
/* The master engine's name of LCC n ("lcc<n>-re0"); 0, or -1 when it is not present. */
PLATFORM_EXPORT int mchassis_get_lcc_name(char *name, int n, int flag) PLATFORM_NOEXCEPT;
/* 1 when virtual-chassis member m is present. */
PLATFORM_EXPORT int mchassis_vc_member_is_present(int m) PLATFORM_NOEXCEPT;
/* Member m's engine name ("member<m>-re0"); 0, or -1 when it is not present. */
PLATFORM_EXPORT int mchassis_get_vc_member_name(char *name, int m) PLATFORM_NOEXCEPT;
/* The internal-bus name of an engine into result; 0, or -1 for an empty or too long name. */
PLATFORM_EXPORT int mchassis_ui_file_get_ibus_name(const char *name, char *result,
                                                   int size) PLATFORM_NOEXCEPT;

/* ------------------------------------------------------------------------ */
/* Engine host names                                                        */
/* ------------------------------------------------------------------------ */

/* Each forms a name into buf (size bytes); 0, or -1 when it was cut. */
PLATFORM_EXPORT int vrx_hostname_form_single_re(char *buf, int size, int slot) PLATFORM_NOEXCEPT;
PLATFORM_EXPORT int vrx_hostname_form_single_ore(char *buf, int size, int slot) PLATFORM_NOEXCEPT;
PLATFORM_EXPORT int vrx_hostname_form_chassis_re(char *buf, int size, int lcc,
                                                 int slot) PLATFORM_NOEXCEPT;
PLATFORM_EXPORT int vrx_hostname_form_chassis_ore(char *buf, int size, int lcc,
                                                  int slot) PLATFORM_NOEXCEPT;
PLATFORM_EXPORT int vrx_hostname_form_chassis_re0(char *buf, int size, int lcc) PLATFORM_NOEXCEPT;
PLATFORM_EXPORT int vrx_hostname_form_chassis_re1(char *buf, int size, int lcc) PLATFORM_NOEXCEPT;
PLATFORM_EXPORT int vrx_hostname_form_scc_re(char *buf, int size, int slot) PLATFORM_NOEXCEPT;
PLATFORM_EXPORT int vrx_hostname_form_scc_ore(char *buf, int size, int slot) PLATFORM_NOEXCEPT;
PLATFORM_EXPORT int vrx_hostname_form_scc_re0(char *buf, int size) PLATFORM_NOEXCEPT;
PLATFORM_EXPORT int vrx_hostname_form_scc_re1(char *buf, int size) PLATFORM_NOEXCEPT;
PLATFORM_EXPORT int vrx_hostname_form_virtual_chassis_re(char *buf, int size, int slot,
                                                         int member) PLATFORM_NOEXCEPT;
PLATFORM_EXPORT int vrx_hostname_form_virtual_chassis_ore(char *buf, int size, int slot,
                                                          int member) PLATFORM_NOEXCEPT;
/* Switch-fabric names "sfc<id>-re<slot>"; the capability words do not change the name. */
PLATFORM_EXPORT int nvrx_hostname_form_chassis_re(char *buf, int size, int slot, int id, int c1,
                                                  int c0) PLATFORM_NOEXCEPT;
PLATFORM_EXPORT int nvrx_hostname_form_chassis_ore(char *buf, int size, int slot, int id, int c1,
                                                   int c0) PLATFORM_NOEXCEPT;

/* The parts of an engine name. */
typedef struct vrx_hostname_tokens {
    int vt_valid; /* the name has one of the forms above, or "master" or "backup" */
    int vt_re0;   /* it names engine 0 */
    int vt_re1;   /* it names engine 1 */
    int vt_lcc;   /* qualifiers: the name carries a chassis, member or node part */
    int vt_scc;
    int vt_sfc;
    int vt_member;
    int vt_node;
    int vt_number; /* the number of that part */
    int vt_plain;  /* a bare engine name, "re0" or "re1" */
} vrx_hostname_tokens;

/* Splits name (mode 1: a routing-engine name); 0, or -1 when it has none of the forms. */
PLATFORM_EXPORT int vrx_hostname_tokenize(const char *name, vrx_hostname_tokens *tokens,
                                          int mode) PLATFORM_NOEXCEPT;

/* ------------------------------------------------------------------------ */
/* Configuration-group names                                                */
/* ------------------------------------------------------------------------ */

/* "member<m>" */
PLATFORM_EXPORT int vchassis_is_valid_member_group_name(const char *name) PLATFORM_NOEXCEPT;
PLATFORM_EXPORT int vchassis_member_group_name_check(const char *name,
                                                     int member) PLATFORM_NOEXCEPT;
/* "lcc<l>-member<m>" */
PLATFORM_EXPORT int vchassis_is_valid_mc_vc_member_group_name(const char *name) PLATFORM_NOEXCEPT;
PLATFORM_EXPORT int vchassis_mc_vc_member_group_name_check(const char *name, int logical_id,
                                                           int member) PLATFORM_NOEXCEPT;
/* "re<slot>" */
PLATFORM_EXPORT int mchassis_is_valid_re_group_name(const char *name) PLATFORM_NOEXCEPT;
PLATFORM_EXPORT int mchassis_re_group_name_check(const char *name, int slot) PLATFORM_NOEXCEPT;
/* "lcc<n>" */
PLATFORM_EXPORT int mchassis_is_valid_lcc_group_name(const char *name) PLATFORM_NOEXCEPT;
PLATFORM_EXPORT int mchassis_lcc_group_name_check(const char *name, int lcc,
                                                  int member) PLATFORM_NOEXCEPT;
/* 1 when name is this node's node-virtualized name. */
PLATFORM_EXPORT int mchassis_node_virt_group_name_check(const char *name) PLATFORM_NOEXCEPT;

/* ------------------------------------------------------------------------ */
/* Network slices: a primary chassis and the secondary chassis of its slices */
/* ------------------------------------------------------------------------ */

#define CHASSIS_MAX_SLICES 10 /* guest network function identifiers */

/* 1 on the primary chassis of a multi-slice system. */
PLATFORM_EXPORT int nmchassis_ui_is_primary_chassis(void) PLATFORM_NOEXCEPT;
/* The slices' guest network function identifiers, at most max into ids; the count. */
PLATFORM_EXPORT int get_network_slices_gnf_ids(int *ids, int max) PLATFORM_NOEXCEPT;
/* The secondary chassis' engine names, at most max 85-byte slots; the count. */
PLATFORM_EXPORT int nmchassis_ui_get_all_secondary_chassis_re_names(char *names,
                                                                    int max) PLATFORM_NOEXCEPT;
/* Sets the slice state for tests and tools: the primary flag, up to CHASSIS_MAX_SLICES
 * identifiers and up to CHASSIS_MAX_NAMES names (85-byte slots); all zero: none. */
PLATFORM_EXPORT void chassis_slices_set(int primary, const int *ids, int id_count,
                                        const char *names, int name_count) PLATFORM_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* CORVO_PLATFORM_CHASSIS_H */
