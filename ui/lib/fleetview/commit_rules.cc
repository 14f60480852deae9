// What a commit writes and synchronizes on a multi-chassis system.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "chassis.h"
#include "fleetview.h"
#include "fleetview_internal.h"
#include "grapnel.h"
#include "strutil.h"

// A switch chassis writes the line-card configuration file, and any other chassis writes the plain
// new configuration file.
extern "C" CORVO_EXPORT const char *mchassis_lcc_re_conf(void) noexcept {
    return mchassis_is_switch_chassis() ? path_ostrand_conf_lcc_new() : path_ostrand_conf_new();
}

extern "C" CORVO_EXPORT int mchassis_commit_remove_stale_files(void) noexcept {
    // Only a switch chassis that is not psd removes the leftover line-card configuration, in both
    // its plain and gzip forms. A failed unlink, such as one for a file that does not exist, is
    // ignored and 1 is still returned.
    if (!mchassis_is_switch_chassis() || nmchassis_is_psd()) return 0;
    const std::string prefix = path_ostrand_prefix();
    unlink((prefix + MCHASSIS_LCC_CONF).c_str());
    unlink((prefix + MCHASSIS_LCC_CONF_GZ).c_str());
    return 1;
}

extern "C" CORVO_EXPORT int mchassis_commit_is_head(void) noexcept {
    return mchassis_is_switch_chassis() || mchassis_is_single_by_cid() ? 1 : 0;
}

// count is written only when a name list is built, on a switch chassis or in a cluster. Otherwise
// it keeps the caller's value. The result is 0 when syncing is not allowed: on psd, or in a
// cluster when no_cluster is set. Every other case returns 1, including a plain chassis, which
// builds no list.
extern "C" CORVO_EXPORT int mchassis_can_sync_mchassis_config(char *names, int *count,
                                                              char no_cluster) noexcept {
    if (nmchassis_is_psd()) return 0;
    if (mchassis_is_switch_chassis()) {
        *count = mchassis_get_all_lcc_res(names, mcontrol_re_is_master());
        return 1;
    }
    if (nmchassis_cluster_is_enabled()) {
        if (no_cluster) return 0;
        *count = mchassis_cluster_re_names(names, 32, 1);
    }
    return 1;
}

extern "C" CORVO_EXPORT int mchassis_test_invalid_lcc_groups(void) noexcept {
    return !mchassis_is_switch_chassis() && !mchassis_is_lcc() ? 1 : 0;
}

extern "C" CORVO_EXPORT int mchassis_xml_emit_commit_results_style(void) noexcept {
    return mchassis_is_switch_chassis() || mchassis_is_lcc() || nmchassis_cluster_is_enabled() ? 1
                                                                                               : 0;
}

// The first matching shape in this order wins, so a line card reports "lcc" even if other flags
// are set as well.
extern "C" CORVO_EXPORT int mchassis_append_corvo_context(char *buffer, int size) noexcept {
    const char *word = "others";
    if (mchassis_is_lcc())
        word = "lcc";
    else if (mchassis_is_switch_chassis())
        word = "scc";
    else if (nmchassis_is_rsd())
        word = "bsys";
    else if (nmchassis_is_psd())
        word = "gnf";
    else if (mchassis_is_sce())
        word = "sce";
    // The return is snprintf's full length of the word, so a result of size or more shows the word
    // was cut. A size of 0 or less writes nothing.
    return std::snprintf(buffer, size > 0 ? static_cast<size_t>(size) : 0, "%s", word);
}

// When the "sync_only_one_re" platform hook is registered, its nonzero or zero answer decides
// alone.
extern "C" CORVO_EXPORT int mchassis_sync_only_one_re(void) noexcept {
    int found = 0;
    const int result = platform_hook_vcall("sync_only_one_re", 0, &found);
    if (found) return result != 0 ? 1 : 0;
    // Outside an alder virtual chassis the answer is 1 when the other line-card engine is offline,
    // or when the model is member-named and the other engine is not alive.
    if (!nmchassis_is_mc_alder_virtual_chassis()) {
        if (mchassis_other_lcc_re_is_offline()) return 1;
        if (product_model_in_set(CHASSIS_MODELS_MEMBER_NAMED) && other_re_alive() == 0) return 1;
        return 0;
    }
    // In an alder virtual chassis the answer is 1 only when this engine is master, the chassis is
    // not the virtual-chassis master, and the other engine is not alive.
    if (!nmchassis_is_vc_master() && mcontrol_re_is_master()) return other_re_alive() == 0 ? 1 : 0;
    return 0;
}
