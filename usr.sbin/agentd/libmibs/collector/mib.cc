// The collector MIB as the agent sees it: the plug-in's start, the registration tables and
// the get and getnext handlers of the global scalars, the PIC table and the file table.
#include <cstring>
#include <iterator>

#include "coll_internal.h"

namespace gathermib {
namespace {

// Says how a column's value is read and typed. Name is used only for the file table's file name.
enum class Kind : uint8_t { Counter64, Gauge32, Bits, TimeTicks, Date, Integer, Name };

// Maps a MIB column number to its kind and, for Counter64 and Gauge32, to the value's byte offset
// in the record's statistics block. Bits entries use offset to choose a record field instead.
struct Column {
    uint32_t column;
    Kind kind;
    uint16_t offset;  // in the record's statistics block
};

// Each counter is followed by two 32-bit gauges: the rate at the named offset, then the one 4
// bytes later, which the registration names the peak rate. Columns 22 to 26 read record fields
// rather than the block. For Bits, offset 0 selects cp_state and 1 selects cp_last_change.
constexpr Column kPicColumns[] = {
    {1, Kind::Counter64, VRXCPIC_ST_CREATED_FILES},
    {2, Kind::Gauge32, VRXCPIC_ST_CREATED_FILE_RATE},
    {3, Kind::Gauge32, VRXCPIC_ST_CREATED_FILE_RATE + 4},
    {4, Kind::Counter64, VRXCPIC_ST_EXPORTED_FILES},
    {5, Kind::Gauge32, VRXCPIC_ST_EXPORTED_FILE_RATE},
    {6, Kind::Gauge32, VRXCPIC_ST_EXPORTED_FILE_RATE + 4},
    {7, Kind::Counter64, VRXCPIC_ST_DESTROYED_FILES},
    {8, Kind::Gauge32, VRXCPIC_ST_DESTROYED_FILE_RATE},
    {9, Kind::Gauge32, VRXCPIC_ST_DESTROYED_FILE_RATE + 4},
    {10, Kind::Counter64, VRXCPIC_ST_PROC_RECORDS},
    {11, Kind::Gauge32, VRXCPIC_ST_PROC_RECORDS_RATE},
    {12, Kind::Gauge32, VRXCPIC_ST_PROC_RECORDS_RATE + 4},
    {13, Kind::Counter64, VRXCPIC_ST_USED_MEMORY},
    {14, Kind::Counter64, VRXCPIC_ST_FREE_MEMORY},
    {15, Kind::Counter64, VRXCPIC_ST_FTP_BYTES},
    {16, Kind::Gauge32, VRXCPIC_ST_FTP_BYTE_RATE},
    {17, Kind::Gauge32, VRXCPIC_ST_FTP_BYTE_RATE + 4},
    {18, Kind::Counter64, VRXCPIC_ST_FTP_FILES},
    {19, Kind::Gauge32, VRXCPIC_ST_FTP_FILE_RATE},
    {20, Kind::Gauge32, VRXCPIC_ST_FTP_FILE_RATE + 4},
    {21, Kind::Counter64, VRXCPIC_ST_FTP_FAILURES},
    {22, Kind::Bits, 0},       // cp_state
    {23, Kind::Bits, 1},       // cp_last_change
    {24, Kind::TimeTicks, 0},  // since cp_change_time
    {25, Kind::Date, 0},       // cp_change_date
    {26, Kind::Integer, 0},    // cp_change_type
};

// Offsets in a file statistics block, which begins at byte 32 of its message.
constexpr Column kFileColumns[] = {
    {2, Kind::Name, 0},      {3, Kind::Counter64, 8},  {4, Kind::Gauge32, 28},
    {5, Kind::Gauge32, 32},  {6, Kind::Counter64, 16}, {7, Kind::Gauge32, 36},
    {8, Kind::Gauge32, 40},  {9, Kind::Counter64, 0},  {10, Kind::Gauge32, 44},
    {11, Kind::Gauge32, 48}, {12, Kind::Gauge32, 56},  {14, Kind::Gauge32, 52},
    {15, Kind::Gauge32, 64}, {16, Kind::Integer, 0},
};

// Linear search by column number. It returns nullptr for a column absent from the table, such as
// file columns 1 and 13, and the value functions turn that into NOSUCHOBJECT.
template <std::size_t N>
const Column *find_column(const Column (&table)[N], uint32_t column) noexcept {
    for (const Column &c : table) {
        if (c.column == column) return &c;
    }
    return nullptr;
}

// (kind, length, flag) per index component, ended by (2, 0, 0).
constexpr uint32_t kPicIndex[] = {2, 4, 0, 2, 0, 0};
// The PIC table has one index component before the (2, 0, 0) terminator, and the file table has
// two.
constexpr uint32_t kFileIndex[] = {2, 4, 0, 1, 115, 0, 2, 0, 0};

// The only instance suffix of the scalars, .0, which global_getnext steps to.
const oidbase_subid kInstanceZero[] = {0};

// --- Global scalars ---------------------------------------------------------------------

void global_value(ns_request *req, ns_varbind *vb, const uint8_t *totals) noexcept {
    // Both totals are read from the block vrxcpic_get_globalstats fills, at the same offsets a
    // single PIC's block uses.
    const uint64_t created = u64_at(totals, VRXCPIC_ST_CREATED_FILES);
    const uint64_t destroyed = u64_at(totals, VRXCPIC_ST_DESTROYED_FILES);
    switch (vb->vb_column) {
    case 1:
        ns_mib_getuint64_t(req, vb, created);
        break;
    // Open files wrap modulo 2^64 when more were destroyed than created.
    case 2:
        // For example, created 60 and destroyed 6 give 54, while created 3 and destroyed 5 give
        // 2^64 - 2.
        ns_mib_getuint64_t(req, vb, created - destroyed);
        break;
    default:
        ns_mib_error(req, vb, NS_MIB_ERR_NOSUCHOBJECT);
        break;
    }
}

// A get accepts only the instance .0. Any other suffix gives noSuchInstance for every varbind
// without fetching the totals. If the fetch fails, every varbind gets NOSUCHOBJECT.
int global_get(ns_request *req, ns_varbind *vbs, int inst_len, const oidbase_subid *inst) {
    ns_mib_group(req, vbs, inst_len, inst);
    if (inst_len != 1 || inst[0] != 0) {
        for (ns_varbind *vb = vbs; vb != nullptr; vb = vb->vb_next) ns_mib_nosuchins(req, vb);
        return 0;
    }
    uint8_t totals[VRXCPIC_STATS_SIZE];
    const int rc = vrxcpic_get_globalstats(totals);
    for (ns_varbind *vb = vbs; vb != nullptr; vb = vb->vb_next) {
        if (rc != 0) {
            ns_mib_error(req, vb, NS_MIB_ERR_NOSUCHOBJECT);
        } else {
            global_value(req, vb, totals);
        }
    }
    return 0;
}

// With no instance, getnext steps to .0. A nonempty instance is at or past .0, the only instance,
// so no varbind has a next. A failed fetch answers NOSUCHOBJECT before ns_mib_group is called.
int global_getnext(ns_request *req, ns_varbind *vbs, int inst_len, const oidbase_subid *) {
    if (inst_len > 0) {
        for (ns_varbind *vb = vbs; vb != nullptr; vb = vb->vb_next) ns_mib_nonext(req, vb);
        return 0;
    }
    uint8_t totals[VRXCPIC_STATS_SIZE];
    if (vrxcpic_get_globalstats(totals) != 0) {
        for (ns_varbind *vb = vbs; vb != nullptr; vb = vb->vb_next) {
            ns_mib_error(req, vb, NS_MIB_ERR_NOSUCHOBJECT);
        }
        return 0;
    }
    ns_mib_group(req, vbs, 0, nullptr);
    for (ns_varbind *vb = vbs; vb != nullptr; vb = vb->vb_next) {
        // Sets each varbind's instance to .0 before its value is filled in.
        ns_mib_next_instance(req, vb, 1, kInstanceZero);
        global_value(req, vb, totals);
    }
    return 0;
}

// --- PIC table ----------------------------------------------------------------------------

void *pic_lookup(const snmpEntry_index *index, ns_request *ctx) {
    // Only PICs of the request's routing instance are found. A hit has its statistics refreshed
    // before pic_value reads them, though the cache may skip the fetch within its freshness
    // window.
    vrxcpic *pic = vrxcpic_lookup(index->ei_comp[0].ec_value, vrx_get_rtid(ctx));
    if (pic != nullptr) vrxcpic_getstats(pic);
    return pic;
}

void *pic_next(const snmpEntry_index *index, int inclusive, ns_request *ctx) {
    // A request with no index component starts from ifIndex 0, and inclusive is reduced to 0 or 1.
    const uint32_t ifindex = index->ei_count > 0 ? index->ei_comp[0].ec_value : 0;
    vrxcpic *pic = vrxcpic_next(ifindex, inclusive != 0 ? 1 : 0, vrx_get_rtid(ctx));
    if (pic != nullptr) vrxcpic_getstats(pic);
    return pic;
}

int pic_encode(void *record, oidbase_subid *inst, int max) {
    // Writes the index, which is the PIC's ifIndex as one subidentifier, and returns its length 1.
    // It returns -1 when max leaves no room.
    if (max < 1) return -1;
    inst[0] = static_cast<vrxcpic *>(record)->cp_ifindex;
    return 1;
}

// Returns an error code rather than setting one. The snmpEntry helpers call it to fill each
// varbind from the record that was found.
int pic_value(ns_request *req, ns_varbind *vb, uint32_t column, void *record) {
    const auto *pic = static_cast<const vrxcpic *>(record);
    const Column *c = find_column(kPicColumns, column);
    if (c == nullptr) return NS_MIB_ERR_NOSUCHOBJECT;
    switch (c->kind) {
    case Kind::Counter64:
        ns_mib_getuint64_t(req, vb, u64_at(pic->cp_stats, c->offset));
        break;
    case Kind::Gauge32:
        ns_mib_getuint32(req, vb, u32_at(pic->cp_stats, c->offset), NS_MIB_TYPE_GAUGE32);
        break;
    case Kind::Bits:
        // Each Bits value is a single byte taken directly from the record.
        ns_mib_getstring(req, vb, c->offset == 0 ? &pic->cp_state : &pic->cp_last_change, 1);
        break;
    case Kind::TimeTicks:
        ns_mib_getuint32(req, vb, convert_to_lastchange(&pic->cp_change_time),
                         NS_MIB_TYPE_TIMETICKS);
        break;
    case Kind::Date:
        ns_mib_getstring(req, vb, pic->cp_change_date, sizeof pic->cp_change_date);
        break;
    case Kind::Integer:
        ns_mib_getint32(req, vb, pic->cp_change_type);
        break;
    // No PIC column has kind Name, so this case only keeps the switch complete.
    case Kind::Name:
        return NS_MIB_ERR_NOSUCHOBJECT;
    }
    return 0;
}

int pic_get(ns_request *req, ns_varbind *vbs, int inst_len, const oidbase_subid *inst) {
    return snmpEntry_get_oev(req, vbs, inst_len, inst, kPicIndex, pic_lookup, pic_value);
}

int pic_getnext(ns_request *req, ns_varbind *vbs, int inst_len, const oidbase_subid *inst) {
    return snmpEntry_next_oev(req, vbs, inst_len, inst, kPicIndex, pic_next, pic_encode, pic_value);
}

// --- File table ---------------------------------------------------------------------------

// Returning the key itself tells the agent that the request is held back until the file
// update ends.
void *file_lookup(const uint8_t *key, uint16_t key_len, ns_request *ctx) {
    // When vrxcoll_check_filecache returns 0, the key itself is returned as the hold-back marker.
    // Any other result falls through to a lookup in the request's routing instance.
    if (vrxcoll_check_filecache(key, key_len, VRXCOLL_OP_GET, 1, ctx) == 0) {
        return const_cast<uint8_t *>(key);
    }
    return vrxcpicfile_lookup_key(key, key_len, vrx_get_rtid(ctx));
}

// Applies the same hold-back rule as file_lookup to getnext, with inclusive reduced to 0 or 1 for
// both calls.
void *file_next(const uint8_t *key, uint16_t key_len, int inclusive, ns_request *ctx) {
    const uint8_t incl = inclusive != 0 ? 1 : 0;
    if (vrxcoll_check_filecache(key, key_len, VRXCOLL_OP_GETNEXT, incl, ctx) == 0) {
        return const_cast<uint8_t *>(key);
    }
    return vrxcpicfile_next(key, key_len, incl, vrx_get_rtid(ctx));
}

// Hands out the record's own key pointer, so the key stays valid only as long as the record does.
// Its length is narrowed to 16 bits.
int file_encode(void *record, const uint8_t **key, uint16_t *key_len) {
    const auto *file = static_cast<const vrxcpicfile *>(record);
    *key = file->cf_key;
    *key_len = static_cast<uint16_t>(file->cf_key_len);
    return 0;
}

// Name reads the file name through vrxcpicfile_get_fname, Integer reads cf_state, and the numeric
// kinds read the statistics block. An unknown column or any other kind gives NOSUCHOBJECT.
int file_value(ns_request *req, ns_varbind *vb, uint32_t column, void *record) {
    const auto *file = static_cast<const vrxcpicfile *>(record);
    const Column *c = find_column(kFileColumns, column);
    if (c == nullptr) return NS_MIB_ERR_NOSUCHOBJECT;
    switch (c->kind) {
    case Kind::Name: {
        uint32_t len = 0;
        const char *name = vrxcpicfile_get_fname(file, &len);
        ns_mib_getstring(req, vb, name, len);
        break;
    }
    case Kind::Counter64:
        ns_mib_getuint64_t(req, vb, u64_at(file->cf_stats, c->offset));
        break;
    case Kind::Gauge32:
        ns_mib_getuint32(req, vb, u32_at(file->cf_stats, c->offset), NS_MIB_TYPE_GAUGE32);
        break;
    case Kind::Integer:
        ns_mib_getint32(req, vb, file->cf_state);
        break;
    default:
        return NS_MIB_ERR_NOSUCHOBJECT;
    }
    return 0;
}

// Uses the key-based snmpEntry helpers, because file_lookup and file_next find rows by a byte key
// rather than by index values.
int file_get(ns_request *req, ns_varbind *vbs, int inst_len, const oidbase_subid *inst) {
    return snmpEntry_get_key(req, vbs, inst_len, inst, kFileIndex, file_lookup, file_value);
}

int file_getnext(ns_request *req, ns_varbind *vbs, int inst_len, const oidbase_subid *inst) {
    return snmpEntry_next_key(req, vbs, inst_len, inst, kFileIndex, file_next, file_encode,
                              file_value);
}

}  // namespace
}  // namespace gathermib

// Every row of a table shares one get and one getnext handler, which choose the value by the
// varbind's column. The row's remaining fields are value-initialized.
#define GATHERMIB_ROW(name, table)                                                                 \
    {                                                                                              \
        name, gathermib::table##_get, gathermib::table##_getnext, {}                               \
    }

extern "C" CORVO_EXPORT const ns_mib_reg vrxCollGlobal_reg_table[] = {
    GATHERMIB_ROW("vrxCollGlobalCreatedFiles", global),
    GATHERMIB_ROW("vrxCollGlobalOpenFiles", global),
};
// Counted with std::size, so the exported row count always matches the table.
extern "C" CORVO_EXPORT const int vrxCollGlobal_reg_rows =
    static_cast<int>(std::size(vrxCollGlobal_reg_table));

extern "C" CORVO_EXPORT const ns_mib_reg vrxCollPicIfTable_reg_table[] = {
    GATHERMIB_ROW("vrxCollPicIfCreatedFiles", pic),
    GATHERMIB_ROW("vrxCollPicIfCreatedFileRate", pic),
    GATHERMIB_ROW("vrxCollPicIfPeakCreatedFileRate", pic),
    GATHERMIB_ROW("vrxCollPicIfExportedFiles", pic),
    GATHERMIB_ROW("vrxCollPicIfExportedFileRate", pic),
    GATHERMIB_ROW("vrxCollPicIfPeakExportedFileRate", pic),
    GATHERMIB_ROW("vrxCollPicIfDestroyedFiles", pic),
    GATHERMIB_ROW("vrxCollPicIfDestroyedFileRate", pic),
    GATHERMIB_ROW("vrxCollPicIfPeakDestroyedFileRate", pic),
    GATHERMIB_ROW("vrxCollPicIfProcRecords", pic),
    GATHERMIB_ROW("vrxCollPicIfProcRecordsRate", pic),
    GATHERMIB_ROW("vrxCollPicIfPeakProcRecordsRate", pic),
    GATHERMIB_ROW("vrxCollPicIfMemoryUsed", pic),
    GATHERMIB_ROW("vrxCollPicIfMemoryFree", pic),
    GATHERMIB_ROW("vrxCollPicIfFtpBytes", pic),
    GATHERMIB_ROW("vrxCollPicIfFtpByteRate", pic),
    GATHERMIB_ROW("vrxCollPicIfPeakFtpByteRate", pic),
    GATHERMIB_ROW("vrxCollPicIfFtpFiles", pic),
    GATHERMIB_ROW("vrxCollPicIfFtpFileRate", pic),
    GATHERMIB_ROW("vrxCollPicIfPeakFtpFileRate", pic),
    GATHERMIB_ROW("vrxCollPicIfFtpFailures", pic),
    GATHERMIB_ROW("vrxCollPicIfCurrentState", pic),
    GATHERMIB_ROW("vrxCollPicIfLastStateChange", pic),
    GATHERMIB_ROW("vrxCollPicIfStateChangeTime", pic),
    GATHERMIB_ROW("vrxCollPicIfStateChangeDate", pic),
    GATHERMIB_ROW("vrxCollPicIfStateChangeType", pic),
};
extern "C" CORVO_EXPORT const int vrxCollPicIfTable_reg_rows =
    static_cast<int>(std::size(vrxCollPicIfTable_reg_table));

extern "C" CORVO_EXPORT const ns_mib_reg vrxCollFileTable_reg_table[] = {
    GATHERMIB_ROW("vrxCollFileFname", file),
    GATHERMIB_ROW("vrxCollFileRecords", file),
    GATHERMIB_ROW("vrxCollFileRecordRate", file),
    GATHERMIB_ROW("vrxCollFilePeakRecordRate", file),
    GATHERMIB_ROW("vrxCollFileUncompBytes", file),
    GATHERMIB_ROW("vrxCollFileUncompByteRate", file),
    GATHERMIB_ROW("vrxCollFilePeakUncompByteRate", file),
    GATHERMIB_ROW("vrxCollFileCompBytes", file),
    GATHERMIB_ROW("vrxCollFileCompByteRate", file),
    GATHERMIB_ROW("vrxCollFilePeakCompByteRate", file),
    GATHERMIB_ROW("vrxCollFileBlocks", file),
    GATHERMIB_ROW("vrxCollFileCompBlocks", file),
    GATHERMIB_ROW("vrxCollFileTransferAttempts", file),
    GATHERMIB_ROW("vrxCollFileState", file),
};
extern "C" CORVO_EXPORT const int vrxCollFileTable_reg_rows =
    static_cast<int>(std::size(vrxCollFileTable_reg_table));

#undef GATHERMIB_ROW

// Returns the configuration check's error at once. Otherwise it sets the trace handle, registers
// interface handlers and update flags for the collector's pool, adds the three tables, and returns
// vrxcoll_init's result.
extern "C" CORVO_EXPORT int mib_coll_init(int argc, char **argv) noexcept {
    const int rc = agentd_config_check(argc, argv);
    if (rc != 0) return rc;
    // Must be set before anything below traces through coll_dtf_options.
    coll_dtf_options = agentd_get_trace_handle();

    // These have static storage, so they outlive this call after being registered.
    static const agentd_if_handlers handlers = {
        VRXCOLL_POOL, 1, vrxcpic_update, vrxcpic_delete, vrxcpic_clear, nullptr, nullptr};
    agentd_register_if_handlers(&handlers);
    static const uint32_t port_types[] = {VRXCOLL_PORT_TYPE};
    static const agentd_ifd_update_flags flags = {1, 2, port_types};
    agentd_set_ifd_update_flags(VRXCOLL_POOL, &flags);

    const struct {
        const ns_mib_reg *table;
        int rows;
        const char *name;
    } regs[] = {
        {vrxCollGlobal_reg_table, vrxCollGlobal_reg_rows, "vrxCollGlobal_reg_table"},
        {vrxCollPicIfTable_reg_table, vrxCollPicIfTable_reg_rows, "vrxCollPicIfTable_reg_table"},
        {vrxCollFileTable_reg_table, vrxCollFileTable_reg_rows, "vrxCollFileTable_reg_table"},
    };
    for (const auto &reg : regs) {
        const int err = ns_mib_table_add(reg.table, reg.rows);
        // A table that fails to register is only traced. The remaining tables are still added, and
        // the return value is unaffected.
        if (err != 0) {
            daemon_trace(coll_dtf_options, 3, 0, "%s: ns_mib_table_add of %s failed: %s", __func__,
                         reg.name, std::strerror(err));
        }
    }
    return vrxcoll_init();
}
