// Arbitrary request names through the agent host: an integer-indexed table and a
// keyed (ifIndex, name) table whose plug-in is correct, so every answer must be
// well-formed: a getnext value lies after the name asked for, a get value is at
// it, and a held-back request completes the same way.
#include "agenthost_host.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Index components come in groups of three words starting with a kind: one integer for this table,
// then integer, string and integer for the keyed table.
const uint32_t kIntKinds[] = {MIB_INDEX_INTEGER, 4, 0, MIB_INDEX_INTEGER, 0, 0};
const uint32_t kKeyKinds[] = {MIB_INDEX_INTEGER, 4, 0, MIB_INDEX_STRING, 115, 0,
                              MIB_INDEX_INTEGER, 0, 0};

// Rows are ascending and include 0 and the two largest 32-bit values, so int_next finds the first
// larger row and both ends of the range are tried.
std::vector<uint32_t> rows = {0, 1, 5, 0xfffffffe, 0xffffffff};
// Each key maps to a copy of itself, so a record found here is also its own instance key for
// key_encode.
std::map<std::vector<uint8_t>, std::vector<uint8_t>> keyed;  // key -> itself
bool hold;
// Set by hold_back; after a deferred answer the driver checks that the result's ar_key is this
// same pointer, and replays the lookup from these values.
const uint8_t *held;  // the key of the held-back request, its length and how it was asked
uint16_t held_len;
int held_inclusive;
bool held_next;

void *int_lookup(const snmpEntry_index *ix, ns_request *) {
    // The record is a pointer into rows, which int_encode reads back as the instance.
    auto it = std::find(rows.begin(), rows.end(), ix->ei_comp[0].ec_value);
    return it == rows.end() ? nullptr : &*it;
}
void *int_next(const snmpEntry_index *ix, int inclusive, ns_request *) {
    // Because rows is ascending, the first match is the next instance: asking for 1 gives 5, or 1
    // itself when inclusive.
    for (uint32_t &r : rows) {
        if (r > ix->ei_comp[0].ec_value || (inclusive && r == ix->ei_comp[0].ec_value)) return &r;
    }
    return nullptr;
}
int int_encode(void *record, oidbase_subid *inst, int) {
    // Each row's instance is one sub-identifier, its value.
    inst[0] = *static_cast<uint32_t *>(record);
    return 1;
}
int value(ns_request *req, ns_varbind *vb, uint32_t, void *) { return ns_mib_getint32(req, vb, 1); }

void *hold_back(const uint8_t *key, uint16_t len, int inclusive, bool next) {
    held = key;
    held_len = len;
    held_inclusive = inclusive;
    held_next = next;
    // The key itself stands as the record; the driver later expects the deferred result to carry
    // it.
    return const_cast<uint8_t *>(key);
}

void *key_lookup(const uint8_t *key, uint16_t len, ns_request *) {
    if (hold) return hold_back(key, len, 0, false);
    auto it = keyed.find(std::vector<uint8_t>(key, key + len));
    return it == keyed.end() ? nullptr : &it->second;
}
void *next_now(const uint8_t *key, uint16_t len, int inclusive) {
    const std::vector<uint8_t> k(key, key + len);
    // lower_bound yields the asked key itself when it is stored, and upper_bound skips it; keys
    // compare as byte strings.
    auto it = inclusive ? keyed.lower_bound(k) : keyed.upper_bound(k);
    return it == keyed.end() ? nullptr : &it->second;
}
void *key_next(const uint8_t *key, uint16_t len, int inclusive, ns_request *) {
    if (hold) return hold_back(key, len, inclusive, true);
    return next_now(key, len, inclusive);
}
int key_encode(void *record, const uint8_t **key, uint16_t *len) {
    auto *k = static_cast<std::vector<uint8_t> *>(record);
    *key = k->data();
    *len = static_cast<uint16_t>(k->size());
    return 0;
}

int int_get(ns_request *q, ns_varbind *v, int n, const oidbase_subid *i) {
    return snmpEntry_get_oev(q, v, n, i, kIntKinds, int_lookup, value);
}
int int_getnext(ns_request *q, ns_varbind *v, int n, const oidbase_subid *i) {
    return snmpEntry_next_oev(q, v, n, i, kIntKinds, int_next, int_encode, value);
}
int key_get(ns_request *q, ns_varbind *v, int n, const oidbase_subid *i) {
    return snmpEntry_get_key(q, v, n, i, kKeyKinds, key_lookup, value);
}
int key_getnext(ns_request *q, ns_varbind *v, int n, const oidbase_subid *i) {
    return snmpEntry_next_key(q, v, n, i, kKeyKinds, key_next, key_encode, value);
}

void add_key(uint32_t ifindex, const char *name) {
    // The key is the ifIndex as four big-endian bytes, a length byte, then the name: (5, "a")
    // gives 00 00 00 05 01 61. Keys therefore sort by ifIndex, then name length, then name.
    std::vector<uint8_t> k{uint8_t(ifindex >> 24), uint8_t(ifindex >> 16), uint8_t(ifindex >> 8),
                           uint8_t(ifindex), uint8_t(std::strlen(name))};
    k.insert(k.end(), name, name + std::strlen(name));
    keyed[k] = k;
}

bool setup() {
    agenthost_reset();
    const ns_mib_reg table[] = {{"vrxCollPicIfCreatedFiles", int_get, int_getnext, {}},
                                {"vrxCollFileBlocks", key_get, key_getnext, {}}};
    if (ns_mib_table_add(table, 2) != 0) std::abort();
    // The keys cover ifIndex 0 and 0xffffffff, an empty name, 0xff bytes and a 115-byte name.
    add_key(0, "");
    add_key(5, "a");
    add_key(5, "\xff\xff");
    add_key(5, std::string(115, 'z').c_str());
    add_key(0xffffffff, "\xff");
    return true;
}

agenthost_result last;
bool completed;
void on_complete(void *, const agenthost_result *r) {
    last = *r;
    completed = true;
}

// Sub-identifiers are compared one by one, and a proper prefix sorts first: 1.3 comes before
// 1.3.0.
int compare(const oidbase_subid *a, int an, const oidbase_subid *b, int bn) {
    for (int i = 0; i < std::min(an, bn); ++i) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    return an == bn ? 0 : (an < bn ? -1 : 1);
}

void check(const agenthost_query &q, const agenthost_result &r) {
    if (r.ar_status == AGENTHOST_ERROR) std::abort();  // the plug-in never errs
    if (r.ar_status != AGENTHOST_VALUE) return;
    const int c = compare(r.ar_name, r.ar_name_len, q.aq_name, q.aq_name_len);
    // A get must answer exactly the name asked for; a getnext must answer a later name, or the
    // same name only when inclusive.
    if (q.aq_op == NS_MIB_OP_GET ? c != 0 : (c < 0 || (c == 0 && !q.aq_inclusive))) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The static initializer runs setup once per process.
    static const bool ready = setup();
    (void)ready;
    if (size < 3) return 0;
    // Bit 0 of data[0] picks the operation, bit 1 picks inclusive, bit 2 makes the keyed plug-in
    // hold its answer back; data[1] picks the table.
    const int op = data[0] & 1 ? NS_MIB_OP_GETNEXT : NS_MIB_OP_GET;
    const int inclusive = data[0] >> 1 & 1;
    hold = data[0] >> 2 & 1;
    const int reg = data[1] % 2;
    agenthost_reg info{};
    agenthost_reg_get(reg, &info);
    // The name: the registration's root, cut or kept by data[2], then sub-identifiers,
    // small ones from single bytes and any value from a 0xff escape and four bytes.
    std::vector<oidbase_subid> name(info.hr_root, info.hr_root + info.hr_root_len);
    // data[2] below 32 cuts the root to at most data[2] % 16 sub-identifiers; 224 and above moves
    // the last one by one, up when odd (225) and down when even (224).
    if (data[2] < 32) name.resize(std::min<size_t>(name.size(), data[2] % 16));
    if (data[2] >= 224 && !name.empty()) name.back() += data[2] & 1 ? 1 : -1;
    for (size_t i = 3; i < size && name.size() < 300; ++i) {
        // 0xff followed by four more bytes gives one big-endian 32-bit value; a 0xff too near the
        // end is taken as the value 255.
        if (data[i] == 0xff && i + 4 < size) {
            name.push_back(uint32_t{data[i + 1]} << 24 | uint32_t{data[i + 2]} << 16 |
                           uint32_t{data[i + 3]} << 8 | data[i + 4]);
            i += 4;
        } else {
            name.push_back(data[i]);
        }
    }
    const agenthost_query q{name.data(), static_cast<int>(name.size()), op, inclusive,
                            AGENTD_RTID_ANY};
    agenthost_result r{};
    completed = false;
    agenthost_set_completion(on_complete, nullptr);
    if (agenthost_request(&q, &r) != 0) std::abort();
    if (r.ar_status == AGENTHOST_DEFERRED) {
        // Cleared first, so any plug-in call made while continuing answers at once instead of
        // holding back again.
        hold = false;
        const auto *key = static_cast<const uint8_t *>(r.ar_key);
        if (key != held) std::abort();
        // The plug-in answers with what it would have answered at once.
        void *record = nullptr;
        // This repeats what key_next or key_lookup would have returned without holding back.
        if (held_next) {
            record = next_now(key, held_len, held_inclusive);
        } else {
            auto it = keyed.find(std::vector<uint8_t>(key, key + held_len));
            record = it == keyed.end() ? nullptr : &it->second;
        }
        snmpEntry_continue_key(key, record);
        // The completion callback must have run by the time the continue call returns.
        if (!completed) std::abort();
        check(q, last);
    } else {
        check(q, r);
    }
    hold = false;
    return 0;
}
