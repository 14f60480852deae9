// The line MIB as the agent sees it: the plug-in's start, the registration tables, the get
// and getnext handlers of every table and the values they answer.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "adsl_internal.h"
#include "objects_internal.h"

namespace loopmib {
namespace {

// The mask argument given to every if_adsl_lookup and if_adsl_first call in this file, so gets and
// getnexts of all tables look up lines the same way.
constexpr uint32_t kMask = 1;

// Where a column's value comes from.
enum class Src : uint8_t {
    // Const answers the column's own arg as the value, so a fixed column needs no field in the
    // record.
    Const,       // INTEGER argument
    AtucVendor,  // inventory texts at their full widths
    AtucVersion,
    AturSerial,
    AturVendor,
    AturVersion,
    // For SnrMgn, Atn, OutputPwr and Rate the arg is kAtur or kAtuc and indexes the two-element
    // arrays of the record.
    SnrMgn,            // INTEGER, tenths of a dB, of end argument
    Atn,               // Gauge32, tenths of a dB
    OutputPwr,         // INTEGER, tenths of a dBm
    AtucStatus,        // 2 octets
    AturStatus,        // 1 octet
    Rate,              // Gauge32, bit/s
    // For Now, Curr15Min, Curr1Day, Prev1Day and Interval the arg is a counter word index into
    // ac_word.
    Now,               // Counter32: the cumulative counter of word argument
    ValidIntervals,    // INTEGER
    InvalidIntervals,  // INTEGER
    Elapsed15Min,      // Gauge32
    Elapsed1Day,       // Gauge32
    // Computed as ae_now minus ae_base in unsigned 32 bits, so a wrap of the cumulative counter
    // still gives the increase: base 0xFFFFFFF0 and now 0x10 answer 32.
    Curr15Min,         // Gauge32: increase in the current interval
    Curr1Day,          // Gauge32: current-day total
    Prev1DaySecs,      // INTEGER
    Prev1Day,          // Gauge32: previous-day total
    Interval,          // Gauge32: a closed interval's counter
    IntervalValid,     // INTEGER: 1 true, 2 false
    Threshold,         // INTEGER: the 15-minute threshold of index argument
};

// One entry per served column, built from the three object lists; table and column together select
// the entry, and arg is read according to src.
struct Column {
    uint8_t table;
    uint8_t column;
    Src src;
    int arg;
};

// Each object expands to one Column initializer with its own trailing comma, so the three lists
// join into a single array.
#define LOOPMIB_COLUMN(name, table, column, src, arg) Column{table, column, Src::src, arg},
constexpr Column kColumns[] = {LOOPMIB_IF_OBJECTS(LOOPMIB_COLUMN) LOOPMIB_PERF_OBJECTS(
    LOOPMIB_COLUMN) LOOPMIB_PROFILE_OBJECTS(LOOPMIB_COLUMN)};
#undef LOOPMIB_COLUMN

// Linear scan where the first match wins, so a repeated table and column pair hides the later
// entry; nullptr means the column is not served.
const Column *find_column(int table, uint32_t column) noexcept {
    for (const Column &c : kColumns) {
        if (c.table == table && c.column == column) return &c;
    }
    return nullptr;
}

// How a table is indexed and what it does before answering.
enum class Index { IfIndex, Interval, Profile };
enum class Prepare { None, LineData, LineDataAndDay };

struct TableKind {
    Index index;
    Prepare prepare;
};

// Tables 2 to 5 read line data first; 6, 7, 10 and 11 also refresh the current-day counters; 8, 9,
// 12 and 13 are indexed by ifIndex and interval number and read stored intervals only; 15 is
// indexed by profile name. Any other number, such as 1 or 14, is indexed by ifIndex and does no
// preparation.
constexpr TableKind table_kind(int table) noexcept {
    switch (table) {
    case 2:
    case 3:
    case 4:
    case 5:
        return {Index::IfIndex, Prepare::LineData};
    case 6:
    case 7:
    case 10:
    case 11:
        return {Index::IfIndex, Prepare::LineDataAndDay};
    case 8:
    case 9:
    case 12:
    case 13:
        return {Index::Interval, Prepare::None};
    case 15:
        return {Index::Profile, Prepare::None};
    default:
        return {Index::IfIndex, Prepare::None};
    }
}

// A row the handlers answer for: a line, and for the interval tables one of its intervals.
struct Row {
    adsl_entry *entry;
    uint32_t interval;  // 1 to 96; 0 outside the interval tables
};

int put_int(ns_request *req, ns_varbind *vb, int32_t v) noexcept {
    return ns_mib_getint32(req, vb, v);
}
int put_gauge(ns_request *req, ns_varbind *vb, uint32_t v) noexcept {
    return ns_mib_getuint32(req, vb, v, NS_MIB_TYPE_GAUGE32);
}
// The length is narrowed to 32 bits; callers pass the fixed field widths, so the padding goes out
// with the text.
int put_text(ns_request *req, ns_varbind *vb, const void *p, std::size_t n) noexcept {
    return ns_mib_getstring(req, vb, p, static_cast<uint32_t>(n));
}

// Picks the value by the column's source; arg is used as given, so it must fit the array its
// source reads.
int put_value(ns_request *req, ns_varbind *vb, const Column &c, const Row &row) noexcept {
    adsl_entry &e = *row.entry;
    switch (c.src) {
    case Src::Const:
        return put_int(req, vb, c.arg);
    case Src::AtucVendor:
        return put_text(req, vb, e.ae_atuc_vendor, kVendorLen);
    case Src::AtucVersion:
        return put_text(req, vb, e.ae_atuc_version, kVersionLen);
    case Src::AturSerial:
        return put_text(req, vb, e.ae_atur_serial, kSerialLen);
    case Src::AturVendor:
        return put_text(req, vb, e.ae_atur_vendor, kVendorLen);
    case Src::AturVersion:
        return put_text(req, vb, e.ae_atur_version, kVersionLen);
    case Src::SnrMgn:
        return put_int(req, vb, e.ae_snr_mgn[c.arg]);
    case Src::Atn:
        return put_gauge(req, vb, e.ae_atn[c.arg]);
    case Src::OutputPwr:
        return put_int(req, vb, e.ae_output_pwr[c.arg]);
    case Src::AtucStatus:
        return put_text(req, vb, e.ae_atuc_status, sizeof e.ae_atuc_status);
    case Src::AturStatus:
        return put_text(req, vb, e.ae_atur_status, sizeof e.ae_atur_status);
    case Src::Rate:
        return put_gauge(req, vb, e.ae_chan_rate[c.arg]);
    case Src::Now:
        return ns_mib_getuint32(req, vb, e.ae_now.ac_word[c.arg], NS_MIB_TYPE_COUNTER32);
    case Src::ValidIntervals:
        return put_int(req, vb, static_cast<int32_t>(e.ae_valid_intervals));
    case Src::InvalidIntervals:
        return put_int(req, vb, static_cast<int32_t>(e.ae_invalid_intervals));
    case Src::Elapsed15Min:
        return put_gauge(req, vb, get_adsl_curr_15min_time_elapsed(&e));
    case Src::Elapsed1Day:
        return put_gauge(req, vb, get_adsl_curr_1d_time_elapsed(&e));
    case Src::Curr15Min:
        return put_gauge(req, vb, curr_15min(e, c.arg));
    case Src::Curr1Day:
        return put_gauge(req, vb, e.ae_day.ac_word[c.arg]);
    case Src::Prev1DaySecs:
        return put_int(req, vb, static_cast<int32_t>(e.ae_prev_day_secs));
    case Src::Prev1Day:
        return put_gauge(req, vb, e.ae_prev_day.ac_word[c.arg]);
    case Src::Interval:
        // interval_slot maps the interval number to a ring slot: with ae_slot 95, interval 3 reads
        // slot (95 + 2) % 96 = 1.
        return put_gauge(req, vb, e.ae_intervals[interval_slot(e, row.interval)].ac_word[c.arg]);
    case Src::IntervalValid: {
        const adsl_counters &closed = e.ae_intervals[interval_slot(e, row.interval)];
        // The closed interval's ADSL_CTR_VALID word decides: nonzero answers 1, zero answers 2.
        return put_int(req, vb, closed.ac_word[ADSL_CTR_VALID] != 0 ? 1 : 2);
    }
    case Src::Threshold:
        return put_int(req, vb, static_cast<int32_t>(e.ae_thresh[c.arg]));
    }
    // Reached only for a src value outside the enum.
    return NS_MIB_ERR_NOSUCHOBJECT;
}

// Answers every varbind of the group from the row; a column the plug-in does not serve
// answers "no such object".
void put_values(ns_request *req, ns_varbind *vbs, int table, const Row &row) noexcept {
    // Preparation runs once per group, before any varbind is answered, so all columns of one
    // request see the same refreshed data.
    switch (table_kind(table).prepare) {
    case Prepare::None:
        break;
    case Prepare::LineData:
        get_adsl_data(row.entry);
        break;
    case Prepare::LineDataAndDay:
        get_adsl_data(row.entry);
        get_adsl_curr_1d_counters(row.entry);
        break;
    }
    for (ns_varbind *vb = vbs; vb != nullptr; vb = vb->vb_next) {
        const Column *c = find_column(table, vb->vb_column);
        // A nonzero result from put_value is also turned into no such object for that varbind.
        if (c == nullptr || put_value(req, vb, *c, row) != 0) {
            ns_mib_error(req, vb, NS_MIB_ERR_NOSUCHOBJECT);
        }
    }
}

// The row of a get's instance.
bool lookup_row(int table, std::span<const oidbase_subid> inst, Row &row) noexcept {
    switch (table_kind(table).index) {
    case Index::IfIndex:
        // An ifIndex table instance must be exactly one sub-identifier.
        if (inst.size() != 1) return false;
        row = {if_adsl_lookup(inst[0], kMask), 0};
        return row.entry != nullptr;
    case Index::Interval:
        // Two parts, ifIndex then interval number; the interval must be 1 through
        // ae_valid_intervals, so 0 or an interval not yet closed gives no such instance.
        if (inst.size() != 2) return false;
        row = {if_adsl_lookup(inst[0], kMask), inst[1]};
        return row.entry != nullptr && row.interval >= 1 &&
               row.interval <= row.entry->ae_valid_intervals;
    case Index::Profile: {
        uint32_t ifindex = 0;
        // The instance must read as a ten-digit profile name before the line is looked up.
        if (!profile_name_to_ifindex(inst, ifindex)) return false;
        row = {if_adsl_lookup(ifindex, kMask), 0};
        return row.entry != nullptr;
    }
    }
    return false;
}

// The row a getnext answers with after the instance (at it when inclusive), and its instance.
bool next_row(int table, std::span<const oidbase_subid> inst, bool inclusive, Row &row,
              oidbase_subid (&out)[kProfileNameLen], int &out_len) noexcept {
    switch (table_kind(table).index) {
    case Index::IfIndex:
        // Only a one-part instance can name a row itself; anything longer is past that row.
        if (inst.empty()) {
            // An empty instance starts at the first line.
            row = {if_adsl_first(kMask), 0};
        } else {
            row = {if_adsl_next(inst[0], inclusive && inst.size() == 1 ? 1 : 0), 0};
        }
        if (row.entry == nullptr) return false;
        out[0] = row.entry->ae_ifindex;
        out_len = 1;
        return true;
    case Index::Interval: {
        // Missing parts count as 0, and n = 0 stands before interval 1, so a short instance starts
        // at the first interval of the line it names or a later one.
        const uint32_t ifindex = inst.empty() ? 0 : inst[0];
        const uint32_t n = inst.size() < 2 ? 0 : inst[1];
        uint32_t next_n = 0;
        // Inclusive only when both parts are present; a one-part instance always moves forward.
        row.entry = interval_next(ifindex, n, inclusive && inst.size() == 2, next_n);
        row.interval = next_n;
        if (row.entry == nullptr) return false;
        out[0] = row.entry->ae_ifindex;
        out[1] = next_n;
        out_len = 2;
        return true;
    }
    case Index::Profile: {
        row = {profile_next(inst, inclusive), 0};
        if (row.entry == nullptr) return false;
        char name[kProfileNameLen];
        // The record's ifIndex is rendered as the ten-character profile name, each character
        // becoming one sub-identifier of the returned instance, the form lookup_row reads on a
        // get.
        ifIndex2snmpAdminString(row.entry->ae_ifindex, name, static_cast<int>(kProfileNameLen));
        for (std::size_t i = 0; i < kProfileNameLen; ++i) out[i] = static_cast<uint8_t>(name[i]);
        out_len = static_cast<int>(kProfileNameLen);
        return true;
    }
    }
    return false;
}

// A negative or zero length, or a null pointer, gives an empty instance; a length beyond
// AGENTD_INSTANCE_MAX is cut to it, so only the leading parts are read.
std::span<const oidbase_subid> instance(int inst_len, const oidbase_subid *inst) noexcept {
    if (inst_len <= 0 || inst == nullptr) return {};
    return {inst, static_cast<std::size_t>(std::min(inst_len, AGENTD_INSTANCE_MAX))};
}

// One instantiation per table number, named by the registration tables; it always returns 0 and
// reports failures through marks on each varbind.
template <int Table>
int get_handler(ns_request *req, ns_varbind *vbs, int inst_len, const oidbase_subid *inst) {
    Row row{};
    if (!lookup_row(Table, instance(inst_len, inst), row)) {
        for (ns_varbind *vb = vbs; vb != nullptr; vb = vb->vb_next) ns_mib_nosuchins(req, vb);
        return 0;
    }
    put_values(req, vbs, Table, row);
    return 0;
}

template <int Table>
int getnext_handler(ns_request *req, ns_varbind *vbs, int inst_len, const oidbase_subid *inst) {
    Row row{};
    // Sized for the longest instance produced: ten parts for a profile, two for an interval, one
    // for an ifIndex.
    oidbase_subid out[kProfileNameLen];
    int out_len = 0;
    if (!next_row(Table, instance(inst_len, inst), ns_request_inclusive(req) != 0, row, out,
                  out_len)) {
        for (ns_varbind *vb = vbs; vb != nullptr; vb = vb->vb_next) ns_mib_nonext(req, vb);
        return 0;
    }
    for (ns_varbind *vb = vbs; vb != nullptr; vb = vb->vb_next) {
        // Every varbind of the group moves to the same row, and its new instance is set before the
        // values are put.
        ns_mib_next_instance(req, vb, out_len, out);
    }
    put_values(req, vbs, Table, row);
    return 0;
}

}  // namespace

adsl_entry *interval_next(uint32_t ifindex, uint32_t n, bool inclusive, uint32_t &next_n) noexcept {
    if (adsl_entry *e = if_adsl_lookup(ifindex, kMask)) {
        // The interval after n, or n itself when inclusive; n = 0 stands before interval 1.
        uint64_t want = n == 0 ? 1 : (inclusive ? uint64_t{n} : uint64_t{n} + 1);
        // With 4 valid intervals, a non-inclusive n of 4 gives 5 and fails here; an ifindex with
        // no line also falls through, and the search starts after it.
        if (want <= e->ae_valid_intervals) {
            next_n = static_cast<uint32_t>(want);
            return e;
        }
    }
    // Interval 1 of the next line that has one; lines without a valid interval are skipped.
    for (adsl_entry *e = if_adsl_next(ifindex, 0); e != nullptr;
         e = if_adsl_next(e->ae_ifindex, 0)) {
        if (e->ae_valid_intervals >= 1) {
            next_n = 1;
            return e;
        }
    }
    return nullptr;
}

}  // namespace loopmib

// One registration row per object, pairing its name with the get and getnext handlers of its
// table; the trailing braces value-initialize the last member.
#define LOOPMIB_REG(name, table, column, src, arg)                                                 \
    ns_mib_reg{#name, loopmib::get_handler<table>, loopmib::getnext_handler<table>, {}},

extern "C" CORVO_EXPORT const ns_mib_reg adsl_if_reg_table[] = {LOOPMIB_IF_OBJECTS(LOOPMIB_REG)};
// The row count comes from the array itself, so it follows the object list.
extern "C" CORVO_EXPORT const int adsl_if_reg_table_rows =
    static_cast<int>(std::size(adsl_if_reg_table));
extern "C" CORVO_EXPORT const ns_mib_reg adsl_PerfData_Interval_reg_table[] = {
    LOOPMIB_PERF_OBJECTS(LOOPMIB_REG)};
extern "C" CORVO_EXPORT const int adsl_PerfData_Interval_reg_table_rows =
    static_cast<int>(std::size(adsl_PerfData_Interval_reg_table));
extern "C" CORVO_EXPORT const ns_mib_reg adsl_ConfProfileEntry_reg_table[] = {
    LOOPMIB_PROFILE_OBJECTS(LOOPMIB_REG)};
extern "C" CORVO_EXPORT const int adsl_ConfProfileEntry_reg_table_rows =
    static_cast<int>(std::size(adsl_ConfProfileEntry_reg_table));
#undef LOOPMIB_REG

// These exports answer fixed values for every line; the entry arguments are ignored.
extern "C" CORVO_EXPORT int get_adsl_line_coding(void) noexcept { return 2; }
extern "C" CORVO_EXPORT int get_adsl_line_type(void) noexcept { return 2; }
extern "C" CORVO_EXPORT int get_adsl_init_fail_trap(const adsl_entry *) noexcept { return 2; }
extern "C" CORVO_EXPORT int get_alarm_conf_row_status(const adsl_entry *) noexcept { return 1; }

extern "C" CORVO_EXPORT int mib_adsl_init(int argc, char **argv) noexcept {
    // A nonzero configuration result is returned before anything is registered.
    const int rc = agentd_config_check(argc, argv);
    if (rc != 0) return rc;
    adsl_dtf_options = agentd_get_trace_handle();
    // The table is ready before the agent can call an interface handler.
    if_adsl_init();

    // Static storage keeps the handler, port type and flag structures alive after init returns,
    // since only their addresses are handed over.
    static const agentd_if_handlers handlers = {
        2, 1, if_adsl_add, if_adsl_delete, if_adsl_clear, record_adsl_alarms, nullptr};
    agentd_register_if_handlers(&handlers);
    static const uint32_t port_types[] = {ADSL_PORT_TYPE};
    static const agentd_ifd_update_flags flags = {1, 2, port_types};
    agentd_set_ifd_update_flags(2, &flags);

    const struct {
        const ns_mib_reg *table;
        int rows;
        const char *name;
    } regs[] = {
        {adsl_if_reg_table, adsl_if_reg_table_rows, "adsl_if_reg_table"},
        {adsl_PerfData_Interval_reg_table, adsl_PerfData_Interval_reg_table_rows,
         "adsl_PerfData_Interval_reg_table"},
        {adsl_ConfProfileEntry_reg_table, adsl_ConfProfileEntry_reg_table_rows,
         "adsl_ConfProfileEntry_reg_table"},
    };
    for (const auto &reg : regs) {
        // A failed table is traced and init goes on with the others; the failure does not change
        // the return value.
        const int err = ns_mib_table_add(reg.table, reg.rows);
        if (err != 0) {
            daemon_trace(adsl_dtf_options, 3, 0, "%s: ns_mib_table_add of %s failed: %s", __func__,
                         reg.name, std::strerror(err));
        }
    }

    // update_adsl_entry is the per-line callback of the interval statistics; init returns the
    // registration result, which is also kept in idi_adsl.
    static const intstats_desc desc = {"adsl", 0, 0, 0, update_adsl_entry};
    idi_adsl = register_intstats(&desc);
    return idi_adsl;
}
