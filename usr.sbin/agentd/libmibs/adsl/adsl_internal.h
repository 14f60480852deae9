// Internals of the ADSL line plug-in shared by its files: the per-line record, the table,
// the reading of line data and the pieces of the object handlers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "agenthost.h"
#include "loopmib.h"
#include "patricia.h"

// Widths of the inventory texts, served with their full widths (NUL padding included).
inline constexpr std::size_t kSerialLen = 32;
inline constexpr std::size_t kVendorLen = 8;
inline constexpr std::size_t kVersionLen = 16;

// Index 0 is the ATU-R (remote end), index 1 the ATU-C (central office end).
enum AdslEnd { kAtur = 0, kAtuc = 1 };

struct adsl_entry {
    patnode ae_node;
    // The tree's key: the ifIndex most significant byte first, so that the tree's byte
    // order is the numeric order on every machine.
    uint8_t ae_key[4];
    uint32_t ae_ifindex;
    intstats_rec ae_interval_rec;
    if_entry *ae_ifentry;
    uint32_t ae_valid_mask;
    uint32_t ae_alarms;
    uint32_t ae_thresh[ADSL_THRESHOLDS];
    uint32_t ae_trap_sent;
    uint8_t ae_atur_status[1];
    uint8_t ae_atuc_status[2];
    int16_t ae_snr_mgn[2];     // tenths of a dB
    int16_t ae_output_pwr[2];  // tenths of a dBm
    uint16_t ae_atn[2];        // tenths of a dB
    uint32_t ae_chan_rate[2];  // bit/s
    char ae_atur_serial[kSerialLen];
    char ae_atur_vendor[kVendorLen];
    char ae_atur_version[kVersionLen];
    char ae_atuc_vendor[kVendorLen];
    char ae_atuc_version[kVersionLen];
    adsl_counters ae_now;
    agentd_time ae_cache_time;
    uint32_t ae_slot;
    uint32_t ae_interval_start;
    uint32_t ae_valid_intervals;
    uint32_t ae_invalid_intervals;
    adsl_counters ae_base;
    adsl_counters ae_intervals[ADSL_INTERVALS];
    adsl_counters ae_day;
    adsl_counters ae_prev_day;
    uint32_t ae_prev_day_secs;
    // Set by the first interval update that read the line, which only takes the base: an
    // update at up-time second 0 leaves ae_interval_start 0 and must still count as done.
    uint8_t ae_started;
};

namespace loopmib {

// The agent's pool of this plug-in.
inline constexpr int kPool = 2;

// TLVs of the device message that carry line data, and the bytes each must hold: a shorter
// TLV is treated as absent.
inline constexpr uint16_t kTlvCounters = 130;
inline constexpr uint16_t kTlvStatus = 129;
inline constexpr std::size_t kCountersTlvMin = 292;
inline constexpr std::size_t kStatusTlvMin = 168;

// Stores the line counters of TLV 130 into ae_now.
void store_line_counters(adsl_entry &e, std::span<const uint8_t> tlv130) noexcept;
// Stores levels, rates, inventory and both status fields from TLV 129; tlv130 (empty when
// absent) adds the loss-of-signal-quality conditions.
void store_line_status(adsl_entry &e, std::span<const uint8_t> tlv129,
                       std::span<const uint8_t> tlv130) noexcept;

// ae_now - ae_base of one counter word, as a plain unsigned 32-bit difference.
inline uint32_t curr_15min(const adsl_entry &e, int word) noexcept {
    return e.ae_now.ac_word[word] - e.ae_base.ac_word[word];
}
// The slot of closed interval n (1 to 96, the most recent first).
inline uint32_t interval_slot(const adsl_entry &e, uint32_t n) noexcept {
    return (e.ae_slot + n - 1) % ADSL_INTERVALS;
}

// Runs the threshold check with newly raised alarm bits (record_adsl_alarms and the interval
// update).
void check_thresholds(adsl_entry &e, uint32_t bits) noexcept;

// The profile name of a line: its ifIndex as ten digits.
inline constexpr std::size_t kProfileNameLen = 10;

// Reads a profile name of a get: exactly ten digits whose value fits 32 bits.
bool profile_name_to_ifindex(std::span<const uint32_t> name, uint32_t &ifindex) noexcept;
// The record a profile getnext answers with, for the name's characters (sub-identifiers).
adsl_entry *profile_next(std::span<const uint32_t> name, bool inclusive) noexcept;

// The record and interval number an interval-table getnext answers with, or nullptr.
adsl_entry *interval_next(uint32_t ifindex, uint32_t n, bool inclusive, uint32_t &next_n) noexcept;

}  // namespace loopmib
