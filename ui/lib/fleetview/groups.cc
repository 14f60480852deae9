// Which configuration groups apply to this engine, model and cluster tests, and
// the chassis id of the UI.
#include <cstdio>
#include <cstring>

#include "chassis.h"
#include "fleetview.h"
#include "fleetview_internal.h"
#include "grapnel.h"
#include "sysctl.h"

namespace {

// A null name and an empty name both count as empty, and the group tests treat empty names as
// applying everywhere.
bool empty(const char *text) { return text == nullptr || text[0] == '\0'; }

// Only the low 8 bits of chassis_id are mapped to a logical id, so ids 0x103 and 3 give the same
// answer.
int mc_vc_member_applies(const char *name, unsigned chassis_id, int member) {
    const int logical = nmchassis_chassis_id_to_logical_id(static_cast<int>(chassis_id & 255u));
    return vchassis_mc_vc_member_group_name_check(name, logical, member) != 0 ? 1 : 0;
}

// A head chassis is a switch chassis or a single chassis by cid. RE and member groups apply only
// on one.
bool head_chassis() { return mchassis_is_switch_chassis() || mchassis_is_single_by_cid(); }

}  // namespace

// On a birch virtual-chassis line card, the member id is read from the kernel variable into *id,
// with length as the buffer size in bytes. The result of sysctlbyname (0 or -1) is then returned,
// not the id.
extern "C" CORVO_EXPORT int mchassis_set_ui_chassis_id(int *id, int length) noexcept {
    if (id == nullptr) return -1;
    if (nmchassis_is_mc_birch_virtual_chassis() && nmchassis_is_lcc()) {
        size_t len = length > 0 ? static_cast<size_t>(length) : 0;
        return sysctlbyname("hw.vc.member_id", id, &len, nullptr, 0);
    }
    // Elsewhere a negative id is replaced by this chassis's id, a given id is kept, and the id is
    // returned.
    if (*id < 0) *id = mchassis_get_chassis_id();
    return *id;
}

// An empty or null model matches every model. Otherwise the product model name must be equal
// exactly.
extern "C" CORVO_EXPORT int mchassis_is_model(const char *model) noexcept {
    if (empty(model)) return 1;
    return std::strcmp(model, get_product_model_name()) == 0 ? 1 : 0;
}

// Builds "node<N>" from the local cluster node id in the caller's buffer and compares it with the
// name. A non-empty name gives 0 without a cluster or a usable buffer.
extern "C" CORVO_EXPORT int mchassis_is_cluster(const char *name, char *buffer, int size) noexcept {
    if (empty(name)) return 1;
    if (!nmchassis_cluster_is_enabled() || buffer == nullptr || size <= 0) return 0;
    std::snprintf(buffer, static_cast<size_t>(size), "%s%d", "node", mchassis_cluster_node_id());
    return std::strcmp(name, buffer) == 0 ? 1 : 0;
}

extern "C" CORVO_EXPORT int mchassis_is_member(const char *name, unsigned chassis_id,
                                               int member) noexcept {
    if (empty(name)) return 1;
    // Member groups apply only on a head chassis, and the name is compared with the member number
    // given.
    if (vchassis_is_valid_member_group_name(name))
        return head_chassis() && vchassis_member_group_name_check(name, member) != 0 ? 1 : 0;
    if (vchassis_is_valid_mc_vc_member_group_name(name))
        return mc_vc_member_applies(name, chassis_id, member);
    return 0;
}

extern "C" CORVO_EXPORT int mchassis_match_chassis(const char *name, int chassis_id,
                                                   int member) noexcept {
    if (name == nullptr) return 0;
    // An RE group applies on a head chassis when the engine matches, but never on a virtual
    // chassis.
    if (mchassis_is_valid_re_group_name(name)) {
        if (head_chassis() && mchassis_re_group_name_check(name, member))
            return nmchassis_is_virtual_chassis() ? 0 : 1;
        return 0;
    }
    if (mchassis_is_valid_lcc_group_name(name)) {
        if (!mchassis_is_lcc()) return 0;
        // chassis_id is one-based while the line-card check is zero-based, so chassis_id 2 matches
        // group "lcc1".
        return mchassis_lcc_group_name_check(name, chassis_id - 1, member) != 0 ? 1 : 0;
    }
    if (vchassis_is_valid_mc_vc_member_group_name(name))
        return mc_vc_member_applies(name, static_cast<unsigned>(chassis_id), member);
    if (vchassis_is_valid_member_group_name(name)) {
        int number;
        // A birch virtual-chassis line card uses chassis_id as the member number. Elsewhere the
        // local member id is used, unless the tissu hook is registered and returns 0, in which
        // case the given member is used.
        if (nmchassis_is_mc_birch_virtual_chassis() && nmchassis_is_lcc()) {
            number = chassis_id;
        } else {
            number = nmchassis_get_local_member_id();
            int found = 0;
            const int tissu =
                platform_hook_vcall("ui_hook_vrx_sysctl_tissu_in_progress", 0, &found);
            if (found && tissu == 0) number = member;
        }
        return head_chassis() && vchassis_member_group_name_check(name, number) != 0 ? 1 : 0;
    }
    if (nmchassis_is_node_virt_platform()) return mchassis_node_virt_group_name_check(name);
    // Names in none of the special forms apply on every chassis.
    return 1;
}
