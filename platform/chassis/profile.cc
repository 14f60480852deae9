// The process-wide chassis profile, the product record and the topology answers.
#include <cstdio>
#include <cstring>
#include <iterator>

#include "chassis.h"

namespace {

// Product data: the model numbers of the fixed sets.
constexpr uint16_t kMemberNamed[] = {0x0101, 0x0102, 0x0103, 0x0104, 0x0105,
                                     0x0106, 0x0107, 0x0108, 0x0109, 0x010a};
constexpr uint16_t kSystemDomain[] = {0x0201, 0x0202, 0x0203, 0x0204,
                                      0x0205, 0x0206, 0x0207, 0x0208};
constexpr uint16_t kInternalBus[] = {0x0301, 0x0302, 0x0303, 0x0304};
constexpr uint16_t kHostReboot[] = {0x0401, 0x0402, 0x0403, 0x0404, 0x0405, 0x0406, 0x0407, 0x0408,
                                    0x0409, 0x040a, 0x040b, 0x040c, 0x040d, 0x040e, 0x040f, 0x0410,
                                    0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417};

// Linear search; the sets hold between 4 and 23 models.
template <size_t N> bool in(const uint16_t (&set)[N], uint16_t model) {
    for (uint16_t m : set)
        if (m == model) return true;
    return false;
}

// Lets g_profile hold defaults from static initialization, before any chassis_profile_set call.
chassis_profile make_default() {
    chassis_profile p;
    chassis_profile_default(&p);
    return p;
}

// The one profile every query in this file reads; chassis_profile_set replaces it as a whole.
chassis_profile g_profile = make_default();
// Exported through nmchassis_cap_p and refreshed from cp_cap on each chassis_profile_set.
nmchassis_cap g_cap = {};
// The address product_info_data hands out stays the same; its contents change only when that
// function runs again.
product_info g_product = {};

// Copies count fixed-width slots of CHASSIS_NAME_SIZE bytes, capped at max; the caller's buffer
// must hold that many slots, and slots past count are left untouched.
void copy_list(char *names, const char (*from)[CHASSIS_NAME_SIZE], int count, int max) {
    if (count > max) count = max;
    for (int i = 0; i < count; ++i)
        std::memcpy(names + static_cast<size_t>(i) * CHASSIS_NAME_SIZE, from[i], CHASSIS_NAME_SIZE);
}

// Negative counts become 0 and larger ones CHASSIS_MAX_NAMES, bounding how many slots copy_list
// reads from the profile.
int clamp_count(int count) {
    return count < 0 ? 0 : (count > CHASSIS_MAX_NAMES ? CHASSIS_MAX_NAMES : count);
}

}  // namespace

extern "C" {
// When non-null this record overrides the profile-built one in product_model_in_set.
PLATFORM_EXPORT product_info *product_infop = nullptr;
PLATFORM_EXPORT nmchassis_cap *nmchassis_cap_p = &g_cap;
}

extern "C" PLATFORM_EXPORT void chassis_profile_default(chassis_profile *p) noexcept {
    if (p == nullptr) return;
    // Zeroing first leaves every flag, count and mask not set below at 0, including cp_cap and the
    // presence masks.
    std::memset(p, 0, sizeof *p);
    p->cp_re_master = 1;
    p->cp_other_re_alive = 1;
    p->cp_ibus_addr = 0x80000001u;  // 128.0.0.1
    p->cp_has_product = 1;
    p->cp_model = 0x0001;  // a model of no set
    // snprintf with "%s" bounds the copy to the field and NUL-terminates it.
    std::snprintf(p->cp_model_name, sizeof p->cp_model_name, "%s", "corvo-plain");
    std::snprintf(p->cp_peer_re_name, sizeof p->cp_peer_re_name, "%s", "re1");
}

extern "C" PLATFORM_EXPORT void chassis_profile_set(const chassis_profile *p) noexcept {
    if (p == nullptr)
        chassis_profile_default(&g_profile);
    else
        g_profile = *p;
    // The string fields are terminated here whatever the caller passed, so peer_re_name, the
    // node-virt name and the product name can be read as C strings.
    g_profile.cp_model_name[sizeof g_profile.cp_model_name - 1] = '\0';
    g_profile.cp_peer_re_name[CHASSIS_NAME_SIZE - 1] = '\0';
    g_profile.cp_node_virt_name[CHASSIS_NAME_SIZE - 1] = '\0';
    // With a null profile the defaults hold a zero cp_cap, so g_cap is reset as well.
    g_cap = g_profile.cp_cap;
}

extern "C" PLATFORM_EXPORT const chassis_profile *chassis_profile_get(void) noexcept {
    return &g_profile;
}

extern "C" PLATFORM_EXPORT uint16_t chassis_model_of_set(int set, int index) noexcept {
    // Negative or past-the-end indexes and unknown sets return 0, which is in no set; the
    // host-reboot set ends at index 22, so 23 gives 0.
    if (index < 0) return 0;
    const auto i = static_cast<size_t>(index);
    switch (set) {
    case CHASSIS_MODELS_MEMBER_NAMED:
        return i < std::size(kMemberNamed) ? kMemberNamed[i] : 0;
    case CHASSIS_MODELS_SYSTEM_DOMAIN:
        return i < std::size(kSystemDomain) ? kSystemDomain[i] : 0;
    case CHASSIS_MODELS_INTERNAL_BUS:
        return i < std::size(kInternalBus) ? kInternalBus[i] : 0;
    case CHASSIS_MODELS_HOST_REBOOT:
        return i < std::size(kHostReboot) ? kHostReboot[i] : 0;
    default:
        return 0;
    }
}

extern "C" PLATFORM_EXPORT int product_model_in_set(int set) noexcept {
    // The caller's product_infop wins; otherwise the profile-built record is used, which is null
    // while cp_has_product is 0, making every set test 0.
    const product_info *rec = product_infop != nullptr ? product_infop : product_info_data();
    if (rec == nullptr) return 0;
    switch (set) {
    case CHASSIS_MODELS_MEMBER_NAMED:
        return in(kMemberNamed, rec->pi_model) ? 1 : 0;
    case CHASSIS_MODELS_SYSTEM_DOMAIN:
        return in(kSystemDomain, rec->pi_model) ? 1 : 0;
    case CHASSIS_MODELS_INTERNAL_BUS:
        return in(kInternalBus, rec->pi_model) ? 1 : 0;
    case CHASSIS_MODELS_HOST_REBOOT:
        return in(kHostReboot, rec->pi_model) ? 1 : 0;
    default:
        return 0;
    }
}

extern "C" PLATFORM_EXPORT product_info *product_info_data(void) noexcept {
    // Returns null while the profile has no product, so callers must check before dereferencing.
    if (!g_profile.cp_has_product) return nullptr;
    g_product.pi_model = g_profile.cp_model;
    std::memcpy(g_product.pi_name, g_profile.cp_model_name, sizeof g_product.pi_name);
    return &g_product;
}

extern "C" PLATFORM_EXPORT const char *get_product_model_name(void) noexcept {
    // Gives an empty string rather than null when there is no product.
    return g_profile.cp_has_product ? g_profile.cp_model_name : "";
}

extern "C" PLATFORM_EXPORT int os_is_nova(void) noexcept { return g_profile.cp_nova != 0; }

extern "C" PLATFORM_EXPORT int mchassis_is_switch_chassis(void) noexcept {
    return g_profile.cp_switch_chassis != 0;
}
extern "C" PLATFORM_EXPORT int mchassis_is_lcc(void) noexcept { return g_profile.cp_lcc != 0; }
extern "C" PLATFORM_EXPORT int mchassis_is_sce(void) noexcept { return g_profile.cp_sce != 0; }
extern "C" PLATFORM_EXPORT int mchassis_is_single_by_cid(void) noexcept {
    return g_profile.cp_single_by_cid != 0;
}
extern "C" PLATFORM_EXPORT int mchassis_is_virtual_chassis(void) noexcept {
    return g_profile.cp_virtual_chassis != 0;
}
extern "C" PLATFORM_EXPORT int mchassis_is_vc_master(void) noexcept {
    // The vc master flag counts only when the virtual chassis flag is also set.
    return g_profile.cp_virtual_chassis != 0 && g_profile.cp_vc_master != 0;
}
extern "C" PLATFORM_EXPORT int mchassis_other_lcc_re_is_offline(void) noexcept {
    return g_profile.cp_other_lcc_re_offline != 0;
}
extern "C" PLATFORM_EXPORT int mchassis_get_lcc_number(void) noexcept {
    return g_profile.cp_lcc_number;
}
extern "C" PLATFORM_EXPORT int mchassis_get_chassis_id(void) noexcept {
    return g_profile.cp_chassis_id;
}
extern "C" PLATFORM_EXPORT int mchassis_cluster_node_id(void) noexcept {
    return g_profile.cp_cluster_node_id;
}
extern "C" PLATFORM_EXPORT int mcontrol_re_is_master(void) noexcept {
    return g_profile.cp_re_master != 0;
}
extern "C" PLATFORM_EXPORT int other_re_alive(void) noexcept {
    return g_profile.cp_other_re_alive != 0;
}
extern "C" PLATFORM_EXPORT int nmchassis_is_sfc(void) noexcept { return g_profile.cp_sfc != 0; }
extern "C" PLATFORM_EXPORT int nmchassis_is_lcc(void) noexcept { return g_profile.cp_lcc != 0; }
extern "C" PLATFORM_EXPORT int nmchassis_is_psd(void) noexcept { return g_profile.cp_psd != 0; }
extern "C" PLATFORM_EXPORT int nmchassis_is_rsd(void) noexcept { return g_profile.cp_rsd != 0; }
extern "C" PLATFORM_EXPORT int nmchassis_is_system_domain(void) noexcept {
    return g_profile.cp_system_domain != 0;
}
extern "C" PLATFORM_EXPORT int nmchassis_is_node_virt_platform(void) noexcept {
    return g_profile.cp_node_virt != 0;
}
extern "C" PLATFORM_EXPORT int nmchassis_is_virtual_chassis(void) noexcept {
    return g_profile.cp_virtual_chassis != 0;
}
extern "C" PLATFORM_EXPORT int nmchassis_is_vc_master(void) noexcept {
    return mchassis_is_vc_master();
}
extern "C" PLATFORM_EXPORT int nmchassis_is_mc_alder_virtual_chassis(void) noexcept {
    return g_profile.cp_mc_alder_vc != 0;
}
extern "C" PLATFORM_EXPORT int nmchassis_is_mc_birch_virtual_chassis(void) noexcept {
    return g_profile.cp_mc_birch_vc != 0;
}
extern "C" PLATFORM_EXPORT int nmchassis_cluster_is_enabled(void) noexcept {
    return g_profile.cp_cluster != 0;
}
extern "C" PLATFORM_EXPORT int nmchassis_get_local_member_id(void) noexcept {
    return g_profile.cp_local_member_id;
}
extern "C" PLATFORM_EXPORT int nmchassis_chassis_id_to_logical_id(int chassis_id) noexcept {
    return chassis_id;
}
extern "C" PLATFORM_EXPORT uint32_t nmchassis_get_local_re_ibus_addr(void) noexcept {
    return g_profile.cp_ibus_addr;
}
extern "C" PLATFORM_EXPORT void nmchassis_setup_capabilities(void) noexcept {}
extern "C" PLATFORM_EXPORT const char *nmchassis_ui_get_local_node_virt_name(void) noexcept {
    return g_profile.cp_node_virt_name;
}
extern "C" PLATFORM_EXPORT int mchassis_is_scc(void) noexcept {
    // A switch chassis is an scc only when it is not an sfc; setting cp_sfc turns this to 0.
    return g_profile.cp_switch_chassis != 0 && g_profile.cp_sfc == 0;
}
extern "C" PLATFORM_EXPORT int nmchassis_is_re_protocol_master(void) noexcept {
    return g_profile.cp_re_protocol_master != 0;
}
extern "C" PLATFORM_EXPORT int nmchassis_is_re_protocol_backup(void) noexcept {
    return g_profile.cp_re_protocol_backup != 0;
}
extern "C" PLATFORM_EXPORT const char *peer_re_name(void) noexcept {
    return g_profile.cp_peer_re_name;
}

extern "C" PLATFORM_EXPORT int mchassis_get_all_lcc_res(char *names, int master) noexcept {
    (void)master;
    const int count = clamp_count(g_profile.cp_lcc_count);
    if (names != nullptr) copy_list(names, g_profile.cp_lcc_res, count, CHASSIS_MAX_NAMES);
    return count;
}

extern "C" PLATFORM_EXPORT int mchassis_cluster_re_names(char *names, int max, int flag) noexcept {
    (void)flag;
    int count = clamp_count(g_profile.cp_cluster_count);
    // The profile count is clamped first, then to max, with a negative max giving 0; three names
    // and max 2 copy and return 2.
    if (count > max) count = max < 0 ? 0 : max;
    if (names != nullptr) copy_list(names, g_profile.cp_cluster_names, count, CHASSIS_MAX_NAMES);
    return count;
}

extern "C" PLATFORM_EXPORT int mchassis_get_all_remote_vc_members(char *names, int flag) noexcept {
    (void)flag;
    const int count = clamp_count(g_profile.cp_vc_count);
    if (names != nullptr) copy_list(names, g_profile.cp_vc_members, count, CHASSIS_MAX_NAMES);
    return count;
}

extern "C" PLATFORM_EXPORT int nmchassis_ui_get_all_remote_vc_members(char *names,
                                                                      int flag) noexcept {
    return mchassis_get_all_remote_vc_members(names, flag);
}

extern "C" PLATFORM_EXPORT int mchassis_cluster_node_name(char *name) noexcept {
    if (name == nullptr) return -1;
    const int n = std::snprintf(name, CHASSIS_NAME_SIZE, "node%d", g_profile.cp_cluster_node_id);
    // Any truncation of node<id> within CHASSIS_NAME_SIZE gives -1.
    return n >= 0 && n < CHASSIS_NAME_SIZE ? 0 : -1;
}

extern "C" PLATFORM_EXPORT int mchassis_lcc_is_present(int n) noexcept {
    // cp_lcc_present is a bit mask, bit n meaning lcc n is present; n outside 0..31 counts as
    // absent, which also keeps the shift defined.
    return n >= 0 && n < 32 && ((g_profile.cp_lcc_present >> n) & 1u) != 0;
}

extern "C" PLATFORM_EXPORT int mchassis_get_lcc_name(char *name, int n, int flag) noexcept {
    (void)flag;
    if (name == nullptr || !mchassis_lcc_is_present(n)) return -1;
    // A present lcc is named by its re0 engine, so lcc 2 gives lcc2-re0; name must hold
    // CHASSIS_NAME_SIZE bytes.
    return vrx_hostname_form_chassis_re0(name, CHASSIS_NAME_SIZE, n);
}

extern "C" PLATFORM_EXPORT int mchassis_vc_member_is_present(int m) noexcept {
    return m >= 0 && m < 32 && ((g_profile.cp_vc_present >> m) & 1u) != 0;
}

extern "C" PLATFORM_EXPORT int mchassis_get_vc_member_name(char *name, int m) noexcept {
    if (name == nullptr || !mchassis_vc_member_is_present(m)) return -1;
    // A present member is named by its re0 engine: member 4 gives member4-re0.
    return vrx_hostname_form_virtual_chassis_re(name, CHASSIS_NAME_SIZE, 0, m);
}

extern "C" PLATFORM_EXPORT int mchassis_ui_file_get_ibus_name(const char *name, char *result,
                                                              int size) noexcept {
    if (name == nullptr || name[0] == '\0' || result == nullptr || size <= 0) return -1;
    const int n = std::snprintf(result, static_cast<size_t>(size), "%s", name);
    // A name as long as size or longer leaves a cut copy in result and returns -1.
    return n < size ? 0 : -1;
}
