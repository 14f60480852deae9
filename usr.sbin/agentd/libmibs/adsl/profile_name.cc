// Alarm-profile names: every line has one profile, named by its ifIndex as ten decimal digits
// with leading zeros, so that the names sort as the ifIndex values do. The table's index is
// the name without a length prefix, one sub-identifier per character.
#include "adsl_internal.h"

namespace loopmib {
namespace {

constexpr uint32_t kMask = 1;

bool is_digit(uint32_t c) noexcept { return c >= '0' && c <= '9'; }

constexpr uint64_t power_of_ten(std::size_t k) noexcept {
    uint64_t p = 1;
    while (k-- > 0) p *= 10;
    return p;
}

}  // namespace

bool profile_name_to_ifindex(std::span<const uint32_t> name, uint32_t &ifindex) noexcept {
    if (name.size() != kProfileNameLen) return false;
    uint64_t value = 0;
    for (uint32_t c : name) {
        if (!is_digit(c)) return false;
        value = value * 10 + (c - '0');
    }
    if (value > UINT32_MAX) return false;
    ifindex = static_cast<uint32_t>(value);
    return true;
}

adsl_entry *profile_next(std::span<const uint32_t> name, bool inclusive) noexcept {
    // A name longer than ten characters is after the name of its first ten, never equal to it.
    if (name.size() > kProfileNameLen && inclusive) return nullptr;
    const std::size_t counted = std::min(name.size(), kProfileNameLen);
    if (counted == 0) return if_adsl_first(kMask);

    uint64_t value = 0;  // the digits read so far, in their places of a ten-digit name
    for (std::size_t i = 0; i < counted; ++i) {
        const uint32_t c = name[i];
        const uint64_t place = power_of_ten(kProfileNameLen - 1 - i);
        if (c < '0') {
            // Every name with these leading digits that goes on with digits sorts after this.
            if (inclusive) return nullptr;
            return if_adsl_next_geq(static_cast<uint32_t>(value), kMask);
        }
        if (c > '9') {
            // Every name with these leading digits sorts before this: the answer comes after
            // the largest of them.
            if (inclusive) return nullptr;
            const uint64_t last = value + place * 10 - 1;
            if (last >= UINT32_MAX) return nullptr;
            return if_adsl_next_geq(static_cast<uint32_t>(last + 1), kMask);
        }
        value += (c - '0') * place;
        if (value > UINT32_MAX) return nullptr;
    }
    // All digits: a full name names a line itself; a shorter one is the beginning of the names
    // of every line at or above the value it stands for.
    if (counted == kProfileNameLen) {
        return if_adsl_next(static_cast<uint32_t>(value), inclusive ? 1 : 0);
    }
    return if_adsl_next_geq(static_cast<uint32_t>(value), kMask);
}

}  // namespace loopmib

extern "C" CORVO_EXPORT void ifIndex2snmpAdminString(uint32_t value, char *buffer,
                                                     int length) noexcept {
    for (int i = length - 1; i >= 0; --i) {
        buffer[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}
