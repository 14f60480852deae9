// Finding MIB objects: by name in name2oidelem, by OID in oidelem2name, and among
// the objects the agent added at run time under the two custom roots.
#include <cstdio>
#include <cstring>

#include "oidbase_internal.h"

namespace oidbase {

const objinfo *find_object(std::string_view name, int *index) noexcept {
    int lo = 0, hi = name2oidelem_rows - 1;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        // Bytewise, as strcmp orders the table.
        const int c = std::string_view(name2oidelem[mid].oi_name).compare(name);
        if (c == 0) {
            if (index != nullptr) *index = mid;
            return &name2oidelem[mid];
        }
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    if (index != nullptr) *index = lo;
    return nullptr;
}

namespace {

// Where the OID (count sub-identifiers) lies against elem's OID: -10 or 10 when it sorts
// before or after and differs, -1 when it is a proper prefix of elem's OID, 0 when equal,
// 1 when elem's OID is a proper prefix of it. The shallowest differing place decides, and
// walking from elem to its root visits it last.
int oid_node_compare(const oidbase_subid *oid, int count, const oidelem *elem) {
    int result = count < elem->oe_depth ? -1 : (count > elem->oe_depth ? 1 : 0);
    for (const oidelem *e = elem; e != nullptr; e = e->oe_parent) {
        if (e->oe_depth > count || e->oe_depth < 1) continue;
        const oidbase_subid sub = oid[e->oe_depth - 1];
        if (sub < e->oe_subid)
            result = -10;
        else if (sub > e->oe_subid)
            result = 10;
    }
    return result;
}

// The two roots under which the agent adds objects and notifications at run time.
constexpr oidbase_subid kCustomMibRoot[] = {1, 3, 6, 1, 4, 1, 32473, 3, 86};
constexpr oidbase_subid kCustomSyslogRoot[] = {1, 3, 6, 1, 4, 1, 32473, 4, 30};
constexpr int kCustomRootLen = 9;

bool under_custom_root(const oidbase_subid *oid, int count) {
    if (count < kCustomRootLen) return false;
    return std::memcmp(oid, kCustomMibRoot, sizeof kCustomMibRoot) == 0 ||
           std::memcmp(oid, kCustomSyslogRoot, sizeof kCustomSyslogRoot) == 0;
}

// A record's dotted text names an ancestor of (or the same OID as) the dotted text
// only when it ends at a sub-identifier boundary: "…86.1" is no prefix of "…86.12".
bool dotted_prefix(const char *prefix, const char *text) {
    const std::size_t n = std::strlen(prefix);
    return std::strncmp(prefix, text, n) == 0 && (text[n] == '\0' || text[n] == '.');
}

// The deepest agent-added object whose OID prefixes the given one (first met among equals).
const objinfo *find_dynamic(const oidbase_subid *oid, int count, int *depth) {
    char text[OIDBASE_DOTTED_SIZE];
    bool cut;
    format_dotted(oid, count, text, &cut);
    const objinfo *best = nullptr;
    for (const dyn_obj *d = obj_root; d != nullptr; d = d->do_next) {
        if (d->do_oid_text == nullptr || d->do_row == nullptr || d->do_row->oi_elem == nullptr)
            continue;
        const int d_depth = d->do_row->oi_elem->oe_depth;
        if (d_depth > count || (best != nullptr && d_depth <= *depth)) continue;
        if (!dotted_prefix(d->do_oid_text, text)) continue;
        best = d->do_row;
        *depth = d_depth;
    }
    return best;
}

// Exact binary search of oidelem2name; on a miss *last and *mid tell where it ended.
const objinfo *search_exact(const oidbase_subid *oid, int count, int *mid, int *last) {
    int lo = 0, hi = oidelem2name_rows - 1;
    *mid = 0;
    *last = 0;
    while (lo <= hi) {
        *mid = (lo + hi) / 2;
        *last = oid_node_compare(oid, count, oidelem2name[*mid]->oi_elem);
        if (*last == 0) return oidelem2name[*mid];
        if (*last < 1)
            hi = *mid - 1;
        else
            lo = *mid + 1;
    }
    return nullptr;
}

}  // namespace
}  // namespace oidbase

extern "C" CORVO_EXPORT const objinfo *oidc2objinfo(const oidbase_subid *oid, int *count) noexcept {
    using namespace oidbase;
    if (oid == nullptr || count == nullptr || *count < 1) return nullptr;
    int n = *count;
    if (obj_root != nullptr && under_custom_root(oid, n)) {
        int depth = 0;
        if (const objinfo *row = find_dynamic(oid, n, &depth)) {
            *count = depth;
            return row;
        }
    }
    // Each round either finds the row, or moves to the deepest ancestor of the OID on
    // the path of the greatest row before it; n shrinks every round.
    for (;;) {
        int mid, last;
        if (const objinfo *row = search_exact(oid, n, &mid, &last)) {
            *count = row->oi_elem->oe_depth;
            return row;
        }
        if (oidelem2name_rows == 0) return nullptr;
        const int cand = last < 0 && mid > 0 ? mid - 1 : mid;
        const oidelem *own = oidelem2name[cand]->oi_elem;
        const oidelem *e = own;
        while (e != nullptr && oid_node_compare(oid, n, e) != 1) e = e->oe_parent;
        if (e == nullptr) return nullptr;
        if (e == own) {
            *count = own->oe_depth;
            return oidelem2name[cand];
        }
        n = e->oe_depth;
    }
}

extern "C" CORVO_EXPORT const char *oidc2objname(const oidbase_subid *oid, int *count) noexcept {
    const objinfo *row = oidc2objinfo(oid, count);
    return row != nullptr ? row->oi_name : nullptr;
}

extern "C" CORVO_EXPORT int oidelem2oidc(const oidelem *elem, oidbase_subid *out, int *count,
                                         char *err, int errlen) noexcept {
    if (elem == nullptr || out == nullptr || count == nullptr) {
        oidbase::set_error(err, errlen, "No OID element to convert");
        return 1;
    }
    if (*count < elem->oe_depth) {
        oidbase::set_error(err, errlen, "OID too long to process");
        return 1;
    }
    int i = elem->oe_depth - 1;
    for (const oidelem *e = elem; e != nullptr && i >= 0; e = e->oe_parent) out[i--] = e->oe_subid;
    *count = elem->oe_depth;
    return 0;
}

extern "C" CORVO_EXPORT const objinfo *objname2objinfo(const char *name, int *index) noexcept {
    if (name == nullptr) {
        if (index != nullptr) *index = 0;
        return nullptr;
    }
    return oidbase::find_object(name, index);
}

extern "C" CORVO_EXPORT void dump_mib_obj_names(const char *prefix) noexcept {
    const std::string_view want = prefix != nullptr ? prefix : "";
    int i = 0;
    if (!want.empty()) oidbase::find_object(want, &i);
    for (; i < name2oidelem_rows; ++i) {
        const std::string_view name = name2oidelem[i].oi_name;
        if (name.substr(0, want.size()) != want) break;
        std::printf("%s\n", name2oidelem[i].oi_name);
    }
}
