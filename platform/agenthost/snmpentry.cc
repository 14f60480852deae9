// Table requests through a plug-in's lookup, next, encoder and value functions.
// The index kinds of a table (the (kind, length, flag) triples of the MIB tables)
// say how an instance splits into components; keyed tables see the instance as
// key bytes whose byte order is the instance's SNMP order, so that a tree keyed
// by them answers a getnext with one step.
#include "host_internal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace agenthost {
namespace {

struct Kind {
    uint32_t kind;
    uint32_t length;
};

// The table's components; their number, at most SNMPENTRY_INDEX_MAX.
int kinds_of(const uint32_t *kinds, Kind *out) noexcept {
    int n = 0;
    if (kinds == nullptr) return 0;
    for (; n < SNMPENTRY_INDEX_MAX; ++n) {
        const uint32_t *t = kinds + 3 * n;
        if (t[0] == MIB_INDEX_INTEGER && t[1] == 0) break;  // the end mark (2, 0, 0)
        out[n] = Kind{t[0], t[1]};
    }
    return n;
}

bool is_string(uint32_t kind) noexcept {
    return kind == MIB_INDEX_FIXED_STRING || kind == MIB_INDEX_STRING ||
           kind == MIB_INDEX_IMPLIED_STRING;
}

// Splits an instance into components. *complete: every component is there and
// whole; *extra: sub-identifiers follow the last component.
void decode(const Kind *kinds, int nkinds, const oidbase_subid *inst, int len, snmpEntry_index *ix,
            bool *complete, bool *extra) noexcept {
    std::memset(ix, 0, sizeof *ix);
    int pos = 0;
    for (int c = 0; c < nkinds && pos < len; ++c) {
        snmpEntry_component &e = ix->ei_comp[c];
        e.ec_kind = kinds[c].kind;
        const auto rest = static_cast<uint32_t>(len - pos);
        uint32_t want = 0;
        switch (kinds[c].kind) {
        case MIB_INDEX_INTEGER:
            e.ec_value = inst[pos++];
            ix->ei_count = static_cast<uint32_t>(c + 1);
            continue;
        case MIB_INDEX_FIXED_STRING:
            want = kinds[c].length;
            break;
        case MIB_INDEX_STRING:
        case MIB_INDEX_OID:
            want = inst[pos++];
            break;
        default:  // implied: the rest
            want = rest;
            break;
        }
        const auto have = std::min<uint32_t>(want, static_cast<uint32_t>(len - pos));
        e.ec_len = have;
        e.ec_subids = inst + pos;
        pos += static_cast<int>(have);
        ix->ei_count = static_cast<uint32_t>(c + 1);
        if (have < want) {
            ix->ei_partial = 1;
            break;
        }
    }
    *complete = static_cast<int>(ix->ei_count) == nkinds && ix->ei_partial == 0;
    *extra = pos < len;
}

// Whether a complete index names a possible row: string octets are bytes and
// strings respect their length bounds.
bool valid(const Kind *kinds, const snmpEntry_index &ix) noexcept {
    for (uint32_t c = 0; c < ix.ei_count; ++c) {
        const snmpEntry_component &e = ix.ei_comp[c];
        if (!is_string(e.ec_kind)) continue;
        if ((kinds[c].kind == MIB_INDEX_STRING || kinds[c].kind == MIB_INDEX_IMPLIED_STRING) &&
            kinds[c].length != 0 && e.ec_len > kinds[c].length)
            return false;
        for (uint32_t i = 0; i < e.ec_len; ++i) {
            if (e.ec_subids[i] > 255) return false;
        }
    }
    return true;
}

// Key bytes of an instance, as far as they go.
struct KeyBuild {
    uint8_t bytes[AGENTD_KEY_MAX + 8];
    uint32_t len = 0;
    bool complete = false;  // every component whole
    bool extra = false;     // sub-identifiers beyond the index
    bool beyond = false;    // a sub-identifier no key byte can hold: every key with
                            // the bytes so far lies before the instance
    bool cut = false;       // longer than AGENTD_KEY_MAX: cut there
};

bool put(KeyBuild &k, uint32_t byte) noexcept {
    if (byte > 255) {
        k.beyond = true;
        return false;
    }
    if (k.len == AGENTD_KEY_MAX) {
        k.cut = true;
        return false;
    }
    k.bytes[k.len++] = static_cast<uint8_t>(byte);
    return true;
}

bool put_word(KeyBuild &k, uint32_t w) noexcept {
    for (int shift = 24; shift >= 0; shift -= 8) {
        if (!put(k, (w >> shift) & 0xff)) return false;
    }
    return true;
}

void build_key(const Kind *kinds, int nkinds, const oidbase_subid *inst, int len,
               KeyBuild &k) noexcept {
    int pos = 0;
    int c = 0;
    for (; c < nkinds && pos < len; ++c) {
        const uint32_t kind = kinds[c].kind;
        if (kind == MIB_INDEX_INTEGER) {
            if (!put_word(k, inst[pos++])) return;
            continue;
        }
        uint32_t want = 0;
        if (kind == MIB_INDEX_FIXED_STRING) {
            want = kinds[c].length;
        } else if (kind == MIB_INDEX_STRING || kind == MIB_INDEX_OID) {
            want = inst[pos++];
            if (!put(k, want)) return;
        } else {
            want = static_cast<uint32_t>(len - pos);
        }
        const bool oid = kind == MIB_INDEX_OID || kind == MIB_INDEX_IMPLIED_OID;
        uint32_t i = 0;
        for (; i < want && pos < len; ++i) {
            if (!(oid ? put_word(k, inst[pos++]) : put(k, inst[pos++]))) return;
        }
        if (i < want) return;  // cut short
    }
    k.complete = c == nkinds;
    k.extra = pos < len;
}

// Instance of a key; its length, or -1 for a key that does not fit the kinds.
int key_to_instance(const Kind *kinds, int nkinds, const uint8_t *key, uint32_t len,
                    oidbase_subid *inst, int max) noexcept {
    uint32_t at = 0;
    int n = 0;
    auto emit = [&](uint32_t v) {
        if (n == max) return false;
        inst[n++] = v;
        return true;
    };
    auto word = [&](uint32_t *v) {
        if (len - at < 4) return false;
        *v = uint32_t{key[at]} << 24 | uint32_t{key[at + 1]} << 16 | uint32_t{key[at + 2]} << 8 |
             key[at + 3];
        at += 4;
        return true;
    };
    for (int c = 0; c < nkinds; ++c) {
        const uint32_t kind = kinds[c].kind;
        uint32_t count = 0;
        if (kind == MIB_INDEX_INTEGER) {
            uint32_t v = 0;
            if (!word(&v) || !emit(v)) return -1;
            continue;
        }
        const bool oid = kind == MIB_INDEX_OID || kind == MIB_INDEX_IMPLIED_OID;
        if (kind == MIB_INDEX_FIXED_STRING) {
            count = kinds[c].length;
        } else if (kind == MIB_INDEX_STRING || kind == MIB_INDEX_OID) {
            if (at == len) return -1;
            count = key[at++];
            if (!emit(count)) return -1;
        } else {
            count = oid ? (len - at) / 4 : len - at;
        }
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t v = 0;
            if (oid) {
                if (!word(&v)) return -1;
            } else {
                if (at == len) return -1;
                v = key[at++];
            }
            if (!emit(v)) return -1;
        }
    }
    return at == len ? n : -1;
}

// Stores the record's values into the varbind (its instance already set).
void give_value(ns_request *req, snmpEntry_value_fn value, void *record) noexcept {
    ns_varbind *vb = &req->vb.head;
    if (value(req, vb, vb->vb_column, record) == NS_MIB_ERR_NOSUCHOBJECT) {
        ns_mib_error(req, vb, NS_MIB_ERR_NOSUCHOBJECT);
    }
}

bool bad_args(ns_request *req, ns_varbind *vbs, int inst_len, const oidbase_subid *inst) noexcept {
    return req == nullptr || vbs != &req->vb.head || inst_len < 0 ||
           inst_len > AGENTD_INSTANCE_MAX || (inst_len > 0 && inst == nullptr);
}

// A getnext answer from a keyed record: its key as the instance, then the value.
void next_answer(ns_request *req, const Kind *kinds, int nkinds, snmpEntry_encode_key_fn encode,
                 snmpEntry_value_fn value, void *record) noexcept {
    const uint8_t *key = nullptr;
    uint16_t key_len = 0;
    oidbase_subid inst[AGENTD_INSTANCE_MAX];
    int n = -1;
    if (encode(record, &key, &key_len) == 0 && (key != nullptr || key_len == 0))
        n = key_to_instance(kinds, nkinds, key, key_len, inst, AGENTD_INSTANCE_MAX);
    if (n < 0) {
        ns_mib_error(req, &req->vb.head, EPROTO);
        return;
    }
    ns_mib_next_instance(req, &req->vb.head, n, inst);
    give_value(req, value, record);
}

}  // namespace
}  // namespace agenthost

using namespace agenthost;

extern "C" PLATFORM_EXPORT int snmpEntry_get_oev(ns_request *req, ns_varbind *vbs, int inst_len,
                                                 const oidbase_subid *inst, const uint32_t *kinds,
                                                 snmpEntry_lookup_fn lookup,
                                                 snmpEntry_value_fn value) noexcept {
    if (bad_args(req, vbs, inst_len, inst) || lookup == nullptr || value == nullptr) return EINVAL;
    Kind k[SNMPENTRY_INDEX_MAX];
    const int nk = kinds_of(kinds, k);
    snmpEntry_index ix;
    bool complete = false;
    bool extra = false;
    decode(k, nk, inst, inst_len, &ix, &complete, &extra);
    void *record = complete && !extra && valid(k, ix) ? lookup(&ix, req) : nullptr;
    if (record == nullptr) return ns_mib_nosuchins(req, vbs);
    ns_mib_group(req, vbs, inst_len, inst);
    give_value(req, value, record);
    return 0;
}

extern "C" PLATFORM_EXPORT int snmpEntry_next_oev(ns_request *req, ns_varbind *vbs, int inst_len,
                                                  const oidbase_subid *inst, const uint32_t *kinds,
                                                  snmpEntry_next_fn next,
                                                  snmpEntry_encode_fn encode,
                                                  snmpEntry_value_fn value) noexcept {
    if (bad_args(req, vbs, inst_len, inst) || next == nullptr || encode == nullptr ||
        value == nullptr)
        return EINVAL;
    Kind k[SNMPENTRY_INDEX_MAX];
    const int nk = kinds_of(kinds, k);
    snmpEntry_index ix;
    bool complete = false;
    bool extra = false;
    decode(k, nk, inst, inst_len, &ix, &complete, &extra);
    // The index itself may be answered only when it is whole and nothing follows it;
    // an empty instance asks for the first row, which zeroed components and the
    // inclusive flag give to a plug-in that reads them as they stand.
    const int inclusive = inst_len == 0 ? 1 : (complete && !extra && req->inclusive);
    void *record = next(&ix, inclusive, req);
    if (record == nullptr) return ns_mib_nonext(req, vbs);
    oidbase_subid out[AGENTD_INSTANCE_MAX];
    const int n = encode(record, out, AGENTD_INSTANCE_MAX);
    if (n < 0 || n > AGENTD_INSTANCE_MAX) return ns_mib_error(req, vbs, EPROTO);
    ns_mib_next_instance(req, vbs, n, out);
    give_value(req, value, record);
    return 0;
}

extern "C" PLATFORM_EXPORT int snmpEntry_get_key(ns_request *req, ns_varbind *vbs, int inst_len,
                                                 const oidbase_subid *inst, const uint32_t *kinds,
                                                 snmpEntry_lookup_key_fn lookup,
                                                 snmpEntry_value_fn value) noexcept {
    if (bad_args(req, vbs, inst_len, inst) || lookup == nullptr || value == nullptr) return EINVAL;
    Kind k[SNMPENTRY_INDEX_MAX];
    const int nk = kinds_of(kinds, k);
    KeyBuild kb;
    build_key(k, nk, inst, inst_len, kb);
    snmpEntry_index ix;
    bool complete = false;
    bool extra = false;
    decode(k, nk, inst, inst_len, &ix, &complete, &extra);
    if (!kb.complete || kb.extra || kb.beyond || kb.cut || !valid(k, ix))
        return ns_mib_nosuchins(req, vbs);
    std::memcpy(req->key, kb.bytes, kb.len);
    req->key_len = static_cast<uint16_t>(kb.len);
    void *record = lookup(req->key, req->key_len, req);
    if (record == req->key) {
        req->deferred = true;
        req->keyed = KeyedCall{kinds, value, nullptr};
        ns_mib_group(req, vbs, inst_len, inst);
        return 0;
    }
    if (record == nullptr) return ns_mib_nosuchins(req, vbs);
    ns_mib_group(req, vbs, inst_len, inst);
    give_value(req, value, record);
    return 0;
}

extern "C" PLATFORM_EXPORT int snmpEntry_next_key(ns_request *req, ns_varbind *vbs, int inst_len,
                                                  const oidbase_subid *inst, const uint32_t *kinds,
                                                  snmpEntry_next_key_fn next,
                                                  snmpEntry_encode_key_fn encode,
                                                  snmpEntry_value_fn value) noexcept {
    if (bad_args(req, vbs, inst_len, inst) || next == nullptr || encode == nullptr ||
        value == nullptr)
        return EINVAL;
    Kind k[SNMPENTRY_INDEX_MAX];
    const int nk = kinds_of(kinds, k);
    KeyBuild kb;
    build_key(k, nk, inst, inst_len, kb);
    int inclusive = kb.complete && !kb.extra && !kb.cut && !kb.beyond && req->inclusive;
    if (kb.beyond) {
        // Every key that begins with the bytes so far lies before the instance: ask
        // for the first key at or after the smallest byte string above them all.
        while (kb.len > 0 && kb.bytes[kb.len - 1] == 0xff) --kb.len;
        if (kb.len == 0) return ns_mib_nonext(req, vbs);
        ++kb.bytes[kb.len - 1];
        inclusive = 1;
    }
    std::memcpy(req->key, kb.bytes, kb.len);
    req->key_len = static_cast<uint16_t>(kb.len);
    void *record = next(req->key, req->key_len, inclusive, req);
    if (record == req->key) {
        req->deferred = true;
        req->keyed = KeyedCall{kinds, value, encode};
        return 0;
    }
    if (record == nullptr) return ns_mib_nonext(req, vbs);
    next_answer(req, k, nk, encode, value, record);
    return 0;
}

extern "C" PLATFORM_EXPORT void snmpEntry_continue_key(const void *key, void *record) noexcept {
    ns_request *req = take_deferred(key);
    if (req == nullptr) return;
    req->deferred = false;
    if (!req->dropped) {
        Kind k[SNMPENTRY_INDEX_MAX];
        const int nk = kinds_of(req->keyed.kinds, k);
        if (record == nullptr) {
            if (req->op == NS_MIB_OP_GET) {
                ns_mib_nosuchins(req, &req->vb.head);
            } else {
                ns_mib_nonext(req, &req->vb.head);
            }
        } else if (req->op == NS_MIB_OP_GET) {
            give_value(req, req->keyed.value, record);
        } else {
            next_answer(req, k, nk, req->keyed.encode, req->keyed.value, record);
        }
    }
    complete(req);
}

extern "C" PLATFORM_EXPORT int varbind_octet_string_index(const void *octets, uint32_t length,
                                                          int implied, oidbase_subid *out,
                                                          int max) noexcept {
    if (out == nullptr || (length > 0 && octets == nullptr) || max < 0) return -1;
    const uint32_t need = length + (implied ? 0u : 1u);
    if (need > static_cast<uint32_t>(max)) return -1;
    const auto *bytes = static_cast<const uint8_t *>(octets);
    int n = 0;
    if (!implied) out[n++] = length;
    for (uint32_t i = 0; i < length; ++i) out[n++] = bytes[i];
    return n;
}
