/*
 * oidbase.h - OID conversions, MIB object lookup and generated MIB tables.
 *
 * A compiled copy of every MIB object the system knows, generated at build time:
 * the OID tree (oidelems), the named objects sorted by name (name2oidelem) and by
 * OID (oidelem2name), their syntax and table indexes, the notification definitions
 * (trap_defs), and the configuration paths and keywords of the MIB objects that
 * map onto the configuration (the *_xml path objects and *_xmlvalue keyword
 * tables). Every table is constant; lookups are binary searches over them.
 *
 * An OID is an array of unsigned 32-bit sub-identifiers (oidbase_subid) with a
 * count. Capacities are in-out counts: on entry the number of sub-identifiers the
 * array can take, on return the number stored.
 *
 * Results: functions that can fail return 0 on success and 1 on failure and write
 * their message into the caller's buffer (err, errlen) when err is not NULL and
 * errlen is positive. NULL text arguments are failures. Text results point into
 * static buffers valid until the next call of the same function.
 *
 * Nothing is locked: the static buffers, the XML work area and the agent's dynamic
 * lists assume one thread.
 */
#ifndef CORVO_OIDBASE_H
#define CORVO_OIDBASE_H

#include <stdbool.h>
#include <stdint.h>

#include "version_stamp.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One sub-identifier of an OID (the SNMP library's own type differs in width). */
typedef uint32_t oidbase_subid;

#define OIDBASE_DOTTED_SIZE 974  /* static buffer of oidc2dottedstr, NUL included */
#define OIDBASE_GENSTR_SIZE 1024 /* static buffer of oidc2genstr, NUL included */
#define OIDBASE_OBJ_OID_MAX 128  /* parse capacity of build_objstr2oidc */
#define MXML_WORK_SIZE 1024      /* work area of the XML forming: a line is at most 1023 */
#define MXML_INDENT_MAX_LEVEL 20 /* deeper levels are indented as this one (40 blanks) */

/* --- Generated tables ----------------------------------------------------- */

/* One node of the OID tree; its OID is read by walking oe_parent to a root. */
typedef struct oidelem {
    const struct oidelem *oe_parent; /* NULL for the roots 0 and 1 */
    oidbase_subid oe_subid;          /* the node's last sub-identifier */
    int oe_depth;                    /* sub-identifiers in the node's OID (1 for a root) */
} oidelem;

/* Table index: (kind, length, flag) word triples in INDEX order, ended by (2, 0, 0). */
#define MIB_INDEX_FIXED_STRING 0   /* length: the exact length */
#define MIB_INDEX_STRING 1         /* length-prefixed; length: the maximum */
#define MIB_INDEX_INTEGER 2        /* length: 4 */
#define MIB_INDEX_OID 4            /* length-prefixed; length: 128 */
#define MIB_INDEX_IMPLIED_STRING 5 /* last component, no prefix; length: the maximum */
#define MIB_INDEX_IMPLIED_OID 6    /* last component, no prefix; length: 128 */

struct objinfo;

/* Index descriptor of a table, shared by the table, its row object and its columns. */
typedef struct mib_index {
    const uint32_t *ix_kinds;                /* 3 words per component, then 2, 0, 0 */
    const struct objinfo *const *ix_objects; /* the index objects' rows, NULL-terminated */
} mib_index;

/* ASN.1 type codes of sx_type. */
#define MIB_TYPE_INTEGER 0x02
#define MIB_TYPE_OCTET_STRING 0x04
#define MIB_TYPE_NONE 0x05 /* table and row objects */
#define MIB_TYPE_OBJECT_ID 0x06
#define MIB_TYPE_IPADDRESS 0x40
#define MIB_TYPE_COUNTER32 0x41
#define MIB_TYPE_GAUGE32 0x42 /* also Unsigned32 */
#define MIB_TYPE_TIMETICKS 0x43
#define MIB_TYPE_COUNTER64 0x46
#define MIB_TYPE_OPAQUE_I64 0x7a

/* Display classes of sx_class. */
#define MIB_CLASS_PLAIN 0
#define MIB_CLASS_ENUM 1
#define MIB_CLASS_DATE_AND_TIME 2
#define MIB_CLASS_DISPLAY_STRING 4
#define MIB_CLASS_TABLE 8
#define MIB_CLASS_IFINDEX 16

/* Syntax of an OBJECT-TYPE. Bounds are of the value for numbers, of the length for strings. */
typedef struct mib_syntax {
    const mib_index *sx_index; /* NULL for scalars */
    uint32_t sx_type;          /* MIB_TYPE_* */
    int64_t sx_min;
    int64_t sx_max;
    uint32_t sx_bits;  /* BITS: named bits within the first octet (bit 0 = 0x80) */
    uint32_t sx_class; /* MIB_CLASS_* */
} mib_syntax;

/* One named object. */
typedef struct objinfo {
    const char *oi_name;         /* descriptor, as in the MIB module */
    const oidelem *oi_elem;      /* the object's OID */
    const mib_syntax *oi_syntax; /* NULL for nodes without syntax (groups, notifications) */
} objinfo;

/* One notification definition. */
typedef struct trap_def {
    const objinfo *td_object;          /* the NOTIFICATION-TYPE's row */
    const objinfo *const *td_varbinds; /* its OBJECTS, in order (NULL when none) */
    int td_nvarbinds;
    uint32_t td_category; /* category bit mask; all bits: every category */
} trap_def;

CORVO_EXPORT extern const oidelem oidelems[];
CORVO_EXPORT extern const int oidelems_rows;
CORVO_EXPORT extern const objinfo name2oidelem[]; /* sorted by name (strcmp) */
CORVO_EXPORT extern const int name2oidelem_rows;
CORVO_EXPORT extern const objinfo *const oidelem2name[]; /* every row but the roots, by OID */
CORVO_EXPORT extern const int oidelem2name_rows;
CORVO_EXPORT extern const trap_def trap_defs[]; /* sorted by the notification's name */
CORVO_EXPORT extern const int trap_defs_rows;

/* --- Dynamic additions (filled in by the SNMP agent; only read here) ------ */

/* Head of an object the agent added at run time; the agent owns the rest of its record. */
typedef struct dyn_obj {
    const char *do_oid_text; /* the object's OID as dotted text */
    const objinfo *do_row;   /* its row */
    struct dyn_obj *do_next;
} dyn_obj;

CORVO_EXPORT extern dyn_obj *obj_root;
CORVO_EXPORT extern trap_def *dyn_trap_defs; /* unsorted, dyn_trap_defs_rows long */
CORVO_EXPORT extern int dyn_trap_defs_rows;
/* Storage that the agent keeps for its dynamic tables; nothing here reads it. */
CORVO_EXPORT extern int num_of_objects;
CORVO_EXPORT extern void *trap_root;
CORVO_EXPORT extern int num_of_traps;
CORVO_EXPORT extern oidelem *dyn_oidelems;
CORVO_EXPORT extern objinfo *dyn_name2oidelem;

/* --- OID objects ------------------------------------------------------------ */

/* An OID owned by the object: no_oid_list is a heap array of no_oid_len sub-identifiers. */
typedef struct ns_obj {
    int no_oid_len;
    oidbase_subid *no_oid_list;
} ns_obj;

/* A heap buffer owned by the object, with its two length fields. */
typedef struct ns_buff {
    void *nb_buf;
    int nb_len;
    int nb_size;
} ns_buff;

/* Copies count sub-identifiers into a new list owned by obj (count 0: nothing changes). 0. */
CORVO_EXPORT int ns_obj_build(int count, const oidbase_subid *oids, ns_obj *obj) CORVO_NOEXCEPT;
/* dst gets src's count and a new copy of its list (NULL for an empty source). */
CORVO_EXPORT void ns_obj_clone(const ns_obj *src, ns_obj *dst) CORVO_NOEXCEPT;
/* Frees the list, sets it to NULL and the count to 0. */
CORVO_EXPORT void ns_obj_free(ns_obj *obj) CORVO_NOEXCEPT;
/* Frees the buffer, sets it to NULL and both lengths to 0. */
CORVO_EXPORT void ns_buff_clear(ns_buff *buf) CORVO_NOEXCEPT;

/* --- Conversions ------------------------------------------------------------ */

/* Dotted numbers ("1.3.6.1", empty components skipped) into out; 0 or 1 with err. */
CORVO_EXPORT int str2oid(const char *text, oidbase_subid *out, int *count, char *err,
                         int errlen) CORVO_NOEXCEPT;
/* Dotted numbers, or an object name with an optional dotted instance ("ifDescr.5"). */
CORVO_EXPORT int genobjstr2oidc(const char *text, oidbase_subid *out, int *count, char *err,
                                int errlen) CORVO_NOEXCEPT;
/* Parses an object string into a new OID object (at most 127 sub-identifiers, plus a 0). */
CORVO_EXPORT int build_objstr2oidc(const char *text, ns_obj *obj, char *err,
                                   int errlen) CORVO_NOEXCEPT;
/* As build_objstr2oidc, but *obj changes only on success. */
CORVO_EXPORT int smdb_objstr_to_ns_obj(const char *text, ns_obj *obj, char *err,
                                       int errlen) CORVO_NOEXCEPT;
/* Writes the element's OID; *count: capacity in, oe_depth out. */
CORVO_EXPORT int oidelem2oidc(const oidelem *elem, oidbase_subid *out, int *count, char *err,
                              int errlen) CORVO_NOEXCEPT;
/* Dotted text in a static buffer; *truncated (if not NULL): 1 when the text was cut. */
CORVO_EXPORT const char *oidc2dottedstr(const oidbase_subid *oid, int count,
                                        char *truncated) CORVO_NOEXCEPT;
/* The registered object with the longest OID that prefixes oid, or NULL; *count: its length. */
CORVO_EXPORT const objinfo *oidc2objinfo(const oidbase_subid *oid, int *count) CORVO_NOEXCEPT;
/* oidc2objinfo, then the object's name, or NULL. */
CORVO_EXPORT const char *oidc2objname(const oidbase_subid *oid, int *count) CORVO_NOEXCEPT;
/* Readable form in a static buffer: "sysUpTime.0", or dotted text under no known object. */
CORVO_EXPORT const char *oidc2genstr(const oidbase_subid *oid, int count) CORVO_NOEXCEPT;

/* --- Lookups ------------------------------------------------------------------ */

/* Row by name, or NULL; *index (if not NULL): its position, or where it would be inserted. */
CORVO_EXPORT const objinfo *objname2objinfo(const char *name, int *index) CORVO_NOEXCEPT;
/* Prints every object name beginning with prefix (NULL or "": all), one a line, in name order. */
CORVO_EXPORT void dump_mib_obj_names(const char *prefix) CORVO_NOEXCEPT;
/* The generated definition at position handle, or NULL. */
CORVO_EXPORT const trap_def *smdb_find_trap_by_handle(unsigned handle) CORVO_NOEXCEPT;
/* Adds 1 to *handle and returns the definition there, or NULL. */
CORVO_EXPORT const trap_def *smdb_next_trap_by_handle(int *handle) CORVO_NOEXCEPT;
/*
 * Definition by notification name: the generated ones, then the agent's dynamic ones.
 * *index (if not NULL): the position of a generated definition, else the position where
 * the name would be inserted among the generated ones.
 */
CORVO_EXPORT const trap_def *smdb_find_trap_def(const char *name, int *index) CORVO_NOEXCEPT;

/* --- MIB-to-configuration XML --------------------------------------------- */

/*
 * A configuration element: its tag and the enclosing element (NULL at the top). The
 * tags from a top-level element down are the element's path in the configuration.
 */
typedef struct mxml_path {
    const char *mp_tag;
    const struct mxml_path *mp_parent;
} mxml_path;

/*
 * Forming functions write into (buf, size) and return 0 when the whole text fitted,
 * 1 when it was cut or a value could not be escaped. Level n is indented with 2n
 * blanks (levels above 20 as 20, negative as 0); configuration elements start at 2.
 * Every value is XML-escaped; mxml_form_nokeyword_value writes its value as an
 * element name and is meant for keyword-table values only.
 */
CORVO_EXPORT int mxml_open_merge_command(char *buf, int size) CORVO_NOEXCEPT;
CORVO_EXPORT int mxml_close_merge_command(char *buf, int size) CORVO_NOEXCEPT;
CORVO_EXPORT int mxml_open_tag(char *buf, int size, const mxml_path *elem, int level,
                               bool del) CORVO_NOEXCEPT;
CORVO_EXPORT int mxml_close_tag(char *buf, int size, const mxml_path *elem,
                                int level) CORVO_NOEXCEPT;
CORVO_EXPORT int mxml_form_toggle_set(char *buf, int size, const mxml_path *elem, int level,
                                      bool del) CORVO_NOEXCEPT;
CORVO_EXPORT int mxml_form_empty_elmt(char *buf, int size, const mxml_path *elem,
                                      int level) CORVO_NOEXCEPT;
CORVO_EXPORT int mxml_form_value(char *buf, int size, const mxml_path *elem, const char *value,
                                 int level) CORVO_NOEXCEPT;
CORVO_EXPORT int mxml_form_int_value(char *buf, int size, const mxml_path *elem, int value,
                                     int level) CORVO_NOEXCEPT;
CORVO_EXPORT int mxml_form_value_by_len(char *buf, int size, const mxml_path *elem,
                                        const char *text, int len, int level) CORVO_NOEXCEPT;
CORVO_EXPORT int mxml_form_nokeyword_value(char *buf, int size, const char *value,
                                           int level) CORVO_NOEXCEPT;
/* Opening tags from the top-level element down to elem; *level (if not NULL): elem's level. */
CORVO_EXPORT int mxml_open_path(char *buf, int size, const mxml_path *elem,
                                int *level) CORVO_NOEXCEPT;
/* Closing tags from elem (at level) up to the top-level element. */
CORVO_EXPORT int mxml_close_path(char *buf, int size, const mxml_path *elem,
                                 int level) CORVO_NOEXCEPT;

/* RowStatus active 1, notInService 2, notReady 3, createAndGo 4; StorageType nonVolatile 3. */
/* 1 when a row of this status and storage creates configuration, else 0. */
CORVO_EXPORT int mxml_create_test(short status, short storage) CORVO_NOEXCEPT;
/* 1 when a row of this status and storage is in the configuration (and a write deletes it). */
CORVO_EXPORT int mxml_destroy_test(short status, short storage) CORVO_NOEXCEPT;
/* 2 when the new row (status2, storage2) is active and nonVolatile, else destroy_test of the old.
 */
CORVO_EXPORT int mxml_update_test(short status1, short storage1, short status2,
                                  short storage2) CORVO_NOEXCEPT;

/* Configuration path objects and keyword tables (generated; checked against the catalogue). */
/* BEGIN generated declarations */
CORVO_EXPORT extern const mxml_path chassis_xml;
CORVO_EXPORT extern const mxml_path fpc_xml;
CORVO_EXPORT extern const mxml_path fpcSlot_xml;
CORVO_EXPORT extern const mxml_path pic_xml;
CORVO_EXPORT extern const mxml_path picSlot_xml;
CORVO_EXPORT extern const mxml_path picPower_xml;
CORVO_EXPORT extern const mxml_path picType_xml;
CORVO_EXPORT extern const mxml_path interfaces_xml;
CORVO_EXPORT extern const mxml_path interface_xml;
CORVO_EXPORT extern const mxml_path ifName_xml;
CORVO_EXPORT extern const mxml_path ifDisable_xml;
CORVO_EXPORT extern const mxml_path otnOptions_xml;
CORVO_EXPORT extern const mxml_path vrxAdminStateInServiceMA_xml;
CORVO_EXPORT extern const mxml_path vrxIfOtnLocalLoopback_xml;
CORVO_EXPORT extern const mxml_path vrxIfOtnLineLoopback_xml;
CORVO_EXPORT extern const mxml_path vrxIfOtnPayloadLoopback_xml;
CORVO_EXPORT extern const mxml_path otnFrr_xml;
CORVO_EXPORT extern const mxml_path vrxIfOtnOTUkEnableAutoFrrByteInsert_xml;
CORVO_EXPORT extern const mxml_path vrxIfOtnOTUkEnableBERFrrSupport_xml;
CORVO_EXPORT extern const mxml_path vrxIfOtnOCh2OTUkEnAutoFrrByteIns_xml;
CORVO_EXPORT extern const mxml_path vrxIfOtnOCh2OTUkEnBERFrrSupport_xml;
CORVO_EXPORT extern const mxml_path otnSigDegrade_xml;
CORVO_EXPORT extern const mxml_path vrxIfOtnOTUkPreFecBERThresholdExponent_xml;
CORVO_EXPORT extern const mxml_path vrxIfOtnOTUkPreFecBERThresholdTime_xml;
CORVO_EXPORT extern const mxml_path vrxIfOtnOTUkPreFecBERThresholdClearExponent_xml;
CORVO_EXPORT extern const mxml_path vrxIfOtnOCh2OTUkPreFecBERThExpo_xml;
CORVO_EXPORT extern const mxml_path vrxIfOtnOCh2OTUkPreFecBERThTime_xml;
CORVO_EXPORT extern const mxml_path vrxIfOtnOCh2OTUkPreFecBERThClrEx_xml;
CORVO_EXPORT extern const mxml_path otnTTI_xml;
CORVO_EXPORT extern const mxml_path otnOtuDapi_xml;
CORVO_EXPORT extern const mxml_path otnOtuSapi_xml;
CORVO_EXPORT extern const mxml_path otnOduDapi_xml;
CORVO_EXPORT extern const mxml_path otnOduSapi_xml;
CORVO_EXPORT extern const mxml_path vrxIfOtnOTUkExpectedRxSapi_xml;
CORVO_EXPORT extern const mxml_path vrxIfOtnOTUkExpectedRxDapi_xml;
CORVO_EXPORT extern const mxml_path vrxIfOtnOTUkTxSapiTTIFstByteNul_xml;
CORVO_EXPORT extern const mxml_path vrxIfOtnOTUkTxDapiTTIFstByteNul_xml;
CORVO_EXPORT extern const mxml_path vrxIfOtnOTUkExpectedRxSapiFstByteNul_xml;
CORVO_EXPORT extern const mxml_path vrxIfOtnOTUkExpectedRxDapiFstByteNul_xml;
CORVO_EXPORT extern const mxml_path vrxIfOtnODUkExpectedRxSapi_xml;
CORVO_EXPORT extern const mxml_path vrxIfOtnODUkExpectedRxDapi_xml;
CORVO_EXPORT extern const mxml_path vrxIfOtnODUkTxSapiTTIFstByteNul_xml;
CORVO_EXPORT extern const mxml_path vrxIfOtnODUkTxDapiTTIFstByteNul_xml;
CORVO_EXPORT extern const mxml_path vrxIfOtnODUkExpectedRxSapiFstByteNul_xml;
CORVO_EXPORT extern const mxml_path vrxIfOtnODUkExpectedRxDapiFstByteNul_xml;
CORVO_EXPORT extern const mxml_path vrxIfOtnOCh2OTUkExpectedRxSapi_xml;
CORVO_EXPORT extern const mxml_path vrxIfOtnOCh2OTUkExpectedRxDapi_xml;
CORVO_EXPORT extern const mxml_path vrxIfOtnOCh2ODUkExpectedRxSapi_xml;
CORVO_EXPORT extern const mxml_path vrxIfOtnOCh2ODUkExpectedRxDapi_xml;
CORVO_EXPORT extern const mxml_path vrxIfOtnOTUkCfgRate_xml;
CORVO_EXPORT extern const mxml_path vrxIfOtnOTUkCfgFecMode_xml;
CORVO_EXPORT extern const mxml_path vrxIfOtnOTUkTIMActEnabled_xml;
CORVO_EXPORT extern const mxml_path otnBytes_xml;
CORVO_EXPORT extern const mxml_path vrxIfOtnODUkAPSPCC0_xml;
CORVO_EXPORT extern const mxml_path vrxIfOtnODUkAPSPCC1_xml;
CORVO_EXPORT extern const mxml_path vrxIfOtnODUkAPSPCC2_xml;
CORVO_EXPORT extern const mxml_path vrxIfOtnODUkAPSPCC3_xml;
CORVO_EXPORT extern const mxml_path vrxIfOtnODUkPayloadType_xml;
CORVO_EXPORT extern const mxml_path vrxIfOtnOCh2ODUkAPSPCC0_xml;
CORVO_EXPORT extern const mxml_path vrxIfOtnOCh2ODUkAPSPCC1_xml;
CORVO_EXPORT extern const mxml_path vrxIfOtnOCh2ODUkAPSPCC2_xml;
CORVO_EXPORT extern const mxml_path vrxIfOtnOCh2ODUkAPSPCC3_xml;
CORVO_EXPORT extern const mxml_path vrxIfOtnOCh2ODUkPayloadType_xml;
CORVO_EXPORT extern const mxml_path otnOduDelayMgmt_xml;
CORVO_EXPORT extern const mxml_path otnOduDMConnMonitorEndpoint_xml;
CORVO_EXPORT extern const mxml_path otnOduDMEnable_xml;
CORVO_EXPORT extern const mxml_path otnOduDMBypass_xml;
CORVO_EXPORT extern const mxml_path otnOduDMPersistFrames_xml;
CORVO_EXPORT extern const mxml_path otnOduDMRemoteLoopEnable_xml;
CORVO_EXPORT extern const mxml_path vrxIfOtnDMConnectionMonitoringEndpoint_xml;
CORVO_EXPORT extern const mxml_path vrxIfOtnDMBypass_xml;
CORVO_EXPORT extern const mxml_path vrxIfOtnDMPersistFrames_xml;
CORVO_EXPORT extern const mxml_path vrxIfOtnDMEnable_xml;
CORVO_EXPORT extern const mxml_path vrxIfOtnDMRemoteLoopEnable_xml;
CORVO_EXPORT extern const mxml_path vrxIfOtnODUkTIMActEnabled_xml;
CORVO_EXPORT extern const mxml_path otnTcm_xml;
CORVO_EXPORT extern const mxml_path otnTcmNum_xml;
CORVO_EXPORT extern const mxml_path otnTcmTTI_xml;
CORVO_EXPORT extern const mxml_path otnTcmSapi_xml;
CORVO_EXPORT extern const mxml_path otnTcmDapi_xml;
CORVO_EXPORT extern const mxml_path vrxIfOtnTcmExpectedRxSapi_xml;
CORVO_EXPORT extern const mxml_path vrxIfOtnTcmExpectedRxDapi_xml;
CORVO_EXPORT extern const mxml_path vrxIfOtnOCh2TcmExpectedRxSapi_xml;
CORVO_EXPORT extern const mxml_path vrxIfOtnOCh2TcmExpectedRxDapi_xml;
CORVO_EXPORT extern const mxml_path vrxIfOtnTCMEnable_xml;
CORVO_EXPORT extern const mxml_path otnTcmDelayMgmt_xml;
CORVO_EXPORT extern const mxml_path vrxIfOtnOCh2TCMEnable_xml;
CORVO_EXPORT extern const mxml_path vrxIfOtnODUkTcmInsertAis_xml;
CORVO_EXPORT extern const mxml_path vrxIfOtnODUkTcmInsertLck_xml;
CORVO_EXPORT extern const mxml_path vrxIfOtnODUkTcmInsertOci_xml;
CORVO_EXPORT extern const mxml_path vrxIfOtnODUkPayloadPRBS_xml;
CORVO_EXPORT extern const mxml_path otnTrigger_xml;
CORVO_EXPORT extern const mxml_path ocLOF_xml;
CORVO_EXPORT extern const mxml_path ocLOFHoldtime_xml;
CORVO_EXPORT extern const mxml_path vrxIfOtnOCh2LocalLoopback_xml;
CORVO_EXPORT extern const mxml_path vrxIfOtnOCh2LineLoopback_xml;
CORVO_EXPORT extern const mxml_path vrxIfOtnOCh2PayloadLoopback_xml;
CORVO_EXPORT extern const mxml_path vrxIfOtnOCh2OTUkCfgRate_xml;
CORVO_EXPORT extern const mxml_path vrxIfOtnOCh2OTUkCfgFecMode_xml;
CORVO_EXPORT extern const mxml_path vrxIfOtnOCh2OTUkTIMActEnabled_xml;
CORVO_EXPORT extern const mxml_path vrxIfOtnOCh2ODUkTIMActEnabled_xml;
CORVO_EXPORT extern const mxml_path tcaTrigger_xml;
CORVO_EXPORT extern const mxml_path otuTcaEs_xml;
CORVO_EXPORT extern const mxml_path otuTcaSes_xml;
CORVO_EXPORT extern const mxml_path otuTcaUas_xml;
CORVO_EXPORT extern const mxml_path otuTcaBbe_xml;
CORVO_EXPORT extern const mxml_path otuTcaEsFe_xml;
CORVO_EXPORT extern const mxml_path otuTcaSesFe_xml;
CORVO_EXPORT extern const mxml_path otuTcaUasFe_xml;
CORVO_EXPORT extern const mxml_path otuTcaBbeFe_xml;
CORVO_EXPORT extern const mxml_path oduTcaEs_xml;
CORVO_EXPORT extern const mxml_path oduTcaSes_xml;
CORVO_EXPORT extern const mxml_path oduTcaUas_xml;
CORVO_EXPORT extern const mxml_path oduTcaBbe_xml;
CORVO_EXPORT extern const mxml_path oduTcaEsFe_xml;
CORVO_EXPORT extern const mxml_path vrxoptIfOTNPM15MinESsThreshold_xml;
CORVO_EXPORT extern const mxml_path vrxoptIfOTNPM24HourESsThreshold_xml;
CORVO_EXPORT extern const mxml_path vrxoptIfOTNPMESsEnableTCA_xml;
CORVO_EXPORT extern const mxml_path oduTcaSesFe_xml;
CORVO_EXPORT extern const mxml_path vrxoptIfOTNPM15MinSESsThreshold_xml;
CORVO_EXPORT extern const mxml_path vrxoptIfOTNPM24HourSESsThreshold_xml;
CORVO_EXPORT extern const mxml_path vrxoptIfOTNPMSESsEnableTCA_xml;
CORVO_EXPORT extern const mxml_path oduTcaUasFe_xml;
CORVO_EXPORT extern const mxml_path vrxoptIfOTNPM15MinUASsThreshold_xml;
CORVO_EXPORT extern const mxml_path vrxoptIfOTNPM24HourUASsThreshold_xml;
CORVO_EXPORT extern const mxml_path vrxoptIfOTNPMUASsEnableTCA_xml;
CORVO_EXPORT extern const mxml_path oduTcaBbeFe_xml;
CORVO_EXPORT extern const mxml_path vrxoptIfOTNPM15MinBBEsThreshold_xml;
CORVO_EXPORT extern const mxml_path vrxoptIfOTNPM24HourBBEsThreshold_xml;
CORVO_EXPORT extern const mxml_path vrxoptIfOTNPMBBEsEnableTCA_xml;
CORVO_EXPORT extern const mxml_path otuTcaFecBer_xml;
CORVO_EXPORT extern const mxml_path vrxoptIfOTNPM15MinPreFECBERMantissaThreshold_xml;
CORVO_EXPORT extern const mxml_path vrxoptIfOTNPM15MinPreFECBERExponentThreshold_xml;
CORVO_EXPORT extern const mxml_path vrxoptIfOTNPM24HourPreFECBERMantissaThreshold_xml;
CORVO_EXPORT extern const mxml_path vrxoptIfOTNPM24HourPreFECBERExponentThreshold_xml;
CORVO_EXPORT extern const mxml_path vrxoptIfOTNPMFECBEREnableTCA_xml;
CORVO_EXPORT extern const mxml_path vrxLaserEnable_xml;
CORVO_EXPORT extern const mxml_path vrxOpticsOCh2LaserEnable_xml;
CORVO_EXPORT extern const mxml_path otnTti_xml;
CORVO_EXPORT extern const mxml_path vrxoptIfOTUkDAPIExpected_xml;
CORVO_EXPORT extern const mxml_path vrxoptIfOTUkSAPIExpected_xml;
CORVO_EXPORT extern const mxml_path vrxoptIfODUkTtpDAPIExpected_xml;
CORVO_EXPORT extern const mxml_path vrxoptIfODUkTtpSAPIExpected_xml;
CORVO_EXPORT extern const mxml_path opticsOptions_xml;
CORVO_EXPORT extern const mxml_path sigDegrade_xml;
CORVO_EXPORT extern const mxml_path vrxOpticsOTIfPreFecBERThresholdExponent_xml;
CORVO_EXPORT extern const mxml_path vrxOpticsOTIfPreFecBERThresholdTime_xml;
CORVO_EXPORT extern const mxml_path vrxOpticsOTIfPreFecBERThresholdClearExponent_xml;
CORVO_EXPORT extern const mxml_path tcaOptTrigger_xml;
CORVO_EXPORT extern const mxml_path txPowerHighTca_xml;
CORVO_EXPORT extern const mxml_path vrxTxPowerHighThresh_xml;
CORVO_EXPORT extern const mxml_path vrx24HourTxPowerHighThresh_xml;
CORVO_EXPORT extern const mxml_path vrxTxPowerHighEnableTCA_xml;
CORVO_EXPORT extern const mxml_path vrxOpticsOCh2TxPowHighThresh_xml;
CORVO_EXPORT extern const mxml_path vrxOpticsOCh24HourTxPowHiThresh_xml;
CORVO_EXPORT extern const mxml_path vrxOpticsOCh2TxPowHiEnableTCA_xml;
CORVO_EXPORT extern const mxml_path txPowerLowTca_xml;
CORVO_EXPORT extern const mxml_path vrxTxPowerLowThresh_xml;
CORVO_EXPORT extern const mxml_path vrx24HourTxPowerLowThresh_xml;
CORVO_EXPORT extern const mxml_path vrxTxPowerLowEnableTCA_xml;
CORVO_EXPORT extern const mxml_path vrxOpticsOCh2TxPowLowThresh_xml;
CORVO_EXPORT extern const mxml_path vrxOpticsOCh24HourTxPowLoThresh_xml;
CORVO_EXPORT extern const mxml_path vrxOpticsOCh2TxPowLoEnableTCA_xml;
CORVO_EXPORT extern const mxml_path rxPowerHighTca_xml;
CORVO_EXPORT extern const mxml_path vrxRxPowerHighThresh_xml;
CORVO_EXPORT extern const mxml_path vrx24HourRxPowerHighThresh_xml;
CORVO_EXPORT extern const mxml_path vrxRxPowerHighEnableTCA_xml;
CORVO_EXPORT extern const mxml_path vrxOpticsOCh2RxPowHighThresh_xml;
CORVO_EXPORT extern const mxml_path vrxOpticsOCh24HourRxPowHiThresh_xml;
CORVO_EXPORT extern const mxml_path vrxOpticsOCh2RxPowHiEnableTCA_xml;
CORVO_EXPORT extern const mxml_path rxPowerLowTca_xml;
CORVO_EXPORT extern const mxml_path vrxRxPowerLowThresh_xml;
CORVO_EXPORT extern const mxml_path vrx24HourRxPowerLowThresh_xml;
CORVO_EXPORT extern const mxml_path vrxRxPowerLowEnableTCA_xml;
CORVO_EXPORT extern const mxml_path vrxOpticsOCh2RxPowLowThresh_xml;
CORVO_EXPORT extern const mxml_path vrxOpticsOCh24HourRxPowLoThresh_xml;
CORVO_EXPORT extern const mxml_path vrxOpticsOCh2RxPowLoEnableTCA_xml;
CORVO_EXPORT extern const mxml_path modTempHighTca_xml;
CORVO_EXPORT extern const mxml_path vrxModuleTempHighThresh_xml;
CORVO_EXPORT extern const mxml_path vrx24HourModuleTempHighThresh_xml;
CORVO_EXPORT extern const mxml_path vrxModuleTempHighEnableTCA_xml;
CORVO_EXPORT extern const mxml_path vrxOpticsOCh2ModTempHighThresh_xml;
CORVO_EXPORT extern const mxml_path vrxOpticsOCh24HourModTemHiThresh_xml;
CORVO_EXPORT extern const mxml_path vrxOpticsOCh2ModTempHiEnableTCA_xml;
CORVO_EXPORT extern const mxml_path modTempLowTca_xml;
CORVO_EXPORT extern const mxml_path vrxModuleTempLowThresh_xml;
CORVO_EXPORT extern const mxml_path vrx24HourModuleTempLowThresh_xml;
CORVO_EXPORT extern const mxml_path vrxModuleTempLowEnableTCA_xml;
CORVO_EXPORT extern const mxml_path vrxOpticsOCh2ModTempLowThresh_xml;
CORVO_EXPORT extern const mxml_path vrxOpticsOCh24HourModTemLoThresh_xml;
CORVO_EXPORT extern const mxml_path vrxOpticsOCh2ModTempLoEnableTCA_xml;
CORVO_EXPORT extern const mxml_path carFreqHighTca_xml;
CORVO_EXPORT extern const mxml_path vrxCarFreqOffsetHighEnableTCA_xml;
CORVO_EXPORT extern const mxml_path vrxCarFreqOffsetHighThresh_xml;
CORVO_EXPORT extern const mxml_path vrx24HourCarFreqOffsetHighThresh_xml;
CORVO_EXPORT extern const mxml_path vrxOpticsOCh2CarFreqOffHiEnTCA_xml;
CORVO_EXPORT extern const mxml_path vrxOpticsOCh2CarFreqOffHiThresh_xml;
CORVO_EXPORT extern const mxml_path vrxOpticsOCh24HourCarFreqOffHiTh_xml;
CORVO_EXPORT extern const mxml_path carFreqLowTca_xml;
CORVO_EXPORT extern const mxml_path vrxCarFreqOffsetLowEnableTCA_xml;
CORVO_EXPORT extern const mxml_path vrxCarFreqOffsetLowThresh_xml;
CORVO_EXPORT extern const mxml_path vrx24HourCarFreqOffsetLowThresh_xml;
CORVO_EXPORT extern const mxml_path vrxOpticsOCh2CarFreqOffLoEnTCA_xml;
CORVO_EXPORT extern const mxml_path vrxOpticsOCh2CarFreqOffLoThresh_xml;
CORVO_EXPORT extern const mxml_path vrxOpticsOCh24HourCarFreqOffLoTh_xml;
CORVO_EXPORT extern const mxml_path fecber_xml;
CORVO_EXPORT extern const mxml_path vrxOpticsOTIfPM15MinPreFECBERMantissaThreshold_xml;
CORVO_EXPORT extern const mxml_path vrxOpticsOTIfPM15MinPreFECBERExponentThreshold_xml;
CORVO_EXPORT extern const mxml_path vrxOpticsOTIfPM24HourPreFECBERMantissaThreshold_xml;
CORVO_EXPORT extern const mxml_path vrxOpticsOTIfPM24HourPreFECBERExponentThreshold_xml;
CORVO_EXPORT extern const mxml_path vrxOpticsOTIfPMFECBEREnableTCA_xml;
CORVO_EXPORT extern const mxml_path vrxOpticsAdminStateInServiceMA_xml;
CORVO_EXPORT extern const mxml_path vrxWavelength_xml;
CORVO_EXPORT extern const mxml_path vrxTxOpticalPower_xml;
CORVO_EXPORT extern const mxml_path vrxRxLosPowerWarningThresh_xml;
CORVO_EXPORT extern const mxml_path vrxRxLosPowerAlarmThresh_xml;
CORVO_EXPORT extern const mxml_path vrxOpticsOTIfLaserEnable_xml;
CORVO_EXPORT extern const mxml_path vrxOpticsOTIfFecMode_xml;
CORVO_EXPORT extern const mxml_path vrxOpticsOTIfEncodingOption_xml;
CORVO_EXPORT extern const mxml_path vrxOpticsOTIfModulation_xml;
CORVO_EXPORT extern const mxml_path vrxOpticsOTIfHighPolarization_xml;
CORVO_EXPORT extern const mxml_path vrxOpticsOCh2Wavelength_xml;
CORVO_EXPORT extern const mxml_path vrxOpticsOCh2TxOpticalPower_xml;
CORVO_EXPORT extern const mxml_path vrxOpticsOCh2RxLosPowWarnThresh_xml;
CORVO_EXPORT extern const mxml_path vrxOpticsOCh2RxLosPowAlarmThresh_xml;
CORVO_EXPORT extern const mxml_path usmNoAuthProtocol_xml;
CORVO_EXPORT extern const mxml_path usmHMACMD5AuthProtocol_xml;
CORVO_EXPORT extern const mxml_path usmHMACSHAAuthProtocol_xml;
CORVO_EXPORT extern const mxml_path usmNoPrivProtocol_xml;
CORVO_EXPORT extern const mxml_path usmDESPrivProtocol_xml;
CORVO_EXPORT extern const mxml_path snmp_xml;
CORVO_EXPORT extern const mxml_path v3_xml;
CORVO_EXPORT extern const mxml_path snmpTargetAddrTable_xml;
CORVO_EXPORT extern const mxml_path snmpTargetAddrName_xml;
CORVO_EXPORT extern const mxml_path snmpTargetAddrTPort_xml;
CORVO_EXPORT extern const mxml_path snmpTargetAddrTAddress_xml;
CORVO_EXPORT extern const mxml_path snmpTargetAddrTimeout_xml;
CORVO_EXPORT extern const mxml_path snmpTargetAddrRetryCount_xml;
CORVO_EXPORT extern const mxml_path snmpTargetAddrTagList_xml;
CORVO_EXPORT extern const mxml_path snmpTargetAddrParams_xml;
CORVO_EXPORT extern const mxml_path snmpTargetAddrTPortMask_xml;
CORVO_EXPORT extern const mxml_path snmpTargetAddrTMask_xml;
CORVO_EXPORT extern const mxml_path snmpTargetAddrMMS_xml;
CORVO_EXPORT extern const mxml_path snmpTargetParamsTable_xml;
CORVO_EXPORT extern const mxml_path snmpParamsTable_xml;
CORVO_EXPORT extern const mxml_path snmpTargetParamsName_xml;
CORVO_EXPORT extern const mxml_path snmpTargetParamsMPModel_xml;
CORVO_EXPORT extern const mxml_path snmpTargetParamsSecurityModel_xml;
CORVO_EXPORT extern const mxml_path snmpTargetParamsSecurityName_xml;
CORVO_EXPORT extern const mxml_path snmpTargetParamsSecurityLevel_xml;
CORVO_EXPORT extern const mxml_path snmpNotifyFilterProfileTable_xml;
CORVO_EXPORT extern const mxml_path snmpNotifyFilterProfileName_xml;
CORVO_EXPORT extern const mxml_path snmpCommunityTable_xml;
CORVO_EXPORT extern const mxml_path snmpCommunityIndex_xml;
CORVO_EXPORT extern const mxml_path snmpCommunityName_xml;
CORVO_EXPORT extern const mxml_path snmpCommunitySecurityName_xml;
CORVO_EXPORT extern const mxml_path snmpCommunityContextName_xml;
CORVO_EXPORT extern const mxml_path snmpCommunityTransportTag_xml;
CORVO_EXPORT extern const mxml_path usm_xml;
CORVO_EXPORT extern const mxml_path usmLocalEngine_xml;
CORVO_EXPORT extern const mxml_path usmRemoteEngine_xml;
CORVO_EXPORT extern const mxml_path usmUserEngineID_xml;
CORVO_EXPORT extern const mxml_path vacm_xml;
CORVO_EXPORT extern const mxml_path vacmSecurityToGroupTable_xml;
CORVO_EXPORT extern const mxml_path vacmSecurityModelObj_xml;
CORVO_EXPORT extern const mxml_path vacmSecurityModel_xml;
CORVO_EXPORT extern const mxml_path securityName_xml;
CORVO_EXPORT extern const mxml_path vacmSecurityName_xml;
CORVO_EXPORT extern const mxml_path vacmGroupName_xml;
CORVO_EXPORT extern const mxml_path vacmAccessTable_xml;
CORVO_EXPORT extern const mxml_path vacmAccessGroup_xml;
CORVO_EXPORT extern const mxml_path vacmAccessGroupName_xml;
CORVO_EXPORT extern const mxml_path vacmAccessDefContext_xml;
CORVO_EXPORT extern const mxml_path accessContextPrefix_xml;
CORVO_EXPORT extern const mxml_path vacmAccessContextPrefix_xml;
CORVO_EXPORT extern const mxml_path accessSecurityModel_xml;
CORVO_EXPORT extern const mxml_path vacmAccessSecurityModel_xml;
CORVO_EXPORT extern const mxml_path accessSecurityLevel_xml;
CORVO_EXPORT extern const mxml_path vacmAccessSecurityLevel_xml;
CORVO_EXPORT extern const mxml_path vacmAccessContextMatch_xml;
CORVO_EXPORT extern const mxml_path vacmAccessReadViewName_xml;
CORVO_EXPORT extern const mxml_path vacmAccessWriteViewName_xml;
CORVO_EXPORT extern const mxml_path vacmAccessNotifyViewName_xml;
CORVO_EXPORT extern const mxml_path snmpNotifyTable_xml;
CORVO_EXPORT extern const mxml_path snmpNotifyName_xml;
CORVO_EXPORT extern const mxml_path snmpNotifyTag_xml;
CORVO_EXPORT extern const mxml_path snmpNotifyType_xml;
CORVO_EXPORT extern const mxml_path snmpNotifyFilterTable_xml;
CORVO_EXPORT extern const mxml_path snmpNotifyFilterName_xml;
CORVO_EXPORT extern const mxml_path snmpNotifyFilterOid_xml;
CORVO_EXPORT extern const mxml_path snmpNotifyFilterSubtree_xml;
CORVO_EXPORT extern const mxml_path snmpNotifyFilterMask_xml;
CORVO_EXPORT extern const mxml_path snmpNotifyFilterType_xml;
CORVO_EXPORT extern const mxml_path vacmViewTreeFamilyTable_xml;
CORVO_EXPORT extern const mxml_path vacmViewTreeFamilyViewName_xml;
CORVO_EXPORT extern const mxml_path viewTreeFamilySubtree_xml;
CORVO_EXPORT extern const mxml_path vacmViewTreeFamilySubtree_xml;
CORVO_EXPORT extern const mxml_path vacmViewTreeFamilyMask_xml;
CORVO_EXPORT extern const mxml_path vacmViewTreeFamilyType_xml;
CORVO_EXPORT extern const mxml_path sysContact_xml;
CORVO_EXPORT extern const mxml_path sysName_xml;
CORVO_EXPORT extern const mxml_path sysLocation_xml;
CORVO_EXPORT extern const mxml_path snmpEnableAuthenTraps_xml;
CORVO_EXPORT extern const mxml_path usmUserTable_xml;
CORVO_EXPORT extern const mxml_path usmUserName_xml;
CORVO_EXPORT extern const mxml_path usmUserAuthMd5_xml;
CORVO_EXPORT extern const mxml_path usmUserAuthSha_xml;
CORVO_EXPORT extern const mxml_path usmUserAuthNone_xml;
CORVO_EXPORT extern const mxml_path usmUserAuthProtocol_xml;
CORVO_EXPORT extern const mxml_path usmUserAuthKeyChange_xml;
CORVO_EXPORT extern const mxml_path usmUserPrivDes_xml;
CORVO_EXPORT extern const mxml_path usmUserPriv3Des_xml;
CORVO_EXPORT extern const mxml_path usmUserPrivAes128_xml;
CORVO_EXPORT extern const mxml_path usmUserPrivNone_xml;
CORVO_EXPORT extern const mxml_path usmUserPrivProtocol_xml;
CORVO_EXPORT extern const mxml_path usmUserPrivKeyChange_xml;
CORVO_EXPORT extern const mxml_path usmUserPublic_xml;
CORVO_EXPORT extern const char *const snmpTargetParamsMPModel_xmlvalue[];
CORVO_EXPORT extern const int snmpTargetParamsMPModel_xmlvaluesize;
CORVO_EXPORT extern const char *const snmpTargetParamsSecurityModel_xmlvalue[];
CORVO_EXPORT extern const int snmpTargetParamsSecurityModel_xmlvaluesize;
CORVO_EXPORT extern const char *const snmpTargetParamsSecurityLevel_xmlvalue[];
CORVO_EXPORT extern const int snmpTargetParamsSecurityLevel_xmlvaluesize;
CORVO_EXPORT extern const char *const vacmSecurityModel_xmlvalue[];
CORVO_EXPORT extern const int vacmSecurityModel_xmlvaluesize;
CORVO_EXPORT extern const char *const vacmAccessSecurityModel_xmlvalue[];
CORVO_EXPORT extern const int vacmAccessSecurityModel_xmlvaluesize;
CORVO_EXPORT extern const char *const vacmAccessSecurityLevel_xmlvalue[];
CORVO_EXPORT extern const int vacmAccessSecurityLevel_xmlvaluesize;
CORVO_EXPORT extern const char *const vacmAccessContextMatch_xmlvalue[];
CORVO_EXPORT extern const int vacmAccessContextMatch_xmlvaluesize;
CORVO_EXPORT extern const char *const vacmViewTreeFamilyType_xmlvalue[];
CORVO_EXPORT extern const int vacmViewTreeFamilyType_xmlvaluesize;
CORVO_EXPORT extern const char *const snmpNotifyType_xmlvalue[];
CORVO_EXPORT extern const int snmpNotifyType_xmlvaluesize;
CORVO_EXPORT extern const char *const snmpNotifyFilterType_xmlvalue[];
CORVO_EXPORT extern const int snmpNotifyFilterType_xmlvaluesize;
/* END generated declarations */

#ifdef __cplusplus
}
#endif

#endif /* CORVO_OIDBASE_H */
