// The table of ADSL lines: one record per ADSL device interface, keyed by ifIndex, added and
// removed by the agent's interface handlers; the refresh of line data from the interface
// cache; the 15-minute interval and one-day statistics of every line.
#include <algorithm>
#include <cstring>
#include <new>

#include "adsl_internal.h"
#include "corvo/byte_order.h"
#include "insist.h"
#include "messages_internal.h"

// Set to 1 by every if_adsl_add and copied into the entry's valid mask, which if_adsl_lookup and
// if_adsl_next_geq test against their mask argument.
CORVO_EXPORT int adsl_flags = 0;
CORVO_EXPORT int adsl_dtf_options = 0;
// Passed to the interval scheduler when an entry is added to it or removed from it.
CORVO_EXPORT int idi_adsl = 0;

namespace {

// Every ADSL entry, keyed by its ifIndex stored big-endian in four bytes, so a walk in byte order
// visits entries in ascending ifIndex.
patroot g_tree;
// Entries in the tree: raised on each insertion in if_adsl_add and lowered in
// if_adsl_delete_entry.
uint32_t g_count = 0;

// is_seconds_word treats every word from ATUR_LOFS through ATUC_ESS as a seconds counter, so those
// words must stay contiguous.
constexpr int kSecondsFirst = ADSL_CTR_ATUR_LOFS;
constexpr int kSecondsLast = ADSL_CTR_ATUC_ESS;

// The valid marker and the unused word are never summed or differenced.
bool is_counter_word(int w) noexcept { return w != ADSL_CTR_VALID && w != ADSL_CTR_UNUSED; }
bool is_seconds_word(int w) noexcept { return w >= kSecondsFirst && w <= kSecondsLast; }

// The increase of a counter over its base. Seconds counters cannot rise by more than the
// seconds of an interval; a larger or negative step (the line's counters were reset) counts
// as the whole interval. Block counts wrap as unsigned 32-bit counters do.
uint32_t interval_increase(const adsl_counters &now, const adsl_counters &base, int w) noexcept {
    // Unsigned subtraction: now 5 over base 4294967290 gives 11. For a seconds word, now 3 over
    // base 10 gives a value above ADSL_INTERVAL_SECS, so the interval length is returned instead.
    const uint32_t d = now.ac_word[w] - base.ac_word[w];
    if (is_seconds_word(w) && d > ADSL_INTERVAL_SECS) return ADSL_INTERVAL_SECS;
    return d;
}

void add_counters(adsl_counters &sum, const adsl_counters &add) noexcept {
    for (int w = 0; w < ADSL_CTR_WORDS; ++w) {
        if (is_counter_word(w)) sum.ac_word[w] += add.ac_word[w];
    }
}

adsl_entry *from_node(patnode *node) noexcept { return reinterpret_cast<adsl_entry *>(node); }

adsl_entry *find(uint32_t ifindex) noexcept {
    uint8_t key[4];
    corvo::store_be32(key, ifindex);
    return from_node(patricia_lookup(&g_tree, key));
}

adsl_entry *next(uint32_t ifindex, bool inclusive) noexcept {
    uint8_t key[4];
    corvo::store_be32(key, ifindex);
    return from_node(patricia_getnext(&g_tree, sizeof key, key, inclusive ? 1 : 0));
}

// The port type and ifIndex of a device interface, with the traces of a failed fetch; false
// when the handler has nothing to do.
bool adsl_interface(const char *func, const if_handle *intf, if_entry **ifentry,
                    uint32_t *ifindex) noexcept {
    INSIST(IF_HANDLE_TYPE(intf) == IFD);
    int rc = get_if_track_entry(intf, ifentry);
    if (rc != 0) {
        daemon_trace(adsl_dtf_options, 7, 0,
                     "%s: Failed to fetch ifentry. intf type:%u data:%p code:%u", func,
                     IF_HANDLE_TYPE(intf), intf->ih_data, static_cast<unsigned>(rc));
        return false;
    }
    uint32_t port_type = 0;
    rc = get_ifd_flag_port_type(intf, &port_type);
    if (rc != 0) {
        daemon_trace(adsl_dtf_options, 7, 0,
                     "%s: Failed to fetch port_type flag. intf type:%u data:%p code:%u", func,
                     IF_HANDLE_TYPE(intf), intf->ih_data, static_cast<unsigned>(rc));
        return false;
    }
    // Interfaces of another port type are skipped without a trace.
    if (port_type != ADSL_PORT_TYPE) return false;
    rc = get_snmp_index(intf, ifindex);
    if (rc != 0) {
        daemon_trace(adsl_dtf_options, 7, 0,
                     "%s: Failed to fetch snmp idx. intf type:%u data:%p code:%u", func,
                     IF_HANDLE_TYPE(intf), intf->ih_data, static_cast<unsigned>(rc));
        return false;
    }
    return true;
}

}  // namespace

extern "C" CORVO_EXPORT void if_adsl_init(void) noexcept {
    patricia_root_init(&g_tree, 0, 4, 0);
    g_count = 0;
}

extern "C" CORVO_EXPORT void if_adsl_add(const if_handle *intf) noexcept {
    adsl_flags = 1;
    if_entry *ifentry = nullptr;
    uint32_t ifindex = 0;
    if (!adsl_interface(__func__, intf, &ifentry, &ifindex)) return;
    // An entry already present keeps its tree node, scheduler record and thresholds; only its
    // valid mask is set again.
    adsl_entry *entry = find(ifindex);
    if (entry == nullptr) {
        entry = static_cast<adsl_entry *>(agentd_calloc(loopmib::kPool, 1, sizeof(adsl_entry)));
        INSIST_ERRNO(entry != NULL);
        entry->ae_ifindex = ifindex;
        // ae_key holds the big-endian key the tree compares, matching the keys built in find and
        // next.
        corvo::store_be32(entry->ae_key, ifindex);
        entry->ae_ifentry = ifentry;
        patricia_node_init_length(&entry->ae_node, sizeof entry->ae_key);
        if (patricia_add(&g_tree, &entry->ae_node) == 0) {
            LOOPMIB_LOG(LOG_EMERG, SNMP_PATRICIA_ERROR, "%s: patricia %s failure", __func__, "add");
        }
        entry->ae_interval_rec.ir_ifindex = ifindex;
        // The record embedded in the entry is what update_adsl_entry later receives and maps back
        // to its entry.
        ifis_due_add(&entry->ae_interval_rec, idi_adsl);
        set_adsl_errsec_thresh(entry);
        ++g_count;
    }
    entry->ae_valid_mask = static_cast<uint32_t>(adsl_flags);
}

// Removes the entry from the tree and from the interval scheduler before freeing it; the entry
// must not be used afterwards.
extern "C" CORVO_EXPORT void if_adsl_delete_entry(adsl_entry *entry) noexcept {
    if (patricia_delete(&g_tree, &entry->ae_node) == 0) {
        LOOPMIB_LOG(LOG_EMERG, SNMP_PATRICIA_ERROR, "%s: patricia %s failure", __func__, "delete");
    }
    ifis_due_delete_entry(&entry->ae_interval_rec, idi_adsl);
    --g_count;
    agentd_free(loopmib::kPool, entry);
}

extern "C" CORVO_EXPORT void if_adsl_delete(const if_handle *intf) noexcept {
    if_entry *ifentry = nullptr;
    uint32_t ifindex = 0;
    if (!adsl_interface(__func__, intf, &ifentry, &ifindex)) return;
    if (adsl_entry *entry = find(ifindex)) if_adsl_delete_entry(entry);
}

extern "C" CORVO_EXPORT void *if_adsl_clear(void) noexcept {
    // Each pass takes the first node left, since deleting it makes the next one first; the loop
    // ends when the tree is empty.
    while (adsl_entry *entry = from_node(patricia_find_next(&g_tree, nullptr))) {
        if_adsl_delete_entry(entry);
    }
    return nullptr;
}

extern "C" CORVO_EXPORT uint32_t if_adsl_count(void) noexcept { return g_count; }

extern "C" CORVO_EXPORT uint32_t if_adsl_ifindex(const adsl_entry *entry) noexcept {
    return entry->ae_ifindex;
}

extern "C" CORVO_EXPORT adsl_entry *if_adsl_lookup(uint32_t ifindex, uint32_t mask) noexcept {
    adsl_entry *entry = find(ifindex);
    // A zero mask skips the valid-mask test; otherwise an entry whose mask shares no bit with it
    // is hidden.
    if (entry != nullptr && mask != 0 && (entry->ae_valid_mask & mask) == 0) return nullptr;
    return entry;
}

extern "C" CORVO_EXPORT adsl_entry *if_adsl_next(uint32_t ifindex, int inclusive) noexcept {
    return next(ifindex, inclusive != 0);
}

// Starts at ifindex itself and walks up in key order until an entry passes the mask, so
// if_adsl_first, starting at 0, gives the lowest matching entry.
extern "C" CORVO_EXPORT adsl_entry *if_adsl_next_geq(uint32_t ifindex, uint32_t mask) noexcept {
    for (adsl_entry *entry = next(ifindex, true); entry != nullptr;
         entry = from_node(patricia_find_next(&g_tree, &entry->ae_node))) {
        if (mask == 0 || (entry->ae_valid_mask & mask) != 0) return entry;
    }
    return nullptr;
}

extern "C" CORVO_EXPORT adsl_entry *if_adsl_first(uint32_t mask) noexcept {
    return if_adsl_next_geq(0, mask);
}

extern "C" CORVO_EXPORT int set_adsl_errsec_thresh(adsl_entry *entry) noexcept {
    // Sets each error-second threshold of the entry to 1 and always returns 1.
    std::fill(std::begin(entry->ae_thresh), std::end(entry->ae_thresh), 1u);
    return 1;
}

namespace {

agentd_time up_time() noexcept {
    agentd_time now{};
    agentd_system_time_up(&now);
    return now;
}

// The value of a TLV of the area, or an empty span when it is missing or shorter than the
// fields read from it.
std::span<const uint8_t> tlv(const ifd_ext_area &area, uint16_t type, std::size_t need) noexcept {
    // An area without the type, or with a value shorter than need, gives an empty span; the caller
    // then leaves those fields as they were.
    uint16_t length = 0;
    const uint8_t *value = find_tlv_by_type(&area, type, &length);
    if (value == nullptr || length < need) return {};
    return {value, length};
}

}  // namespace

extern "C" CORVO_EXPORT int get_adsl_data(adsl_entry *entry) noexcept {
    const agentd_time now = up_time();
    // A nonzero cache_valid for the time of the last refresh keeps the stored data and returns 0
    // without reading the interface.
    if (cache_valid(&now, &entry->ae_cache_time) != 0) return 0;

    ifd_msg *msg = nullptr;
    ifd_ext_area ext1{};
    ifd_ext_area ext2{};
    const int rc = get_ifds_ptr_x(entry->ae_ifentry, &msg, &ext1, &ext2);
    if (rc != 0) {
        // On failure the message, if one was fetched, is freed, and the error code is passed on
        // without touching the entry or its cache time.
        if (msg != nullptr) rtslib_msg_free(if_track_cookie, &msg->ifdm_hdr);
        return rc;
    }
    const auto counters = tlv(ext1, loopmib::kTlvCounters, loopmib::kCountersTlvMin);
    const auto status = tlv(ext2, loopmib::kTlvStatus, loopmib::kStatusTlvMin);
    if (!counters.empty()) loopmib::store_line_counters(*entry, counters);
    // Status is stored with the counters span as well, which may be empty when the counters TLV is
    // missing.
    if (!status.empty()) loopmib::store_line_status(*entry, status, counters);
    rtslib_msg_free(if_track_cookie, &msg->ifdm_hdr);
    // The cache time moves only after a successful read, even when neither TLV was usable.
    entry->ae_cache_time = now;
    return 0;
}

extern "C" CORVO_EXPORT void update_adsl_table_stats(adsl_entry *entry, uint32_t slot,
                                                     int first) noexcept {
    // The slot % ADSL_INTERVALS expression keeps the index in range. A first call marks the slot
    // invalid and only takes the base; later calls fill every counter word with its increase since
    // the base and mark the slot valid.
    adsl_counters &closed = entry->ae_intervals[slot % ADSL_INTERVALS];
    closed.ac_word[ADSL_CTR_VALID] = 0;
    if (first == 0) {
        closed.ac_word[ADSL_CTR_VALID] = 1;
        for (int w = 0; w < ADSL_CTR_WORDS; ++w) {
            if (is_counter_word(w)) {
                closed.ac_word[w] = interval_increase(entry->ae_now, entry->ae_base, w);
            }
        }
    }
    // The current reading becomes the base of the next interval.
    entry->ae_base = entry->ae_now;
}

extern "C" CORVO_EXPORT void update_prev_1d_stats(adsl_entry *entry) noexcept {
    entry->ae_prev_day = adsl_counters{};
    // With no valid interval, the previous day's counters stay zero and its seconds and both
    // interval counts are left as they are.
    if (entry->ae_valid_intervals == 0) return;
    for (adsl_counters &closed : entry->ae_intervals) {
        if (closed.ac_word[ADSL_CTR_VALID] != 1) continue;
        add_counters(entry->ae_prev_day, closed);
        closed.ac_word[ADSL_CTR_VALID] = 0;
    }
    // Seconds of the previous day are the valid intervals times the interval length; both interval
    // counts restart at zero.
    entry->ae_prev_day_secs = entry->ae_valid_intervals * ADSL_INTERVAL_SECS;
    entry->ae_valid_intervals = 0;
    entry->ae_invalid_intervals = 0;
}

extern "C" CORVO_EXPORT void get_adsl_curr_1d_counters(adsl_entry *entry) noexcept {
    adsl_counters &day = entry->ae_day;
    // The day so far is every closed interval marked valid, plus the increase of the running
    // interval over its base; it is rebuilt from zero on each call.
    day = adsl_counters{};
    for (const adsl_counters &closed : entry->ae_intervals) {
        if (closed.ac_word[ADSL_CTR_VALID] != 0) add_counters(day, closed);
    }
    for (int w = 0; w < ADSL_CTR_WORDS; ++w) {
        if (is_counter_word(w))
            day.ac_word[w] += interval_increase(entry->ae_now, entry->ae_base, w);
    }
}

extern "C" CORVO_EXPORT uint32_t
get_adsl_curr_15min_time_elapsed(const adsl_entry *entry) noexcept {
    // Elapsed seconds are capped one below the interval length, so the running interval never
    // reports as complete.
    const uint32_t elapsed = up_time().at_sec - entry->ae_interval_start;
    return std::min<uint32_t>(elapsed, ADSL_INTERVAL_SECS - 1);
}

extern "C" CORVO_EXPORT uint32_t get_adsl_curr_1d_time_elapsed(const adsl_entry *entry) noexcept {
    // The day so far counts every valid closed interval as a full interval, plus the running
    // interval's elapsed seconds.
    return entry->ae_valid_intervals * ADSL_INTERVAL_SECS + get_adsl_curr_15min_time_elapsed(entry);
}

extern "C" CORVO_EXPORT void update_adsl_entry(intstats_rec *rec) noexcept {
    // Maps the scheduler record back to the entry that embeds it, by the offset of
    // ae_interval_rec.
    adsl_entry *entry = reinterpret_cast<adsl_entry *>(reinterpret_cast<char *>(rec) -
                                                       offsetof(adsl_entry, ae_interval_rec));
    daemon_trace(adsl_dtf_options, 5, 0, "%s: started updating interval for interface: %s",
                 __func__, if_track_get_name(entry->ae_ifentry));

    // Slots are filled downward: a first update uses slot 0. When the previous slot was 0,
    // update_prev_1d_stats closes the day and the slot restarts at ADSL_INTERVALS - 1; otherwise
    // it takes the slot below.
    const bool first = entry->ae_started == 0;
    uint32_t slot = 0;
    if (!first) {
        if (entry->ae_slot == 0) {
            update_prev_1d_stats(entry);
            slot = ADSL_INTERVALS - 1;
        } else {
            slot = entry->ae_slot - 1;
        }
    }
    entry->ae_slot = slot;

    // A failed read zeroes the slot, which leaves it invalid; the base and ae_now are not moved.
    const bool refreshed = get_adsl_data(entry) == 0;
    if (refreshed) {
        update_adsl_table_stats(entry, slot, first ? 1 : 0);
    } else {
        entry->ae_intervals[slot] = adsl_counters{};
    }

    const uint32_t now = up_time().at_sec;
    // The interval start moves to now whether or not the read succeeded.
    if_intstats_check_time(entry->ae_ifindex, now, entry->ae_interval_start);
    entry->ae_interval_start = now;
    // Intervals are closed against a base read from the line: until the first update has
    // read one, the next update takes the base again.
    if (refreshed) entry->ae_started = 1;
    daemon_trace(adsl_dtf_options, 5, 0, "(%s) completed updating interval table", __func__);
    // The first update only takes the base, so it counts no interval and adds no alarm seconds.
    if (first) return;

    // Successful reads count as valid intervals and failed ones as invalid; either count stops at
    // ADSL_INTERVALS.
    uint32_t &count = refreshed ? entry->ae_valid_intervals : entry->ae_invalid_intervals;
    if (count < ADSL_INTERVALS) ++count;

    entry->ae_trap_sent = 0;
    const uint32_t standing = entry->ae_alarms;
    if (standing == 0) return;
    // Alarms still standing count one second of the new interval.
    uint32_t *w = entry->ae_now.ac_word;
    if (standing & ADSL_ALARM_ATUR_LOF) w[ADSL_CTR_ATUR_LOFS] += 1;
    // A LOS alarm also counts an errored second on its side.
    if (standing & ADSL_ALARM_ATUR_LOS) {
        w[ADSL_CTR_ATUR_LOSS] += 1;
        w[ADSL_CTR_ATUR_ESS] += 1;
    }
    if (standing & ADSL_ALARM_ATUR_LPR) w[ADSL_CTR_ATUR_LPRS] += 1;
    if (standing & ADSL_ALARM_ATUC_LOF) w[ADSL_CTR_ATUC_LOFS] += 1;
    if (standing & ADSL_ALARM_ATUC_LOS) {
        w[ADSL_CTR_ATUC_LOSS] += 1;
        w[ADSL_CTR_ATUC_ESS] += 1;
    }
    // check_thresholds runs with ae_alarms at zero and receives the standing bits as its argument;
    // the bits are restored afterwards, so they stay standing for the next update.
    entry->ae_alarms = 0;
    loopmib::check_thresholds(*entry, standing);
    entry->ae_alarms = standing;
}
