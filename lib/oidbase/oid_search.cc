// Finding MIB objects: by name in name2oidelem, by OID down the generated OID tree, and
// among the objects the agent added at run time under the two custom roots.
#include <cstdio>
#include <cstring>

#include "mib_tables_internal.h"
#include "oidbase_internal.h"

namespace oidbase {

const objinfo *find_object(std::string_view name, int *index) noexcept {
    bool found;
    const int at = bisect_by_name(
        name2oidelem, name2oidelem_rows, name, [](const objinfo &row) { return row.oi_name; },
        &found);
    if (index != nullptr) *index = at;
    return found ? &name2oidelem[at] : nullptr;
}

namespace {

// The child of node whose sub-identifier is sub, or -1 (binary search of its children).
int child_of(const oidbase_tree_node &node, oidbase_subid sub) {
    const uint32_t *kids = oidbase_tree_children + node.first;
    int lo = 0, hi = static_cast<int>(node.count) - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const oidbase_subid here = oidelems[kids[mid]].oe_subid;
        if (here == sub) return static_cast<int>(kids[mid]);
        if (here < sub)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return -1;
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

// The registered object with the longest OID that prefixes the given one: down the OID
// tree along the OID, remembering the deepest named node. The roots themselves are not
// registered objects (they are not in the OID order either).
const objinfo *search_tree(const oidbase_subid *oid, int count) {
    if (oid[0] > 1) return nullptr;
    int node = static_cast<int>(oidbase_tree_roots[oid[0]]);
    const objinfo *best = nullptr;
    for (int depth = 1; node >= 0 && depth < count; ++depth) {
        node = child_of(oidbase_tree[node], oid[depth]);
        if (node >= 0 && oidbase_tree[node].row >= 0) best = &name2oidelem[oidbase_tree[node].row];
    }
    return best;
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
    const objinfo *row = search_tree(oid, n);
    if (row == nullptr) return nullptr;
    *count = row->oi_elem->oe_depth;
    return row;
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
