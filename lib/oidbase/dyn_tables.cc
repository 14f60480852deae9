// Storage of the objects and notifications that the SNMP agent adds at run time.
// The agent fills it; this library reads obj_root and dyn_trap_defs only.
#include "oidbase.h"

dyn_obj *obj_root;
trap_def *dyn_trap_defs;
int dyn_trap_defs_rows;
int num_of_objects;
void *trap_root;
int num_of_traps;
oidelem *dyn_oidelems;
objinfo *dyn_name2oidelem;
