// Engine names: connection names, internal-bus names and chassis names.
#include <cstdio>
#include <cstring>

#include "chassis.h"
#include "fleetview.h"
#include "strutil.h"

namespace {
constexpr int kNameSize = CHASSIS_NAME_SIZE;
}

// The capabilities are set up first. The virtual-chassis flag is written before the null check, so
// callers get it even for a null name.
extern "C" CORVO_EXPORT int mchassis_url_is_ibus_address(const char *name, char *result, int size,
                                                         char *is_virtual_chassis) noexcept {
    nmchassis_setup_capabilities();
    if (is_virtual_chassis != nullptr) *is_virtual_chassis = mchassis_is_virtual_chassis() ? 1 : 0;
    if (name == nullptr) return 0;
    // In a cluster, result always receives a copy of the name, but only "node0" and "node1" count
    // as internal-bus names.
    if (nmchassis_cluster_is_enabled()) {
        if (result != nullptr && size > 0) strlcpy(result, name, static_cast<size_t>(size));
        return std::strcmp(name, "node0") == 0 || std::strcmp(name, "node1") == 0 ? 1 : 0;
    }
    // A nonzero answer from the UI file lookup returns 0 at once.
    if (mchassis_ui_file_get_ibus_name(name, result, size) != 0) return 0;
    vrx_hostname_tokens t;
    // A name that fails to tokenise counts as an internal-bus name. A tokenised name counts when
    // it has any chassis part or the plain flag.
    if (vrx_hostname_tokenize(name, &t, 1) != 0) return 1;
    if (t.vt_lcc || t.vt_scc || t.vt_sfc || t.vt_member || t.vt_node) return 1;
    return t.vt_plain ? 1 : 0;
}

// Rewrites a re0 or re1 name into the form this chassis uses. It returns 0, leaving connected
// untouched, for null arguments, names that are not valid, or names naming neither engine.
extern "C" CORVO_EXPORT int mchassis_re_set_connected_name(const char *name,
                                                           char *connected) noexcept {
    vrx_hostname_tokens t;
    if (name == nullptr || connected == nullptr || vrx_hostname_tokenize(name, &t, 1) != 0 ||
        !t.vt_valid || (!t.vt_re0 && !t.vt_re1))
        return 0;
    if (mchassis_is_lcc()) {
        // The line-card number is zero-based, so 1 is added: number 4 gives "lcc5-re0". The & 255
        // keeps the result within a byte.
        const int n = (mchassis_get_lcc_number() + 1) & 255;
        if (t.vt_re0)
            vrx_hostname_form_chassis_re0(connected, kNameSize, n);
        else
            vrx_hostname_form_chassis_re1(connected, kNameSize, n);
    } else if (!mchassis_is_switch_chassis()) {
        // A chassis that is neither a line card nor a switch chassis keeps the name as given.
        strlcpy(connected, name, kNameSize);
    } else if (nmchassis_is_sfc()) {
        // A switch fabric chassis builds the name from the engine slot and both capability words.
        nvrx_hostname_form_chassis_re(connected, kNameSize, t.vt_re0 ? 0 : 1, 0,
                                      nmchassis_cap_p->nc_word1, nmchassis_cap_p->nc_word0);
    } else if (t.vt_re0) {
        vrx_hostname_form_scc_re0(connected, kNameSize);
    } else {
        vrx_hostname_form_scc_re1(connected, kNameSize);
    }
    return 1;
}

extern "C" CORVO_EXPORT int mchassis_is_chassis(const char *name, const char *engine, int slot,
                                                char *buffer, int size) noexcept {
    if (name == nullptr) return 0;
    // room is 0 when there is no buffer or no positive size, and the buffer is then never written.
    const size_t room = buffer != nullptr && size > 0 ? static_cast<size_t>(size) : 0;
    if (!mchassis_is_lcc()) {
        // A switch chassis without a switch fabric: its control engines answer to "scc".
        if (mchassis_is_switch_chassis() && !nmchassis_is_sfc() && std::strcmp(name, "scc") == 0) {
            if (room > 0) buffer[0] = '\0';
            return 1;
        }
        // On a switch fabric chassis the buffer serves as scratch for "sfc0". It is emptied on a
        // match and keeps "sfc0" on a mismatch.
        if (nmchassis_is_sfc() && room > 0) {
            std::snprintf(buffer, room, "%s%d", "sfc", 0);
            if (std::strcmp(name, buffer) == 0) {
                buffer[0] = '\0';
                return 1;
            }
        }
        return 0;
    }
    // On a line card, any name starting with "lcc" is accepted without checking its number.
    if (std::strncmp(name, "lcc", 3) != 0) return 0;
    if (room > 0) {
        // An empty or null engine falls back to "re" plus slot, so slot 1 gives "lcc2-re1".
        if (engine != nullptr && engine[0] != '\0')
            std::snprintf(buffer, room, "%s-%s", name, engine);
        else
            std::snprintf(buffer, room, "%s-%s%d", name, "re", slot);
    }
    return 1;
}
