// This engine's name and the other engine's name, as the system's shape forms them.
#include <cstring>

#include "chassis.h"
#include "grapnel.h"
#include "peer_internal.h"
#include "quillkit.h"
#include "strutil.h"
#include "sysctl.h"

namespace matelink {
namespace {

constexpr uint32_t kDebugAnnoying = 0x80000;

char g_my_name[kNameSize];
char g_other_name[kNameSize];
const char *g_my_cached = nullptr;
const char *g_other_cached = nullptr;

int re_get_slot_id() {
    int slot = -1;
    platform_hook_vcall("ui_hook_vrx_sysctl_get_re_slotid", 1, PLATFORM_HOOK_TYPE_PTR, "re_slot_id",
                        &slot, nullptr);
    return slot;
}

bool read_int(const char *name, int *value) {
    size_t len = sizeof *value;
    return sysctlbyname(name, value, &len, nullptr, 0) == 0;
}

// Names that depend on state that may change: never served from the cache.
bool recomputed_every_call() {
    return nmchassis_is_virtual_chassis() || product_model_in_set(CHASSIS_MODELS_MEMBER_NAMED);
}

// Forms both names; false when this engine's slot or member number is unknown.
bool form_names(char *my, char *other) {
    constexpr int size = static_cast<int>(kNameSize);
    if (nmchassis_cluster_is_enabled()) {
        mchassis_cluster_node_name(my);
        strlcpy(other, peer_re_name(), kNameSize);
        return true;
    }
    if (nmchassis_is_node_virt_platform()) {
        strlcpy(my, nmchassis_ui_get_local_node_virt_name(), kNameSize);
        strlcpy(other, peer_re_name(), kNameSize);
        return true;
    }
    const int slot = re_get_slot_id();
    if (slot == -1) return false;
    if (mchassis_is_lcc()) {
        const int n = (mchassis_get_lcc_number() + 1) & 255;
        vrx_hostname_form_chassis_re(my, size, n, slot);
        vrx_hostname_form_chassis_ore(other, size, n, slot);
    } else if (mchassis_is_switch_chassis() && nmchassis_is_sfc()) {
        const int c1 = nmchassis_cap_p->nc_word1;
        int id = 0;
        int c0 = nmchassis_cap_p->nc_word0;
        if (nmchassis_is_psd()) {
            if (!read_int("hw.re.sd_psd_id", &id)) id = 0;
            c0 = 4;
        }
        nvrx_hostname_form_chassis_re(my, size, slot, id, c1, c0);
        nvrx_hostname_form_chassis_ore(other, size, slot, id, c1, c0);
    } else if (mchassis_is_switch_chassis()) {
        vrx_hostname_form_scc_re(my, size, slot);
        vrx_hostname_form_scc_ore(other, size, slot);
    } else if (nmchassis_is_virtual_chassis() ||
               product_model_in_set(CHASSIS_MODELS_MEMBER_NAMED)) {
        int member = 0;
        if (!read_int("hw.vc.member_id", &member)) return false;
        vrx_hostname_form_virtual_chassis_re(my, size, slot, member);
        vrx_hostname_form_virtual_chassis_ore(other, size, slot, member);
    } else {
        vrx_hostname_form_single_re(my, size, slot);
        vrx_hostname_form_single_ore(other, size, slot);
    }
    return true;
}

}  // namespace
}  // namespace matelink

using namespace matelink;

extern "C" CORVO_EXPORT const char *re_get_my_full_name(void) noexcept {
    int found = 0;
    platform_hook_vcall("running_in_container", 0, &found);
    if (found) return "localhost";

    const int result = platform_hook_vcall(
        "get_current_nodename", 4, PLATFORM_HOOK_TYPE_PTR, "my_full_name", g_my_name,
        PLATFORM_HOOK_TYPE_PTR, "other_full_name", g_other_name, PLATFORM_HOOK_TYPE_INT32,
        "my_full_name_siz", static_cast<int>(kNameSize), PLATFORM_HOOK_TYPE_INT32,
        "other_full_name_siz", static_cast<int>(kNameSize), &found);
    if (found && result == 0) {
        g_my_name[kNameSize - 1] = '\0';
        g_other_name[kNameSize - 1] = '\0';
        g_my_cached = g_my_name;
        g_other_cached = g_other_name;
        return g_my_name;
    }
    if (found && result == -1) {
        if ((ddl_debug.categories & kDebugAnnoying) != 0)
            cs_traceout("annoying", "re_get_my_full_name(): Failed to get current node name\n");
        return "unknown";
    }

    if (g_my_cached != nullptr && !recomputed_every_call() && !nmchassis_is_node_virt_platform())
        return g_my_cached;

    // Formed aside, so that a failure leaves the cached names as they were.
    char my[kNameSize] = {};
    char other[kNameSize] = {};
    if (!form_names(my, other)) return "unknown";
    std::memcpy(g_my_name, my, kNameSize);
    std::memcpy(g_other_name, other, kNameSize);
    g_my_cached = g_my_name;
    g_other_cached = g_other_name;
    return g_my_name;
}

extern "C" CORVO_EXPORT const char *re_get_other_full_name(void *ignored) noexcept {
    (void)ignored;
    if (g_other_cached != nullptr && !recomputed_every_call()) return g_other_cached;
    re_get_my_full_name();
    return g_other_cached;
}
