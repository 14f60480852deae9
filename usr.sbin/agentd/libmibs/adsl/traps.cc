// Line alarms and the threshold notifications: a loss-of-frame, loss-of-signal or
// loss-of-power alarm that is newly raised while the 15-minute count of its seconds has
// reached the threshold is notified once per interval.
#include <cerrno>
#include <cstring>
#include <iterator>

#include "adsl_internal.h"
#include "messages_internal.h"

namespace loopmib {
namespace {

// Only alarm messages of this type that also have a nonzero ifIndex reach the threshold check in
// record_adsl_alarms.
constexpr uint16_t kLineAlarmType = 7;

// adslTraps: the enterprise of every notification of the line MIB.
constexpr oidbase_subid kAdslTraps[] = {1, 3, 6, 1, 2, 1, 10, 94, 1, 2};

// Each row describes one notification. type matches an alarm bit or an errored-seconds type, and
// specific becomes the trap's specific number. end picks the ATU-C or ATU-R branch under
// kAdslTraps, word selects the counter curr_15min reads, and threshold indexes the entry's
// ae_thresh.
struct Notification {
    uint32_t type;
    int32_t specific;
    oidbase_subid end;  // adslAtucTraps (1) or adslAturTraps (2)
    const char *name;
    const char *count_object;
    int word;
    const char *threshold_object;
    int threshold;
};

// notification searches this table by type and takes the first match, so each type must appear
// once. There is no ATU-C loss-of-power row, and kChecked names no such alarm.
constexpr Notification kNotifications[] = {
    {ADSL_ALARM_ATUR_LOF, 1, 2, "adslAturPerfLofsThreshTrap", "adslAturPerfCurr15MinLofs",
     ADSL_CTR_ATUR_LOFS, "adslAturThresh15MinLofs", ADSL_THRESH_ATUR_LOFS},
    {ADSL_ALARM_ATUR_LOS, 2, 2, "adslAturPerfLossThreshTrap", "adslAturPerfCurr15MinLoss",
     ADSL_CTR_ATUR_LOSS, "adslAturThresh15MinLoss", ADSL_THRESH_ATUR_LOSS},
    {ADSL_ALARM_ATUR_LPR, 3, 2, "adslAturPerfLprsThreshTrap", "adslAturPerfCurr15MinLprs",
     ADSL_CTR_ATUR_LPRS, "adslAturThresh15MinLprs", ADSL_THRESH_ATUR_LPRS},
    {ADSL_TRAP_ATUR_ESS, 4, 2, "adslAturPerfESsThreshTrap", "adslAturPerfCurr15MinESs",
     ADSL_CTR_ATUR_ESS, "adslAturThresh15MinESs", ADSL_THRESH_ATUR_ESS},
    {ADSL_ALARM_ATUC_LOF, 1, 1, "adslAtucPerfLofsThreshTrap", "adslAtucPerfCurr15MinLofs",
     ADSL_CTR_ATUC_LOFS, "adslAtucThresh15MinLofs", ADSL_THRESH_ATUC_LOFS},
    {ADSL_ALARM_ATUC_LOS, 2, 1, "adslAtucPerfLossThreshTrap", "adslAtucPerfCurr15MinLoss",
     ADSL_CTR_ATUC_LOSS, "adslAtucThresh15MinLoss", ADSL_THRESH_ATUC_LOSS},
    {ADSL_TRAP_ATUC_ESS, 4, 1, "adslAtucPerfESsThreshTrap", "adslAtucPerfCurr15MinESs",
     ADSL_CTR_ATUC_ESS, "adslAtucThresh15MinESs", ADSL_THRESH_ATUC_ESS},
};

// The alarms checked, in order, with the errored-seconds notification that follows each.
struct Checked {
    uint32_t bit;
    uint32_t then;  // 0: none
};

// Only loss of signal is followed by an errored-seconds notification. That follow-up is sent
// without its own threshold check and without setting ae_trap_sent.
constexpr Checked kChecked[] = {
    {ADSL_ALARM_ATUR_LOF, 0}, {ADSL_ALARM_ATUR_LOS, ADSL_TRAP_ATUR_ESS}, {ADSL_ALARM_ATUR_LPR, 0},
    {ADSL_ALARM_ATUC_LOF, 0}, {ADSL_ALARM_ATUC_LOS, ADSL_TRAP_ATUC_ESS},
};

const Notification *notification(uint32_t type) noexcept {
    for (const Notification &n : kNotifications) {
        if (n.type == type) return &n;
    }
    return nullptr;
}

}  // namespace

// bits is the new alarm set while e.ae_alarms still holds the previous one, so the caller must
// call this before storing bits. An alarm is notified only if it is set now, was clear before, has
// no ae_trap_sent mark, and has a nonzero threshold no greater than the current count. With
// threshold 5, a count of 5 sends and a count of 4 does not.
void check_thresholds(adsl_entry &e, uint32_t bits) noexcept {
    for (const Checked &c : kChecked) {
        if ((bits & c.bit) == 0 || (e.ae_alarms & c.bit) != 0 || (e.ae_trap_sent & c.bit) != 0) {
            continue;
        }
        // Every bit listed in kChecked has a row in kNotifications, so this lookup finds one.
        const Notification &n = *notification(c.bit);
        const uint32_t threshold = e.ae_thresh[n.threshold];
        if (threshold == 0 || threshold > curr_15min(e, n.word)) continue;
        notify_adsl_errsec_thresh(&e, c.bit);
        // notify_adsl_errsec_thresh reports no result, so the bit is marked either way. The mark
        // then blocks repeats of this alarm's notification.
        e.ae_trap_sent |= c.bit;
        if (c.then != 0) notify_adsl_errsec_thresh(&e, c.then);
    }
}

}  // namespace loopmib

// Sends one trap with two varbinds: the current 15-minute count indexed by the line's ifIndex, and
// the threshold indexed by the line's profile name. Disabled traps and unknown types are only
// traced.
extern "C" CORVO_EXPORT void notify_adsl_errsec_thresh(adsl_entry *entry, uint32_t type) noexcept {
    using loopmib::Notification;
    if (get_notify_traps_enabled() == 0) {
        daemon_trace(adsl_dtf_options, 7, 0, "%s: traps are disabled", __func__);
        return;
    }
    const Notification *n = loopmib::notification(type);
    if (n == nullptr) {
        daemon_trace(adsl_dtf_options, 7, 0, "%s: unknown trap type:%u", __func__, type);
        return;
    }

    // The trap OID is kAdslTraps, then end, then 0, then specific. For the ATU-R loss-of-frame row
    // this gives 1.3.6.1.2.1.10.94.1.2.2.0.1.
    oidbase_subid trap_oid[std::size(loopmib::kAdslTraps) + 3];
    std::copy(std::begin(loopmib::kAdslTraps), std::end(loopmib::kAdslTraps), trap_oid);
    trap_oid[std::size(loopmib::kAdslTraps)] = n->end;
    trap_oid[std::size(loopmib::kAdslTraps) + 1] = 0;
    trap_oid[std::size(loopmib::kAdslTraps) + 2] = static_cast<oidbase_subid>(n->specific);

    // Generic trap 6 is the SNMPv1 enterprise-specific code, paired here with the row's specific
    // number. The routing instance comes from the line's ifIndex.
    const trap_header header = {2,
                                loopmib::kAdslTraps,
                                static_cast<uint32_t>(std::size(loopmib::kAdslTraps)),
                                6,
                                n->specific,
                                trap_oid,
                                static_cast<uint32_t>(std::size(trap_oid)),
                                if_rt_get_rtid(entry->ae_ifindex)};
    trap_request *trap = trap_request_new_header(&header);
    if (trap == nullptr) return;

    const uint32_t count = loopmib::curr_15min(*entry, n->word);
    const int32_t threshold = static_cast<int32_t>(entry->ae_thresh[n->threshold]);
    const oidbase_subid line[] = {entry->ae_ifindex};
    char name[loopmib::kProfileNameLen];
    ifIndex2snmpAdminString(entry->ae_ifindex, name, static_cast<int>(sizeof name));
    oidbase_subid profile[loopmib::kProfileNameLen];
    const int profile_len = varbind_octet_string_index(name, sizeof name, 1, profile,
                                                       static_cast<int>(std::size(profile)));

    trap_request_varbind(trap, n->count_object, line, 1, NS_MIB_TYPE_GAUGE32, &count, sizeof count);
    trap_request_varbind(trap, n->threshold_object, profile, profile_len, NS_MIB_TYPE_INTEGER,
                         &threshold, sizeof threshold);
    if (trap_request_send(trap) != 0) {
        LOOPMIB_LOG(LOG_ERR, AGENTD_TRAP_SEND_FAILURE, "%s: trap_request_send: %s", __func__,
                    std::strerror(errno));
    } else {
        daemon_trace(adsl_dtf_options, 7, 0, "%s: sent %s, ifIndex %d", __func__, n->name,
                     static_cast<int>(entry->ae_ifindex));
    }
    trap_release_header(trap);
}

// Returns the conversion's error code at once if the message cannot be converted. Otherwise it
// releases the converted message and returns 0, whether or not an entry matched.
extern "C" CORVO_EXPORT int record_adsl_alarms(const rts_msg *msg, void *) noexcept {
    ifd_alarm *alarm = nullptr;
    void *idl = nullptr;
    const int rc = agentd_convert_ifdalm_msg(msg, &alarm, &idl);
    if (rc != 0) return rc;
    if (alarm->ia_type == loopmib::kLineAlarmType && alarm->ia_ifindex != 0) {
        if (adsl_entry *entry = if_adsl_lookup(alarm->ia_ifindex, 1)) {
            // Refreshes the entry first so that the threshold check compares current 15-minute
            // counts.
            get_adsl_data(entry);
            loopmib::check_thresholds(*entry, alarm->ia_bits);
            // Stored only after the check, because check_thresholds finds newly raised alarms by
            // comparing against the previous ae_alarms.
            entry->ae_alarms = alarm->ia_bits;
        }
    }
    rtslib_msg_idl_release(if_track_cookie, alarm, idl);
    return 0;
}
