// Finalisation: one walk in member order that merges or splits each pair of
// neighbours that overlap or touch, until the members are disjoint.
//
// Every piece a step needs is allocated before the tree is touched, so running out
// of memory leaves all members in place. After a merge or split the walk goes on at
// the first member whose start is at least the pair's lower changed start: member
// order ranks the number of ranges before the ranges, so a new piece can sort after
// another member with the same range and would be skipped if the walk simply went on
// with one of the pieces.
#include <cerrno>

#include "spanbook_internal.h"

using namespace spanbook;

namespace {

arsm *first_from(ars *set, uint32_t start) {
    arsm key = {};
    key.arsm_start = start;
    hbt_node *n = hbt_getnext_or_equal(set->ars_hmembers, &key, member_order);
    return n ? member_of(n) : nullptr;
}

bool apart(const arsm *m1, const arsm *m2) {
    return m1->arsm_finish != 0xFFFFFFFFu && m1->arsm_finish + 1 < m2->arsm_start;
}

// The new members one step allocates: all of them, or none.
struct Pieces {
    arsm *made[2] = {nullptr, nullptr};
    int count = 0;
    bool ok = true;

    arsm *add(arsm *m) {
        ok = ok && m;
        made[count++] = m;
        return m;
    }
    void drop() {
        for (arsm *m : made) memops.free(m);
    }
};

// Merges or splits one overlapping or touching pair; m1 and m2 are reused as pieces
// where their lists carry over (keep1, keep2, changed only after unlinking). False
// when memory ran out, with nothing changed. `resume` is where the walk goes on.
bool resolve(ars *set, arsm *m1, arsm *m2, uint32_t *resume) {
    const uint32_t s1 = m1->arsm_start, f1 = m1->arsm_finish;
    const uint32_t s2 = m2->arsm_start, f2 = m2->arsm_finish;
    Pieces p;
    arsm *keep1 = nullptr;  // m1 reused, with this range
    arsm *keep2 = nullptr;
    uint32_t k1s = s1, k1f = f1, k2s = s2, k2f = f2;
    *resume = s2;
    if (same_lists(m1, m2)) {
        keep1 = m1;
        k1f = f1 > f2 ? f1 : f2;
        *resume = s1;
    } else if (s1 == s2 && f1 == f2) {
        p.add(union_member(set, s1, f1, m1, m2));
        *resume = s1;
    } else if (s1 == s2) {
        p.add(union_member(set, s1, f1, m1, m2));
        keep2 = m2;
        k2s = f1 + 1;
    } else if (f1 == f2) {
        keep1 = m1;
        k1f = s2 - 1;
        p.add(union_member(set, s2, f2, m1, m2));
    } else {
        keep1 = m1;
        k1f = s2 - 1;
        const uint32_t low = f1 < f2 ? f1 : f2;
        p.add(union_member(set, s2, low, m1, m2));
        if (f2 > f1) {
            keep2 = m2;
            k2s = f1 + 1;
        } else {
            arsm *rest = p.add(copy_member(m1, 1));
            if (rest) rest->arsm_start = f2 + 1;
        }
    }
    if (!p.ok) {
        p.drop();
        errno = ENOMEM;
        return false;
    }
    unlink_member(set, m1);
    unlink_member(set, m2);
    if (keep1 != m1) memops.free(m1);
    if (keep2 != m2) memops.free(m2);
    if (keep1) {
        keep1->arsm_start = k1s;
        keep1->arsm_finish = k1f;
        link_member(set, keep1);
    }
    if (keep2) {
        keep2->arsm_start = k2s;
        keep2->arsm_finish = k2f;
        link_member(set, keep2);
    }
    for (arsm *m : p.made)
        if (m) link_member(set, m);
    return true;
}

}  // namespace

extern "C" CORVO_EXPORT int as_range_set_finalize(ars *set) noexcept {
    if (!set || set->ars_finalized) return 1;
    hbt_node *first = hbt_iterate_next(set->ars_hmembers, nullptr);
    arsm *m1 = first ? member_of(first) : nullptr;
    while (m1) {
        hbt_node *next = hbt_iterate_next(set->ars_hmembers, &m1->arsm_hnode);
        if (!next) break;
        arsm *m2 = member_of(next);
        if (apart(m1, m2)) {
            m1 = m2;
            continue;
        }
        DSA_CHECK(m1->arsm_start <= m2->arsm_start);
        DSA_CHECK(as_range_set_member_cmp(m1, m2));
        const bool are_linked = hbt_node_on_thread(set->ars_hmembers, &m1->arsm_hnode) &&
                                hbt_node_on_thread(set->ars_hmembers, &m2->arsm_hnode);
        DSA_CHECK(are_linked);
        if (m1->arsm_finish < m2->arsm_start && !same_lists(m1, m2)) {
            m1 = m2;  // touching with different lists: both stay
            continue;
        }
        uint32_t resume = 0;
        if (!resolve(set, m1, m2, &resume)) return 0;
        m1 = first_from(set, resume);
    }
    set->ars_finalized = 1;
    return 1;
}
