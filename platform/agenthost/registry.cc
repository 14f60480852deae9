// Object registration: rows name MIB objects, resolved through the generated MIB
// tables, and are kept in OID order so that a getnext can move from one
// registration to the next as an agent does.
#include "host_internal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace agenthost {
namespace {

// Filled by ns_mib_table_add and kept sorted by OID after every add that succeeds. An index from
// registration() is a position in that order, so it can shift when a later table adds rows that
// sort earlier. The reset empties the vector but keeps it.
std::vector<Registration> *regs;

bool oid_less(const Registration &a, const Registration &b) noexcept {
    return std::lexicographical_compare(a.root, a.root + a.root_len, b.root, b.root + b.root_len);
}

// Only an exact match counts, with the same length and the same sub-ids. A root that is a prefix
// of another root is not a duplicate.
bool same_oid(const Registration &a, const Registration &b) noexcept {
    return a.root_len == b.root_len && std::equal(a.root, a.root + a.root_len, b.root);
}

}  // namespace

// Null before any table was added or for an index out of range. The pointer lasts only until the
// next add, because insert and sort can move the elements.
const Registration *registration(int i) noexcept {
    if (regs == nullptr || i < 0 || static_cast<std::size_t>(i) >= regs->size()) return nullptr;
    return &(*regs)[static_cast<std::size_t>(i)];
}

int registration_count() noexcept { return regs == nullptr ? 0 : static_cast<int>(regs->size()); }

void reset_registry() noexcept {
    if (regs != nullptr) regs->clear();
}

}  // namespace agenthost

using namespace agenthost;

// All or nothing: every row is resolved into `added` before anything reaches regs. An unknown
// name, a failed conversion or a duplicate at any row returns with regs unchanged. Zero rows
// succeed and add nothing.
extern "C" PLATFORM_EXPORT int ns_mib_table_add(const ns_mib_reg *table, int rows) noexcept {
    enter("ns_mib_table_add");
    if (table == nullptr || rows < 0) return EINVAL;
    std::vector<Registration> added;
    try {
        if (regs == nullptr) regs = new std::vector<Registration>();
        added.reserve(static_cast<std::size_t>(rows));
        for (int i = 0; i < rows; ++i) {
            const ns_mib_reg &row = table[i];
            const objinfo *obj =
                row.nr_name == nullptr ? nullptr : objname2objinfo(row.nr_name, nullptr);
            if (obj == nullptr) {
                daemon_trace(0, 3, 0, "ns_mib_table_add: unknown object %s",
                             row.nr_name == nullptr ? "(null)" : row.nr_name);
                return ENOENT;
            }
            Registration r{};
            r.object = obj;
            // root_len goes in as OIDBASE_OBJ_OID_MAX and is read back after the call as the
            // length of the root.
            r.root_len = OIDBASE_OBJ_OID_MAX;
            if (oidelem2oidc(obj->oi_elem, r.root, &r.root_len, nullptr, 0) != 0) return EINVAL;
            r.get = row.nr_get;
            r.getnext = row.nr_getnext;
            // A root already registered by an earlier table is rejected.
            for (const Registration &other : *regs) {
                if (same_oid(other, r)) return EEXIST;
            }
            // The same check within this table, so two rows naming one object also give EEXIST.
            for (const Registration &other : added) {
                if (same_oid(other, r)) return EEXIST;
            }
            added.push_back(r);
        }
        regs->insert(regs->end(), added.begin(), added.end());
        // Duplicates are rejected, so no two keys compare equal and an unstable sort still gives
        // one order.
        std::sort(regs->begin(), regs->end(), oid_less);
    } catch (...) {
        return ENOMEM;
    }
    return 0;
}

extern "C" PLATFORM_EXPORT int agenthost_reg_count(void) noexcept { return registration_count(); }

// ERANGE for an index out of range or a null out. The whole root array is copied; only hr_root_len
// of it is meaningful.
extern "C" PLATFORM_EXPORT int agenthost_reg_get(int i, agenthost_reg *out) noexcept {
    const Registration *r = registration(i);
    if (r == nullptr || out == nullptr) return ERANGE;
    out->hr_name = r->object->oi_name;
    out->hr_object = r->object;
    std::memcpy(out->hr_root, r->root, sizeof r->root);
    out->hr_root_len = r->root_len;
    out->hr_get = r->get;
    out->hr_getnext = r->getnext;
    return 0;
}
