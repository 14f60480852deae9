// Network slices: whether this is the primary chassis, the slices' guest
// network function identifiers and the engines of the secondary chassis, as
// the test or tool set them.
#include <algorithm>
#include <cstring>

#include "chassis.h"

namespace {

// Holds the slice state that chassis_slices_set replaces as a whole and the getters read back.
// Each getter copies at most max entries and returns how many it copied, or 0 for a null buffer or
// a max of 0 or less. Counts are clamped when set, so reads stay within the fixed arrays.
struct Slices {
    int primary = 0;
    int id_count = 0;
    int ids[CHASSIS_MAX_SLICES] = {};
    int name_count = 0;
    char names[CHASSIS_MAX_NAMES][CHASSIS_NAME_SIZE] = {};
};

Slices g_slices;

}  // namespace

extern "C" PLATFORM_EXPORT int nmchassis_ui_is_primary_chassis(void) noexcept {
    return g_slices.primary;
}

extern "C" PLATFORM_EXPORT int get_network_slices_gnf_ids(int *ids, int max) noexcept {
    if (ids == nullptr || max <= 0) return 0;
    const int n = std::min(max, g_slices.id_count);
    std::copy(g_slices.ids, g_slices.ids + n, ids);
    return n;
}

extern "C" PLATFORM_EXPORT int nmchassis_ui_get_all_secondary_chassis_re_names(char *names,
                                                                               int max) noexcept {
    if (names == nullptr || max <= 0) return 0;
    const int n = std::min(max, g_slices.name_count);
    std::memcpy(names, g_slices.names, static_cast<size_t>(n) * CHASSIS_NAME_SIZE);
    return n;
}

extern "C" PLATFORM_EXPORT void chassis_slices_set(int primary, const int *ids, int id_count,
                                                   const char *names, int name_count) noexcept {
    // Resetting first clears entries left by an earlier, longer call.
    g_slices = Slices{};
    g_slices.primary = primary != 0;
    // A null ids gives count 0, so the copy below copies nothing.
    g_slices.id_count = ids != nullptr ? std::clamp(id_count, 0, CHASSIS_MAX_SLICES) : 0;
    std::copy(ids, ids + g_slices.id_count, g_slices.ids);
    g_slices.name_count = names != nullptr ? std::clamp(name_count, 0, CHASSIS_MAX_NAMES) : 0;
    for (int i = 0; i < g_slices.name_count; ++i) {
        // Only CHASSIS_NAME_SIZE - 1 bytes are taken and the last forced to NUL, so an
        // unterminated input slot is cut, not overrun.
        std::memcpy(g_slices.names[i], names + static_cast<size_t>(i) * CHASSIS_NAME_SIZE,
                    CHASSIS_NAME_SIZE - 1);
        g_slices.names[i][CHASSIS_NAME_SIZE - 1] = '\0';
    }
}
