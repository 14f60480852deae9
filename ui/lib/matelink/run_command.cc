// The command a user typed on a multi-chassis or virtual-chassis system: its
// chassis-selection arguments, and where it is forwarded.
#include <cstdlib>
#include <cstring>

#include "cfgdb.h"
#include "chassis.h"
#include "fleetview.h"
#include "peer_internal.h"
#include "strutil.h"

namespace matelink {
namespace {

// A name list: this engine first when asked, then the engines of the topology.
struct NameList {
    // Room for CHASSIS_MAX_NAMES + 1 names of kNameSize bytes each; add stops writing once that
    // many are held, so count never passes the array's size through add.
    char names[CHASSIS_MAX_NAMES + 1][kNameSize] = {};
    int count = 0;
    void add(const char *name) {
        if (count <= CHASSIS_MAX_NAMES) strlcpy(names[count++], name, kNameSize);
    }
    // The first unused row, handed to the mchassis lookups that write names into consecutive rows;
    // the caller then adds the number they report to count.
    char *next_slot() { return names[count]; }
};

// An argument counts as given only when its value length is above zero.
bool has(ddl_request *request, const char *argument) {
    return ddl_get_value_length(request, argument) > 0;
}

// A missing value gives 0, and so does text that atoi cannot read, so such input selects number 0.
int number_of(ddl_request *request, const char *argument) {
    const char *value = ddl_get_value_string(request, argument);
    return value != nullptr ? std::atoi(value) : 0;
}

// Picks the flag passed to the LCC name lookups; run_lcc and run_all_chassis pass it in opposite
// senses (0 and 1 when this is the switch-chassis master).
bool switch_chassis_master() { return mchassis_is_switch_chassis() && mcontrol_re_is_master(); }

// This engine's name in a slot of its own (the naming keeps it in a buffer that a
// later naming rewrites).
void my_name(char *slot) { strlcpy(slot, re_get_my_full_name(), kNameSize); }

void forward_to(ddl_request *request, char *name, int wrap, const char *extra, int timeout) {
    re_build_fwd_cmd(request, name, wrap, extra, timeout);
}

// Forwards to every name in order; with local_last this engine (the first name) goes last.
void forward_each(ddl_request *request, NameList &list, int wrap, int timeout, bool local_last,
                  const char *first_extra, const char *other_extra) {
    // Example with three names: without local_last the order is names[0] (with first_extra),
    // names[1], names[2] (with other_extra); with local_last it is names[1], names[2], then
    // names[0] with first_extra. The i == 0 case therefore only occurs without local_last.
    for (int i = local_last ? 1 : 0; i < list.count; ++i)
        forward_to(request, list.names[i], wrap, i == 0 ? first_extra : other_extra, timeout);
    if (local_last && list.count > 0)
        forward_to(request, list.names[0], wrap, first_extra, timeout);
}

void run_lcc(ddl_request *request, int number, int wrap, int timeout) {
    char name[kNameSize] = {};
    // The lcc argument is removed only when the LCC is present and its name was found; otherwise
    // nothing is forwarded and only a warning is given.
    if (mchassis_lcc_is_present(number) &&
        mchassis_get_lcc_name(name, number, switch_chassis_master() ? 0 : 1) == 0) {
        ddl_build_remove_arg(request, "lcc");
        forward_to(request, name, wrap, nullptr, timeout);
    } else {
        cs_warning("LCC %d is not reachable", number);
    }
}

void run_all_chassis(ddl_request *request, bool all_chassis, bool all_lcc, int wrap, bool async,
                     bool local_last, int timeout) {
    // Both selection arguments are dropped before any forward, on the async path as well as the
    // others.
    ddl_build_remove_arg(request, "all-lcc");
    ddl_build_remove_arg(request, "all-chassis");
    NameList list;
    // With all_chassis this engine takes names[0] and the LCC names follow it; without
    // all_chassis, names[0] is the first LCC.
    if (all_chassis) my_name(list.names[list.count++]);
    list.count += mchassis_get_all_lcc_res(list.next_slot(), switch_chassis_master() ? 1 : 0);
    if (async) {
        // One async call gets the start of the list and its count; the extra is "scc" unless
        // all-lcc was given.
        re_build_fwd_cmd_async(request, list.names[0], list.count, wrap, all_lcc ? nullptr : "scc",
                               0, timeout);
        return;
    }
    // Here every name is an LCC: none gets an extra, and local_last is ignored.
    if (!all_chassis) {
        forward_each(request, list, wrap, timeout, false, nullptr, nullptr);
        return;
    }
    forward_each(request, list, wrap, timeout, local_last, "scc", nullptr);
}

// This engine is always names[0], and every forward, its own included, carries "no-forwarding".
void run_all_members(ddl_request *request, int wrap, bool async, bool local_last, int timeout) {
    ddl_build_remove_arg(request, "all-members");
    NameList list;
    my_name(list.names[list.count++]);
    list.count += mchassis_get_all_remote_vc_members(list.next_slot(), 1);
    if (async) {
        re_build_fwd_cmd_async(request, list.names[0], list.count, wrap, "no-forwarding", 1,
                               timeout);
        return;
    }
    forward_each(request, list, wrap, timeout, local_last, "no-forwarding", "no-forwarding");
}

void run_member(ddl_request *request, int number, int wrap, int timeout) {
    char name[kNameSize] = {};
    if (mchassis_vc_member_is_present(number) && mchassis_get_vc_member_name(name, number) == 0) {
        ddl_build_remove_arg(request, "member");
        forward_to(request, name, wrap, "no-forwarding", timeout);
    } else {
        // The wording depends only on whether a fabric is configured; the request keeps its member
        // argument.
        cs_warning("%s %d is not reachable",
                   opsd_is_fabric_configured() ? "Fabric member" : "VC Member", number);
    }
}

}  // namespace
}  // namespace matelink

using namespace matelink;

// Each output pointer may be null and is then skipped; a number is written only when its argument
// was given, except that a non-SFC system with scc sets sfc_number to -1.
extern "C" CORVO_EXPORT void re_get_mchassis_args(ddl_request *request, int *all_chassis,
                                                  int *all_lcc, int *lcc, int *lcc_number,
                                                  int *both_re, int *chassis, int *sfc_number,
                                                  int *no_forwarding,
                                                  re_member_args *members) noexcept {
    if (all_chassis != nullptr) *all_chassis = has(request, "all-chassis");
    if (all_lcc != nullptr) *all_lcc = has(request, "all-lcc");
    if (lcc != nullptr) {
        *lcc = has(request, "lcc");
        if (*lcc && lcc_number != nullptr) *lcc_number = number_of(request, "lcc");
    }
    if (both_re != nullptr) *both_re = has(request, "both-routing-engines");
    if (chassis != nullptr) {
        if (nmchassis_is_sfc()) {
            *chassis = has(request, "sfc");
            if (*chassis && sfc_number != nullptr) *sfc_number = number_of(request, "sfc");
        } else {
            *chassis = has(request, "scc");
            if (*chassis && sfc_number != nullptr) *sfc_number = -1;
        }
    }
    if (no_forwarding != nullptr) *no_forwarding = has(request, "no-forwarding");
    if (members != nullptr) {
        members->rm_all_members = has(request, "all-members") ? 1 : 0;
        members->rm_member = has(request, "member") ? 1 : 0;
        if (members->rm_member) members->rm_member_number = number_of(request, "member");
    }
}

// Returns 0 when nothing was forwarded and the command should run here, 1 once forwarding was
// attempted, even when the target turned out to be unreachable.
extern "C" CORVO_EXPORT int re_run_command(ddl_request *request, int wrap, int default_all,
                                           char async, char local_last, int timeout) noexcept {
    if (!mchassis_is_switch_chassis() && !mchassis_is_vc_master()) return 0;
    int all_chassis = 0, all_lcc = 0, lcc = 0, lcc_number = 0, chassis = 0, sfc_number = 0;
    int no_forwarding = 0;
    re_member_args members = {};
    re_get_mchassis_args(request, &all_chassis, &all_lcc, &lcc, &lcc_number, nullptr, &chassis,
                         &sfc_number, &no_forwarding, &members);
    // The marker that the chassis branch below passes when forwarding to this engine; it and "scc"
    // are removed and nothing is forwarded again.
    if (has(request, "scc-dont-forward")) {
        ddl_build_remove_arg(request, "scc");
        ddl_build_remove_arg(request, "scc-dont-forward");
        return 0;
    }
    if (no_forwarding) {
        ddl_build_remove_arg(request, "no-forwarding");
        return 0;
    }
    // With no selection at all, default_all picks all members on a virtual chassis and all chassis
    // otherwise.
    if (!all_chassis && !chassis && !all_lcc && !lcc && !members.rm_all_members &&
        !members.rm_member) {
        if (default_all == 0) return 0;
        if (mchassis_is_virtual_chassis())
            members.rm_all_members = 1;
        else
            all_chassis = 1;
    }

    mgmt_peer *client = ddl_request_client(request);
    // The reset and the close bracket every branch, including those that only warn.
    re_multi_chassis_result_emit(client, RE_MULTI_RESET);
    // Only one branch runs, in this priority; the last one is reached only when member was given.
    if (chassis) {
        char name[kNameSize];
        my_name(name);
        forward_to(request, name, wrap, nmchassis_is_sfc() ? "no-forwarding" : "scc-dont-forward",
                   timeout);
    } else if (lcc) {
        run_lcc(request, lcc_number, wrap, timeout);
    } else if (all_chassis || all_lcc) {
        run_all_chassis(request, all_chassis != 0, all_lcc != 0, wrap, async != 0, local_last != 0,
                        timeout);
    } else if (members.rm_all_members) {
        run_all_members(request, wrap, async != 0, local_last != 0, timeout);
    } else {
        run_member(request, members.rm_member_number, wrap, timeout);
    }
    re_multi_chassis_result_emit(client, RE_MULTI_CLOSE);
    return 1;
}
