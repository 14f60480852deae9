// Members: allocation, copies, order, repetition lists and membership.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "spanbook_internal.h"

namespace spanbook {

namespace {

int three_way(uint32_t a, uint32_t b) { return a < b ? -1 : a > b; }

// Sizes a member as its header plus `room` ranges, multiplying in size_t so the 32-bit room cannot
// overflow the product. The result is never below sizeof(arsm): on the 32-bit target, where the
// ranges begin at offset 20 and the record is 24 bytes, room 0 yields 20 and is raised to 24.
size_t member_bytes(uint32_t room) {
    const size_t bytes = offsetof(arsm, arsm_ranges) + sizeof(arsm_rep) * size_t(room);
    return bytes < sizeof(arsm) ? sizeof(arsm) : bytes;
}

}  // namespace

// Orders members by start, then finish, then range count, then their lists range by range. A null
// member sorts before any other and two nulls are equal. The counts are compared before the loop,
// so it runs only when both lists hold the same number of ranges and never reads past either.
int as_range_set_member_cmp(const arsm *m1, const arsm *m2) {
    if (!m1 || !m2) return m1 == m2 ? 0 : (m1 ? 1 : -1);
    if (int c = three_way(m1->arsm_start, m2->arsm_start)) return c;
    if (int c = three_way(m1->arsm_finish, m2->arsm_finish)) return c;
    if (int c = three_way(m1->arsm_range_count, m2->arsm_range_count)) return c;
    for (uint32_t i = 0; i < m1->arsm_range_count; ++i) {
        if (int c = three_way(reps(m1)[i].arsm_rep_start, reps(m2)[i].arsm_rep_start)) return c;
        if (int c = three_way(reps(m1)[i].arsm_rep_finish, reps(m2)[i].arsm_rep_finish)) return c;
    }
    return 0;
}

// Tree order for inserting and for exact lookups: the key is a whole member, compared on its span
// and its list.
int member_order(const void *key, const hbt_node *node) {
    return as_range_set_member_cmp(static_cast<const arsm *>(key), member_of(node));
}

// Returns 0 when the key's span lies inside the member's, -1 when the key starts earlier and 1
// otherwise; only the spans are read. Among disjoint members this leads a lookup to the one that
// holds the key: against 100-200, key 120-130 gives 0 and key 120-250 gives 1.
int containment_order(const void *key, const hbt_node *node) {
    const auto *k = static_cast<const arsm *>(key);
    const arsm *m = member_of(node);
    if (k->arsm_start < m->arsm_start) return -1;
    return k->arsm_finish > m->arsm_finish ? 1 : 0;
}

// calloc leaves the count at zero and the node cleared, so the caller must fill in the list before
// use.
arsm *new_member(uint32_t start, uint32_t finish, uint32_t room) {
    auto *m = static_cast<arsm *>(memops.calloc(1, member_bytes(room)));
    if (!m) {
        errno = ENOMEM;
        return nullptr;
    }
    m->arsm_start = start;
    m->arsm_finish = finish;
    return m;
}

// Only the ranges past the header are copied and the node comes zeroed from calloc, so the copy
// can be linked on its own.
arsm *copy_member(const arsm *m, uint32_t extra) {
    arsm *c = new_member(m->arsm_start, m->arsm_finish, m->arsm_range_count + extra);
    if (c) {
        c->arsm_range_count = m->arsm_range_count;
        std::memcpy(reps(c), reps(m), sizeof(arsm_rep) * m->arsm_range_count);
    }
    return c;
}

arsm *union_member(ars *set, uint32_t start, uint32_t finish, const arsm *a, const arsm *b) {
    // Room is a's count plus b's count plus one. Each merge adds at most one range net, so the
    // copy never outgrows its block while b's ranges go in.
    arsm *u = copy_member(a, b->arsm_range_count + 1);
    if (!u) return nullptr;
    // The span comes from the caller, not from a.
    u->arsm_start = start;
    u->arsm_finish = finish;
    // Each of b's ranges goes through the checked merge, so u must not be linked into the set's
    // tree yet.
    for (uint32_t i = 0; i < b->arsm_range_count; ++i)
        as_range_set_member_range_rep_merge(set, u, &reps(b)[i]);
    return u;
}

// The counts are compared first, so memcmp covers only as many ranges as both lists hold.
bool same_lists(const arsm *a, const arsm *b) {
    return a->arsm_range_count == b->arsm_range_count &&
           std::memcmp(reps(a), reps(b), sizeof(arsm_rep) * a->arsm_range_count) == 0;
}

// Walks the sorted list with the new range (b, c), absorbing every range it overlaps
// or touches. Bounds are compared as int so that 255 + 1 does not wrap.
void merge_rep(arsm *member, int b, int c) {
    // With {1-2, 5-6} and a new range 3-4, 2+1 >= 3 absorbs 1-2 to give 1-4, then 6+1 >= 1 absorbs
    // 5-6 to give 1-6; the count drops to 0 and 1-6 goes in at index 0. With {1-2} and a new range
    // 4-5, 2+1 < 4 keeps 1-2, and 4-5 is inserted after it.
    arsm_rep *r = reps(member);
    uint32_t i = 0;
    while (i < member->arsm_range_count) {
        const int s = r[i].arsm_rep_start, f = r[i].arsm_rep_finish;
        // A single range already covers the new one, so the list stays as it is.
        if (s <= b && c <= f) return;
        // The list is sorted, so once a range starts past c + 1 no later range can touch the new
        // one, and it is inserted here.
        if (c + 1 < s) break;
        // The ranges overlap or touch: (b, c) widens to cover both and the old entry is dropped. i
        // stays put, because the next range has shifted into its slot.
        if (f + 1 >= b) {
            b = b < s ? b : s;
            c = c > f ? c : f;
            std::memmove(&r[i], &r[i + 1], sizeof(arsm_rep) * (member->arsm_range_count - i - 1));
            --member->arsm_range_count;
            continue;
        }
        ++i;
    }
    // Shifts the tail up one slot, so the member needs room for one more range than it holds.
    std::memmove(&r[i + 1], &r[i], sizeof(arsm_rep) * (member->arsm_range_count - i));
    r[i] = arsm_rep{uint8_t(b), uint8_t(c)};
    ++member->arsm_range_count;
}

// The checks end the process on a null argument, on a member linked into the set's tree (a new
// list would break the tree order), on an empty list, or on a range that starts at 0 or ends
// before it starts.
void as_range_set_member_range_rep_merge(ars *ars, arsm *member, const arsm_rep *rep) {
    DSA_CHECK(ars && member && rep);
    DSA_CHECK(!hbt_node_on_thread(ars->ars_hmembers, &member->arsm_hnode));
    DSA_CHECK(member->arsm_range_count);
    DSA_CHECK(rep->arsm_rep_start && (rep->arsm_rep_start <= rep->arsm_rep_finish));
    merge_rep(member, rep->arsm_rep_start, rep->arsm_rep_finish);
}

// When hbt_insert returns zero, the member is not counted but released, with its node cleared
// first.
void link_member(ars *set, arsm *m) {
    if (hbt_insert(&set->ars_hmembers, &m->arsm_hnode, member_order)) {
        ++set->ars_member_count;
    } else {
        std::memset(&m->arsm_hnode, 0, sizeof m->arsm_hnode);
        memops.free(m);
    }
}

// The member is only unlinked and uncounted; the caller must release it.
void unlink_member(ars *set, arsm *m) {
    hbt_delete(&set->ars_hmembers, &m->arsm_hnode, member_order);
    --set->ars_member_count;
}

}  // namespace spanbook

using namespace spanbook;

// Room for two ranges. Start, finish and count stay zero until as_range_set_member_init.
extern "C" CORVO_EXPORT arsm *as_range_set_member_alloc(void) noexcept {
    DSA_CHECK(ars_initialized);
    return new_member(0, 0, 2);
}

extern "C" CORVO_EXPORT void as_range_set_member_free(arsm *m) noexcept {
    DSA_CHECK(ars_initialized);
    memops.free(m);
}

// AS numbers and repetition counts start at 1. Zero, a reversed span or a reversed range fails
// with EINVAL and leaves m untouched. On success the node is cleared and the list holds just the
// one range.
extern "C" CORVO_EXPORT int as_range_set_member_init(arsm *m, uint32_t start, uint32_t finish,
                                                     uint8_t rep_start,
                                                     uint8_t rep_finish) noexcept {
    if (!m || start == 0 || finish < start || rep_start == 0 || rep_finish < rep_start) {
        errno = EINVAL;
        return 0;
    }
    std::memset(&m->arsm_hnode, 0, sizeof m->arsm_hnode);
    m->arsm_start = start;
    m->arsm_finish = finish;
    m->arsm_range_count = 1;
    reps(m)[0] = arsm_rep{rep_start, rep_finish};
    return 1;
}

extern "C" CORVO_EXPORT int as_range_set_member_is_in(const arsm *m, uint32_t asn,
                                                      uint8_t rep) noexcept {
    // AS 0 and count 0 are invalid; any other miss sets ENOENT.
    if (!m || asn == 0 || rep == 0) {
        errno = EINVAL;
        return 0;
    }
    if (asn >= m->arsm_start && asn <= m->arsm_finish) {
        for (uint32_t i = 0; i < m->arsm_range_count; ++i)
            if (rep >= reps(m)[i].arsm_rep_start && rep <= reps(m)[i].arsm_rep_finish) return 1;
    }
    errno = ENOENT;
    return 0;
}

#if UINTPTR_MAX == 0xFFFFFFFF
// Checked only where pointers are 32 bits.
static_assert(sizeof(arsm) == 24, "a member is 24 bytes on the target");
static_assert(offsetof(arsm, arsm_ranges) == 20, "ranges follow five words on the target");
static_assert(sizeof(ars) == 12, "a set is 12 bytes on the target");
#endif
