// A small plug-in for the agent host's tests: it serves two columns of the ADSL line
// table for the interfaces of port type 200 (adslLineCoding answered at once with the
// ifIndex, adslLineType held back for 50 ms and then answered with ifIndex + 1000),
// answers "no such object" for adslAtucInvVendorID, and sends one notification per
// alarm message that raises bits.
#include <cstdint>
#include <map>

#include "agenthost.h"

namespace {

// Passed both to agentd_if_handlers and to agentd_set_ifd_update_flags in testmib_init, so the two
// registrations must use the same value.
constexpr uint32_t kKind = 9;
// Only interfaces reporting this port type get a row; it is also the single entry in the update
// flags' port type list.
constexpr uint32_t kPortType = 200;
const uint32_t kIfIndexKinds[] = {MIB_INDEX_INTEGER, 4, 0, MIB_INDEX_INTEGER, 0, 0};

// One table row, handed to the framework as an opaque record by lookup, next and their key-based
// versions.
struct Line {
    uint32_t ifindex;
    // For ifIndex 513 this holds {0, 0, 2, 1}; key_value folds it back to 513.
    uint8_t key[4];  // the ifIndex, most significant byte first
};
// Ordered by ifIndex, so lower_bound and upper_bound give GETNEXT its ascending walk.
std::map<uint32_t, Line> lines;

// Returns 0 both on a lookup failure and on a foreign port type, so 0 means "not ours" and an
// interface with ifIndex 0 never gets a row.
uint32_t ifindex_of(const if_handle *intf) {
    uint32_t port = 0, ifindex = 0;
    if (get_ifd_flag_port_type(intf, &port) != 0 || port != kPortType) return 0;
    if (get_snmp_index(intf, &ifindex) != 0) return 0;
    return ifindex;
}

void add(const if_handle *intf) {
    const uint32_t i = ifindex_of(intf);
    if (i == 0) return;
    // Assignment replaces any row with the same ifIndex, so a repeated add leaves one row.
    lines[i] = Line{i, {uint8_t(i >> 24), uint8_t(i >> 16), uint8_t(i >> 8), uint8_t(i)}};
}

void remove(const if_handle *intf) {
    if (const uint32_t i = ifindex_of(intf); i != 0) lines.erase(i);
}

void *clear() {
    lines.clear();
    return nullptr;
}

// When conversion fails its code is returned and nothing is released; otherwise the message is
// released on every path, sent or not.
int alarm(const rts_msg *msg, void *) {
    ifd_alarm *a = nullptr;
    void *idl = nullptr;
    if (const int rc = agentd_convert_ifdalm_msg(msg, &a, &idl); rc != 0) return rc;
    // Notifies only when some bit is raised and the ifIndex has a row.
    if (a->ia_bits != 0 && lines.count(a->ia_ifindex) != 0) {
        static const oidbase_subid enterprise[] = {1, 3, 6, 1, 2, 1, 10, 94, 1, 2};
        static const oidbase_subid trap_oid[] = {1, 3, 6, 1, 2, 1, 10, 94, 1, 2, 2, 0, 2};
        // The 10 and 13 are the element counts of enterprise and trap_oid.
        const trap_header h{1, enterprise, 10, 6, 2, trap_oid, 13, 0};
        trap_request *t = trap_request_new_header(&h);
        const oidbase_subid inst[] = {a->ia_ifindex};
        const int32_t bits = static_cast<int32_t>(a->ia_bits);
        // The single varbind carries the alarm bits as a 4-byte integer, indexed by the ifIndex
        // alone.
        if (t != nullptr && trap_request_varbind(t, "adslLineCoding", inst, 1, NS_MIB_TYPE_INTEGER,
                                                 &bits, 4) == 0) {
            trap_request_send(t);
        }
        // Reached whether or not the header was built or the send happened.
        trap_release_header(t);
    }
    rtslib_msg_idl_release(if_track_cookie, a, idl);
    return 0;
}

void *lookup(const snmpEntry_index *index, ns_request *) {
    const auto it = lines.find(index->ei_comp[0].ec_value);
    return it == lines.end() ? nullptr : &it->second;
}

// No index component means start of table; otherwise, with rows {5, 9} and v = 5, inclusive
// returns 5 and exclusive returns 9.
void *next(const snmpEntry_index *index, int inclusive, ns_request *) {
    if (index->ei_count == 0) return lines.empty() ? nullptr : &lines.begin()->second;
    const uint32_t v = index->ei_comp[0].ec_value;
    const auto it = inclusive ? lines.lower_bound(v) : lines.upper_bound(v);
    return it == lines.end() ? nullptr : &it->second;
}

// Writes the one-subid instance and returns its length, or -1 when there is no room.
int encode(void *record, oidbase_subid *inst, int max) {
    if (max < 1) return -1;
    inst[0] = static_cast<Line *>(record)->ifindex;
    return 1;
}

// Column 1 yields the ifIndex and column 2 ifIndex + 1000, e.g. 7 and 1007.
int value(ns_request *req, ns_varbind *vb, uint32_t column, void *record) {
    const auto *l = static_cast<Line *>(record);
    if (column == 1) return ns_mib_getint32(req, vb, static_cast<int32_t>(l->ifindex));
    if (column == 2) return ns_mib_getint32(req, vb, static_cast<int32_t>(l->ifindex + 1000));
    return NS_MIB_ERR_NOSUCHOBJECT;
}

// Rows are found as usual, but every column of them answers "no such object".
int no_value(ns_request *, ns_varbind *, uint32_t, void *) { return NS_MIB_ERR_NOSUCHOBJECT; }

int vendor_get(ns_request *req, ns_varbind *vbs, int len, const oidbase_subid *inst) {
    return snmpEntry_get_oev(req, vbs, len, inst, kIfIndexKinds, lookup, no_value);
}

int vendor_next(ns_request *req, ns_varbind *vbs, int len, const oidbase_subid *inst) {
    return snmpEntry_next_oev(req, vbs, len, inst, kIfIndexKinds, next, encode, no_value);
}

int coding_get(ns_request *req, ns_varbind *vbs, int len, const oidbase_subid *inst) {
    return snmpEntry_get_oev(req, vbs, len, inst, kIfIndexKinds, lookup, value);
}

int coding_next(ns_request *req, ns_varbind *vbs, int len, const oidbase_subid *inst) {
    return snmpEntry_next_oev(req, vbs, len, inst, kIfIndexKinds, next, encode, value);
}

// Held-back requests: the key is answered 50 ms later through a timer.
struct Pending {
    const void *key;
    // Null when no line matched; resume still passes it on.
    void *record;
};

// Runs once when the timer fires, hands the held record back under its key, then frees the Pending
// that hold allocated.
void resume(evContext, void *uap, struct timespec, struct timespec) {
    auto *p = static_cast<Pending *>(uap);
    snmpEntry_continue_key(p->key, p->record);
    delete p;
}

// Arms a one-shot timer 50 ms ahead (zero interval) and returns the key instead of the record, so
// even a missing line yields a non-null result.
void *hold(const void *key, void *record) {
    evTimerID id;
    auto *p = new Pending{key, record};
    evSetTimer(global_ctx, resume, p, evAddTime(evNowTime(), evConsTime(0, 50000000)),
               evConsTime(0, 0), &id);
    return const_cast<void *>(key);
}

// Big-endian fold of at most four bytes; an empty key gives 0, and bytes past the fourth are
// ignored.
uint32_t key_value(const uint8_t *key, uint16_t len) {
    uint32_t v = 0;
    for (uint16_t i = 0; i < len && i < 4; ++i) v = v << 8 | key[i];
    return v;
}

void *lookup_key(const uint8_t *key, uint16_t len, ns_request *) {
    const auto it = lines.find(key_value(key, len));
    return hold(key, it == lines.end() ? nullptr : &it->second);
}

// An empty key starts at the first row.
void *next_key(const uint8_t *key, uint16_t len, int inclusive, ns_request *) {
    const uint32_t v = key_value(key, len);
    const auto it = len == 0    ? lines.begin()
                    : inclusive ? lines.lower_bound(v)
                                : lines.upper_bound(v);
    return hold(key, it == lines.end() ? nullptr : &it->second);
}

// Points into the row's own key bytes, which stay valid only while that row stays in lines.
int encode_key(void *record, const uint8_t **key, uint16_t *len) {
    *key = static_cast<Line *>(record)->key;
    *len = 4;
    return 0;
}

int type_get(ns_request *req, ns_varbind *vbs, int len, const oidbase_subid *inst) {
    return snmpEntry_get_key(req, vbs, len, inst, kIfIndexKinds, lookup_key, value);
}

int type_next(ns_request *req, ns_varbind *vbs, int len, const oidbase_subid *inst) {
    return snmpEntry_next_key(req, vbs, len, inst, kIfIndexKinds, next_key, encode_key, value);
}

const ns_mib_reg kRows[] = {
    {"adslLineCoding", coding_get, coding_next, {}},
    {"adslLineType", type_get, type_next, {}},
    {"adslAtucInvVendorID", vendor_get, vendor_next, {}},
};

}  // namespace

extern "C" __attribute__((visibility("default"))) int testmib_init(int argc, char **argv) {
    if (const int rc = agentd_config_check(argc, argv); rc != 0) return rc;
    static const agentd_if_handlers handlers{kKind, 1, add, remove, clear, alarm, nullptr};
    static const uint32_t port_types[] = {kPortType};
    static const agentd_ifd_update_flags flags{1, 2, port_types};
    // The count 3 must match the number of entries in kRows; any failure makes init return -1.
    if (agentd_register_if_handlers(&handlers) != 0 ||
        agentd_set_ifd_update_flags(kKind, &flags) != 0 || ns_mib_table_add(kRows, 3) != 0) {
        return -1;
    }
    return 0;
}
