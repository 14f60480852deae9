// The records that daemons and plug-ins index directly: field order and, on the
// 32-bit target, the sizes the tables were specified with (one word per pointer and
// int, 64-bit bounds 8-aligned).
#include <cstddef>

#include "oidbase.h"

#define AT(type, field, offset32, offset64)                                                        \
    static_assert(offsetof(type, field) == (sizeof(void *) == 4 ? (offset32) : (offset64)))

AT(oidelem, oe_parent, 0, 0);
AT(oidelem, oe_subid, 4, 8);
AT(oidelem, oe_depth, 8, 12);
AT(objinfo, oi_name, 0, 0);
AT(objinfo, oi_elem, 4, 8);
AT(objinfo, oi_syntax, 8, 16);
AT(mib_index, ix_kinds, 0, 0);
AT(mib_index, ix_objects, 4, 8);
AT(mib_syntax, sx_index, 0, 0);
AT(mib_syntax, sx_type, 4, 8);
AT(mib_syntax, sx_min, 8, 16);
AT(mib_syntax, sx_max, 16, 24);
AT(mib_syntax, sx_bits, 24, 32);
AT(mib_syntax, sx_class, 28, 36);
AT(trap_def, td_object, 0, 0);
AT(trap_def, td_varbinds, 4, 8);
AT(trap_def, td_nvarbinds, 8, 16);
AT(trap_def, td_category, 12, 20);
AT(dyn_obj, do_oid_text, 0, 0);
AT(dyn_obj, do_row, 4, 8);
AT(dyn_obj, do_next, 8, 16);
AT(ns_obj, no_oid_len, 0, 0);
AT(ns_obj, no_oid_list, 4, 8);
AT(ns_buff, nb_buf, 0, 0);
AT(ns_buff, nb_len, 4, 8);
AT(ns_buff, nb_size, 8, 12);
AT(mxml_path, mp_tag, 0, 0);
AT(mxml_path, mp_parent, 4, 8);

static_assert(sizeof(oidbase_subid) == 4);

#if UINTPTR_MAX == 0xFFFFFFFF
static_assert(sizeof(oidelem) == 12);
static_assert(sizeof(objinfo) == 12);
static_assert(sizeof(mib_index) == 8);
static_assert(sizeof(mib_syntax) == 32);
static_assert(sizeof(trap_def) == 16);
static_assert(sizeof(mxml_path) == 8);
static_assert(sizeof(ns_obj) == 8);
static_assert(sizeof(ns_buff) == 12);
#endif
