// Virtual-chassis state read from kernel variables.
#include <bit>
#include <cstddef>
#include <cstdint>

#include "fleetview.h"
#include "fleetview_internal.h"
#include "sysctl.h"

namespace fleetview {

// Success means only that sysctlbyname returned 0; the buffer length offered is sizeof(int), so a
// variable is read into one int and nothing more.
bool read_sysctl_int(const char *name, int *value) {
    size_t len = sizeof *value;
    return sysctlbyname(name, value, &len, nullptr, 0) == 0;
}

// Gives 1 only when the read succeeds and the value is exactly 1; a failed read, 0 or any other
// value such as 2 gives 0.
int sysctl_is_one(const char *name) {
    int value = 0;
    return read_sysctl_int(name, &value) && value == 1 ? 1 : 0;
}

}  // namespace fleetview

extern "C" CORVO_EXPORT int opsd_is_mixed_mode(void) noexcept {
    return fleetview::sysctl_is_one("hw.vc.mixed_mode");
}

extern "C" CORVO_EXPORT int opsd_is_fabric_configured(void) noexcept {
    return fleetview::sysctl_is_one("hw.vc.fabric_mode");
}

extern "C" CORVO_EXPORT int opsd_virtual_chassis_member_count(void) noexcept {
    int large = 0;
    // A failed read is treated as not large, so the shorter bitmap variable is used.
    if (!fleetview::read_sysctl_int("hw.vc.enabled_large", &large)) large = 0;
    uint32_t bitmap = 0;
    size_t len = sizeof bitmap;
    if (large != 0) {
        if (sysctlbyname("hw.vc.member_presence_bitmap_large", &bitmap, &len, nullptr, 0) != 0)
            bitmap = 0;
        // Counts set bits of the large bitmap, e.g. 0b1011 gives 3 members; a failed read counts
        // as 0.
        return std::popcount(bitmap);
    }
    // Zeroing len on failure makes the loop below run no times, so the count is 0.
    if (sysctlbyname("hw.vc.member_presence_bitmap", &bitmap, &len, nullptr, 0) != 0) {
        bitmap = 0;
        len = 0;
    }
    // The first 8 x length bits, positions taken modulo 32.
    uint32_t seen = 0;
    // Only the bytes the kernel reported are counted: with len 2, bits 0 to 15 are kept, so
    // 0x00030001 counts 1; with len 4 all 32 bits count.
    for (size_t bit = 0; bit < 8 * len; ++bit) seen |= bitmap & (1u << (bit % 32));
    return std::popcount(seen);
}
